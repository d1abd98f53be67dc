/**
 * @file failover.cpp  Server failover: which server new requests go to
 *
 * An account with a backup server registers on both at once (one REGISTER
 * client per server, made by the SIP layer) and sends new requests through
 * the preferred one. The preferred server moves to the backup when the
 * primary's registration fails while the backup is registered, back to the
 * primary when the backup's fails while the primary is registered, and
 * back to the primary once it is registered again (checked every 60 s
 * while on the backup). Every move is announced as "account.server".
 *
 * An account is tracked from failover_add() to failover_remove(); while
 * its failover flag is off (push switched it off) the record stays but the
 * account counts as having no backup: it reports no server and does not
 * move.
 */
#include <stdlib.h>
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "core_int.h"
#include "account.h"
#include "failover.h"


/* One tracked account */
struct failover_account {
	struct le le;
	struct ua *ua;
	unsigned server;     /* 0 primary, 1 backup */
	struct tmr tmr;      /* primary check while on the backup */
};

/* An outgoing call of a tracked account that had no answer yet */
struct failover_watch {
	struct le le;
	struct failover_account *fa;
	char callid[CALL_CALLID_LEN + 1];
	struct tmr tmr;      /* no-answer timer */
};

enum {
	FAILOVER_NO_ANSWER = 3000,   /* [ms] */
};

static struct {
	struct list accl;
	struct list watchl;
	uint32_t check_ms;
	bool registered;     /* event handler registered */
} fo;

/* Kept apart from fo: it outlives a stop and start of the module */
static failover_change_h *changeh;


static void watch_destructor(void *arg)
{
	struct failover_watch *w = (struct failover_watch *)arg;

	tmr_cancel(&w->tmr);
	list_unlink(&w->le);
}


static void rec_destructor(void *arg)
{
	struct failover_account *fa = (struct failover_account *)arg;
	struct le *le = fo.watchl.head;

	while (le) {
		struct failover_watch *w = (struct failover_watch *)le->data;
		le = le->next;
		if (w->fa == fa)
			mem_deref(w);
	}

	tmr_cancel(&fa->tmr);
	list_unlink(&fa->le);
}


static struct failover_account *find(const struct ua *ua)
{
	for (struct le *le = fo.accl.head; le && ua; le = le->next) {
		struct failover_account *fa =
			(struct failover_account *)le->data;

		if (fa->ua == ua)
			return fa;
	}

	return NULL;
}


/* Failover applies while the account's flag is on and it has a backup
   REGISTER client */
static bool enabled(const struct failover_account *fa)
{
	return account_failover(ua_account(fa->ua)) &&
		ua_reg_count(fa->ua) > 1;
}


static void emit_server(const struct failover_account *fa)
{
	struct odict *ev = NULL;
	const char *id = account_id(fa->ua);
	int err;

	if (!id || core_event_new(&ev, "account.server"))
		return;

	err  = odict_entry_add(ev, "account", ODICT_STRING, id);
	err |= odict_entry_add(ev, "server", ODICT_STRING,
			       fa->server ? "backup" : "primary");
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static void switch_server(struct failover_account *fa, unsigned ix,
			  const char *reason);


static void primary_check(void *arg)
{
	struct failover_account *fa = (struct failover_account *)arg;

	if (ua_reg_ok(fa->ua, 0))
		switch_server(fa, 0, "the primary is back");
	else
		tmr_start(&fa->tmr, fo.check_ms, primary_check, fa);
}


static void switch_server(struct failover_account *fa, unsigned ix,
			  const char *reason)
{
	if (ix == fa->server || account_set_server(ua_account(fa->ua), ix))
		return;

	fa->server = ix;
	info("failover: %s: new requests through the %s server (%s)\n",
	     ua_aor(fa->ua), ix ? "backup" : "primary", reason);

	if (ix)
		tmr_start(&fa->tmr, fo.check_ms, primary_check, fa);
	else
		tmr_cancel(&fa->tmr);

	emit_server(fa);
}


/* The flag went off (push): the library made the primary preferred again;
   the record follows without an event, as the account has no backup now */
static void follow_flag(struct failover_account *fa)
{
	if (enabled(fa))
		return;

	fa->server = 0;
	tmr_cancel(&fa->tmr);
}


static struct failover_watch *watch_find(const char *callid)
{
	for (struct le *le = fo.watchl.head; le && callid; le = le->next) {
		struct failover_watch *w = (struct failover_watch *)le->data;

		if (!strcmp(w->callid, callid))
			return w;
	}

	return NULL;
}


/* 3000 ms after the INVITE. The call layer records whether the INVITE
 * client transaction had any response (a 100 Trying included): that, not
 * the text of the trace, tells whether the server answered. */
static void no_answer(void *arg)
{
	struct failover_watch *w = (struct failover_watch *)arg;
	struct call *call = uag_call_find(w->callid);
	struct failover_account *fa = w->fa;
	unsigned other;

	if (!call || call_state(call) != CALL_STATE_OUTGOING ||
	    call_failed_over(call) || call_got_response(call)) {
		mem_deref(w);
		return;
	}

	/* another located target of this server has the INVITE now (or is
	   next): it gets its own time before the other server is tried */
	if (call_target_watch(call)) {
		tmr_start(&w->tmr, FAILOVER_NO_ANSWER, no_answer, w);
		return;
	}

	other = call_server(call) ? 0 : 1;
	if (!ua_reg_ok(fa->ua, other)) {
		/* keeps waiting on the first server */
		mem_deref(w);
		return;
	}

	info("failover: no answer from the %s server in %u ms, the call goes "
	     "to the other\n", call_server(call) ? "backup" : "primary",
	     (unsigned)FAILOVER_NO_ANSWER);
	if (!call_switch_server(call, other))
		switch_server(fa, other, "a call got no answer");
	mem_deref(w);
}


static void call_event(enum bevent_ev ev, struct call *call)
{
	struct failover_account *fa = find(call_get_ua(call));
	struct failover_watch *w;

	if (!fa || !call_id(call))
		return;

	w = watch_find(call_id(call));

	switch (ev) {

	case BEVENT_CALL_OUTGOING:
		if (w || !enabled(fa))
			return;
		w = (struct failover_watch *)mem_zalloc(sizeof(*w),
							watch_destructor);
		if (!w)
			return;
		w->fa = fa;
		str_ncpy(w->callid, call_id(call), sizeof(w->callid));
		list_append(&fo.watchl, &w->le, w);
		tmr_start(&w->tmr, FAILOVER_NO_ANSWER, no_answer, w);
		break;

	case BEVENT_CALL_RINGING:
	case BEVENT_CALL_PROGRESS:
	case BEVENT_CALL_ESTABLISHED:
		if (call_failed_over(call))
			switch_server(fa, call_server(call),
				      "a call failed on the other server");
		mem_deref(w);
		break;

	case BEVENT_CALL_CLOSED:
		mem_deref(w);
		break;

	default:
		break;
	}
}


static void ua_event_handler(enum bevent_ev ev, struct bevent *event,
			     void *arg)
{
	struct failover_account *fa;
	(void)arg;

	if (bevent_get_call(event)) {
		call_event(ev, bevent_get_call(event));
		return;
	}

	/* the user agents are released next: no record may outlive them */
	if (ev == BEVENT_SHUTDOWN) {
		list_flush(&fo.accl);
		return;
	}

	if (ev != BEVENT_REGISTER_OK && ev != BEVENT_REGISTER_FAIL)
		return;

	fa = find(bevent_get_ua(event));
	if (!fa)
		return;

	follow_flag(fa);
	if (!enabled(fa))
		return;

	if (fa->server == 0 && ua_reg_failed(fa->ua, 0) &&
	    ua_reg_ok(fa->ua, 1))
		switch_server(fa, 1, "the primary's registration failed");
	else if (fa->server == 1 && ua_reg_failed(fa->ua, 1) &&
		 ua_reg_ok(fa->ua, 0))
		switch_server(fa, 0, "the backup's registration failed");
}


int failover_init(void)
{
	int err;

	const char *env = getenv("ORKIV_TEST_FAILOVER_CHECK_MS");

	list_init(&fo.accl);
	if (!fo.check_ms)
		fo.check_ms = FAILOVER_PRIMARY_CHECK;

	/* test seam: integration tests cannot wait a minute for the check */
	if (env && atoi(env) > 0)
		fo.check_ms = (uint32_t)atoi(env);

	err = bevent_register(ua_event_handler, NULL);
	fo.registered = !err;

	return err;
}


void failover_close(void)
{
	if (fo.registered)
		bevent_unregister(ua_event_handler);
	fo.registered = false;
	list_flush(&fo.accl);
}


/**
 * Start tracking an account with a backup server
 *
 * @param ua  User agent (nothing when NULL or tracked already)
 *
 * @return 0 if success, ENOMEM
 */
int failover_add(struct ua *ua)
{
	struct failover_account *fa;

	if (!ua || find(ua))
		return 0;

	fa = (struct failover_account *)mem_zalloc(sizeof(*fa),
						   rec_destructor);
	if (!fa)
		return ENOMEM;

	fa->ua = ua;
	tmr_init(&fa->tmr);
	list_append(&fo.accl, &fa->le, fa);
	if (changeh)
		changeh();

	return 0;
}


void failover_remove(struct ua *ua)
{
	mem_deref(find(ua));
}


/**
 * Set who is told when an account starts being tracked
 *
 * @param h  Handler, or NULL (nobody is told)
 */
void failover_set_change_handler(failover_change_h *h)
{
	changeh = h;
}


/**
 * The server new requests of an account go to
 *
 * @param ua  User agent
 *
 * @return "primary" or "backup" for an account with failover, else NULL
 */
const char *failover_server(const struct ua *ua)
{
	struct failover_account *fa = find(ua);

	if (!fa)
		return NULL;

	follow_flag(fa);
	if (!enabled(fa))
		return NULL;

	return fa->server ? "backup" : "primary";
}


bool failover_active(void)
{
	return !list_isempty(&fo.accl);
}


void failover_set_check_period(uint32_t ms)
{
	fo.check_ms = ms ? ms : (uint32_t)FAILOVER_PRIMARY_CHECK;
}
