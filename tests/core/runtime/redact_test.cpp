/**
 * @file redact_test.cpp  Credentials never reach a log file in the clear
 */
#include <gtest/gtest.h>
#include <string>
#include "runtime/logfile.h"


static std::string redact(const std::string &in)
{
	char *out = NULL;

	EXPECT_EQ(0, log_redact(&out, in.c_str()));
	std::string r = out ? out : "";
	mem_deref(out);
	return r;
}


TEST(Redact, Table)
{
	static const struct {
		const char *in;
		const char *out;
	} cases[] = {
		/* headers at the start of the text or of a line */
		{"Authorization: Digest username=\"a\", response=\"f00\"\r\n"
		 "Via: x",
		 "Authorization: <redacted>\r\nVia: x"},
		{"REGISTER sip:x SIP/2.0\r\nPROXY-AUTHORIZATION: Digest "
		 "nonce=\"1\"\r\nCSeq: 2",
		 "REGISTER sip:x SIP/2.0\r\nPROXY-AUTHORIZATION: <redacted>\r\n"
		 "CSeq: 2"},
		/* the header rule does not apply mid-line */
		{"sent Authorization: Digest x", "sent Authorization: Digest x"},
		/* bearer tokens */
		{"Authorization-less Bearer abc.def, next",
		 "Authorization-less Bearer <redacted>, next"},
		{"h: bearer tok123\"x", "h: bearer <redacted>\"x"},
		{"xbearer tok", "xbearer tok"},
		/* a key whose value is an authorization scheme and its token */
		{"token: Bearer X", "token: Bearer <redacted>"},
		{"token: Bearer X, next", "token: Bearer <redacted>, next"},
		{"TOKEN=bearer\tabc&x=1", "TOKEN=bearer\t<redacted>&x=1"},
		{"secret: Basic dXNlcjpwdw== end", "secret: Basic <redacted> end"},
		{"token: Bearer", "token: <redacted>"},
		{"token: bearerX", "token: <redacted>"},
		{"token: Token abc123", "token: Token <redacted>"},
		{"TOKEN=token  abc123;y", "TOKEN=token  <redacted>;y"},
		{"token: Digest username=\"a\", response=\"f00\"",
		 "token: Digest <redacted>, response=\"<redacted>\""},
		/* the response of Digest credentials anywhere in a line */
		{"reg: sent Authorization: Digest username=\"alice\", "
		 "realm=\"x\", nonce=\"n1\", uri=\"sip:x\", "
		 "response=\"6629fae49393a05397450978507c4ef1\", algorithm=MD5",
		 "reg: sent Authorization: Digest username=\"alice\", "
		 "realm=\"x\", nonce=\"n1\", uri=\"sip:x\", "
		 "response=\"<redacted>\", algorithm=MD5"},
		{"digest\tuser=a,RESPONSE = abc,nc=1",
		 "digest\tuser=a,RESPONSE = <redacted>,nc=1"},
		{R"({"ev":"sip","msg":"Proxy-Authorization: Digest uri=\"sip:x\", response=\"9f1e\"\r\nVia: x"})",
		 R"({"ev":"sip","msg":"Proxy-Authorization: Digest uri=\"sip:x\", response=\"<redacted>\"\r\nVia: x"})"},
		/* a response that is not of Digest credentials stays */
		{"http: response=200 ok", "http: response=200 ok"},
		{"Digest x\nresponse=\"f00\"", "Digest x\nresponse=\"f00\""},
		{"{\"m\":\"Digest a\",\"response\":\"ok\"}",
		 "{\"m\":\"Digest a\",\"response\":\"ok\"}"},
		{"predigest x response=1", "predigest x response=1"},
		/* every response of the line after "Digest ", none of the
		   next line; the blank after "digest" ends before it */
		{"Digest a, response=1, response=2 response=3",
		 "Digest a, response=<redacted>, response=<redacted> "
		 "response=<redacted>"},
		{"Digest response=1", "Digest response=<redacted>"},
		{"Digestresponse=1", "Digestresponse=1"},
		{"response=0 Digest response=1\r\nresponse=2\rDIGEST\t"
		 "response=3\nx Digest\n response=4",
		 "response=0 Digest response=<redacted>\r\nresponse=2\r"
		 "DIGEST\tresponse=<redacted>\nx Digest\n response=4"},
		/* "digest" inside a secret that was redacted still counts */
		{"password=\"x digest y\" response=1",
		 "password=\"<redacted>\" response=<redacted>"},
		{"adigest response=1 a_digest response=2",
		 "adigest response=1 a_digest response=<redacted>"},
		/* every secret key, JSON form */
		{"{\"password\":\"p4ss\"}", "{\"password\":\"<redacted>\"}"},
		{"{\"ha1\": \"abc\"}", "{\"ha1\": \"<redacted>\"}"},
		{"{\"device_secret\":\"s\"}", "{\"device_secret\":\"<redacted>\"}"},
		{"{\"secret\":\"s\"}", "{\"secret\":\"<redacted>\"}"},
		{"{\"auth_pass\":\"s\"}", "{\"auth_pass\":\"<redacted>\"}"},
		{"{\"passwd\":\"s\"}", "{\"passwd\":\"<redacted>\"}"},
		{"{\"token\":\"s\"}", "{\"token\":\"<redacted>\"}"},
		{"{\"pn-prid\":\"s\"}", "{\"pn-prid\":\"<redacted>\"}"},
		{"{\"signature\":\"s\"}", "{\"signature\":\"<redacted>\"}"},
		{"{\"access_token\":\"s\"}", "{\"access_token\":\"<redacted>\"}"},
		{"{\"password\":\"a\\\"b\",\"x\":1}",
		 "{\"password\":\"<redacted>\",\"x\":1}"},
		{"{\"password\":12345}", "{\"password\":<redacted>}"},
		/* key=value forms */
		{"password=abc&user=x", "password=<redacted>&user=x"},
		{"pn-prid=abc&def;pn-silent=1", "pn-prid=<redacted>;pn-silent=1"},
		{"Passwd : hunter2 rest", "Passwd : <redacted> rest"},
		{"secret=s1,token=t1", "secret=<redacted>,token=<redacted>"},
		/* a value that looks like a name and its colon hides nothing */
		{"password: secret: hunter2", "password: <redacted>"},
		{"password: a: b:\tc rest", "password: <redacted> rest"},
		{"token: x: ;next", "token: <redacted> ;next"},
		{"password: x:", "password: <redacted>"},
		/* JSON held as text in JSON: escaped quotes, any depth */
		{R"({"line":"core x {\"password\":\"pw1\",\"user\":\"u\"}"})",
		 R"({"line":"core x {\"password\":\"<redacted>\",\"user\":\"u\"}"})"},
		{R"({"t":"{\"secret\":\"a\\\"b\\\\\",\"n\":1}"})",
		 R"({"t":"{\"secret\":\"<redacted>\",\"n\":1}"})"},
		{R"({"a":"{\"b\":\"{\\\"token\\\":\\\"t1\\\"}\"}"})",
		 R"({"a":"{\"b\":\"{\\\"token\\\":\\\"<redacted>\\\"}\"}"})"},
		{R"({"t":"{\"ha1\":1234,\"x\":2}"})",
		 R"({"t":"{\"ha1\":<redacted>,\"x\":2}"})"},
		/* SDES keys of SDP crypto lines, in a message or a JSON text */
		{"a=crypto:1 AES_CM_128_HMAC_SHA1_80 "
		 "inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4\r\n"
		 "a=sendrecv",
		 "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:<redacted>|2^20|1:4"
		 "\r\na=sendrecv"},
		{R"({"msg":"a=crypto:2 AES_256_CM_HMAC_SHA1_80 INLINE:k+/Z==\r\n"})",
		 R"({"msg":"a=crypto:2 AES_256_CM_HMAC_SHA1_80 INLINE:<redacted>\r\n"})"},
		{"xinline:abc inline: x", "xinline:abc inline: x"},
		/* look-alikes stay */
		{"{\"ha1_algorithm\":\"MD5\"}", "{\"ha1_algorithm\":\"MD5\"}"},
		{"mypassword=x", "mypassword=x"},
		{"password is required", "password is required"},
		{"tokens=3", "tokens=3"},
		{"", ""},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.out, redact(c.in)) << c.in;
}


TEST(Redact, NothingSecretSurvivesAnyMix)
{
	const std::string s = redact(
		"Authorization: Digest response=\"S1\"\n"
		"body {\"auth_pass\":\"S2\",\"token\":\"S3\"} Bearer S4 "
		"pn-prid=S5;password=S6 token: Bearer S7 token: Token S8 "
		"x Digest nonce=\"1\", response=\"S9\"");

	for (const char *secret : {"S1", "S2", "S3", "S4", "S5", "S6", "S7",
				   "S8", "S9"})
		EXPECT_EQ(std::string::npos, s.find(secret)) << s;
}
