/**
 * @file cmd_test.cpp  Dispatch: one "result" per command, table order,
 * error framing, the shared result helper and a table's event handler
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "runtime/cmd.h"
#include "baresip.h"
#include "core_int.h"
#include "core_fixture.h"


// Stub handlers in two command tables let the tests observe how the dispatcher picks a handler and
// frames its outcome. The fixture registers both tables and an event log, and run() sends one JSON
// text and returns the one "result" event it must produce. "test.echo" stands in both tables with
// different answers, which shows which table was searched first. The other stubs cover a failure
// with and without an error code and a result built by the shared helper. The last tests call the
// helper and the table's event listener directly.
static int h_first(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	struct odict *ev = NULL;
	struct odict *r = NULL;

	(void)params;
	(void)codep;

	/* an event emitted while the handler runs */
	if (0 == core_event_new(&ev, "test.progress"))
		core_event_emit(ev);

	if (odict_alloc(&r, 4))
		return ENOMEM;
	(void)odict_entry_add(r, "table", ODICT_STRING, "first");
	*resultp = r;
	// The reference in r passes to the caller through *resultp, so it is not released here.
	return 0;
}


// Answers "second" and emits no event of its own, so a reply can be traced to its table.
static int h_second(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	struct odict *r = NULL;

	(void)params;
	(void)codep;

	if (odict_alloc(&r, 4))
		return ENOMEM;
	(void)odict_entry_add(r, "table", ODICT_STRING, "second");
	*resultp = r;
	return 0;
}


/* fails without a code, leaving a partial result */
static int h_fail(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	(void)params;
	(void)codep;

	(void)odict_alloc(resultp, 4);
	(void)odict_entry_add(*resultp, "partial", ODICT_BOOL, true);
	// With *codep unset the reply carries the code "failed", and the partial result must not show
	// up as "data".
	return EIO;
}


static int h_busy(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	(void)params;
	(void)resultp;

	*codep = "busy";
	return EBUSY;
}


/* result fillers for the shared allocate-fill-hand-over helper */
static int fill_ok(struct odict *res)
{
	return odict_entry_add(res, "filled", ODICT_BOOL, true);
}


static int fill_partly(struct odict *res)
{
	(void)odict_entry_add(res, "partial", ODICT_BOOL, true);
	// Fails after adding a member, so the helper has a half-filled dictionary to release.
	return EPROTO;
}


/* "test.filled" with the filler named by "fails" */
static int h_filled(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	// Stays false when the command has no such member, which selects fill_ok.
	bool fails = false;

	(void)codep;
	(void)odict_get_boolean(params, &fails, "fails");
	return cmd_result_fill(resultp, 4, fails ? fill_partly : fill_ok);
}


static const struct cmd_row rows1[] = {
	{"test.echo", h_first},
	{"test.fail", h_fail},
	{"test.filled", h_filled},
};

// The shared name is deliberate in effect: this row is reached when the first table is absent or
// registered later.
static const struct cmd_row rows2[] = {
	{"test.echo", h_second},
	{"test.only2", h_second},
	{"test.busy", h_busy},
};


class Dispatch : public ::testing::Test {
protected:
	void SetUp() override
	{
		core_event_handler_set(EventLog::handler, &events);
		// t1 goes in first, and the tests rely on that order.
		cmd_register(&t1, rows1, ARRAY_SIZE(rows1));
		cmd_register(&t2, rows2, ARRAY_SIZE(rows2));
	}

	void TearDown() override
	{
		// Some tests have already unregistered t1, so a second call must do no harm.
		cmd_unregister(&t1);
		cmd_unregister(&t2);
		// The log is a member of the fixture and must not be reachable once it is destroyed.
		core_event_handler_set(NULL, NULL);
	}

	std::string run(const char *text)
	{
		// Drops events of earlier commands so that the count below covers this one; its own events
		// stay in the log for the test to read.
		events.clear();
		cmd_dispatch(text);

		const auto results = events.named("result");
		// Holds for malformed input too: a sender gets one answer to whatever it sends.
		EXPECT_EQ(1u, results.size()) << text;
		return results.empty() ? "" : results.back();
	}

	struct CommandTable t1 = {};
	struct CommandTable t2 = {};
	EventLog events;
};


TEST_F(Dispatch, ResultFraming)
{
	// The wording of an error differs between platforms, so the expected messages are built with
	// the same "%m" format at run time.
	char nosys[128], io[128], busy[128], badmsg[128], ovf[128];

	(void)re_snprintf(nosys, sizeof(nosys), "%m", ENOSYS);
	(void)re_snprintf(io, sizeof(io), "%m", EIO);
	(void)re_snprintf(busy, sizeof(busy), "%m", EBUSY);
	(void)re_snprintf(badmsg, sizeof(badmsg), "%m", EBADMSG);
	(void)re_snprintf(ovf, sizeof(ovf), "%m", EOVERFLOW);

	// The id is echoed as an integer: 12.9 becomes 12, a missing one or the string "5" becomes 0,
	// and the largest 64-bit value survives, which a detour through double would not allow.
	// Command names are case-sensitive, and a cmd that is not a string counts as unknown. Text
	// that fails to parse gives id 0 even if it contains one, as in the deeply nested row, which
	// reports EOVERFLOW.
	const struct {
		const char *cmd;
		std::string result;
	} cases[] = {
		{"{\"cmd\":\"test.echo\",\"id\":3}",
		 "{\"ev\":\"result\",\"id\":3,\"ok\":true,"
		 "\"data\":{\"table\":\"first\"}}"},
		{"{\"cmd\":\"test.only2\"}",
		 "{\"ev\":\"result\",\"id\":0,\"ok\":true,"
		 "\"data\":{\"table\":\"second\"}}"},
		{"{\"id\":7}",
		 std::string("{\"ev\":\"result\",\"id\":7,\"ok\":false,"
			     "\"error\":\"unknown_command\",\"message\":\"") +
		 nosys + "\"}"},
		{"{\"cmd\":\"Test.Echo\",\"id\":8}",
		 std::string("{\"ev\":\"result\",\"id\":8,\"ok\":false,"
			     "\"error\":\"unknown_command\",\"message\":\"") +
		 nosys + "\"}"},
		{"{\"cmd\":5,\"id\":9}",
		 std::string("{\"ev\":\"result\",\"id\":9,\"ok\":false,"
			     "\"error\":\"unknown_command\",\"message\":\"") +
		 nosys + "\"}"},
		{"{\"cmd\":\"test.fail\",\"id\":-4}",
		 std::string("{\"ev\":\"result\",\"id\":-4,\"ok\":false,"
			     "\"error\":\"failed\",\"message\":\"") + io + "\"}"},
		{"{\"cmd\":\"test.busy\",\"id\":12.9}",
		 std::string("{\"ev\":\"result\",\"id\":12,\"ok\":false,"
			     "\"error\":\"busy\",\"message\":\"") + busy + "\"}"},
		{"{\"cmd\":\"test.echo\",\"id\":\"5\"}",
		 "{\"ev\":\"result\",\"id\":0,\"ok\":true,"
		 "\"data\":{\"table\":\"first\"}}"},
		{"{\"cmd\":\"test.echo\",\"id\":9223372036854775807}",
		 "{\"ev\":\"result\",\"id\":9223372036854775807,\"ok\":true,"
		 "\"data\":{\"table\":\"first\"}}"},
		{"not json",
		 std::string("{\"ev\":\"result\",\"id\":0,\"ok\":false,"
			     "\"error\":\"bad_json\",\"message\":\"") +
		 badmsg + "\"}"},
		{"[{\"cmd\":\"test.echo\",\"id\":1}]",
		 std::string("{\"ev\":\"result\",\"id\":0,\"ok\":false,"
			     "\"error\":\"bad_json\",\"message\":\"") +
		 badmsg + "\"}"},
		{"{\"cmd\":\"test.echo\",\"id\":2,\"a\":[[[[[[[[1]]]]]]]]}",
		 std::string("{\"ev\":\"result\",\"id\":0,\"ok\":false,"
			     "\"error\":\"bad_json\",\"message\":\"") +
		 ovf + "\"}"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.result, run(c.cmd)) << c.cmd;
}


TEST_F(Dispatch, EventsOfTheHandlerComeFirst)
{
	run("{\"cmd\":\"test.echo\",\"id\":1}");

	const auto all = events.all();
	// The handler's own event is sent while it runs, before its return value can be framed as a
	// result.
	ASSERT_EQ(2u, all.size());
	EXPECT_EQ("{\"ev\":\"test.progress\"}", all[0]);
	EXPECT_EQ(0u, all[1].find("{\"ev\":\"result\",\"id\":1,"));
}


TEST_F(Dispatch, TablesAreSearchedInRegistrationOrder)
{
	// The built-in "log.level" is answered without belonging to either table, so it does not add
	// to the count.
	EXPECT_EQ(2u, cmd_table_count());

	// With t1 gone "test.echo" falls through to the second table, while "test.fail" has no other
	// row and becomes unknown.
	cmd_unregister(&t1);
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"test.echo\"}").find("second"));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"test.fail\"}").find("unknown_command"));

	/* registered again: now after the second table */
	cmd_register(&t1, rows1, ARRAY_SIZE(rows1));
	// Registration appends, so t1 does not regain its old place.
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"test.echo\"}").find("second"));
	EXPECT_EQ(2u, cmd_table_count());
}


TEST_F(Dispatch, BuiltInLogLevel)
{
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"log.level\",\"id\":1,\"level\":\"WARN\"}")
		  .find("\"ok\":true"));
	EXPECT_EQ(LEVEL_WARN, log_level_get());

	// An unknown name, a missing level and a number are refused alike.
	for (const char *bad : {"{\"cmd\":\"log.level\",\"level\":\"loud\"}",
				"{\"cmd\":\"log.level\"}",
				"{\"cmd\":\"log.level\",\"level\":1}"})
		EXPECT_NE(std::string::npos,
			  run(bad).find("\"error\":\"failed\""))
			<< bad;

	// The level is global to the process, so it is put back for later tests.
	log_level_set(LEVEL_INFO);
}


TEST_F(Dispatch, FilledResultIsHandedOverOnlyOnSuccess)
{
	char proto[128];

	(void)re_snprintf(proto, sizeof(proto), "%m", EPROTO);
	EXPECT_EQ("{\"ev\":\"result\",\"id\":1,\"ok\":true,"
		  "\"data\":{\"filled\":true}}",
		  run("{\"cmd\":\"test.filled\",\"id\":1}"));
	EXPECT_EQ(std::string("{\"ev\":\"result\",\"id\":2,\"ok\":false,"
			      "\"error\":\"failed\",\"message\":\"") +
		  proto + "\"}",
		  run("{\"cmd\":\"test.filled\",\"id\":2,\"fails\":true}"));

	/* given straight: a failed result is released, *resultp left unset */
	struct odict *res = NULL, *out = NULL;
	ASSERT_EQ(0, odict_alloc(&res, 4));
	// The helper returns the error it was given and has released res, so the test must not touch
	// res before allocating it again.
	EXPECT_EQ(EIO, cmd_result_give(&out, res, EIO));
	EXPECT_EQ(nullptr, out);
	ASSERT_EQ(0, odict_alloc(&res, 4));
	EXPECT_EQ(0, cmd_result_give(&out, res, 0));
	// The same object is handed over, not a copy; one release through out is enough.
	EXPECT_EQ(res, out);
	mem_deref(out);
}


// A global counter, because cmd_listen takes no argument to pass on to the handler.
static int heard;

static void count_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	(void)ev;
	(void)event;
	(void)arg;
	++heard;
}


TEST_F(Dispatch, TableWithdrawsItsEventHandler)
{
	heard = 0;
	ASSERT_EQ(0, cmd_listen(&t1, count_event));
	EXPECT_EQ(0, bevent_emit(BEVENT_REGISTER_OK, NULL, NULL, NULL, NULL));
	EXPECT_EQ(1, heard);

	/* listening again keeps one registration */
	ASSERT_EQ(0, cmd_listen(&t1, count_event));
	EXPECT_EQ(0, bevent_emit(BEVENT_REGISTER_OK, NULL, NULL, NULL, NULL));
	// A second registration would have counted this event twice and given 3.
	EXPECT_EQ(2, heard);

	cmd_unregister(&t1);
	// Unregistering clears the table's handle along with the registration, so the emit below no
	// longer reaches count_event.
	EXPECT_EQ(nullptr, t1.evh);
	EXPECT_EQ(0, bevent_emit(BEVENT_REGISTER_OK, NULL, NULL, NULL, NULL));
	EXPECT_EQ(2, heard);
	EXPECT_EQ(EINVAL, cmd_listen(&t1, NULL));
}
