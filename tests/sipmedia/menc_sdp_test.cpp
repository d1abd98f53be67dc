/*
 * Media-encryption SDP attributes and the offer/answer outcome rules.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <re.h>
#include "audio/stream.h"
#include "menc/menc.h"

namespace {

/* 30 bytes 0x00..0x1d in base64 */
#define KEY "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd"

// One row of the decode table. When err is non-zero the test reads only line and err, so failing
// rows leave tag and suite at their defaults. A row that expects success has to state the tag.
struct CryptoCase {
	const char *line;
	int err;
	uint32_t tag = 0;
	enum srtp_suite suite = SRTP_AES_CM_128_HMAC_SHA1_80;
};

// Runs each crypto line through menc_crypto_decode(). The error codes split in two: EBADMSG for
// text that breaks the syntax or has a wrong key length, ENOTSUP for lines that parse but ask for
// something not supported. For example "|1:0" is EBADMSG while "|1:4" is ENOTSUP. Keep that split
// when adding rows.
TEST(MencCrypto, DecodeTable)
{
	const CryptoCase cases[] = {
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY, 0, 1,
		 SRTP_AES_CM_128_HMAC_SHA1_80},
		{"7 AES_CM_128_HMAC_SHA1_32 inline:" KEY, 0, 7,
		 SRTP_AES_CM_128_HMAC_SHA1_32},
		/* lifetime is accepted and ignored */
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|2^20", 0, 1,
		 SRTP_AES_CM_128_HMAC_SHA1_80},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|1048576", 0, 1,
		 SRTP_AES_CM_128_HMAC_SHA1_80},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|2^49", ENOTSUP},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|2^x", EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|", EBADMSG},
		/* MKI: well formed but not carried by our SRTP layer */
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|2^20|1:4", ENOTSUP},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|1:4", ENOTSUP},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|1:0", EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|1:4|2^20", EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY ";inline:" KEY,
		 ENOTSUP},
		/* session parameters */
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY " WSH=128", 0, 1,
		 SRTP_AES_CM_128_HMAC_SHA1_80},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY " -FOO=1", 0, 1,
		 SRTP_AES_CM_128_HMAC_SHA1_80},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY " WSH=12", EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY " UNENCRYPTED_SRTP",
		 ENOTSUP},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY " KDR=10", ENOTSUP},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:" KEY " FOO=1", ENOTSUP},
		/* suites */
		{"1 AES_256_CM_HMAC_SHA1_80 inline:" KEY, ENOTSUP},
		{"1 F8_128_HMAC_SHA1_80 inline:" KEY, ENOTSUP},
		{"1 aes_cm_128_hmac_sha1_80 inline:" KEY, ENOTSUP},
		/* malformed */
		{"", EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80", EBADMSG},
		{"x AES_CM_128_HMAC_SHA1_80 inline:" KEY, EBADMSG},
		{"0 AES_CM_128_HMAC_SHA1_80 inline:" KEY, EBADMSG},
		{"1234567890 AES_CM_128_HMAC_SHA1_80 inline:" KEY, EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80 key:" KEY, EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:", EBADMSG},
		/* bad base64, wrong key lengths */
		{"1 AES_CM_128_HMAC_SHA1_80 "
		 "inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaG!wd", EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80 "
		 "inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGw==", EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80 "
		 "inline:AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", EBADMSG},
		{"1 AES_CM_128_HMAC_SHA1_80 inline:AAECAwQFBgcICQoLDA0O",
		 EBADMSG},
	};

	for (const auto &c : cases) {
		// Left uninitialised, so the decoder itself must write zeros to the key on failure, even
		// when it gives up at the first field. A caller's stack must not be left holding part of a
		// key.
		struct menc_crypto mc;
		EXPECT_EQ(c.err, menc_crypto_decode(&mc, c.line)) << c.line;
		if (c.err) {
			for (uint8_t k : mc.key)
				ASSERT_EQ(0, k) << "key left behind: " << c.line;
			continue;
		}
		EXPECT_EQ(c.tag, mc.tag) << c.line;
		EXPECT_EQ(c.suite, mc.suite) << c.line;
		// KEY decodes to bytes that count up from zero, so key[i] has to equal i; the last one,
		// key[29], is 0x1d. A shifted or truncated base64 result shows at the first index that
		// differs.
		for (unsigned i = 0; i < sizeof(mc.key); i++)
			ASSERT_EQ(i, mc.key[i]) << c.line;
	}
	// A null result pointer is a caller error and gives EINVAL, which is neither of the codes used
	// for a bad line.
	EXPECT_EQ(EINVAL, menc_crypto_decode(nullptr, "1"));
}

TEST(MencCrypto, EncodeRoundTrip)
{
	struct menc_crypto c, d;
	c.tag = 3;
	c.suite = SRTP_AES_CM_128_HMAC_SHA1_32;
	for (unsigned i = 0; i < sizeof(c.key); i++)
		c.key[i] = (uint8_t)i;
	char buf[128];
	ASSERT_EQ(0, menc_crypto_encode(buf, sizeof(buf), &c));
	EXPECT_STREQ("3 AES_CM_128_HMAC_SHA1_32 inline:" KEY, buf);
	ASSERT_EQ(0, menc_crypto_decode(&d, buf));
	EXPECT_EQ(0, memcmp(&c, &d, sizeof(c)));
	// The line needs 74 bytes: 33 for the text up to and including "inline:", 40 for the base64
	// key and one for the terminator. With 20 the encoder has to report EOVERFLOW, not return a
	// shortened line as success.
	EXPECT_EQ(EOVERFLOW, menc_crypto_encode(buf, 20, &c));
	// A valid value of the suite enum, but not one the encoder writes as a crypto line, so it is
	// refused with EINVAL although the buffer is large enough.
	c.suite = SRTP_AES_128_GCM;
	EXPECT_EQ(EINVAL, menc_crypto_encode(buf, sizeof(buf), &c));
}

TEST(MencFingerprint, DecodeTableAndLocal)
{
	char fp[128];
	ASSERT_EQ(0, menc_fingerprint_local(fp, sizeof(fp)));
	EXPECT_EQ(0, strncmp(fp, "sha-256 ", 8));
	// 8 characters for "sha-256 " and 95 for the digest: 32 bytes as two hex digits each make 64,
	// plus 31 colons between them.
	EXPECT_EQ(8u + 95u, strlen(fp));
	uint8_t md[MENC_FP_LEN];
	ASSERT_EQ(0, menc_fingerprint_decode(md, fp));
	/* the same certificate for the whole process */
	char fp2[128];
	ASSERT_EQ(0, menc_fingerprint_local(fp2, sizeof(fp2)));
	EXPECT_STREQ(fp, fp2);

	const std::string hex = std::string(fp + 8);
	// The rows are cut from the real local fingerprint. n bytes take 3n - 1 characters, so 59 is a
	// well-formed 20-byte SHA-1 digest, refused only for its algorithm, and 92 is one byte short
	// of SHA-256. Keeping 93 characters and adding "G0" restores the full length of 95, so only
	// the bad hex digit can cause the error. The "-" row replaces the first colon.
	struct { std::string val; int err; } cases[] = {
		{"SHA-256 " + hex, 0},
		{"sha-256 " + hex + " ", 0},
		{"sha-1 " + hex.substr(0, 59), ENOTSUP},
		{"sha-256 " + hex.substr(0, 92), EBADMSG},
		{"sha-256 " + hex + ":00", EBADMSG},
		{"sha-256 " + hex.substr(0, 93) + "G0", EBADMSG},
		{"sha-256 " + hex.substr(0, 2) + "-" + hex.substr(3), EBADMSG},
		{"sha-256", EBADMSG},
		{"sha-256 " + hex + " extra", EBADMSG},
	};
	for (auto &c : cases)
		EXPECT_EQ(c.err, menc_fingerprint_decode(md, c.val.c_str()))
			<< c.val;
	// The full text needs 104 bytes with its terminator, so 50 has to fail.
	EXPECT_EQ(EOVERFLOW, menc_fingerprint_local(fp, 50));
}

TEST(MencMode, NamesSetupAndProfiles)
{
	enum menc_mode m;
	// A null or empty name means no encryption and is not an error, whereas an unknown name such
	// as "zrtp" is EINVAL. "SRTP" in capitals shows that case is ignored.
	const struct { const char *name; int err; enum menc_mode mode; }
	cases[] = {
		{nullptr, 0, MENC_NONE}, {"", 0, MENC_NONE},
		{"none", 0, MENC_NONE}, {"SRTP", 0, MENC_SRTP},
		{"srtp-mand", 0, MENC_SRTP_MAND},
		{"dtls_srtp", 0, MENC_DTLS_SRTP}, {"zrtp", EINVAL, MENC_NONE},
	};
	for (auto &c : cases) {
		// Reset for each row, so that a mode decoded by the row before cannot make this one pass.
		m = MENC_NONE;
		EXPECT_EQ(c.err, menc_mode_decode(&m, c.name));
		if (!c.err) {
			EXPECT_EQ(c.mode, m);
		}
	}
	EXPECT_EQ(MENC_SETUP_ACTPASS, menc_setup_decode("actpass"));
	EXPECT_EQ(MENC_SETUP_PASSIVE, menc_setup_decode("PASSIVE"));
	// An unknown role is not reported as an error: it comes back as MENC_SETUP_NONE, which callers
	// have to test for.
	EXPECT_EQ(MENC_SETUP_NONE, menc_setup_decode("both"));
	EXPECT_TRUE(menc_proto_secure("RTP/SAVP"));
	EXPECT_TRUE(menc_proto_secure("UDP/TLS/RTP/SAVPF"));
	EXPECT_FALSE(menc_proto_secure("RTP/AVP"));
}

/* Who accepts what: offer/answer between two modes, no media */
struct Side {
	struct stream *s = nullptr;
	struct menc_media *m = nullptr;
	// The media object was allocated on the stream, so it goes first. mem_deref() accepts null, so
	// a Side that make_side() only partly filled can be destroyed too.
	~Side()
	{
		mem_deref(m);
		mem_deref(s);
	}
};

// stream_alloc() is given a receive handler, but these tests exchange only attributes, so there is
// nothing to do with a packet.
void noop_rtp(const struct rtp_header *, struct mbuf *, unsigned, bool,
	      void *)
{
}

// Plays the part of the SDP between two sides: h() collects the attributes one side emits, and
// rsdp() presents them to the other as a received m= section.
struct Attrs {
	std::vector<std::string> crypto;
	std::string fp, setup;
	// Holds pointers into the strings of crypto. Changing crypto can leave them dangling, so call
	// rsdp() again after any edit.
	std::vector<const char *> cv;
	struct menc_rsdp r;
	// Crypto lines add up in the order they are emitted, which is the order of preference for the
	// answerer. The fingerprint and setup keep only the last value. Use a fresh Attrs for each
	// offer or answer, or old crypto lines stay in it.
	static int h(const char *name, const char *value, void *arg)
	{
		auto *a = (Attrs *)arg;
		if (!strcmp(name, "crypto"))
			a->crypto.push_back(value);
		else if (!strcmp(name, "fingerprint"))
			a->fp = value;
		else
			a->setup = value;
		return 0;
	}
	// Rebuilds the view from the current strings and returns a pointer to the member r, so the
	// result is good only while this object lives and until the next call. An attribute that was
	// not collected is passed as null, which is how the receiver sees it as absent.
	const struct menc_rsdp *rsdp(const char *proto)
	{
		cv.clear();
		for (auto &c : crypto)
			cv.push_back(c.c_str());
		r = {proto, cv.data(), cv.size(),
		     fp.empty() ? nullptr : fp.c_str(),
		     setup.empty() ? nullptr : setup.c_str()};
		return &r;
	}
};

// Port 0 lets the system pick a free port, so several sides can exist at once. On an error sd
// still owns what was created, and its destructor releases it.
int make_side(Side &sd, enum menc_mode mode)
{
	struct sa l;
	sa_set_str(&l, "127.0.0.1", 0);
	int err = stream_alloc(&sd.s, &l, 0, 0, true, noop_rtp, nullptr,
			       nullptr);
	if (!err)
		err = menc_media_alloc(&sd.m, mode, sd.s, true, nullptr,
				       nullptr);
	return err;
}

TEST(MencOutcome, ModePairs)
{
	/* offerer mode, answerer mode, answer result, offerer result,
	 * the kind both end with */
	const struct {
		// The outcome depends on the offered profile as well as on the two modes. MENC_SRTP offers
		// on RTP/AVP, so a MENC_NONE peer may answer plain; MENC_SRTP_MAND offers on RTP/SAVP, and
		// the same peer then has to end with SDES.
		enum menc_mode o, a;
		// When answer_err is set the loop stops after the answer, so answered_err and kind are not
		// compared in those rows.
		int answer_err, answered_err;
		enum menc_kind kind;
	} cases[] = {
		{MENC_NONE, MENC_NONE, 0, 0, MENC_KIND_PLAIN},
		{MENC_NONE, MENC_SRTP, 0, 0, MENC_KIND_PLAIN},
		{MENC_NONE, MENC_SRTP_MAND, EPROTO, 0, MENC_KIND_PLAIN},
		{MENC_NONE, MENC_DTLS_SRTP, 0, 0, MENC_KIND_PLAIN},
		{MENC_SRTP, MENC_NONE, 0, 0, MENC_KIND_PLAIN},
		{MENC_SRTP, MENC_SRTP, 0, 0, MENC_KIND_SDES},
		{MENC_SRTP, MENC_SRTP_MAND, 0, 0, MENC_KIND_SDES},
		{MENC_SRTP, MENC_DTLS_SRTP, 0, 0, MENC_KIND_SDES},
		{MENC_SRTP_MAND, MENC_NONE, 0, 0, MENC_KIND_SDES},
		{MENC_SRTP_MAND, MENC_SRTP, 0, 0, MENC_KIND_SDES},
		{MENC_SRTP_MAND, MENC_SRTP_MAND, 0, 0, MENC_KIND_SDES},
		{MENC_DTLS_SRTP, MENC_NONE, EPROTO, 0, MENC_KIND_PLAIN},
		{MENC_DTLS_SRTP, MENC_SRTP, EPROTO, 0, MENC_KIND_PLAIN},
		{MENC_DTLS_SRTP, MENC_DTLS_SRTP, 0, 0, MENC_KIND_DTLS},
	};

	for (auto &c : cases) {
		Side o, a;
		ASSERT_EQ(0, make_side(o, c.o));
		ASSERT_EQ(0, make_side(a, c.a));
		Attrs off, ans;
		/* the m= line can be made before the offer's attributes */
		const std::string before = menc_media_proto(o.m);
		ASSERT_EQ(0, menc_media_offer(o.m, Attrs::h, &off));
		const std::string oproto = menc_media_proto(o.m);
		EXPECT_EQ(before, oproto);
		const int e = menc_media_answer(a.m, off.rsdp(oproto.c_str()),
						Attrs::h, &ans);
		const std::string trace = std::string(menc_mode_name(c.o)) +
			" -> " + menc_mode_name(c.a);
		EXPECT_EQ(c.answer_err, e) << trace;
		if (e) {
			// A refusal must also leave a reason text, and the offerer is not called at all, since
			// there is no answer to give it.
			EXPECT_STRNE("", menc_media_reason(a.m)) << trace;
			continue;
		}
		EXPECT_EQ(c.kind, menc_media_kind(a.m)) << trace;
		EXPECT_EQ(c.answered_err, menc_media_answered(o.m,
			  ans.rsdp(menc_media_proto(a.m)))) << trace;
		EXPECT_EQ(c.kind, menc_media_kind(o.m)) << trace;
	}
}

TEST(MencOutcome, MandatoryOffererEndsOnAPlainAnswer)
{
	Side o;
	ASSERT_EQ(0, make_side(o, MENC_SRTP_MAND));
	// ans stays empty on purpose, so the first rsdp() below describes an answer with neither
	// crypto lines nor a fingerprint.
	Attrs off, ans;
	ASSERT_EQ(0, menc_media_offer(o.m, Attrs::h, &off));
	/* a peer that strips the crypto lines and answers RTP/AVP */
	EXPECT_EQ(EPROTO, menc_media_answered(o.m, ans.rsdp("RTP/AVP")));
	EXPECT_STREQ("Media encryption required", menc_media_reason(o.m));

	/* an answer with a tag we never offered */
	ans.crypto.push_back("9 AES_CM_128_HMAC_SHA1_80 inline:" KEY);
	// The secure profile and a well-formed line are not enough: the tag is what ties an answer to
	// an offered key, so an unknown one has to be refused.
	EXPECT_EQ(EPROTO, menc_media_answered(o.m, ans.rsdp("RTP/SAVP")));
}

/* Whoever answered an RTP/SAVP offer with SDES, whatever its own mode,
 * re-offers (hold, resume) SDES on RTP/SAVP with the key it answered with:
 * a fingerprint or a plain line there would lose the peer's audio */
TEST(MencOutcome, SdesAnswererReOffersSdes)
{
	for (auto mode : {MENC_NONE, MENC_SRTP, MENC_DTLS_SRTP}) {
		const std::string trace = menc_mode_name(mode);
		Side o, a;
		ASSERT_EQ(0, make_side(o, MENC_SRTP_MAND));
		ASSERT_EQ(0, make_side(a, mode));
		Attrs off, ans;
		ASSERT_EQ(0, menc_media_offer(o.m, Attrs::h, &off));
		ASSERT_EQ(0, menc_media_answer(a.m, off.rsdp("RTP/SAVP"),
					       Attrs::h, &ans)) << trace;
		ASSERT_EQ(1u, ans.crypto.size()) << trace;
		ASSERT_EQ(0, menc_media_answered(o.m, ans.rsdp("RTP/SAVP")));

		/* the answerer puts the call on hold */
		Attrs reoff, reans;
		// The roles swap from here: a, which answered before, now offers, and o answers. The
		// earlier result held in a, not its configured mode, must decide what is offered.
		ASSERT_EQ(0, menc_media_offer(a.m, Attrs::h, &reoff)) << trace;
		EXPECT_STREQ("RTP/SAVP", menc_media_proto(a.m)) << trace;
		EXPECT_TRUE(reoff.fp.empty()) << trace;
		ASSERT_FALSE(reoff.crypto.empty()) << trace;
		// Compares the whole line, so tag, suite and key must all be those of the earlier answer.
		// For MENC_SRTP the test asks only that some crypto line is offered.
		if (mode != MENC_SRTP)
			EXPECT_EQ(ans.crypto[0], reoff.crypto[0]) << trace;

		ASSERT_EQ(0, menc_media_answer(o.m, reoff.rsdp("RTP/SAVP"),
					       Attrs::h, &reans)) << trace;
		EXPECT_EQ(0, menc_media_answered(a.m, reans.rsdp("RTP/SAVP")))
			<< trace << ": " << menc_media_reason(a.m);
		EXPECT_EQ(MENC_KIND_SDES, menc_media_kind(a.m)) << trace;
		EXPECT_EQ(MENC_KIND_SDES, menc_media_kind(o.m)) << trace;
	}
}

TEST(MencOutcome, AnswererPicksTheFirstUsableLine)
{
	Side a;
	ASSERT_EQ(0, make_side(a, MENC_SRTP));
	Attrs off, ans;
	off.crypto = {"1 AES_256_CM_HMAC_SHA1_80 inline:" KEY,
		      "2 AES_CM_128_HMAC_SHA1_80 inline:" KEY "|1:4",
		      "3 AES_CM_128_HMAC_SHA1_32 inline:" KEY "|2^31"};
	ASSERT_EQ(0, menc_media_answer(a.m, off.rsdp("RTP/SAVP"), Attrs::h,
				       &ans));
	ASSERT_EQ(1u, ans.crypto.size());
	EXPECT_EQ(0u, ans.crypto[0].find("3 AES_CM_128_HMAC_SHA1_32 inline:"));
	// Each direction has its own key. KEY is what the offerer sends with, so finding it in the
	// answer would mean it was echoed back.
	EXPECT_EQ(std::string::npos, ans.crypto[0].find(KEY))
		<< "our key must be our own";
	EXPECT_STREQ("RTP/SAVP", menc_media_proto(a.m));

	/* nothing usable on RTP/SAVP: 488 */
	Side b;
	ASSERT_EQ(0, make_side(b, MENC_SRTP));
	off.crypto = {"1 AES_256_CM_HMAC_SHA1_80 inline:" KEY};
	Attrs ans2;
	EXPECT_EQ(EPROTO, menc_media_answer(b.m, off.rsdp("RTP/SAVP"),
					    Attrs::h, &ans2));
}

TEST(MencOutcome, DtlsRoles)
{
	// The answerer takes the active role unless the offerer has claimed it. The null row is an
	// offer without a setup attribute, and it is treated like "actpass".
	const struct { const char *offer_setup; const char *answer; }
	cases[] = {
		{"actpass", "active"}, {"passive", "active"},
		{"active", "passive"}, {nullptr, "active"},
	};
	for (auto &c : cases) {
		Side a;
		ASSERT_EQ(0, make_side(a, MENC_DTLS_SRTP));
		Attrs off, ans;
		char fp[128];
		ASSERT_EQ(0, menc_fingerprint_local(fp, sizeof(fp)));
		off.fp = fp;
		off.setup = c.offer_setup ? c.offer_setup : "";
		ASSERT_EQ(0, menc_media_answer(a.m,
			  off.rsdp("UDP/TLS/RTP/SAVP"), Attrs::h, &ans));
		EXPECT_EQ(c.answer, ans.setup);
	}
	Side a;
	ASSERT_EQ(0, make_side(a, MENC_DTLS_SRTP));
	Attrs off, ans;
	// A valid role, so the missing fingerprint is the only thing left to refuse.
	off.setup = "actpass";
	EXPECT_EQ(EPROTO, menc_media_answer(a.m, off.rsdp("UDP/TLS/RTP/SAVP"),
					    Attrs::h, &ans))
		<< "no fingerprint";
	// The right algorithm but one byte instead of 32. A fingerprint that cannot be decoded must
	// end like a missing one, since the peer's certificate could not be checked against it.
	off.fp = "sha-256 00";
	EXPECT_EQ(EPROTO, menc_media_answer(a.m, off.rsdp("UDP/TLS/RTP/SAVP"),
					    Attrs::h, &ans))
		<< "bad fingerprint";
}

/* Through libre's SDP objects, as the calls layer holds them */
TEST(MencSdp, OfferEncodedAndReadBackByThePeer)
{
	struct sa la, lb;
	sa_set_str(&la, "127.0.0.1", 4000);
	sa_set_str(&lb, "127.0.0.1", 5000);
	struct sdp_session *sa_ = nullptr, *sb = nullptr;
	// The media objects belong to their sessions, so only the two sessions are released at the
	// end.
	struct sdp_media *ma = nullptr, *mb = nullptr;
	ASSERT_EQ(0, sdp_session_alloc(&sa_, &la));
	ASSERT_EQ(0, sdp_session_alloc(&sb, &lb));
	ASSERT_EQ(0, sdp_media_add(&ma, sa_, "audio", 4000, "RTP/SAVP"));
	/* the answerer takes whichever profile the offer has */
	ASSERT_EQ(0, sdp_media_add(&mb, sb, "audio", 5000, "RTP/AVP"));
	// The count has to match the number of strings that follow. Without the alternatives mb would
	// know only RTP/AVP and could not take on the offered RTP/SAVP.
	ASSERT_EQ(0, sdp_media_set_alt_protos(mb, 4, "RTP/AVP", "RTP/SAVP",
					      "UDP/TLS/RTP/SAVP",
					      "UDP/TLS/RTP/SAVPF"));
	for (auto *m : {ma, mb})
		ASSERT_EQ(0, sdp_format_add(NULL, m, false, "0", "PCMU", 8000,
					    1, NULL, NULL, NULL, false, NULL));

	Side o, a;
	ASSERT_EQ(0, make_side(o, MENC_SRTP_MAND));
	ASSERT_EQ(0, make_side(a, MENC_SRTP));
	/* a re-offer replaces, never adds to, the earlier lines */
	for (int i = 0; i < 2; i++) {
		// Without this the second round would leave four crypto lines in place of the two checked
		// below.
		menc_sdp_clear(ma);
		ASSERT_EQ(0, menc_media_offer(o.m, menc_sdp_lattr, ma));
	}
	/* a fingerprint on the session level is found for the m= section */
	char fp[128];
	ASSERT_EQ(0, menc_fingerprint_local(fp, sizeof(fp)));
	ASSERT_EQ(0, sdp_session_set_lattr(sa_, true, "fingerprint", "%s",
					   fp));

	struct mbuf *mbuf = nullptr;
	ASSERT_EQ(0, sdp_encode(&mbuf, sa_, true));
	ASSERT_EQ(0, sdp_decode(sb, mbuf, true));
	mem_deref(mbuf);

	EXPECT_STREQ("RTP/SAVP", sdp_media_proto(mb));
	const char *cv[4];
	struct menc_rsdp r;
	// Gathers the attributes from both levels: the crypto lines come from the m= section, the
	// fingerprint from the session. The array has room for four lines.
	ASSERT_EQ(0, menc_sdp_rsdp(&r, cv, 4, sb, mb, sdp_media_proto(mb)));
	ASSERT_EQ(2u, r.cryptoc);
	EXPECT_EQ(0, strncmp(r.cryptov[0], "1 AES_CM_128_HMAC_SHA1_80 ", 26));
	ASSERT_NE(nullptr, r.fingerprint);
	EXPECT_STREQ(fp, r.fingerprint);
	EXPECT_EQ(nullptr, r.setup);

	// menc_sdp_lattr writes the answer straight into mb, so this must come before sb is encoded.
	// It also has to use r before r is filled again from the answer.
	ASSERT_EQ(0, menc_media_answer(a.m, &r, menc_sdp_lattr, mb));
	EXPECT_EQ(MENC_KIND_SDES, menc_media_kind(a.m));
	ASSERT_EQ(0, sdp_encode(&mbuf, sb, false));
	ASSERT_EQ(0, sdp_decode(sa_, mbuf, false));
	mem_deref(mbuf);
	ASSERT_EQ(0, menc_sdp_rsdp(&r, cv, 4, sa_, ma, "RTP/SAVP"));
	// The offer had two lines, but an answer names just the one that was chosen.
	ASSERT_EQ(1u, r.cryptoc);
	EXPECT_EQ(0, menc_media_answered(o.m, &r));
	EXPECT_EQ(MENC_KIND_SDES, menc_media_kind(o.m));

	mem_deref(sa_);
	mem_deref(sb);
}

}
