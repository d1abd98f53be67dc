/**
 * @file digest.cpp  SIP digest authentication (MD5 and SHA-256, qop=auth)
 *
 * The challenge's algorithm chooses the hash: "SHA-256" (in any case)
 * selects SHA-256, "MD5" or none MD5; other algorithms are not answered. The HA1 comes either from the user,
 * realm and password, or from a stored HA1 in the password text
 * ("ha1:md5:<hex>" or "ha1:sha-256:<hex>"). A stored HA1 that does not fit
 * the challenge never produces a response: it fails with EAUTH.
 */
#include <re.h>
#include <string.h>
#include <strings.h>
#include <openssl/evp.h>
#include "sip/digest.h"
#include "text.h"


/** One realm we have been challenged for */
struct realm {
	struct le le;
	char *realm;
	char *nonce;
	char *opaque;
	enum digest_alg alg;
	bool qop;
	bool proxy;       /* Proxy-Authorization rather than Authorization */
	bool answered;    /* credentials sent for it in this attempt       */
	uint32_t nc;
};

/** Digest state of one client */
struct digauth {
	struct list realml;
	char *user;
	char *pass;
};


enum digest_alg digest_alg_decode(const struct pl *name)
{
	if (name && !pl_strcasecmp(name, "sha-256"))
		return DIGEST_SHA256;

	return DIGEST_MD5;
}


const char *digest_alg_name(enum digest_alg alg)
{
	return alg == DIGEST_SHA256 ? "SHA-256" : "MD5";
}


size_t digest_size(enum digest_alg alg)
{
	return alg == DIGEST_SHA256 ? 32 : 16;
}


/**
 * Hash a formatted text
 *
 * @param md   Digest output, digest_size(alg) [bytes]
 * @param alg  Digest algorithm
 * @param fmt  Format text (libre printf)
 *
 * @return 0 if success, otherwise errorcode
 */
int digest_hash(uint8_t *md, enum digest_alg alg, const char *fmt, ...)
{
	const EVP_MD *type = alg == DIGEST_SHA256 ? EVP_sha256() : EVP_md5();
	unsigned int len = 0;
	struct mbuf *mb;
	va_list ap;
	int err;

	if (!md || !fmt)
		return EINVAL;

	mb = mbuf_alloc(256);
	if (!mb)
		return ENOMEM;

	va_start(ap, fmt);
	err = mbuf_vprintf(mb, fmt, ap);
	va_end(ap);
	if (err)
		goto out;

	if (!EVP_Digest(mb->buf, mb->end, md, &len, type, NULL) ||
	    len != digest_size(alg))
		err = EPROTO;

 out:
	mem_deref(mb);
	return err;
}


/* The stored HA1 must name the challenge's algorithm and hold exactly its
 * number of hexadecimal digits. */
static int stored_ha1(uint8_t *ha1, enum digest_alg alg, const char *rest)
{
	const char *prefix = alg == DIGEST_SHA256 ? "sha-256:" : "md5:";
	size_t plen = str_len(prefix);
	size_t size = digest_size(alg);

	if (str_len(rest) != plen + 2 * size ||
	    0 != strncasecmp(rest, prefix, plen))
		return EAUTH;

	rest += plen;
	for (size_t i = 0; i < size; i++) {
		int hi = hex_digit(rest[2 * i]), lo = hex_digit(rest[2 * i + 1]);

		if (hi < 0 || lo < 0)
			return EAUTH;

		ha1[i] = (uint8_t)(hi << 4 | lo);
	}

	return 0;
}


/**
 * Compute HA1 for a realm
 *
 * @param ha1    Output, digest_size(alg) [bytes]
 * @param alg    Digest algorithm of the challenge
 * @param user   User name
 * @param realm  Realm of the challenge
 * @param pass   Password, or a stored HA1 text ("ha1:<alg>:<hex>")
 *
 * @return 0 if success, EAUTH for a stored HA1 that does not fit
 */
int digest_ha1(uint8_t *ha1, enum digest_alg alg, const char *user,
	       const struct pl *realm, const char *pass)
{
	if (!ha1 || !user || !realm || !pass)
		return EINVAL;

	if (str_len(pass) > 4 && 0 == strncasecmp(pass, "ha1:", 4))
		return stored_ha1(ha1, alg, pass + 4);

	return digest_hash(ha1, alg, "%s:%r:%s", user, realm, pass);
}


/**
 * Compute the digest response
 *
 * @param resp    Output, digest_size(alg) [bytes]
 * @param alg     Digest algorithm
 * @param ha1     HA1, digest_size(alg) [bytes]
 * @param nonce   Server nonce
 * @param nc      Nonce count (qop only)
 * @param cnonce  Client nonce (qop only)
 * @param qop     True for qop "auth"
 * @param method  Request method
 * @param uri     Digest URI (the Request-URI)
 *
 * @return 0 if success, otherwise errorcode
 */
int digest_response(uint8_t *resp, enum digest_alg alg, const uint8_t *ha1,
		    const struct pl *nonce, uint32_t nc,
		    const struct pl *cnonce, bool qop, const char *method,
		    const char *uri)
{
	uint8_t ha2[DIGEST_MAXSIZE];
	size_t size = digest_size(alg);
	int err;

	if (!resp || !ha1 || !nonce || !method || !uri || (qop && !cnonce))
		return EINVAL;

	err = digest_hash(ha2, alg, "%s:%s", method, uri);
	if (err)
		return err;

	if (qop)
		return digest_hash(resp, alg, "%w:%r:%08x:%r:auth:%w",
				   ha1, size, nonce, nc, cnonce, ha2, size);

	return digest_hash(resp, alg, "%w:%r:%w", ha1, size, nonce, ha2, size);
}


static void realm_destructor(void *arg)
{
	struct realm *r = (struct realm *)arg;

	list_unlink(&r->le);
	mem_deref(r->realm);
	mem_deref(r->nonce);
	mem_deref(r->opaque);
}


static void destructor(void *arg)
{
	struct digauth *auth = (struct digauth *)arg;

	list_flush(&auth->realml);
	mem_deref(auth->user);
	mem_deref(auth->pass);
}


/**
 * Allocate the digest state of a client
 *
 * @param authp  Pointer to allocated state
 * @param user   User name (may be NULL: challenges are then refused)
 * @param pass   Password or stored HA1 text
 *
 * @return 0 if success, otherwise errorcode
 */
int digauth_alloc(struct digauth **authp, const char *user, const char *pass)
{
	struct digauth *auth;
	int err;

	if (!authp)
		return EINVAL;

	auth = (struct digauth *)mem_zalloc(sizeof(*auth), destructor);
	if (!auth)
		return ENOMEM;

	err = digauth_set_credentials(auth, user, pass);
	if (err)
		mem_deref(auth);
	else
		*authp = auth;

	return err;
}


/**
 * Replace the credentials; the challenges seen so far are forgotten
 *
 * @param auth  Digest state
 * @param user  User name
 * @param pass  Password or stored HA1 text
 *
 * @return 0 if success, otherwise errorcode
 */
int digauth_set_credentials(struct digauth *auth, const char *user,
			    const char *pass)
{
	char *u = NULL, *p = NULL;
	int err = 0;

	if (!auth)
		return EINVAL;

	if (user)
		err = str_dup(&u, user);
	if (pass && !err)
		err = str_dup(&p, pass);
	if (err) {
		mem_deref(u);
		mem_deref(p);
		return err;
	}

	mem_deref(auth->user);
	mem_deref(auth->pass);
	auth->user = u;
	auth->pass = p;
	digauth_reset(auth);

	return 0;
}


static struct realm *realm_find(const struct digauth *auth,
				const struct pl *name)
{
	for (struct le *le = auth->realml.head; le; le = le->next) {
		struct realm *r = (struct realm *)le->data;

		if (!pl_strcmp(name, r->realm))
			return r;
	}

	return NULL;
}


/* qop is a list of tokens; we speak "auth" only */
static bool qop_has_auth(const struct pl *qop)
{
	struct pl v = *qop, tok;

	while (!re_regex(v.p, v.l, "[ \t,]*[^ \t,]+", NULL, &tok)) {
		if (!pl_strcasecmp(&tok, "auth"))
			return true;
		pl_advance(&v, tok.p + tok.l - v.p);
	}

	return false;
}


enum {
	CHALL_MAX = 8,   /* digest challenges taken from one response */
};

/* One digest challenge of a response that we could answer */
struct chall {
	struct httpauth_digest_chall ch;
	enum digest_alg alg;
	bool proxy;
};

struct chall_state {
	struct digauth *auth;
	struct chall v[CHALL_MAX];
	unsigned n;
	bool unusable;   /* a digest challenge we cannot answer was seen */
};


/* The algorithm a challenge names; false for one we do not speak (the
 * "-sess" variants, SHA-512-256, ...). No algorithm means MD5. */
static bool chall_alg(const struct pl *name, enum digest_alg *alg)
{
	if (!pl_isset(name) || !pl_strcasecmp(name, "md5")) {
		*alg = DIGEST_MD5;
		return true;
	}
	if (!pl_strcasecmp(name, "sha-256")) {
		*alg = DIGEST_SHA256;
		return true;
	}

	return false;
}


static bool chall_handler(const struct sip_hdr *hdr, const struct sip_msg *msg,
			  void *arg)
{
	struct chall_state *st = (struct chall_state *)arg;
	struct chall *c;
	(void)msg;

	if (st->n >= CHALL_MAX)
		return true;

	c = &st->v[st->n];
	if (httpauth_digest_challenge_decode(&c->ch, &hdr->val))
		return false;  /* another scheme: not ours to answer */

	if ((pl_isset(&c->ch.qop) && !qop_has_auth(&c->ch.qop)) ||
	    !chall_alg(&c->ch.algorithm, &c->alg)) {
		st->unusable = true;
		return false;
	}

	c->proxy = hdr->id == SIP_HDR_PROXY_AUTHENTICATE;
	++st->n;

	return false;
}


/* A stored HA1 answers only its own algorithm; a password answers any */
static bool alg_answerable(const struct digauth *auth, enum digest_alg alg)
{
	const char *p = auth->pass;

	if (str_len(p) <= 4 || strncasecmp(p, "ha1:", 4))
		return true;

	p += 4;
	if (!strncasecmp(p, "sha-256:", 8))
		return alg == DIGEST_SHA256;
	if (!strncasecmp(p, "md5:", 4))
		return alg == DIGEST_MD5;

	return false;
}


/* Take one challenge: the realm's nonce, algorithm and kind */
static int chall_take(struct digauth *auth, const struct chall *c)
{
	const struct httpauth_digest_chall *ch = &c->ch;
	struct realm *r;
	bool stale;
	int err;

	stale = pl_isset(&ch->stale) && !pl_strcasecmp(&ch->stale, "true");
	r = realm_find(auth, &ch->realm);

	/* Our answer for this realm was refused: asking again with the same
	 * credentials would only repeat the refusal. */
	if (r && r->answered && !stale)
		return EAUTH;

	if (!r) {
		r = (struct realm *)mem_zalloc(sizeof(*r), realm_destructor);
		if (!r)
			return ENOMEM;
		list_append(&auth->realml, &r->le, r);
		err = pl_strdup(&r->realm, &ch->realm);
		if (err) {
			mem_deref(r);
			return err;
		}
	}

	r->nonce = (char *)mem_deref(r->nonce);
	r->opaque = (char *)mem_deref(r->opaque);
	err = pl_strdup(&r->nonce, &ch->nonce);
	if (!err && pl_isset(&ch->opaque))
		err = pl_strdup(&r->opaque, &ch->opaque);
	if (err)
		return err;

	r->alg = c->alg;
	r->qop = pl_isset(&ch->qop);
	r->proxy = c->proxy;
	r->answered = true;
	r->nc = 0;

	return 0;
}


/**
 * Take the challenges of a 401 or 407 response. A server may offer one
 * realm with several algorithms (RFC 7616 3.7, RFC 8760): each realm is
 * answered once, with the strongest algorithm our credentials can answer
 * (SHA-256 before MD5), whatever the order of the challenges.
 *
 * @param auth  Digest state
 * @param msg   The 401/407 response
 *
 * @return 0 to send the request again with credentials, EAUTH when the
 *         credentials were refused (or there are none, or a stored HA1
 *         fits none of the algorithms), ENOTSUP for challenges we cannot
 *         answer, EBADMSG for a response without one
 */
int digauth_challenge(struct digauth *auth, const struct sip_msg *msg)
{
	struct chall_state st;
	bool taken[CHALL_MAX] = {false};
	unsigned used = 0;

	if (!auth || !msg)
		return EINVAL;

	if (!auth->user || !auth->pass)
		return EAUTH;

	memset(&st, 0, sizeof(st));
	st.auth = auth;
	(void)sip_msg_hdr_apply(msg, true, SIP_HDR_WWW_AUTHENTICATE,
				chall_handler, &st);
	(void)sip_msg_hdr_apply(msg, true, SIP_HDR_PROXY_AUTHENTICATE,
				chall_handler, &st);

	if (!st.n)
		return st.unusable ? ENOTSUP : EBADMSG;

	for (unsigned i = 0; i < st.n; i++) {
		const struct chall *best = NULL;
		int err;

		if (taken[i])
			continue;

		/* every challenge of the same realm and kind */
		for (unsigned j = i; j < st.n; j++) {
			const struct chall *c = &st.v[j];

			if (c->proxy != st.v[i].proxy ||
			    pl_cmp(&c->ch.realm, &st.v[i].ch.realm))
				continue;
			taken[j] = true;
			if (!alg_answerable(auth, c->alg))
				continue;
			if (!best || (c->alg == DIGEST_SHA256 &&
				      best->alg != DIGEST_SHA256))
				best = c;
		}

		if (!best)
			continue;

		err = chall_take(auth, best);
		if (err)
			return err;
		++used;
	}

	/* nothing our credentials can answer */
	return used ? 0 : EAUTH;
}


/**
 * Start a new attempt (a refresh or a retry): the nonces we hold may be
 * answered once more before a refusal counts.
 *
 * @param auth  Digest state
 */
void digauth_new_attempt(struct digauth *auth)
{
	if (!auth)
		return;

	for (struct le *le = auth->realml.head; le; le = le->next)
		((struct realm *)le->data)->answered = false;
}


/**
 * Forget every challenge seen
 *
 * @param auth  Digest state
 */
void digauth_reset(struct digauth *auth)
{
	if (auth)
		list_flush(&auth->realml);
}


bool digauth_has_challenge(const struct digauth *auth)
{
	return auth ? auth->realml.head != NULL : false;
}


/**
 * Print the Authorization/Proxy-Authorization headers of a request
 *
 * @param mb    Buffer to print into
 * @param auth  Digest state
 * @param met   Request method
 * @param uri   Request-URI
 *
 * @return 0 if success, EAUTH for a stored HA1 that does not fit
 */
int digauth_encode(struct mbuf *mb, struct digauth *auth, const char *met,
		   const char *uri)
{
	int err = 0;

	if (!mb || !auth || !met || !uri)
		return EINVAL;

	for (struct le *le = auth->realml.head; le && !err; le = le->next) {
		struct realm *r = (struct realm *)le->data;
		uint8_t ha1[DIGEST_MAXSIZE], resp[DIGEST_MAXSIZE];
		size_t size = digest_size(r->alg);
		char cnonce[17];
		struct pl realm, nonce, cn;

		pl_set_str(&realm, r->realm);
		pl_set_str(&nonce, r->nonce);
		(void)re_snprintf(cnonce, sizeof(cnonce), "%016llx",
				  (unsigned long long)rand_u64());
		pl_set_str(&cn, cnonce);

		err = digest_ha1(ha1, r->alg, auth->user, &realm, auth->pass);
		if (err)
			break;

		++r->nc;
		err = digest_response(resp, r->alg, ha1, &nonce, r->nc, &cn,
				      r->qop, met, uri);
		if (err)
			break;

		if (!err)
			err = mbuf_printf(mb, "%s: Digest username=\"%s\""
					  ", realm=\"%s\", nonce=\"%s\""
					  ", uri=\"%s\", response=\"%w\""
					  ", algorithm=%s",
					  r->proxy ? "Proxy-Authorization"
					  : "Authorization",
					  auth->user, r->realm, r->nonce, uri,
					  resp, size, digest_alg_name(r->alg));
		if (!err && r->opaque)
			err = mbuf_printf(mb, ", opaque=\"%s\"", r->opaque);
		if (!err && r->qop)
			err = mbuf_printf(mb, ", qop=auth, nc=%08x"
					  ", cnonce=\"%s\"", r->nc, cnonce);
		if (!err)
			err = mbuf_write_str(mb, "\r\n");
	}

	return err;
}
