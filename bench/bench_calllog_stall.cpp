// links: orkiv_core_internal
/**
 * @file bench_calllog_stall.cpp  Event-loop stall of the core thread while
 * the call history merges a page, lists 2,000 entries or saves its file,
 * during an established call (bench/stall_harness.h)
 *
 * Counters: stall_max_ms, stall_p99_ms and stall_mean_ms are the lateness
 * of the 10 ms probe timer while the benchmark's commands ran; the
 * "Idle" row gives the floor of the same call with nothing else to do.
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string>
#include <thread>
#include "runtime/json.h"
#include "calllog/calllog.h"
#include "calllog/calllog_int.h"
#include "bench_calllog_data.h"
#include "stall_harness.h"


namespace {

struct odict *page;

/* Core thread: a merge back to the same size each time */
int cmd_merge(const struct odict *params, struct odict **resultp,
	      const char **codep)
{
	(void)params; (void)resultp; (void)codep;
	return calllog_merge(page, false);
}

int cmd_save(const struct odict *params, struct odict **resultp,
	     const char **codep)
{
	(void)params; (void)resultp; (void)codep;
	++cl.seq;
	return calllog_save();
}

const struct cmd_row rows[] = {
	{"bench.calllog_merge", cmd_merge},
	{"bench.calllog_save", cmd_save},
};
struct CommandTable tbl;

void prepare(const std::string &dir)
{
	const std::string text = calllog_bench_file(2000, 200);
	const std::string p = calllog_bench_page(200, 2000);
	FILE *f = fopen((dir + "/calllog.json").c_str(), "w");

	if (!f || fwrite(text.data(), 1, text.size(), f) != text.size())
		abort();
	fclose(f);
	if (json_decode_object(&page, p.data(), p.size(), 32, 16))
		abort();
}

StallHarness &harness()
{
	return StallHarness::get(prepare, &tbl, rows, 2);
}

void measure(benchmark::State &state, const char *cmd)
{
	harness().measure(state, cmd);
}

void BM_StallIdleCall(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"log.level\",\"level\":\"warn\"}");
}

void BM_StallMergePage(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"bench.calllog_merge\"}");
}

void BM_StallList2000(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"calllog.list\",\"limit\":2000}");
}

void BM_StallSave(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"bench.calllog_save\"}");
}

}  // namespace

BENCHMARK(BM_StallIdleCall)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallMergePage)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallList2000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallSave)->Iterations(40)->Unit(benchmark::kMillisecond);
