/**
 * @file account_conf_test.cpp  Reading an account's configuration: the
 * order of the checks, the codec list text and the values kept
 */
#include <gtest/gtest.h>
#include <errno.h>
#include <string.h>
#include <string>
#include "runtime/json.h"
#include "accounts/account.h"


namespace {

// The constructor runs the whole parse, so a test only reads err, code and c afterwards. The JSON
// tree is released in the destructor, not before, so the values in c can be compared whether or
// not they point into it. Don't copy a Conf: both copies would release the same tree.
struct Conf {
	struct odict *o = nullptr;
	struct account_conf c;
	const char *code = nullptr;
	int err = 0;

	explicit Conf(const std::string &json,
		      bool (*exists)(const char *) = nullptr)
	{
		memset(&c, 0, sizeof(c));
		EXPECT_EQ(0, json_decode_object(&o, json.data(), json.size(),
						8, 8)) << json;
		err = account_conf_parse(&c, o, exists, &code);
	}

	~Conf() { mem_deref(o); }
};

bool taken(const char *id)
{
	return !strcmp(id, "a");
}

}


// Each configuration has two faults, and the code reported tells which check ran first: uri, then
// id, then proxy, and codecs before caller id.
TEST(AccountConf, ChecksRunInOrder)
{
	/* a taken id is reported before a bad proxy */
	Conf c1("{\"id\":\"a\",\"uri\":\"sip:a@x\",\"proxy\":\"tel:1\"}",
		taken);
	EXPECT_EQ(EEXIST, c1.err);
	EXPECT_STREQ("exists", c1.code);

	/* a bad uri is reported before a taken id */
	Conf c2("{\"id\":\"a\",\"uri\":\"tel:1\"}", taken);
	EXPECT_EQ(EINVAL, c2.err);
	EXPECT_STREQ("invalid", c2.code);

	/* a bad codec before a bad caller id */
	Conf c3("{\"id\":\"b\",\"uri\":\"sip:a@x\",\"codecs\":[\"nope\"],"
		"\"caller_id\":\"+\"}");
	EXPECT_STREQ("unknown_codec", c3.code);
}


TEST(AccountConf, CodecListText)
{
	Conf c("{\"id\":\"b\",\"uri\":\"sip:a@x\",\"codecs\":"
	       "[\"pcmu\",\"G722/8000/1\",\"OPUS\"]}");
	ASSERT_EQ(0, c.err);
	EXPECT_EQ(nullptr, c.code);
	EXPECT_STREQ("PCMU/8000/1,G722/8000/1,opus/48000/2", c.c.codecs);

	/* exactly 255 characters fit, 256 do not */
	std::string name(300, 'x');
	// The name is cut to n - 4 characters and "/8/1" adds four: 251 + 4 = 255. An unknown name
	// passes here because it states rate and channels, unlike the bare "nope" above.
	for (size_t n : {(size_t)255, (size_t)256}) {
		std::string s = name.substr(0, n - 4) + "/8/1";
		Conf l("{\"id\":\"b\",\"uri\":\"sip:a@x\",\"codecs\":[\"" + s +
		       "\"]}");
		EXPECT_EQ(n == 255 ? 0 : EINVAL, l.err) << n;
	}
}


TEST(AccountConf, DefaultsAndKeptValues)
{
	Conf d("{\"id\":\"b\",\"uri\":\"sips:a@x\"}");
	ASSERT_EQ(0, d.err);
	EXPECT_EQ(600u, d.c.expires);
	EXPECT_TRUE(d.c.reg);
	EXPECT_TRUE(d.c.rtcp_mux);
	EXPECT_EQ(0u, d.c.line);
	EXPECT_STREQ("", d.c.codecs);

	Conf v("{\"id\":\"b\",\"uri\":\"sip:a@x\",\"line\":99,\"expires\":0,"
	       "\"media_encryption\":\"None\",\"ha1\":\"" +
	       std::string(64, 'A') + "\",\"ha1_algorithm\":\"SHA-256\"}");
	ASSERT_EQ(0, v.err);
	EXPECT_EQ(99u, v.c.line);
	EXPECT_EQ(0u, v.c.expires);
	EXPECT_EQ(nullptr, v.c.mencid);
	EXPECT_STREQ("sha-256", v.c.ha1_alg);

	Conf l("{\"id\":\"b\",\"uri\":\"sip:a@x\",\"line\":100}");
	ASSERT_EQ(0, l.err);
	EXPECT_EQ(0u, l.c.line);
}


TEST(AccountConf, CallerIds)
{
	// The limit is 20 digits, not counting the plus: 21 bare digits fail while "+" with 20 passes.
	static const struct {
		const char *text;
		bool ok;
	} cases[] = {
		{"+15145550100", true}, {"1", true}, {"+", false},
		{"", false}, {"514-555", false}, {"123456789012345678901", false},
		{"+12345678901234567890", true},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.ok, account_caller_id_valid(c.text)) << c.text;
}
