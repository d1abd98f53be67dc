// links: orkiv_core_internal
/**
 * @file bench_json_decode.cpp  The core's JSON decoder on objects of many
 * keys: one object of 50,000 keys nested two levels down (some 650 kB, as
 * a provider's reply or a messaging frame can carry), the same at the top
 * level, and a page of 500 contact records for comparison
 *
 * Each figure is one decode of the whole text on this thread, as the core
 * thread does it when the text arrives.
 */
#include <benchmark/benchmark.h>
#include <string>
#include "runtime/json.h"


namespace {

/* {"k00000":0,"k00001":1,...} with n keys */
std::string keys_object(int n)
{
	std::string s = "{";

	for (int i = 0; i < n; i++) {
		char key[32];

		snprintf(key, sizeof(key), "%s\"k%05d\":%d", i ? "," : "", i,
			 i);
		s += key;
	}

	return s + "}";
}

/* n contact records as a page of the contact service holds them */
std::string contacts_page(int n)
{
	std::string s = "{\"seq\":1,\"more\":false,\"contacts\":[";

	for (int i = 0; i < n; i++) {
		s += (i ? ",{" : "{") + std::string("\"id\":\"c_") +
			std::to_string(100000 + i) + "\",\"book\":\"personal\","
			"\"seq\":1,\"first_name\":\"Person\",\"last_name\":\"" +
			std::to_string(i) + "\",\"company\":\"Example\","
			"\"phones\":[{\"id\":\"p_a1\",\"type\":\"work\","
			"\"number\":\"+15145550100\",\"ext\":\"\","
			"\"label\":\"\"}],\"primary_phone\":\"p_a1\","
			"\"tags\":[],\"favorite\":false}";
	}

	return s + "]}";
}

void decode(benchmark::State &state, const std::string &text,
	    uint32_t hash_size)
{
	for (auto _ : state) {
		struct odict *o = NULL;

		if (json_decode_object(&o, text.data(), text.size(), hash_size,
				       16)) {
			state.SkipWithError("not decoded");
			break;
		}
		mem_deref(o);
	}

	state.counters["bytes"] = (double)text.size();
}

void BM_NestedKeys(benchmark::State &state)
{
	const std::string text = "{\"reply\":{\"data\":" +
		keys_object((int)state.range(0)) + "}}";

	decode(state, text, 32);
}

void BM_TopLevelKeys(benchmark::State &state)
{
	decode(state, keys_object((int)state.range(0)), 32);
}

void BM_ContactsPage(benchmark::State &state)
{
	decode(state, contacts_page(500), 32);
}

}  // namespace

BENCHMARK(BM_NestedKeys)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(200000)
	->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TopLevelKeys)->Arg(50000)->Unit(benchmark::kMillisecond)
	->Iterations(1);
BENCHMARK(BM_ContactsPage)->Unit(benchmark::kMillisecond);
