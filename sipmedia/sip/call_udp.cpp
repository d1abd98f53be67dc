/**
 * @file call_udp.cpp  Calls: what SIP over UDP needs beyond libre's
 *                     transport: room for large messages, and the Reason
 *                     header of each CANCEL (libre answers CANCEL inside
 *                     its transaction layer and tells us no more)
 *
 * A UDP SIP socket is known once a message arrived on it (libre does not
 * hand out its transport sockets); from then on it takes datagrams of up
 * to 64 KiB and CANCEL requests are read here before libre takes them.
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/call.h"
#include "sip/call_int.h"


#define PROBE_CALLID "udp-probe-"

enum {
	UDP_SOCKS = 4,
	SIP_UDP_RXSZ = 65535,   /* [bytes] a whole UDP datagram */
};

/* the helper is held twice: by its registration on the socket and by us,
 * so a socket that goes first does not free it under us */
static struct {
	void *sock;
	struct udp_helper *uh;
} socks[UDP_SOCKS];


static bool cancel_peek(struct sa *src, struct mbuf *mb, void *arg)
{
	struct sip_msg *msg = NULL;
	size_t pos = mb->pos;
	(void)src;
	(void)arg;

	if (mbuf_get_left(mb) < 7 || memcmp(mbuf_buf(mb), "CANCEL ", 7))
		return false;

	if (!sip_msg_decode(&msg, mb))
		call_cancel_reason(msg);
	mem_deref(msg);
	mb->pos = pos;

	return false;
}


/**
 * A message arrived: make its UDP socket take large datagrams and show
 * us its CANCELs
 *
 * @param msg  Any SIP message received
 */
void call_udp_seen(const struct sip_msg *msg)
{
	int free_ix = -1;

	if (!msg || msg->tp != SIP_TRANSP_UDP || !msg->sock)
		return;

	for (int i = 0; i < UDP_SOCKS; i++) {
		if (socks[i].sock == msg->sock)
			return;
		if (!socks[i].sock && free_ix < 0)
			free_ix = i;
	}
	if (free_ix < 0)
		return;

	struct udp_sock *us = (struct udp_sock *)msg->sock;
	udp_rxsz_set(us, SIP_UDP_RXSZ);
	if (udp_register_helper(&socks[free_ix].uh, us, 0, NULL, cancel_peek,
				NULL))
		return;
	mem_ref(socks[free_ix].uh);
	socks[free_ix].sock = msg->sock;
}


/**
 * Send a small request to our own UDP transport: when it arrives, the
 * socket is known and takes large datagrams before any peer's message
 *
 * @param sip  SIP stack whose transports were just added
 */
void call_udp_probe(struct sip *sip)
{
	struct sa laddr;
	struct mbuf *mb;

	if (sip_transp_laddr(sip, &laddr, SIP_TRANSP_UDP, NULL))
		return;
	if (sa_is_any(&laddr))
		return;

	mb = mbuf_alloc(256);
	if (!mb)
		return;
	if (!mbuf_printf(mb, "OPTIONS sip:%J SIP/2.0\r\n"
			 "Via: SIP/2.0/UDP %J;branch=z9hG4bK%016llx\r\n"
			 "From: <sip:%J>;tag=%08x\r\n"
			 "To: <sip:%J>\r\n"
			 "Call-ID: %s%016llx\r\n"
			 "CSeq: 1 OPTIONS\r\n"
			 "Max-Forwards: 0\r\n"
			 "Content-Length: 0\r\n\r\n",
			 &laddr, &laddr, (unsigned long long)rand_u64(),
			 &laddr, rand_u32(), &laddr, PROBE_CALLID,
			 (unsigned long long)rand_u64())) {
		mb->pos = 0;
		(void)sip_send(sip, NULL, SIP_TRANSP_UDP, &laddr, mb);
	}
	mem_deref(mb);
}


/* Our own probe: seen, never answered */
bool call_udp_is_probe(const struct sip_msg *msg)
{
	struct pl pre = msg->callid;

	pre.l = pre.l < sizeof(PROBE_CALLID) - 1 ? pre.l
		: sizeof(PROBE_CALLID) - 1;
	return !pl_strcmp(&pre, PROBE_CALLID) &&
		!pl_strcmp(&msg->met, "OPTIONS");
}


/** Forget the sockets (before the transports go, and at close) */
void call_udp_close(void)
{
	for (int i = 0; i < UDP_SOCKS; i++) {
		if (!socks[i].uh)
			continue;
		if (mem_nrefs(socks[i].uh) > 1)
			mem_deref(socks[i].uh);    /* its registration */
		mem_deref(socks[i].uh);
		socks[i].uh = NULL;
		socks[i].sock = NULL;
	}
}
