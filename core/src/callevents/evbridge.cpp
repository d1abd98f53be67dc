/**
 * @file evbridge.cpp  Event bridge: call events of the SIP layer become
 *                     "call.state" and the other call events; the gate of
 *                     new incoming sessions
 *
 * Registration events are turned into "account.state" by the accounts
 * (account_state.cpp); this handler takes the call events.
 */
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "core_int.h"
#include "accounts/account.h"
#include "calls/callctl.h"
#include "accounts/display.h"
#include "callrec/callrec.h"
#include "calllog/calllog.h"
#include "callxfer/callxfer.h"
#include "spam/spam.h"
#include "places/places.h"
#include "dnd/dnd.h"
#include "forward/forward.h"
#include "evbridge.h"


static bool registered;


/* The peer's spam mark and place label, when it has them */
static int peer_marks(struct odict *o, const char *peer)
{
	const char *spam = spam_lookup(peer);
	struct PlaceLabel pl;
	int err = 0;

	if (spam)
		err |= odict_entry_add(o, "spam", ODICT_STRING, spam);
	if (0 == places_lookup(peer, &pl))
		err |= odict_entry_add(o, "place", ODICT_STRING,
				       pl.label.c_str());

	return err;
}


/**
 * Build the CallRecord of a call
 *
 * @param op    The new object
 * @param call  Call
 *
 * @return 0 if success, otherwise errorcode
 */
int call_to_json(struct odict **op, const struct call *call)
{
	struct odict *o = NULL;
	const char *acc;
	int err;

	if (!op || !call)
		return EINVAL;

	err = odict_alloc(&o, 16);
	if (err)
		return err;

	acc = account_id(call_get_ua(call));
	err  = odict_entry_add(o, "call", ODICT_STRING, call_id(call));
	if (acc)
		err |= odict_entry_add(o, "account", ODICT_STRING, acc);
	err |= odict_entry_add(o, "state", ODICT_STRING,
			       call_state_name(call_state(call)));
	err |= odict_entry_add(o, "dir", ODICT_STRING,
			       call_is_outgoing(call) ? "out" : "in");
	err |= odict_entry_add(o, "peer", ODICT_STRING,
			       call_peeruri(call) ? call_peeruri(call) : "");
	if (str_isset(call_peername(call)))
		err |= odict_entry_add(o, "peer_name", ODICT_STRING,
				       call_peername(call));
	err |= odict_entry_add(o, "on_hold", ODICT_BOOL,
			       call_is_onhold(call));
	err |= odict_entry_add(o, "silenced", ODICT_BOOL,
			       cmd_call_silenced(call));
	err |= odict_entry_add(o, "conference", ODICT_BOOL,
			       audio_is_conference(call_audio(call)));
	err |= odict_entry_add(o, "duration", ODICT_INT,
			       (int64_t)call_duration(call));
	err |= display_record_fields(call, o);
	err |= callxfer_record_fields(call, o);
	err |= peer_marks(o, call_peeruri(call));

	if (err)
		mem_deref(o);
	else
		*op = o;

	return err;
}


/* "SIP;cause=200" or "SIP; cause=200", no fourth digit */
static bool answered_elsewhere(const char *text)
{
	const char *p = strstr(text, "SIP;cause=");

	if (!p)
		p = strstr(text, "SIP; cause=");
	if (!p)
		return false;

	p = strchr(p, '=') + 1;

	return !strncmp(p, "200", 3) && !(p[3] >= '0' && p[3] <= '9');
}


/**
 * Emit "call.state"
 *
 * @param word  State word
 * @param call  Call
 * @param text  The event's text, may be empty
 */
void bridge_call_state(const char *word, struct call *call,
		       const char *text)
{
	struct odict *ev = NULL;
	struct odict *rec = NULL;
	int err;

	if (core_event_new(&ev, "call.state"))
		return;

	err = call_to_json(&rec, call);
	for (struct le *le = rec ? rec->lst.head : NULL; le && !err;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (!strcmp(e->key, "state"))
			continue;
		if (e->type == ODICT_STRING)
			err = odict_entry_add(ev, e->key, e->type, e->u.str);
		else if (e->type == ODICT_INT)
			err = odict_entry_add(ev, e->key, e->type,
					      e->u.integer);
		else if (e->type == ODICT_BOOL)
			err = odict_entry_add(ev, e->key, e->type,
					      e->u.boolean);
	}

	/* a call the line's server never answered (not even 100 Trying)
	   ended because the line is down, not because nobody answered: the
	   line counts as not registered from then on */
	if (!strcmp(word, "ended") && call_server_silent(call))
		text = "line_down";

	err |= odict_entry_add(ev, "state", ODICT_STRING, word);
	if (str_isset(text))
		err |= odict_entry_add(ev, "reason", ODICT_STRING, text);

	if (!strcmp(word, "ended")) {
		if (call_scode(call))
			err |= odict_entry_add(ev, "code", ODICT_INT,
					       (int64_t)call_scode(call));
		if (text && answered_elsewhere(text))
			err |= odict_entry_add(ev, "elsewhere", ODICT_BOOL,
					       true);
		if (endtone_call_ended(call_id(call)))
			err |= odict_entry_add(ev, "end_tone", ODICT_BOOL,
					       true);
	}

	mem_deref(rec);
	if (err) {
		mem_deref(ev);
		return;
	}

	callrec_call_state(call, ev);
	calllog_on_call_state(ev);
	core_event_emit(ev);
}


static void call_event(const char *name, struct call *call,
		       const char *member, const char *text)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, name))
		return;

	err = odict_entry_add(ev, "call", ODICT_STRING, call_id(call));
	if (member && str_isset(text))
		err |= odict_entry_add(ev, member, ODICT_STRING, text);
	if (err) {
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


/* An outage of one of the call's devices, or its end: "device" says which
   ("microphone" or "speaker"), "reason" why it failed */
static void audio_device_event(const char *name, struct call *call,
			       bool microphone, const char *reason)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, name))
		return;

	err = odict_entry_add(ev, "call", ODICT_STRING, call_id(call));
	err |= odict_entry_add(ev, "device", ODICT_STRING,
			       microphone ? "microphone" : "speaker");
	if (str_isset(reason))
		err |= odict_entry_add(ev, "reason", ODICT_STRING, reason);
	if (err) {
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


/* The user part of From, at most 63 characters */
static const char *caller_user(const struct sip_msg *msg, char *buf,
			       size_t size)
{
	(void)pl_strcpy(&msg->from.uri.user, buf, size);

	return buf;
}


/* An INVITE that starts a new session: the core alone decides */
static void incoming_gate(struct bevent *event)
{
	const struct sip_msg *msg = bevent_get_msg(event);
	char user[64] = "";
	struct ua *ua;
	int err;

	bevent_stop(event);
	if (!msg)
		return;

	ua = uag_find_msg(msg);
	if (!ua) {
		(void)sip_treply(NULL, uag_sip(), msg, 404, "Not Found");
		return;
	}

	if (dnd_blocks(caller_user(msg, user, sizeof(user)))) {
		(void)sip_treply(NULL, uag_sip(), msg, 486, "Busy Here");
		info("orkiv: do not disturb, held back a call from %r\n",
		     &msg->from.auri);
		dnd_call_event(account_id(ua), msg);
		return;
	}

	err = ua_accept(ua, msg);
	if (!err)
		return;

	warning("orkiv: could not accept incoming call (%m)\n", err);
	(void)sip_treply(NULL, uag_sip(), msg, 500, "Server Internal Error");
}


static void bridge_ua_event(enum bevent_ev ev, struct bevent *event,
			    void *arg)
{
	struct call *call = bevent_get_call(event);
	const char *text = bevent_get_text(event);
	(void)arg;

	/* the forwarding module's feature-code calls stay its own */
	if (call && forward_call_hidden(call))
		return;

	switch (ev) {

	case BEVENT_CALL_INCOMING:
		bridge_call_state("incoming", call, text);
		break;

	case BEVENT_CALL_OUTGOING:
		bridge_call_state("outgoing", call, text);
		break;

	case BEVENT_CALL_RINGING:
		bridge_call_state("ringing", call, text);
		break;

	case BEVENT_CALL_PROGRESS:
		bridge_call_state("early", call, text);
		break;

	case BEVENT_CALL_ESTABLISHED:
		core_apply_noise_reduction();
		bridge_call_state("established", call, text);
		cmd_call_established(call);
		callxfer_call_established(call);
		endtone_call_established(call_id(call));
		break;

	case BEVENT_CALL_CLOSED:
		bridge_call_state("ended", call, text);
		cmd_call_closed(call);
		callxfer_call_closed(call, text);
		break;

	case BEVENT_CALL_TRANSFER:
		callxfer_transfer_asked(call, text);
		break;

	case BEVENT_CALL_REPLACED:
		/* the same call goes on with the peer that replaced the old
		   one; it is answered and in focus */
		bridge_call_state("established", call, "replaced");
		(void)cmd_focus_call(call);
		break;

	case BEVENT_CALL_DTMF_START:
		call_event("call.dtmf", call, "key", text);
		break;

	case BEVENT_CALL_MENC:
		call_event("call.encryption", call, "info", text);
		break;

	case BEVENT_AUDIO_ERROR:
		call_event("call.audio_error", call, "reason", text);
		break;

	case BEVENT_AUDIO_SRC_ERROR:
	case BEVENT_AUDIO_PLAY_ERROR:
		audio_device_event("call.audio_error", call,
				   ev == BEVENT_AUDIO_SRC_ERROR, text);
		break;

	case BEVENT_AUDIO_SRC_BACK:
	case BEVENT_AUDIO_PLAY_BACK:
		audio_device_event("call.audio_restored", call,
				   ev == BEVENT_AUDIO_SRC_BACK, NULL);
		break;

	case BEVENT_CALL_TRANSFER_FAILED:
		call_event("call.transfer_failed", call, "reason", text);
		callxfer_transfer_failed(call, text);
		break;

	case BEVENT_CALL_HOLD:
	case BEVENT_CALL_RESUME:
		call_event("call.remote_hold", call, "hold",
			   ev == BEVENT_CALL_HOLD ? "true" : "false");
		break;

	case BEVENT_SIPSESS_CONN:
		incoming_gate(event);
		break;

	default:
		break;
	}
}


int bridge_init(void)
{
	int err = bevent_register(bridge_ua_event, NULL);

	registered = !err;
	endtone_set_policy(callctl_end_tone_allowed, NULL);
	callctl_set_record_handler(call_to_json);

	return err;
}


void bridge_close(void)
{
	if (registered)
		bevent_unregister(bridge_ua_event);
	registered = false;
	endtone_set_policy(NULL, NULL);
	callctl_set_record_handler(NULL);
}
