/**
 * @file orkiv_core_cli.cpp  Test tool: the real core as a process
 *
 * Usage: orkiv-core-cli --options FILE [--timer-div N]
 *
 * FILE holds the start options (JSON). Each line read on standard input is
 * one command; every event is printed on standard output as one JSON line,
 * in order, by a thread of its own: as in the application, which takes an
 * event and lets the core go on, a slow reader never holds the core. At the
 * end of input, or on SIGTERM, SIGINT or SIGHUP (a session's end, Ctrl+C, a
 * closed terminal), the core quits as the application's does (its lines
 * unregister, its calls end) and the tool exits with 0 once the events are
 * printed. A failed start prints its error on standard error and
 * exits with 2. "--timer-div N" divides the delays of the cloud modules'
 * timers by N, so their minutes-long retry rules run in seconds.
 *
 * $ORKIV_STORE_HOLD "<file>:<event>:<n>[:<text>]" holds the thread that
 * reaches the n-th event of that state file (of a text holding the given
 * text, when one is given) until the test lets it go: it creates
 * "<file>.held" in the data folder and waits until the test removes it. A
 * test kills the core there, or lets the write go on, at a point it
 * chose, however fast or slow the machine is. The events: "write", before
 * the temporary file is written; "rename", before the written one is
 * moved into place.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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
#include "runtime/store.h"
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


/* The hold of $ORKIV_STORE_HOLD */
static struct {
	std::mutex mtx;
	std::string file, event, text;
	unsigned n, seen;
} hold;


/* Any thread that writes a state file */
static void hold_point(const char *path, const char *event,
		       const char *text, size_t len)
{
	const std::string p(path), tail = "/" + hold.file;

	{
		std::lock_guard<std::mutex> lock(hold.mtx);

		if (hold.event != event || p.size() < tail.size() ||
		    p.compare(p.size() - tail.size(), tail.size(), tail) ||
		    (!hold.text.empty() &&
		     !memmem(text, len, hold.text.data(), hold.text.size())) ||
		    ++hold.seen != hold.n)
			return;
	}

	const std::string held = p + ".held";
	const int fd = open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);

	if (fd >= 0)
		(void)close(fd);
	while (0 == access(held.c_str(), F_OK))
		(void)usleep(10000);
}


static void hold_arm(void)
{
	const char *spec = getenv("ORKIV_STORE_HOLD");
	const std::string s(spec ? spec : "");
	const size_t a = s.find(':');
	const size_t b = a == std::string::npos ? a : s.find(':', a + 1);

	if (b == std::string::npos)
		return;

	const size_t c = s.find(':', b + 1);

	hold.file = s.substr(0, a);
	hold.event = s.substr(a + 1, b - a - 1);
	hold.n = (unsigned)strtoul(s.c_str() + b + 1, NULL, 10);
	if (c != std::string::npos)
		hold.text = s.substr(c + 1);
	store_set_hold_handler(hold_point);
	fprintf(stderr, "orkiv-core-cli: ORKIV_STORE_HOLD is set: the %u-th "
		"\"%s\" of %s is held until %s.held is removed\n", hold.n,
		hold.event.c_str(), hold.file.c_str(), hold.file.c_str());
}


/* The signals that end the tool write their number here: the handler does
   nothing else, the main loop sees it beside standard input */
static int quit_pipe[2] = {-1, -1};


static void on_quit_signal(int sig)
{
	const int saved = errno;
	const unsigned char b = (unsigned char)sig;

	(void)!write(quit_pipe[1], &b, 1);
	errno = saved;
}


static int catch_quit_signals(void)
{
	struct sigaction sa;

	if (pipe2(quit_pipe, O_CLOEXEC | O_NONBLOCK))
		return errno;

	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = on_quit_signal;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESTART;
	for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
		if (sigaction(sig, &sa, NULL))
			return errno;
	}
	return 0;
}


/* Sends each whole line of standard input as a command until the input
   ends or a quit signal comes. A line is sent as soon as it is whole. */
static void serve_commands(void)
{
	std::string buf;
	size_t searched = 0;   /* buf holds no line feed before this */
	char chunk[65536];

	for (;;) {
		struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0},
					{quit_pipe[0], POLLIN, 0}};

		if (poll(fds, 2, -1) < 0) {
			if (errno == EINTR)
				continue;
			return;
		}
		if (fds[1].revents) {
			unsigned char sig = 0;

			(void)!read(quit_pipe[0], &sig, 1);
			fprintf(stderr, "orkiv-core-cli: %s: quitting\n",
				strsignal(sig));
			return;
		}
		if (!fds[0].revents)
			continue;

		const ssize_t n = read(STDIN_FILENO, chunk, sizeof(chunk));
		if (n < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		const bool eof = n <= 0;
		if (!eof)
			buf.append(chunk, (size_t)n);
		/* the last line may lack its line feed */
		else if (!buf.empty())
			buf.push_back('\n');

		size_t start = 0, end;
		while ((end = buf.find('\n', start ? start : searched)) !=
		       std::string::npos) {
			std::string line = buf.substr(start, end - start);
			start = end + 1;
			while (!line.empty() && line.back() == '\r')
				line.pop_back();
			if (line.empty())
				continue;

			const int err = core_send(line.c_str());
			if (err)
				fprintf(stderr, "orkiv-core-cli: send failed: "
					"%d %s\n", err, strerror(err));
		}
		buf.erase(0, start);
		searched = buf.size();
		if (eof)
			return;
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

	hold_arm();
	/* the handlers are the process's: whichever thread takes a signal,
	   the main loop hears of it */
	err = catch_quit_signals();
	if (err) {
		fprintf(stderr, "orkiv-core-cli: signals: %s\n", strerror(err));
		return 1;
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

	serve_commands();
	core_stop();

	{
		std::lock_guard<std::mutex> lock(out.mtx);
		out.done = true;
	}
	out.cv.notify_one();
	print_thread.join();

	return 0;
}
