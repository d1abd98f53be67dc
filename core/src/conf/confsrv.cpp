/**
 * @file confsrv.cpp  Server conference: a room on the provider's server
 *
 * A merge calls the conference factory on the line of the calls; the
 * answer's "isfocus" Contact is the room. Until then the calls wait (held,
 * at most 8); once the room is known each is transferred into it by REFER.
 * Whenever the room cannot be had the waiting calls are mixed here instead
 * and "conference.fallback" says why.
 *
 * States:
 *   none     no room call
 *   calling  room call dialled, timer running, calls waiting
 *   ready    room URI known, subscribed, calls transferred in
 */
#include <string.h>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "core_int.h"
#include "calls/callctl.h"
#include "runtime/settings.h"
#include "conf/conf.h"
#include "conf/conf_int.h"


static struct {
	struct ua *line;             /* the conference's line (not owned) */
	std::string room_call;       /* id of the call to the room        */
	std::string room_uri;        /* set once the room is ready        */
	std::vector<std::string> waiting;
	struct tmr tmr;
	bool handler;
} cs;


static struct call *room_call(void)
{
	return cs.room_call.empty() ? NULL
		: uag_call_find(cs.room_call.c_str());
}


static void reset(void)
{
	tmr_cancel(&cs.tmr);
	confsrv_room_reset();
	cs.line = NULL;
	cs.room_call.clear();
	cs.room_uri.clear();
	cs.waiting.clear();
}


static size_t waiting_count(void)
{
	size_t n = 0;

	for (const std::string &w : cs.waiting)
		n += !w.empty();

	return n;
}


static void emit_fallback(const char *reason)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "conference.fallback"))
		return;
	if (odict_entry_add(ev, "reason", ODICT_STRING, reason))
		ev = (struct odict *)mem_deref(ev);
	core_event_emit(ev);
}


/* Hang up a call this component ends itself, without an end tone */
static void hangup_silent(struct call *call)
{
	endtone_suppress(call_id(call));
	ua_hangup(call_get_ua(call), call, 0, NULL);
}


static void fallback(const char *reason)
{
	std::vector<std::string> ids = cs.waiting;
	std::vector<const char *> idv;
	struct call *rc = room_call();

	info("confsrv: no server conference (%s): mixing here\n", reason);

	/* forgotten first: its close must not bring us back here */
	cs.room_call.clear();
	if (rc)
		hangup_silent(rc);

	for (const std::string &id : ids)
		if (!id.empty())
			idv.push_back(id.c_str());
	(void)conference_mix_local(idv.data(), idv.size());

	reset();
	emit_fallback(reason);
	conference_changed();
}


static void timeout(void *arg)
{
	(void)arg;

	if (room_call() && cs.room_uri.empty())
		fallback("factory_timeout");
}


/* The peer's display name, else the user part of its URI */
static std::string peer_label(const struct call *call)
{
	const char *name = call_peername(call);
	const char *uri = call_peeruri(call);
	const char *p, *at;

	if (str_isset(name))
		return name;
	if (!uri)
		return "";

	p = !strncmp(uri, "sip:", 4) ? uri + 4
		: !strncmp(uri, "sips:", 5) ? uri + 5 : uri;
	at = strchr(p, '@');

	return at ? std::string(p, (size_t)(at - p)) : std::string(p);
}


/**
 * Transfer a participant call into the ready room
 *
 * @param call  Participant call on the conference line
 *
 * @return 0, EINVAL (no room, the room call), EXDEV (other line) or the
 *         REFER's error
 */
static int transfer_in(struct call *call)
{
	int err;

	if (cs.room_uri.empty() || confsrv_is_room_call(call))
		return EINVAL;
	if (call_get_ua(call) != cs.line)
		return EXDEV;

	endtone_suppress(call_id(call));
	err = confsrv_room_pending_add(peer_label(call).c_str());
	if (!err)
		err = call_transfer(call, cs.room_uri.c_str());
	if (err)
		warning("confsrv: transfer of %s: %m\n", call_id(call), err);

	return err;
}


/* Room call established: the room is its focus URI */
static void room_ready(struct call *call)
{
	const char *uri = call_focus_uri(call);
	std::vector<std::string> ids;
	const char *p;
	char id[CONFSRV_ID_MAX + 1] = "";

	tmr_cancel(&cs.tmr);
	if (!str_isset(uri)) {
		fallback("no_focus");
		return;
	}

	cs.room_uri = uri;
	p = strstr(uri, "adhoc-");
	if (p) {
		size_t n = strcspn(p, "@;>");

		if (n > CONFSRV_ID_MAX)
			n = CONFSRV_ID_MAX;
		memcpy(id, p, n);
		id[n] = '\0';
	}
	info("confsrv: room %s\n", uri);

	ids.swap(cs.waiting);
	for (const std::string &w : ids) {
		struct call *c = w.empty() ? NULL : uag_call_find(w.c_str());

		if (c && call_state(c) == CALL_STATE_ESTABLISHED)
			(void)transfer_in(c);
	}

	if (confsrv_room_start(cs.line, uri, id))
		warning("confsrv: cannot subscribe to the room\n");
	conference_changed();
}


static void call_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	struct call *call = bevent_get_call(event);
	const char *text = bevent_get_text(event);
	(void)arg;

	if (!call || cs.room_call.empty())
		return;

	if (cs.room_call == call_id(call)) {
		if (ev == BEVENT_CALL_ESTABLISHED && cs.room_uri.empty()) {
			room_ready(call);
		}
		else if (ev == BEVENT_CALL_CLOSED) {
			if (cs.room_uri.empty()) {
				fallback(str_isset(text) ? text : "closed");
				return;
			}
			info("confsrv: room over (%s)\n", text ? text : "");
			cs.room_call.clear();
			reset();
			conference_changed();
		}
		return;
	}

	if (ev == BEVENT_CALL_CLOSED) {
		for (std::string &w : cs.waiting)
			if (w == call_id(call))
				w.clear();
	}
	else if (ev == BEVENT_CALL_TRANSFER_FAILED &&
		 call_get_ua(call) == cs.line) {
		confsrv_room_pending_drop_newest();
		(void)cmd_hold_call(call, true);
		conference_changed();
	}
}


/* "sip:%s@host" of the line, or the setting as it is */
static int factory_uri(char *buf, size_t size, struct ua *line)
{
	const char *f = settings_get_str("calls.conference_factory");
	const struct account *acc = ua_account(line);
	const struct uri *luri = account_luri(acc);

	if (!str_isset(f) || !acc || !luri || !pl_isset(&luri->host))
		return EINVAL;

	if (!strncmp(f, "sip:", 4) || !strncmp(f, "sips:", 5)) {
		if (strlen(f) >= size)
			return EINVAL;
		str_ncpy(buf, f, size);
		return 0;
	}

	return re_snprintf(buf, size, "sip:%s@%r", f, &luri->host) < 0
		? EINVAL : 0;
}


static int start(struct call *const *calls, size_t count,
		 const char **codep)
{
	char uri[CONFSRV_URI_MAX + 1];
	struct call *rc = NULL;
	int err;

	cs.line = call_get_ua(calls[0]);
	if (factory_uri(uri, sizeof(uri), cs.line)) {
		cs.line = NULL;
		*codep = "no_factory";
		return EINVAL;
	}

	for (size_t i = 0; i < count; i++) {
		cs.waiting.push_back(call_id(calls[i]));
		if (!call_is_onhold(calls[i]))
			(void)cmd_hold_call(calls[i], true);
	}

	err = ua_connect(cs.line, &rc, NULL, uri, 0);
	if (err) {
		warning("confsrv: cannot call %s: %m\n", uri, err);
		fallback("factory_unreachable");
		return 0;
	}

	cs.room_call = call_id(rc);
	tmr_start(&cs.tmr, CONFSRV_FACTORY_MS, timeout, NULL);
	info("confsrv: calling the conference factory %s\n", uri);
	conference_changed();

	return 0;
}


/**
 * Start a server conference with calls, or bring them into the running one.
 * Every limit is checked before any call is held, dialled or queued.
 *
 * @param calls  Established calls
 * @param count  How many
 * @param codep  Short error code on failure
 *
 * @return 0, EINVAL (no call, "no_factory"), EXDEV ("not_same_line"),
 *         ENOSPC (more than 8 would wait for a room being made), a REFER's
 *         error. A new conference takes the first eight calls only.
 */
int confsrv_merge(struct call *const *calls, size_t count,
		  const char **codep)
{
	struct ua *line;
	size_t n = 0;

	if (!calls || !count)
		return EINVAL;

	line = call_get_ua(calls[0]);
	for (size_t i = 0; i < count; i++) {
		if (call_get_ua(calls[i]) != line) {
			*codep = "not_same_line";
			return EXDEV;
		}
		if (!confsrv_is_room_call(calls[i]))
			++n;
	}

	if (!room_call()) {
		/* the first eight wait for the room; the calls after them are
		 * left as they are and do not join */
		if (count > CONFSRV_WAIT_MAX)
			count = CONFSRV_WAIT_MAX;
		try {
			return start(calls, count, codep);
		}
		catch (...) {
			reset();
			return ENOMEM;
		}
	}

	if (line != cs.line) {
		*codep = "not_same_line";
		return EXDEV;
	}
	if (cs.room_uri.empty() && waiting_count() + n > CONFSRV_WAIT_MAX)
		return ENOSPC;

	for (size_t i = 0; i < count; i++) {
		int err;

		if (confsrv_is_room_call(calls[i]))
			continue;
		if (cs.room_uri.empty()) {
			cs.waiting.push_back(call_id(calls[i]));
			continue;
		}
		err = transfer_in(calls[i]);
		if (err)
			return err;
	}

	return 0;
}


int confsrv_add(struct call *call, const char **codep)
{
	if (!room_call()) {
		*codep = "no_conference";
		return ENOENT;
	}

	return confsrv_merge(&call, 1, codep);
}


int confsrv_remove(const char *participant, const char **codep)
{
	if (!room_call() || cs.room_uri.empty()) {
		*codep = "no_conference";
		return ENOENT;
	}

	return confsrv_room_remove(participant, codep);
}


void confsrv_end(void)
{
	struct call *rc = room_call();

	if (rc)
		hangup_silent(rc);
}


bool confsrv_active(void)
{
	return room_call() != NULL;
}


bool confsrv_is_room_call(const struct call *call)
{
	return call && !cs.room_call.empty() && cs.room_call == call_id(call);
}


bool confsrv_mode_server(void)
{
	const char *m = settings_get_str("calls.conference");

	return m && !strcmp(m, "server");
}


/**
 * Add the server conference's description to an object
 *
 * @param o  "conference.list" result or "conference.changed" event
 *
 * @return 0 if success, otherwise errorcode
 */
int confsrv_fields(struct odict *o)
{
	struct odict *arr = NULL;
	struct call *rc = room_call();
	int err;

	if (!rc)
		return odict_entry_add(o, "mode", ODICT_STRING, "local");

	err  = odict_entry_add(o, "mode", ODICT_STRING, "server");
	err |= odict_entry_add(o, "call", ODICT_STRING, call_id(rc));
	err |= odict_entry_add(o, "ready", ODICT_BOOL, !cs.room_uri.empty());
	err |= odict_alloc(&arr, 8);
	if (!err)
		err = confsrv_room_participants(arr);
	if (!err)
		err = odict_entry_add(o, "participants", ODICT_ARRAY, arr);
	mem_deref(arr);

	return err;
}


int confsrv_init(void)
{
	int err;

	tmr_init(&cs.tmr);
	reset();
	err = bevent_register(call_event, NULL);
	cs.handler = !err;

	return err;
}


void confsrv_close(void)
{
	if (cs.handler)
		bevent_unregister(call_event);
	cs.handler = false;
	reset();
}
