/**
 * @file callxfer.cpp  Transfer and redirect
 *
 * A blind transfer is one REFER. An attended transfer dials a consult call
 * (which takes the focus, so the first call is held) and, once it is
 * answered, sends the REFER with Replaces on the first call's dialog. A
 * redirect answers a ringing call silently and hands it on by REFER. The
 * peer's NOTIFY decides: success closes the call ("transfer" in its reason),
 * failure arrives as a failed-transfer event, and so does a REFER whose
 * subscription ends without a final report (the media library settles it).
 *
 * Transfer entry states: consulting (consult call dialled, the first held,
 * may be cancelled); REFER sent (no cancel any more). An entry goes on
 * success, on abort, or when either call ends.
 */
#include <string.h>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "audio/endtone.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "runtime/cmd.h"
#include "runtime/timescale.h"
#include "core_int.h"
#include "calls/callctl.h"
#include "vmstore_target.h"
#include "callxfer/callxfer.h"


enum {
	MAILBOX_MAX = 39,   /* [chars] */
	VMTARGET_MAX = 80,  /* [chars] */
};

/** A ringing call answered silently, to be handed on by REFER */
struct Redirect {
	std::string call;
	std::string target;     /* complete SIP URI */
	bool refer_sent;
};

/** An attended transfer: the first call and its consult call */
struct Transfer {
	std::string first;
	std::string consult;
	bool refer_sent;
	bool cancel;
};

static struct {
	std::vector<Redirect> redirects;
	std::vector<Transfer> transfers;
	struct CommandTable tbl;
	bool registered;
} xf;


static bool ended(const struct call *call)
{
	return !call || call_state(call) == CALL_STATE_TERMINATED;
}


static Redirect *redirect_find(const struct call *call)
{
	for (Redirect &r : xf.redirects)
		if (r.call == call_id(call))
			return &r;
	return NULL;
}


static void redirect_drop(const struct call *call)
{
	for (auto it = xf.redirects.begin(); it != xf.redirects.end(); ++it) {
		if (it->call == call_id(call)) {
			xf.redirects.erase(it);
			return;
		}
	}
}


static std::vector<Transfer>::iterator transfer_find(const struct call *call)
{
	const char *id = call_id(call);
	auto it = xf.transfers.begin();

	for (; id && it != xf.transfers.end(); ++it)
		if (it->first == id || it->consult == id)
			break;

	return id ? it : xf.transfers.end();
}


static void failed_event(const char *call, const char *reason)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "call.transfer_failed"))
		return;

	err = odict_entry_add(ev, "call", ODICT_STRING, call);
	err |= odict_entry_add(ev, "reason", ODICT_STRING,
			       str_isset(reason) ? reason : "failed");
	if (err) {
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


/* Unlink the entry, give the first call the focus back, report it */
static void abort_transfer(std::vector<Transfer>::iterator it,
			   const char *reason, bool emit, bool hangup)
{
	Transfer t = *it;
	struct call *first, *consult;

	xf.transfers.erase(it);

	consult = uag_call_find(t.consult.c_str());
	if (hangup && !ended(consult))
		ua_hangup(call_get_ua(consult), consult, 0, NULL);

	first = uag_call_find(t.first.c_str());
	if (!ended(first)) {
		endtone_unsuppress(t.first.c_str());
		(void)cmd_focus_call(first);
	}

	if (emit)
		failed_event(t.first.c_str(), reason);
}


static struct BuiltinTable builtin_tbl;


/* "call.transfer" {call, to, attended} */
int cmd_call_transfer(struct CommandContext *ctx)
{
	struct call *call = uag_call_find(odict_string(ctx->params, "call"));
	const char *to = odict_string(ctx->params, "to");
	const struct odict_entry *att = odict_lookup(ctx->params, "attended");
	struct call *consult = NULL;
	int err;

	if (!call) {
		ctx->code = "no_call";
		return ENOENT;
	}
	if (!cmd_target_valid(to) || (att && att->type != ODICT_BOOL)) {
		ctx->code = "invalid";
		return EINVAL;
	}

	if (att && att->u.boolean) {
		err = callxfer_attended_start(call, to, &consult, &ctx->code);
		if (err)
			return err;

		err = odict_alloc(&ctx->result, 4);
		if (!err)
			err = odict_entry_add(ctx->result, "call", ODICT_STRING,
					      call_id(call));
		if (!err)
			err = odict_entry_add(ctx->result, "consult",
					      ODICT_STRING, call_id(consult));
		return err;
	}

	return callxfer_blind(call, to, &ctx->code);
}


/**
 * Transfer a call blind: the target completed with the call's account, sent
 * by REFER; the call ends without an end tone once the transfer is done
 *
 * @param call    Call to transfer
 * @param target  Target as given (a number, a user or a SIP address)
 * @param codep   Set to "invalid" when the target cannot be completed
 *
 * @return 0 if success, otherwise errorcode
 */
int callxfer_blind(struct call *call, const char *target, const char **codep)
{
	char *uri = NULL;
	struct pl pl;
	int err;

	pl_set_str(&pl, target);
	err = account_uri_complete_strdup(ua_account(call_get_ua(call)), &uri,
					  &pl);
	if (err) {
		*codep = "invalid";
		return err;
	}

	endtone_suppress(call_id(call));
	err = call_transfer(call, uri);
	mem_deref(uri);
	if (err)
		endtone_unsuppress(call_id(call));

	return err;
}


/**
 * Start an attended transfer: dial the consult call
 *
 * @param call      Established call to transfer
 * @param target    Target as the user gave it
 * @param consultp  The consult call
 * @param codep     Short error code on failure
 *
 * @return 0 if success, otherwise errorcode
 */
int callxfer_attended_start(struct call *call, const char *target,
			    struct call **consultp, const char **codep)
{
	struct call *consult = NULL;
	int err;

	if (call_state(call) != CALL_STATE_ESTABLISHED ||
	    callxfer_is_redirecting(call)) {
		*codep = "not_established";
		return EINVAL;
	}
	if (transfer_find(call) != xf.transfers.end()) {
		*codep = "busy";
		return EBUSY;
	}

	err = cmd_dial_uri(call_get_ua(call), target, &consult, codep);
	if (err)
		return err;

	try {
		xf.transfers.push_back({call_id(call), call_id(consult),
				false, false});
	}
	catch (...) {
		if (!ended(consult))
			ua_hangup(call_get_ua(consult), consult, 0, NULL);
		return ENOMEM;
	}

	endtone_suppress(call_id(call));
	endtone_suppress(call_id(consult));
	if (consultp)
		*consultp = consult;

	return 0;
}


const char *callxfer_consult_of(const struct call *call)
{
	for (const Transfer &t : xf.transfers)
		if (t.first == call_id(call))
			return t.consult.c_str();
	return NULL;
}


void callxfer_call_established(struct call *call)
{
	Redirect *r = redirect_find(call);
	int err;

	if (r && !r->refer_sent) {
		r->refer_sent = true;
		cmd_silence_call(call);
		err = call_transfer(call, r->target.c_str());
		if (err) {
			warning("callxfer: redirect of %s failed (%m)\n",
				call_id(call), err);
			failed_event(call_id(call), "REFER not sent");
			redirect_drop(call);
			ua_hangup(call_get_ua(call), call, 0, NULL);
		}
		return;
	}

	auto it = transfer_find(call);
	if (it == xf.transfers.end() || it->consult != call_id(call) ||
	    it->refer_sent)
		return;

	struct call *first = uag_call_find(it->first.c_str());
	if (ended(first)) {
		std::string id = it->first;
		xf.transfers.erase(it);
		failed_event(id.c_str(), "call ended");
		return;
	}

	it->refer_sent = true;
	err = call_replace_transfer(first, call);
	if (err) {
		warning("callxfer: REFER with Replaces failed (%m)\n", err);
		abort_transfer(transfer_find(call), "REFER not sent", true,
			       true);
	}
}


void callxfer_call_closed(struct call *call, const char *reason)
{
	if (redirect_find(call)) {
		redirect_drop(call);
		return;
	}

	auto it = transfer_find(call);
	if (it == xf.transfers.end())
		return;

	if (it->first == call_id(call)) {
		Transfer t = *it;
		xf.transfers.erase(it);

		if (t.refer_sent && reason && strstr(reason, "transfer")) {
			struct call *consult =
				uag_call_find(t.consult.c_str());
			if (!ended(consult))
				ua_hangup(call_get_ua(consult), consult, 0,
					  NULL);
		}
		else {
			/* the consult call goes on as an ordinary call */
			endtone_unsuppress(t.consult.c_str());
			failed_event(t.first.c_str(), "call ended");
		}
		return;
	}

	/* the consult call: after the REFER its end changes nothing */
	if (it->refer_sent)
		return;

	abort_transfer(it, it->cancel ? "cancelled" : str_isset(reason)
		       ? reason : "consult call failed", true, false);
}


void callxfer_transfer_failed(struct call *call, const char *reason)
{
	(void)reason;

	if (redirect_find(call)) {
		redirect_drop(call);
		if (!ended(call))
			ua_hangup(call_get_ua(call), call, 0, NULL);
		return;
	}

	auto it = transfer_find(call);
	if (it == xf.transfers.end()) {
		/* a blind transfer: the call goes on and its end sounds */
		endtone_unsuppress(call_id(call));
		return;
	}
	if (it->first == call_id(call) && it->refer_sent)
		abort_transfer(it, NULL, false, true);
}


/**
 * The peer of a call asked for a transfer (REFER): start the new call,
 * linked to the call so its progress goes back to the peer, and report it
 *
 * @param call    The call whose peer sent the REFER
 * @param target  The Refer-To URI
 */
void callxfer_transfer_asked(struct call *call, const char *target)
{
	struct call *nc = NULL;
	struct odict *ev = NULL;
	char *addr = NULL;
	struct pl pl;
	int err;

	if (!str_isset(target))
		return;

	err = ua_call_alloc(&nc, call_get_ua(call), 0, NULL, call,
			    call_localuri(call), true);
	if (!err)
		err = re_sdprintf(&addr, "<%s>", target);
	if (!err) {
		pl_set_str(&pl, addr);
		err = call_connect(nc, &pl);
	}
	mem_deref(addr);
	if (err)
		nc = (struct call *)mem_deref(nc);
	else
		cmd_focus_referred(nc, call);

	if (!core_event_new(&ev, "call.transferred")) {
		int e = odict_entry_add(ev, "call", ODICT_STRING,
					call_id(call));
		e |= odict_entry_add(ev, "to", ODICT_STRING, target);
		e |= odict_entry_add(ev, "ok", ODICT_BOOL, err == 0);
		if (!err)
			e |= odict_entry_add(ev, "new_call", ODICT_STRING,
					     call_id(nc));
		if (e)
			mem_deref(ev);
		else
			core_event_emit(ev);
	}

	if (err)
		warning("orkiv: transfer to %s failed (%m)\n", target, err);
}


bool callxfer_is_redirecting(const struct call *call)
{
	return call && redirect_find(call) != NULL;
}


int callxfer_record_fields(const struct call *call, struct odict *o)
{
	bool first = false;
	const char *consult_of = NULL;
	int err;

	for (const Transfer &t : xf.transfers) {
		if (t.first == call_id(call))
			first = true;
		else if (t.consult == call_id(call))
			consult_of = t.first.c_str();
	}

	/* each only while it holds */
	err = 0;
	if (callxfer_is_redirecting(call))
		err |= odict_entry_add(o, "redirecting", ODICT_BOOL, true);
	if (first)
		err |= odict_entry_add(o, "transferring", ODICT_BOOL, true);
	if (consult_of)
		err |= odict_entry_add(o, "consult_of", ODICT_STRING,
				       consult_of);

	return err;
}


/* "call.redirect" {call, to} */
static int cmd_redirect(const struct odict *params, struct odict **resultp,
			const char **codep)
{
	struct call *call = uag_call_find(odict_string(params, "call"));
	const char *to = odict_string(params, "to");
	char vm[VMTARGET_MAX + 1];
	char *uri = NULL;
	struct pl pl;
	int err;

	if (!call) {
		*codep = "not_found";
		return ENOENT;
	}
	if (call_is_outgoing(call) ||
	    call_state(call) != CALL_STATE_INCOMING ||
	    callxfer_is_redirecting(call)) {
		*codep = "not_ringing";
		return EINVAL;
	}
	if (!cmd_target_valid(to)) {
		*codep = "invalid";
		return EINVAL;
	}

	if (!strcasecmp(to, "voicemail")) {
		const struct uri *luri =
			account_luri(ua_account(call_get_ua(call)));
		char mailbox[MAILBOX_MAX + 1] = "";

		if (luri)
			(void)pl_strcpy(&luri->user, mailbox, sizeof(mailbox));
		err = vmstore_transfer_target(mailbox, vm, sizeof(vm), codep);
		if (err)
			return err;
		to = vm;
	}

	pl_set_str(&pl, to);
	err = account_uri_complete_strdup(ua_account(call_get_ua(call)), &uri,
					  &pl);
	if (err) {
		*codep = "invalid";
		return err;
	}

	try {
		xf.redirects.push_back({call_id(call), uri, false});
	}
	catch (...) {
		mem_deref(uri);
		return ENOMEM;
	}
	mem_deref(uri);

	/* never heard: nothing flows either way until the REFER */
	cmd_silence_call(call);
	endtone_suppress(call_id(call));
	err = ua_answer(call_get_ua(call), call, 0);
	if (err) {
		redirect_drop(call);
		return err;
	}
	cmd_silence_call(call);

	err = odict_alloc(resultp, 4);
	if (!err)
		err = odict_entry_add(*resultp, "call", ODICT_STRING,
				      call_id(call));
	if (!err)
		err = odict_entry_add(*resultp, "to", ODICT_STRING, to);

	return err;
}


/* "call.transfer_cancel" {call} */
static int cmd_cancel(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	struct call *call = uag_call_find(odict_string(params, "call"));
	struct call *consult;
	(void)resultp;

	auto it = call ? transfer_find(call) : xf.transfers.end();
	if (it == xf.transfers.end()) {
		*codep = "not_transferring";
		return ENOENT;
	}
	if (it->refer_sent) {
		*codep = "too_late";
		return EALREADY;
	}

	it->cancel = true;
	consult = uag_call_find(it->consult.c_str());
	if (!ended(consult)) {
		/* its close aborts the entry with "cancelled" */
		ua_hangup(call_get_ua(consult), consult, 0, NULL);
		return 0;
	}

	abort_transfer(it, "cancelled", true, false);

	return 0;
}


static const struct cmd_row rows[] = {
	{"call.redirect",        cmd_redirect},
	{"call.transfer_cancel", cmd_cancel},
};


int callxfer_init(void)
{
	xf.redirects.clear();
	xf.transfers.clear();
	cmd_register(&xf.tbl, rows, ARRAY_SIZE(rows));
	xf.registered = true;
	/* a redirected call connecting elsewhere leaves the focus alone */
	callctl_set_redirecting_handler(callxfer_is_redirecting);
	/* a REFER left unfinished is settled after SIP timers of a minute;
	   the test tools run them faster */
	call_set_refer_delay_handler(timescale_ms);

	return 0;
}


void callxfer_close(void)
{
	if (xf.registered)
		cmd_unregister(&xf.tbl);
	xf.registered = false;
	callctl_set_redirecting_handler(NULL);
	call_set_refer_delay_handler(NULL);
	xf.redirects.clear();
	xf.transfers.clear();
}


static const struct cmd_builtin_row builtin_rows[] = {
	{"call.transfer",      cmd_call_transfer},
};


/** Add "call.transfer" to the dispatcher's built-in rows */
void callxfer_cmd_register(void)
{
	cmd_builtin_register(&builtin_tbl, builtin_rows,
			     ARRAY_SIZE(builtin_rows));
}
