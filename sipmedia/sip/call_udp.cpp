/**
 * @file call_udp.cpp  Calls: what SIP over UDP needs beyond libre's
 *                     transport: room for large messages, and the Reason
 *                     header of each CANCEL (libre answers CANCEL inside
 *                     its transaction layer and tells us no more)
 *
 * A UDP SIP socket is known once a message arrived on it (libre does not
 * hand out its transport sockets); from then on it takes datagrams of up
 * to 64 KiB and CANCEL requests are read here before libre takes them.
 *
 * A request we gave up on (its server did not answer in time and the next
 * server has it now) stays in libre's transaction, which retransmits it
 * until its own timer ends (32 s): the server we left would go on getting
 * it every few seconds. Such a request is silenced here: its datagrams,
 * known by their destination and branch, are no longer sent.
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
	SILENT_MAX = 32,        /* requests silenced at once */
	SILENT_TIME = 34000,    /* [ms] past a transaction's 64*T1 */
	BRANCH_MAX = 64,
};

/* Requests given up on: destination and branch, until when */
static struct {
	struct sa dst;
	char branch[BRANCH_MAX];
	uint64_t until;
} silent[SILENT_MAX];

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


/* The branch of the top Via of an outgoing request (the first one in
 * the text: a request line comes first, then our Via) */
static bool top_branch(struct pl *branch, const uint8_t *buf, size_t len)
{
	struct pl via;

	if (len > 1024)
		len = 1024;
	if (len < 8 || !memcmp(buf, "SIP/2.0 ", 8))
		return false;   /* a response carries the peer's branch */
	if (re_regex((const char *)buf, len, "\r\nVia:[^\r\n]+", &via))
		return false;

	return 0 == re_regex(via.p, via.l, "branch=[^;, \t]+", branch);
}


static bool silent_send(int *err, struct sa *dst, struct mbuf *mb, void *arg)
{
	const uint64_t now = tmr_jiffies();
	bool any = false;
	struct pl branch;
	(void)err;
	(void)arg;

	for (int i = 0; i < SILENT_MAX; i++) {
		if (silent[i].until && silent[i].until <= now)
			silent[i].until = 0;
		any |= silent[i].until != 0;
	}
	if (!any || !top_branch(&branch, mbuf_buf(mb), mbuf_get_left(mb)))
		return false;

	for (int i = 0; i < SILENT_MAX; i++) {
		if (silent[i].until && !pl_strcmp(&branch, silent[i].branch) &&
		    sa_cmp(&silent[i].dst, dst, SA_ALL))
			return true;   /* dropped */
	}

	return false;
}


/**
 * Take the branch of a request as libre sends it (in a send handler: the
 * buffer holds the request line and our Via so far)
 *
 * @param buf  Branch text
 * @param sz   Size of buf
 * @param mb   The request's buffer, from its start
 */
void call_udp_branch(char *buf, size_t sz, const struct mbuf *mb)
{
	struct pl branch;

	if (!buf || !sz)
		return;
	buf[0] = '\0';
	if (mb && top_branch(&branch, mb->buf, mb->end))
		(void)pl_strcpy(&branch, buf, sz);
}


/**
 * Stop the retransmissions of a request over UDP that we gave up on:
 * libre's transaction lives on to its end, but no datagram of it leaves
 * any more
 *
 * @param dst     Where the request went
 * @param branch  Its branch (call_udp_branch())
 */
void call_udp_silence(const struct sa *dst, const char *branch)
{
	const uint64_t now = tmr_jiffies();
	int ix = 0;

	if (!dst || !str_isset(branch) || str_len(branch) >= BRANCH_MAX)
		return;

	/* a free place, else the one that ends first */
	for (int i = 0; i < SILENT_MAX; i++) {
		if (silent[i].until <= now) {
			ix = i;
			break;
		}
		if (silent[i].until < silent[ix].until)
			ix = i;
	}

	silent[ix].dst = *dst;
	str_ncpy(silent[ix].branch, branch, BRANCH_MAX);
	silent[ix].until = now + SILENT_TIME;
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
	if (udp_register_helper(&socks[free_ix].uh, us, 0, silent_send,
				cancel_peek, NULL))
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
	memset(silent, 0, sizeof(silent));
}
