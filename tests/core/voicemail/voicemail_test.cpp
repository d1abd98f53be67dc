/**
 * @file voicemail_test.cpp  The message-summary parser: counts, urgent
 * counts, the account, letter case, line ends, and bodies that are no
 * summary
 */
#include <gtest/gtest.h>
#include <string>
#include "voicemail/voicemail.h"


// Counts are checked on failing rows too: "Voice-Message: 2/8 (0/2)" without a Messages-Waiting
// line gives ENOENT, yet still 2, 8, 0 and 2.
TEST(VoicemailParse, Table)
{
	const struct {
		const char *body;
		int err;
		bool waiting;
		// In body order: "7/99999999999 (5/6)" gives n 7, o capped at 4294967295 (the uint32_t
		// maximum), un 5, uo 6. The space in "12/ 7" keeps 12 from starting a pair, and "( 1/2)"
		// leaves both urgent counts 0.
		uint32_t n, o, un, uo;
		const char *account;
	} cases[] = {
		{"Messages-Waiting: yes\r\nMessage-Account: sip:*98@orkiv.test"
		 "\r\nVoice-Message: 2/8 (0/2)\r\n", 0, true, 2, 8, 0, 2,
		 "sip:*98@orkiv.test"},
		{"messages-waiting:YES\nvoice-message:  3/0\n", 0, true, 3, 0,
		 0, 0, ""},
		{"Messages-Waiting: no\r\n", 0, false, 0, 0, 0, 0, ""},
		{"Messages-Waiting: yesterday", 0, true, 0, 0, 0, 0, ""},
		{"Messages-Waiting :  no  \r\nVoice-Message: 0/1 ( 1/2)", 0,
		 false, 0, 1, 0, 0, ""},
		{"Messages-Waiting: yes\r\nFax-Message: 4/4 (1/1)\r\n", 0, true,
		 0, 0, 0, 0, ""},
		{"Messages-Waiting: yes\r\nVoice-Message: x 12/ 7/99999999999 "
		 "(5/6)", 0, true, 7, 4294967295u, 5, 6, ""},
		{"Voice-Message: 2/8 (0/2)\r\n", ENOENT, false, 2, 8, 0, 2, ""},
		{"", ENOENT, false, 0, 0, 0, 0, ""},
		{"Messages-Waiting yes\r\n", ENOENT, false, 0, 0, 0, 0, ""},
	};

	for (const auto &c : cases) {
		// Left uninitialised, so the expected zeros and empty account rely on the parser writing
		// every field, on ENOENT as well.
		struct vm_summary s;
		const std::string body = c.body;

		EXPECT_EQ(c.err, voicemail_parse(&s, body.data(), body.size()))
			<< body;
		EXPECT_EQ(c.waiting, s.waiting) << body;
		EXPECT_EQ(c.n, s.new_msgs) << body;
		EXPECT_EQ(c.o, s.old_msgs) << body;
		EXPECT_EQ(c.un, s.urgent_new) << body;
		EXPECT_EQ(c.uo, s.urgent_old) << body;
		EXPECT_STREQ(c.account, s.account) << body;
	}
}


TEST(VoicemailParse, ReadsOnlyTheGivenLength)
{
	const std::string text = "Messages-Waiting: yes\r\nVoice-Message: 2/8";
	struct vm_summary s;

	/* cut inside "2/8": the pair is not complete */
	ASSERT_EQ(0, voicemail_parse(&s, text.data(), text.size() - 2));
	// The length ends after "2", but "/8" still follows in memory; a parser running past the
	// length would report 2 here.
	EXPECT_EQ(0u, s.new_msgs);
	ASSERT_EQ(0, voicemail_parse(&s, text.data(), text.size()));
	EXPECT_EQ(2u, s.new_msgs);
	EXPECT_EQ(8u, s.old_msgs);

	EXPECT_EQ(EINVAL, voicemail_parse(NULL, text.data(), text.size()));
	// A null body of length 0 gives ENOENT like an empty one, while a null summary is EINVAL.
	EXPECT_EQ(ENOENT, voicemail_parse(&s, NULL, 0));
}
