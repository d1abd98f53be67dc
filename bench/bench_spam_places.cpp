// links: orkiv_core_internal
/**
 * @file bench_spam_places.cpp  Spam list and place labels on the core
 * thread's own terms: `spam_lookup` with 100,000 confirmed numbers,
 * decoding and applying a 3 MB confirmed list (as its reply arrives),
 * `places_lookup` in a key file of 50,000 prefixes
 *
 * The modules run in this thread (no core thread, no provisioning), their
 * state in a temporary data folder. The event-loop stall of applying the
 * 3 MB list during a call is measured by bench_spam_stall.
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include "runtime/json.h"
#include "runtime/store.h"
#include "core_int.h"
#include "spam/spam.h"
#include "spam/spam_int.h"
#include "places/places.h"
#include "places/places_int.h"
#include "bench_spam_data.h"


namespace {

void no_events(const char *json, void *arg)
{
	(void)json;
	(void)arg;
}

void write_file(const std::string &path, const std::string &text)
{
	FILE *f = fopen(path.c_str(), "w");

	if (!f || fwrite(text.data(), 1, text.size(), f) != text.size())
		abort();
	fclose(f);
}

struct Modules {
	Modules()
	{
		char tmpl[] = "/tmp/orkiv-bench-spam-XXXXXX";

		dir = mkdtemp(tmpl) ? tmpl : "/tmp";
		if (libre_init())
			abort();
		(void)mkdir((dir + "/places").c_str(), 0700);
		write_file(dir + "/places/index.json",
			   "{\"version\":\"v1\",\"keys\":[\"1\",\"33\"],"
			   "\"countries\":{\"FR\":{\"fr\":\"France\","
			   "\"en\":\"France\"}}}");
		write_file(dir + "/places/1.json", places_bench_file(50000));
		store_set_dir(dir.c_str());
		core_event_handler_set(no_events, NULL);
		(void)spam_init();
		(void)places_init();

		list = spam_bench_list(100000, "r1");
		bool changed;
		struct odict *o = decode(list);
		if (spam_apply_list(o, &changed) || !changed)
			abort();
		mem_deref(o);
	}
	~Modules()
	{
		places_close();
		spam_close();
		(void)!system(("rm -rf '" + dir + "'").c_str());
	}

	static struct odict *decode(const std::string &text)
	{
		struct odict *o = NULL;

		/* as the REST client decodes a reply */
		if (json_decode_object(&o, text.data(), text.size(), 32, 16))
			abort();
		return o;
	}

	std::string dir;
	std::string list;
};

Modules &modules()
{
	static Modules m;
	return m;
}

void BM_SpamLookup100k(benchmark::State &state)
{
	static const char *peers[] = {
		"sip:5145551234@pbx.example.com",       /* not listed */
		"sip:2000000070@pbx.example.com",       /* confirmed */
		"sip:+1 (200) 000-0700@pbx.example.com;user=phone",
	};
	size_t i = 0;

	modules();
	for (auto _ : state)
		benchmark::DoNotOptimize(spam_lookup(peers[i++ % 3]));
}

void BM_SpamApply3MB(benchmark::State &state)
{
	/* no revision: the list is rebuilt every time */
	static const std::string text = spam_bench_list(70000, NULL);

	modules();
	state.counters["bytes"] = (double)text.size();
	for (auto _ : state) {
		bool changed;
		struct odict *o = Modules::decode(text);

		if (spam_apply_list(o, &changed) || !changed)
			abort();
		mem_deref(o);
	}
}

void BM_PlacesLookup50k(benchmark::State &state)
{
	static const char *numbers[] = {
		"sip:2125550100@pbx.example.com",
		"+1 514 987 0000",
		"9 613 555 0100",
		"sip:7875550000@h",                     /* no prefix at all */
	};
	struct PlaceLabel pl;
	size_t i = 0;

	modules();
	if (places_lookup(numbers[0], &pl))
		abort();
	for (auto _ : state)
		benchmark::DoNotOptimize(places_lookup(numbers[i++ % 4], &pl));
}

}  // namespace

BENCHMARK(BM_SpamLookup100k);
BENCHMARK(BM_SpamApply3MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlacesLookup50k);
