/**
 * @file dialog_test.cpp  Busy lamps: the dialog-info reader (full and
 * partial bodies, attributes, remote identity, cut values, bodies without
 * the element) and when a dialog rings the lamp
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "dialog/dialog.h"
#include "dialog/dialog_int.h"


// Runs XML bodies through dialog_info_parse and compares the return code, the full flag and the
// dialogs reported. The callback here appends a copy of each reported dialog to the vector passed
// as its argument, and the parse helper below ties the two together. The last test leaves the
// parser out and checks the ringing and target predicates against tables.
static void collect(const struct dialog_info *d, void *arg)
{
	((std::vector<struct dialog_info> *)arg)->push_back(*d);
}


static int parse(const std::string &body, bool *full,
		 std::vector<struct dialog_info> &v)
{
	/* not terminated, as a NOTIFY body is */
	std::vector<char> copy(body.begin(), body.end());

	// Tests reuse one vector over several bodies, so without this the size checks would also count
	// dialogs of earlier calls.
	v.clear();
	return dialog_info_parse(copy.data(), copy.size(), full, collect, &v);
}


TEST(DialogInfo, FullBodyWithTwoDialogs)
{
	// The state is "FULL" in capitals, one state element has an attribute, another has blanks
	// around its text, and the third dialog has a call-id but no id.
	const std::string body =
		"<?xml version=\"1.0\"?>\r\n"
		"<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
		"version=\"3\" state=\"FULL\" entity=\"sip:201@pbx\">\r\n"
		"<dialog id=\"d1\" call-id=\"abc@host\" direction=\"recipient\">"
		"<state event=\"x\">early</state>"
		"<local><identity>sip:201@pbx</identity></local>"
		"<remote><identity display=\"Ann Lee\">sip:300@pbx</identity>"
		"</remote></dialog>\r\n"
		"<dialog id=\"d2\"><state> confirmed </state></dialog>\r\n"
		"<dialog call-id=\"noid\"><state>confirmed</state></dialog>"
		"</dialog-info>";
	std::vector<struct dialog_info> v;
	// Starts as the opposite of the expected value, so the check fails unless the parser writes
	// it.
	bool full = false;

	ASSERT_EQ(0, parse(body, &full, v));
	EXPECT_TRUE(full);
	ASSERT_EQ(2u, v.size());   /* the dialog without id is passed over */
	EXPECT_STREQ("d1", v[0].id);
	EXPECT_STREQ("abc@host", v[0].call_id);
	EXPECT_STREQ("recipient", v[0].direction);
	EXPECT_STREQ("early", v[0].state);
	EXPECT_STREQ("sip:300@pbx", v[0].remote);
	EXPECT_STREQ("Ann Lee", v[0].remote_name);
	EXPECT_STREQ("d2", v[1].id);
	EXPECT_STREQ("confirmed", v[1].state);
	// d2 has no remote element: its field must be empty, not still hold d1's sip:300@pbx.
	EXPECT_STREQ("", v[1].remote);
}


TEST(DialogInfo, PartialMissingAndCutValues)
{
	std::vector<struct dialog_info> v;
	bool full = true;

	ASSERT_EQ(0, parse("<dialog-info state=\"partial\"><dialog id=\"d1\">"
			   "<state>terminated</state></dialog></dialog-info>",
			   &full, v));
	EXPECT_FALSE(full);
	ASSERT_EQ(1u, v.size());
	EXPECT_STREQ("terminated", v[0].state);

	/* no dialog-info element: nothing to read */
	EXPECT_EQ(EBADMSG, parse("<presence/>", &full, v));
	EXPECT_EQ(EBADMSG, parse("", &full, v));
	// The name is there but its tag never closes, which counts as no element.
	EXPECT_EQ(EBADMSG, parse("<dialog-info", &full, v));

	/* values longer than their fields are cut; a body cut short in a
	   tag or an attribute reads nothing past its end */
	const std::string id(100, 'a'), st(40, 's');
	// The closing dialog-info tag is missing too, yet the finished dialog is still reported.
	ASSERT_EQ(0, parse("<dialog-info state=\"full\"><dialog id=\"" + id +
			   "\"><state>" + st + "</state></dialog>", &full, v));
	ASSERT_EQ(1u, v.size());
	EXPECT_EQ(std::string(DIALOG_ID_MAX, 'a'), v[0].id);
	EXPECT_EQ(std::string(DIALOG_STATE_MAX, 's'), v[0].state);
	for (const char *cut : {"<dialog-info><dialog id=\"d1",
				"<dialog-info><dialog id=\"d1\"><state>ea",
				"<dialog-info><dialog id=\"d1\"><remote>"
				"<identity display=\"A"}) {
		// The dialog-info tag is complete in each, so the result is 0; whether the unfinished
		// dialog is reported is left open.
		ASSERT_EQ(0, parse(cut, &full, v)) << cut;
		EXPECT_LE(v.size(), 1u) << cut;
	}
}


TEST(DialogInfo, RingingLampAndTargets)
{
	// A missing or empty direction rings like "recipient"; "initiator" does not, even when early.
	const struct {
		const char *state, *direction;
		bool ringing;
	} cases[] = {
		{"early", "recipient", true},
		{"Early", NULL, true},
		{"proceeding", "", true},
		{"trying", "recipient", true},
		{"early", "initiator", false},
		{"confirmed", "recipient", false},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.ringing, dialog_info_ringing(c.state, c.direction))
			<< c.state << " " << (c.direction ? c.direction : "-");

	for (const char *ok : {"201", "*97#", "park+orstd-park-default",
			       "a.b_c-d"})
		EXPECT_TRUE(dialog_target_valid(ok)) << ok;
	for (const char *bad : {"", "Bob", "20 1", "sip:201", "x@y"})
		EXPECT_FALSE(dialog_target_valid(bad)) << bad;
	// The length limit from both sides: 63 characters pass, 64 do not.
	EXPECT_TRUE(dialog_target_valid(std::string(63, '1').c_str()));
	EXPECT_FALSE(dialog_target_valid(std::string(64, '1').c_str()));
}
