/**
 * @file websock.h  WebSocket client: opening handshake and framing over
 * the HTTP client's verified connections
 *
 * Core thread only.
 */
#pragma once

#include <re.h>
#include "http/httpc.h"


enum wsc_opcode {
	WSC_CONT = 0x0,
	WSC_TEXT = 0x1,
	WSC_BINARY = 0x2,
	WSC_CLOSE = 0x8,
	WSC_PING = 0x9,
	WSC_PONG = 0xa,
};

enum {
	WSC_KEY_LEN = 24,             /* Sec-WebSocket-Key [chars] */
	WSC_ACCEPT_LEN = 28,          /* Sec-WebSocket-Accept [chars] */
	WSC_MSG_MAX = 1048576,        /* default longest message [bytes] */
	WSC_CONTROL_MAX = 125,        /* longest control payload [bytes] */
	WSC_CLOSE_NORMAL = 1000,
	WSC_CLOSE_GOING_AWAY = 1001,
	WSC_CLOSE_PROTOCOL = 1002,
	WSC_CLOSE_TOO_BIG = 1009,
};

/* Handshake */
int  wsc_key_make(char key[WSC_KEY_LEN + 1]);
int  wsc_accept_value(char out[WSC_ACCEPT_LEN + 1], const char *key);
int  wsc_handshake_print(struct mbuf *mb, const struct httpc_url *url,
			 const char *key, const char *headers);
int  wsc_handshake_check(const struct http_msg *msg, const char *key);

/* Framing */
int  wsc_frame_encode(struct mbuf *mb, enum wsc_opcode op, bool fin,
		      const uint8_t *p, size_t n, const uint8_t *mask);

/**
 * A whole message or a control frame from the decoder
 *
 * @param op   WSC_TEXT, WSC_BINARY, WSC_CLOSE, WSC_PING or WSC_PONG;
 *             WSC_CONT for a message that began with a continuation
 *             frame (only when stray continuations pass)
 * @param p    Payload (unmasked)
 * @param n    Its length [bytes]
 * @param arg  Handler argument
 */
typedef void (wsc_frame_h)(enum wsc_opcode op, const uint8_t *p, size_t n,
			   void *arg);

struct wsc_dec;

int  wsc_dec_alloc(struct wsc_dec **decp, size_t msg_max, bool masked,
		   wsc_frame_h *fh, void *arg);
int  wsc_dec_feed(struct wsc_dec *dec, const uint8_t *p, size_t n);
void wsc_dec_pass_stray(struct wsc_dec *dec, bool pass);

/* Client */
struct wsc;

typedef void (wsc_open_h)(void *arg);
typedef void (wsc_recv_h)(enum wsc_opcode op, const uint8_t *p, size_t n,
			  void *arg);
/**
 * The connection ended (once, unless the client was freed first)
 *
 * @param err   0 after a close handshake, else the error
 * @param code  Close code of the server, 0 when none
 * @param arg   Handler argument
 */
typedef void (wsc_close_h)(int err, uint16_t code, void *arg);

int  wsc_connect(struct wsc **wp, struct httpc *cli, const char *url,
		 const char *headers, wsc_open_h *oh, wsc_recv_h *rh,
		 wsc_close_h *ch, void *arg);
int  wsc_send(struct wsc *ws, enum wsc_opcode op, const uint8_t *p,
	      size_t n);
int  wsc_close(struct wsc *ws, uint16_t code);

/*
 * WebSocket client: the connections of one user with common settings, a
 * keep-alive ping and an orderly shutdown. A connection made through it
 * and freed while open is not dropped: it sends a close (1001), no longer
 * calls its handlers and ends when the server answers the close, the
 * connection drops or WSCLI_LINGER_MS pass.
 */
struct wscli;

enum {
	WSCLI_LINGER_MS = 2000,       /* longest wait for the server's close */
};

/**
 * Every connection has ended after wscli_shutdown(); called once
 *
 * @param arg  Handler argument
 */
typedef void (wscli_shutdown_h)(void *arg);

int  wscli_alloc(struct wscli **wcp, struct httpc *http, uint32_t ping_ms,
		 size_t msg_max, wscli_shutdown_h *sh, void *arg);
int  wscli_connect(struct wsc **wp, struct wscli *wc, const char *url,
		   const char *headers, wsc_open_h *oh, wsc_recv_h *rh,
		   wsc_close_h *ch, void *arg);
void wscli_pass_stray(struct wscli *wc, bool pass);
void wscli_shutdown(struct wscli *wc);
unsigned wscli_count(const struct wscli *wc);
