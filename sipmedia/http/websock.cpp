/**
 * @file websock.cpp  WebSocket client connection over the HTTP client's
 * verified TCP/TLS
 *
 * Every frame is masked with a fresh random key. Pings are answered, and a
 * close from the server is answered and ends the connection. A WebSocket
 * client (wscli) groups connections: it pings them, lets a freed open
 * connection finish its closing handshake, and reports when the last one
 * has ended after a shutdown.
 */
#include <string.h>
#include <openssl/rand.h>
#include "baresip.h"
#include "http/websock.h"


enum wsc_phase {
	WP_RESOLVE,
	WP_CONNECT,
	WP_HANDSHAKE,
	WP_OPEN,
	WP_CLOSING,
	WP_CLOSED,
};

struct wscli {
	struct httpc *http;
	struct list conns;            /* struct wsc, open or lingering */
	uint32_t ping_ms;
	size_t msg_max;
	bool stray;                   /* see wscli_pass_stray() */
	bool shutting;
	wscli_shutdown_h *sh;
	void *arg;
};

/*
 * Freeing a connection drops it without calling handlers; one that belongs
 * to a wscli and is open stays alive (the destructor takes a reference
 * back) until its closing handshake ends.
 */
struct wsc {
	struct le le;                 /* in the owner's list */
	struct wscli *owner;
	bool lingering;
	struct tmr tmr_ping;
	struct httpc *cli;
	struct httpc_url url;
	char *urltext;
	char *headers;
	char key[WSC_KEY_LEN + 1];
	struct dns_query *dq;
	struct tcp_conn *tc;
	struct tls_conn *sc;
	struct sa peer;
	struct tmr tmr;
	struct mbuf *head;
	struct wsc_dec *dec;
	enum wsc_phase phase;
	wsc_open_h *oh;
	wsc_recv_h *rh;
	wsc_close_h *ch;
	void *arg;
};


static int send_frame(struct wsc *ws, enum wsc_opcode op, const uint8_t *p,
		      size_t n);
static void ws_timeout(void *arg);


static void owner_check(struct wscli *wc)
{
	wscli_shutdown_h *sh;

	if (!wc->shutting || wc->conns.head || !wc->sh)
		return;

	sh = wc->sh;
	wc->sh = NULL;
	sh(wc->arg);
}


static void wsc_destructor(void *arg)
{
	struct wsc *ws = (struct wsc *)arg;

	if (ws->owner && !ws->lingering &&
	    (ws->phase == WP_OPEN || ws->phase == WP_CLOSING)) {
		uint8_t c[2] = {WSC_CLOSE_GOING_AWAY >> 8,
				WSC_CLOSE_GOING_AWAY & 0xff};

		ws->oh = NULL;
		ws->rh = NULL;
		ws->ch = NULL;
		if (ws->phase == WP_CLOSING ||
		    0 == send_frame(ws, WSC_CLOSE, c, 2)) {
			ws->phase = WP_CLOSING;
			ws->lingering = true;
			tmr_cancel(&ws->tmr_ping);
			tmr_start(&ws->tmr, WSCLI_LINGER_MS, ws_timeout, ws);
			mem_ref(ws);
			return;
		}
	}

	tmr_cancel(&ws->tmr);
	tmr_cancel(&ws->tmr_ping);
	mem_deref(ws->dq);
	mem_deref(ws->sc);
	mem_deref(ws->tc);
	mem_deref(ws->head);
	mem_deref(ws->dec);
	mem_deref(ws->urltext);
	mem_deref(ws->headers);
	mem_deref(ws->cli);

	if (ws->owner) {
		struct wscli *wc = ws->owner;

		list_unlink(&ws->le);
		owner_check(wc);
		mem_deref(wc);
	}
}


static void ws_end(struct wsc *ws, int err, uint16_t code)
{
	if (ws->phase == WP_CLOSED)
		return;

	ws->phase = WP_CLOSED;
	tmr_cancel(&ws->tmr);
	tmr_cancel(&ws->tmr_ping);
	ws->sc = (struct tls_conn *)mem_deref(ws->sc);
	ws->tc = (struct tcp_conn *)mem_deref(ws->tc);

	/* a lingering connection drops the reference its destructor took */
	if (ws->lingering) {
		mem_deref(ws);
		return;
	}

	if (ws->ch)
		ws->ch(err, code, ws->arg);
}


static void ws_timeout(void *arg)
{
	ws_end((struct wsc *)arg, ETIMEDOUT, 0);
}


static int send_frame(struct wsc *ws, enum wsc_opcode op, const uint8_t *p,
		      size_t n)
{
	struct mbuf *mb;
	uint8_t mask[4];
	int err;

	if (1 != RAND_bytes(mask, sizeof(mask)))
		return EIO;

	mb = mbuf_alloc(n + 14);
	if (!mb)
		return ENOMEM;

	err = wsc_frame_encode(mb, op, true, p, n, mask);
	if (!err) {
		mb->pos = 0;
		err = tcp_send(ws->tc, mb);
	}

	mem_deref(mb);
	return err;
}


static void frame_handler(enum wsc_opcode op, const uint8_t *p, size_t n,
			  void *arg)
{
	struct wsc *ws = (struct wsc *)arg;
	uint16_t code = 0;

	switch (op) {

	case WSC_PING:
		(void)send_frame(ws, WSC_PONG, p, n);
		break;

	case WSC_PONG:
		break;

	case WSC_CLOSE:
		if (n >= 2)
			code = (uint16_t)(p[0] << 8 | p[1]);
		if (ws->phase == WP_OPEN)
			(void)send_frame(ws, WSC_CLOSE, p, n >= 2 ? 2 : 0);
		ws_end(ws, 0, code);
		break;

	default:
		if (ws->phase == WP_OPEN && ws->rh)
			ws->rh(op, p, n, ws->arg);
		break;
	}
}


static void ping_handler(void *arg)
{
	struct wsc *ws = (struct wsc *)arg;

	if (ws->phase != WP_OPEN)
		return;

	(void)send_frame(ws, WSC_PING, NULL, 0);
	tmr_start(&ws->tmr_ping, ws->owner->ping_ms, ping_handler, ws);
}


static void ws_input(struct wsc *ws, struct mbuf *mb)
{
	int err = 0;

	if (ws->phase == WP_CONNECT)
		ws->phase = WP_HANDSHAKE;

	if (ws->phase == WP_HANDSHAKE) {
		struct http_msg *msg = NULL;
		struct mbuf *copy;
		size_t i, end = 0;

		if (ws->head->end + mbuf_get_left(mb) > HTTPC_HEAD_MAX) {
			ws_end(ws, EOVERFLOW, 0);
			return;
		}
		(void)mbuf_write_mem(ws->head, mbuf_buf(mb),
				     mbuf_get_left(mb));
		mbuf_skip_to_end(mb);

		for (i = 3; i < ws->head->end; i++) {
			if (!memcmp(ws->head->buf + i - 3, "\r\n\r\n", 4)) {
				end = i + 1;
				break;
			}
		}
		if (!end)
			return;

		copy = mbuf_alloc(end);
		if (!copy) {
			ws_end(ws, ENOMEM, 0);
			return;
		}
		(void)mbuf_write_mem(copy, ws->head->buf, end);
		copy->pos = 0;
		err = http_msg_decode(&msg, copy, false);
		mem_deref(copy);
		if (!err)
			err = wsc_handshake_check(msg, ws->key);
		mem_deref(msg);
		if (err) {
			ws_end(ws, EPROTO, 0);
			return;
		}

		tmr_cancel(&ws->tmr);
		ws->phase = WP_OPEN;
		if (ws->owner && ws->owner->ping_ms)
			tmr_start(&ws->tmr_ping, ws->owner->ping_ms,
				  ping_handler, ws);
		if (ws->oh)
			ws->oh(ws->arg);

		/* frames right behind the handshake answer */
		if (ws->phase == WP_OPEN && ws->head->end > end)
			err = wsc_dec_feed(ws->dec, ws->head->buf + end,
					   ws->head->end - end);
		mbuf_rewind(ws->head);
	}
	else if (ws->phase == WP_OPEN || ws->phase == WP_CLOSING) {
		err = wsc_dec_feed(ws->dec, mbuf_buf(mb), mbuf_get_left(mb));
	}

	if (err) {
		uint8_t c[2] = {0x03, 0xea};   /* 1002 */

		if (err == EFBIG) {
			c[0] = 0x03;
			c[1] = 0xf1;               /* 1009 */
		}
		(void)send_frame(ws, WSC_CLOSE, c, 2);
		ws_end(ws, err, 0);
	}
}


static void ws_recv(struct mbuf *mb, void *arg)
{
	struct wsc *ws = (struct wsc *)arg;

	/* a handler may free the client: keep it until the end */
	mem_ref(ws);
	ws_input(ws, mb);
	mem_deref(ws);
}


static void ws_close(int err, void *arg)
{
	struct wsc *ws = (struct wsc *)arg;

	ws_end(ws, err ? err : ECONNRESET, 0);
}


static void ws_estab(void *arg)
{
	struct wsc *ws = (struct wsc *)arg;
	struct mbuf *mb;
	int err;

	mb = mbuf_alloc(512);
	if (!mb) {
		ws_end(ws, ENOMEM, 0);
		return;
	}

	err = wsc_handshake_print(mb, &ws->url, ws->key, ws->headers);
	if (!err) {
		mb->pos = 0;
		err = tcp_send(ws->tc, mb);
	}
	mem_deref(mb);

	if (err)
		ws_end(ws, err, 0);
	else
		ws->phase = WP_HANDSHAKE;
}


static int ws_connect_peer(struct wsc *ws)
{
	int err;

	ws->phase = WP_CONNECT;

	err = tcp_connect(&ws->tc, &ws->peer, ws_estab, ws_recv, ws_close,
			  ws);
	if (err || !ws->url.secure)
		return err;

	return httpc_tls_start(&ws->sc, ws->cli, ws->tc, ws->url.host);
}


static void ws_dns(int err, const struct dnshdr *hdr, struct list *ansl,
		   struct list *authl, struct list *addl, void *arg)
{
	struct wsc *ws = (struct wsc *)arg;
	struct le *le;
	bool found = false;
	(void)hdr;
	(void)authl;
	(void)addl;

	ws->dq = (struct dns_query *)mem_deref(ws->dq);

	for (le = ansl ? ansl->head : NULL; le && !err && !found;
	     le = le->next) {
		const struct dnsrr *rr = (const struct dnsrr *)le->data;

		if (rr->type == DNS_TYPE_A) {
			sa_set_in(&ws->peer, rr->rdata.a.addr, ws->url.port);
			found = true;
		}
	}

	if (!err && !found)
		err = EDESTADDRREQ;
	if (!err)
		err = ws_connect_peer(ws);
	if (err)
		ws_end(ws, err, 0);
}


static int connect_with(struct wsc **wp, struct httpc *cli,
			struct wscli *owner, size_t msg_max, const char *url,
			const char *headers, wsc_open_h *oh, wsc_recv_h *rh,
			wsc_close_h *ch, void *arg)
{
	struct wsc *ws;
	int err;

	if (!wp || !cli || !url)
		return EINVAL;

	ws = (struct wsc *)mem_zalloc(sizeof(*ws), wsc_destructor);
	if (!ws)
		return ENOMEM;

	tmr_init(&ws->tmr);
	tmr_init(&ws->tmr_ping);
	ws->cli = (struct httpc *)mem_ref(cli);
	ws->oh = oh;
	ws->rh = rh;
	ws->ch = ch;
	ws->arg = arg;
	if (owner) {
		ws->owner = (struct wscli *)mem_ref(owner);
		list_append(&owner->conns, &ws->le, ws);
	}

	err = str_dup(&ws->urltext, url);
	if (!err && headers)
		err = str_dup(&ws->headers, headers);
	if (!err)
		err = httpc_url_decode(&ws->url, ws->urltext, true);
	if (err)
		goto out;

	if (!ws->url.secure && !httpc_host_loopback(ws->url.host)) {
		err = EACCES;
		goto out;
	}

	ws->head = mbuf_alloc(1024);
	if (!ws->head) {
		err = ENOMEM;
		goto out;
	}

	err = wsc_key_make(ws->key);
	if (!err)
		err = wsc_dec_alloc(&ws->dec, msg_max, false,
				    frame_handler, ws);
	if (err)
		goto out;
	if (owner)
		wsc_dec_pass_stray(ws->dec, owner->stray);

	tmr_start(&ws->tmr, httpc_conn_timeout(cli), ws_timeout, ws);

	ws->phase = WP_RESOLVE;
	err = httpc_resolve(&ws->dq, cli, ws->url.host, ws->url.port,
			    &ws->peer, ws_dns, ws);
	if (!err && !ws->dq)
		err = ws_connect_peer(ws);

 out:
	if (err) {
		ws->phase = WP_CLOSED;
		mem_deref(ws);
	}
	else
		*wp = ws;

	return err;
}


/**
 * Open a WebSocket
 *
 * @param wp       Returned client (free it to drop the connection)
 * @param cli      HTTP client (CA, DNS, connect timeout)
 * @param url      "wss://..." (or "ws://" to a loopback host)
 * @param headers  More handshake header lines, each ending in CR LF
 * @param oh       Open handler
 * @param rh       Message handler (text and binary)
 * @param ch       Close handler
 * @param arg      Handler argument
 *
 * @return 0 if started, otherwise errorcode
 */
int wsc_connect(struct wsc **wp, struct httpc *cli, const char *url,
		const char *headers, wsc_open_h *oh, wsc_recv_h *rh,
		wsc_close_h *ch, void *arg)
{
	return connect_with(wp, cli, NULL, WSC_MSG_MAX, url, headers, oh, rh,
			    ch, arg);
}


/**
 * Send one message (text or binary) or a ping
 *
 * @param ws  Client
 * @param op  WSC_TEXT, WSC_BINARY or WSC_PING
 * @param p   Payload
 * @param n   Its length [bytes]
 *
 * @return 0 if success, ENOTCONN unless open, otherwise errorcode
 */
int wsc_send(struct wsc *ws, enum wsc_opcode op, const uint8_t *p, size_t n)
{
	if (!ws || (op != WSC_TEXT && op != WSC_BINARY && op != WSC_PING))
		return EINVAL;
	if (ws->phase != WP_OPEN)
		return ENOTCONN;

	return send_frame(ws, op, p, n);
}


/**
 * Start the closing handshake; the close handler runs when the server
 * answers (or the connection drops)
 *
 * @param ws    Client
 * @param code  Close code (1000 normal)
 *
 * @return 0 if success, otherwise errorcode
 */
int wsc_close(struct wsc *ws, uint16_t code)
{
	uint8_t c[2];
	int err;

	if (!ws)
		return EINVAL;
	if (ws->phase != WP_OPEN)
		return ENOTCONN;

	c[0] = (uint8_t)(code >> 8);
	c[1] = (uint8_t)code;
	err = send_frame(ws, WSC_CLOSE, c, 2);
	if (!err) {
		ws->phase = WP_CLOSING;
		tmr_start(&ws->tmr, 5000, ws_timeout, ws);
	}

	return err;
}


/*
 * WebSocket client
 */

static void wscli_destructor(void *arg)
{
	struct wscli *wc = (struct wscli *)arg;

	mem_deref(wc->http);
}


/**
 * Create a WebSocket client
 *
 * @param wcp      Returned client
 * @param http     HTTP client of the connections (CA, DNS, timeouts)
 * @param ping_ms  Keep-alive ping interval of open connections [ms], 0 none
 * @param msg_max  Longest message [bytes], 0 for WSC_MSG_MAX; a longer one
 *                 closes its connection with 1009 (close handler: EFBIG)
 * @param sh       Shutdown handler (see wscli_shutdown()) or NULL
 * @param arg      Its argument
 *
 * @return 0 if success, otherwise errorcode
 */
int wscli_alloc(struct wscli **wcp, struct httpc *http, uint32_t ping_ms,
		size_t msg_max, wscli_shutdown_h *sh, void *arg)
{
	struct wscli *wc;

	if (!wcp || !http)
		return EINVAL;

	wc = (struct wscli *)mem_zalloc(sizeof(*wc), wscli_destructor);
	if (!wc)
		return ENOMEM;

	wc->http = (struct httpc *)mem_ref(http);
	wc->ping_ms = ping_ms;
	wc->msg_max = msg_max ? msg_max : (size_t)WSC_MSG_MAX;
	wc->sh = sh;
	wc->arg = arg;
	*wcp = wc;

	return 0;
}


/**
 * Open a WebSocket of the client (like wsc_connect())
 *
 * @return 0 if started, otherwise errorcode; EALREADY after a shutdown
 */
int wscli_connect(struct wsc **wp, struct wscli *wc, const char *url,
		  const char *headers, wsc_open_h *oh, wsc_recv_h *rh,
		  wsc_close_h *ch, void *arg)
{
	if (!wc)
		return EINVAL;
	if (wc->shutting)
		return EALREADY;

	return connect_with(wp, wc->http, wc, wc->msg_max, url, headers, oh,
			    rh, ch, arg);
}


/**
 * Let stray continuation frames through on the connections opened from
 * now on (see wsc_dec_pass_stray()): their messages reach the receive
 * handler as WSC_CONT instead of closing the connection
 *
 * @param wc    Client
 * @param pass  Let them through
 */
void wscli_pass_stray(struct wscli *wc, bool pass)
{
	if (wc)
		wc->stray = pass;
}


/**
 * Shut the client down: open connections start their closing handshake;
 * once none is left (at once when there is none) the shutdown handler
 * runs, once. The connections' owners still free them as usual.
 *
 * @param wc  Client
 */
void wscli_shutdown(struct wscli *wc)
{
	struct le *le;

	if (!wc || wc->shutting)
		return;

	wc->shutting = true;
	for (le = wc->conns.head; le; le = le->next) {
		struct wsc *ws = (struct wsc *)le->data;

		if (ws->phase == WP_OPEN)
			(void)wsc_close(ws, WSC_CLOSE_GOING_AWAY);
	}

	mem_ref(wc);
	owner_check(wc);
	mem_deref(wc);
}


/**
 * @return the client's connections, open, opening or lingering
 */
unsigned wscli_count(const struct wscli *wc)
{
	return wc ? list_count(&wc->conns) : 0;
}
