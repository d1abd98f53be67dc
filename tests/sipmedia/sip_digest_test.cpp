/**
 * @file sip_digest_test.cpp  Digest computation and challenge handling
 */
#include <re.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "sip/digest.h"

namespace {

// %w takes a pointer and a length and writes two hex digits per byte, so buf holds DIGEST_MAXSIZE
// bytes and the closing NUL; n must not be larger than that.
std::string hex(const uint8_t *p, size_t n)
{
	char buf[2 * DIGEST_MAXSIZE + 1];
	(void)re_snprintf(buf, sizeof(buf), "%w", p, n);
	return buf;
}

// The result points into s and copies nothing, so s must outlive it.
struct pl P(const char *s)
{
	struct pl pl;
	pl_set_str(&pl, s);
	return pl;
}

// Runs the same two steps as a client: HA1 from the credentials, then the response from HA1, with
// the nonce count fixed at 1. On failure the text is empty and the error code goes to errp, if
// given.
std::string response(enum digest_alg alg, const char *user, const char *pass,
		     const char *realm, const char *nonce, const char *cnonce,
		     bool qop, const char *met, const char *uri, int *errp = NULL)
{
	uint8_t ha1[DIGEST_MAXSIZE], resp[DIGEST_MAXSIZE];
	struct pl r = P(realm), n = P(nonce), c = P(cnonce);
	int err = digest_ha1(ha1, alg, user, &r, pass);
	if (!err)
		err = digest_response(resp, alg, ha1, &n, 1, &c, qop, met, uri);
	if (errp)
		*errp = err;
	// After an error resp may hold no digest at all, so it is not read.
	return err ? std::string() : hex(resp, digest_size(alg));
}

}

/* Published examples: the HTTP digest RFCs' "Mufasa" exchanges. */
TEST(SipDigest, PublishedVectors)
{
	// The password is hashed byte for byte: the first row has "Of" with a capital, the other two
	// "of".
	static const struct {
		enum digest_alg alg;
		const char *pass, *realm, *nonce, *cnonce, *expect;
	} tv[] = {
		{DIGEST_MD5, "Circle Of Life", "testrealm@host.com",
		 "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b",
		 "6629fae49393a05397450978507c4ef1"},
		{DIGEST_MD5, "Circle of Life", "http-auth@example.org",
		 "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
		 "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
		 "8ca523f5e9506fed4657c9700eebdbec"},
		{DIGEST_SHA256, "Circle of Life", "http-auth@example.org",
		 "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v",
		 "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
		 "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
	};

	for (const auto &t : tv) {
		EXPECT_EQ(t.expect,
			  response(t.alg, "Mufasa", t.pass, t.realm, t.nonce,
				   t.cnonce, true, "GET", "/dir/index.html"))
			<< t.expect;
	}
}

/* A stored HA1 answers exactly like the password it was made from, and only
 * for the algorithm it names. */
TEST(SipDigest, StoredHa1)
{
	const char *realm = "orkiv.test", *nonce = "abc", *cn = "0123";
	for (enum digest_alg alg : {DIGEST_MD5, DIGEST_SHA256}) {
		uint8_t ha1[DIGEST_MAXSIZE];
		struct pl r = P(realm);
		ASSERT_EQ(0, digest_ha1(ha1, alg, "alice", &r, "alice-secret"));
		// The mixed case of "HA1:" and "Sha-256:" is deliberate: the tests below write the same
		// prefixes in lower case, and both spellings must be recognised.
		std::string stored = std::string("HA1:") +
			(alg == DIGEST_MD5 ? "MD5:" : "Sha-256:") +
			hex(ha1, digest_size(alg));

		EXPECT_EQ(response(alg, "alice", "alice-secret", realm, nonce,
				   cn, true, "REGISTER", "sip:orkiv.test"),
			  response(alg, "alice", stored.c_str(), realm, nonce,
				   cn, true, "REGISTER", "sip:orkiv.test"));
	}

	// Each row is tried with MD5, which needs exactly 32 hex digits. The first row has 32 but
	// names the other algorithm; the next two have 31 and 33; the fourth ends in "g".
	static const char *bad[] = {
		"ha1:sha-256:0123456789abcdef0123456789abcdef",   /* alg */
		"ha1:md5:0123456789abcdef0123456789abcde",         /* short */
		"ha1:md5:0123456789abcdef0123456789abcdef0",       /* long */
		"ha1:md5:0123456789abcdef0123456789abcdeg",        /* hex */
		"ha1:0123456789abcdef0123456789abcdef",            /* no alg */
	};
	for (const char *pass : bad) {
		int err = 0;
		(void)response(DIGEST_MD5, "alice", pass, realm, nonce, cn,
			       true, "REGISTER", "sip:x", &err);
		// Such a text must give an error and not be hashed as a plain password, which would send
		// the server a response that cannot match.
		EXPECT_EQ(EAUTH, err) << pass;
	}

	/* "ha1:" alone is an ordinary (if odd) password */
	int err = -1;
	(void)response(DIGEST_MD5, "alice", "ha1:", realm, nonce, cn, true,
		       "REGISTER", "sip:x", &err);
	EXPECT_EQ(0, err);
}

TEST(SipDigest, WithoutQop)
{
	/* RFC 2069 form: H(HA1:nonce:HA2) */
	uint8_t ha1[16], ha2[16], want[16];
	struct pl r = P("r");
	ASSERT_EQ(0, digest_ha1(ha1, DIGEST_MD5, "u", &r, "p"));
	ASSERT_EQ(0, digest_hash(ha2, DIGEST_MD5, "REGISTER:sip:x"));
	// Builds the expected value by hand, with "n" as the nonce. The casts matter: %w reads its
	// length as a size_t from the variable arguments, and a plain 16 would be passed as an int.
	ASSERT_EQ(0, digest_hash(want, DIGEST_MD5, "%w:n:%w", ha1, (size_t)16,
				 ha2, (size_t)16));
	EXPECT_EQ(hex(want, 16), response(DIGEST_MD5, "u", "p", "r", "n", "",
					  false, "REGISTER", "sip:x"));
}

namespace {

// Returns a message the caller must release with mem_deref, or NULL if the text does not parse.
struct sip_msg *decode(const std::string &text)
{
	struct mbuf *mb = mbuf_alloc(text.size());
	struct sip_msg *msg = NULL;
	(void)mbuf_write_str(mb, text.c_str());
	// Writing left the position at the end of the text; decoding reads from the position on.
	mb->pos = 0;
	int err = sip_msg_decode(&msg, mb);
	// The decoded message holds its own reference to the buffer, so this drops only the local one.
	mem_deref(mb);
	return err ? NULL : msg;
}

// The status stays 401 even when hdr is Proxy-Authenticate, so the tests using that header depend
// on the header and not on a 407.
std::string challenge(const char *hdr, const char *params)
{
	return std::string("SIP/2.0 401 Unauthorized\r\n"
			   "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
			   "From: <sip:a@b>;tag=1\r\nTo: <sip:a@b>;tag=2\r\n"
			   "Call-ID: x\r\nCSeq: 1 REGISTER\r\n") +
		hdr + ": Digest " + params + "\r\nContent-Length: 0\r\n\r\n";
}

// A failed encode gives "ERR", which keeps it apart from an empty string: success with no header
// written.
std::string encode(struct digauth *auth)
{
	struct mbuf *mb = mbuf_alloc(256);
	int err = digauth_encode(mb, auth, "REGISTER", "sip:orkiv.test");
	// The buffer has no closing NUL, so the length comes from mb->end.
	std::string s = err ? "ERR" : std::string((char *)mb->buf, mb->end);
	mem_deref(mb);
	return s;
}

}

/* A repeated challenge for credentials already answered is a refusal, unless
 * the server says the nonce was only stale. */
TEST(SipDigest, ChallengeRefusalAndStale)
{
	struct digauth *auth = NULL;
	ASSERT_EQ(0, digauth_alloc(&auth, "alice", "alice-secret"));

	struct sip_msg *m1 = decode(challenge("WWW-Authenticate",
		"realm=\"orkiv.test\", nonce=\"n1\", qop=\"auth,auth-int\", "
		"algorithm=SHA-256, opaque=\"op\""));
	// Names no algorithm, which means MD5, and writes the stale flag in capitals.
	struct sip_msg *m2 = decode(challenge("WWW-Authenticate",
		"realm=\"orkiv.test\", nonce=\"n2\", qop=\"auth\", stale=TRUE"));
	struct sip_msg *m3 = decode(challenge("WWW-Authenticate",
		"realm=\"orkiv.test\", nonce=\"n3\", qop=\"auth\""));
	struct sip_msg *px = decode(challenge("Proxy-Authenticate",
		"realm=\"px\", nonce=\"p1\""));
	struct sip_msg *intonly = decode(challenge("WWW-Authenticate",
		"realm=\"other\", nonce=\"q\", qop=\"auth-int\""));
	ASSERT_TRUE(m1 && m2 && m3 && px && intonly);

	EXPECT_EQ(0, digauth_challenge(auth, m1));
	std::string h = encode(auth);
	EXPECT_NE(std::string::npos, h.find("Authorization: Digest username=\"alice\""));
	EXPECT_NE(std::string::npos, h.find("algorithm=SHA-256"));
	EXPECT_NE(std::string::npos, h.find("opaque=\"op\""));
	EXPECT_NE(std::string::npos, h.find("qop=auth, nc=00000001"));
	// The search for "Authorization: Digest" above would also match inside a Proxy-Authorization
	// header, so that one is ruled out here.
	EXPECT_EQ(std::string::npos, h.find("Proxy-Authorization"));

	EXPECT_EQ(0, digauth_challenge(auth, m2));     /* stale: once more */
	h = encode(auth);
	EXPECT_NE(std::string::npos, h.find("nonce=\"n2\""));
	// The stale challenge replaces the whole earlier one for the realm, not just its nonce: the
	// answer moves from SHA-256 to MD5.
	EXPECT_NE(std::string::npos, h.find("algorithm=MD5"));
	// A fresh nonce alone does not help: the realm was already answered and m3 carries no stale
	// flag.
	EXPECT_EQ(EAUTH, digauth_challenge(auth, m3)); /* refused */

	/* a new attempt (refresh, retry) may answer a new nonce once */
	digauth_new_attempt(auth);
	EXPECT_EQ(0, digauth_challenge(auth, m3));
	EXPECT_EQ(EAUTH, digauth_challenge(auth, m3));

	// Answers are tracked per realm, so the refusal for "orkiv.test" does not stop the first
	// answer to "px".
	EXPECT_EQ(0, digauth_challenge(auth, px));
	EXPECT_NE(std::string::npos, encode(auth).find("Proxy-Authorization: "
						       "Digest username"));
	// ENOTSUP tells a challenge that cannot be answered in any offered form from EAUTH, where the
	// credentials are refused or do not fit.
	EXPECT_EQ(ENOTSUP, digauth_challenge(auth, intonly));

	/* no credentials: nothing to answer with */
	struct digauth *none = NULL;
	ASSERT_EQ(0, digauth_alloc(&none, NULL, NULL));
	EXPECT_EQ(EAUTH, digauth_challenge(none, m1));

	/* a stored HA1 for the wrong algorithm sends nothing */
	struct digauth *h1 = NULL;
	ASSERT_EQ(0, digauth_alloc(&h1, "alice",
		"ha1:md5:0123456789abcdef0123456789abcdef"));
	EXPECT_EQ(EAUTH, digauth_challenge(h1, m1));
	EXPECT_EQ("", encode(h1));

	mem_deref(h1);
	mem_deref(none);
	mem_deref(auth);
	mem_deref(m1);
	mem_deref(m2);
	mem_deref(m3);
	mem_deref(px);
	mem_deref(intonly);
}


/* One realm offered with several algorithms is answered once, with the
 * strongest our credentials fit, in whichever order the server lists them;
 * algorithms we do not speak are never answered as MD5. */
TEST(SipDigest, SeveralChallengesOneRealm)
{
	// Each challenge has its own nonce (ns, nm, nx, np), so the nonce in the output shows which
	// one was answered.
	const char *sha = "WWW-Authenticate: Digest realm=\"orkiv.test\", "
		"nonce=\"ns\", qop=\"auth\", algorithm=SHA-256\r\n";
	const char *md5 = "WWW-Authenticate: Digest realm=\"orkiv.test\", "
		"nonce=\"nm\", qop=\"auth\", algorithm=MD5\r\n";
	const char *sess = "WWW-Authenticate: Digest realm=\"orkiv.test\", "
		"nonce=\"nx\", algorithm=MD5-sess\r\n";
	const char *other = "Proxy-Authenticate: Digest realm=\"px\", "
		"nonce=\"np\"\r\n";
	const std::string head = "SIP/2.0 401 Unauthorized\r\n"
		"Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
		"From: <sip:a@b>;tag=1\r\nTo: <sip:a@b>;tag=2\r\n"
		"Call-ID: x\r\nCSeq: 1 REGISTER\r\n";
	const std::string tail = "Content-Length: 0\r\n\r\n";

	// With md5 then sha, a plain password gives "ns", but a stored MD5 HA1 fits only the weaker
	// offer and gives "nm". In the last row px stands between the two offers for "orkiv.test"; sha
	// still replaces md5, leaving two answers, one per realm.
	static const struct {
		std::vector<const char *> hdrs;
		const char *pass;
		int err;
		const char *nonce;      /* the one answered, or NULL */
		unsigned answers;
	} cases[] = {
		{{sha, md5}, "secret", 0, "ns", 1},
		{{md5, sha}, "secret", 0, "ns", 1},
		{{sess, md5, sha}, "secret", 0, "ns", 1},
		{{md5, sha}, "ha1:md5:0123456789abcdef0123456789abcdef", 0,
		 "nm", 1},
		{{sha, md5}, "ha1:SHA-256:0123456789abcdef0123456789abcdef"
		 "0123456789abcdef0123456789abcdef", 0, "ns", 1},
		{{sha}, "ha1:md5:0123456789abcdef0123456789abcdef", EAUTH,
		 NULL, 0},
		{{sess}, "secret", ENOTSUP, NULL, 0},
		{{md5, other, sha}, "secret", 0, "ns", 2},
	};

	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		std::string text = head;
		for (const char *h : cases[i].hdrs)
			text += h;
		text += tail;

		struct sip_msg *msg = decode(text);
		struct digauth *auth = NULL;
		ASSERT_TRUE(msg) << i;
		ASSERT_EQ(0, digauth_alloc(&auth, "alice", cases[i].pass));

		EXPECT_EQ(cases[i].err, digauth_challenge(auth, msg)) << i;
		std::string h = encode(auth);
		size_t n = 0;
		// Counts the headers written, as each holds "Digest " once; starting at p + 1 steps past
		// the last hit.
		for (size_t p = h.find("Digest "); p != std::string::npos;
		     p = h.find("Digest ", p + 1))
			++n;
		EXPECT_EQ(cases[i].answers, n) << i << h;
		if (cases[i].nonce) {
			EXPECT_NE(std::string::npos, h.find(
				std::string("nonce=\"") + cases[i].nonce))
				<< i << h;
			EXPECT_EQ(std::string::npos, h.find("nonce=\"nx\""));
		}

		mem_deref(auth);
		mem_deref(msg);
	}
}
