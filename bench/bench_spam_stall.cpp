// links: orkiv_core_internal
/**
 * @file bench_spam_stall.cpp  Event-loop stall of the core thread while a
 * 3 MB confirmed spam list is decoded, applied and saved, during an
 * established call (bench/stall_harness.h)
 *
 * The command does on the core thread what the list's reply does once its
 * body has arrived: decode it as the REST client does, rebuild the list,
 * save "spam.json" and emit "spam.changed". Counters as in
 * bench_calllog_stall; the "Idle" row is the floor of the same call.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string>
#include <thread>
#include "runtime/json.h"
#include "spam/spam.h"
#include "spam/spam_int.h"
#include "bench_spam_data.h"
#include "stall_harness.h"


namespace {

const std::string &list_text()
{
	static const std::string text = spam_bench_list(70000, NULL);
	return text;
}

/* Core thread: the reply of a 3 MB list without revision */
int cmd_apply(const struct odict *params, struct odict **resultp,
	      const char **codep)
{
	const std::string &text = list_text();
	struct odict *o = NULL;
	bool changed = false;
	int err;
	(void)params; (void)resultp; (void)codep;

	err = json_decode_object(&o, text.data(), text.size(), 32, 16);
	if (!err)
		err = spam_apply_list(o, &changed);
	mem_deref(o);
	if (!err && changed) {
		(void)spam_save();
		spam_changed();
	}

	return err;
}

const struct cmd_row rows[] = {
	{"bench.spam_apply", cmd_apply},
};
struct CommandTable tbl;

StallHarness &harness()
{
	(void)list_text();
	return StallHarness::get(nullptr, &tbl, rows, 1);
}

void measure(benchmark::State &state, const char *cmd)
{
	harness().measure(state, cmd);
}

void BM_StallIdleCall(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"log.level\",\"level\":\"warn\"}");
}

void BM_StallSpamApply3MB(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"bench.spam_apply\"}");
}

}  // namespace

BENCHMARK(BM_StallIdleCall)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallSpamApply3MB)->Iterations(10)
	->Unit(benchmark::kMillisecond);
