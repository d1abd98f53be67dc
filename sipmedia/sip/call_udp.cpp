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
