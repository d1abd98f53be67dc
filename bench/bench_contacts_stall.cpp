// links: orkiv_core_internal
/**
 * @file bench_contacts_stall.cpp  Event-loop stall of the core thread with
 * 10,000 contacts during an established call (bench/stall_harness.h): one
 * page of 500 contacts of a sync, "contacts.import" of 10,000 contacts
 * (all duplicates after the first run: the check over the whole list),
 * a number match over 10,000 contacts and a "contacts.json" save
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
#include "contacts/contacts.h"
#include "contacts/contacts_int.h"
#include "bench_contacts_data.h"
#include "stall_harness.h"


namespace {

struct odict *page;
std::string import_cmd;

/* Core thread: a page of changes to 500 held contacts */
int cmd_page(const struct odict *params, struct odict **resultp,
	     const char **codep)
{
	(void)params; (void)resultp; (void)codep;
	return contacts_page_apply(page);
}

int cmd_match(const struct odict *params, struct odict **resultp,
	      const char **codep)
{
	bool fav = false;
	(void)params; (void)resultp; (void)codep;
	return contacts_match_number("1 (514) 200-9999", &fav) ? 0 : ENOENT;
}

int cmd_save(const struct odict *params, struct odict **resultp,
	     const char **codep)
{
	(void)params; (void)resultp; (void)codep;
	return contacts_save();
}

const struct cmd_row rows[] = {
	{"bench.contacts_page", cmd_page},
	{"bench.contacts_match", cmd_match},
	{"bench.contacts_save", cmd_save},
};
struct CommandTable tbl;

void prepare(const std::string &dir)
{
	const std::string text = contacts_bench_file(10000);
	const std::string p = contacts_bench_page(3, 20, 500);
	FILE *f = fopen((dir + "/contacts.json").c_str(), "w");

	if (!f || fwrite(text.data(), 1, text.size(), f) != text.size())
		abort();
	fclose(f);
	if (json_decode_object(&page, p.data(), p.size(), 16, 16))
		abort();

	import_cmd = "{\"cmd\":\"contacts.import\",\"contacts\":[";
	for (int i = 0; i < 10000; i++)
		import_cmd += (i ? "," : "") + contacts_bench_record(i);
	import_cmd += "]}";
}

StallHarness &harness()
{
	return StallHarness::get(prepare, &tbl, rows, 3);
}

void measure(benchmark::State &state, const std::string &cmd)
{
	harness().measure(state, cmd);
}

void BM_ContactsStallIdleCall(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"log.level\",\"level\":\"warn\"}");
}

void BM_ContactsStallSyncPage(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"bench.contacts_page\"}");
}

void BM_ContactsStallImport10k(benchmark::State &state)
{
	harness();
	measure(state, import_cmd);
}

void BM_ContactsStallMatch10k(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"bench.contacts_match\"}");
}

void BM_ContactsStallSave10k(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"bench.contacts_save\"}");
}

}  // namespace

BENCHMARK(BM_ContactsStallIdleCall)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsStallSyncPage)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsStallImport10k)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsStallMatch10k)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsStallSave10k)->Iterations(20)->Unit(benchmark::kMillisecond);
