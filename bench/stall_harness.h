/**
 * @file stall_harness.h  Event-loop stall of the core thread while a
 * command runs during an established call (benchmarks of the cloud modules)
 *
 * StallHarness starts the real core in this process (core_start) and sets
 * up an established call to a far end: orkiv-core-cli (from the folder of
 * this program) as a second process that answers every incoming call, so
 * RTP flows both ways through the core thread. A probe then re-arms a 10 ms timer on the core thread and
 * records how late each one fires; run() sends one command (or any number
 * of them) and waits for each result, so the lateness seen meanwhile is
 * what that command costs the event loop (RTP, SIP and every timer wait
 * behind it).
 *
 * Use from a Google Benchmark program that links orkiv_core_internal:
 *
 *   static StallHarness &h = StallHarness::get(prepare_data_dir);
 *   h.probe_start();
 *   for (auto _ : state)
 *           h.run("{\"cmd\":\"calllog.list\",\"limit\":2000}");
 *   h.probe_stop().report(state);
 *
 * prepare (optional) writes state files into the data folder before the
 * core starts. extra_commands (optional) adds a command table of the
 * benchmark's own (handlers run on the core thread: a merge or a save
 * called directly). The harness lives until the program exits.
 */
#pragma once

#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "core.h"
#include "runtime/cmd.h"


/** Lateness of the 10 ms probe timer while the measured commands ran */
struct StallStats {
	size_t ticks = 0;
	double mean_ms = 0, p99_ms = 0, max_ms = 0;

	void report(benchmark::State &state) const
	{
		state.counters["stall_max_ms"] = max_ms;
		state.counters["stall_p99_ms"] = p99_ms;
		state.counters["stall_mean_ms"] = mean_ms;
		state.counters["ticks"] = (double)ticks;
	}
};


class StallHarness {
public:
	typedef void (prepare_h)(const std::string &data_dir);

	static StallHarness &get(prepare_h *prepare = nullptr,
				 struct CommandTable *extra = nullptr,
				 const struct cmd_row *rows = nullptr,
				 size_t rowc = 0)
	{
		static StallHarness h(prepare, extra, rows, rowc);
		return h;
	}

	/** Send one command (without "id") and wait for its result */
	void run(const std::string &cmd)
	{
		std::unique_lock<std::mutex> lock(m_mtx);
		const long id = ++m_next_id;
		std::string text = "{\"id\":" + std::to_string(id) + "," +
			cmd.substr(1);

		lock.unlock();
		if (core_send(text.c_str()))
			abort();
		lock.lock();
		m_cv.wait(lock, [&] { return m_done_id >= id; });
	}

	void probe_start()
	{
		run("{\"cmd\":\"bench.probe_start\"}");
	}

	StallStats probe_stop()
	{
		run("{\"cmd\":\"bench.probe_stop\"}");

		std::lock_guard<std::mutex> lock(probe().mtx);
		std::vector<double> v = probe().late_ms;
		StallStats s;

		if (v.empty())
			return s;
		std::sort(v.begin(), v.end());
		s.ticks = v.size();
		s.max_ms = v.back();
		s.p99_ms = v[std::min(v.size() - 1, v.size() * 99 / 100)];
		for (double x : v)
			s.mean_ms += x;
		s.mean_ms /= (double)v.size();
		return s;
	}

	bool in_call() const { return m_established >= 1; }

	/** The benchmark's loop: the command once per iteration, with a few
	    probe ticks between two, and the probe's lateness as counters */
	void measure(benchmark::State &state, const std::string &cmd)
	{
		if (!in_call()) {
			state.SkipWithError("no established call");
			return;
		}
		probe_start();
		for (auto _ : state) {
			run(cmd);
			std::this_thread::sleep_for(
				std::chrono::milliseconds(25));
		}
		probe_stop().report(state);
	}

	~StallHarness()
	{
		core_stop();
		if (m_far > 0) {
			close(m_far_in);
			kill(m_far, SIGKILL);
			(void)waitpid(m_far, NULL, 0);
		}
		(void)!system(("rm -rf '" + m_dir + "'").c_str());
	}

private:
	enum { PROBE_MS = 10 };

	/* Core thread: the probe timer; the samples under their mutex */
	struct Probe {
		struct tmr tmr;
		std::chrono::steady_clock::time_point due;
		std::mutex mtx;
		std::vector<double> late_ms;
		bool on = false;
	};

	static Probe &probe()
	{
		static Probe p;
		return p;
	}

	static void probe_tick(void *arg)
	{
		Probe &p = probe();
		const auto now = std::chrono::steady_clock::now();
		(void)arg;

		{
			std::lock_guard<std::mutex> lock(p.mtx);
			p.late_ms.push_back(std::chrono::duration<double,
					    std::milli>(now - p.due).count());
		}
		p.due = now + std::chrono::milliseconds(PROBE_MS);
		tmr_start(&p.tmr, PROBE_MS, probe_tick, NULL);
	}

	static int cmd_probe_start(const struct odict *params,
				   struct odict **resultp, const char **codep)
	{
		Probe &p = probe();
		(void)params; (void)resultp; (void)codep;

		{
			std::lock_guard<std::mutex> lock(p.mtx);
			p.late_ms.clear();
		}
		tmr_init(&p.tmr);
		p.due = std::chrono::steady_clock::now() +
			std::chrono::milliseconds(PROBE_MS);
		tmr_start(&p.tmr, PROBE_MS, probe_tick, NULL);
		return 0;
	}

	static int cmd_probe_stop(const struct odict *params,
				  struct odict **resultp, const char **codep)
	{
		(void)params; (void)resultp; (void)codep;
		tmr_cancel(&probe().tmr);
		return 0;
	}

	static void on_event(const char *json, void *arg)
	{
		StallHarness *h = (StallHarness *)arg;
		std::lock_guard<std::mutex> lock(h->m_mtx);
		if (!strncmp(json, "{\"ev\":\"result\",\"id\":", 20)) {
			h->m_done_id = std::max(h->m_done_id,
						strtol(json + 20, NULL, 10));
		}
		else if (strstr(json, "\"ev\":\"call.state\"")) {
			if (strstr(json, "\"state\":\"established\""))
				++h->m_established;
		}
		h->m_cv.notify_all();
	}

	/* The far end: orkiv-core-cli answering each incoming call */
	void far_end_start(int port)
	{
		char exe[PATH_MAX];
		const ssize_t n = readlink("/proc/self/exe", exe,
					   sizeof(exe) - 1);
		int in[2], out[2];

		if (n <= 0 || pipe(in) || pipe(out))
			abort();
		exe[n] = '\0';
		std::string dir(exe);
		dir.resize(dir.rfind('/'));
		const std::string cli = dir + "/orkiv-core-cli";
		const std::string opt = m_dir + "-far.json";
		FILE *f = fopen(opt.c_str(), "w");
		if (!f)
			abort();
		fprintf(f, "{\"data_dir\":\"%s-far\",\"sip_listen\":"
			"\"127.0.0.1:%d\",\"log_level\":\"warn\","
			"\"audio\":{\"driver\":\"null\"}}", m_dir.c_str(),
			port);
		fclose(f);

		m_far = fork();
		if (m_far == 0) {
			dup2(in[0], 0);
			dup2(out[1], 1);
			close(in[1]);
			close(out[0]);
			execl(cli.c_str(), cli.c_str(), "--options",
			      opt.c_str(), (char *)NULL);
			_exit(127);
		}
		close(in[0]);
		close(out[1]);
		m_far_in = in[1];
		far_send("{\"cmd\":\"account.add\",\"id\":1,\"account\":"
			 "{\"id\":\"far\",\"uri\":\"sip:far@127.0.0.1\","
			 "\"register\":false}}");

		std::thread([this, fd = out[0]] {
			FILE *r = fdopen(fd, "r");
			char line[8192];

			while (r && fgets(line, sizeof(line), r)) {
				const char *p = strstr(line, "\"call\":\"");

				if (!strstr(line, "\"state\":\"incoming\"") ||
				    !p)
					continue;
				const std::string id(p + 8,
						     strcspn(p + 8, "\""));
				far_send("{\"cmd\":\"call.answer\",\"id\":2,"
					 "\"call\":\"" + id + "\"}");
			}
		}).detach();
	}

	void far_send(const std::string &cmd)
	{
		const std::string line = cmd + "\n";

		if (write(m_far_in, line.data(), line.size()) < 0)
			abort();
	}

	static int free_port()
	{
		struct sockaddr_in a;
		socklen_t n = sizeof(a);
		int s = socket(AF_INET, SOCK_DGRAM, 0), port;

		memset(&a, 0, sizeof(a));
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		if (bind(s, (struct sockaddr *)&a, sizeof(a)) ||
		    getsockname(s, (struct sockaddr *)&a, &n))
			abort();
		port = ntohs(a.sin_port);
		close(s);
		return port;
	}

	StallHarness(prepare_h *prepare, struct CommandTable *extra,
		     const struct cmd_row *rows, size_t rowc)
	{
		static const struct cmd_row probe_rows[] = {
			{"bench.probe_start", cmd_probe_start},
			{"bench.probe_stop", cmd_probe_stop},
		};
		static struct CommandTable probe_tbl;
		char tmpl[] = "/tmp/orkiv-stall-XXXXXX";
		const int port = free_port();
		const int far_port = free_port();

		m_dir = mkdtemp(tmpl) ? tmpl : "/tmp";
		if (prepare)
			prepare(m_dir);

		/* before the core thread exists: its dispatcher finds them */
		cmd_register(&probe_tbl, probe_rows, 2);
		if (extra)
			cmd_register(extra, rows, rowc);

		const std::string opts = "{\"data_dir\":\"" + m_dir +
			"\",\"sip_listen\":\"127.0.0.1:" +
			std::to_string(port) + "\",\"log_level\":\"warn\","
			"\"audio\":{\"driver\":\"null\"}}";
		if (core_start(opts.c_str(), on_event, this))
			abort();
		far_end_start(far_port);
		std::this_thread::sleep_for(std::chrono::milliseconds(500));

		run("{\"cmd\":\"account.add\",\"account\":{\"id\":\"b\","
		    "\"uri\":\"sip:bench@127.0.0.1\",\"register\":false}}");
		run("{\"cmd\":\"call.dial\",\"account\":\"b\",\"to\":"
		    "\"sip:far@127.0.0.1:" + std::to_string(far_port) + "\"}");

		std::unique_lock<std::mutex> lock(m_mtx);
		if (!m_cv.wait_for(lock, std::chrono::seconds(10),
				   [&] { return m_established >= 1; }))
			fprintf(stderr, "stall harness: the call was not "
				"established\n");
	}

	std::string m_dir;
	std::mutex m_mtx;
	std::condition_variable m_cv;
	long m_next_id = 0;
	long m_done_id = 0;
	int m_established = 0;
	pid_t m_far = -1;
	int m_far_in = -1;
};
