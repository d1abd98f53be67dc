/**
 * @file menc_int.h  Media encryption, private: the stream object, the
 *                   filter, DTLS
 */
#pragma once

#include <atomic>
#include <mutex>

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

/* One transport component: RTP (with RTCP when muxed) or RTCP alone */
struct comp {
	struct menc_media *mm;
	struct udp_sock *us;
	struct udp_helper *uh;
	struct dtls_sock *ds;
	struct tls_conn *tc;
	struct srtp *tx, *tx_c;    /* RTP, RTCP; under mm->mtx */
	struct srtp *rx, *rx_c;    /* core thread              */
	struct sa raddr;           /* the peer's signalled address, once known */
	struct sa tc_peer;         /* whom tc talks to                         */
	bool rtcp_only;
	bool estab;
	bool keyed;
	bool stale;                /* tc closed, or not with the peer          */
};

struct menc_media {
	enum menc_mode mode;
	enum menc_kind kind;
	enum menc_kind offered;    /* what our last offer carried        */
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

/* menc.cpp */
void menc_emit_secure(struct menc_media *mm, const char *how,
		      enum srtp_suite suite);
void menc_fail(struct menc_media *mm, const char *reason);

/* filter.cpp */
int  menc_filter_attach(struct comp *c);
int  menc_install(struct comp *c, enum srtp_suite suite, const uint8_t *txkey,
		  const uint8_t *rxkey, bool new_tx, bool new_rx);

/* dtls.cpp */
int  menc_dtls_prepare(struct menc_media *mm);
int  menc_dtls_start(struct menc_media *mm);

/* cert.cpp */
struct tls *menc_tls(void);
