/**
 * @file conference.cpp  The conference module: "conference.merge", "add",
 *                       "split", "end", "list" and "remove"
 *
 * A call is in the local conference exactly when its audio carries the
 * conference mark; the media library's mix-minus then mixes every marked
 * call. With "calls.conference" "server", or while a server conference
 * runs, merges go to a room on the provider's server (confsrv.cpp).
 *
 * The local conference holds at most CONF_CALLS_MAX calls (the mixer's
 * limit): a merge or add beyond it answers "too_many_calls" (E2BIG) and
 * changes nothing.
 */
#include <string.h>
#include <string>
#include <algorithm>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "calls/callctl.h"
#include "conf/conf.h"
#include "conf/conf_int.h"


static struct CommandTable tbl;


static bool marked(const struct call *call)
{
	return audio_is_conference(call_audio(call));
}


static void mark(struct call *call, bool on)
{
	int err = audio_set_conference(call_audio(call), on);

	if (err)
		warning("conference: %s not mixed (%m)\n", call_id(call), err);
}


static struct call *established(const char *id)
{
	struct call *call = id ? uag_call_find(id) : NULL;

	return call && call_state(call) == CALL_STATE_ESTABLISHED ? call
		: NULL;
}


/* The conference list and the description */
static int describe(struct odict *o)
{
	struct odict *arr = NULL;
	unsigned i = 0;
	int err;

	err = odict_alloc(&arr, 8);
	for (struct le *le = list_head(call_list()); le && !err;
	     le = le->next) {
		const struct call *c = (const struct call *)le->data;
		char key[16];

		if (!marked(c))
			continue;
		(void)re_snprintf(key, sizeof(key), "%u", i++);
		err = odict_entry_add(arr, key, ODICT_STRING, call_id(c));
	}
	if (!err)
		err = odict_entry_add(o, "calls", ODICT_ARRAY, arr);
	mem_deref(arr);
	if (!err)
		err = confsrv_fields(o);

	return err;
}


/** Emit "conference.changed" */
void conference_changed(void)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "conference.changed"))
		return;
	if (describe(ev))
		ev = (struct odict *)mem_deref(ev);
	core_event_emit(ev);
}


/**
 * Resume every marked call
 *
 * @return 0, or EIO when some resume failed
 */
int conference_resume_all(void)
{
	int err = 0;

	for (struct le *le = list_head(call_list()); le; le = le->next) {
		struct call *c = (struct call *)le->data;

		if (marked(c) && cmd_hold_call(c, false))
			err = EIO;
	}

	return err;
}


bool conference_both_in(const struct call *a, const struct call *b)
{
	return a && b && marked(a) && marked(b);
}


/* Mark and resume calls that were checked and counted already */
static int mark_all(struct call *const *calls, size_t n)
{
	int err = 0;

	for (size_t i = 0; i < n; i++) {
		mark(calls[i], true);
		if (cmd_hold_call(calls[i], false))
			err = EIO;
	}

	return err;
}


/**
 * Mix named calls here (the server conference's fallback). Only when two
 * or more are established are they marked; a lone one is only resumed
 * and takes the focus, so that it is not left on hold unheard.
 *
 * @param ids    Call ids
 * @param count  How many
 *
 * @return 0, ENOENT when fewer than two were established, EIO when a
 *         resume failed
 */
int conference_mix_local(const char *const *ids, size_t count)
{
	std::vector<struct call *> calls;
	int err;

	try {
		for (size_t i = 0; ids && i < count; i++) {
			struct call *c = established(ids[i]);

			if (c && calls.size() < CONF_CALLS_MAX)
				calls.push_back(c);
		}
	}
	catch (...) {
		return ENOMEM;
	}

	if (calls.size() < 2) {
		if (calls.size() == 1)
			(void)cmd_focus_call(calls[0]);
		conference_changed();
		return ENOENT;
	}

	err = mark_all(calls.data(), calls.size());
	conference_changed();

	return err;
}


/* The calls of a merge: every element of "calls" names an established
 * call, or every established call; the room call is passed over */
static int collect(const struct odict *params, std::vector<struct call *> &v,
		   const char **codep)
{
	const struct odict_entry *e = odict_lookup(params, "calls");

	if (e && e->type != ODICT_ARRAY) {
		*codep = "invalid";
		return EINVAL;
	}

	if (e) {
		for (struct le *le = list_head(&e->u.odict->lst); le;
		     le = le->next) {
			const struct odict_entry *x =
				(const struct odict_entry *)le->data;
			struct call *c = x->type == ODICT_STRING
				? established(x->u.str) : NULL;

			if (!c) {
				*codep = "no_call";
				return ENOENT;
			}
			/* a call named twice counts once */
			if (!confsrv_is_room_call(c) &&
			    std::find(v.begin(), v.end(), c) == v.end())
				v.push_back(c);
		}
	}
	else {
		for (struct le *le = list_head(call_list()); le;
		     le = le->next) {
			struct call *c = (struct call *)le->data;

			if (call_state(c) == CALL_STATE_ESTABLISHED &&
			    !confsrv_is_room_call(c))
				v.push_back(c);
		}
	}

	/* all or nothing: a merge never takes only some of the calls */
	if (v.size() > CONF_CALLS_MAX) {
		*codep = "too_many_calls";
		return E2BIG;
	}

	return 0;
}


/* Whether the local conference would hold more calls than the mixer
 * takes once these calls join the calls marked already */
static bool local_overfull(struct call *const *calls, size_t n)
{
	size_t total = n;

	for (struct le *le = list_head(call_list()); le; le = le->next) {
		const struct call *c = (const struct call *)le->data;

		if (marked(c) && std::find(calls, calls + n, c) == calls + n)
			++total;
	}

	return total > CONF_CALLS_MAX;
}


static int cmd_merge(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	std::vector<struct call *> calls;
	bool server = confsrv_mode_server() || confsrv_active();
	int err;
	(void)resultp;

	try {
		err = collect(params, calls, codep);
	}
	catch (...) {
		return ENOMEM;
	}
	if (err)
		return err;

	if (calls.size() < (server && confsrv_active() ? 1u : 2u)) {
		*codep = "not_enough_calls";
		return EINVAL;
	}

	if (server) {
		err = confsrv_merge(calls.data(), calls.size(), codep);
		conference_changed();
		return err;
	}

	if (local_overfull(calls.data(), calls.size())) {
		*codep = "too_many_calls";
		return E2BIG;
	}

	err = mark_all(calls.data(), calls.size());
	conference_changed();

	return err;
}


/* The command's "call", or NULL with "no_call" */
static struct call *lookup(const struct odict *params, const char **codep)
{
	struct call *call = uag_call_find(odict_string(params, "call"));

	if (!call)
		*codep = "no_call";

	return call;
}


static int cmd_add(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	struct call *call = lookup(params, codep);
	int err;
	(void)resultp;

	if (!call)
		return ENOENT;
	if (call_state(call) != CALL_STATE_ESTABLISHED) {
		*codep = "invalid";
		return EINVAL;
	}

	if (confsrv_active()) {
		err = confsrv_add(call, codep);
		conference_changed();
		return err;
	}

	if (local_overfull(&call, 1)) {
		*codep = "too_many_calls";
		return E2BIG;
	}

	mark(call, true);
	err = cmd_focus_call(call) ? EIO : 0;
	if (conference_resume_all())
		err = EIO;
	conference_changed();

	return err;
}


static int cmd_split(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	struct call *call = lookup(params, codep);
	int err;
	(void)resultp;

	if (!call)
		return ENOENT;
	if (confsrv_is_room_call(call)) {
		*codep = "not_supported";
		return ENOTSUP;
	}

	mark(call, false);
	err = cmd_focus_call(call);
	conference_changed();

	return err;
}


static int cmd_end(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	std::vector<std::string> ids;
	(void)params;
	(void)resultp;
	(void)codep;

	/* ids first: a hang-up may change the list */
	try {
		for (struct le *le = list_head(call_list()); le;
		     le = le->next) {
			const struct call *c = (const struct call *)le->data;

			if (marked(c))
				ids.push_back(call_id(c));
		}
	}
	catch (...) {
		return ENOMEM;
	}

	for (const std::string &id : ids) {
		struct call *c = uag_call_find(id.c_str());

		if (!c)
			continue;
		endtone_suppress(id.c_str());
		ua_hangup(call_get_ua(c), c, 0, NULL);
	}
	confsrv_end();

	return 0;
}


static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)codep;

	return cmd_result_fill(resultp, 8, describe);
}


static int cmd_remove(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const char *p = odict_string(params, "participant");
	(void)resultp;

	if (!str_isset(p)) {
		*codep = "invalid";
		return EINVAL;
	}

	return confsrv_remove(p, codep);
}


static const struct cmd_row rows[] = {
	{"conference.merge",  cmd_merge},
	{"conference.add",    cmd_add},
	{"conference.split",  cmd_split},
	{"conference.end",    cmd_end},
	{"conference.list",   cmd_list},
	{"conference.remove", cmd_remove},
};


int conference_init(void)
{
	/* call control keeps a conference's members together when it moves
	   the focus, and resumes them all when one is resumed */
	static const struct callctl_conference_handlers handlers = {
		conference_both_in, conference_resume_all,
	};

	cmd_register(&tbl, rows, ARRAY_SIZE(rows));
	callctl_set_conference_handlers(&handlers);

	return confsrv_init();
}


void conference_close(void)
{
	confsrv_close();
	callctl_set_conference_handlers(NULL);
	cmd_unregister(&tbl);
}
