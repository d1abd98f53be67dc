/**
 * @file forward_test.cpp  Call forwarding: the feature-event notification
 * table, the numbers a user writes, and the SetForwarding body
 */
#include <gtest/gtest.h>
#include <string>
#include "forward/forward.h"


static std::string fwd_event(const std::string &type,
			     const std::string &status,
			     const std::string &to, const std::string &pfx = "")
{
	return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<" + pfx +
		"ForwardingEvent xmlns=\"http://www.ecma-international.org/"
		"standards/ecma-323/csta/ed3\"><" + pfx + "device>5145550100</" +
		pfx + "device><" + pfx + "forwardingType>" + type + "</" + pfx +
		"forwardingType><" + pfx + "forwardStatus>" + status + "</" +
		pfx + "forwardStatus><" + pfx + "forwardTo>" + to + "</" + pfx +
		"forwardTo></" + pfx + "ForwardingEvent>";
}


TEST(ForwardCsta, NotificationTable)
{
	const struct {
		std::string body;
		bool multipart;
		int err;
		const char *mode;
		const char *to;
		bool confirm;
	} cases[] = {
		{fwd_event("forwardImmediate", "true", "5145550123;confirm"),
		 false, 0, "external", "5145550123", true},
		{fwd_event("forwardImmediate", "TRUE", "sip:15145550123@x"),
		 false, 0, "external", "5145550123", false},
		{fwd_event("forwardImmediate", "true", "101;confirm"), false, 0,
		 "internal", "101", false},
		{fwd_event("forwardImmediate", "true", "101", "csta:"), false, 0,
		 "internal", "101", false},
		{fwd_event("forwardImmediate", "false", "101"), false, 0, "off",
		 "", false},
		{fwd_event("forwardImmediate", "true", ""), false, 0, "off", "",
		 false},
		{fwd_event("forwardBusy", "true", "101"), false, ENOENT, "off",
		 "", false},
		{fwd_event("forwardImmediateX", "true", "101"), false, ENOENT,
		 "off", "", false},
		{"--b\r\nContent-Type: application/x-as-feature-event+xml\r\n\r\n"
		 "<DoNotDisturbEvent/>\r\n--b--", true, 0, "off", "", false},
		{"<DoNotDisturbEvent/>", false, ENOENT, "off", "", false},
		{"<ForwardingEvent><forwardingType>forwardImmediate", false,
		 ENOENT, "off", "", false},
		{"", true, 0, "off", "", false},
	};

	for (const auto &c : cases) {
		struct fwd_state st;

		EXPECT_EQ(c.err, forward_csta_parse(&st, c.body.data(),
						    c.body.size(), c.multipart))
			<< c.body;
		EXPECT_STREQ(c.mode, st.mode) << c.body;
		EXPECT_STREQ(c.to, st.to) << c.body;
		EXPECT_EQ(c.confirm, st.confirm) << c.body;
	}
}


TEST(ForwardCsta, ReadsOnlyTheGivenLength)
{
	const std::string body = fwd_event("forwardImmediate", "true", "101");
	struct fwd_state st;

	for (size_t n = 0; n < body.size(); n++) {
		const std::string cut = body.substr(0, n);
		(void)forward_csta_parse(&st, cut.data(), cut.size(), false);
		EXPECT_LE(strlen(st.to), (size_t)FORWARD_TO_MAX);
	}
}


TEST(ForwardNumber, Table)
{
	const struct {
		const char *in;
		int n;
		const char *digits;
	} cases[] = {
		{"(514) 555-0123", 10, "5145550123"},
		{"1-514-555-0123", 10, "5145550123"},
		{"+1 514.555.0123", 10, "5145550123"},
		{"555-0123", 7, "5550123"},
		{"5145550123x", -1, ""},
		{"101", 3, "101"},
		{"", 0, ""},
		{"12345678901234567890123456789012", -1, ""},
	};
	char digits[FORWARD_TO_MAX + 1];

	for (const auto &c : cases) {
		EXPECT_EQ(c.n, forward_number(digits, sizeof(digits), c.in))
			<< c.in;
		if (c.n >= 0)
			EXPECT_STREQ(c.digits, digits) << c.in;
	}
}


TEST(ForwardCsta, SetForwardingBody)
{
	struct fwd_state st = {"external", "5145550123", true};
	char *body = NULL;

	ASSERT_EQ(0, forward_setfwd_body(&body, &st));
	EXPECT_STREQ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
		     "<SetForwarding xmlns=\"http://www.ecma-international.org/"
		     "standards/ecma-323/csta/ed3\"><forwardingType>"
		     "forwardImmediate</forwardingType><activateForward>true"
		     "</activateForward><forwardDN>5145550123;confirm"
		     "</forwardDN></SetForwarding>", body);
	body = (char *)mem_deref(body);

	struct fwd_state off = {"off", "5145550123", true};
	ASSERT_EQ(0, forward_setfwd_body(&body, &off));
	EXPECT_NE(nullptr, strstr(body, "<activateForward>false"
				  "</activateForward><forwardDN></forwardDN>"));
	mem_deref(body);
}
