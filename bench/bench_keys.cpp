// links: orkiv_core_internal
/**
 * @file bench_keys.cpp  Programmable keys and busy lamps on the core
 * thread's own terms: a keys rebuild at 128 keys (126 watched numbers, of
 * which 64 are lamp targets, each lamp holding 16 dialogs) with the
 * layout's JSON text that decides whether "keys.state" goes out, and the
 * dialog-info reading of one NOTIFY of 16 dialogs
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string>
#include "runtime/store.h"
#include "runtime/json.h"
#include "core_int.h"
#include "contacts/contacts.h"
#include "dialog/dialog_int.h"
#include "keys/keys_int.h"


namespace {

// Takes each event the core emits and drops it, so that delivering events to a listener adds no
// work of its own to the rebuild.
void no_events(const char *json, void *arg)
{
	(void)json;
	(void)arg;
}

// Plugged in as the layout's lamp lookup: whatever account or target is asked for, it reports 16
// dialogs with one ringing, so no real subscription is needed.
bool lamp16(const char *account, const char *target, unsigned *countp,
	    bool *ringingp)
{
	(void)account;
	(void)target;
	*countp = 16;
	*ringingp = true;
	return true;
}

// Sets up the contact book the rebuild reads. The order matters: the store folder is set and
// contacts.json is written and closed before contacts_init, which loads from it.
struct Book {
	Book()
	{
		char tmpl[] = "/tmp/orkiv-bench-keys-XXXXXX";
		std::string c, o;

		dir = mkdtemp(tmpl) ? tmpl : "/tmp";
		if (libre_init())
			abort();
		store_set_dir(dir.c_str());
		core_event_handler_set(no_events, NULL);

		// Contact i gets extension 2000 + i, and its overlay refers to it by the same id. The "sd"
		// values run against the file order: i = 0 gives c_2000 with 126, i = 125 gives c_2125
		// with 1.
		for (int i = 0; i < 126; i++) {
			const std::string n = std::to_string(2000 + i);
			c += std::string(i ? "," : "") + "{\"id\":\"c_" + n +
				"\",\"first_name\":\"Agent\",\"last_name\":\"" +
				n + "\",\"phones\":[{\"id\":\"p_1\",\"number\":\"+1514555" +
				n + "\",\"ext\":\"" + n + "\"}]}";
			o += std::string(i ? "," : "") +
				"{\"scope\":\"user\",\"contact_id\":\"c_" + n +
				"\",\"attrs\":{\"bw\":1,\"sd\":" +
				std::to_string(126 - i) + "}}";
		}
		FILE *f = fopen((dir + "/contacts.json").c_str(), "w");
		if (!f)
			abort();
		fprintf(f, "{\"version\":2,\"books\":[],\"contacts\":[%s],"
			"\"queue\":[],\"overlays\":[%s]}", c.c_str(), o.c_str());
		fclose(f);
		if (contacts_init())
			abort();
	}
	~Book()
	{
		contacts_close();
		(void)!system(("rm -rf '" + dir + "'").c_str());
	}

	std::string dir;
};

void BM_KeysRebuild128(benchmark::State &state)
{
	// Static because the library may call this function several times while it settles on an
	// iteration count; the contacts are loaded once, outside the timed loop.
	static Book book;
	keys_input in{};

	in.lines.push_back({"l1", "Front desk", "200", "sip:200@pbx", 1, true});
	in.default_account = "l1";
	in.lamp = lamp16;

	for (auto _ : state) {
		keys_layout l;
		struct odict *arr = NULL;
		char *text = NULL;

		// Each step needs the one before it, and || stops at the first failure. The two sizes are
		// checked last, so a layout of another size is reported as an error instead of being
		// timed. Both pointers start as NULL, so the releases below also hold after an early stop.
		if (keys_layout_build(l, in) || keys_layout_array(&arr, l) ||
		    json_encode_text(&text, arr) || l.keys.size() != 128 ||
		    l.targets.size() != 64)
			state.SkipWithError("layout");
		benchmark::DoNotOptimize(text);
		mem_deref(text);
		mem_deref(arr);
	}
}
BENCHMARK(BM_KeysRebuild128)->Unit(benchmark::kMicrosecond);

// Called once per dialog parsed; arg points to the caller's counter.
void count(const struct dialog_info *d, void *arg)
{
	(void)d;
	++*(unsigned *)arg;
}

void BM_DialogInfoParse16(benchmark::State &state)
{
	std::string body = "<?xml version=\"1.0\"?>\r\n<dialog-info xmlns=\""
		"urn:ietf:params:xml:ns:dialog-info\" version=\"7\" "
		"state=\"full\" entity=\"sip:201@pbx.example.com\">\r\n";

	for (int i = 0; i < 16; i++)
		body += "<dialog id=\"dlg" + std::to_string(i) +
			"\" call-id=\"a84b4c76e66710" + std::to_string(i) +
			"@pc33.example.com\" local-tag=\"1928301774\" "
			"remote-tag=\"456248\" direction=\"recipient\">\r\n"
			"<state event=\"remote-bye\">confirmed</state>\r\n"
			"<duration>274</duration>\r\n<local><identity display="
			"\"Front desk\">sip:201@pbx.example.com</identity>"
			"<target uri=\"sip:201@10.0.0.1\"/></local>\r\n<remote>"
			"<identity display=\"Caller " + std::to_string(i) +
			"\">sip:+15145550100@pbx.example.com</identity></remote>"
			"\r\n</dialog>\r\n";
	body += "</dialog-info>\r\n";

	for (auto _ : state) {
		// Starts at zero each round, so the check for 16 covers this parse alone.
		unsigned n = 0;
		bool full = false;

		(void)dialog_info_parse(body.data(), body.size(), &full,
					count, &n);
		if (n != 16)
			state.SkipWithError("parse");
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)body.size());
}
BENCHMARK(BM_DialogInfoParse16)->Unit(benchmark::kMicrosecond);

}
