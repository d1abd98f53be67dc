/**
 * @file notices_test.cpp  Provider notices, cell-phone and redirect
 * settings and feedback in the core's own thread model: the state file
 * (usable notices only, backup), the visible list and unread total,
 * "notice.read", ids the request path cannot hold, a configuration that
 * clears, and every command's refusals before provisioning is active
 *
 * Provisioning is not active here: no request starts, so what a command
 * refuses is seen before anything would go out.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>
#include <string>
#include "runtime/json.h"
#include "runtime/store.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "module_fixture.h"
#include "notices/notices.h"
#include "notices/notices_int.h"
#include "cell/cell.h"
#include "feedback/feedback.h"


static std::string n(const std::string &id, const std::string &extra)
{
	return "{\"id\":\"" + id + "\"" + extra + "}";
}


static std::string later()
{
	return std::to_string((long long)time(NULL) + 3600);
}


static std::string earlier()
{
	return std::to_string((long long)time(NULL) - 10);
}


/* Posts: two from the provider (seq 1, 3), one from the user (seq 2) */
static const std::string posts =
	",\"posts\":[{\"seq\":1,\"from\":\"orvane\",\"text\":\"a\"},"
	"{\"seq\":2,\"from\":\"me\",\"text\":\"b\"},"
	"{\"seq\":3,\"from\":\"orvane\",\"text\":{\"en\":\"c\"}},"
	"{\"seq\":4,\"from\":\"Sam\",\"text\":\"d\"}]";


class Notices : public StoreModuleTest {
protected:
	void close_module() override
	{
		notices_close();
		cell_close();
		feedback_close();
	}

	/* notices.json with these notices, then the module started */
	void start(const std::string &notices, uint64_t seq = 7)
	{
		write_text(dir.file(NOTICES_FILE),
			   "{\"seq\":" + std::to_string(seq) +
			   ",\"notices\":[" + notices + "]}");
		ASSERT_EQ(0, notices_init());
	}

	void apply(const std::string &config)
	{
		struct odict *c = NULL;

		ASSERT_EQ(0, json_decode_object(&c, config.data(),
						config.size(), 16, 16));
		notices_apply_config(c);
		mem_deref(c);
	}

	std::string cmd(const std::string &name, const std::string &params)
	{
		return run("{\"cmd\":\"" + name + "\",\"id\":1" + params + "}");
	}

	std::vector<std::string> ids()
	{
		std::vector<std::string> v;

		for (const struct odict *o : nt.list)
			v.push_back(odict_string(o, "id"));
		return v;
	}
};


static bool has(const std::string &s, const std::string &part)
{
	return s.find(part) != std::string::npos;
}


TEST_F(Notices, FileKeepsUsableNoticesAndListShowsVisible)
{
	start(n("n1", posts) + ",7,\"x\"," + n("", "") + ",{\"kind\":1}," +
	      n("n2", ",\"read_seq\":1,\"hide_at\":" + later() + posts) +
	      "," + n("n1", ",\"dup\":true") + "," +
	      n("gone", ",\"hide_at\":" + earlier() + posts));

	EXPECT_EQ(7u, nt.seq);
	EXPECT_EQ((std::vector<std::string>{"n1", "n2", "gone"}), ids());

	/* the hidden notice is held, neither listed nor counted: n1 has two
	   unread provider posts, n2 one above its read_seq */
	const std::string r = cmd("notices.list", "");
	EXPECT_TRUE(has(r, "\"unread\":3")) << r;
	EXPECT_TRUE(has(r, "\"id\":\"n1\"")) << r;
	EXPECT_TRUE(has(r, "\"id\":\"n2\"")) << r;
	EXPECT_FALSE(has(r, "\"gone\"")) << r;
	EXPECT_FALSE(has(r, "\"dup\"")) << r;
}


TEST_F(Notices, TruncatedFileFallsBackToBackup)
{
	start(n("n1", posts));
	ASSERT_TRUE(has(cmd("notice.read", ",\"notice\":\"n1\",\"seq\":1"),
			"\"ok\":true"));
	ASSERT_TRUE(has(cmd("notice.read", ",\"notice\":\"n1\",\"seq\":3"),
			"\"ok\":true"));
	notices_close();

	/* the last save holds read_seq 3, the one before it 1 */
	const std::string path = dir.file(NOTICES_FILE);
	const std::string text = read_text(path);
	ASSERT_TRUE(has(text, "\"read_seq\":3")) << text;
	write_text(path, text.substr(0, text.size() / 2));

	ASSERT_EQ(0, notices_init());
	ASSERT_EQ(1u, nt.list.size());
	int64_t read = 0;
	EXPECT_TRUE(notices_int(nt.list[0], "read_seq", &read));
	EXPECT_EQ(1, read);
	EXPECT_EQ(7u, nt.seq);
}


TEST_F(Notices, ReadRaisesOnlyAndRefusesBadInput)
{
	start(n("n1", ",\"read_seq\":2" + posts));

	/* below the stored value: nothing changes, no event */
	std::string r = cmd("notice.read", ",\"notice\":\"n1\",\"seq\":1");
	EXPECT_TRUE(has(r, "\"ok\":true")) << r;
	EXPECT_TRUE(events.named("notices.changed").empty());

	r = cmd("notice.read", ",\"notice\":\"n1\",\"seq\":3");
	EXPECT_TRUE(has(r, "\"ok\":true")) << r;
	ASSERT_EQ(1u, events.named("notices.changed").size());
	EXPECT_TRUE(has(events.named("notices.changed")[0], "\"unread\":0"));
	EXPECT_TRUE(has(read_text(dir.file(NOTICES_FILE)), "\"read_seq\":3"));

	static const struct {
		const char *params;
		const char *code;
	} bad[] = {
		{",\"notice\":\"n1\"", "invalid"},
		{",\"notice\":\"n1\",\"seq\":\"3\"", "invalid"},
		{",\"notice\":\"n9\",\"seq\":3", "not_found"},
		{",\"seq\":3", "not_found"},
	};
	for (const auto &b : bad) {
		r = cmd("notice.read", b.params);
		EXPECT_TRUE(has(r, std::string("\"error\":\"") + b.code + "\""))
			<< b.params << " " << r;
	}
}


TEST_F(Notices, IdsGoIntoThePathEncodedOrAreRefused)
{
	const std::string long_id(80, 'x');

	start(n("a/b?c", posts) + "," + n(long_id, posts) + "," +
	      n(std::string(63, 'y'), posts));

	/* a slash is encoded into one segment; before activation the
	   request cannot start */
	std::string r = cmd("notice.answer",
			    ",\"notice\":\"a/b?c\",\"text\":\"hi\"");
	EXPECT_TRUE(has(r, "\"error\":\"not_connected\"")) << r;

	r = cmd("notice.answer", ",\"notice\":\"" + std::string(63, 'y') +
		"\",\"text\":\"hi\"");
	EXPECT_TRUE(has(r, "\"error\":\"not_connected\"")) << r;

	/* 80 bytes percent-encode beyond the path: refused, never cut */
	for (const char *c : {"notice.answer", "notice.logs", "notice.read"}) {
		r = cmd(c, ",\"notice\":\"" + long_id +
			"\",\"text\":\"hi\",\"seq\":1");
		EXPECT_TRUE(has(r, "\"error\":\"invalid\"")) << c << " " << r;
	}

	r = cmd("notice.answer", ",\"notice\":\"a/b?c\",\"text\":\"\"");
	EXPECT_TRUE(has(r, "\"error\":\"invalid\"")) << r;
	r = cmd("notice.logs", ",\"notice\":\"a/b?c\",\"ref\":5");
	EXPECT_TRUE(has(r, "\"error\":\"invalid\"")) << r;
	r = cmd("notice.logs", ",\"notice\":\"zz\"");
	EXPECT_TRUE(has(r, "\"error\":\"not_found\"")) << r;
}


TEST_F(Notices, ConfigurationZeroClearsAndEqualSeqKeeps)
{
	start(n("n1", posts), 5);

	apply("{\"notices_seq\":5}");
	EXPECT_EQ(1u, nt.list.size());
	EXPECT_TRUE(events.named("notices.changed").empty());

	apply("{}");
	EXPECT_TRUE(nt.list.empty());
	EXPECT_EQ(0u, nt.seq);
	ASSERT_EQ(1u, events.named("notices.changed").size());
	EXPECT_TRUE(has(events.named("notices.changed")[0],
			"\"notices\":[],\"unread\":0"));
	EXPECT_EQ("{\"seq\":0}", read_text(dir.file(NOTICES_FILE)));
}


TEST_F(Notices, CellLineRuleAndRefusalsBeforeActivation)
{
	ASSERT_EQ(0, cell_init());
	ASSERT_EQ(0, feedback_init());

	const std::string l64(64, 'a'), l65(65, 'a');
	static const char *bad[] = {"a b", "a/b", "a?b", "a#b", "a%b", "a&b",
				    "a=b", "a\\rb", "a\\nb", "a\\tb",
				    "a\\u0001b", "a\\u007fb", " "};

	for (const char *line : bad) {
		for (const char *c : {"cell.get", "cell.set"}) {
			const std::string r = cmd(c, std::string(",\"line\":\"") +
						  line + "\"");
			EXPECT_TRUE(has(r, "\"error\":\"invalid\"")) << line;
		}
	}
	EXPECT_TRUE(has(cmd("cell.get", ",\"line\":\"" + l65 + "\""),
			"\"error\":\"invalid\""));
	EXPECT_TRUE(has(cmd("cell.get", ",\"line\":5"), "\"error\":\"invalid\""));

	/* good lines reach the request, which cannot start yet */
	for (const std::string &p : {",\"line\":\"" + l64 + "\"",
				     std::string(",\"line\":\"\""),
				     std::string(",\"line\":\"Bur\xc3\xa9\x61u\""),
				     std::string("")}) {
		EXPECT_TRUE(has(cmd("cell.get", p), "\"error\":\"not_active\""))
			<< p;
	}
	for (const char *c : {"cell.set", "redirect.get", "redirect.set",
			      "feedback.list"})
		EXPECT_TRUE(has(cmd(c, ""), "\"error\":\"not_active\"")) << c;

	/* feedback: the kind and a title come first */
	static const char *fb_bad[] = {
		",\"title\":\"t\"",
		",\"kind\":\"bug\",\"title\":\"t\"",
		",\"kind\":\"feature\"",
		",\"kind\":\"change\",\"title\":\"\"",
		",\"kind\":\"change\",\"title\":7",
	};
	for (const char *p : fb_bad)
		EXPECT_TRUE(has(cmd("feedback.send", p), "\"error\":\"invalid\""))
			<< p;
	EXPECT_TRUE(has(cmd("feedback.send",
			    ",\"kind\":\"feature\",\"title\":\"t\""),
			"\"error\":\"not_active\""));
}
