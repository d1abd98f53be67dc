/**
 * @file dialog.cpp  Busy lamps: watch records per line and target, their
 *                   "dialog" subscriptions and the dialogs they report
 *
 * Two target lists per line feed the records: the application's
 * ("dialog.watch") and the programmable keys' (dialog_set_key_targets).
 * Each registration of a line watches its own address (the empty target),
 * then both lists. A record lives from its first watch until its target
 * leaves both lists or its line unregisters; a subscription refused for
 * good (400 or more, not 408) is not sent again for that record.
 */
#include <string.h>
#include <strings.h>
#include <map>
#include <string>
#include <vector>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sub.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "accounts/account.h"
#include "dialog/dialog.h"
#include "dialog/dialog_int.h"


// Keeps the watch records in one shared list and turns incoming dialog-info bodies into the calls
// stored on each record. A registration or a changed target list leads to watch_all, which creates
// missing records and renews subscriptions that are due. NOTIFYs then pass through notify_handler
// and dialog_take into the record, and emit_state reports the change as an event and to the lamp
// handler. dialog_lamp and cmd_get answer from the stored records without any network traffic.
// Records hold a plain pointer to their line, without a reference.
static dialog_lamp_h *lamph;   /* follows every lamp change */


enum {
	DIALOG_EXPIRES = 3600,   /* [s] */
	DIALOG_URI_MAX = 159,    /* [chars] */
};

/* One watched target of one line; the empty target is the line's own
   address of record */
struct watch_rec {
	struct le le;
	struct ua *ua;
	char target[DIALOG_TARGET_MAX + 1];
	// Owned by the record; NULL while no subscription is open.
	struct evsub *sub;
	// Told by close_handler how a subscription ended, and asked by watch() whether a new one is
	// due.
	struct evsub_keep keep;
	bool supported;            /* a NOTIFY came on this subscription */
	struct dialog_info calls[DIALOG_CALLS_MAX];
	// The first callc entries of calls are in use, without gaps.
	unsigned callc;
};

typedef std::map<std::string, std::vector<std::string>> watch_lists;

static struct {
	struct list recs;
	watch_lists app;      /* account id -> the application's targets */
	watch_lists keys;     /* account id -> the keys' targets */
	struct CommandTable tbl;
} dl;


static void rec_destructor(void *arg)
{
	struct watch_rec *r = (struct watch_rec *)arg;

	// The record takes itself off the list, so a plain mem_deref elsewhere is enough to remove it
	// and end its subscription.
	list_unlink(&r->le);
	mem_deref(r->sub);
}


static struct watch_rec *rec_find(const struct ua *ua, const char *target)
{
	for (struct le *le = dl.recs.head; le; le = le->next) {
		struct watch_rec *r = (struct watch_rec *)le->data;

		if (r->ua == ua && !strcmp(r->target, target))
			return r;
	}

	return NULL;
}


static void recs_drop_ua(const struct ua *ua)
{
	struct le *le = dl.recs.head;

	while (le) {
		struct watch_rec *r = (struct watch_rec *)le->data;
		// Step on before the record may be freed, since the list element lies inside it. A NULL
		// line matches every record.
		le = le->next;
		if (!ua || r->ua == ua)
			mem_deref(r);
	}
}


/* Records whose line went without unregistering (removed, kept bound) */
static void recs_prune(void)
{
	struct le *le = dl.recs.head;

	while (le) {
		struct watch_rec *r = (struct watch_rec *)le->data;
		le = le->next;
		if (!account_id(r->ua))
			mem_deref(r);
	}
}


static int call_add(struct odict *arr, const struct dialog_info *d,
		    unsigned ix)
{
	struct odict *o = NULL;
	char key[16];
	int err;

	err = odict_alloc(&o, 8);
	if (err)
		return err;

	err = odict_entry_add(o, "id", ODICT_STRING, d->id);
	if (d->call_id[0])
		err |= odict_entry_add(o, "call_id", ODICT_STRING, d->call_id);
	err |= odict_entry_add(o, "state", ODICT_STRING, d->state);
	if (d->direction[0])
		err |= odict_entry_add(o, "direction", ODICT_STRING,
				       d->direction);
	if (d->remote[0])
		err |= odict_entry_add(o, "remote", ODICT_STRING, d->remote);
	if (d->remote_name[0])
		err |= odict_entry_add(o, "remote_name", ODICT_STRING,
				       d->remote_name);

	(void)re_snprintf(key, sizeof(key), "%u", ix);
	if (!err)
		err = odict_entry_add(arr, key, ODICT_OBJECT, o);
	// The parent holds its own reference to the object, so the local one is released on success
	// and failure alike.
	mem_deref(o);

	return err;
}


/* The record object: account?, target?, supported, calls */
static int rec_add(struct odict *o, const struct watch_rec *r)
{
	const char *id = account_id(r->ua);
	struct odict *calls = NULL;
	int err;

	err = odict_alloc(&calls, DIALOG_CALLS_MAX);
	if (err)
		return err;

	if (id)
		err |= odict_entry_add(o, "account", ODICT_STRING, id);
	if (r->target[0])
		err |= odict_entry_add(o, "target", ODICT_STRING, r->target);
	err |= odict_entry_add(o, "supported", ODICT_BOOL, r->supported);
	for (unsigned i = 0; i < r->callc && !err; i++)
		err = call_add(calls, &r->calls[i], i);
	if (!err)
		err = odict_entry_add(o, "calls", ODICT_ARRAY, calls);
	mem_deref(calls);

	return err;
}


static void emit_state(const struct watch_rec *r)
{
	struct odict *ev = NULL;

	if (!core_event_new(&ev, "dialog.state")) {
		if (rec_add(ev, r))
			ev = (struct odict *)mem_deref(ev);
		core_event_emit(ev);
	}

	// The handler gets no arguments and has to read the new state itself, for example with
	// dialog_lamp. It is called even when no event could be built.
	if (lamph)
		lamph();
}


static void dialog_take(const struct dialog_info *d, void *arg)
{
	struct watch_rec *r = (struct watch_rec *)arg;
	unsigned i;

	// When no stored dialog has this id, i ends at callc, which both cases below use as "not
	// found".
	for (i = 0; i < r->callc; i++)
		if (!strcmp(r->calls[i].id, d->id))
			break;

	if (!strcasecmp(d->state, "terminated")) {
		if (i == r->callc)
			return;
		// Closes the gap: with callc 4 and i 1, 4 - 1 - 1 = 2 entries move down one place. For the
		// last entry nothing moves.
		memmove(&r->calls[i], &r->calls[i + 1],
			(r->callc - i - 1) * sizeof(r->calls[0]));
		--r->callc;
		return;
	}

	// A known dialog is replaced as a whole; a new one is appended while there is room and ignored
	// once DIALOG_CALLS_MAX are held.
	if (i < r->callc)
		r->calls[i] = *d;
	else if (r->callc < DIALOG_CALLS_MAX)
		r->calls[r->callc++] = *d;
}


static void notify_handler(const struct sip_msg *msg, void *arg)
{
	struct watch_rec *r = (struct watch_rec *)arg;
	const size_t len = mbuf_get_left(msg->mb);
	const char *body = (const char *)mbuf_buf(msg->mb);
	bool full = false;

	r->supported = true;

	// The body is read twice: the first pass stores nothing and only checks it and learns "full",
	// so a body that does not parse leaves the calls as they were and emits nothing. An empty body
	// still leads to an event.
	if (len) {
		/* a "full" body clears the dialogs before the first is
		   read */
		if (dialog_info_parse(body, len, &full, NULL, NULL))
			return;
		// A partial body is merged into the known calls; a full one replaces them, so dialogs it
		// no longer lists disappear.
		if (full)
			r->callc = 0;
		(void)dialog_info_parse(body, len, &full, dialog_take, r);
	}

	emit_state(r);
}


static void close_handler(int err, uint16_t scode, void *arg)
{
	struct watch_rec *r = (struct watch_rec *)arg;
	char text[64] = "";

	if (err)
		(void)re_snprintf(text, sizeof(text), "%m", err);
	info("dialog: subscription for %s closed: %s (%u)\n",
	     ua_aor(r->ua), text, scode);

	// Leaves sub NULL, which watch() passes on as "no open subscription" when it asks whether to
	// subscribe again.
	r->sub = (struct evsub *)mem_deref(r->sub);
	r->callc = 0;
	(void)evsub_keep_closed(&r->keep, scode);

	// If no NOTIFY ever came, the record already showed as unsupported and without calls, so there
	// is no change to report.
	if (r->supported) {
		r->supported = false;
		emit_state(r);
	}
}


/* "#" is not allowed raw in a URI's user part */
static int target_uri(char *buf, size_t size, const struct watch_rec *r)
{
	const struct uri *luri = account_luri(ua_account(r->ua));
	// Sized for a target made only of "#", each growing to three characters, plus the terminator.
	// For example "*#1" becomes "*%231".
	char user[3 * DIALOG_TARGET_MAX + 1];
	size_t n = 0;
	int len;

	if (!luri)
		return EINVAL;

	for (const char *p = r->target; *p; p++) {
		if (*p == '#') {
			memcpy(user + n, "%23", 3);
			n += 3;
		}
		else {
			user[n++] = *p;
		}
	}
	user[n] = '\0';

	len = re_snprintf(buf, size, "sip:%s@%r", user, &luri->host);

	// A negative length and one that fills the buffer both mean a cut URI, which must not be
	// subscribed to.
	return len < 0 || (size_t)len >= size ? ENAMETOOLONG : 0;
}


static int subscribe(struct watch_rec *r)
{
	char uri[DIALOG_URI_MAX + 1];
	struct evsub_prm prm = {
		"dialog", NULL, DIALOG_EXPIRES,
		"Accept: application/dialog-info+xml\r\n"};
	int err;

	// The old subscription goes first, so a record never holds two, and the calls learned from it
	// are forgotten with it.
	r->sub = (struct evsub *)mem_deref(r->sub);
	r->callc = 0;

	// For the empty target prm.target stays NULL, which selects the line's own address.
	if (r->target[0]) {
		err = target_uri(uri, sizeof(uri), r);
		if (err)
			return err;
		prm.target = uri;
	}

	return evsub_alloc(&r->sub, r->ua, &prm, notify_handler,
			   close_handler, r);
}


static void watch(struct ua *ua, const char *target)
{
	struct watch_rec *r = rec_find(ua, target);
	int err;

	if (r) {
		// A record whose subscription is not due is left alone, so watch_all can run at every
		// registration without subscribing anew each time.
		if (!evsub_keep_due(&r->keep, ua, r->sub != NULL))
			return;
		if (subscribe(r))
			warning("dialog: cannot subscribe again\n");
		return;
	}

	r = (struct watch_rec *)mem_zalloc(sizeof(*r), rec_destructor);
	if (!r)
		return;
	r->ua = ua;
	str_ncpy(r->target, target, sizeof(r->target));
	list_append(&dl.recs, &r->le, r);
	(void)evsub_keep_due(&r->keep, ua, false);

	// On failure the record stays in the list without a subscription, and a later watch() may try
	// again.
	err = subscribe(r);
	if (err)
		warning("dialog: cannot subscribe to %s for %s\n",
			target[0] ? target : "own address", ua_aor(ua));
}


static void watch_all(struct ua *ua)
{
	const char *id = account_id(ua);

	// A list set while the line is not registered is only stored; the registration event calls
	// this again and puts it to use.
	if (!id || !ua_isregistered(ua) || core_quitting())
		return;

	watch(ua, "");
	for (const std::string &t : dl.app[id])
		watch(ua, t.c_str());
	// A target in both lists finds the record made by the first loop, so it never gets a second
	// one.
	for (const std::string &t : dl.keys[id])
		watch(ua, t.c_str());
}


static bool listed(const watch_lists &l, const char *id, const char *t)
{
	auto it = l.find(id);

	if (it == l.end())
		return false;
	for (const std::string &s : it->second)
		if (s == t)
			return true;
	return false;
}


bool dialog_target_valid(const char *s)
{
	static const char ok[] = "0123456789*#+-_.abcdefghijklmnopqrstuvwxyz";
	size_t n = str_len(s);

	// The span covers the whole string only if every character is allowed. Empty is refused
	// because the empty target is reserved for the line's own address, and capitals are not in the
	// set.
	return n >= 1 && n <= DIALOG_TARGET_MAX && strspn(s, ok) == n;
}


/* Steps of setting either list: check, store, drop, watch */
static int list_set(watch_lists &l, const char *account,
		    const struct odict *targets, const char **codep)
{
	std::vector<std::string> v;
	struct ua *ua = account ? account_find_ua(account) : NULL;
	struct le *le;

	if (!ua) {
		*codep = "no_account";
		return ENOENT;
	}

	if (!targets || odict_count(targets, false) > DIALOG_TARGETS_MAX) {
		*codep = "invalid";
		return EINVAL;
	}

	// All entries are checked before anything is stored, so one bad entry leaves the old list and
	// its records untouched.
	for (le = targets->lst.head; le; le = le->next) {
		const struct odict_entry *e = (struct odict_entry *)le->data;

		if (e->type != ODICT_STRING ||
		    !dialog_target_valid(e->u.str)) {
			*codep = "invalid";
			return EINVAL;
		}
		v.push_back(e->u.str);
	}

	// Stored before the loop below, which tests records against the new list. If this list drops
	// "10" while the other still has it, the record and its subscription stay.
	l[account] = v;

	recs_prune();
	le = dl.recs.head;
	while (le) {
		struct watch_rec *r = (struct watch_rec *)le->data;
		le = le->next;
		// The own-address record is in neither list, so it is exempt here.
		if (r->ua == ua && r->target[0] &&
		    !listed(dl.app, account, r->target) &&
		    !listed(dl.keys, account, r->target))
			mem_deref(r);
	}

	watch_all(ua);

	return 0;
}


int dialog_set_key_targets(const char *account, const struct odict *targets)
{
	const char *code = NULL;

	// Keeps allocation failures of the containers from leaving as exceptions. The caller gets only
	// the error number; the text code is dropped.
	try {
		return list_set(dl.keys, account, targets, &code);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}
}


bool dialog_lamp(const char *account, const char *target, bool *supportedp,
		 unsigned *countp, bool *ringingp)
{
	struct ua *ua = account ? account_find_ua(account) : NULL;
	const struct watch_rec *r = ua ? rec_find(ua, target ? target : "")
		: NULL;
	bool ringing = false;

	// The outputs are not written in this case, so a caller must test the return value before
	// reading them.
	if (!r)
		return false;

	// One ringing call is enough to make the whole lamp ring.
	for (unsigned i = 0; i < r->callc; i++)
		ringing |= dialog_info_ringing(r->calls[i].state,
					       r->calls[i].direction);
	if (supportedp)
		*supportedp = r->supported;
	if (countp)
		*countp = r->callc;
	if (ringingp)
		*ringingp = ringing;

	return true;
}


static int cmd_get(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	struct odict *res = NULL, *arr = NULL;
	unsigned ix = 0;
	int err;
	(void)params;
	(void)codep;

	// Keeps lines that have been removed out of the answer.
	recs_prune();
	err = odict_alloc(&res, 2);
	err |= odict_alloc(&arr, 16);
	for (struct le *le = dl.recs.head; le && !err; le = le->next) {
		struct odict *o = NULL;
		char key[16];

		err = odict_alloc(&o, 8);
		if (!err)
			err = rec_add(o, (struct watch_rec *)le->data);
		(void)re_snprintf(key, sizeof(key), "%u", ix++);
		if (!err)
			err = odict_entry_add(arr, key, ODICT_OBJECT, o);
		mem_deref(o);
	}
	if (!err)
		err = odict_entry_add(res, "accounts", ODICT_ARRAY, arr);
	mem_deref(arr);

	return cmd_result_give(resultp, res, err);
}


static int cmd_watch(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	const struct odict_entry *t = odict_lookup(params, "targets");
	(void)resultp;

	try {
		// Missing targets, or targets that are not an array, become NULL and are refused as
		// "invalid"; clearing the list takes an empty array.
		return list_set(dl.app, odict_string(params, "account"),
				t && t->type == ODICT_ARRAY ? t->u.odict
				: NULL, codep);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}
}


static void ua_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	struct ua *ua = bevent_get_ua(event);
	(void)arg;

	switch (ev) {

	case BEVENT_REGISTER_OK:
		recs_prune();
		if (ua)
			watch_all(ua);
		break;

	// Only the records go; the target lists stay, so the next BEVENT_REGISTER_OK builds the
	// records again from them.
	case BEVENT_UNREGISTERING:
		if (ua)
			recs_drop_ua(ua);
		break;

	case BEVENT_SHUTDOWN:
		// An event without a line drops the records of all lines.
		recs_drop_ua(ua);
		break;

	default:
		break;
	}
}


static const struct cmd_row rows[] = {
	{"dialog.get",   cmd_get},
	{"dialog.watch", cmd_watch},
};


/**
 * Set who follows the busy lamps (the programmable keys' layout)
 *
 * @param h  Called after every lamp change, or NULL
 */
void dialog_set_lamp_handler(dialog_lamp_h *h)
{
	lamph = h;
}


int dialog_init(void)
{
	// The list must be ready before the commands and events that use it are connected.
	list_init(&dl.recs);
	cmd_register(&dl.tbl, rows, ARRAY_SIZE(rows));
	return cmd_listen(&dl.tbl, ua_event);
}


void dialog_close(void)
{
	// Commands are disconnected first, so none can add a record while the list is emptied. The
	// flush releases each record, and its destructor ends the subscription.
	cmd_unregister(&dl.tbl);
	list_flush(&dl.recs);
	dl.app.clear();
	dl.keys.clear();
}
