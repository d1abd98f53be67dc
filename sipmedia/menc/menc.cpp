/**
 * @file menc.cpp  Media encryption of one audio stream: offer/answer
 *                 outcome, SDES keys, DTLS-SRTP on the media socket, and the
 *                 protect/unprotect filter on the stream's UDP sockets
 *
 * The filter is a libre UDP helper on the RTP socket (and on the RTCP
 * socket without rtcp-mux). libre's DTLS listens on the same socket as a
 * helper of its own: it takes datagrams whose first byte is 20-63 (RFC 5764
 * 5.1.2), the filter only touches 128-191 (RTP and RTCP), so one socket
 * carries both and the handshake goes where the media goes.
 */
#include <atomic>
#include <mutex>
#include <new>
#include <string.h>
#include <strings.h>
#include <openssl/crypto.h>

#include <re.h>

#include "audio/stream.h"
#include "audio/alog.h"
#include "menc/menc.h"
#include "menc/menc_int.h"

enum {
	LAYER_SRTP = 20,
	LAYER_DTLS = 20,
	CRYPTO_LINE_MAX = 128,
	FP_TEXT_MAX = 128,
	NCOMP = 2,
};

/* What the filter does with packets */
enum neg_state {
	NEG_PENDING = 0,   /* no outcome yet: drop media                  */
	NEG_PLAIN,         /* plain RTP agreed: pass                      */
	NEG_SECURE,        /* protect/unprotect; drop while keys missing  */
};

struct menc_media;

/* One transport component: RTP (with RTCP when muxed) or RTCP alone */
struct comp {
	struct menc_media *mm;
	struct udp_sock *us;
	struct udp_helper *uh;
	struct dtls_sock *ds;
	struct tls_conn *tc;
	struct srtp *tx, *tx_c;    /* RTP, RTCP; under mm->mtx */
	struct srtp *rx, *rx_c;    /* core thread              */
	struct sa raddr;
	bool rtcp_only;
	bool estab;
	bool keyed;
};

struct menc_media {
	enum menc_mode mode;
	enum menc_kind kind;
	struct stream *strm;
	unsigned ncomp;
	struct comp compv[NCOMP];

	std::mutex mtx;            /* neg and tx contexts */
	enum neg_state neg;

	/* SDES: our two offered lines (or the one answered), the peer's */
	struct menc_crypto lcrypto[2];
	unsigned lcryptoc;
	const struct menc_crypto *lsel;
	struct menc_crypto rcrypto;
	bool rcrypto_set;
	bool installed;            /* inst_l / inst_r are in the contexts */
	struct menc_crypto inst_l, inst_r;
	bool rekey;

	/* DTLS */
	bool active;               /* we send the ClientHello */
	uint8_t rfp[MENC_FP_LEN];
	bool have_rfp;
	bool failed;

	bool secure;
	char proto[24];
	char reason[64];

	std::atomic<uint32_t> tx_protected, rx_unprotected, rx_auth_fail,
		rx_dropped, tx_dropped;

	menc_event_h *eventh;
	void *arg;
};


static void dummy_event(enum menc_event ev, const char *info, void *arg)
{
	(void)ev;
	(void)info;
	(void)arg;
}


static void destructor(void *arg)
{
	struct menc_media *mm = (struct menc_media *)arg;

	for (unsigned i = 0; i < NCOMP; i++) {
		struct comp *c = &mm->compv[i];
		mem_deref(c->uh);
		mem_deref(c->tc);
		mem_deref(c->ds);
		mem_deref(c->tx);
		mem_deref(c->rx);
		mem_deref(c->tx_c);
		mem_deref(c->rx_c);
	}
	memset(mm->lcrypto, 0, sizeof(mm->lcrypto));
	memset(&mm->rcrypto, 0, sizeof(mm->rcrypto));
	memset(&mm->inst_l, 0, sizeof(mm->inst_l));
	memset(&mm->inst_r, 0, sizeof(mm->inst_r));
	mm->~menc_media();
}


/* RFC 5761 4: payload types 64-95 (192-223 with the marker bit) */
static bool is_rtcp(const struct mbuf *mb)
{
	const uint8_t pt = mb->buf[mb->pos + 1] & 0x7f;
	return pt >= 64 && pt <= 95;
}


/* RTP and RTCP start with version 2 (RFC 5764 5.1.2: 128-191); shorter
 * than two bytes is nothing the RTP stack would take either */
static bool is_rtp_or_rtcp(const struct mbuf *mb)
{
	if (mbuf_get_left(mb) < 2)
		return false;
	const uint8_t b = mb->buf[mb->pos];
	return b >= 128 && b <= 191;
}


static bool send_handler(int *err, struct sa *dst, struct mbuf *mb,
			 void *arg)
{
	struct comp *c = (struct comp *)arg;
	struct menc_media *mm = c->mm;
	(void)dst;

	if (!is_rtp_or_rtcp(mb))
		return false;      /* DTLS records pass as they are */

	std::lock_guard<std::mutex> lk(mm->mtx);
	if (mm->neg == NEG_PLAIN)
		return false;
	if (mm->neg == NEG_PENDING || !c->tx) {
		mm->tx_dropped++;
		*err = 0;
		return true;       /* nothing leaves unprotected */
	}

	const size_t pos = mb->pos;
	const int e = (c->rtcp_only || is_rtcp(mb)) ?
		srtcp_encrypt(c->tx_c, mb) : srtp_encrypt(c->tx, mb);
	mb->pos = pos;
	if (e) {
		*err = e;
		return true;
	}
	mm->tx_protected++;
	return false;
}


static bool recv_handler(struct sa *src, struct mbuf *mb, void *arg)
{
	struct comp *c = (struct comp *)arg;
	struct menc_media *mm = c->mm;
	enum neg_state neg;
	(void)src;

	if (!is_rtp_or_rtcp(mb))
		return false;

	{
		std::lock_guard<std::mutex> lk(mm->mtx);
		neg = mm->neg;
	}
	if (neg == NEG_PLAIN)
		return false;
	if (neg == NEG_PENDING || !c->rx) {
		mm->rx_dropped++;
		return true;
	}

	const size_t pos = mb->pos;
	const int e = (c->rtcp_only || is_rtcp(mb)) ?
		srtcp_decrypt(c->rx_c, mb) : srtp_decrypt(c->rx, mb);
	mb->pos = pos;
	if (e) {
		mm->rx_auth_fail++;
		return true;       /* dropped: never reaches the receiver */
	}
	mm->rx_unprotected++;
	return false;
}


static int dtls_prepare(struct menc_media *mm);


/**
 * A media-encryption object for one audio stream (core thread)
 *
 * @param mmp      Object out
 * @param mode     The account's mode
 * @param strm     The audio object's stream (outlives this object)
 * @param rtcp_mux RTCP multiplexed on the RTP port (as the stream was made)
 * @param eventh   Event handler, or NULL
 * @param arg      Handler argument
 *
 * @return 0 or errno
 */
int menc_media_alloc(struct menc_media **mmp, enum menc_mode mode,
		     struct stream *strm, bool rtcp_mux,
		     menc_event_h *eventh, void *arg)
{
	struct menc_media *mm;
	int err = 0;

	if (!mmp || !strm || mode > MENC_DTLS_SRTP)
		return EINVAL;
	if (rtcp_mux != stream_rtcp_mux(strm))
		return EINVAL;

	void *mem = mem_zalloc(sizeof(*mm), destructor);
	if (!mem)
		return ENOMEM;
	mm = new (mem) menc_media();

	mm->mode = mode;
	mm->strm = strm;
	mm->eventh = eventh ? eventh : dummy_event;
	mm->arg = arg;
	mm->ncomp = rtcp_mux ? 1 : 2;

	for (unsigned i = 0; i < mm->ncomp; i++) {
		struct comp *c = &mm->compv[i];
		c->mm = mm;
		c->rtcp_only = i == 1;
		c->us = stream_udp(strm, c->rtcp_only);
		if (!c->us) {
			err = ENOTCONN;
			goto out;
		}
		err = udp_register_helper(&c->uh, c->us, LAYER_SRTP,
					  send_handler, recv_handler, c);
		if (err)
			goto out;
	}

	/* our SDES keys, one per offered suite */
	mm->lcrypto[0].tag = 1;
	mm->lcrypto[0].suite = SRTP_AES_CM_128_HMAC_SHA1_80;
	mm->lcrypto[1].tag = 2;
	mm->lcrypto[1].suite = SRTP_AES_CM_128_HMAC_SHA1_32;
	rand_bytes(mm->lcrypto[0].key, sizeof(mm->lcrypto[0].key));
	rand_bytes(mm->lcrypto[1].key, sizeof(mm->lcrypto[1].key));
	mm->lcryptoc = 2;

	str_ncpy(mm->proto, "RTP/AVP", sizeof(mm->proto));

	/* the DTLS helper joins the socket now, before "Audio TX" walks its
	 * helper list from another thread */
	if (mode == MENC_DTLS_SRTP)
		err = dtls_prepare(mm);

 out:
	if (err)
		mem_deref(mm);
	else
		*mmp = mm;
	return err;
}


static void set_neg(struct menc_media *mm, enum neg_state neg,
		    enum menc_kind kind)
{
	std::lock_guard<std::mutex> lk(mm->mtx);
	mm->neg = neg;
	mm->kind = kind;
	if (neg == NEG_PLAIN)
		mm->secure = false;
}


static int refuse(struct menc_media *mm, const char *reason)
{
	str_ncpy(mm->reason, reason, sizeof(mm->reason));
	return EPROTO;
}


static int add_crypto(const struct menc_crypto *c, menc_attr_h *attrh,
		      void *arg)
{
	char line[CRYPTO_LINE_MAX];
	int err = menc_crypto_encode(line, sizeof(line), c);
	if (!err)
		err = attrh("crypto", line, arg);
	memset(line, 0, sizeof(line));
	return err;
}


static int add_dtls(struct menc_media *mm, enum menc_setup setup,
		    menc_attr_h *attrh, void *arg)
{
	char fp[FP_TEXT_MAX];
	int err = menc_fingerprint_local(fp, sizeof(fp));
	if (err)
		return err;
	err = attrh("fingerprint", fp, arg);
	err |= attrh("setup", menc_setup_name(setup), arg);
	(void)mm;
	return err;
}


static void conn_handler(const struct sa *peer, void *arg);


/* listen for DTLS on each component (a ClientHello may come before the
 * answer reaches us) */
static int dtls_prepare(struct menc_media *mm)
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


static void rekey_local(struct menc_media *mm)
{
	for (unsigned i = 0; i < mm->lcryptoc; i++)
		rand_bytes(mm->lcrypto[i].key, sizeof(mm->lcrypto[i].key));
	mm->rekey = false;
}


/**
 * Our offer: the transport profile is menc_media_proto() afterwards
 *
 * @param mm    Object
 * @param attrh Called for each attribute to add to the m= section
 * @param arg   Handler argument
 *
 * @return 0 or errno
 */
int menc_media_offer(struct menc_media *mm, menc_attr_h *attrh, void *arg)
{
	int err = 0;

	if (!mm || !attrh)
		return EINVAL;

	mm->reason[0] = '\0';
	if (mm->rekey)
		rekey_local(mm);

	switch (mm->mode) {

	case MENC_NONE:
		str_ncpy(mm->proto, "RTP/AVP", sizeof(mm->proto));
		break;

	case MENC_SRTP:
	case MENC_SRTP_MAND:
		/* best effort rides on RTP/AVP so that plain peers answer */
		str_ncpy(mm->proto, mm->mode == MENC_SRTP ? "RTP/AVP" :
			 "RTP/SAVP", sizeof(mm->proto));
		mm->lcryptoc = 2;
		mm->lcrypto[0].suite = SRTP_AES_CM_128_HMAC_SHA1_80;
		mm->lcrypto[1].suite = SRTP_AES_CM_128_HMAC_SHA1_32;
		mm->lcrypto[0].tag = 1;
		mm->lcrypto[1].tag = 2;
		for (unsigned i = 0; i < mm->lcryptoc && !err; i++)
			err = add_crypto(&mm->lcrypto[i], attrh, arg);
		break;

	case MENC_DTLS_SRTP:
		str_ncpy(mm->proto, "UDP/TLS/RTP/SAVP", sizeof(mm->proto));
		err = dtls_prepare(mm);
		if (!err)
			err = add_dtls(mm, MENC_SETUP_ACTPASS, attrh, arg);
		break;
	}

	return err;
}


static int take_fingerprint(struct menc_media *mm, const char *val)
{
	uint8_t md[MENC_FP_LEN];

	if (menc_fingerprint_decode(md, val))
		return refuse(mm, "Bad fingerprint");
	if (mm->have_rfp && memcmp(md, mm->rfp, sizeof(md))) {
		/* a new certificate: a new association */
		for (unsigned i = 0; i < mm->ncomp; i++) {
			struct comp *c = &mm->compv[i];
			c->tc = (struct tls_conn *)mem_deref(c->tc);
			c->estab = c->keyed = false;
		}
	}
	memcpy(mm->rfp, md, sizeof(md));
	mm->have_rfp = true;
	return 0;
}


/* the peer's key: a changed key means a new receive context at start */
static void take_rcrypto(struct menc_media *mm, const struct menc_crypto *rc)
{
	mm->rcrypto = *rc;
	mm->rcrypto_set = true;
}


/**
 * The peer's answer to our offer
 *
 * @param mm  Object
 * @param ans The answer's m= section
 *
 * @return 0 (secure or plain, see menc_media_kind()), or EPROTO: the call
 *         cannot go on (menc_media_reason() says why)
 */
int menc_media_answered(struct menc_media *mm, const struct menc_rsdp *ans)
{
	int err;

	if (!mm || !ans)
		return EINVAL;

	mm->reason[0] = '\0';
	const bool savp = menc_proto_secure(ans->proto);

	switch (mm->mode) {

	case MENC_NONE:
		if (savp)
			return refuse(mm, "Unexpected secure answer");
		set_neg(mm, NEG_PLAIN, MENC_KIND_PLAIN);
		return 0;

	case MENC_SRTP:
	case MENC_SRTP_MAND:
		if (!ans->cryptoc) {
			if (mm->mode == MENC_SRTP_MAND || savp)
				return refuse(mm, "Media encryption "
					      "required");
			set_neg(mm, NEG_PLAIN, MENC_KIND_PLAIN);
			return 0;
		}
		{
			struct menc_crypto rc;
			if (ans->cryptoc != 1 ||
			    menc_crypto_decode(&rc, ans->cryptov[0]))
				return refuse(mm, "Bad crypto answer");
			const struct menc_crypto *sel = NULL;
			for (unsigned i = 0; i < mm->lcryptoc; i++)
				if (mm->lcrypto[i].tag == rc.tag &&
				    mm->lcrypto[i].suite == rc.suite)
					sel = &mm->lcrypto[i];
			if (!sel) {
				memset(&rc, 0, sizeof(rc));
				return refuse(mm, "Bad crypto answer");
			}
			mm->lsel = sel;
			take_rcrypto(mm, &rc);
			memset(&rc, 0, sizeof(rc));
		}
		set_neg(mm, NEG_SECURE, MENC_KIND_SDES);
		return 0;

	case MENC_DTLS_SRTP:
		if (!ans->fingerprint) {
			if (savp)
				return refuse(mm, "Missing fingerprint");
			set_neg(mm, NEG_PLAIN, MENC_KIND_PLAIN);
			return 0;
		}
		err = take_fingerprint(mm, ans->fingerprint);
		if (err)
			return err;
		switch (menc_setup_decode(ans->setup)) {
		case MENC_SETUP_PASSIVE:
			mm->active = true;
			break;
		case MENC_SETUP_ACTIVE:
		case MENC_SETUP_NONE:   /* the answerer is active */
			mm->active = false;
			break;
		default:
			return refuse(mm, "Bad setup answer");
		}
		set_neg(mm, NEG_SECURE, MENC_KIND_DTLS);
		return 0;
	}
	return EINVAL;
}


/* first offered line we can use */
static bool pick_crypto(const struct menc_rsdp *offer, struct menc_crypto *rc)
{
	for (size_t i = 0; i < offer->cryptoc; i++) {
		if (!offer->cryptov[i])
			continue;
		if (!menc_crypto_decode(rc, offer->cryptov[i]))
			return true;
	}
	return false;
}


/**
 * Answer a peer's offer: the profile of our answer is menc_media_proto()
 *
 * @param mm    Object
 * @param offer The offer's m= section
 * @param attrh Called for each attribute to add to the answer
 * @param arg   Handler argument
 *
 * @return 0, or EPROTO: refuse the offer with 488 (menc_media_reason())
 */
int menc_media_answer(struct menc_media *mm, const struct menc_rsdp *offer,
		      menc_attr_h *attrh, void *arg)
{
	struct menc_crypto rc;
	int err;

	if (!mm || !offer || !attrh)
		return EINVAL;

	mm->reason[0] = '\0';
	if (mm->rekey)
		rekey_local(mm);

	const bool savp = menc_proto_secure(offer->proto);
	const bool dtls_proto = offer->proto &&
		!strncasecmp(offer->proto, "UDP/TLS/", 8);

	if (!offer->proto)
		return refuse(mm, "No transport profile");

	/* DTLS-SRTP when we run it and the peer offers it */
	if (offer->fingerprint && dtls_proto) {
		if (mm->mode != MENC_DTLS_SRTP)
			return refuse(mm, "DTLS-SRTP not enabled");
		err = take_fingerprint(mm, offer->fingerprint);
		if (err)
			return err;
		enum menc_setup ours;
		switch (menc_setup_decode(offer->setup)) {
		case MENC_SETUP_ACTIVE:
			mm->active = false;
			ours = MENC_SETUP_PASSIVE;
			break;
		case MENC_SETUP_PASSIVE:
		case MENC_SETUP_ACTPASS:
		case MENC_SETUP_NONE:
			mm->active = true;
			ours = MENC_SETUP_ACTIVE;
			break;
		default:
			return refuse(mm, "Bad setup offer");
		}
		err = dtls_prepare(mm);
		if (!err)
			err = add_dtls(mm, ours, attrh, arg);
		if (err)
			return err;
		str_ncpy(mm->proto, offer->proto, sizeof(mm->proto));
		set_neg(mm, NEG_SECURE, MENC_KIND_DTLS);
		return 0;
	}
	if (dtls_proto)
		return refuse(mm, "Missing fingerprint");

	/* SDES: plain accounts take crypto only where the profile asks */
	const bool want_sdes = mm->mode != MENC_NONE || savp;
	if (offer->cryptoc && want_sdes) {
		if (!pick_crypto(offer, &rc))
			goto nocrypto;

		/* our key with the tag and suite of the line we took */
		struct menc_crypto *lc = &mm->lcrypto[0];
		lc->tag = rc.tag;
		lc->suite = rc.suite;
		mm->lcryptoc = 1;
		mm->lsel = lc;
		take_rcrypto(mm, &rc);
		memset(&rc, 0, sizeof(rc));
		err = add_crypto(lc, attrh, arg);
		if (err)
			return err;
		str_ncpy(mm->proto, offer->proto, sizeof(mm->proto));
		set_neg(mm, NEG_SECURE, MENC_KIND_SDES);
		return 0;
	}

 nocrypto:
	if (savp)
		return refuse(mm, "No usable crypto");
	if (mm->mode == MENC_SRTP_MAND)
		return refuse(mm, "Media encryption required");

	str_ncpy(mm->proto, offer->proto, sizeof(mm->proto));
	set_neg(mm, NEG_PLAIN, MENC_KIND_PLAIN);
	return 0;
}


static void emit_secure(struct menc_media *mm, const char *how,
			enum srtp_suite suite)
{
	char info[96];

	mm->secure = true;
	(void)re_snprintf(info, sizeof(info), "%s: %s", how,
			  suite == SRTP_AES_CM_128_HMAC_SHA1_32 ?
			  "AES_CM_128_HMAC_SHA1_32" :
			  "AES_CM_128_HMAC_SHA1_80");
	au_info("menc: media protected (%s)\n", info);
	mm->eventh(MENC_EVENT_SECURE, info, mm->arg);
}


static void fail(struct menc_media *mm, const char *reason)
{
	if (mm->failed)
		return;
	mm->failed = true;
	mm->secure = false;
	str_ncpy(mm->reason, reason, sizeof(mm->reason));
	au_warning("menc: %s\n", reason);
	mm->eventh(MENC_EVENT_FAILED, reason, mm->arg);
}


/* SRTCP keeps its 80-bit tag with the 32-bit suite (RFC 4568 6.2.2,
 * RFC 5764 4.1.2). libre's context would cut it to 32 bits: the RTCP
 * context is made with the 80-bit suite, whose key derivation is the same */
static enum srtp_suite rtcp_suite(enum srtp_suite suite)
{
	return suite == SRTP_AES_CM_128_HMAC_SHA1_32 ?
		SRTP_AES_CM_128_HMAC_SHA1_80 : suite;
}


static int ctx_pair(struct srtp **rtpp, struct srtp **rtcpp,
		    enum srtp_suite suite, const uint8_t *key)
{
	int err = srtp_alloc(rtpp, suite, key, MENC_KEY_SALT_LEN, 0);
	if (!err)
		err = srtp_alloc(rtcpp, rtcp_suite(suite), key,
				 MENC_KEY_SALT_LEN, 0);
	if (err) {
		*rtpp = (struct srtp *)mem_deref(*rtpp);
		*rtcpp = (struct srtp *)mem_deref(*rtcpp);
	}
	return err;
}


/* install one component's contexts: tx under the lock, rx on this thread */
static int install(struct comp *c, enum srtp_suite suite,
		   const uint8_t *txkey, const uint8_t *rxkey, bool new_tx,
		   bool new_rx)
{
	struct srtp *tx = NULL, *tx_c = NULL, *rx = NULL, *rx_c = NULL;
	int err = 0;

	if (new_tx)
		err = ctx_pair(&tx, &tx_c, suite, txkey);
	if (!err && new_rx)
		err = ctx_pair(&rx, &rx_c, suite, rxkey);
	if (err) {
		mem_deref(tx);
		mem_deref(tx_c);
		return err;
	}

	if (new_rx) {
		mem_deref(c->rx);
		mem_deref(c->rx_c);
		c->rx = rx;
		c->rx_c = rx_c;
	}
	if (new_tx) {
		struct srtp *old, *old_c;
		{
			std::lock_guard<std::mutex> lk(c->mm->mtx);
			old = c->tx;
			old_c = c->tx_c;
			c->tx = tx;
			c->tx_c = tx_c;
		}
		mem_deref(old);
		mem_deref(old_c);
	}
	c->keyed = true;
	return 0;
}


static void dtls_key(struct comp *c)
{
	struct menc_media *mm = c->mm;
	uint8_t md[MENC_FP_LEN];
	uint8_t cli[MENC_KEY_SALT_LEN], srv[MENC_KEY_SALT_LEN];
	enum srtp_suite suite;

	if (!c->estab || c->keyed || mm->failed || !mm->have_rfp)
		return;

	/* the certificate must be the one the peer's SDP announced */
	if (tls_peer_fingerprint(c->tc, TLS_FINGERPRINT_SHA256, md,
				 sizeof(md)) ||
	    CRYPTO_memcmp(md, mm->rfp, sizeof(md))) {
		fail(mm, "dtls_srtp: fingerprint mismatch");
		return;
	}

	if (tls_srtp_keyinfo(c->tc, &suite, cli, sizeof(cli), srv,
			     sizeof(srv)) ||
	    (suite != SRTP_AES_CM_128_HMAC_SHA1_80 &&
	     suite != SRTP_AES_CM_128_HMAC_SHA1_32)) {
		fail(mm, "dtls_srtp: no SRTP keys");
		return;
	}

	const int err = install(c, suite, mm->active ? cli : srv,
				mm->active ? srv : cli, true, true);
	OPENSSL_cleanse(cli, sizeof(cli));
	OPENSSL_cleanse(srv, sizeof(srv));
	if (err) {
		fail(mm, "dtls_srtp: SRTP setup failed");
		return;
	}

	for (unsigned i = 0; i < mm->ncomp; i++)
		if (!mm->compv[i].keyed)
			return;
	emit_secure(mm, "dtls_srtp", suite);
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

	if (!c->keyed)
		fail(c->mm, "dtls_srtp: handshake failed");
	else
		au_info("menc: DTLS closed (%m)\n", err);
}


static void conn_handler(const struct sa *peer, void *arg)
{
	struct comp *c = (struct comp *)arg;
	struct menc_media *mm = c->mm;
	(void)peer;

	/* one association per component; the client side never accepts */
	if (c->tc || mm->failed || (mm->kind == MENC_KIND_DTLS && mm->active))
		return;
	if (dtls_accept(&c->tc, menc_tls(), c->ds, estab_handler, dtls_recv,
			close_handler, c))
		fail(mm, "dtls_srtp: accept failed");
}


/**
 * Start protection once the peer's addresses are known (after
 * audio_set_raddr(), before audio_start())
 *
 * @param mm        Object
 * @param raddr_rtp The peer's RTP address
 * @param raddr_rtcp The peer's RTCP address, or NULL for RTP port + 1
 *
 * @return 0 or errno
 */
int menc_media_start(struct menc_media *mm, const struct sa *raddr_rtp,
		     const struct sa *raddr_rtcp)
{
	int err = 0;

	if (!mm || !raddr_rtp)
		return EINVAL;

	mm->compv[0].raddr = *raddr_rtp;
	if (raddr_rtcp && sa_isset(raddr_rtcp, SA_ALL))
		mm->compv[1].raddr = *raddr_rtcp;
	else {
		mm->compv[1].raddr = *raddr_rtp;
		sa_set_port(&mm->compv[1].raddr, sa_port(raddr_rtp) + 1);
	}

	switch (mm->kind) {

	case MENC_KIND_PLAIN:
		return mm->neg == NEG_PLAIN ? 0 : EINVAL;

	case MENC_KIND_SDES:
		if (!mm->lsel || !mm->rcrypto_set)
			return EINVAL;
		{
			/* unchanged keys keep their contexts (and ROC) */
			const bool new_tx = !mm->installed ||
				CRYPTO_memcmp(mm->lsel, &mm->inst_l,
					      sizeof(mm->inst_l));
			const bool new_rx = !mm->installed ||
				CRYPTO_memcmp(&mm->rcrypto, &mm->inst_r,
					      sizeof(mm->inst_r));
			if (!new_tx && !new_rx)
				return 0;
			if (mm->lsel->suite != mm->rcrypto.suite)
				return EPROTO;
			for (unsigned i = 0; i < mm->ncomp && !err; i++)
				err = install(&mm->compv[i], mm->lsel->suite,
					      mm->lsel->key, mm->rcrypto.key,
					      new_tx, new_rx);
			if (err)
				return err;
			mm->inst_l = *mm->lsel;
			mm->inst_r = mm->rcrypto;
			mm->installed = true;
		}
		emit_secure(mm, "srtp", mm->lsel->suite);
		return 0;

	case MENC_KIND_DTLS:
		if (mm->failed)
			return EPROTO;
		err = dtls_prepare(mm);
		for (unsigned i = 0; i < mm->ncomp && !err; i++) {
			struct comp *c = &mm->compv[i];
			if (c->tc) {
				dtls_key(c);   /* answer came after estab */
				continue;
			}
			if (!mm->active)
				continue;
			err = dtls_connect(&c->tc, menc_tls(), c->ds,
					   &c->raddr, estab_handler,
					   dtls_recv, close_handler, c);
		}
		return err;
	}
	return EINVAL;
}


/** Fresh local keys in the next offer or answer */
void menc_media_rekey(struct menc_media *mm)
{
	if (!mm)
		return;
	mm->rekey = true;
}


/** The profile for the m= line of our offer or answer */
const char *menc_media_proto(const struct menc_media *mm)
{
	return mm ? mm->proto : "RTP/AVP";
}


/** The call's "secure" flag: media is protected now */
bool menc_media_secure(const struct menc_media *mm)
{
	return mm ? mm->secure && !mm->failed : false;
}


enum menc_kind menc_media_kind(const struct menc_media *mm)
{
	return mm ? mm->kind : MENC_KIND_PLAIN;
}


/** Why an offer or answer was refused, or why DTLS failed */
const char *menc_media_reason(const struct menc_media *mm)
{
	return mm ? mm->reason : "";
}


void menc_media_stats(const struct menc_media *mm, struct menc_stats *st)
{
	if (!st)
		return;
	memset(st, 0, sizeof(*st));
	if (!mm)
		return;
	st->tx_protected = mm->tx_protected;
	st->rx_unprotected = mm->rx_unprotected;
	st->rx_auth_fail = mm->rx_auth_fail;
	st->rx_dropped = mm->rx_dropped;
	st->tx_dropped = mm->tx_dropped;
}
