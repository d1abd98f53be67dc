/**
 * @file dtls.cpp  DTLS-SRTP on the media socket: libre's DTLS listens on
 *                 the stream's own UDP socket, the peer's certificate must
 *                 match the SDP fingerprint before keys are exported into
 *                 SRTP
 *
 * Only the peer's signalled address gets the component's association: a
 * ClientHello from anywhere else is ignored once that address is known,
 * and one taken before it was known (a hello may beat the answer) is
 * dropped when it turns out to come from someone else. A stranger can
 * neither hold the port nor end the call by failing a handshake.
 */
#include <string.h>
#include <openssl/crypto.h>

#include <re.h>

#include "audio/alog.h"
#include "menc/menc.h"
#include "menc/menc_int.h"

static void conn_handler(const struct sa *peer, void *arg);


static bool raddr_known(const struct comp *c)
{
	return sa_isset(&c->raddr, SA_ALL);
}


/* the association talks to the peer's signalled address */
static bool from_peer(const struct comp *c)
{
	return c->tc && raddr_known(c) && sa_cmp(&c->tc_peer, &c->raddr,
						 SA_ALL);
}


static void drop_assoc(struct comp *c)
{
	c->tc = (struct tls_conn *)mem_deref(c->tc);
	c->estab = c->keyed = c->stale = false;
}


/* listen for DTLS on each component (a ClientHello may come before the
 * answer reaches us) */
int menc_dtls_prepare(struct menc_media *mm)
{
	struct tls *tls = menc_tls();
	int err = 0;

	if (!tls)
		return ENOMEM;
	for (unsigned i = 0; i < mm->ncomp && !err; i++) {
		struct comp *c = &mm->compv[i];
		if (!c->ds)
			err = dtls_listen(&c->ds, NULL, c->us, 2, LAYER_DTLS,
					  conn_handler, c);
	}
	return err;
}


static void dtls_key(struct comp *c)
{
	struct menc_media *mm = c->mm;
	uint8_t md[MENC_FP_LEN];
	uint8_t cli[MENC_KEY_SALT_LEN], srv[MENC_KEY_SALT_LEN];
	enum srtp_suite suite;

	if (!c->estab || c->keyed || mm->failed || !mm->have_rfp)
		return;
	if (!from_peer(c))
		return;   /* judged at start, when the peer's address is known */

	/* the certificate must be the one the peer's SDP announced */
	if (tls_peer_fingerprint(c->tc, TLS_FINGERPRINT_SHA256, md,
				 sizeof(md)) ||
	    CRYPTO_memcmp(md, mm->rfp, sizeof(md))) {
		menc_fail(mm, "dtls_srtp: fingerprint mismatch");
		return;
	}

	if (tls_srtp_keyinfo(c->tc, &suite, cli, sizeof(cli), srv,
			     sizeof(srv)) ||
	    (suite != SRTP_AES_CM_128_HMAC_SHA1_80 &&
	     suite != SRTP_AES_CM_128_HMAC_SHA1_32)) {
		menc_fail(mm, "dtls_srtp: no SRTP keys");
		return;
	}

	const int err = menc_install(c, suite, mm->active ? cli : srv,
				mm->active ? srv : cli, true, true);
	OPENSSL_cleanse(cli, sizeof(cli));
	OPENSSL_cleanse(srv, sizeof(srv));
	if (err) {
		menc_fail(mm, "dtls_srtp: SRTP setup failed");
		return;
	}

	for (unsigned i = 0; i < mm->ncomp; i++)
		if (!mm->compv[i].keyed)
			return;
	menc_emit_secure(mm, "dtls_srtp", suite);
}


static void estab_handler(void *arg)
{
	struct comp *c = (struct comp *)arg;

	c->estab = true;
	dtls_key(c);
}


static void dtls_recv(struct mbuf *mb, void *arg)
{
	(void)mb;
	(void)arg;
}


static void close_handler(int err, void *arg)
{
	struct comp *c = (struct comp *)arg;

	/* freed later, not from under its own handler */
	c->stale = true;
	if (!from_peer(c))
		au_info("menc: DTLS association with %J closed (%m)\n",
			&c->tc_peer, err);
	else if (!c->keyed)
		menc_fail(c->mm, "dtls_srtp: handshake failed");
	else
		au_info("menc: DTLS closed (%m)\n", err);
}


static void conn_handler(const struct sa *peer, void *arg)
{
	struct comp *c = (struct comp *)arg;
	struct menc_media *mm = c->mm;

	/* the client side never accepts */
	if (mm->failed || (mm->kind == MENC_KIND_DTLS && mm->active))
		return;
	if (raddr_known(c) && !sa_cmp(peer, &c->raddr, SA_ALL)) {
		/* debug only: anyone can send these */
		au_debug("menc: DTLS hello from %J ignored (not the peer)\n",
			 peer);
		return;
	}

	/* one association per component: the first hello holds it until
	 * the peer's address is known, then only the peer's does */
	if (c->tc) {
		if (!c->stale && (!raddr_known(c) || from_peer(c)))
			return;
		drop_assoc(c);
	}
	if (dtls_accept(&c->tc, menc_tls(), c->ds, estab_handler, dtls_recv,
			close_handler, c)) {
		menc_fail(mm, "dtls_srtp: accept failed");
		return;
	}
	c->tc_peer = *peer;
}


/**
 * Start the handshake of each component where we are the client; a
 * handshake that finished before the answer is checked now
 */
int menc_dtls_start(struct menc_media *mm)
{
	int err;

	if (mm->failed)
		return EPROTO;
	err = menc_dtls_prepare(mm);
	for (unsigned i = 0; i < mm->ncomp && !err; i++) {
		struct comp *c = &mm->compv[i];
		if (c->tc && (c->stale || !from_peer(c)))
			drop_assoc(c);
		if (c->tc) {
			dtls_key(c);
			continue;
		}
		if (!mm->active)
			continue;
		err = dtls_connect(&c->tc, menc_tls(), c->ds, &c->raddr,
				   estab_handler, dtls_recv, close_handler, c);
		if (!err)
			c->tc_peer = c->raddr;
	}
	return err;
}
