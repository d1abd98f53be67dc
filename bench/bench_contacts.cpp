// links: orkiv_core_internal
/**
 * @file bench_contacts.cpp  Contact books at 10,000 contacts on the core
 * thread's own terms: "contacts.import" of 10,000 contacts (with its
 * duplicate check), a number match over 10,000 contacts, a save of
 * "contacts.json", one "contacts.changed" of the whole book, and one
 * contact renamed ("contacts.save": the file written, the event)
 *
 * The module runs in this thread; events are dropped unread, so the
 * figures are the module's own work.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string>
#include "runtime/store.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "contacts/contacts.h"
#include "contacts/contacts_int.h"


namespace {

void no_events(const char *json, void *arg)
{
	(void)json;
	(void)arg;
}

/* "contacts.import" of n distinct contacts, each with two numbers */
std::string import_cmd(int n)
{
	std::string s = "{\"cmd\":\"contacts.import\",\"id\":1,\"contacts\":[";

	for (int i = 0; i < n; i++) {
		char num[32];

		snprintf(num, sizeof(num), "514 %03d %04d", 200 + i / 10000,
			 i % 10000);
		s += (i ? ",{" : "{") + std::string("\"name\":\"Person ") +
			std::to_string(i) + " Example\",\"numbers\":[{\"number\":\"" +
			num + "\"},{\"number\":\"+33 1 23 45 " +
			std::to_string(10 + i % 90) + " 00\"}],"
			"\"email\":\"p" + std::to_string(i) + "@example.com\"}";
	}

	return s + "]}";
}

struct Module {
	Module()
	{
		char tmpl[] = "/tmp/orkiv-bench-contacts-XXXXXX";

		dir = mkdtemp(tmpl) ? tmpl : "/tmp";
		if (libre_init())
			abort();
		store_set_dir(dir.c_str());
		core_event_handler_set(no_events, NULL);
		cmd = import_cmd(10000);
	}
	~Module()
	{
		contacts_close();
		(void)!system(("rm -rf '" + dir + "'").c_str());
	}

	/* an empty book, then (when full) 10,000 imported contacts */
	void reset(bool full)
	{
		contacts_close();
		(void)!system(("rm -f '" + dir + "'/contacts.json*").c_str());
		(void)contacts_init();
		if (full)
			cmd_dispatch(cmd.c_str());
	}

	std::string dir;
	std::string cmd;
};

Module &module()
{
	static Module m;
	return m;
}

void BM_ContactsImport10k(benchmark::State &state)
{
	Module &m = module();

	for (auto _ : state) {
		state.PauseTiming();
		m.reset(false);
		state.ResumeTiming();
		cmd_dispatch(m.cmd.c_str());
	}
	if (ct.contacts.size() != 10000)
		state.SkipWithError("import incomplete");
}
BENCHMARK(BM_ContactsImport10k)->Unit(benchmark::kMillisecond);

void BM_ContactsMatchNumber10k(benchmark::State &state)
{
	Module &m = module();
	bool fav = false;

	m.reset(true);
	for (auto _ : state) {
		/* the last contact's number: every contact is examined anyway */
		benchmark::DoNotOptimize(
			contacts_match_number("1 (514) 200-9999", &fav));
	}
}
BENCHMARK(BM_ContactsMatchNumber10k)->Unit(benchmark::kMicrosecond);

void BM_ContactsSave10k(benchmark::State &state)
{
	Module &m = module();

	m.reset(true);
	for (auto _ : state)
		benchmark::DoNotOptimize(contacts_save());
}
BENCHMARK(BM_ContactsSave10k)->Unit(benchmark::kMillisecond);

void BM_ContactsChangedEvent10k(benchmark::State &state)
{
	Module &m = module();

	m.reset(true);
	for (auto _ : state)
		contacts_changed();
}
BENCHMARK(BM_ContactsChangedEvent10k)->Unit(benchmark::kMillisecond);

void BM_ContactsRenameOne10k(benchmark::State &state)
{
	Module &m = module();
	int64_t n = 0;

	m.reset(true);
	contacts_changed();
	const std::string id = contacts_text(ct.contacts[5000], "id");
	for (auto _ : state) {
		const std::string c = "{\"cmd\":\"contacts.save\",\"id\":2,"
			"\"contact\":{\"id\":\"" + id + "\",\"first_name\":"
			"\"Renamed " + std::to_string(++n) + "\"}}";
		cmd_dispatch(c.c_str());
	}
	if (contacts_index(id.c_str()) != 5000)
		state.SkipWithError("contact gone");
}
BENCHMARK(BM_ContactsRenameOne10k)->Unit(benchmark::kMillisecond);

}
