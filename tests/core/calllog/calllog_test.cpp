/**
 * @file calllog_test.cpp  Call history in the core's own thread model: the
 * tracker's slots and pending list, the number of a peer, listing limits,
 * the operation queue's bound, "clear" with a resolved time, and the state
 * file (version, backup, operations kept when the history cannot be
 * written)
 *
 * Provisioning is not active here: no request starts, so the lists and
 * the queue are seen exactly as the commands and hooks leave them.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include "runtime/json.h"
#include "runtime/store.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "module_fixture.h"
#include "calllog/calllog.h"
#include "calllog/calllog_int.h"


// Feeds the call history JSON text as configuration, call state events and commands, then checks
// the shared state cl (pending entries and queued operations) or the reply to a command. The tests
// call start before anything else; the helpers state and call then play single events or a whole
// call. Tests of a restart call calllog_close and calllog_init themselves, so what they see
// afterwards was read back from disk. New pending entries go to the front of the list, which is
// why many checks look at index 0.
static struct odict *obj(const std::string &text)
{
	struct odict *o = NULL;

	EXPECT_EQ(0, json_decode_object(&o, text.data(), text.size(), 16,
					16)) << text;
	// The caller owns the result and releases it with mem_deref.
	return o;
}


class CallLog : public StoreModuleTest {
protected:
	void close_module() override { calllog_close(); }

	// With enabled false no configuration is applied: ended calls then leave no entry, yet the
	// operation queue still works. A failed assertion in here leaves only this helper, not the
	// test that called it.
	void start(bool enabled = true)
	{
		ASSERT_EQ(0, calllog_init());
		if (enabled)
			apply("{\"calls_seq\":0}");
	}

	void apply(const std::string &config)
	{
		struct odict *c = obj(config);

		calllog_apply_config(c);
		mem_deref(c);
	}

	// The extra text is pasted in before the closing brace, so it must be empty or begin with a
	// comma, as in ,"code":486. Nothing is escaped.
	void state(const std::string &call, const std::string &st,
		   const std::string &extra = "")
	{
		struct odict *ev = obj("{\"ev\":\"call.state\",\"call\":\"" +
				       call + "\",\"state\":\"" + st + "\"" +
				       extra + "}");

		calllog_on_call_state(ev);
		mem_deref(ev);
	}

	/* A call from start to end with the given "ended" members */
	void call(const std::string &id, bool answered,
		  const std::string &ended)
	{
		// The call starts as an outgoing one; its ended event names a direction only if the caller
		// puts one in.
		state(id, "outgoing", ",\"dir\":\"out\"");
		if (answered)
			state(id, "established", ",\"dir\":\"out\"");
		state(id, "ended", ended);
	}

	// An index out of range or a failed encoding gives an empty string, so the comparison in the
	// test fails instead of reading past the list.
	std::string pending_json(size_t i)
	{
		char *t = NULL;
		std::string s;

		if (i < cl.pending.size() &&
		    0 == json_encode_text(&t, cl.pending[i]))
			s = t;
		mem_deref(t);
		return s;
	}

};


TEST_F(CallLog, NumberOfAPeer)
{
	// The number is the user part, without scheme, display name, host or parameters:
	// "sips:200;user=phone@h" is cut at the semicolon and gives 200. When the user part is empty,
	// as in "sip:@host", the whole text is kept.
	struct row {
		const char *peer;
		const char *number;
	} rows[] = {
		{"sip:5145550100@pbx.example;transport=tcp", "5145550100"},
		{"\"Bob\" <sip:bob@host>", "bob"},
		{"<tel:+15145550100>", "+15145550100"},
		{"sips:200;user=phone@h", "200"},
		{"5145550100", "5145550100"},
		{"Sip:x@y", "x"},          /* "ip:x": lower-case letters only */
		{"sip:@host", "sip:@host"},
		{"", ""},
	};
	char buf[128];

	// One buffer serves all rows, so the empty peer also proves that the text of the row before is
	// overwritten.
	for (const auto &r : rows) {
		(void)calllog_number(buf, sizeof(buf), r.peer);
		EXPECT_STREQ(r.number, buf) << r.peer;
	}

	const std::string longer = "sip:" + std::string(300, '7') + "@h";
	(void)calllog_number(buf, sizeof(buf), longer.c_str());
	// 300 digits do not fit: 127 of them and the terminating zero fill the 128 bytes.
	EXPECT_EQ(std::string(127, '7'), buf);
}


TEST_F(CallLog, PendingEntryShapeAndOneEntryPerCall)
{
	start();
	/* the entry's time is the clock's between these two readings, however
	   long a busy machine takes in between */
	const int64_t before = (int64_t)time(NULL);
	state("c1", "incoming", ",\"dir\":\"in\"");
	state("c1", "established");
	state("c1", "ended", ",\"dir\":\"in\",\"peer\":\"sip:200@h\","
	      "\"peer_name\":\"Ana\",\"account\":\"alice\",\"duration\":7");
	const int64_t after = (int64_t)time(NULL);
	ASSERT_EQ(1u, cl.pending.size());

	// A missing time would come back as -1, and -1 % 1000 is -1, so the next check catches that
	// too. The time is in milliseconds but holds whole seconds.
	const int64_t at = calllog_at_or(cl.pending[0], -1);
	EXPECT_EQ(0, at % 1000);
	EXPECT_GE(at / 1000, before);
	EXPECT_LE(at / 1000, after);
	// The whole text is compared, so the order of the members counts as well. The id is "p_" plus
	// the call, and the number 200 is taken from sip:200@h.
	EXPECT_EQ("{\"id\":\"p_c1\",\"pending\":true,\"call\":\"c1\","
		  "\"dir\":\"in\",\"number\":\"200\",\"name\":\"Ana\","
		  "\"account\":\"alice\",\"at\":" + std::to_string(at) +
		  ",\"talk_s\":7,\"outcome\":\"answered\","
		  "\"sip_call_ids\":[\"c1\"],\"clips\":[]}", pending_json(0));

	/* a second "ended" of the same call adds nothing */
	events.clear();
	state("c1", "ended", ",\"dir\":\"in\"");
	EXPECT_EQ(1u, cl.pending.size());
	EXPECT_TRUE(events.named("calllog.changed").empty());
}


TEST_F(CallLog, PendingListKeepsTheNewest200)
{
	start();
	// k0 to k200 are 201 calls, one more than the list holds, so the oldest, k0, must drop out.
	for (int i = 0; i < 201; i++)
		call("k" + std::to_string(i), false, ",\"code\":486");

	ASSERT_EQ(200u, cl.pending.size());
	EXPECT_STREQ("k200", odict_string(cl.pending.front(), "call"));
	EXPECT_STREQ("k1", odict_string(cl.pending.back(), "call"));
}


TEST_F(CallLog, LongCallOutlivesManyShortOnes)
{
	start();
	state("long", "outgoing", ",\"dir\":\"out\"");
	state("long", "established");

	for (int i = 0; i < 40; i++)
		call("s" + std::to_string(i), false, ",\"code\":486");

	// Entries are ordered by when the call ended, so the long call comes first although it started
	// before the other 40.
	state("long", "ended", ",\"dir\":\"out\",\"duration\":95");
	ASSERT_EQ(41u, cl.pending.size());
	EXPECT_STREQ("answered", odict_string(cl.pending[0], "outcome"));
	const struct odict_entry *talk =
		odict_get_type(cl.pending[0], ODICT_INT, "talk_s");
	ASSERT_TRUE(talk);
	EXPECT_EQ(95, talk->u.integer);

	/* 33 calls at once: the oldest slot is reused, nothing breaks */
	for (int i = 0; i < 33; i++)
		state("m" + std::to_string(i), "incoming", ",\"dir\":\"in\"");
	// m32 is the last of the 33 calls, so it still has its slot; incoming and never established,
	// it counts as missed.
	state("m32", "ended", ",\"dir\":\"in\"");
	EXPECT_STREQ("missed", odict_string(cl.pending[0], "outcome"));
}


TEST_F(CallLog, OutcomeOfEachEnding)
{
	// Having been established outranks everything in the ended event, be it "elsewhere" or code
	// 503. For unanswered outgoing calls, 486 and 600 mean busy, 503 means failed, and the other
	// codes here or none at all mean no_answer.
	struct row {
		const char *dir;
		bool answered;
		const char *ended;
		const char *outcome;
	} rows[] = {
		{"in", false, "", "missed"},
		{"in", false, ",\"elsewhere\":true", "elsewhere"},
		{"in", true, ",\"elsewhere\":true", "answered"},
		{"out", false, "", "no_answer"},
		{"out", false, ",\"code\":408", "no_answer"},
		{"out", false, ",\"code\":480", "no_answer"},
		{"out", false, ",\"code\":487", "no_answer"},
		{"out", false, ",\"code\":180", "no_answer"},
		{"out", false, ",\"code\":486", "busy"},
		{"out", false, ",\"code\":600", "busy"},
		{"out", false, ",\"code\":503", "failed"},
		{"out", true, ",\"code\":503", "answered"},
	};
	int n = 0;

	start();
	for (const auto &r : rows) {
		const std::string id = "o" + std::to_string(n++);
		const std::string dir = std::string(",\"dir\":\"") + r.dir +
			"\"";

		state(id, "ringing", dir);
		if (r.answered)
			state(id, "established", dir);
		state(id, "ended", dir + r.ended);
		EXPECT_STREQ(r.outcome, odict_string(cl.pending[0],
						     "outcome"))
			<< r.dir << r.ended;
	}
}


TEST_F(CallLog, DisabledServiceKeepsNoPendingEntry)
{
	start(false);
	call("d1", true, ",\"dir\":\"out\"");
	EXPECT_TRUE(cl.pending.empty());

	/* the slot was freed: the same id later is a new call */
	apply("{\"calls_seq\":3}");
	call("d1", false, ",\"dir\":\"out\",\"code\":486");
	// The first d1 was established; had its slot survived, this outcome would be "answered".
	EXPECT_STREQ("busy", odict_string(cl.pending[0], "outcome"));
}


TEST_F(CallLog, ListLimitsAndOlder)
{
	start();
	for (int i = 0; i < 150; i++)
		call("l" + std::to_string(i), false, ",\"code\":486");

	// Each of these limits falls back to 100 entries, so 50 of the 150 remain and "older" is true.
	// The values are pasted in as raw JSON, hence the quotes within the string.
	for (const char *limit : {"0", "5000", "-3", "\"x\""}) {
		const std::string r = run(std::string("{\"cmd\":\"calllog.list\","
						      "\"id\":1,\"limit\":") +
					  limit + "}");
		struct odict *o = obj(r);
		const struct odict_entry *d = odict_get_type(o, ODICT_OBJECT,
							     "data");
		ASSERT_TRUE(d) << r;
		const struct odict_entry *e =
			odict_get_type(d->u.odict, ODICT_ARRAY, "entries");
		// The false keeps the count to the entries themselves, without their nested members.
		EXPECT_EQ(100u, odict_count(e->u.odict, false)) << limit;
		EXPECT_NE(std::string::npos, r.find("\"older\":true"));
		mem_deref(o);
	}

	// 2000 is accepted, unlike 5000 above, and covers all 150 entries, so nothing older is left.
	const std::string all = run("{\"cmd\":\"calllog.list\",\"id\":2,"
				    "\"limit\":2000}");
	EXPECT_NE(std::string::npos, all.find("\"older\":false")) << all;
	EXPECT_NE(std::string::npos, all.find("\"enabled\":true"));
	EXPECT_NE(std::string::npos, all.find("\"synced\":false"));

	/* before: entries at or after it are skipped */
	const std::string none = run("{\"cmd\":\"calllog.list\",\"id\":3,"
				     "\"before\":1000}");
	EXPECT_NE(std::string::npos, none.find("\"entries\":[]")) << none;
}


TEST_F(CallLog, DeleteAndClearQueueTheirOperations)
{
	start();
	call("a", false, ",\"code\":486");
	call("b", false, ",\"code\":486");

	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"calllog.delete\",\"id\":1,\"entry\":\"p_a\"}")
		  .find("\"ok\":true"));
	// A pending entry is simply removed; no operation is queued for it.
	EXPECT_TRUE(cl.ops.empty());
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"calllog.delete\",\"id\":2,\"entry\":\"p_a\"}")
		  .find("\"error\":\"not_found\""));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"calllog.delete\",\"id\":3}")
		  .find("\"error\":\"bad_request\""));

	/* clear without a bound: the time of the command goes in the queue */
	const int64_t t0 = (int64_t)time(NULL) * 1000;
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"calllog.clear\",\"id\":4}").find("\"ok\":true"));
	const int64_t t1 = (int64_t)time(NULL) * 1000;
	EXPECT_TRUE(cl.pending.empty());
	ASSERT_EQ(1u, cl.ops.size());
	EXPECT_STREQ("clear", odict_string(cl.ops[0], "op"));
	const struct odict_entry *b = odict_get_type(cl.ops[0], ODICT_INT,
						     "before");
	ASSERT_TRUE(b);
	// Both bounds are whole seconds in milliseconds. A time with a fraction could fail the upper
	// one: 12400 against a t1 of 12000.
	EXPECT_GE(b->u.integer, t0);
	EXPECT_LE(b->u.integer, t1);
}


TEST_F(CallLog, QueueHolds500AndTheNewestGivesWay)
{
	start(false);
	for (int i = 0; i < 501; i++)
		calllog_unclip(("clip" + std::to_string(i)).c_str());
	// An empty clip id must add nothing; otherwise it would take the last place from clip500.
	calllog_unclip("");

	ASSERT_EQ(500u, cl.ops.size());
	EXPECT_STREQ("clip0", odict_string(cl.ops[0], "clip"));
	EXPECT_STREQ("clip498", odict_string(cl.ops[498], "clip"));
	// When clip500 arrives, the queue is full with clip0 to clip499; the last one, clip499, is
	// replaced and the older ones stay.
	EXPECT_STREQ("clip500", odict_string(cl.ops[499], "clip"));

	/* the queue survives a restart */
	calllog_close();
	// Memory is empty here, so the 500 operations found after the next start can only come from
	// the file.
	EXPECT_TRUE(cl.ops.empty());
	ASSERT_EQ(0, calllog_init());
	EXPECT_EQ(500u, cl.ops.size());
}


TEST_F(CallLog, ClipHookNeedsACall)
{
	start(false);
	struct odict *c = obj("{\"id\":\"m1\",\"seconds\":4.5,\"at\":1700}");

	calllog_clip(c);
	EXPECT_TRUE(cl.ops.empty());
	mem_deref(c);

	c = obj("{\"call\":\"c9\",\"id\":\"m1\",\"seconds\":4.5,"
		"\"at\":1700}");
	calllog_clip(c);
	mem_deref(c);
	ASSERT_EQ(1u, cl.ops.size());

	char *t = NULL;
	ASSERT_EQ(0, json_encode_text(&t, cl.ops[0]));
	// The 4.5 seconds are queued as the whole number 4.
	EXPECT_STREQ("{\"op\":\"clip\",\"call\":\"c9\",\"clip\":\"m1\","
		     "\"seconds\":4,\"at\":1700}", t);
	mem_deref(t);
}


TEST_F(CallLog, StateFileVersionAndBackup)
{
	start();
	// Two calls are needed: the backup then holds the state with f1 alone, which tells it apart
	// from the newest save with both.
	call("f1", false, ",\"code\":486");
	call("f2", false, ",\"code\":486");
	calllog_close();

	/* a cut file falls back to the previous save */
	const std::string path = dir.file(CALLLOG_FILE);
	const std::string text = read_text(path);
	ASSERT_NE(std::string::npos, text.find("{\"version\":1,\"seq\":0,"
					       "\"device\":\"\",\"older\":"
					       "false,\"pending\":["));
	// Half of the text is no longer valid JSON.
	write_text(path, text.substr(0, text.size() / 2));
	ASSERT_EQ(0, calllog_init());
	ASSERT_EQ(1u, cl.pending.size());
	EXPECT_STREQ("f1", odict_string(cl.pending[0], "call"));
	calllog_close();

	/* another version is ignored whole */
	write_text(path, "{\"version\":2,\"seq\":9,\"pending\":[{\"id\":"
		   "\"p_x\"}]}");
	store_reset();
	ASSERT_EQ(0, calllog_init());
	EXPECT_TRUE(cl.pending.empty());
	// The 9 in the ignored file must not be taken over.
	EXPECT_FALSE(cl.seq);
}


/* The queued operations do not depend on writing the history: with
   "calllog.json" unwritable, a clear is still queued after a restart */
TEST_F(CallLog, QueuedOpsSurviveAHistoryThatCannotBeWritten)
{
	const std::string tmp = dir.file(CALLLOG_FILE) + ".tmp";

	start();
	call("a", false, ",\"code\":486");
	// A directory in place of the temporary file makes the save fail even for root, whom file
	// permissions would not stop. It is made after the call, so only the later saves are hit.
	ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"calllog.clear\",\"id\":1,"
		      "\"before\":5000}").find("\"ok\":true"));
	ASSERT_EQ(1u, cl.ops.size());
	calllog_close();

	ASSERT_EQ(0, calllog_init());
	ASSERT_EQ(1u, cl.ops.size());
	EXPECT_STREQ("clear", odict_string(cl.ops[0], "op"));
	// Succeeds only if the directory is still there and empty, so the obstacle was in place
	// throughout.
	ASSERT_EQ(0, rmdir(tmp.c_str()));
}
