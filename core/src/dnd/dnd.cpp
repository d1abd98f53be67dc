/**
 * @file dnd.cpp  Do-not-disturb: "dnd.get", "dnd.state", "call.dnd", the
 *                re-evaluation timer and the gate of incoming calls
 */
#include <string.h>
#include <time.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "runtime/settings.h"
#include "contacts/contacts.h"
#include "prov/prov.h"
#include "dnd.h"


struct recent {
	char key[DND_KEY_MAX + 1];
	time_t t;              /* last call [s since 1970], 0 when empty */
};

static struct {
	struct tmr tmr;
	struct CommandTable tbl;
	struct SettingsWatch watch;
	struct recent recentv[DND_RECENT];
	char mode[DND_MODE_MAX + 1];   /* last reported mode */
	bool active;                   /* last reported state */
	bool reported;                 /* a state was reported */
	bool on;                       /* between init and close */
	dnd_clock_h *clockh;
} dnd;


static time_t now(void)
{
	return dnd.clockh ? dnd.clockh() : time(NULL);
}


/** Tests only: read the time from clockh (NULL: the system clock) */
void dnd_set_clock(dnd_clock_h *clockh)
{
	dnd.clockh = clockh;
}


static const char *mode_text(void)
{
	const char *m = settings_get_str("dnd.mode");

	return m ? m : "off";
}


static void sched_get(struct dnd_sched *s)
{
	const char *days = settings_get_str("dnd.days");
	const char *start = settings_get_str("dnd.start");
	const char *end = settings_get_str("dnd.end");

	/* a value of the wrong type counts as its default */
	dnd_sched_read(s, mode_text(), days ? days : "mon,tue,wed,thu,fri",
		       start ? start : "22:00", end ? end : "07:00");
}


static uint32_t repeat_s(void)
{
	const struct odict_entry *e = settings_get("dnd.repeat_s");

	if (!e || e->type != ODICT_INT || e->u.integer < 0)
		return 0;

	return e->u.integer > UINT32_MAX ? UINT32_MAX
		: (uint32_t)e->u.integer;
}


/* {active, mode, until?} into o; the active flag out */
static int state_add(struct odict *o, bool *activep)
{
	struct dnd_sched s;
	const time_t t = now();
	time_t until;
	int err;

	sched_get(&s);
	*activep = dnd_active_at(&s, t);

	err  = odict_entry_add(o, "active", ODICT_BOOL, *activep);
	err |= odict_entry_add(o, "mode", ODICT_STRING, mode_text());
	if (s.mode == DND_SCHEDULE && dnd_until(&s, t, &until))
		err |= odict_entry_add(o, "until", ODICT_INT, (int64_t)until);

	return err;
}


/**
 * Evaluate the state again and emit "dnd.state" when the state or the
 * mode changed
 */
void dnd_update(void)
{
	struct dnd_sched s;
	struct odict *ev = NULL;
	bool active;

	if (!dnd.on)
		return;

	sched_get(&s);
	active = dnd_active_at(&s, now());
	if (dnd.reported && active == dnd.active &&
	    !strncmp(dnd.mode, mode_text(), DND_MODE_MAX))
		return;

	if (core_event_new(&ev, "dnd.state"))
		return;
	if (state_add(ev, &active))
		ev = (struct odict *)mem_deref(ev);

	dnd.active = active;
	dnd.reported = true;
	str_ncpy(dnd.mode, mode_text(), sizeof(dnd.mode));
	core_event_emit(ev);
}


static void tmr_handler(void *arg)
{
	(void)arg;

	dnd_update();
	tmr_start(&dnd.tmr, DND_TIMER_MS, tmr_handler, NULL);
}


static int cmd_get(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	struct odict *res = NULL;
	bool active;
	int err;
	(void)params;
	(void)codep;

	err = odict_alloc(&res, 4);
	if (!err)
		err = state_add(res, &active);
	if (err) {
		mem_deref(res);
		return err;
	}

	dnd.active = active;
	*resultp = res;

	return 0;
}


/* Record the caller; true for a repeat caller */
static bool recent_note(const char *number)
{
	char key[DND_KEY_MAX + 1];
	const time_t t = now();
	const uint32_t window = repeat_s();
	struct recent *slot = NULL;
	bool repeat = false;

	if (!dnd_number_key(key, sizeof(key), number))
		return false;

	for (struct recent &r : dnd.recentv) {
		if (r.t && !strcmp(r.key, key)) {
			slot = &r;
			repeat = window && t - r.t <= (time_t)window;
			break;
		}
	}

	if (!slot) {
		slot = &dnd.recentv[0];
		for (struct recent &r : dnd.recentv) {
			if (r.t < slot->t)
				slot = &r;
		}
	}

	str_ncpy(slot->key, key, sizeof(slot->key));
	slot->t = t;

	return repeat;
}


/**
 * The gate of a new incoming call
 *
 * @param number  The caller's number (user part of From)
 *
 * @return true when the call must be refused
 */
bool dnd_blocks(const char *number)
{
	const char *allow = settings_get_str("dnd.allow");
	struct dnd_sched s;
	bool repeat, fav = false;

	repeat = recent_note(number);

	sched_get(&s);
	if (!dnd_active_at(&s, now()) || repeat)
		return false;

	if (!allow || !strcmp(allow, "none"))
		return true;

	if (!strcmp(allow, "favorites"))
		return !(contacts_match_number(number, &fav) && fav);

	return !contacts_match_number(number, &fav) &&
		!prov_directory_has_number(number);
}


/**
 * Emit "call.dnd" for a call held back
 *
 * @param account_id  The line's account id, or NULL
 * @param msg         The INVITE
 */
void dnd_call_event(const char *account_id, const struct sip_msg *msg)
{
	struct odict *ev = NULL;
	char name[128];
	int err;

	if (!msg || core_event_new(&ev, "call.dnd"))
		return;

	err = 0;
	if (account_id)
		err |= odict_entry_add(ev, "account", ODICT_STRING,
				       account_id);
	{
		char *peer = NULL;

		err |= pl_strdup(&peer, &msg->from.auri);
		if (!err)
			err |= odict_entry_add(ev, "peer", ODICT_STRING,
					       peer);
		mem_deref(peer);
	}
	if (pl_isset(&msg->from.dname)) {
		(void)pl_strcpy(&msg->from.dname, name, sizeof(name));
		err |= odict_entry_add(ev, "peer_name", ODICT_STRING, name);
	}
	err |= odict_entry_add(ev, "at", ODICT_INT, (int64_t)now());
	/* The provider's call log names the refused call by it. */
	if (pl_isset(&msg->callid)) {
		char *callid = NULL;

		err |= pl_strdup(&callid, &msg->callid);
		if (!err)
			err |= odict_entry_add(ev, "sip_call_id", ODICT_STRING,
					       callid);
		mem_deref(callid);
	}

	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static const struct cmd_row rows[] = {
	{"dnd.get", cmd_get},
};


int dnd_init(void)
{
	memset(dnd.recentv, 0, sizeof(dnd.recentv));
	dnd.mode[0] = '\0';
	dnd.active = false;
	dnd.reported = false;
	dnd.on = true;
	tmr_init(&dnd.tmr);

	cmd_register(&dnd.tbl, rows, ARRAY_SIZE(rows));
	settings_watch(&dnd.watch, dnd_update);
	tmr_start(&dnd.tmr, 0, tmr_handler, NULL);

	return 0;
}


void dnd_close(void)
{
	dnd.on = false;
	tmr_cancel(&dnd.tmr);
	settings_unwatch(&dnd.watch);
	cmd_unregister(&dnd.tbl);
}
