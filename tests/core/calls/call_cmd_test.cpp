/**
 * @file call_cmd_test.cpp  Call commands refused before any SIP work: no
 * account, no call, bad parameters; the trace command's file errors
 */
#include <gtest/gtest.h>
#include <string>
#include "runtime/cmd.h"
#include "calls/callctl.h"
#include "callxfer/callxfer.h"
#include "baresip.h"
#include "core_int.h"
#include "core_fixture.h"


// Sends command texts through the dispatcher with no account and no call set up, and checks the
// reply caught by the event log. The fixture installs the log before registering the commands, and
// run returns the one result that each command must produce.
class CallCmd : public ::testing::Test {
protected:
	void SetUp() override
	{
		core_event_handler_set(EventLog::handler, &events);
		/* the rows the core adds when it starts */
		callctl_cmd_register();
		callxfer_cmd_register();
	}

	void TearDown() override
	{
		cmd_close();
		// The handler points at the events member, so it must be removed before the fixture is
		// destroyed.
		core_event_handler_set(NULL, NULL);
	}

	std::string run(const std::string &text)
	{
		events.clear();
		cmd_dispatch(text.c_str());

		const auto results = events.named("result");
		// The reply is looked for as soon as the dispatcher returns, so a command that answered
		// later would fail here.
		EXPECT_EQ(1u, results.size()) << text;
		// With no result the empty string makes the caller's search fail, where back() on an empty
		// list would be undefined.
		return results.empty() ? "" : results.back();
	}

	EventLog events;
};


TEST_F(CallCmd, RefusedWithTheirCodes)
{
	// The bad digit in "12x" is likewise never reported, since the unknown call is found first.
	static const struct {
		const char *cmd;
		const char *expect;
	} cases[] = {
		{"{\"cmd\":\"call.dial\",\"id\":1,\"to\":\"bob\"}",
		 "\"error\":\"no_account\""},
		{"{\"cmd\":\"call.dial\",\"id\":1,\"to\":\"bob\","
		 "\"account\":\"x\"}", "\"error\":\"no_account\""},
		{"{\"cmd\":\"call.answer\",\"id\":1,\"call\":\"abc\"}",
		 "\"error\":\"no_call\""},
		{"{\"cmd\":\"call.answer\",\"id\":1}", "\"error\":\"no_call\""},
		/* the call is looked up before the code is checked */
		{"{\"cmd\":\"call.hangup\",\"id\":1,\"call\":\"abc\","
		 "\"code\":200}", "\"error\":\"no_call\""},
		{"{\"cmd\":\"call.hold\",\"id\":1,\"call\":\"abc\"}",
		 "\"error\":\"no_call\""},
		{"{\"cmd\":\"call.mute\",\"id\":1,\"call\":\"abc\"}",
		 "\"error\":\"no_call\""},
		{"{\"cmd\":\"call.dtmf\",\"id\":1,\"call\":\"abc\","
		 "\"digits\":\"12x\"}", "\"error\":\"no_call\""},
		{"{\"cmd\":\"call.list\",\"id\":1}",
		 "\"ok\":true,\"data\":{\"calls\":[]}"},
		{"{\"cmd\":\"sip.trace\",\"id\":1,"
		 "\"file\":\"/nonexistent/dir/trace.log\"}",
		 "\"error\":\"cannot_open\""},
		{"{\"cmd\":\"sip.trace\",\"id\":1,\"enable\":false}",
		 "\"ok\":true"},
	};

	for (const auto &c : cases) {
		const std::string r = run(c.cmd);
		EXPECT_NE(std::string::npos, r.find(c.expect))
			<< c.cmd << " -> " << r;
	}
}
