/**
 * @file bench_registrar.h  A digest registrar in the benchmark's own
 *                          process, and a counter of finished
 *                          registrations that stops the loop at ACCOUNTS
 *
 * Shared by the registration benchmarks; header-only, one translation
 * unit each.
 */
#pragma once

#include <re.h>
#include "sip/sip_ua.h"

namespace bench {

// Plays both ends of SIP registration over loopback UDP: `stack` makes a SIP instance,
// `registrar_handler` challenges a request and then checks its digest, and `event_handler` counts
// outcomes at the client end. The registrar handler's argument must be a `Registrar` whose `sip`
// is set before the first request arrives, since the replies go out through it.
enum { ACCOUNTS = 50 };

struct Registrar {
	struct sip *sip = nullptr;
	struct sip_lsnr *lsnr = nullptr;
	struct sa addr;
	uint32_t nonce = 0;
};

inline bool registrar_handler(const struct sip_msg *msg, void *arg)
{
	auto *r = static_cast<Registrar *>(arg);
	const struct sip_hdr *auth = sip_msg_hdr(msg, SIP_HDR_AUTHORIZATION);
	const struct sip_hdr *contact = sip_msg_hdr(msg, SIP_HDR_CONTACT);
	struct httpauth_digest_resp resp;

	// Credentials that are absent or do not parse both get a new challenge, so a client that
	// starts without them needs two requests per registration.
	if (!auth || httpauth_digest_response_decode(&resp, &auth->val)) {
		(void)sip_replyf(r->sip, msg, 401, "Unauthorized",
				 "WWW-Authenticate: Digest realm=\"orkiv.test\""
				 ", nonce=\"%08x%08x\", qop=\"auth\"\r\n"
				 "Content-Length: 0\r\n\r\n", ++r->nonce,
				 rand_u32());
		return true;
	}

	/* check the answer as a registrar would */
	uint8_t ha1[DIGEST_MAXSIZE], want[DIGEST_MAXSIZE];
	struct pl realm = PL("orkiv.test");
	// The password is derived, not looked up: user `u7` must register with `u7-secret`. The
	// 16-byte MD5 result prints as 32 hex digits plus the terminator.
	char user[64], pass[80], uri[64], hex[2 * DIGEST_MAXSIZE + 1];
	(void)pl_strcpy(&resp.username, user, sizeof(user));
	(void)pl_strcpy(&resp.uri, uri, sizeof(uri));
	(void)re_snprintf(pass, sizeof(pass), "%s-secret", user);
	(void)digest_ha1(ha1, DIGEST_MD5, user, &realm, pass);
	(void)digest_response(want, DIGEST_MD5, ha1, &resp.nonce,
			      pl_x32(&resp.nc), &resp.cnonce, true,
			      "REGISTER", uri);
	(void)re_snprintf(hex, sizeof(hex), "%w", want, (size_t)16);
	if (pl_strcmp(&resp.response, hex)) {
		(void)sip_reply(r->sip, msg, 403, "Forbidden");
		return true;
	}

	(void)sip_replyf(r->sip, msg, 200, "OK", "Contact: %r\r\n"
			 "Content-Length: 0\r\n\r\n",
			 contact ? &contact->val : &pl_null);
	return true;
}

inline void exit_handler(void *arg)
{
	(void)arg;
}

inline struct sip *stack(const char *name)
{
	struct sip *sip = nullptr;
	struct sa laddr;

	(void)sa_set_str(&laddr, "127.0.0.1", 0);
	if (sip_alloc(&sip, NULL, 256, 256, 32, name, exit_handler, NULL))
		return nullptr;
	(void)sip_transp_add(sip, SIP_TRANSP_UDP, &laddr);
	return sip;
}

// Nothing here sets this back to zero; a further round in the same process has to start by doing
// so.
inline unsigned registered;

inline void event_handler(enum sipua_event ev, struct ua *ua, unsigned ix,
		   const char *text, const struct sip_msg *msg, void *arg)
{
	(void)ua;
	(void)ix;
	(void)text;
	(void)msg;
	(void)arg;

	if (ev == SIPUA_EV_REGISTER_OK || ev == SIPUA_EV_REGISTER_FAIL) {
		// Failures count too, so refused accounts cannot keep the loop running. Equality cancels
		// on the 50th outcome alone.
		if (++registered == ACCOUNTS)
			re_cancel();
	}
}


} // namespace bench
