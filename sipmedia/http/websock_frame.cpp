/**
 * @file websock_frame.cpp  WebSocket opening handshake values and frames
 *
 * Client frames are masked; server frames must not be. Fragmented
 * messages are joined up to the message limit; control frames may come
 * between the fragments.
 */
#include <string.h>
#include <openssl/rand.h>
#include <openssl/evp.h>
#include "baresip.h"
#include "http/websock.h"


static const char ws_guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";


/**
 * Make a Sec-WebSocket-Key: 16 random bytes in base64
 *
 * @param key  Buffer for the key
 *
 * @return 0 if success, otherwise errorcode
 */
int wsc_key_make(char key[WSC_KEY_LEN + 1])
{
	uint8_t rnd[16];
	size_t len = WSC_KEY_LEN;
	int err;

	if (1 != RAND_bytes(rnd, sizeof(rnd)))
		return EIO;

	err = base64_encode(rnd, sizeof(rnd), key, &len);
	if (err)
		return err;

	key[len] = '\0';
	return 0;
}


/**
 * The Sec-WebSocket-Accept value the server must answer for a key
 *
 * @param out  Buffer for the value
 * @param key  The key sent
 *
 * @return 0 if success, otherwise errorcode
 */
int wsc_accept_value(char out[WSC_ACCEPT_LEN + 1], const char *key)
{
	uint8_t digest[EVP_MAX_MD_SIZE];
	unsigned dlen = 0;
	size_t len = WSC_ACCEPT_LEN;
	char *text = NULL;
	int err;

	if (!out || !key)
		return EINVAL;

	err = re_sdprintf(&text, "%s%s", key, ws_guid);
	if (err)
		return err;

	if (1 != EVP_Digest(text, strlen(text), digest, &dlen, EVP_sha1(),
			    NULL))
		err = EIO;
	mem_deref(text);
	if (err)
		return err;

	err = base64_encode(digest, dlen, out, &len);
	if (err)
		return err;

	out[len] = '\0';
	return 0;
}


/**
 * Print the opening handshake request
 *
 * @param mb       Buffer
 * @param url      The socket's URL
 * @param key      Sec-WebSocket-Key
 * @param headers  More header lines (each ending in CR LF) or NULL
 *
 * @return 0 if success, otherwise errorcode
 */
int wsc_handshake_print(struct mbuf *mb, const struct httpc_url *url,
			const char *key, const char *headers)
{
	const bool v6 = strchr(url->host, ':') != NULL;
	const bool dflt = url->port == (url->secure ? 443 : 80);
	int err;

	err  = mbuf_printf(mb, "GET %r HTTP/1.1\r\n", &url->path);
	err |= mbuf_printf(mb, v6 ? "Host: [%s]" : "Host: %s", url->host);
	if (!dflt)
		err |= mbuf_printf(mb, ":%u", url->port);
	err |= mbuf_printf(mb, "\r\nUpgrade: websocket\r\n"
			   "Connection: Upgrade\r\n"
			   "Sec-WebSocket-Key: %s\r\n"
			   "Sec-WebSocket-Version: 13\r\n%s\r\n",
			   key, headers ? headers : "");

	return err;
}


static bool has_token(const struct http_msg *msg, const char *name,
		      const char *token)
{
	struct le *le;

	for (le = msg->hdrl.head; le; le = le->next) {
		const struct http_hdr *h = (const struct http_hdr *)le->data;
		struct pl v;

		if (pl_strcasecmp(&h->name, name))
			continue;

		for (v = h->val; v.l; ) {
			const char *c = (const char *)memchr(v.p, ',', v.l);
			struct pl t = {v.p, c ? (size_t)(c - v.p) : v.l};

			while (t.l && (*t.p == ' ' || *t.p == '\t')) {
				++t.p;
				--t.l;
			}
			while (t.l && (t.p[t.l-1] == ' ' ||
				       t.p[t.l-1] == '\t'))
				--t.l;
			if (!pl_strcasecmp(&t, token))
				return true;
			pl_advance(&v, c ? (size_t)(c - v.p) + 1 : v.l);
		}
	}

	return false;
}


/**
 * Check the server's answer to the opening handshake
 *
 * @param msg  The response
 * @param key  The key sent
 *
 * @return 0 when the connection is open, EPROTO otherwise
 */
int wsc_handshake_check(const struct http_msg *msg, const char *key)
{
	char want[WSC_ACCEPT_LEN + 1];
	const struct http_hdr *acc;

	if (!msg || msg->scode != 101)
		return EPROTO;
	if (!has_token(msg, "Upgrade", "websocket") ||
	    !has_token(msg, "Connection", "upgrade"))
		return EPROTO;

	acc = http_msg_xhdr(msg, "Sec-WebSocket-Accept");
	if (!acc || wsc_accept_value(want, key) || pl_strcmp(&acc->val, want))
		return EPROTO;

	return 0;
}


/**
 * Encode one frame
 *
 * @param mb    Buffer
 * @param op    Opcode
 * @param fin   Last frame of the message
 * @param p     Payload
 * @param n     Its length [bytes]
 * @param mask  4-byte masking key (client frames), NULL for none
 *
 * @return 0 if success, otherwise errorcode
 */
int wsc_frame_encode(struct mbuf *mb, enum wsc_opcode op, bool fin,
		     const uint8_t *p, size_t n, const uint8_t *mask)
{
	const uint8_t mbit = mask ? 0x80 : 0x00;
	size_t i;
	int err;

	if (!mb || (n && !p))
		return EINVAL;
	if (op >= WSC_CLOSE && (n > WSC_CONTROL_MAX || !fin))
		return EINVAL;

	err = mbuf_write_u8(mb, (uint8_t)((fin ? 0x80 : 0) | (op & 0x0f)));

	if (n < 126) {
		err |= mbuf_write_u8(mb, (uint8_t)(mbit | n));
	}
	else if (n <= 0xffff) {
		err |= mbuf_write_u8(mb, mbit | 126);
		err |= mbuf_write_u16(mb, htons((uint16_t)n));
	}
	else {
		err |= mbuf_write_u8(mb, mbit | 127);
		err |= mbuf_write_u32(mb, htonl((uint32_t)((uint64_t)n >> 32)));
		err |= mbuf_write_u32(mb, htonl((uint32_t)n));
	}

	if (mask)
		err |= mbuf_write_mem(mb, mask, 4);
	if (err)
		return err;

	for (i = 0; i < n && !err; i++)
		err = mbuf_write_u8(mb, mask ? p[i] ^ mask[i & 3] : p[i]);

	return err;
}


/*
 * Decoder
 */

struct wsc_dec {
	struct mbuf *in;        /* bytes not yet a whole frame */
	struct mbuf *msg;       /* fragments of the message so far */
	enum wsc_opcode msg_op; /* first opcode of the message */
	bool in_msg;
	bool masked;            /* frames must be masked (server side) */
	bool stray;             /* a continuation may start a message */
	size_t msg_max;
	wsc_frame_h *fh;
	void *arg;
};


static void dec_destructor(void *arg)
{
	struct wsc_dec *d = (struct wsc_dec *)arg;

	mem_deref(d->in);
	mem_deref(d->msg);
}


/**
 * Create a frame decoder
 *
 * @param decp     Returned decoder
 * @param msg_max  Longest message [bytes]
 * @param masked   Frames must be masked (false for a client's decoder:
 *                 the server's frames must not be)
 * @param fh       Handler of whole messages and control frames
 * @param arg      Handler argument
 *
 * @return 0 if success, otherwise errorcode
 */
int wsc_dec_alloc(struct wsc_dec **decp, size_t msg_max, bool masked,
		  wsc_frame_h *fh, void *arg)
{
	struct wsc_dec *d;

	if (!decp || !fh)
		return EINVAL;

	d = (struct wsc_dec *)mem_zalloc(sizeof(*d), dec_destructor);
	if (!d)
		return ENOMEM;

	d->in = mbuf_alloc(1024);
	d->msg = mbuf_alloc(1024);
	if (!d->in || !d->msg) {
		mem_deref(d);
		return ENOMEM;
	}

	d->msg_max = msg_max ? msg_max : (size_t)WSC_MSG_MAX;
	d->masked = masked;
	d->fh = fh;
	d->arg = arg;
	*decp = d;

	return 0;
}


/* One whole frame at in[0..]; returns its length, 0 when incomplete */
static int dec_frame(struct wsc_dec *d, size_t *usedp)
{
	const uint8_t *b = d->in->buf;
	const size_t have = d->in->end;
	size_t hl = 2, i;
	uint64_t len;
	bool fin, masked;
	uint8_t op;
	const uint8_t *mask = NULL;
	uint8_t *payload;

	*usedp = 0;
	if (have < 2)
		return 0;

	fin = (b[0] & 0x80) != 0;
	op = b[0] & 0x0f;
	masked = (b[1] & 0x80) != 0;
	len = b[1] & 0x7f;

	if (b[0] & 0x70)
		return EPROTO;              /* no extension was agreed */
	if (masked != d->masked)
		return EPROTO;
	if (op >= 0x8 && (!fin || len > WSC_CONTROL_MAX))
		return EPROTO;
	if (op != WSC_CONT && op != WSC_TEXT && op != WSC_BINARY &&
	    op != WSC_CLOSE && op != WSC_PING && op != WSC_PONG)
		return EPROTO;

	if (len == 126) {
		if (have < 4)
			return 0;
		len = (uint64_t)b[2] << 8 | b[3];
		hl = 4;
	}
	else if (len == 127) {
		if (have < 10)
			return 0;
		if (b[2] & 0x80)
			return EPROTO;
		for (len = 0, i = 2; i < 10; i++)
			len = len << 8 | b[i];
		hl = 10;
	}

	if (op < 0x8 && len + (d->in_msg ? d->msg->end : 0) > d->msg_max)
		return EFBIG;

	if (masked) {
		mask = b + hl;
		hl += 4;
	}
	if (have < hl + len)
		return 0;

	payload = d->in->buf + hl;
	for (i = 0; mask && i < len; i++)
		payload[i] ^= mask[i & 3];

	*usedp = hl + (size_t)len;

	if (op >= 0x8) {
		d->fh((enum wsc_opcode)op, payload, (size_t)len, d->arg);
		return 0;
	}

	if (op == WSC_CONT) {
		if (!d->in_msg && !d->stray)
			return EPROTO;
		if (!d->in_msg) {
			d->in_msg = true;
			d->msg_op = WSC_CONT;
			mbuf_rewind(d->msg);
		}
	}
	else {
		if (d->in_msg)
			return EPROTO;      /* a new message inside another */
		d->in_msg = true;
		d->msg_op = (enum wsc_opcode)op;
		mbuf_rewind(d->msg);
	}

	if (len) {
		int err = mbuf_write_mem(d->msg, payload, (size_t)len);
		if (err)
			return err;
	}

	if (fin) {
		d->in_msg = false;
		d->fh(d->msg_op, d->msg->buf, d->msg->end, d->arg);
		mbuf_rewind(d->msg);
	}

	return 0;
}


/**
 * Let a continuation frame with no message under way through: it starts a
 * message of its own, handed over as WSC_CONT, instead of breaking the
 * protocol (for a peer known to send such frames)
 *
 * @param dec   Decoder
 * @param pass  Let them through
 */
void wsc_dec_pass_stray(struct wsc_dec *dec, bool pass)
{
	if (dec)
		dec->stray = pass;
}


/**
 * Feed received bytes; handlers run for every whole message or control
 * frame. After an error the decoder is not usable.
 *
 * @param dec  Decoder
 * @param p    Bytes
 * @param n    Their count
 *
 * @return 0, or EPROTO for a frame that breaks the protocol, EFBIG for a
 *         message over the limit
 */
int wsc_dec_feed(struct wsc_dec *dec, const uint8_t *p, size_t n)
{
	int err;

	if (!dec || (n && !p))
		return EINVAL;

	err = mbuf_write_mem(dec->in, p, n);
	if (err)
		return err;

	for (;;) {
		size_t used;

		err = dec_frame(dec, &used);
		if (err || !used)
			return err;

		/* drop the frame from the input */
		memmove(dec->in->buf, dec->in->buf + used,
			dec->in->end - used);
		dec->in->end -= used;
		dec->in->pos = dec->in->end;
	}
}
