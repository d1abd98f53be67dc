/**
 * @file menc.cpp  Media encryption of one audio stream: offer/answer
 *                 outcome, SDES keys, start, state
 */
#include <new>
#include <string.h>
#include <strings.h>
#include <openssl/crypto.h>

#include <re.h>

#include "audio/stream.h"
#include "audio/alog.h"
#include "menc/menc.h"
#include "menc/menc_int.h"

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
		err = menc_filter_attach(c);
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

	/* the profile our offer will carry, known before the m= line is made */
	str_ncpy(mm->proto, mode == MENC_SRTP_MAND ? "RTP/SAVP" :
		 mode == MENC_DTLS_SRTP ? "UDP/TLS/RTP/SAVP" : "RTP/AVP",
		 sizeof(mm->proto));

	/* the DTLS helper joins the socket now, before the sending thread walks its
	 * helper list from another thread */
	if (mode == MENC_DTLS_SRTP)
		err = menc_dtls_prepare(mm);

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


static void rekey_local(struct menc_media *mm)
{
	for (unsigned i = 0; i < mm->lcryptoc; i++)
		rand_bytes(mm->lcrypto[i].key, sizeof(mm->lcrypto[i].key));
	mm->rekey = false;
}


static enum menc_kind mode_kind(enum menc_mode mode)
{
	switch (mode) {
	case MENC_SRTP:
	case MENC_SRTP_MAND:
		return MENC_KIND_SDES;
	case MENC_DTLS_SRTP:
		return MENC_KIND_DTLS;
	default:
		return MENC_KIND_PLAIN;
	}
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

	/* a session that runs secure keeps its kind and profile: an account
	 * that answered SDES (whatever its own mode) re-offers SDES on the
	 * profile it answered with, or the peer would see no keys */
	const bool keep = mm->neg == NEG_SECURE;
	const enum menc_kind kind = keep ? mm->kind : mode_kind(mm->mode);
	mm->offered = kind;

	switch (kind) {

	case MENC_KIND_PLAIN:
		str_ncpy(mm->proto, "RTP/AVP", sizeof(mm->proto));
		break;

	case MENC_KIND_SDES:
		if (mm->mode == MENC_SRTP || mm->mode == MENC_SRTP_MAND) {
			/* best effort rides on RTP/AVP so that plain peers
			 * answer */
			if (!keep)
				str_ncpy(mm->proto, mm->mode == MENC_SRTP ?
					 "RTP/AVP" : "RTP/SAVP",
					 sizeof(mm->proto));
			mm->lcryptoc = 2;
			mm->lcrypto[0].suite = SRTP_AES_CM_128_HMAC_SHA1_80;
			mm->lcrypto[1].suite = SRTP_AES_CM_128_HMAC_SHA1_32;
			mm->lcrypto[0].tag = 1;
			mm->lcrypto[1].tag = 2;
		}
		/* otherwise the line we answered with, same tag and suite */
		for (unsigned i = 0; i < mm->lcryptoc && !err; i++)
			err = add_crypto(&mm->lcrypto[i], attrh, arg);
		break;

	case MENC_KIND_DTLS:
		str_ncpy(mm->proto, "UDP/TLS/RTP/SAVP", sizeof(mm->proto));
		err = menc_dtls_prepare(mm);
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

	/* judged against what we offered, which a secure session keeps */
	switch (mm->offered) {

	case MENC_KIND_PLAIN:
		if (savp)
			return refuse(mm, "Unexpected secure answer");
		set_neg(mm, NEG_PLAIN, MENC_KIND_PLAIN);
		return 0;

	case MENC_KIND_SDES:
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

	case MENC_KIND_DTLS:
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
		err = menc_dtls_prepare(mm);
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


void menc_emit_secure(struct menc_media *mm, const char *how,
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


void menc_fail(struct menc_media *mm, const char *reason)
{
	if (mm->failed)
		return;
	mm->failed = true;
	mm->secure = false;
	str_ncpy(mm->reason, reason, sizeof(mm->reason));
	au_warning("menc: %s\n", reason);
	mm->eventh(MENC_EVENT_FAILED, reason, mm->arg);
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
				err = menc_install(&mm->compv[i], mm->lsel->suite,
					      mm->lsel->key, mm->rcrypto.key,
					      new_tx, new_rx);
			if (err)
				return err;
			mm->inst_l = *mm->lsel;
			mm->inst_r = mm->rcrypto;
			mm->installed = true;
		}
		menc_emit_secure(mm, "srtp", mm->lsel->suite);
		return 0;

	case MENC_KIND_DTLS:
		return menc_dtls_start(mm);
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
