// links: orkiv_core_internal
/**
 * @file bench_chat.cpp  Team chat on the core thread's own terms: a poll
 * that merges 1,000 new messages into a store of 100 × 200 and 500 × 200
 * held messages (the merge, the unread recount and the save that follows),
 * the save of "chat.json" at 100,000 messages (it follows every change),
 * and reading ten 10 MiB attachments whole (the event-loop stall an upload
 * causes during a call)
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "runtime/store.h"
#include "runtime/json.h"
#include "core_int.h"
#include "chat/chat.h"
#include "chat/chat_int.h"
#include "share/share_int.h"


namespace {

enum { KEEP = 200, NEW_MESSAGES = 1000, FILES = 10,
       FILE_SIZE = 10 * 1024 * 1024 };

void no_events(const char *json, void *arg)
{
	(void)json;
	(void)arg;
}

std::string conv_json(int c, int first, int count)
{
	std::string s = "{\"id\":\"cv" + std::to_string(c) +
		"\",\"kind\":\"direct\",\"members\":[{\"address\":"
		"\"ext:100/acme\"},{\"address\":\"ext:" +
		std::to_string(200 + c) + "/acme\"}],\"read_seq\":" +
		std::to_string(first) + ",\"last_seq\":" +
		std::to_string(first + count - 1) + ",\"messages\":[";

	for (int i = 0; i < count; i++) {
		const int seq = first + i;

		s += (i ? ",{" : "{");
		s += "\"id\":\"s" + std::to_string(c) + "_" +
			std::to_string(seq) + "\",\"conversation\":\"cv" +
			std::to_string(c) + "\",\"seq\":" +
			std::to_string(seq) + ",\"from\":\"ext:" +
			std::to_string(200 + c) + "/acme\",\"body\":\"message "
			"number " + std::to_string(seq) + " of a conversation "
			"between two extensions\",\"created_at\":1765000000,"
			"\"deleted\":false,\"attachments\":[]}";
	}

	return s + "]}";
}

struct odict *decode(const std::string &s)
{
	struct odict *o = NULL;

	if (json_decode_object(&o, s.data(), s.size(), 16, 16))
		abort();
	return o;
}

/* A poll body with `count` new messages spread over the conversations */
struct odict *poll_body(int convs, int round)
{
	const int per = NEW_MESSAGES / convs;
	std::string s = "{\"conversations\":[";

	for (int c = 0; c < convs; c++)
		s += (c ? "," : "") + conv_json(c, KEEP + 1 + round * per,
						per);

	return decode(s + "],\"cursor\":1}");
}

struct Store {
	Store()
	{
		char tmpl[] = "/tmp/orkiv-bench-chat-XXXXXX";

		dir = mkdtemp(tmpl) ? tmpl : "/tmp";
		if (libre_init())
			abort();
		store_set_dir(dir.c_str());
		core_event_handler_set(no_events, NULL);
	}

	~Store()
	{
		chat_close();
		(void)!system(("rm -rf '" + dir + "'").c_str());
	}

	void fill(int convs)
	{
		chat_close();
		(void)!system(("rm -f '" + dir + "'/chat.json*").c_str());
		(void)chat_init();
		chat.me = "ext:100/acme";
		chat.mine = {chat.me};
		for (int c = 0; c < convs; c++) {
			struct odict *o = decode(conv_json(c, 1, KEEP));

			(void)chat_conversation_merge(o, false);
			mem_deref(o);
		}
		(void)chat_save();
	}

	std::string dir;
};

Store &store()
{
	static Store s;
	return s;
}

void BM_ChatPollMerge(benchmark::State &state)
{
	const int convs = (int)state.range(0);
	std::vector<struct odict *> bodies;
	int round = 0;

	store().fill(convs);
	for (int i = 0; i < 8; i++)
		bodies.push_back(poll_body(convs, i));

	for (auto _ : state) {
		const struct odict *body = bodies[(size_t)round++ % 8];

		for (const struct odict *sc : json_objects(body,
							   "conversations"))
			(void)chat_conversation_merge(sc, true);
		chat.cursor++;
		chat_update_unread();
	}

	for (struct odict *b : bodies)
		mem_deref(b);
	state.counters["held"] = (double)chat.msg_conv.size();
}
BENCHMARK(BM_ChatPollMerge)->Arg(100)->Arg(500)
	->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_ChatSave100k(benchmark::State &state)
{
	store().fill(500);

	for (auto _ : state) {
		/* a changed cursor: the save is written, not skipped */
		chat.cursor++;
		if (chat_save())
			state.SkipWithError("save failed");
	}

	state.counters["held"] = (double)chat.msg_conv.size();
}
BENCHMARK(BM_ChatSave100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ChatReadTenAttachments(benchmark::State &state)
{
	std::vector<std::string> paths;
	std::string chunk(FILE_SIZE, 'a');

	for (int i = 0; i < FILES; i++) {
		paths.push_back(store().dir + "/file" + std::to_string(i));
		FILE *f = fopen(paths.back().c_str(), "wb");

		if (!f || fwrite(chunk.data(), 1, chunk.size(), f) !=
		    chunk.size())
			abort();
		fclose(f);
	}

	for (auto _ : state) {
		for (const std::string &p : paths) {
			uint8_t *bytes = NULL;

			if (share_file_read(p.c_str(), FILE_SIZE, &bytes))
				state.SkipWithError("read failed");
			benchmark::DoNotOptimize(bytes);
			mem_deref(bytes);
		}
	}

	state.SetBytesProcessed((int64_t)state.iterations() * FILES *
				FILE_SIZE);
}
BENCHMARK(BM_ChatReadTenAttachments)->Unit(benchmark::kMillisecond)
	->Iterations(5);

}
