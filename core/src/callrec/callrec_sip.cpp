/**
 * @file callrec_sip.cpp  The recorder's core-thread feeds: SIP messages
 *                        (with a ring for those that come before their
 *                        call is known), "call.state" and "call.stats"
 *
 * Core thread only.
 */
#include <string.h>
#include <strings.h>
#include <time.h>
#include <re.h>

#include "audio/audio.h"
#include "sip/call.h"
#include "sip/sip_ua.h"
#include "runtime/json.h"
#include "callrec/callrec.h"
#include "callrec/callrec_int.h"

#define CALLREC_VERSION "0.1.92"

enum { RING_SLOTS = 24 };

struct ring_slot {
	char *text;                /* mem, NULL when empty */
	size_t len;
	bool sent;
	uint64_t t;                /* capture time [us] */
};

static struct {
	struct ring_slot slot[RING_SLOTS];
	unsigned next;             /* slot written next = the oldest */
} ring;


static bool is_ws(char c)
{
	return c == ' ' || c == '\t' || c == '\r';
}


/**
 * Find a SIP message's Call-ID: the first "Call-ID" header (any case) or
 * its compact form "i" in the header section
 *
 * @param id  Returned value, without surrounding white space
 * @param msg Message text
 * @param len Its length [bytes]
 *
 * @return true when found and not empty
 */
bool callrec_call_id(struct pl *id, const char *msg, size_t len)
{
	const char *p = msg, *end = msg + len;
	bool start = true;

	if (!id || !msg)
		return false;

	while (p < end) {
		const char *eol = (const char *)memchr(p, '\n', end - p);
		const char *le = eol ? eol : end;
		const char *colon, *n0, *n1, *v0, *v1;

		if (start) {
			start = false;
			goto next;
		}
		if (le == p || (le - p == 1 && *p == '\r'))
			return false;         /* end of the headers */

		colon = (const char *)memchr(p, ':', le - p);
		if (!colon || is_ws(*p))
			goto next;

		n0 = p;
		n1 = colon;
		while (n1 > n0 && is_ws(n1[-1]))
			n1--;
		if (!((n1 - n0 == 7 && !strncasecmp(n0, "Call-ID", 7)) ||
		      (n1 - n0 == 1 && (*n0 == 'i' || *n0 == 'I'))))
			goto next;

		v0 = colon + 1;
		v1 = le;
		while (v0 < v1 && is_ws(*v0))
			v0++;
		while (v1 > v0 && is_ws(v1[-1]))
			v1--;
		if (v1 == v0)
			return false;
		id->p = v0;
		id->l = (size_t)(v1 - v0);
		return true;

	next:
		if (!eol)
			break;
		p = eol + 1;
	}

	return false;
}


static void queue_sip(struct recorder *rec, bool sent, const char *text,
		      size_t len, uint64_t t)
{
	struct callrec_item *it = callrec_item_new(rec, CR_SIP, 0, t, 4 + len);

	if (!it)
		return;

	memset(it->data, 0, 4);
	it->data[0] = sent ? 1 : 0;
	memcpy(it->data + 4, text, len);
	callrec_push(it);
}


static void queue_json(struct recorder *rec, uint8_t kind, uint64_t t,
		       const struct odict *o)
{
	struct callrec_item *it;
	char *json = NULL;
	size_t n;

	if (json_encode_text(&json, o))
		return;

	n = strlen(json);
	it = callrec_item_new(rec, kind, 0, t, n);
	if (it) {
		memcpy(it->data, json, n);
		callrec_push(it);
	}
	mem_deref(json);
}


/* kind 1: who the call is with, and the clock pair that maps record
   times to wall-clock time */
static void queue_info(struct recorder *rec, const struct call *call,
		       uint64_t t)
{
	const struct account *acc = ua_account(call_get_ua(call));
	struct odict *o = NULL;
	int err;

	if (odict_alloc(&o, 8))
		return;

	err  = odict_entry_add(o, "call", ODICT_STRING, call_id(call));
	err |= odict_entry_add(o, "peer", ODICT_STRING,
			       call_peeruri(call) ? call_peeruri(call) : "");
	if (str_isset(call_peername(call)))
		err |= odict_entry_add(o, "peer_name", ODICT_STRING,
				       call_peername(call));
	err |= odict_entry_add(o, "dir", ODICT_STRING,
			       call_is_outgoing(call) ? "out" : "in");
	err |= odict_entry_add(o, "account", ODICT_STRING,
			       acc && account_aor(acc) ? account_aor(acc) :
			       "");
	err |= odict_entry_add(o, "version", ODICT_STRING, CALLREC_VERSION);
	err |= odict_entry_add(o, "unix_ms", ODICT_INT,
			       (int64_t)time(NULL) * 1000);
	err |= odict_entry_add(o, "mono_us", ODICT_INT,
			       (int64_t)callrec_now_us());
	if (!err)
		queue_json(rec, CR_CALL_INFO, t, o);

	mem_deref(o);
}


static bool ring_match(const struct ring_slot *s, const char *cid)
{
	struct pl id;

	return s->text && callrec_call_id(&id, s->text, s->len) &&
		!pl_strcmp(&id, cid);
}


/* The first event of a recorder's call: call information, then the SIP
   messages of that call kept in the ring, oldest first */
static void call_known(struct recorder *rec, const struct call *call)
{
	uint64_t t = callrec_now_us();

	str_ncpy(rec->call_id, call_id(call), sizeof(rec->call_id));

	/* the information record opens the recording: it takes the time of
	   the oldest message replayed after it */
	for (unsigned i = 0; i < RING_SLOTS; i++) {
		const struct ring_slot *s = &ring.slot[i];

		if (ring_match(s, rec->call_id) && s->t < t)
			t = s->t;
	}
	queue_info(rec, call, t);

	for (unsigned i = 0; i < RING_SLOTS; i++) {
		struct ring_slot *s = &ring.slot[(ring.next + i) % RING_SLOTS];

		if (ring_match(s, rec->call_id))
			queue_sip(rec, s->sent, s->text, s->len, s->t);
	}
}


/**
 * A "call.state" event, before it is emitted
 *
 * @param call Call
 * @param ev   The whole event object
 */
void callrec_call_state(struct call *call, const struct odict *ev)
{
	struct recorder *rec = callrec_stream_recorder(call);

	if (!rec || !ev)
		return;

	if (!rec->call_id[0] && str_isset(call_id(call)))
		call_known(rec, call);

	queue_json(rec, CR_EVENT, callrec_now_us(), ev);
}


/** A "call.stats" event, before it is emitted */
void callrec_call_stats(struct call *call, const struct odict *ev)
{
	struct recorder *rec = callrec_stream_recorder(call);

	if (rec && ev)
		queue_json(rec, CR_EVENT, callrec_now_us(), ev);
}


/**
 * A SIP message sent or received (from the SIP trace)
 *
 * @param sent true when sent
 * @param msg  Message text as it went over the wire
 * @param len  Its length [bytes]
 */
void callrec_sip_message(bool sent, const char *msg, size_t len)
{
	struct ring_slot *s;
	bool found = false;
	struct pl id;

	if (!callrec_running() || !msg || !callrec_call_id(&id, msg, len))
		return;

	for (struct le *le = list_head(callrec_recorders()); le;
	     le = le->next) {
		struct recorder *rec = (struct recorder *)le->data;

		if (rec->call_id[0] && !pl_strcmp(&id, rec->call_id)) {
			queue_sip(rec, sent, msg, len, callrec_now_us());
			found = true;
		}
	}
	if (found)
		return;

	s = &ring.slot[ring.next];
	s->text = (char *)mem_deref(s->text);
	s->text = (char *)mem_alloc(len ? len : 1, NULL);
	if (!s->text)
		return;
	memcpy(s->text, msg, len);
	s->len = len;
	s->sent = sent;
	s->t = callrec_now_us();
	ring.next = (ring.next + 1) % RING_SLOTS;
}


/** Free every message of the ring */
void callrec_ring_flush(void)
{
	for (unsigned i = 0; i < RING_SLOTS; i++) {
		ring.slot[i].text = (char *)mem_deref(ring.slot[i].text);
		ring.slot[i].len = 0;
	}
	ring.next = 0;
}
