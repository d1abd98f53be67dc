/**
 * @file iam_token_test.cpp  Identity helpers: base64url, the e-mail of a
 * token, redirect parameters, percent-encoding
 */
#include <gtest/gtest.h>
#include <string>
#include "iam/iam.h"


static std::string b64url_decode(const char *in)
{
	struct mbuf *mb = mbuf_alloc(64);
	std::string out = "<error>";

	if (0 == iam_base64url_decode(in, strlen(in), mb))
		out.assign((const char *)mb->buf, mb->end);

	mem_deref(mb);
	return out;
}


TEST(IamBase64url, DecodesTheUrlAlphabetWithAndWithoutPadding)
{
	EXPECT_EQ("???", b64url_decode("Pz8_"));
	EXPECT_EQ(">>>", b64url_decode("Pj4-"));
	EXPECT_EQ("ab", b64url_decode("YWI"));
	EXPECT_EQ("ab", b64url_decode("YWI="));
	EXPECT_EQ("", b64url_decode(""));
	EXPECT_EQ("<error>", b64url_decode("Pz8/"));   /* standard alphabet */
	EXPECT_EQ("<error>", b64url_decode("Pz8+"));
	EXPECT_EQ("<error>", b64url_decode("YWJjZ"));  /* 5 chars: no byte */
}


TEST(IamJwt, EmailFromTheBase64urlPayload)
{
	/* {"email":"a@b.c","x":"???>>>"} in base64url: holds "_" and "-" */
	const char *payload = "eyJlbWFpbCI6ImFAYi5jIiwieCI6Ij8_Pz4-PiJ9";
	std::string token = std::string("e30.") + payload + ".sig";
	char email[128] = "old";

	ASSERT_EQ(0, iam_jwt_email(token.c_str(), email, sizeof(email)));
	EXPECT_STREQ("a@b.c", email);

	strcpy(email, "old");
	EXPECT_EQ(ENOENT, iam_jwt_email("opaque-token", email, sizeof(email)));
	EXPECT_EQ(ENOENT, iam_jwt_email("a.b.c.d", email, sizeof(email)));
	EXPECT_EQ(ENOENT, iam_jwt_email("e30.e30.x", email, sizeof(email)));
	EXPECT_EQ(ENOENT, iam_jwt_email("e30.!!!.x", email, sizeof(email)));
	EXPECT_STREQ("old", email);
}


TEST(IamRedirect, QueryParameters)
{
	struct row {
		const char *query;
		const char *name;
		int err;
		const char *value;
	} rows[] = {
		{"?code=abc&state=xyz", "code", 0, "abc"},
		{"?code=abc&state=xyz", "state", 0, "xyz"},
		{"code=a%2Fb+c", "code", 0, "a/b c"},
		{"?xcode=1&code=2", "code", 0, "2"},
		{"?code=1#frag&state=2", "state", 0, "2"},
		{"?code=1#frag", "code", 0, "1"},
		{"?state=", "state", 0, ""},
		{"?code=%zz", "code", EBADMSG, ""},
		{"?other=1", "code", ENOENT, ""},
	};
	char buf[16];

	for (const auto &r : rows) {
		SCOPED_TRACE(std::string(r.query) + " " + r.name);
		ASSERT_EQ(r.err, iam_query_param(r.query, r.name, buf,
						 sizeof(buf)));
		if (!r.err) {
			EXPECT_STREQ(r.value, buf);
		}
	}

	/* a value that does not fit counts as absent */
	EXPECT_EQ(EOVERFLOW, iam_query_param("?code=0123456789abcdef", "code",
					     buf, sizeof(buf)));
}


static int pct_h(struct re_printf *pf, void *arg)
{
	return iam_pct_encode(pf, (const char *)arg);
}


TEST(IamForm, PercentEncoding)
{
	char buf[128];
	char text[] = "http://127.0.0.1:5/oauth?a=b c~_.-";

	ASSERT_LT(0, re_snprintf(buf, sizeof(buf), "%H", pct_h, text));
	EXPECT_STREQ("http%3A%2F%2F127.0.0.1%3A5%2Foauth%3Fa%3Db%20c~_.-", buf);
}
