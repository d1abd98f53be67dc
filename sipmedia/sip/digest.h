/**
 * @file digest.h  SIP digest authentication (MD5 and SHA-256, qop=auth)
 *
 * Core thread only.
 */

#pragma once

/** Digest algorithms we answer */
enum digest_alg {
	DIGEST_MD5 = 0,
	DIGEST_SHA256,
};

enum {
	DIGEST_MAXSIZE = 32,  /**< largest digest [bytes] (SHA-256) */
};

struct sip_msg;
struct digauth;

/*
 * Digest computation. A password of the form "ha1:md5:<32 hex>" or
 * "ha1:sha-256:<64 hex>" (prefix and algorithm in any case) is a stored
 * HA1 and is used instead of hashing user, realm and password.
 */
enum digest_alg digest_alg_decode(const struct pl *name);
const char *digest_alg_name(enum digest_alg alg);
size_t digest_size(enum digest_alg alg);
int  digest_hash(uint8_t *md, enum digest_alg alg, const char *fmt, ...);
int  digest_ha1(uint8_t *ha1, enum digest_alg alg, const char *user,
		const struct pl *realm, const char *pass);
int  digest_response(uint8_t *resp, enum digest_alg alg, const uint8_t *ha1,
		     const struct pl *nonce, uint32_t nc,
		     const struct pl *cnonce, bool qop, const char *method,
		     const char *uri);

/*
 * Digest state of one client: the challenges seen per realm and the
 * credentials that answer them.
 */
int  digauth_alloc(struct digauth **authp, const char *user,
		   const char *pass);
int  digauth_set_credentials(struct digauth *auth, const char *user,
			     const char *pass);
int  digauth_challenge(struct digauth *auth, const struct sip_msg *msg);
void digauth_new_attempt(struct digauth *auth);
void digauth_reset(struct digauth *auth);
int  digauth_encode(struct mbuf *mb, struct digauth *auth, const char *met,
		    const char *uri);
bool digauth_has_challenge(const struct digauth *auth);
