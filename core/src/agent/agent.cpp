/**
 * @file agent.cpp  Call-centre agent status: the agents list, its REST
 *                  change and the presence subscriptions that confirm it
 *
 * An agent's status set here stays `pending` until a presence notification
 * or the next configuration confirms or replaces it. Presence records, one
 * per line and agent extension, follow the lines whose user part is an
 * agent's extension; a subscription refused for good (400 or more, not
 * 408) is not sent again for that record.
 */
#include <string.h>
#include <map>
#include <new>
#include <string>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sub.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "runtime/json.h"
#include "accounts/account.h"
#include "runtime/timescale.h"
#include "prov/prov.h"
#include "agent/agent.h"
#include "agent/agent_int.h"


// Keeps one list of agents and announces it each time it is replaced. Three sources feed it: an
// applied configuration, overlaid with the statuses that presence has stated; the set command,
// which marks its change pending while the request is on the way; and notifications, merged by
// extension. The list is replaced as a whole, not edited in place, so an event that refers to the
// old one is not disturbed. A changed list or a registered line starts subscriptions, and a line
// that goes away drops its records. agent_init() must come first, as the set command uses the
// request map it allocates.
enum {
	AGENT_EXPIRES = 3600,     /* [s] */
	AGENT_FETCH_MS = 4000,    /* an accepted change to the fetch [ms] */
	AGENT_URI_MAX = 159,      /* [chars] */
	AGENT_PATH_MAX = 255,     /* [chars] */
};

// Owned by ag.recs. The ua pointer holds no reference, so a record has to go before its line does;
// drop_ua() and subs_sync() see to that.
struct presence_rec {
	struct le le;
	struct ua *ua;
	char ext[AGENT_EXT_MAX + 1];
	char status[AGENT_STATUS_MAX + 1];   /* "" until a usable NOTIFY */
	bool derived;
	struct evsub *sub;
	struct evsub_keep keep;
};

static struct {
	struct odict *agents;     /* array, or NULL when none */
	struct list recs;
	struct tmr tmr;
	struct CommandTable tbl;
	uintptr_t serial;         /* of the last "agent.set" request */
	/* request serial -> agent id; cleared by a reset, so older replies
	   are dropped */
	std::map<uintptr_t, std::string> *requests;
} ag;


// Runs on the last mem_deref(), so releasing a record is all it takes to unlink it and give up its
// subscription.
static void rec_destructor(void *arg)
{
	struct presence_rec *r = (struct presence_rec *)arg;

	list_unlink(&r->le);
	mem_deref(r->sub);
}


// Without agents the event carries an empty array, so a listener finds the "agents" key either
// way.
static void emit_changed(void)
{
	struct odict *ev = NULL, *none = NULL;

	if (core_event_new(&ev, "agent.changed"))
		return;

	if (!ag.agents && odict_alloc(&none, 1))
		ev = (struct odict *)mem_deref(ev);
	if (ev && odict_entry_add(ev, "agents", ODICT_ARRAY,
				  ag.agents ? ag.agents : none))
		ev = (struct odict *)mem_deref(ev);
	mem_deref(none);

	core_event_emit(ev);
}


// Compares the JSON encodings, so order and the pending marks count too. Two NULLs are equal, NULL
// and a list are not, and a failed encoding counts as different.
static bool same_text(const struct odict *a, const struct odict *b)
{
	char *ta = NULL, *tb = NULL;
	bool same;

	if (!a || !b)
		return a == b;

	same = !json_encode_text(&ta, a) && !json_encode_text(&tb, b) &&
		!strcmp(ta, tb);
	mem_deref(ta);
	mem_deref(tb);

	return same;
}


// Takes over the caller's reference; NULL means no agents.
static void list_replace(struct odict *list)
{
	mem_deref(ag.agents);
	ag.agents = list;
}


static void notify_handler(const struct sip_msg *msg, void *arg)
{
	struct presence_rec *r = (struct presence_rec *)arg;
	const size_t len = mbuf_get_left(msg->mb);
	char status[AGENT_STATUS_MAX + 1];
	struct odict *merged = NULL;
	bool derived = false;

	if (!len || agent_pidf_read((const char *)mbuf_buf(msg->mb), len,
				    status, sizeof(status), &derived))
		return;

	// A repeated inferred status stops here, so it cannot clear the pending mark of a change made
	// since. A repeated stated one goes on, because it may be the confirmation.
	if (derived && r->derived && !strcmp(status, r->status))
		return;

	// Stored before the merge, even when that changes nothing, since overlay_presence() reads it
	// for the next configuration.
	str_ncpy(r->status, status, sizeof(r->status));
	r->derived = derived;

	if (agent_merge(&merged, ag.agents, r->ext, r->status, derived))
		return;

	list_replace(merged);
	emit_changed();
}


static void close_handler(int err, uint16_t scode, void *arg)
{
	struct presence_rec *r = (struct presence_rec *)arg;
	char text[64] = "";

	if (err)
		(void)re_snprintf(text, sizeof(text), "%m", err);
	info("agent: presence of %s closed: %s (%u)\n", r->ext, text, scode);

	// A NULL sub tells watch() that nothing is running; the record itself stays, with its last
	// status and what keep has noted of the closing.
	r->sub = (struct evsub *)mem_deref(r->sub);
	(void)evsub_keep_closed(&r->keep, scode);
}


// Gives up an earlier subscription first, so on failure the record is left with none and a later
// watch() can try again.
static int subscribe(struct presence_rec *r)
{
	const struct uri *luri = account_luri(ua_account(r->ua));
	char uri[AGENT_URI_MAX + 1];
	struct evsub_prm prm = {
		"presence", uri, AGENT_EXPIRES,
		"Accept: application/pidf+xml\r\n"};
	int n;

	r->sub = (struct evsub *)mem_deref(r->sub);
	if (!luri)
		return EINVAL;

	n = re_snprintf(uri, sizeof(uri), "sip:callcenter-agent+%s@%r",
			r->ext, &luri->host);
	if (n < 0 || (size_t)n >= sizeof(uri))
		return ENAMETOOLONG;

	return evsub_alloc(&r->sub, r->ua, &prm, notify_handler,
			   close_handler, r);
}


static struct presence_rec *rec_find(const struct ua *ua, const char *ext)
{
	for (struct le *le = ag.recs.head; le; le = le->next) {
		struct presence_rec *r = (struct presence_rec *)le->data;

		if ((!ua || r->ua == ua) && !strcmp(r->ext, ext))
			return r;
	}

	return NULL;
}


static bool agent_has_ext(const char *ext)
{
	for (struct le *le = ag.agents ? ag.agents->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *e = (struct odict_entry *)le->data;
		const char *x = e->type == ODICT_OBJECT
			? odict_string(e->u.odict, "extension") : NULL;

		if (x && !strcmp(x, ext))
			return true;
	}

	return false;
}


// At most one record exists per line and extension. A new record stays listed even when
// subscribing fails, so the next attempt takes the first branch and leaves the decision to
// evsub_keep_due().
static void watch(struct ua *ua, const char *ext)
{
	struct presence_rec *r = rec_find(ua, ext);

	if (r) {
		if (!evsub_keep_due(&r->keep, ua, r->sub != NULL))
			return;
		if (subscribe(r))
			warning("agent: cannot subscribe again\n");
		return;
	}

	r = (struct presence_rec *)mem_zalloc(sizeof(*r), rec_destructor);
	if (!r)
		return;
	r->ua = ua;
	str_ncpy(r->ext, ext, sizeof(r->ext));
	list_append(&ag.recs, &r->le, r);
	(void)evsub_keep_due(&r->keep, ua, false);

	if (subscribe(r))
		warning("agent: cannot subscribe to %s's presence\n", ext);
}


/* Step 2 of the subscriptions for one line */
static void line_watch(struct ua *ua)
{
	const struct uri *luri = account_luri(ua_account(ua));

	if (!luri || !pl_isset(&luri->user) || !ua_isregistered(ua) ||
	    !account_id(ua) || core_quitting())
		return;

	for (struct le *le = ag.agents ? ag.agents->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *e = (struct odict_entry *)le->data;
		const char *x = e->type == ODICT_OBJECT
			? odict_string(e->u.odict, "extension") : NULL;

		// An extension over 31 characters is skipped: cut to fit the record it would no longer
		// match the list, and subs_sync() would drop it. The whole user part must match, so 10
		// does not watch for 101.
		if (str_isset(x) && strlen(x) <= AGENT_EXT_MAX &&
		    !pl_strcmp(&luri->user, x))
			watch(ua, x);
	}
}


static void line_h(const char *id, struct ua *ua, const char *proxy,
		   uint32_t regint, void *arg)
{
	(void)id;
	(void)proxy;
	(void)regint;
	(void)arg;
	line_watch(ua);
}


/* Drop records of gone extensions and lines, then watch every line */
static void subs_sync(void)
{
	struct le *le = ag.recs.head;

	while (le) {
		struct presence_rec *r = (struct presence_rec *)le->data;
		// Step on before the release, because the destructor unlinks and frees the record.
		le = le->next;
		if (!agent_has_ext(r->ext) || !account_id(r->ua))
			mem_deref(r);
	}

	account_foreach(line_h, NULL);
}


struct stated {
	const char *ext;
	const char *status;
};


// Picks the agents whose status differs from the stated one and also removes their pending mark.
// An agent that already agrees is left as the configuration has it.
static bool stated_h(const struct odict *a, const char **statusp,
		     int *pendingp, void *arg)
{
	const struct stated *st = (const struct stated *)arg;
	const char *x = odict_string(a, "extension");
	const char *cur = odict_string(a, "status");

	if (!x || strcmp(x, st->ext) || (cur && !strcmp(cur, st->status)))
		return false;

	*statusp = st->status;
	*pendingp = 0;
	return true;
}


/* Presence statuses already stated override the configuration's */
static int overlay_presence(struct odict **outp, const struct odict *in)
{
	struct odict *cur = NULL;
	int err;

	err = json_copy(&cur, in);
	for (struct le *le = ag.recs.head; le && !err; le = le->next) {
		const struct presence_rec *r =
			(struct presence_rec *)le->data;
		struct stated st = {r->ext, r->status};
		struct odict *next = NULL;

		// Inferred statuses are too coarse to override the configuration: an open presence would
		// turn "Available (On Demand)" into "Available".
		if (r->derived || !r->status[0])
			continue;

		err = agent_list_edit(&next, cur, stated_h, &st);
		// EALREADY means that this record changes no agent, so the loop goes on with the same
		// copy.
		if (err == EALREADY) {
			err = 0;
			continue;
		}
		if (!err) {
			mem_deref(cur);
			cur = next;
		}
	}

	if (err)
		mem_deref(cur);
	else
		*outp = cur;

	return err;
}


// A missing or empty array both become NULL, which clears the list and, through subs_sync(), all
// records. When the overlay fails the present list stays.
void agent_apply_config(const struct odict *config)
{
	const struct odict_entry *e = config
		? odict_get_type(config, ODICT_ARRAY, "agents") : NULL;
	const struct odict *in = e && odict_count(e->u.odict, false)
		? e->u.odict : NULL;
	struct odict *next = NULL;

	if (same_text(in, ag.agents))
		return;

	if (in && overlay_presence(&next, in)) {
		warning("agent: cannot take the agents list\n");
		return;
	}

	// The overlay can bring back what is already shown: the configuration says "On Break",
	// presence has stated "Available", the list has "Available". No event is due then.
	if (same_text(next, ag.agents)) {
		mem_deref(next);
		return;
	}

	list_replace(next);
	subs_sync();
	emit_changed();
}


// The serial is not set back, so a late reply from before the reset cannot match a newer request.
void agent_reset(void)
{
	tmr_cancel(&ag.tmr);
	list_flush(&ag.recs);
	if (ag.requests)
		ag.requests->clear();

	if (!ag.agents)
		return;

	list_replace(NULL);
	emit_changed();
}


static void fetch_handler(void *arg)
{
	(void)arg;
	prov_fetch_now();
}


// Each request is answered once: its entry is erased before the outcome is looked at. The map is
// NULL after agent_close(), and a reply arriving then is ignored.
static void set_reply(int err, uint16_t status, struct odict *body,
		      const struct pl *etag, void *arg)
{
	const uintptr_t serial = (uintptr_t)arg;
	struct odict *ev = NULL;
	const char *code;
	std::string id;
	(void)etag;

	if (!ag.requests)
		return;

	auto it = ag.requests->find(serial);
	if (it == ag.requests->end())
		return;
	id = it->second;
	ag.requests->erase(it);

	/* any 2xx: the server took the change; its view comes with the
	   configuration a little later */
	if (!err && status >= 200 && status < 300) {
		// Starting the timer again replaces a running one, so several accepted changes in quick
		// succession end in one fetch.
		tmr_start(&ag.tmr, timescale_ms(AGENT_FETCH_MS),
			  fetch_handler, NULL);
		return;
	}

	warning("agent: %s: %m (%u)\n", id.c_str(), err, status);

	code = prov_body_code(body);
	if (!code)
		code = status ? "failed" : "unreachable";

	if (!core_event_new(&ev, "agent.failed")) {
		if (odict_entry_add(ev, "agent", ODICT_STRING, id.c_str()) ||
		    odict_entry_add(ev, "code", ODICT_STRING, code))
			ev = (struct odict *)mem_deref(ev);
		core_event_emit(ev);
	}

	// The refused status is still shown as pending; the fetched configuration is to replace it.
	prov_fetch_now();
}


static const struct odict *agent_find(const char *id)
{
	for (struct le *le = ag.agents ? ag.agents->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *e = (struct odict_entry *)le->data;
		const char *x = e->type == ODICT_OBJECT
			? odict_string(e->u.odict, "id") : NULL;

		if (x && !strcmp(x, id))
			return e->u.odict;
	}

	return NULL;
}


struct change {
	const char *id;
	const char *status;
};


/* The agent with the id takes the status, marked pending */
static bool change_h(const struct odict *a, const char **statusp,
		     int *pendingp, void *arg)
{
	const struct change *c = (const struct change *)arg;
	const char *x = odict_string(a, "id");

	if (!x || strcmp(x, c->id))
		return false;

	*statusp = c->status;
	*pendingp = 1;
	return true;
}


static int cmd_set(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	const char *id = odict_string(params, "agent");
	const char *st = odict_string(params, "status");
	const struct change c = {id, st};
	char path[AGENT_PATH_MAX + 1];
	struct odict *next = NULL, *body = NULL;
	int err;
	(void)resultp;

	// The spelling must be exact, although the lookup ignores case: "on break" is found but
	// differs from "On Break", so it is invalid.
	if (!st || !agent_status_known(st, strlen(st)) ||
	    strcmp(agent_status_known(st, strlen(st)), st) ||
	    !str_isset(id) || strlen(id) > AGENT_ID_MAX) {
		*codep = "invalid";
		return EINVAL;
	}

	if (!agent_find(id)) {
		*codep = "not_found";
		return ENOENT;
	}

	/* the id is one path segment, whatever it holds */
	err = prov_path_append(path, sizeof(path), "/v1/agent/", id);
	// "/status" adds 7 characters: a path of 248 makes 255 and fits with its terminator, one of
	// 249 is refused.
	if (!err && strlen(path) + 7 >= sizeof(path))
		err = ENAMETOOLONG;
	if (err) {
		*codep = "invalid";
		return EINVAL;
	}
	strcat(path, "/status");

	err = agent_list_edit(&next, ag.agents, change_h, (void *)&c);
	err |= odict_alloc(&body, 2);
	if (!err)
		err = odict_entry_add(body, "status", ODICT_STRING, st);
	if (err)
		goto out;

	// Entered before sending, so that set_reply() finds it whenever it runs. The serial advances
	// only once the request is accepted; a failed one gives its number back.
	try {
		(*ag.requests)[ag.serial + 1] = id;
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
		goto out;
	}

	err = prov_api_request("POST", path, body, set_reply,
			       (void *)(ag.serial + 1));
	if (err) {
		ag.requests->erase(ag.serial + 1);
		*codep = "not_active";
		goto out;
	}
	++ag.serial;

	// The list changes only after the request was taken, so an error leaves it as it was. Clearing
	// next keeps the cleanup from releasing the list now in use.
	list_replace(next);
	next = NULL;
	emit_changed();

 out:
	mem_deref(next);
	mem_deref(body);
	return err;
}


static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	struct odict *res = NULL, *none = NULL;
	int err;
	(void)params;
	(void)codep;

	err = odict_alloc(&res, 2);
	if (!err && !ag.agents)
		err = odict_alloc(&none, 1);
	if (!err)
		err = odict_entry_add(res, "agents", ODICT_ARRAY,
				      ag.agents ? ag.agents : none);
	mem_deref(none);

	return cmd_result_give(resultp, res, err);
}


// A NULL ua drops the records of all lines.
static void drop_ua(const struct ua *ua)
{
	struct le *le = ag.recs.head;

	while (le) {
		struct presence_rec *r = (struct presence_rec *)le->data;
		le = le->next;
		if (!ua || r->ua == ua)
			mem_deref(r);
	}
}


static void ua_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	struct ua *ua = bevent_get_ua(event);
	(void)arg;

	switch (ev) {

	case BEVENT_REGISTER_OK:
		if (ua)
			line_watch(ua);
		break;

	// Tested for NULL, unlike the shutdown below, where an event without a line is meant to drop
	// everything.
	case BEVENT_UNREGISTERING:
		if (ua)
			drop_ua(ua);
		break;

	case BEVENT_SHUTDOWN:
		drop_ua(ua);
		break;

	default:
		break;
	}
}


static const struct cmd_row rows[] = {
	{"agent.list", cmd_list},
	{"agent.set",  cmd_set},
};


int agent_init(void)
{
	try {
		ag.requests = new std::map<uintptr_t, std::string>;
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	list_init(&ag.recs);
	tmr_init(&ag.tmr);
	cmd_register(&ag.tbl, rows, ARRAY_SIZE(rows));
	return cmd_listen(&ag.tbl, ua_event);
}


// Clears the list without an event, unlike agent_reset().
void agent_close(void)
{
	cmd_unregister(&ag.tbl);
	tmr_cancel(&ag.tmr);
	list_flush(&ag.recs);
	ag.agents = (struct odict *)mem_deref(ag.agents);
	delete ag.requests;
	ag.requests = NULL;
}
