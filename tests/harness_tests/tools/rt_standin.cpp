/**
 * @file rt_standin.cpp  A stand-in product for the real-time plugin's own
 * tests: an audio thread that must finish a block of work every period,
 * and busy threads beside it
 *
 *   orkiv-rt-standin [--audio NAME] [--period MS] [--work MS] [--rr PRIO]
 *                    [--busy N] [--seconds S]
 *
 * The audio thread carries NAME as its thread name (as the core's audio
 * threads do, so the plugin takes it for one), asks for SCHED_RR at PRIO
 * when given, and every period spins for MS of its own processor time.
 * The N busy threads spin until the end. The threads then stay a moment,
 * idle, so that a watch of the process reads their last figures. On exit it
 * prints one JSON line: how many periods ran, the latest block's lateness
 * (its end against the period's start plus the work) and how many were
 * over 20 ms late [ms].
 */
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <thread>
#include <vector>


static const double LATE_MS = 20;   /* a block this late is late [ms] */

static std::atomic<bool> running{true};
static std::atomic<bool> alive{true};
enum { LINGER_US = 300000 };


/* Idle until the process ends */
static void linger(void)
{
	while (alive.load())
		(void)usleep(10000);
}


static double now_ms(clockid_t clk)
{
	struct timespec ts;

	(void)clock_gettime(clk, &ts);
	return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}


/* Spins until the calling thread has run for ms of processor time */
static void work(double ms)
{
	const double end = now_ms(CLOCK_THREAD_CPUTIME_ID) + ms;

	while (now_ms(CLOCK_THREAD_CPUTIME_ID) < end)
		;
}


struct audio_result {
	long periods = 0;
	long over = 0;
	double worst = 0;
};


static void audio(const char *name, double period, double busy, int rr,
		  audio_result *res)
{
	struct timespec due;

	(void)prctl(PR_SET_NAME, name, 0, 0, 0);
	if (rr > 0) {
		struct sched_param sp = {};

		sp.sched_priority = rr;
		if (pthread_setschedparam(pthread_self(), SCHED_RR, &sp))
			fprintf(stderr, "SCHED_RR refused\n");
	}

	(void)clock_gettime(CLOCK_MONOTONIC, &due);
	while (running.load()) {
		const double start = due.tv_sec * 1e3 + due.tv_nsec / 1e6;

		work(busy);
		const double late = now_ms(CLOCK_MONOTONIC) - start - busy;
		res->periods++;
		res->worst = late > res->worst ? late : res->worst;
		if (late > LATE_MS)
			res->over++;

		due.tv_nsec += (long)(period * 1e6);
		while (due.tv_nsec >= 1000000000L) {
			due.tv_nsec -= 1000000000L;
			due.tv_sec++;
		}
		/* a late block moves the next period rather than bunching up */
		if (now_ms(CLOCK_MONOTONIC) > due.tv_sec * 1e3 + due.tv_nsec / 1e6)
			(void)clock_gettime(CLOCK_MONOTONIC, &due);
		(void)clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due,
				      NULL);
	}
	linger();
}


int main(int argc, char **argv)
{
	const char *name = NULL;
	double period = 10, busy = 1, seconds = 2;
	int rr = 0, spinners = 0;
	audio_result res;

	for (int i = 1; i + 1 < argc; i += 2) {
		if (!strcmp(argv[i], "--audio"))
			name = argv[i + 1];
		else if (!strcmp(argv[i], "--period"))
			period = atof(argv[i + 1]);
		else if (!strcmp(argv[i], "--work"))
			busy = atof(argv[i + 1]);
		else if (!strcmp(argv[i], "--rr"))
			rr = atoi(argv[i + 1]);
		else if (!strcmp(argv[i], "--busy"))
			spinners = atoi(argv[i + 1]);
		else if (!strcmp(argv[i], "--seconds"))
			seconds = atof(argv[i + 1]);
		else {
			fprintf(stderr, "unknown option %s\n", argv[i]);
			return 2;
		}
	}

	std::vector<std::thread> threads;
	for (int i = 0; i < spinners; i++)
		threads.emplace_back([] {
			(void)prctl(PR_SET_NAME, "busy", 0, 0, 0);
			while (running.load())
				;
			linger();
		});
	if (name)
		threads.emplace_back(audio, name, period, busy, rr, &res);

	(void)usleep((useconds_t)(seconds * 1e6));
	running.store(false);
	(void)usleep(LINGER_US);
	alive.store(false);
	for (auto &t : threads)
		t.join();

	printf("{\"periods\": %ld, \"worst_late_ms\": %.1f, \"over\": %ld}\n",
	       res.periods, res.worst, res.over);
	return 0;
}
