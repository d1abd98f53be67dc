/**
 * @file fuzz_ua.cpp  A user agent on 127.0.0.1 for the fuzz targets
 *
 * The stack runs as the core runs it: a new INVITE goes through the call
 * layer's checks to the event handler, which (like the core's incoming
 * gate) finds the user agent and accepts the session; an incoming call is
 * answered at once, so an offer goes through the whole answer path.
 */
#include <re.h>
#include <stdlib.h>
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "sip/call_int.h"
#include "fuzz/fuzz_ua.h"

static struct {
	struct sip *sip;
	struct ua *plain, *secure;
	struct udp_sock *server;     /* the accounts' server: 127.0.0.1 */
	struct udp_sock *stranger;   /* 127.0.0.2 */
	struct sa laddr;             /* the user agent's SIP address    */
	struct call *last;
	struct tmr tmr;
} fz;


static void event_handler(enum bevent_ev ev, struct bevent *event, void *arg)
{
	struct call *call = bevent_get_call(event);
	(void)arg;

	if (ev == BEVENT_SIPSESS_CONN) {
		const struct sip_msg *msg = bevent_get_msg(event);
		struct ua *ua = uag_find_msg(msg);

		bevent_stop(event);
		if (!ua)
			(void)sip_treply(NULL, fz.sip, msg, 404, "Not Found");
		else if (ua_accept(ua, msg))
			(void)sip_treply(NULL, fz.sip, msg, 500,
					 "Server Internal Error");
		return;
	}

	if (ev == BEVENT_CALL_INCOMING) {
		fz.last = call;
		(void)call_answer(call, 200);
	}
	else if (ev == BEVENT_CALL_CLOSED && call == fz.last) {
		fz.last = NULL;
	}
}


/* replies of the user agent: read and dropped */
static void udp_recv(const struct sa *src, struct mbuf *mb, void *arg)
{
	(void)src;
	(void)mb;
	(void)arg;
}


static void tmr_stop(void *arg)
{
	(void)arg;
	re_cancel();
}


/**
 * Run the loop for a while
 *
 * @param ms  Time [ms]
 */
void fuzz_ua_run(unsigned ms)
{
	tmr_start(&fz.tmr, ms, tmr_stop, NULL);
	(void)re_main(NULL);
}


int fuzz_ua_init(void)
{
	struct sipua_conf conf = {3000, 30000, NULL};
	struct sa a;
	int err;

	err = libre_init();
	if (err)
		return err;

	log_enable_stdout(false);
	log_level_set(LEVEL_ERROR);
	tmr_init(&fz.tmr);

	err = audio_media_load_all(NULL);
	if (err)
		return err;
	str_ncpy(audio_config()->src_mod, "ausine", 32);
	str_ncpy(audio_config()->src_dev, "1000", 128);
	str_ncpy(audio_config()->play_mod, "null", 32);

	(void)sa_set_str(&a, "127.0.0.1", 0);
	err = sip_alloc(&fz.sip, NULL, 32, 32, 32, "orkiv-fuzz", NULL, NULL);
	if (!err)
		err = sip_transp_add(fz.sip, SIP_TRANSP_UDP, &a);
	if (!err)
		err = sip_transp_laddr(fz.sip, &fz.laddr, SIP_TRANSP_UDP, NULL);
	if (!err)
		err = sipua_init(fz.sip, &conf);
	if (!err)
		err = call_layer_init(fz.sip);
	if (!err)
		err = bevent_register(event_handler, NULL);
	if (err)
		return err;

	err = udp_listen(&fz.server, &a, udp_recv, NULL);
	if (err)
		return err;
	(void)sa_set_str(&a, "127.0.0.2", 0);
	err = udp_listen(&fz.stranger, &a, udp_recv, NULL);
	if (err)
		return err;

	/* the accounts' server: the address the fuzzer sends from */
	err = udp_local_get(fz.server, &a);
	if (err)
		return err;

	char line[128];
	(void)re_snprintf(line, sizeof(line),
			  "<sip:alice@127.0.0.1>;regint=0;outbound=\"sip:%J\"",
			  &a);
	err = ua_alloc(&fz.plain, line);
	if (err)
		return err;
	(void)re_snprintf(line, sizeof(line),
			  "<sip:bob@127.0.0.1>;regint=0;mediaenc=srtp"
			  ";outbound=\"sip:%J\"", &a);
	return ua_alloc(&fz.secure, line);
}


/**
 * Send one datagram to the user agent's SIP port and let it handle it
 *
 * @param from  The accounts' server or a stranger
 * @param data  Datagram
 * @param len   Its length [bytes]
 *
 * @return 0 if success, otherwise errorcode
 */
int fuzz_ua_send_sip(enum fuzz_from from, const uint8_t *data, size_t len)
{
	struct mbuf *mb = mbuf_alloc(len + 1);
	int err;

	if (!mb)
		return ENOMEM;

	err = mbuf_write_mem(mb, data, len);
	mb->pos = 0;
	if (!err)
		err = udp_send(from == FUZZ_FROM_SERVER ? fz.server
			       : fz.stranger, &fz.laddr, mb);
	mem_deref(mb);
	if (!err)
		fuzz_ua_run(2);

	return err;
}


struct call *fuzz_ua_last_call(void)
{
	return fz.last;
}


const struct sa *fuzz_ua_sip_addr(void)
{
	return &fz.laddr;
}


/** End every call and release them, so no input leaves one behind */
void fuzz_ua_end_calls(void)
{
	call_layer_close();
	fz.last = NULL;
	(void)call_layer_init(fz.sip);
}


/**
 * Establish an incoming call whose far end (media) is a socket of the
 * fuzzer: INVITE from the server address with an offer naming it, the
 * answer, and the ACK
 *
 * @param callp  The call
 * @param srtp   Offer SRTP (SDES) instead of plain RTP
 * @param media  The far end's RTP address
 *
 * @return 0 if success, otherwise errorcode
 */
int fuzz_ua_establish(struct call **callp, bool srtp, const struct sa *media)
{
	char body[512], msg[1536];
	struct sa srv;
	int n;

	if (udp_local_get(fz.server, &srv))
		return EINVAL;

	n = re_snprintf(body, sizeof(body),
			"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\n"
			"c=IN IP4 %j\r\nt=0 0\r\n"
			"m=audio %u RTP/%s 0 101\r\n"
			"a=rtpmap:0 PCMU/8000\r\n"
			"a=rtpmap:101 telephone-event/8000\r\n%s",
			media, sa_port(media), srtp ? "SAVP" : "AVP",
			srtp ? "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:"
			"WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\r\n" : "");
	n = re_snprintf(msg, sizeof(msg),
			"INVITE sip:%s@%J SIP/2.0\r\n"
			"Via: SIP/2.0/UDP %J;branch=z9hG4bK%s\r\n"
			"Max-Forwards: 70\r\n"
			"From: <sip:far@127.0.0.1>;tag=far%s\r\n"
			"To: <sip:%s@127.0.0.1>\r\n"
			"Call-ID: fuzz-%s\r\n"
			"CSeq: 1 INVITE\r\n"
			"Contact: <sip:far@%J>\r\n"
			"Content-Type: application/sdp\r\n"
			"Content-Length: %d\r\n\r\n%s",
			srtp ? "bob" : "alice", &fz.laddr, &srv,
			srtp ? "s" : "p", srtp ? "s" : "p",
			srtp ? "bob" : "alice", srtp ? "s" : "p", &srv, n,
			body);
	if (fuzz_ua_send_sip(FUZZ_FROM_SERVER, (const uint8_t *)msg,
			     (size_t)n))
		return EPROTO;
	fuzz_ua_run(50);

	if (!fz.last)
		return ENOENT;
	*callp = fz.last;

	n = re_snprintf(msg, sizeof(msg),
			"ACK sip:%s@%J SIP/2.0\r\n"
			"Via: SIP/2.0/UDP %J;branch=z9hG4bKack%s\r\n"
			"Max-Forwards: 70\r\n"
			"From: <sip:far@127.0.0.1>;tag=far%s\r\n"
			"To: <sip:%s@127.0.0.1>;tag=%s\r\n"
			"Call-ID: fuzz-%s\r\n"
			"CSeq: 1 ACK\r\nContent-Length: 0\r\n\r\n",
			srtp ? "bob" : "alice", &fz.laddr, &srv,
			srtp ? "s" : "p", srtp ? "s" : "p",
			srtp ? "bob" : "alice", (*callp)->ltag,
			srtp ? "s" : "p");
	if (fuzz_ua_send_sip(FUZZ_FROM_SERVER, (const uint8_t *)msg,
			     (size_t)n))
		return EPROTO;
	fuzz_ua_run(20);

	return call_state(*callp) == CALL_STATE_ESTABLISHED ? 0 : EPROTO;
}
