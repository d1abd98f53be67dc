/**
 * @file spam_test.cpp  Spam list in the core's own thread model: the spam
 * key, the lookup of a peer, the checks of "spam.mark", marking and
 * unmarking, and applying the confirmed list (revision rules)
 *
 * Provisioning is not active here: a report cannot start, so it ends at
 * once with "not_active" and the lists are seen as the commands leave them.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>
#include <string>
#include "runtime/json.h"
#include "module_fixture.h"
#include "spam/spam.h"
#include "spam/spam_int.h"


// Decodes a JSON object for a test, which then owns the result and must release it with mem_deref.
// A decoding error is recorded as a test failure, but the test goes on.
static struct odict *obj(const std::string &text)
{
	struct odict *o = NULL;

	EXPECT_EQ(0, json_decode_object(&o, text.data(), text.size(), 16,
					16)) << text;
	return o;
}


TEST(SpamKey, Table)
{
	// The scheme, the host and the parameters add nothing to the key: "bob@5145551234" gives an
	// empty one although its host is all digits. Ten digits get a leading 1, while other lengths
	// stay as they are.
	static const struct {
		const char *in;
		const char *key;
	} cases[] = {
		{"5145551234", "15145551234"},
		{"+1 (514) 555-1234", "15145551234"},
		{"15145551234", "15145551234"},
		{"sip:5145551234@host", "15145551234"},
		{"5145551234;phone-context=x", "15145551234"},
		{"33 1 42 68 53 00", "33142685300"},
		{"123456", "123456"},
		{"12345678901234567890123456789012345", /* 31 digits kept */
		 "1234567890123456789012345678901"},
		{"bob@5145551234", ""},
		{"", ""},
		{NULL, ""},
	};
	char key[SPAM_KEY_MAX + 1];

	for (const auto &c : cases) {
		// spam_key returns the length of the key. Input without a usable number, NULL included,
		// gives 0 and an empty string.
		EXPECT_EQ(strlen(c.key), spam_key(key, sizeof(key), c.in))
			<< (c.in ? c.in : "NULL");
		EXPECT_STREQ(c.key, key) << (c.in ? c.in : "NULL");
	}
}


class Spam : public StoreModuleTest {
protected:
	void close_module() override { spam_close(); }

	// Puts the given text in spam.json before spam_init, so that the module loads it on opening.
	// With no argument no file is written and the module starts with empty lists.
	void start(const std::string &file = "")
	{
		if (!file.empty())
			write_text(dir.file("spam.json"), file);
		ASSERT_EQ(0, spam_init());
	}

	// Reads from disk, so the tests see what was saved and not just what is in memory.
	std::string file() { return read_text(dir.file("spam.json")); }
};


TEST_F(Spam, LookupOfPeers)
{
	// Before spam_init there are no lists, and a lookup finds nothing.
	EXPECT_EQ(nullptr, spam_lookup("sip:5145551234@host"));

	// The first number is in both lists to show which mark wins. "123456" is stored as well, so
	// its NULL result below comes from its length and not from its absence.
	start("{\"mine\":[{\"number\":\"15145551234\",\"at\":1}],"
	      "\"confirmed\":[{\"number\":\"15145551234\"},"
	      "{\"number\":\"18005550199\",\"label\":\"robocall\"},"
	      "{\"number\":\"123456\"}],\"revision\":\"r1\"}");

	static const struct {
		const char *peer;
		const char *mark;
	} cases[] = {
		{"sip:5145551234@host", "mine"},      /* mine wins */
		{"sips:15145551234@host;transport=tls", "mine"},
		{"8005550199", "confirmed"},
		{"sip:+1-800-555-0199@host", "confirmed"},
		{"sip:123456@host", NULL},            /* too short */
		{"sip:5145550000@host", NULL},
		{NULL, NULL},
	};

	for (const auto &c : cases) {
		const char *m = spam_lookup(c.peer);

		EXPECT_STREQ(c.mark ? c.mark : "(none)", m ? m : "(none)")
			<< (c.peer ? c.peer : "NULL");
	}
}


TEST_F(Spam, MarkChecksItsInput)
{
	const std::string clip61(61, 'c');

	start();
	// In turn: 6 digits, 16 digits, no digits, a number that is not a string, a clip of 61
	// characters and a clip that is not a string. The next test passes with 60 characters, which
	// fixes the limit.
	for (const std::string &p : {
			std::string("\"number\":\"514555\""),
			std::string("\"number\":\"5145551234567890\""),
			std::string("\"number\":\"abc\""),
			std::string("\"number\":7"),
			"\"number\":\"5145551234\",\"clip\":\"" + clip61 + "\"",
			std::string("\"number\":\"5145551234\",\"clip\":5")}) {
		const std::string r = run("{\"id\":1,\"cmd\":\"spam.mark\"," +
					  p + "}");

		EXPECT_NE(std::string::npos,
			  r.find("\"ok\":false,\"error\":\"invalid\"")) << p;
	}
	// A refused command has no side effects: no event, and nothing in the saved list.
	EXPECT_TRUE(events.named("spam.changed").empty());
	EXPECT_EQ(std::string::npos, file().find("mine\":[{"));
}


TEST_F(Spam, MarkBeforeActivationKeepsTheMark)
{
	const std::string clip60(60, 'c');

	// The number to be marked is already there, in first place, with an old time and a ref.
	// Marking it again must replace that entry, not add a second one.
	start("{\"mine\":[{\"number\":\"15145551234\",\"at\":5,"
	      "\"ref\":\"old\"},{\"number\":\"18005550199\",\"at\":6}]}");

	const std::string r = run("{\"id\":1,\"cmd\":\"spam.mark\","
				  "\"number\":\"(514) 555-1234\",\"clip\":\"" +
				  clip60 + "\",\"tag\":\"t9\"}");
	// The command succeeds although the report fails: the mark is local and does not depend on the
	// report.
	EXPECT_NE(std::string::npos, r.find("\"ok\":true")) << r;

	const auto rep = events.named("spam.reported");
	ASSERT_EQ(1u, rep.size());
	EXPECT_EQ("{\"ev\":\"spam.reported\",\"ok\":false,"
		  "\"number\":\"15145551234\",\"clip\":\"none\","
		  "\"error\":\"not_active\",\"tag\":\"t9\"}", rep[0]);
	EXPECT_EQ(1u, events.named("spam.changed").size());

	/* one entry, moved to the end, with the new time and no ref */
	const std::string f = file();
	// Read after the command, so the stored time may be a second older; the comparison below
	// allows for that.
	const std::string now = std::to_string((long long)time(NULL));
	EXPECT_EQ(std::string::npos, f.find("old"));
	const size_t a = f.find("\"number\":\"18005550199\"");
	const size_t b = f.find("\"number\":\"15145551234\"");
	ASSERT_NE(std::string::npos, a);
	ASSERT_NE(std::string::npos, b);
	EXPECT_LT(a, b);
	// The first and the last match are the same place, so the number is there once.
	EXPECT_EQ(b, f.rfind("\"number\":\"15145551234\""));
	EXPECT_NE(std::string::npos, f.find("\"at\":", b));
	// The 5 skips the characters of "at": and stoll stops at the first one that is not a digit.
	EXPECT_GE(std::stoll(f.substr(f.find("\"at\":", b) + 5)),
		  std::stoll(now) - 1);
	EXPECT_STREQ("mine", spam_lookup("5145551234"));
}


TEST_F(Spam, UnmarkTheTenDigits)
{
	start("{\"mine\":[{\"number\":\"15145551234\",\"at\":5}]}");

	// The entry is stored with the leading 1, so the ten digits must be normalised before the
	// search.
	EXPECT_NE(std::string::npos,
		  run("{\"id\":1,\"cmd\":\"spam.unmark\","
		      "\"number\":\"5145551234\"}").find("\"ok\":true"));
	EXPECT_EQ(1u, events.named("spam.changed").size());
	EXPECT_EQ(nullptr, spam_lookup("5145551234"));
	EXPECT_NE(std::string::npos,
		  run("{\"id\":2,\"cmd\":\"spam.unmark\","
		      "\"number\":\"5145551234\"}")
		  .find("\"error\":\"not_found\""));
	// Empty lists are still written as arrays, and a missing revision as an empty string.
	EXPECT_EQ("{\"mine\":[],\"confirmed\":[],\"revision\":\"\"}", file());
}


TEST_F(Spam, ConfirmedListRevisions)
{
	bool changed = false;
	// Six entries, of which two are kept: the short number, the one that is not a string and the
	// bare "x" are skipped, and the last has the same key as the first.
	struct odict *r1 = obj("{\"revision\":\"r1\",\"numbers\":["
			       "{\"number\":\"5145551234\",\"label\":\"\"},"
			       "{\"number\":\"+1 800 555 0199\","
			       "\"label\":\"robo\"},"
			       "{\"number\":\"123456\"},{\"number\":7},"
			       "\"x\",{\"number\":\"15145551234\"}]}");
	// Under the revision already applied, even an empty list must not clear the stored one.
	struct odict *r1b = obj("{\"revision\":\"r1\",\"numbers\":[]}");
	struct odict *none = obj("{\"numbers\":[{\"number\":\"4165550100\"}]}");
	struct odict *none2 = obj("{\"numbers\":[]}");

	start();
	ASSERT_EQ(0, spam_apply_list(r1, &changed));
	EXPECT_TRUE(changed);
	ASSERT_EQ(2u, sp.confirmed.size());
	EXPECT_EQ("15145551234", sp.confirmed[0].number);
	EXPECT_EQ("", sp.confirmed[0].label);
	EXPECT_EQ("robo", sp.confirmed[1].label);
	EXPECT_STREQ("confirmed", spam_lookup("sip:8005550199@h"));

	/* the same revision keeps the list */
	ASSERT_EQ(0, spam_apply_list(r1b, &changed));
	EXPECT_FALSE(changed);
	EXPECT_EQ(2u, sp.confirmed.size());

	/* without a revision: applied, and applied again next time */
	ASSERT_EQ(0, spam_apply_list(none, &changed));
	EXPECT_TRUE(changed);
	EXPECT_STREQ("confirmed", spam_lookup("4165550100"));
	EXPECT_EQ(nullptr, spam_lookup("8005550199"));
	ASSERT_EQ(0, spam_apply_list(none2, &changed));
	EXPECT_TRUE(changed);
	EXPECT_EQ(nullptr, spam_lookup("4165550100"));

	struct odict *bad = obj("{\"revision\":\"r9\",\"numbers\":{}}");
	// "numbers" must be an array. The flag was true from the call before, so this also shows that
	// a failed call resets it.
	EXPECT_EQ(EINVAL, spam_apply_list(bad, &changed));
	EXPECT_FALSE(changed);

	mem_deref(bad);
	mem_deref(r1);
	mem_deref(r1b);
	mem_deref(none);
	mem_deref(none2);
}
