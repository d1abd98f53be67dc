/**
 * @file cpu_watch.cpp  Whether the machine keeps its processors: one thread
 * per processor, at the highest real-time priority, pinned there, wakes
 * every few milliseconds and says when a wake-up came far too late
 *
 *   orkiv-cpu-watch [--period MS] [--gap MS]
 *
 * Nothing in this machine holds such a thread off its processor for long:
 * it preempts every other thread at once, and the kernel's limit on
 * real-time time holds it back at most the limit's span once a second. A
 * longer gap is time the processor itself was gone (a virtual machine whose
 * host gave the processor to something else). The real-time test plugin
 * (tests/harness/realtime.py) runs one for the whole test run and reads it.
 *
 * Watches the processors it may run on (its affinity, so `taskset` limits
 * it with the tests). Prints "ready N" once the N threads run at their
 * priority, or "unwatched: why" when the kernel refuses it (then it can
 * tell nothing and exits 0); then, per wake-up more than --gap late, a line
 * "gap CPU END_NS LENGTH_US": the monotonic time of the late wake-up and
 * how long the thread was away against its period.
 */
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>


static std::mutex out_mtx;
static std::atomic<int> started{0};
static std::atomic<int> refused{0};


static uint64_t mono_ns(void)
{
	struct timespec ts;

	(void)clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}


static void watch(int cpu, uint64_t period_ns, uint64_t gap_ns)
{
	cpu_set_t set;
	struct sched_param sp;

	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	memset(&sp, 0, sizeof(sp));
	sp.sched_priority = sched_get_priority_max(SCHED_FIFO);
	if (pthread_setaffinity_np(pthread_self(), sizeof(set), &set) ||
	    pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp)) {
		refused++;
		started++;
		return;
	}
	char name[16];
	snprintf(name, sizeof(name), "cpu-watch %d", cpu);
	(void)pthread_setname_np(pthread_self(), name);
	started++;

	uint64_t last = mono_ns();
	for (;;) {
		const struct timespec ts = {0, (long)period_ns};

		while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, NULL) == EINTR)
			;
		const uint64_t now = mono_ns();
		if (now - last > period_ns + gap_ns) {
			std::lock_guard<std::mutex> lk(out_mtx);
			printf("gap %d %llu %llu\n", cpu,
			       (unsigned long long)now,
			       (unsigned long long)((now - last - period_ns) /
						    1000));
			fflush(stdout);
		}
		last = now;
	}
}


int main(int argc, char **argv)
{
	double period_ms = 5, gap_ms = 20;

	for (int i = 1; i + 1 < argc; i += 2) {
		if (!strcmp(argv[i], "--period"))
			period_ms = atof(argv[i + 1]);
		else if (!strcmp(argv[i], "--gap"))
			gap_ms = atof(argv[i + 1]);
		else {
			fprintf(stderr, "usage: orkiv-cpu-watch [--period MS] "
					"[--gap MS]\n");
			return 2;
		}
	}
	if (period_ms <= 0 || gap_ms <= 0) {
		fprintf(stderr, "orkiv-cpu-watch: --period and --gap must be "
				"over 0\n");
		return 2;
	}

	cpu_set_t mine;
	if (sched_getaffinity(0, sizeof(mine), &mine)) {
		printf("unwatched: %s\n", strerror(errno));
		return 0;
	}
	std::vector<int> cpus;
	for (int c = 0; c < CPU_SETSIZE; c++)
		if (CPU_ISSET(c, &mine))
			cpus.push_back(c);

	const uint64_t period_ns = (uint64_t)(period_ms * 1e6);
	const uint64_t gap_ns = (uint64_t)(gap_ms * 1e6);
	for (int c : cpus)
		std::thread(watch, c, period_ns, gap_ns).detach();
	while (started.load() < (int)cpus.size())
		(void)usleep(1000);
	{
		std::lock_guard<std::mutex> lk(out_mtx);
		if (refused.load())
			printf("unwatched: real-time priority refused\n");
		else
			printf("ready %zu\n", cpus.size());
		fflush(stdout);
	}
	if (refused.load())
		return 0;
	/* until the test run closes its end of the pipe or stops us */
	char buf[64];
	while (fgets(buf, sizeof(buf), stdin))
		;
	return 0;
}
