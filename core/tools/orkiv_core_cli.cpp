/**
 * @file orkiv_core_cli.cpp  Test tool: the real core as a process
 *
 * Usage: orkiv-core-cli --options FILE [--timer-div N]
 *
 * FILE holds the start options (JSON). Each line read on standard input is
 * one command; every event is printed on standard output as one JSON line,
 * in order, by a thread of its own: as in the application, which takes an
 * event and lets the core go on, a slow reader never holds the core. At the end of input the core is stopped and the tool
 * exits with 0. A failed start prints its error on standard error and
 * exits with 2. "--timer-div N" divides the delays of the cloud modules'
 * timers by N, so their minutes-long retry rules run in seconds.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "core.h"
#include "runtime/timescale.h"


/* The events not yet printed, in the order the core gave them, and the
   large buffers of events already printed, for the next large events: a
   book of 20,000 contacts is an event of some 11 MB each time, and a fresh
   buffer would cost the core thread its page faults at every copy */
static struct {
	std::mutex mtx;
	std::condition_variable cv;
	std::deque<std::string> lines;
	std::vector<std::string> spare;
	bool done;
} out;

enum { SPARE_MIN = 1 << 16, SPARE_MAX = 2 };


/* Any thread: "log" events come from media threads too */
static void on_event(const char *json, void *arg)
{
	const size_t len = strlen(json);
	std::string line;

	(void)arg;

	{
		std::lock_guard<std::mutex> lock(out.mtx);

		if (len >= SPARE_MIN && !out.spare.empty()) {
			line.swap(out.spare.back());
			out.spare.pop_back();
		}
	}

	/* room to spare: the events of a fetch grow page by page, and a
	   buffer grown at each is a fresh block faulted page by page */
	if (len + 1 > line.capacity())
		line.reserve(len + 1 + (len >= SPARE_MIN ? len / 4 : 0));
	line.assign(json, len);
	line.push_back('\n');

	{
		std::lock_guard<std::mutex> lock(out.mtx);
		out.lines.push_back(std::move(line));
	}
	out.cv.notify_one();
}


/* Prints the events until told to stop and none is left */
static void printer(void)
{
	std::unique_lock<std::mutex> lock(out.mtx);

	for (;;) {
		out.cv.wait(lock, [] { return out.done || !out.lines.empty(); });
		if (out.lines.empty())
			return;

		std::string line = std::move(out.lines.front());
		out.lines.pop_front();
		lock.unlock();
		(void)fwrite(line.data(), 1, line.size(), stdout);
		(void)fflush(stdout);
		lock.lock();

		if (line.capacity() >= SPARE_MIN &&
		    out.spare.size() < SPARE_MAX) {
			line.clear();
			out.spare.push_back(std::move(line));
		}
	}
}


static int read_file(const char *path, std::string &out)
{
	char buf[4096];
	size_t n;
	FILE *f = fopen(path, "rb");

	if (!f)
		return errno;

	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		out.append(buf, n);

	(void)fclose(f);
	return 0;
}


int main(int argc, char *argv[])
{
	const char *opt_file = NULL;
	std::string options;
	char *line = NULL;
	size_t cap = 0;
	ssize_t n;
	int err;

	/* a large event (a book of thousands of contacts) goes through the
	   pipe in a few writes, not in thousands of 64 KiB turns of the
	   reader; where the system refuses, the default stays */
	(void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);

	for (int i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "--options") && i + 1 < argc)
			opt_file = argv[++i];
		else if (!strcmp(argv[i], "--timer-div") && i + 1 < argc)
			timescale_set_divisor((uint32_t)atoi(argv[++i]));
		else {
			fprintf(stderr, "usage: %s --options FILE "
				"[--timer-div N]\n", argv[0]);
			return 1;
		}
	}

	if (opt_file) {
		err = read_file(opt_file, options);
		if (err) {
			fprintf(stderr, "orkiv-core-cli: %s: %s\n", opt_file,
				strerror(err));
			return 1;
		}
	}

	std::thread print_thread(printer);

	err = core_start(options.c_str(), on_event, NULL);
	if (err) {
		{
			std::lock_guard<std::mutex> lock(out.mtx);
			out.done = true;
		}
		out.cv.notify_one();
		print_thread.join();
		fprintf(stderr, "orkiv-core-cli: start failed: %d %s\n", err,
			strerror(err));
		return 2;
	}

	while ((n = getline(&line, &cap, stdin)) >= 0) {
		while (n > 0 && (line[n-1] == '\n' || line[n-1] == '\r'))
			line[--n] = '\0';
		if (n == 0)
			continue;

		err = core_send(line);
		if (err)
			fprintf(stderr, "orkiv-core-cli: send failed: %d %s\n",
				err, strerror(err));
	}

	free(line);
	core_stop();

	{
		std::lock_guard<std::mutex> lock(out.mtx);
		out.done = true;
	}
	out.cv.notify_one();
	print_thread.join();

	return 0;
}
