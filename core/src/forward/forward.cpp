/**
 * @file forward.cpp  Call forwarding: a record per registered line, its
 *                    as-feature-event subscription, "forward.get",
 *                    "forward.set" and "forward.state"
 *
 * Per line: no record (before its first registration) -> subscribed
 * (waiting up to 6 s for state) -> supported (the server sent state) or
 * unsupported (none came, or the subscription was refused) -> dropped when
 * the line unregisters.
 */
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "accounts/account.h"
#include "runtime/timescale.h"
#include "forward_int.h"


// Keeps one record per registered line with its forwarding state, and changes that state on
// command. A successful registration creates the record and subscribes; notifications fill it,
// while a wait that runs out or a closed subscription leaves the line unsupported. The supported
// flag then decides how "forward.set" works: by a SIP request whose outcome comes back as a
// notification, or by feature code calls with an assumed state. Dropping a record's reference also
// unlinks it, stops its timer and ends its subscription.
enum {
	FWD_EXPIRES = 3600,     /* [s] */
	FWD_WAIT_MS = 6000,     /* for the first state [ms] */
};

// The list owns the record, so a single mem_deref ends it. ua is held without a reference and can
// lose its account while the record still exists, hence the account_id() checks.
struct fwd_rec {
	struct le le;
	struct ua *ua;
	struct evsub *sub;
	struct evsub_keep keep;
	struct tmr tmr;
	bool supported;
	// True once feature codes were queued for st. Nothing confirms them, so st is then only what
	// was asked for, until a notification with a body clears the flag.
	bool assumed;
	struct fwd_state st;
};

static struct {
	struct list recs;
	struct CommandTable tbl;
} fwd;


static void rec_destructor(void *arg)
{
	struct fwd_rec *r = (struct fwd_rec *)arg;

	// Without this, wait_over() could run on a freed record.
	tmr_cancel(&r->tmr);
	list_unlink(&r->le);
	mem_deref(r->sub);
}


static struct fwd_rec *rec_find(const struct ua *ua)
{
	for (struct le *le = fwd.recs.head; le; le = le->next) {
		struct fwd_rec *r = (struct fwd_rec *)le->data;
		if (r->ua == ua)
			return r;
	}

	return NULL;
}


/* Records whose line went without unregistering (removed, kept bound) */
static void recs_prune(void)
{
	struct le *le = fwd.recs.head;

	while (le) {
		struct fwd_rec *r = (struct fwd_rec *)le->data;
		// Step on first: the destructor unlinks the element and its memory goes with the record.
		le = le->next;
		if (!account_id(r->ua))
			mem_deref(r);
	}
}


static int state_add(struct odict *o, const struct fwd_rec *r)
{
	const char *id = account_id(r->ua);
	int err = 0;

	if (id)
		err |= odict_entry_add(o, "account", ODICT_STRING, id);
	err |= odict_entry_add(o, "supported", ODICT_BOOL, r->supported);
	err |= odict_entry_add(o, "mode", ODICT_STRING, r->st.mode);
	err |= odict_entry_add(o, "to", ODICT_STRING, r->st.to);
	err |= odict_entry_add(o, "confirm", ODICT_BOOL, r->st.confirm);
	err |= odict_entry_add(o, "assumed", ODICT_BOOL, r->assumed);

	// The error codes are ORed together, so callers can only tell zero from non-zero.
	return err;
}


static void emit_state(const struct fwd_rec *r)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "forward.state"))
		return;

	if (state_add(ev, r))
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


// Changes nothing in the record and emits it as it stands: for a new line that means supported
// false and mode "off".
static void wait_over(void *arg)
{
	struct fwd_rec *r = (struct fwd_rec *)arg;

	/* the line went without unregistering */
	if (!account_id(r->ua)) {
		mem_deref(r);
		return;
	}

	info("forward: %s: no feature state from the server\n",
	     ua_aor(r->ua));
	emit_state(r);
}


static void notify_handler(const struct sip_msg *msg, void *arg)
{
	struct fwd_rec *r = (struct fwd_rec *)arg;
	const size_t len = mbuf_get_left(msg->mb);
	struct fwd_state st;
	bool multipart;

	// A notification without a body says nothing about the feature, so the wait goes on.
	if (!len)
		return;

	// Set before parsing, because any body shows that the server knows the feature, even one that
	// the parser rejects.
	r->supported = true;
	r->assumed = false;
	tmr_cancel(&r->tmr);

	multipart = !pl_strcasecmp(&msg->ctyp.type, "multipart");
	// Parsed into a local copy, since the parser resets its output first; a rejected body thus
	// leaves r->st alone. A multipart body without a ForwardingEvent is accepted and means "off".
	if (forward_csta_parse(&st, (const char *)mbuf_buf(msg->mb), len,
			       multipart))
		return;

	r->st = st;
	emit_state(r);
}


static void close_handler(int err, uint16_t scode, void *arg)
{
	struct fwd_rec *r = (struct fwd_rec *)arg;
	char text[64] = "";

	if (err)
		(void)re_snprintf(text, sizeof(text), "%m", err);
	info("forward: subscription for %s closed: %s (%u)\n",
	     ua_aor(r->ua), text, scode);

	r->sub = (struct evsub *)mem_deref(r->sub);
	(void)evsub_keep_closed(&r->keep, scode);

	// From here on "forward.set" uses feature codes for this line. When no state ever came there
	// is nothing to announce, and the report is left to the wait timer.
	if (r->supported) {
		r->supported = false;
		emit_state(r);
	}
}


static int subscribe(struct fwd_rec *r)
{
	static const struct evsub_prm prm = {
		"as-feature-event", NULL, FWD_EXPIRES,
		"Accept: application/x-as-feature-event+xml, "
		"multipart/mixed\r\n"};

	r->sub = (struct evsub *)mem_deref(r->sub);
	// Started before the subscription is made, so wait_over() still reports the line when
	// evsub_alloc() fails.
	tmr_start(&r->tmr, timescale_ms(FWD_WAIT_MS), wait_over, r);

	return evsub_alloc(&r->sub, r->ua, &prm, notify_handler,
			    close_handler, r);
}


/* A successful registration of a line */
static void line_registered(struct ua *ua)
{
	struct fwd_rec *r;
	int err;

	recs_prune();
	r = rec_find(ua);
	if (!r) {
		r = (struct fwd_rec *)mem_zalloc(sizeof(*r), rec_destructor);
		if (!r)
			return;
		r->ua = ua;
		tmr_init(&r->tmr);
		// The rest of the zeroed record already means no number and no confirmation; only the mode
		// needs a text.
		str_ncpy(r->st.mode, "off", sizeof(r->st.mode));
		list_append(&fwd.recs, &r->le, r);
		(void)evsub_keep_due(&r->keep, ua, false);
		err = subscribe(r);
		if (err)
			warning("forward: cannot subscribe for %s\n",
				ua_aor(ua));
		return;
	}

	// Refreshed registrations come here too, so a new subscription is made only when it is due.
	if (!evsub_keep_due(&r->keep, ua, r->sub != NULL))
		return;

	err = subscribe(r);
	if (err)
		warning("forward: cannot subscribe again\n");
}


static void ua_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	struct ua *ua = bevent_get_ua(event);
	(void)arg;

	switch (ev) {

	case BEVENT_REGISTER_OK:
		if (ua)
			line_registered(ua);
		break;

	case BEVENT_UNREGISTERING:
		// For a line without a record this passes NULL, which mem_deref() accepts.
		mem_deref(rec_find(ua));
		break;

	case BEVENT_SHUTDOWN:
		list_flush(&fwd.recs);
		break;

	case BEVENT_CALL_ESTABLISHED:
	case BEVENT_CALL_CLOSED:
		forward_codes_event(ev, bevent_get_call(event));
		break;

	default:
		break;
	}
}


static struct fwd_rec *choose(const struct odict *params, const char **codep)
{
	const char *acc = odict_string(params, "account");
	struct fwd_rec *r;

	recs_prune();
	// The first record stands in only when no account is named; an account without a record is an
	// error. New records go to the end, so the first is the oldest one left.
	if (acc)
		r = rec_find(account_find_ua(acc));
	else
		r = fwd.recs.head ? (struct fwd_rec *)fwd.recs.head->data
			: NULL;

	if (!r)
		*codep = "no_account";

	return r;
}


static int cmd_get(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	struct fwd_rec *r = choose(params, codep);
	struct odict *res = NULL;
	int err;

	if (!r)
		return ENOENT;

	err = odict_alloc(&res, 8);
	if (!err)
		err = state_add(res, r);
	return cmd_result_give(resultp, res, err);
}


// Only logs. Sending left the record as it was, so a refusal has nothing to undo.
static void setfwd_resp(int err, uint16_t scode, void *arg)
{
	(void)arg;

	if (err || scode >= 300)
		warning("forward: SetForwarding refused: %m %u\n", err,
			scode);
}


/* One SUBSCRIBE with "Expires: 0" that carries SetForwarding */
static int send_setfwd(struct fwd_rec *r, const struct fwd_state *st)
{
	const char *aor = ua_aor(r->ua);
	char *body = NULL, *text = NULL;
	int err;

	// The body comes first because Content-Length needs its size. Each step runs only if the one
	// before succeeded.
	err = forward_setfwd_body(&body, st);
	if (!err)
		err = re_sdprintf(&text, "Event: as-feature-event\r\n"
				  "Expires: 0\r\n"
				  "Contact: <%s>\r\n"
				  "Content-Type: "
				  "application/x-as-feature-event+xml\r\n"
				  "Content-Length: %zu\r\n\r\n%s",
				  aor, str_len(body), body);
	if (!err)
		err = ua_request_send(r->ua, "SUBSCRIBE", aor, text,
				      setfwd_resp, NULL);

	mem_deref(body);
	mem_deref(text);
	return err;
}


/* The state a "forward.set" asks for */
static int requested(struct fwd_state *st, const struct odict *params,
		     const struct fwd_rec *r, const char **codep)
{
	const char *mode = odict_string(params, "mode");
	const char *to = odict_string(params, "to");
	const struct uri *luri = account_luri(ua_account(r->ua));
	bool confirm = false;
	int n;

	// Lets "off" return with an empty number and no confirmation.
	memset(st, 0, sizeof(*st));
	(void)odict_get_boolean(params, &confirm, "confirm");

	if (!mode || (strcmp(mode, "off") && strcmp(mode, "internal") &&
		      strcmp(mode, "external"))) {
		*codep = "invalid";
		return EINVAL;
	}
	str_ncpy(st->mode, mode, sizeof(st->mode));
	if (!strcmp(mode, "off"))
		return 0;

	// Bad or missing text gives -1, which fails both range checks below. "1 (555) 010-0199" has 11
	// digits, loses the 1 and passes as external with 10; "204" has 3 and passes as internal.
	n = forward_number(st->to, sizeof(st->to), to);
	if (!strcmp(mode, "internal")) {
		if (n < 2 || n > 6) {
			*codep = "invalid_number";
			return EINVAL;
		}
		if (luri && !pl_strcmp(&luri->user, st->to)) {
			*codep = "self";
			return EINVAL;
		}
		return 0;
	}

	if (n != 10) {
		*codep = "invalid_number";
		return EINVAL;
	}
	st->confirm = confirm;

	return 0;
}


static int cmd_set(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	struct fwd_rec *r = choose(params, codep);
	struct odict *res = NULL;
	struct fwd_state st;
	const char *via;
	int err;

	if (!r)
		return ENOENT;

	err = requested(&st, params, r, codep);
	if (err)
		return err;

	// r->st is not touched on this path: the new state arrives by notification, and "sip" in the
	// result means sent, not accepted.
	if (r->supported) {
		err = send_setfwd(r, &st);
		if (err)
			return err;
		via = "sip";
	}
	else {
		// A call on any line blocks the codes, not just one on this line.
		if (forward_codes_busy() || list_count(call_list())) {
			*codep = "busy";
			return EBUSY;
		}
		// This only queues the codes. The record and the event follow before dialling starts, so
		// listeners see the new state ahead of the first hidden call, and a failure here leaves
		// the old state in place.
		err = forward_codes_start(r->ua, &st);
		if (err)
			return err;
		r->st = st;
		r->assumed = true;
		emit_state(r);
		forward_codes_next();
		via = "codes";
	}

	err = odict_alloc(&res, 2);
	if (!err)
		err = odict_entry_add(res, "via", ODICT_STRING, via);
	return cmd_result_give(resultp, res, err);
}


static const struct cmd_row rows[] = {
	{"forward.get", cmd_get},
	{"forward.set", cmd_set},
};


int forward_init(void)
{
	int err;

	list_init(&fwd.recs);
	err = forward_codes_init();
	if (err)
		return err;

	// Comes last, because the commands and ua_event() use the record list and the code queue.
	cmd_register(&fwd.tbl, rows, ARRAY_SIZE(rows));
	return cmd_listen(&fwd.tbl, ua_event);
}


void forward_close(void)
{
	// Goes first, so that no command finds the records or the code queue half taken down.
	cmd_unregister(&fwd.tbl);
	list_flush(&fwd.recs);
	forward_codes_close();
}
