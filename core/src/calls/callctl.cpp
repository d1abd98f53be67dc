/**
 * @file callctl.cpp  Call control and the one call in focus
 *
 * Answering, dialling or resuming a call makes it the focus; the core then
 * holds the other established calls and silences (mutes and stops
 * receiving) the other outgoing, ringing or early ones. A hold or resume
 * that the dialog cannot carry yet (a re-INVITE is still running) waits in
 * the deferred list and is retried every 50 ms, at most 200 times.
 */
#include <string.h>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "accounts/account.h"
#include "runtime/settings.h"
#include "callctl.h"
#include "callerid.h"


static call_record_h *record_h;   /* set by the event bridge */


enum {
	DEFER_TICK = 50,       /* [ms] */
	DEFER_TRIES = 200,
	FOCUS_MAX = 255,       /* [chars] */
	TARGET_MAX = 1024,     /* [chars] */
};

/** A hold or resume waiting until the dialog allows a re-INVITE */
struct DeferredHold {
	std::string call;
	bool hold;
	unsigned tries;
};

static struct {
	char focus[FOCUS_MAX + 1];
	std::vector<std::string> silenced;
	std::vector<DeferredHold> deferred;
	struct tmr tmr;
} cc;

/* What the features holding calls together answer (callctl.h) */
static struct callctl_conference_handlers conference;
static call_redirecting_h *redirecting_h;


static bool both_in_conference(const struct call *a, const struct call *b)
{
	return conference.both_in && conference.both_in(a, b);
}


static bool redirecting(const struct call *call)
{
	return redirecting_h && redirecting_h(call);
}


static bool is_silenced(const char *id)
{
	for (const std::string &s : cc.silenced)
		if (s == id)
			return true;
	return false;
}


static void unsilence(struct call *call)
{
	const char *id = call_id(call);

	for (auto it = cc.silenced.begin(); it != cc.silenced.end(); ++it) {
		if (*it == id) {
			cc.silenced.erase(it);
			audio_mute(call_audio(call), false);
			stream_enable_rx(audio_strm(call_audio(call)), true);
			return;
		}
	}
}


static void silence(struct call *call)
{
	audio_mute(call_audio(call), true);
	stream_enable_rx(audio_strm(call_audio(call)), false);
	if (!is_silenced(call_id(call)))
		cc.silenced.push_back(call_id(call));
}


static DeferredHold *deferred_find(const char *id)
{
	for (DeferredHold &d : cc.deferred)
		if (d.call == id)
			return &d;
	return NULL;
}


static void defer_tick(void *arg)
{
	(void)arg;

	for (auto it = cc.deferred.begin(); it != cc.deferred.end();) {
		struct call *call = uag_call_find(it->call.c_str());

		if (!call) {
			it = cc.deferred.erase(it);
			continue;
		}
		if (call_refresh_allowed(call)) {
			int err = call_hold(call, it->hold);
			if (err)
				warning("orkiv: deferred %s failed (%m)\n",
					it->hold ? "hold" : "resume", err);
			it = cc.deferred.erase(it);
			continue;
		}
		/* our re-INVITE is still out: it ends by itself (answered
		   or timed out), so the request waits for it uncounted */
		if (call_reinvite_outstanding(call)) {
			it->tries = 0;
			++it;
			continue;
		}
		if (++it->tries > DEFER_TRIES) {
			warning("orkiv: gave up on deferred %s\n",
				it->hold ? "hold" : "resume");
			it = cc.deferred.erase(it);
			continue;
		}
		++it;
	}

	if (!cc.deferred.empty())
		tmr_start(&cc.tmr, DEFER_TICK, defer_tick, NULL);
}


static int do_hold(struct call *call, bool hold)
{
	DeferredHold *d;

	if (!hold && is_silenced(call_id(call)))
		unsilence(call);

	d = deferred_find(call_id(call));
	if (!d && call_refresh_allowed(call))
		return call_hold(call, hold);

	if (d) {
		d->hold = hold;
		d->tries = 0;
		return 0;
	}

	try {
		cc.deferred.push_back({call_id(call), hold, 0});
	}
	catch (...) {
		return ENOMEM;
	}
	if (!tmr_isrunning(&cc.tmr))
		tmr_start(&cc.tmr, DEFER_TICK, defer_tick, NULL);

	return 0;
}


/* Held, or a hold pending for it */
static bool held_or_pending(const struct call *call)
{
	const DeferredHold *d = deferred_find(call_id(call));

	return d ? d->hold : call_is_onhold(call);
}


static void focus_apply_one(struct call *c, struct call *f)
{
	if (c == f)
		return;

	switch (call_state(c)) {

	case CALL_STATE_OUTGOING:
	case CALL_STATE_RINGING:
	case CALL_STATE_EARLY:
		if (!both_in_conference(c, f))
			silence(c);
		break;

	case CALL_STATE_ESTABLISHED:
		if (both_in_conference(c, f) || held_or_pending(c))
			break;
		silence(c);
		(void)do_hold(c, true);
		break;

	default:
		break;
	}
}


static void focus_set(struct call *call)
{
	str_ncpy(cc.focus, call_id(call), sizeof(cc.focus));
}


static void focus_apply(void)
{
	struct call *f = uag_call_find(cc.focus);
	struct le *le = list_head(call_list());

	while (le) {
		struct call *c = (struct call *)le->data;
		le = le->next;
		focus_apply_one(c, f);
	}
}


static struct call *lookup(struct CommandContext *ctx)
{
	struct call *call = uag_call_find(odict_string(ctx->params, "call"));

	if (!call)
		ctx->code = "no_call";

	return call;
}


static int opt_bool(const struct odict *o, const char *name, bool dflt,
		    bool *val)
{
	const struct odict_entry *e = odict_lookup(o, name);

	*val = dflt;
	if (!e)
		return 0;
	if (e->type != ODICT_BOOL)
		return EINVAL;
	*val = e->u.boolean;

	return 0;
}


/* A dial target: no '<', '>', '"', CR, LF or blank */
bool cmd_target_valid(const char *to)
{
	if (!str_isset(to) || strlen(to) > TARGET_MAX)
		return false;

	return strpbrk(to, "<>\"\r\n ") == NULL;
}


/**
 * Dial a target through a user agent (the plain dial of "call.dial")
 *
 * @param ua      User agent
 * @param target  Number, user or SIP URI
 * @param callp   The new call
 * @param codep   Short error code on failure
 *
 * @return 0 if success, otherwise errorcode
 */
int cmd_dial_uri(struct ua *ua, const char *target, struct call **callp,
		 const char **codep)
{
	struct call *call = NULL;
	char *uri = NULL;
	struct pl pl;
	int err;

	if (!cmd_target_valid(target)) {
		*codep = "invalid";
		return EINVAL;
	}

	pl_set_str(&pl, target);
	err = account_uri_complete_strdup(ua_account(ua), &uri, &pl);
	if (err) {
		*codep = "invalid";
		return err;
	}

	err = ua_connect(ua, &call, NULL, uri, 0);
	mem_deref(uri);
	if (err)
		return err;

	focus_set(call);
	focus_apply();

	if (callp)
		*callp = call;

	return 0;
}


int cmd_call_dial(struct CommandContext *ctx)
{
	const char *acc = odict_string(ctx->params, "account");
	const struct odict_entry *to = odict_lookup(ctx->params, "to");
	const struct odict_entry *cid = odict_lookup(ctx->params, "caller_id");
	struct call *call = NULL;
	struct ua *ua;
	int err;

	ua = acc ? account_find_ua(acc) : account_default();
	if (!ua) {
		ctx->code = "no_account";
		return ENOENT;
	}

	if (!to || to->type != ODICT_STRING) {
		ctx->code = "invalid";
		return EINVAL;
	}

	if (cid && cid->type != ODICT_STRING) {
		ctx->code = "invalid";
		return EINVAL;
	}

	err = cid ? callerid_dial(ua, to->u.str, cid->u.str, &call, &ctx->code)
		: cmd_dial_uri(ua, to->u.str, &call, &ctx->code);
	if (err)
		return err;

	err = odict_alloc(&ctx->result, 4);
	if (!err)
		err = odict_entry_add(ctx->result, "call", ODICT_STRING,
				      call_id(call));
	if (!err && account_id(ua))
		err = odict_entry_add(ctx->result, "account", ODICT_STRING,
				      account_id(ua));

	return err;
}


int cmd_call_answer(struct CommandContext *ctx)
{
	struct call *call = lookup(ctx);

	if (!call)
		return ENOENT;

	if (is_silenced(call_id(call)))
		unsilence(call);
	focus_set(call);
	focus_apply();

	return ua_answer(call_get_ua(call), call, 0);
}


int cmd_call_hangup(struct CommandContext *ctx)
{
	struct call *call = lookup(ctx);
	const struct odict_entry *e;
	int64_t code = 0;

	if (!call)
		return ENOENT;

	e = odict_lookup(ctx->params, "code");
	if (e) {
		if (e->type != ODICT_INT) {
			ctx->code = "invalid";
			return EINVAL;
		}
		code = e->u.integer;
	}
	if (code < 0 || (code >= 1 && code <= 399) || code >= 700) {
		ctx->code = "invalid";
		return EINVAL;
	}

	ua_hangup(call_get_ua(call), call, (uint16_t)code, NULL);

	return 0;
}


int cmd_call_hold(struct CommandContext *ctx)
{
	struct call *call = lookup(ctx);
	bool hold;

	if (!call)
		return ENOENT;
	if (opt_bool(ctx->params, "hold", true, &hold)) {
		ctx->code = "invalid";
		return EINVAL;
	}

	if (hold)
		return do_hold(call, true);

	if (is_silenced(call_id(call)))
		unsilence(call);
	focus_set(call);
	focus_apply();

	/* one member resumed brings the whole conference back */
	if (audio_is_conference(call_audio(call)) && conference.resume_all)
		return conference.resume_all();

	return do_hold(call, false);
}


int cmd_call_mute(struct CommandContext *ctx)
{
	struct call *call = lookup(ctx);
	bool mute;

	if (!call)
		return ENOENT;
	if (opt_bool(ctx->params, "mute", true, &mute)) {
		ctx->code = "invalid";
		return EINVAL;
	}

	audio_mute(call_audio(call), mute);

	return 0;
}


int cmd_call_dtmf(struct CommandContext *ctx)
{
	struct call *call = lookup(ctx);
	const char *digits;
	int err = 0;

	if (!call)
		return ENOENT;

	digits = odict_string(ctx->params, "digits");
	if (!str_isset(digits) ||
	    strspn(digits, "0123456789*#ABCDabcd") != strlen(digits)) {
		ctx->code = "invalid";
		return EINVAL;
	}

	for (const char *p = digits; *p && !err; p++) {
		char key = *p >= 'a' && *p <= 'd' ? (char)(*p - 32) : *p;

		err = call_send_digit(call, key);
		if (!err)
			err = call_send_digit(call, CALL_KEYCODE_REL);
	}

	return err;
}


/**
 * Set the builder of a call's record in "call.list"
 *
 * @param h  Builder, or NULL (a call then cannot be listed)
 */
void callctl_set_record_handler(call_record_h *h)
{
	record_h = h;
}


/**
 * Set what the conference answers about the calls it holds together
 *
 * @param h  Handlers (copied), or NULL: no call is in a conference
 */
void callctl_set_conference_handlers(
	const struct callctl_conference_handlers *h)
{
	if (h)
		conference = *h;
	else
		conference = callctl_conference_handlers{};
}


/**
 * Set who tells whether a ringing call is being redirected
 *
 * @param h  Handler, or NULL: no call is being redirected
 */
void callctl_set_redirecting_handler(call_redirecting_h *h)
{
	redirecting_h = h;
}


int cmd_call_list(struct CommandContext *ctx)
{
	struct odict *arr = NULL;
	unsigned i = 0;
	int err;

	err = odict_alloc(&ctx->result, 4);
	if (!err)
		err = odict_alloc(&arr, 16);

	for (struct le *le = list_head(call_list()); le && !err;
	     le = le->next) {
		struct odict *rec = NULL;
		char key[16];

		err = record_h ? record_h(&rec, (struct call *)le->data)
			       : ENOSYS;
		if (err)
			break;
		(void)re_snprintf(key, sizeof(key), "%u", i++);
		err = odict_entry_add(arr, key, ODICT_OBJECT, rec);
		mem_deref(rec);
	}

	if (!err)
		err = odict_entry_add(ctx->result, "calls", ODICT_ARRAY, arr);
	mem_deref(arr);

	return err;
}


/**
 * Make a call the focus: unsilence it, apply the focus, resume it
 *
 * @param call  Call
 *
 * @return 0 if success, otherwise errorcode
 */
int cmd_focus_call(struct call *call)
{
	if (!call)
		return EINVAL;

	unsilence(call);
	focus_set(call);
	focus_apply();

	return do_hold(call, false);
}


int cmd_hold_call(struct call *call, bool hold)
{
	return call ? do_hold(call, hold) : EINVAL;
}


void cmd_silence_call(struct call *call)
{
	if (call)
		silence(call);
}


bool cmd_call_silenced(const struct call *call)
{
	return call && call_id(call) ? is_silenced(call_id(call)) : false;
}


const char *callctl_focus(void)
{
	return cc.focus;
}


/**
 * A call placed for the peer's REFER takes the focus at once: the call
 * that referred it is about to end, so it is neither held nor silenced
 * (a hold would only race its BYE), and the new call is heard when it
 * connects
 *
 * @param call    The new call
 * @param origin  The call whose peer referred it
 */
void cmd_focus_referred(struct call *call, struct call *origin)
{
	struct le *le;

	if (!call)
		return;

	unsilence(call);
	focus_set(call);
	for (le = list_head(call_list()); le; le = le->next) {
		struct call *c = (struct call *)le->data;

		if (c != origin)
			focus_apply_one(c, call);
	}
}


/* A call connected while another one has the focus */
void cmd_call_established(struct call *call)
{
	struct call *f;

	if (redirecting(call))
		return;
	if (!cc.focus[0] || !str_cmp(cc.focus, call_id(call)))
		return;

	f = uag_call_find(cc.focus);
	if (!f || call_state(f) == CALL_STATE_TERMINATED)
		return;
	if (held_or_pending(f) || both_in_conference(call, f))
		return;

	info("orkiv: %s connected while %s has the focus: holding it\n",
	     call_id(call), cc.focus);
	silence(call);
	(void)do_hold(call, true);
}


void cmd_call_closed(struct call *call)
{
	const char *id = call_id(call);

	if (!id)
		return;

	if (!strcmp(cc.focus, id))
		cc.focus[0] = '\0';

	for (auto it = cc.silenced.begin(); it != cc.silenced.end(); ++it) {
		if (*it == id) {
			cc.silenced.erase(it);
			break;
		}
	}
}


/* "audio.wait_tone" {on (default false)} */
int cmd_audio_wait_tone(struct CommandContext *ctx)
{
	bool on;

	if (opt_bool(ctx->params, "on", false, &on)) {
		ctx->code = "invalid";
		return EINVAL;
	}

	return endtone_wait_tone(on);
}


/* "audio.key_tone" {key, level} */
int cmd_audio_key_tone(struct CommandContext *ctx)
{
	return endtone_key_tone(odict_string(ctx->params, "key"),
				odict_string(ctx->params, "level"));
}


/**
 * Whether an eligible call's end may sound: not when "audio.end_tone" is
 * false, nor while another call of any line is established and not on
 * hold (its own audio is playing)
 */
bool callctl_end_tone_allowed(const char *call, void *arg)
{
	const struct odict_entry *e = settings_get("audio.end_tone");
	(void)arg;

	if (e && e->type == ODICT_BOOL && !e->u.boolean)
		return false;

	for (struct le *le = list_head(call_list()); le; le = le->next) {
		const struct call *c = (const struct call *)le->data;

		if (call && !strcmp(call_id(c), call))
			continue;
		if (call_state(c) == CALL_STATE_ESTABLISHED &&
		    !call_is_onhold(c))
			return false;
	}

	return true;
}


static struct BuiltinTable builtin_tbl;

static const struct cmd_builtin_row builtin_rows[] = {
	{"sip.trace",          cmd_sip_trace},
	{"call.dial",          cmd_call_dial},
	{"call.answer",        cmd_call_answer},
	{"call.hangup",        cmd_call_hangup},
	{"call.hold",          cmd_call_hold},
	{"call.mute",          cmd_call_mute},
	{"audio.wait_tone",    cmd_audio_wait_tone},
	{"audio.key_tone",     cmd_audio_key_tone},
	{"call.dtmf",          cmd_call_dtmf},
	{"call.list",          cmd_call_list},
};


/** Add the call, tone and trace commands to the dispatcher's built-in rows */
void callctl_cmd_register(void)
{
	cmd_builtin_register(&builtin_tbl, builtin_rows,
			     ARRAY_SIZE(builtin_rows));
	sip_trace_watch(true);
}


void callctl_close(void)
{
	tmr_cancel(&cc.tmr);
	cc.silenced.clear();
	cc.deferred.clear();
	cc.focus[0] = '\0';
	sip_trace_watch(false);
}
