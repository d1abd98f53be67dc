/**
 * @file bench_shell_start.cpp  Start of the program on the stand-in core
 *
 * Starts orkiv-fake (from the same folder as this program) on a private Xvfb
 * screen with its test probes on, and measures the time from the start of
 * the process to its first "line-dot" probe, the moment the main window's
 * rail exists. The resident memory of the process is read once the core
 * reported ready. Ten runs; the median is what to quote.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path binDir()
{
	// Resolving the running binary's own link finds orkiv-fake beside it, whatever the working
	// directory is.
	return fs::read_symlink("/proc/self/exe").parent_path();
}

// Returns the child's pid, or -1 when fork fails. The child never comes back from this call: it
// either becomes the new program or exits with 127.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &env, int keepFd = -1)
{
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	// The new session makes the child leader of a process group whose id equals its pid; stop()
	// relies on this when it signals -pid.
	setsid();
	const int null = ::open("/dev/null", 2);
	dup2(null, 0);
	dup2(null, 1);
	dup2(null, 2);
	// putenv keeps the pointer it is given, hence the copy. Variables not listed here are
	// inherited from the benchmark.
	for (const std::string &e : env)
		putenv(strdup(e.c_str()));
	std::vector<char *> args;
	for (const std::string &a : argv)
		args.push_back(strdup(a.c_str()));
	args.push_back(nullptr);
	(void)keepFd;
	execvp(args[0], args.data());
	// _exit skips the exit handlers and stdio buffers copied from the parent, which exit() would
	// run and flush a second time.
	_exit(127);
}

// Asks the whole group to end, polls for up to 100 x 20 ms = 2 s, then kills it. Both ways reap
// the child, so no zombie stays behind.
void stop(pid_t pid)
{
	if (pid <= 0)
		return;
	kill(-pid, SIGTERM);
	for (int i = 0; i < 100; ++i) {
		if (waitpid(pid, nullptr, WNOHANG) == pid)
			return;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	kill(-pid, SIGKILL);
	waitpid(pid, nullptr, 0);
}

// Owns one Xvfb process for its lifetime. An empty display means that the server did not start.
struct Screen
{
	pid_t pid = -1;
	std::string display;

	Screen()
	{
		int fds[2];
		if (pipe(fds) != 0)
			return;
		pid = fork();
		if (pid == 0) {
			setsid();
			close(fds[0]);
			const int null = ::open("/dev/null", 2);
			dup2(null, 1);
			dup2(null, 2);
			const std::string fd = std::to_string(fds[1]);
			// With -displayfd Xvfb picks a free display and writes its number to the pipe;
			// -noreset keeps the server from resetting when the last client of a run leaves.
			execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten",
			       "tcp", "-noreset", (char *)nullptr);
			_exit(127);
		}
		// The parent must drop its write end, otherwise the read below would never see end of file
		// if Xvfb exits without writing.
		close(fds[1]);
		char buf[16] = {0};
		const ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
		close(fds[0]);
		// Cuts at the newline: "99\n" becomes ":99".
		if (n > 0)
			display = ":" + std::string(buf, strcspn(buf, "\n"));
	}
	~Screen() { stop(pid); }
};

// Reads the log from its start on each call. A file that does not exist yet just gives false, so
// polling can begin before the program has created it.
bool logHas(const fs::path &log, const char *needle)
{
	std::ifstream in(log);
	std::string line;
	while (std::getline(in, line)) {
		if (line.find(needle) != std::string::npos)
			return true;
	}
	return false;
}

long rssKiB(pid_t pid)
{
	std::ifstream in("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(in, line)) {
		if (line.rfind("VmRSS:", 0) == 0)
			return std::atol(line.c_str() + 6);
	}
	return -1;
}

void BM_StartToLineDot(benchmark::State &state)
{
	// Static, so one server serves all repetitions and its start is never timed.
	static Screen screen;
	if (screen.display.empty()) {
		state.SkipWithError("Xvfb did not start");
		return;
	}
	const fs::path program = binDir() / "orkiv-fake";
	long rss = 0;
	for (auto _ : state) {
		const fs::path home = fs::temp_directory_path() / ("orkiv-bench-" + std::to_string(getpid()));
		fs::remove_all(home);
		fs::create_directories(home / "config/or-kiv");
		std::ofstream(home / "config/or-kiv/or-kiv.conf") << "[General]\nmode=manual\n";
		const fs::path log = home / "data/or-kiv/logs/orkiv.log";
		const std::vector<std::string> env{
			"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
			"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
			"DISPLAY=" + screen.display, "QT_QPA_PLATFORM=xcb", "ORKIV_TEST_PROBE=1",
			/* No session bus: the theme's portal question fails at once. */
			"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};

		// Taken before the fork, so process creation and loading count.
		const auto t0 = std::chrono::steady_clock::now();
		const pid_t pid = spawn({program.string()}, env);
		bool seen = false;
		while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
			if (logHas(log, " probe line-dot ")) {
				seen = true;
				break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		const auto t1 = std::chrono::steady_clock::now();
		// The time is fixed here; the waits below only serve the memory reading.
		state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
		for (int i = 0; i < 500 && !logHas(log, "core.ready"); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		std::this_thread::sleep_for(std::chrono::milliseconds(300));
		// Must come before stop(), since the status file goes away with the process.
		rss = rssKiB(pid);
		stop(pid);
		fs::remove_all(home);
		if (!seen) {
			state.SkipWithError("no line-dot probe within 20 s");
			return;
		}
	}
	state.counters["rss_KiB"] = benchmark::Counter(double(rss));
}

}

BENCHMARK(BM_StartToLineDot)
	->Iterations(1)
	->Repetitions(10)
	->UseManualTime()
	->Unit(benchmark::kMillisecond)
	->ReportAggregatesOnly(true);
