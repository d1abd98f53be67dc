// links: orkiv_core_internal
/**
 * @file bench_contacts_sync.cpp  A first full sync of 10,000 contacts in 20
 * pages of 500 on the core thread's own terms: each page applied as the
 * fetch reply applies it (checked, laid under the queue, "contacts.changed"
 * with the whole list, at most once a second of a run and after its last
 * page), then the one save after the last page
 *
 * Counters: event_bytes is the size of every "contacts.changed" of one
 * sync (the pages come here faster than a second: the first and the last
 * are announced).
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "runtime/store.h"
#include "runtime/json.h"
#include "core_int.h"
#include "contacts/contacts.h"
#include "contacts/contacts_int.h"
#include "bench_contacts_data.h"


namespace {

enum { PAGES = 20, PER = 500 };

size_t event_bytes;

void count_events(const char *json, void *arg)
{
	(void)arg;
	event_bytes += strlen(json);
}

struct Pages {
	Pages()
	{
		char tmpl[] = "/tmp/orkiv-bench-contacts-sync-XXXXXX";

		dir = mkdtemp(tmpl) ? tmpl : "/tmp";
		if (libre_init())
			abort();
		store_set_dir(dir.c_str());
		core_event_handler_set(count_events, NULL);
		for (int i = 0; i < PAGES; i++) {
			const std::string s = contacts_bench_page(i, PAGES, PER);
			struct odict *o = NULL;

			if (json_decode_object(&o, s.data(), s.size(), 16, 16))
				abort();
			pages.push_back(o);
		}
	}
	~Pages()
	{
		contacts_close();
		for (struct odict *o : pages)
			mem_deref(o);
		(void)!system(("rm -rf '" + dir + "'").c_str());
	}

	std::string dir;
	std::vector<struct odict *> pages;
};

void BM_ContactsFirstFullSync10k(benchmark::State &state)
{
	static Pages p;
	size_t bytes = 0;

	for (auto _ : state) {
		state.PauseTiming();
		contacts_close();
		(void)!system(("rm -f '" + p.dir + "'/contacts.json*").c_str());
		(void)contacts_init();
		event_bytes = 0;
		state.ResumeTiming();

		for (struct odict *o : p.pages) {
			if (contacts_page_apply(o))
				state.SkipWithError("page refused");
		}
		(void)contacts_save();
		bytes = event_bytes;
	}

	if (ct.contacts.size() != PAGES * PER)
		state.SkipWithError("sync incomplete");
	state.counters["event_bytes"] = (double)bytes;
	state.counters["contacts"] = (double)ct.contacts.size();
}
BENCHMARK(BM_ContactsFirstFullSync10k)->Unit(benchmark::kMillisecond)
	->Iterations(3);


/* One fetch page of 500 contacts decoded as a reply body is, on the core
   thread (the hash size of the provider's replies) */
void BM_ContactsPageDecode500(benchmark::State &state)
{
	const std::string s = contacts_bench_page(0, PAGES, PER);

	for (auto _ : state) {
		struct odict *o = NULL;

		if (json_decode_object(&o, s.data(), s.size(), 32, 16))
			state.SkipWithError("page refused");
		mem_deref(o);
	}
	state.counters["bytes"] = (double)s.size();
}
BENCHMARK(BM_ContactsPageDecode500)->Unit(benchmark::kMillisecond);

}
