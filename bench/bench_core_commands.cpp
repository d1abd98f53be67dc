// links: orkiv_core_internal
/**
 * @file bench_core_commands.cpp  Commands per second through core_send()
 * to the "result" event, with a trivial command
 */
#include <benchmark/benchmark.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include "core.h"


namespace {

struct Counter {
	std::mutex mtx;
	std::condition_variable cv;
	uint64_t results = 0;
};

Counter counter;

void on_event(const char *json, void *arg)
{
	(void)arg;

	if (strncmp(json, "{\"ev\":\"result\",", 15))
		return;

	std::lock_guard<std::mutex> lock(counter.mtx);
	++counter.results;
	counter.cv.notify_all();
}

void wait_results(uint64_t n)
{
	std::unique_lock<std::mutex> lock(counter.mtx);
	counter.cv.wait(lock, [n] { return counter.results >= n; });
}

struct Core {
	Core()
	{
		char tmpl[] = "/tmp/orkiv-bench-XXXXXX";
		dir = mkdtemp(tmpl) ? tmpl : "/tmp";
		const std::string opts = "{\"data_dir\":\"" + dir +
			"\",\"sip_listen\":\"127.0.0.1:0\","
			"\"audio\":{\"driver\":\"null\"}}";
		if (core_start(opts.c_str(), on_event, NULL))
			abort();
	}
	~Core()
	{
		core_stop();
		(void)!system(("rm -rf '" + dir + "'").c_str());
	}
	std::string dir;
};

/* one core for every benchmark, stopped at exit */
void core_once()
{
	static Core core;
}

/* one command at a time: send, wait for its result */
void BM_CommandRoundTrip(benchmark::State &state)
{
	core_once();
	const char *cmd = "{\"cmd\":\"log.level\",\"id\":1,\"level\":\"info\"}";

	for (auto _ : state) {
		uint64_t want;
		{
			std::lock_guard<std::mutex> lock(counter.mtx);
			want = counter.results + 1;
		}
		if (core_send(cmd))
			abort();
		wait_results(want);
	}

	state.SetItemsProcessed(state.iterations());
}

/* batches of commands in flight: throughput of the queue and dispatcher */
void BM_CommandBatch(benchmark::State &state)
{
	core_once();
	const char *cmd = "{\"cmd\":\"log.level\",\"id\":2,\"level\":\"info\"}";
	const int batch = (int)state.range(0);

	for (auto _ : state) {
		uint64_t want;
		{
			std::lock_guard<std::mutex> lock(counter.mtx);
			want = counter.results + batch;
		}
		for (int i = 0; i < batch; i++) {
			while (core_send(cmd))
				std::this_thread::yield();
		}
		wait_results(want);
	}

	state.SetItemsProcessed(state.iterations() * batch);
}

}

BENCHMARK(BM_CommandRoundTrip)->UseRealTime();
BENCHMARK(BM_CommandBatch)->Arg(1000)->UseRealTime();
