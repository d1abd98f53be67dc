// links: orkiv_core_internal
/**
 * @file bench_calllog.cpp  Call history on the core thread's own terms:
 * merging a 200-entry page into 2,000 entries and 200 pending ones,
 * "calllog.list" of 2,000 entries, a full save of "calllog.json"
 *
 * The module runs in this thread (no core thread, no provisioning); its
 * state is loaded from a generated "calllog.json". The event-loop stall
 * of the same work during a call is measured by bench_calllog_stall.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string>
#include "runtime/json.h"
#include "runtime/store.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "calllog/calllog.h"
#include "calllog/calllog_int.h"
#include "bench_calllog_data.h"


namespace {

void no_events(const char *json, void *arg)
{
	(void)json;
	(void)arg;
}

struct Module {
	Module()
	{
		char tmpl[] = "/tmp/orkiv-bench-calllog-XXXXXX";

		dir = mkdtemp(tmpl) ? tmpl : "/tmp";
		if (libre_init())
			abort();
		const std::string text = calllog_bench_file(2000, 200);
		FILE *f = fopen((dir + "/calllog.json").c_str(), "w");
		if (!f || fwrite(text.data(), 1, text.size(), f) != text.size())
			abort();
		fclose(f);
		store_set_dir(dir.c_str());
		core_event_handler_set(no_events, NULL);
		(void)calllog_init();
		held = text;
	}
	~Module()
	{
		calllog_close();
		(void)!system(("rm -rf '" + dir + "'").c_str());
	}

	/* back to 2,000 held and 200 pending */
	void reload()
	{
		calllog_close();
		(void)calllog_init();
	}

	std::string dir;
	std::string held;
};

Module &module()
{
	static Module m;
	return m;
}

void BM_CallLogMergePage(benchmark::State &state)
{
	Module &m = module();
	const std::string text = calllog_bench_page(200, 2000);
	struct odict *page = NULL;

	if (json_decode_object(&page, text.data(), text.size(), 32, 16))
		abort();

	for (auto _ : state) {
		state.PauseTiming();
		m.reload();
		state.ResumeTiming();
		if (calllog_merge(page, false))
			abort();
	}
	state.counters["held"] = (double)cl.entries.size();
	mem_deref(page);
}

void BM_CallLogList2000(benchmark::State &state)
{
	module().reload();
	for (auto _ : state)
		cmd_dispatch("{\"cmd\":\"calllog.list\",\"id\":1,"
			     "\"limit\":2000}");
}

void BM_CallLogSave(benchmark::State &state)
{
	module().reload();
	for (auto _ : state) {
		++cl.seq;   /* a save of unchanged content is skipped */
		if (calllog_save())
			abort();
	}
}

}  // namespace

BENCHMARK(BM_CallLogMergePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallLogList2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallLogSave)->Unit(benchmark::kMillisecond);
