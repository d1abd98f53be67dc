/**
 * @file rxjb.cpp  Packet jitter buffer of the receiver
 *
 * A sorted array of slots. Unlike libre's jbuf it lets the playout look at
 * the head before taking it, so that a missing packet can be waited for
 * until its deadline instead of being given up as soon as a later one
 * arrives.
 */
#include <stdlib.h>
#include <string.h>

#include <re.h>

#include "audio/rxjb.h"

enum { LOST_MAX = 50 };

struct slot {
	struct rtp_header hdr;
	size_t len;
	uint8_t pl[RXJB_PAYLOAD_MAX];
};

struct rxjb {
	struct slot *v;          /* sorted by sequence number, oldest first */
	uint32_t cap, n;
	bool have_next;          /* the sequence number playout wants next */
	uint16_t next;
	bool have_max;
	uint16_t max_put;
	struct rxjb_stats st;
};


static void destructor(void *arg)
{
	struct rxjb *jb = (struct rxjb *)arg;

	free(jb->v);
}


/**
 * Make a jitter buffer
 *
 * @param jbp         Buffer
 * @param max_packets Capacity [packets], 2 at least
 *
 * @return 0, EINVAL or ENOMEM
 */
int rxjb_alloc(struct rxjb **jbp, uint32_t max_packets)
{
	struct rxjb *jb;

	if (!jbp || max_packets < 2)
		return EINVAL;

	jb = (struct rxjb *)mem_zalloc(sizeof(*jb), destructor);
	if (!jb)
		return ENOMEM;

	jb->v = (struct slot *)calloc(max_packets, sizeof(struct slot));
	if (!jb->v) {
		mem_deref(jb);
		return ENOMEM;
	}
	jb->cap = max_packets;

	*jbp = jb;
	return 0;
}


static bool seq_less(uint16_t a, uint16_t b)
{
	return (int16_t)(a - b) < 0;
}


/**
 * Take one received packet
 *
 * @return 0, EALREADY (duplicate), ETIMEDOUT (late), ENOSPC (full and
 *         older than all it holds), EMSGSIZE or EINVAL
 */
int rxjb_put(struct rxjb *jb, const struct rtp_header *hdr,
	     const uint8_t *pl, size_t len)
{
	uint32_t i;

	if (!jb || !hdr || (len && !pl))
		return EINVAL;
	if (len > RXJB_PAYLOAD_MAX)
		return EMSGSIZE;

	if (jb->have_next && seq_less(hdr->seq, jb->next)) {
		jb->st.late++;
		return ETIMEDOUT;
	}

	if (jb->have_max && seq_less(hdr->seq, jb->max_put))
		jb->st.oos++;
	if (!jb->have_max || seq_less(jb->max_put, hdr->seq)) {
		jb->max_put = hdr->seq;
		jb->have_max = true;
	}

	/* the place of the packet, from the newest end */
	for (i = jb->n; i > 0; i--) {
		const uint16_t s = jb->v[i - 1].hdr.seq;
		if (s == hdr->seq) {
			jb->st.dups++;
			return EALREADY;
		}
		if (seq_less(s, hdr->seq))
			break;
	}

	if (jb->n == jb->cap) {
		jb->st.overflow++;
		/* older than everything kept: this one goes */
		if (!i)
			return ENOSPC;
		/* else the oldest goes, and playout moves past it */
		memmove(&jb->v[0], &jb->v[1],
			(jb->cap - 1) * sizeof(struct slot));
		jb->n--;
		i--;
		jb->next = jb->v[0].hdr.seq;
		jb->have_next = true;
	}

	memmove(&jb->v[i + 1], &jb->v[i], (jb->n - i) * sizeof(struct slot));
	jb->v[i].hdr = *hdr;
	jb->v[i].len = len;
	if (len)
		memcpy(jb->v[i].pl, pl, len);
	jb->n++;
	jb->st.put++;

	return 0;
}


/**
 * The sequence number at the head, when there is one
 */
bool rxjb_head(const struct rxjb *jb, uint16_t *seqp)
{
	if (!jb || !jb->n)
		return false;
	if (seqp)
		*seqp = jb->v[0].hdr.seq;
	return true;
}


/**
 * True when the head is the packet playout wants next (or playout has not
 * begun)
 */
bool rxjb_next_is_head(const struct rxjb *jb)
{
	if (!jb || !jb->n)
		return false;
	return !jb->have_next || jb->v[0].hdr.seq == jb->next;
}


/**
 * Take the head packet
 *
 * @param jb    Buffer
 * @param hdr   RTP header of the packet
 * @param pl    Payload buffer of RXJB_PAYLOAD_MAX bytes
 * @param lenp  Payload length
 * @param lostp Packets given up just before it (0-50)
 *
 * @return 0 or ENOENT when empty
 */
int rxjb_pop(struct rxjb *jb, struct rtp_header *hdr, uint8_t *pl,
	     size_t *lenp, unsigned *lostp)
{
	if (!jb || !hdr || !pl || !lenp || !lostp)
		return EINVAL;
	if (!jb->n)
		return ENOENT;

	struct slot *s = &jb->v[0];
	unsigned lost = 0;

	if (jb->have_next) {
		lost = (uint16_t)(s->hdr.seq - jb->next);
		jb->st.lost += lost;
		if (lost > LOST_MAX)
			lost = 0;     /* a jump, not a loss to conceal */
	}

	*hdr = s->hdr;
	*lenp = s->len;
	if (s->len)
		memcpy(pl, s->pl, s->len);
	*lostp = lost;

	jb->next = (uint16_t)(s->hdr.seq + 1);
	jb->have_next = true;
	jb->n--;
	memmove(&jb->v[0], &jb->v[1], jb->n * sizeof(struct slot));

	return 0;
}


uint32_t rxjb_count(const struct rxjb *jb)
{
	return jb ? jb->n : 0;
}


/**
 * Packets the buffer spans, from the one playout wants next (or the head)
 * to the newest held, gaps included
 */
uint32_t rxjb_span(const struct rxjb *jb)
{
	if (!jb || !jb->n)
		return 0;

	const uint16_t first = jb->have_next ? jb->next : jb->v[0].hdr.seq;
	return (uint16_t)(jb->v[jb->n - 1].hdr.seq - first) + 1u;
}


/**
 * Packets the buffer spans from its head to the newest held, gaps
 * included: the audio in hand, whatever playout wanted next
 */
uint32_t rxjb_span_held(const struct rxjb *jb)
{
	if (!jb || !jb->n)
		return 0;

	return (uint16_t)(jb->v[jb->n - 1].hdr.seq - jb->v[0].hdr.seq) + 1u;
}


/**
 * Forget every packet and the sequence (a new source)
 */
void rxjb_flush(struct rxjb *jb)
{
	if (!jb)
		return;
	jb->n = 0;
	jb->have_next = false;
	jb->have_max = false;
	jb->st.flushes++;
}


void rxjb_underflow(struct rxjb *jb)
{
	if (jb)
		jb->st.underflow++;
}


void rxjb_get_stats(const struct rxjb *jb, struct rxjb_stats *st)
{
	if (!st)
		return;
	memset(st, 0, sizeof(*st));
	if (jb)
		*st = jb->st;
}
