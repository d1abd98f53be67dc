/**
 * @file menc.h  Media encryption: SDES-SRTP and DTLS-SRTP for a call's
 *               audio stream
 *
 * Core thread only (the protect/unprotect filter it installs on the
 * stream's sockets also runs on the sending (source) thread; it locks itself).
 *
 * How the calls layer uses it, per audio stream of a call:
 *
 *   Outgoing call (we offer):
 *     menc_media_alloc(&mm, mode, audio_strm(a), rtcp_mux, eventh, arg);
 *     proto = menc_media_proto(mm);            m= line transport profile
 *                                              (libre: sdp_media_add(...,
 *                                              proto))
 *     menc_media_offer(mm, attrh, arg);        a=crypto / a=fingerprint /
 *                                              a=setup lines to add (with
 *                                              libre's SDP: menc_sdp_clear(m)
 *                                              then attrh = menc_sdp_lattr,
 *                                              arg = the local sdp_media)
 *     ... answer arrives: fill a struct menc_rsdp from its m= section
 *                                              (menc_sdp_rsdp() after
 *                                              sdp_decode)
 *     err = menc_media_answered(mm, &rsdp);    EPROTO: end the call with
 *                                              menc_media_reason(mm)
 *     audio_set_raddr(a, ...);
 *     menc_media_start(mm, &raddr_rtp, &raddr_rtcp);
 *     audio_start(a);
 *
 *   Incoming call (we answer):
 *     menc_media_alloc(&mm, mode, audio_strm(a), rtcp_mux, eventh, arg);
 *     (libre: give the m= section sdp_media_set_alt_protos() with RTP/AVP,
 *     RTP/SAVP, UDP/TLS/RTP/SAVP(F) so the offer's profile is taken;
 *     sdp_media_proto(m) then names it for menc_sdp_rsdp())
 *     err = menc_media_answer(mm, &rsdp_of_offer, attrh, arg);
 *                                              EPROTO: reply 488
 *     proto = menc_media_proto(mm);            profile of the answer
 *     audio_set_raddr(a, ...);
 *     menc_media_start(mm, &raddr_rtp, &raddr_rtcp);
 *     audio_start(a);
 *
 *   Re-INVITE: the same calls again on the same object. Our keys stay
 *   unless menc_media_rekey() was called before the offer; a new remote
 *   key replaces the receive context at once. A session that runs secure
 *   re-offers what it negotiated on the profile it has (an account that
 *   answered SDES re-offers SDES, whatever its own mode).
 *
 *   menc_media_secure(mm) is the call's "secure" flag ("call.stats"); the
 *   event handler fires with MENC_EVENT_SECURE when media became protected
 *   (forward it as the media-encryption event, CALL_MENC = 24, with the
 *   text, e.g. "srtp: AES_CM_128_HMAC_SHA1_80") and MENC_EVENT_FAILED when
 *   a DTLS handshake or the fingerprint check fails (no media flows; end
 *   the call with the text).
 *
 *   Teardown: audio_stop(a); mem_deref(mm); mem_deref(a). The filter sits
 *   on the stream's sockets and runs on the sending thread, so the object goes
 *   after the threads stop and before the stream does. menc_close() at
 *   shutdown frees the process's DTLS certificate.
 *
 *   Outcome rules: "srtp" offers RTP/AVP with crypto lines and takes a
 *   plain answer; "srtp-mand" offers RTP/SAVP and fails a plain answer
 *   (EPROTO, reason "Media encryption required"), and refuses a plain offer
 *   (EPROTO: answer 488); "dtls_srtp" offers UDP/TLS/RTP/SAVP and takes a
 *   plain RTP/AVP answer. Any mode answers an RTP/SAVP offer with SDES; a
 *   DTLS offer is answered only in "dtls_srtp" mode (else 488).
 *
 * rtcp_mux given to menc_media_alloc() is the account's setting, the same
 * the stream was made with (audio_prm.rtcp_mux); without it RTCP has its
 * own socket, its own SRTCP contexts and, for DTLS, its own handshake.
 *
 * Key material is never logged.
 */
#pragma once

#include <re.h>

struct stream;

/** The account's "media_encryption" setting */
enum menc_mode {
	MENC_NONE = 0,     /**< Plain RTP                                  */
	MENC_SRTP,         /**< SDES offered on RTP/AVP, plain accepted    */
	MENC_SRTP_MAND,    /**< SDES on RTP/SAVP, plain refused            */
	MENC_DTLS_SRTP,    /**< DTLS-SRTP on UDP/TLS/RTP/SAVP              */
};

/** What a stream negotiated */
enum menc_kind {
	MENC_KIND_PLAIN = 0,
	MENC_KIND_SDES,
	MENC_KIND_DTLS,
};

/** DTLS role attribute */
enum menc_setup {
	MENC_SETUP_NONE = 0,  /**< Absent                                  */
	MENC_SETUP_ACTPASS,
	MENC_SETUP_ACTIVE,    /**< Sends the ClientHello                    */
	MENC_SETUP_PASSIVE,   /**< Waits for the ClientHello                */
	MENC_SETUP_HOLDCONN,
};

enum {
	MENC_KEY_SALT_LEN = 30,   /**< AES-128 key and salt [bytes]         */
	MENC_FP_LEN = 32,         /**< SHA-256 fingerprint [bytes]          */
};

/** One a=crypto line */
struct menc_crypto {
	uint32_t tag;
	enum srtp_suite suite;
	uint8_t key[MENC_KEY_SALT_LEN];   /**< Master key then salt          */
};

/** The parts of a peer's m= section that this module reads */
struct menc_rsdp {
	const char *proto;              /**< Transport profile text        */
	const char *const *cryptov;     /**< a=crypto values               */
	size_t cryptoc;
	const char *fingerprint;        /**< a=fingerprint value (media or
					     session level), or NULL       */
	const char *setup;              /**< a=setup value, or NULL        */
};

/** Counters of a media object */
struct menc_stats {
	uint32_t tx_protected;     /**< Packets protected on send          */
	uint32_t rx_unprotected;   /**< Packets that passed authentication */
	uint32_t rx_auth_fail;     /**< Dropped: authentication or replay  */
	uint32_t rx_dropped;       /**< Dropped: no keys yet / plain       */
	uint32_t tx_dropped;       /**< Not sent: keys not ready           */
};

enum menc_event {
	MENC_EVENT_SECURE = 0,     /**< Media is protected (text: suite)    */
	MENC_EVENT_FAILED,         /**< Handshake or fingerprint failed     */
};

typedef void (menc_event_h)(enum menc_event ev, const char *info,
			    void *arg);
/** Adds one SDP attribute (name without "a=", value) to the m= section */
typedef int (menc_attr_h)(const char *name, const char *value, void *arg);

struct menc_media;

/* Settings and attribute texts */
int  menc_mode_decode(enum menc_mode *modep, const char *name);
const char *menc_mode_name(enum menc_mode mode);
int  menc_crypto_encode(char *buf, size_t size, const struct menc_crypto *c);
int  menc_crypto_decode(struct menc_crypto *c, const char *val);
int  menc_fingerprint_decode(uint8_t md[MENC_FP_LEN], const char *val);
int  menc_fingerprint_local(char *buf, size_t size);
enum menc_setup menc_setup_decode(const char *val);
const char *menc_setup_name(enum menc_setup setup);
bool menc_proto_secure(const char *proto);

/* Per stream */
int  menc_media_alloc(struct menc_media **mmp, enum menc_mode mode,
		      struct stream *strm, bool rtcp_mux,
		      menc_event_h *eventh, void *arg);
const char *menc_media_proto(const struct menc_media *mm);
int  menc_media_offer(struct menc_media *mm, menc_attr_h *attrh, void *arg);
int  menc_media_answered(struct menc_media *mm, const struct menc_rsdp *ans);
int  menc_media_answer(struct menc_media *mm, const struct menc_rsdp *offer,
		       menc_attr_h *attrh, void *arg);
int  menc_media_start(struct menc_media *mm, const struct sa *raddr_rtp,
		      const struct sa *raddr_rtcp);
void menc_media_rekey(struct menc_media *mm);
bool menc_media_secure(const struct menc_media *mm);
enum menc_kind menc_media_kind(const struct menc_media *mm);
const char *menc_media_reason(const struct menc_media *mm);
void menc_media_stats(const struct menc_media *mm, struct menc_stats *st);

/* libre SDP glue: menc_sdp_lattr is a menc_attr_h whose arg is the local
 * struct sdp_media; menc_sdp_clear() drops our attributes before a new
 * offer or answer; menc_sdp_rsdp() reads the peer's m= section */
int  menc_sdp_lattr(const char *name, const char *value, void *arg);
void menc_sdp_clear(struct sdp_media *m);
int  menc_sdp_rsdp(struct menc_rsdp *r, const char **cryptov,
		   size_t cryptomax, const struct sdp_session *sess,
		   const struct sdp_media *m, const char *proto);

void menc_close(void);
