/**
 * @file filter.cpp  Protect and unprotect RTP and RTCP on the stream's UDP
 *                   sockets
 *
 * The filter is a libre UDP helper on the RTP socket (and on the RTCP
 * socket without rtcp-mux): rtp_send and the RTCP reports pass through it
 * on the way out (the sending thread and core thread, hence the lock), every
 * datagram on the way in. It touches only first bytes 128-191 (RTP and
 * RTCP); DTLS records (20-63) go past it to libre's DTLS helper on the same
 * socket (RFC 5764 5.1.2).
 */
#include <string.h>

#include <re.h>

#include "menc/menc.h"
#include "menc/menc_int.h"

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


/**
 * Put the filter on the component's socket (core thread, before the
 * stream's threads start)
 */
int menc_filter_attach(struct comp *c)
{
	return udp_register_helper(&c->uh, c->us, LAYER_SRTP, send_handler,
				   recv_handler, c);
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
int menc_install(struct comp *c, enum srtp_suite suite,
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
