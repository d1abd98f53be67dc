/**
 * @file sdpattr.cpp  Texts of the media-encryption SDP attributes:
 *                    a=crypto (RFC 4568), a=fingerprint, a=setup
 */
#include <ctype.h>
#include <string.h>
#include <re.h>

#include "menc/menc.h"

enum {
	TAG_DIGITS_MAX = 9,
	B64_KEY_LEN = 40,      /* base64 of 30 bytes, no padding */
	MKI_LEN_MAX = 128,
};

static const struct {
	const char *name;
	enum srtp_suite suite;
} suites[] = {
	{"AES_CM_128_HMAC_SHA1_80", SRTP_AES_CM_128_HMAC_SHA1_80},
	{"AES_CM_128_HMAC_SHA1_32", SRTP_AES_CM_128_HMAC_SHA1_32},
};


static const char *suite_name(enum srtp_suite suite)
{
	for (auto &s : suites)
		if (s.suite == suite)
			return s.name;
	return NULL;
}


/**
 * Decode the account's media-encryption text (case ignored)
 *
 * @param modep Mode out
 * @param name  "none", "srtp", "srtp-mand", "dtls_srtp"; NULL or "" = none
 *
 * @return 0 or EINVAL for an unknown name
 */
int menc_mode_decode(enum menc_mode *modep, const char *name)
{
	if (!modep)
		return EINVAL;
	if (!str_isset(name) || !str_casecmp(name, "none"))
		*modep = MENC_NONE;
	else if (!str_casecmp(name, "srtp"))
		*modep = MENC_SRTP;
	else if (!str_casecmp(name, "srtp-mand"))
		*modep = MENC_SRTP_MAND;
	else if (!str_casecmp(name, "dtls_srtp"))
		*modep = MENC_DTLS_SRTP;
	else
		return EINVAL;
	return 0;
}


const char *menc_mode_name(enum menc_mode mode)
{
	switch (mode) {
	case MENC_SRTP:      return "srtp";
	case MENC_SRTP_MAND: return "srtp-mand";
	case MENC_DTLS_SRTP: return "dtls_srtp";
	default:             return "none";
	}
}


/**
 * Write the value of an a=crypto line (with its inline key)
 *
 * @param buf  Buffer
 * @param size Buffer size [bytes]
 * @param c    Tag, suite and key
 *
 * @return 0, EINVAL or EOVERFLOW
 */
int menc_crypto_encode(char *buf, size_t size, const struct menc_crypto *c)
{
	char b64[B64_KEY_LEN + 4];
	size_t l = sizeof(b64);

	if (!buf || !c || !suite_name(c->suite) || !c->tag ||
	    c->tag > 999999999)
		return EINVAL;
	if (base64_encode(c->key, sizeof(c->key), b64, &l))
		return EINVAL;

	const int n = re_snprintf(buf, size, "%u %s inline:%b", c->tag,
				  suite_name(c->suite), b64, l);
	memset(b64, 0, sizeof(b64));
	return n < 0 || (size_t)n >= size - 1 ? EOVERFLOW : 0;
}


/* next white-space separated token of rest */
static bool next_tok(struct pl *rest, struct pl *tok)
{
	while (rest->l && (rest->p[0] == ' ' || rest->p[0] == '\t')) {
		rest->p++;
		rest->l--;
	}
	if (!rest->l)
		return false;
	tok->p = rest->p;
	tok->l = 0;
	while (rest->l && rest->p[0] != ' ' && rest->p[0] != '\t') {
		rest->p++;
		rest->l--;
		tok->l++;
	}
	return true;
}


static bool all_digits(const struct pl *pl)
{
	if (!pl->l)
		return false;
	for (size_t i = 0; i < pl->l; i++)
		if (pl->p[i] < '0' || pl->p[i] > '9')
			return false;
	return true;
}


static bool is_b64(char ch)
{
	return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
		(ch >= '0' && ch <= '9') || ch == '+' || ch == '/';
}


/* "2^n" or a decimal number of packets: up to 2^48 for SRTP */
static int lifetime_check(const struct pl *pl)
{
	uint64_t v;

	if (pl->l > 2 && pl->p[0] == '2' && pl->p[1] == '^') {
		struct pl e = {pl->p + 2, pl->l - 2};
		if (!all_digits(&e))
			return EBADMSG;
		if (e.l > 2)
			return ENOTSUP;
		v = pl_u32(&e);
		return v > 48 ? ENOTSUP : 0;
	}

	if (!all_digits(pl))
		return EBADMSG;
	if (pl->l > 15)
		return ENOTSUP;
	v = pl_u64(pl);
	return v > (1ULL << 48) ? ENOTSUP : (v ? 0 : EBADMSG);
}


/* "MKI:length": ENOTSUP when well formed (the SRTP layer carries no
 * MKI), EBADMSG when not */
static int mki_check(const struct pl *pl)
{
	const char *colon = (const char *)memchr(pl->p, ':', pl->l);
	if (!colon)
		return EBADMSG;
	struct pl val = {pl->p, (size_t)(colon - pl->p)};
	struct pl len = {colon + 1, pl->l - val.l - 1};

	if (!all_digits(&val) || !all_digits(&len))
		return EBADMSG;
	const uint32_t n = pl_u32(&len);
	if (len.l > 3 || n < 1 || n > MKI_LEN_MAX)
		return EBADMSG;
	return ENOTSUP;
}


/* "inline:<key||salt>[|lifetime][|MKI:length]" */
static int key_param_decode(struct menc_crypto *c, const struct pl *kp)
{
	static const char pfx[] = "inline:";
	const size_t pl_pfx = sizeof(pfx) - 1;
	int err = 0;

	if (kp->l <= pl_pfx || memcmp(kp->p, pfx, pl_pfx))
		return EBADMSG;

	struct pl rest = {kp->p + pl_pfx, kp->l - pl_pfx};
	const char *bar = (const char *)memchr(rest.p, '|', rest.l);
	struct pl key = {rest.p, bar ? (size_t)(bar - rest.p) : rest.l};

	/* strict base64 of exactly 30 bytes: padding would mean fewer */
	if (key.l != B64_KEY_LEN)
		return EBADMSG;
	for (size_t i = 0; i < key.l; i++)
		if (!is_b64(key.p[i]))
			return EBADMSG;

	uint8_t out[B64_KEY_LEN];
	size_t ol = sizeof(out);
	if (base64_decode(key.p, key.l, out, &ol) ||
	    ol != MENC_KEY_SALT_LEN) {
		memset(out, 0, sizeof(out));
		return EBADMSG;
	}
	memcpy(c->key, out, MENC_KEY_SALT_LEN);
	memset(out, 0, sizeof(out));

	/* optional lifetime, then optional MKI, each after a '|' */
	unsigned fields = 0;
	bool mki = false;
	while (bar) {
		const char *p = bar + 1;
		const char *end = rest.p + rest.l;
		bar = (const char *)memchr(p, '|', end - p);
		struct pl f = {p, bar ? (size_t)(bar - p) : (size_t)(end - p)};

		if (++fields > 2 || !f.l || mki)
			return EBADMSG;
		if (memchr(f.p, ':', f.l)) {
			err = mki_check(&f);
			if (err == EBADMSG)
				return err;
			mki = true;
			continue;
		}
		err = lifetime_check(&f);
		if (err)
			return err;
	}

	/* a well-formed MKI: our SRTP layer carries none */
	return mki ? ENOTSUP : 0;
}


static bool has_prefix(const struct pl *pl, const char *pfx)
{
	const size_t n = strlen(pfx);
	return pl->l >= n && !memcmp(pl->p, pfx, n);
}


/* Session parameters we can honour are ignored; those that change how
 * packets are protected make the line unusable for us */
static int session_param_check(const struct pl *sp)
{
	static const char *const refuse[] = {
		"UNENCRYPTED_SRTP", "UNENCRYPTED_SRTCP",
		"UNAUTHENTICATED_SRTP", "FEC_ORDER=", "FEC_KEY=", "KDR=",
	};

	if (has_prefix(sp, "WSH=")) {
		struct pl v = {sp->p + 4, sp->l - 4};
		return all_digits(&v) && v.l <= 5 && pl_u32(&v) >= 64 ? 0 : EBADMSG;
	}
	for (const char *r : refuse)
		if (has_prefix(sp, r))
			return ENOTSUP;

	/* an unknown parameter may be ignored only when marked optional */
	return sp->p[0] == '-' ? 0 : ENOTSUP;
}


/**
 * Parse the value of an a=crypto line
 *
 * @param c   Tag, suite and key out
 * @param val "<tag> <suite> inline:<key>[|lifetime][|MKI:len] [params]"
 *
 * @return 0; EBADMSG for a malformed line (bad tag, base64, key length,
 *         lifetime or MKI syntax); ENOTSUP for a line we cannot use (unknown
 *         suite, an MKI, several keys, a parameter we cannot honour)
 */
int menc_crypto_decode(struct menc_crypto *c, const char *val)
{
	struct pl tag, suite, kp, sp;
	int err;

	if (!c || !val)
		return EINVAL;

	memset(c, 0, sizeof(*c));
	struct pl rest = {val, strlen(val)};
	if (!next_tok(&rest, &tag) || !next_tok(&rest, &suite) ||
	    !next_tok(&rest, &kp))
		return EBADMSG;
	if (!all_digits(&tag) || tag.l > TAG_DIGITS_MAX ||
	    !(c->tag = pl_u32(&tag)))
		return EBADMSG;

	bool known = false;
	for (auto &s : suites) {
		if (!pl_strcmp(&suite, s.name)) {
			c->suite = s.suite;
			known = true;
		}
	}
	if (!known)
		return ENOTSUP;

	/* several keys ("inline:..;inline:..") need MKIs: not for us */
	if (memchr(kp.p, ';', kp.l))
		return ENOTSUP;
	err = key_param_decode(c, &kp);
	if (err)
		goto out;

	/* session parameters, separated by white space */
	while (next_tok(&rest, &sp)) {
		err = session_param_check(&sp);
		if (err)
			goto out;
	}

 out:
	if (err)
		memset(c->key, 0, sizeof(c->key));
	return err;
}


/**
 * Parse an a=fingerprint value; only SHA-256 is accepted
 *
 * @param md  Digest out
 * @param val "sha-256 AB:CD:..." (hash name case ignored)
 *
 * @return 0, EBADMSG when malformed, ENOTSUP for another hash function
 */
int menc_fingerprint_decode(uint8_t md[MENC_FP_LEN], const char *val)
{
	struct pl hash, hex, extra;

	if (!md || !val)
		return EINVAL;
	struct pl rest = {val, strlen(val)};
	if (!next_tok(&rest, &hash) || !next_tok(&rest, &hex) ||
	    next_tok(&rest, &extra))
		return EBADMSG;
	if (pl_strcasecmp(&hash, "sha-256"))
		return ENOTSUP;
	if (hex.l != MENC_FP_LEN * 3 - 1)
		return EBADMSG;

	for (size_t i = 0; i < MENC_FP_LEN; i++) {
		const char *p = hex.p + i * 3;
		if (i + 1 < MENC_FP_LEN && p[2] != ':')
			return EBADMSG;
		if (!isxdigit((unsigned char)p[0]) ||
		    !isxdigit((unsigned char)p[1]))
			return EBADMSG;
		md[i] = (uint8_t)(ch_hex(p[0]) << 4 | ch_hex(p[1]));
	}
	return 0;
}


enum menc_setup menc_setup_decode(const char *val)
{
	if (!val)
		return MENC_SETUP_NONE;
	if (!str_casecmp(val, "actpass"))
		return MENC_SETUP_ACTPASS;
	if (!str_casecmp(val, "active"))
		return MENC_SETUP_ACTIVE;
	if (!str_casecmp(val, "passive"))
		return MENC_SETUP_PASSIVE;
	if (!str_casecmp(val, "holdconn"))
		return MENC_SETUP_HOLDCONN;
	return MENC_SETUP_NONE;
}


const char *menc_setup_name(enum menc_setup setup)
{
	switch (setup) {
	case MENC_SETUP_ACTPASS:  return "actpass";
	case MENC_SETUP_ACTIVE:   return "active";
	case MENC_SETUP_PASSIVE:  return "passive";
	case MENC_SETUP_HOLDCONN: return "holdconn";
	default:                  return "";
	}
}


/** True for the secure profiles RTP/SAVP(F) and UDP/TLS/RTP/SAVP(F) */
bool menc_proto_secure(const char *proto)
{
	return proto && (!str_casecmp(proto, "RTP/SAVP") ||
			 !str_casecmp(proto, "RTP/SAVPF") ||
			 !str_casecmp(proto, "UDP/TLS/RTP/SAVP") ||
			 !str_casecmp(proto, "UDP/TLS/RTP/SAVPF"));
}
