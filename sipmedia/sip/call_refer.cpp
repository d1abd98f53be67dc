/**
 * @file call_refer.cpp  Calls: transfer by REFER (RFC 3515) both ways, with
 *                       its implicit subscription, and dialogs replaced by
 *                       an INVITE with Replaces (RFC 3891)
 *
 * Transferor: call_transfer() and call_replace_transfer() send the REFER;
 * the peer's NOTIFYs ("message/sipfrag") report the referred call: a final
 * 2xx ends our call with BYE ("Call transferred"), 300 or more raises
 * CALL_TRANSFER_FAILED with "code reason". The REFER's implicit
 * subscription that ends without a final report fails the transfer too:
 * "terminated" ("487 Request Terminated", or "603 Declined" when the peer
 * rejected it), and "408 Request Timeout" when it runs out: no NOTIFY
 * within Timer N (64*T1, RFC 6665) of the 2xx; no news of the referred
 * call beyond "100 Trying" within 2*64*T1 (Timer N for the peer to take
 * the subscription, then Timer B of the peer's INVITE to the target, after
 * which the peer has its answer or its 408); or the subscription's expiry
 * as the peer last stated it (Subscription-State "expires", or the 2xx's
 * Expires). A target that rings is only bound by that expiry.
 *
 * Transferee: a REFER in an established dialog is answered 202 and raised as
 * CALL_TRANSFER with the target; a call allocated with that call as its
 * transfer origin reports its progress back as NOTIFYs in the origin's
 * dialog. When no such call gets started, the subscription ends with 503.
 *
 * Replaces: an INVITE naming an established dialog of ours takes that call's
 * place: the call object stays (the core keeps its id), its dialog and media
 * move to the new peer, the old dialog ends with BYE, and CALL_REPLACED says
 * so. An early dialog of a call we placed is replaced likewise: our INVITE
 * is cancelled and the call, answered now, is established by the ACK.
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/call.h"
#include "sip/call_int.h"


enum {
	SUB_EXPIRES = 60,   /* [s] of the implicit subscription */
	REFER_NOTIFY_WAIT = 64 * T1,        /* [ms] Timer N */
	REFER_PROGRESS_WAIT = 2 * 64 * T1,  /* [ms] Timer N + Timer B */
};

static call_delay_h *refer_delayh;


/**
 * Set the handler the waits of our REFERs' subscriptions pass through
 *
 * @param h  Handler (a delay [ms] in, the delay to arm [ms] out), NULL
 *           for real time
 */
void call_set_refer_delay_handler(call_delay_h *h)
{
	refer_delayh = h;
}


static uint64_t refer_due(uint64_t ms)
{
	return tmr_jiffies() + (refer_delayh ? refer_delayh(ms) : ms);
}


/*
 * Transferor
 */

static int refer_send(struct call *call);


/* The transfer ends without a final report of the referred call */
static void refer_fail(struct call *call, const char *text)
{
	tmr_cancel(&call->tmr_refer);
	if (call->refer_done || call->state != CALL_STATE_ESTABLISHED)
		return;

	sipua_log(1, "call: transfer of %s unfinished: %s\n", call_id(call),
		  text);
	call->refer_done = true;
	call_emit(call, BEVENT_CALL_TRANSFER_FAILED, NULL, text);
}


static void refer_tmr_handler(void *arg)
{
	refer_fail((struct call *)arg, "408 Request Timeout");
}


/* Wait for the earliest of the deadlines still open */
static void refer_arm(struct call *call)
{
	const uint64_t v[] = {call->refer_notify_by, call->refer_progress_by,
			      call->refer_expiry};
	const uint64_t now = tmr_jiffies();
	uint64_t at = 0;

	for (uint64_t t : v)
		if (t && (!at || t < at))
			at = t;

	if (!at || call->refer_done)
		tmr_cancel(&call->tmr_refer);
	else
		tmr_start(&call->tmr_refer, at > now ? at - now : 0,
			  refer_tmr_handler, call);
}


/* The REFER was accepted: its subscription runs */
static void refer_accepted(struct call *call, const struct sip_msg *msg)
{
	if (!call->refer_notified)
		call->refer_notify_by = refer_due(REFER_NOTIFY_WAIT);
	if (!call->refer_ringing && !call->refer_progress_by)
		call->refer_progress_by = refer_due(REFER_PROGRESS_WAIT);
	if (pl_isset(&msg->expires) && !call->refer_expiry)
		call->refer_expiry = refer_due(pl_u32(&msg->expires) * 1000ull);
	refer_arm(call);
}


static void refer_resp_handler(int err, const struct sip_msg *msg, void *arg)
{
	struct call *call = (struct call *)arg;
	char text[64];

	if (msg && msg->scode < 200)
		return;
	if (call->state == CALL_STATE_TERMINATED || call->refer_done)
		return;

	if (msg && (msg->scode == 401 || msg->scode == 407) && call->auth &&
	    !call->refer_auth++ && !digauth_challenge(call->auth, msg) &&
	    !refer_send(call))
		return;

	/* accepted: the NOTIFYs tell the rest */
	if (msg && msg->scode < 300) {
		refer_accepted(call, msg);
		return;
	}

	if (call_dlg_failed(call, err, msg, "REFER"))
		return;

	call->refer_done = true;
	if (msg)
		(void)re_snprintf(text, sizeof(text), "%u %r", msg->scode,
				  &msg->reason);
	else
		(void)re_snprintf(text, sizeof(text), "%m", err);
	call_emit(call, BEVENT_CALL_TRANSFER_FAILED, msg, text);
}


static int refer_send(struct call *call)
{
	char *xh = NULL;
	int err;

	err = re_sdprintf(&xh, "Refer-To: %s\r\nReferred-By: <%s>\r\n",
			  call->refer_to, call->luri);
	if (err)
		return err;

	call->req_refer = (struct sip_request *)mem_deref(call->req_refer);
	err = call_dlg_request_x(call, &call->req_refer, "REFER",
				 ++call->lseq, refer_resp_handler, xh, NULL,
				 NULL);
	mem_deref(xh);

	return err;
}


static int refer_start(struct call *call, char *refer_to, bool replaces)
{
	if (call->state != CALL_STATE_ESTABLISHED) {
		mem_deref(refer_to);
		return ENOTCONN;
	}

	mem_deref(call->refer_to);
	call->refer_to = refer_to;
	call->refer_done = false;
	call->refer_replaces = replaces;
	call->refer_auth = 0;
	call->refer_notified = false;
	call->refer_ringing = false;
	call->refer_notify_by = 0;
	call->refer_progress_by = 0;
	call->refer_expiry = 0;
	tmr_cancel(&call->tmr_refer);
	digauth_new_attempt(call->auth);

	/* our re-INVITE is out: the REFER follows its answer, so that it
	   never overtakes the ACK of a 2xx on its way */
	call->refer_after_reinv = call_reinvite_outstanding(call);
	if (call->refer_after_reinv)
		return 0;

	return refer_send(call);
}


/**
 * The REFER that waited on our re-INVITE goes now that the re-INVITE has
 * its final answer (or none will come); a failure to send it is reported
 * as the transfer's failure
 *
 * @param call  Call
 */
void call_refer_after_reinvite(struct call *call)
{
	int err;

	if (!call->refer_after_reinv || call->state != CALL_STATE_ESTABLISHED)
		return;

	call->refer_after_reinv = false;
	err = refer_send(call);
	if (err) {
		char text[64];

		call->refer_done = true;
		(void)re_snprintf(text, sizeof(text), "%m", err);
		call_emit(call, BEVENT_CALL_TRANSFER_FAILED, NULL, text);
	}
}


/**
 * Blind transfer: ask the peer to call a target (REFER)
 *
 * @param call  Established call
 * @param uri   Target SIP URI
 *
 * @return 0 if the REFER went out, ENOTCONN when the call is not
 *         established, otherwise errorcode
 */
int call_transfer(struct call *call, const char *uri)
{
	char *refer_to = NULL;
	int err;

	if (!call || !str_isset(uri) || strpbrk(uri, "<>\"\r\n \t"))
		return EINVAL;

	err = re_sdprintf(&refer_to, "<%s>", uri);
	if (err)
		return err;

	return refer_start(call, refer_to, false);
}


/**
 * Attended transfer: ask the peer of a call to call the peer of another
 * call, replacing that other call's dialog (REFER with Replaces)
 *
 * @param call    Established call whose peer is transferred
 * @param source  The call whose dialog the peer's INVITE replaces
 *
 * @return 0 if the REFER went out, otherwise errorcode
 */
int call_replace_transfer(struct call *call, struct call *source)
{
	char *refer_to = NULL, *repl = NULL;
	struct pl pl;
	int err;

	if (!call || !source || call == source || !source->rtag ||
	    !source->ltag || !source->ruri)
		return EINVAL;

	/* the tags as the peer of the other call sees them: its own (our
	   remote tag) is the to-tag */
	err = re_sdprintf(&repl, "%s;to-tag=%s;from-tag=%s", source->callid,
			  source->rtag, source->ltag);
	if (err)
		return err;

	pl_set_str(&pl, repl);
	err = re_sdprintf(&refer_to, "<%s?Replaces=%H>", source->ruri,
			  uri_header_escape, &pl);
	mem_deref(repl);
	if (err)
		return err;

	return refer_start(call, refer_to, true);
}


/* A NOTIFY of our REFER without a final report: what its
 * Subscription-State ("active;expires=N", "pending", "terminated;reason=x")
 * and its provisional status tell of the subscription */
static void refer_state(struct call *call, const struct sip_msg *msg,
			uint32_t scode)
{
	const struct sip_hdr *hdr = sip_msg_hdr(msg,
						SIP_HDR_SUBSCRIPTION_STATE);
	struct pl state, params, val;

	call->refer_notified = true;
	call->refer_notify_by = 0;
	if (scode > 100) {
		call->refer_ringing = true;
		call->refer_progress_by = 0;
	}
	else if (!call->refer_ringing && !call->refer_progress_by) {
		/* before the REFER's 2xx */
		call->refer_progress_by = refer_due(REFER_PROGRESS_WAIT);
	}

	if (hdr && !re_regex(hdr->val.p, hdr->val.l, "[^; \t]+[^]*", &state,
			     &params)) {
		if (!pl_strcasecmp(&state, "terminated")) {
			bool rejected = !msg_param_decode(&params, "reason",
							  &val) &&
				!pl_strcasecmp(&val, "rejected");

			refer_fail(call, rejected ? "603 Declined"
				   : "487 Request Terminated");
			return;
		}
		if (!msg_param_decode(&params, "expires", &val))
			call->refer_expiry =
				refer_due(pl_u32(&val) * 1000ull);
	}

	refer_arm(call);
}


/* A NOTIFY of the implicit subscription of our REFER */
void call_handle_notify(struct call *call, const struct sip_msg *msg)
{
	const struct sip_hdr *ev = sip_msg_hdr(msg, SIP_HDR_EVENT);
	struct pl code, reason;

	if (!ev || ev->val.l < 5 || strncasecmp(ev->val.p, "refer", 5) ||
	    (ev->val.l > 5 && ev->val.p[5] != ';' && ev->val.p[5] != ' ')) {
		(void)sip_treply(NULL, call->sip, msg, 489, "Bad Event");
		return;
	}
	if (!call->refer_to) {
		(void)sip_treply(NULL, call->sip, msg, 481,
				 "Subscription Does Not Exist");
		return;
	}

	(void)sip_treply(NULL, call->sip, msg, 200, "OK");

	if (call->refer_done || call->state != CALL_STATE_ESTABLISHED)
		return;

	uint32_t scode = 0;
	if (!re_regex((const char *)mbuf_buf(msg->mb), mbuf_get_left(msg->mb),
		      "SIP/2.0 [0-9]+ [^\r\n]*", &code, &reason))
		scode = pl_u32(&code);

	if (scode >= 200) {
		tmr_cancel(&call->tmr_refer);
		call->refer_done = true;
		if (scode < 300) {
			call_bye(call, "Call transferred");
			return;
		}

		char text[64];
		(void)re_snprintf(text, sizeof(text), "%u %r", scode, &reason);
		call_emit(call, BEVENT_CALL_TRANSFER_FAILED, msg, text);
		return;
	}

	refer_state(call, msg, scode);
}


/*
 * Transferee
 */

static void notify_resp_handler(int err, const struct sip_msg *msg,
				void *arg)
{
	(void)err;
	(void)msg;
	(void)arg;
}


/* One progress report to the transferor: a sipfrag status line */
static void notify_send(struct call *call, const char *frag, bool final)
{
	char xh[96];
	struct mbuf *mb;
	char sub[48];

	if (!call->refer_sub || call->state != CALL_STATE_ESTABLISHED)
		return;

	if (final)
		call->refer_sub = false;

	(void)re_snprintf(sub, sizeof(sub), "active;expires=%u", SUB_EXPIRES);
	(void)re_snprintf(xh, sizeof(xh),
			  "Event: refer\r\nSubscription-State: %s\r\n",
			  final ? "terminated;reason=noresource" : sub);
	mb = mbuf_alloc(64);
	if (!mb)
		return;
	(void)mbuf_printf(mb, "SIP/2.0 %s\r\n", frag);

	/* the earlier report is overtaken by this one */
	call->req_notify = (struct sip_request *)mem_deref(call->req_notify);
	if (call_dlg_request_x(call, &call->req_notify, "NOTIFY",
			       ++call->lseq, notify_resp_handler, xh,
			       "message/sipfrag;version=2.0", mb))
		sipua_log(2, "call: NOTIFY of the transfer not sent\n");
	mem_deref(mb);
}


/**
 * Report a referred call's progress to the call whose peer referred it
 *
 * @param call  Call started for a REFER
 * @param ev    Its event
 * @param text  The event's text
 */
void call_refer_progress(struct call *call, enum bevent_ev ev,
			 const char *text)
{
	char frag[80];
	bool final = true;
	struct call *orig;

	switch (ev) {

	case BEVENT_CALL_RINGING:
		str_ncpy(frag, "180 Ringing", sizeof(frag));
		final = false;
		break;

	case BEVENT_CALL_PROGRESS:
		str_ncpy(frag, "183 Session Progress", sizeof(frag));
		final = false;
		break;

	case BEVENT_CALL_ESTABLISHED:
		str_ncpy(frag, "200 OK", sizeof(frag));
		break;

	case BEVENT_CALL_CLOSED:
		if (call->scode >= 300 && text && strlen(text) > 4 &&
		    strspn(text, "0123456789") == 3 && text[3] == ' ' &&
		    !strpbrk(text, "\r\n"))
			str_ncpy(frag, text, sizeof(frag));
		else if (call->cancelled)
			str_ncpy(frag, "487 Request Terminated", sizeof(frag));
		else
			str_ncpy(frag, "503 Service Unavailable",
				 sizeof(frag));
		break;

	default:
		return;
	}

	orig = uag_call_find(call->xfer_from);
	if (final)
		call->xfer_from = (char *)mem_deref(call->xfer_from);
	if (orig)
		notify_send(orig, frag, final);
}


static bool refers_to(const struct call *call, const char *id)
{
	for (struct le *le = callg.calls.head; le; le = le->next) {
		const struct call *c = (const struct call *)le->data;

		if (c != call && c->state != CALL_STATE_IDLE &&
		    !str_cmp(c->xfer_from, id))
			return true;
	}

	return false;
}


/* The Refer-To URI with no header but Replaces */
static int refer_target(char **targetp, const struct pl *val)
{
	const char *lt = (const char *)memchr(val->p, '<', val->l);
	const char *gt = lt ? (const char *)memchr(lt, '>',
						   val->l - (lt - val->p))
		: NULL;
	struct pl uri, base, hdrs;
	const char *q;
	struct pl repl = PL_INIT;

	if (lt && gt) {
		uri.p = lt + 1;
		uri.l = gt - lt - 1;
	}
	else {
		uri = *val;
		q = (const char *)memchr(uri.p, ';', uri.l);
		if (q)
			uri.l = q - uri.p;
	}
	if (!pl_isset(&uri))
		return EBADMSG;

	base = uri;
	hdrs.p = NULL;
	hdrs.l = 0;
	q = (const char *)memchr(uri.p, '?', uri.l);
	if (q) {
		base.l = q - uri.p;
		hdrs.p = q + 1;
		hdrs.l = uri.l - base.l - 1;
	}

	while (pl_isset(&hdrs)) {
		const char *amp = (const char *)memchr(hdrs.p, '&', hdrs.l);
		struct pl one = {hdrs.p, amp ? (size_t)(amp - hdrs.p) : hdrs.l};

		if (one.l > 9 && !strncasecmp(one.p, "Replaces=", 9)) {
			repl.p = one.p + 9;
			repl.l = one.l - 9;
			break;
		}
		if (!amp)
			break;
		hdrs.l -= one.l + 1;
		hdrs.p = amp + 1;
	}

	if (pl_isset(&repl))
		return re_sdprintf(targetp, "%r?Replaces=%r", &base, &repl);

	return re_sdprintf(targetp, "%r", &base);
}


/* A REFER in the dialog of a call: the peer asks us to call a target */
void call_handle_refer(struct call *call, const struct sip_msg *msg)
{
	const struct sip_hdr *hdr = sip_msg_hdr(msg, SIP_HDR_REFER_TO);
	char *target = NULL;

	if (call->state != CALL_STATE_ESTABLISHED) {
		(void)sip_treply(NULL, call->sip, msg, 403, "Forbidden");
		return;
	}
	if (call->refer_sub) {
		(void)sip_treply(NULL, call->sip, msg, 491, "Request Pending");
		return;
	}
	if (!hdr || refer_target(&target, &hdr->val) ||
	    strpbrk(target, "<>\"\r\n \t")) {
		mem_deref(target);
		(void)sip_treply(NULL, call->sip, msg, 400, "Bad Refer-To");
		return;
	}

	(void)sip_treply(NULL, call->sip, msg, 202, "Accepted");
	sipua_log(1, "call: transfer to %s asked\n", target);

	call->refer_sub = true;
	notify_send(call, "100 Trying", false);
	call_emit(call, BEVENT_CALL_TRANSFER, msg, target);

	/* no call was started for it: the transfer failed here */
	if (call->refer_sub && !refers_to(call, call_id(call)))
		notify_send(call, "503 Service Unavailable", true);

	mem_deref(target);
}


/*
 * Replaces
 */

static int copy_dialog(struct call *f, const struct call *c)
{
	int err;

	f->outgoing = c->outgoing;
	f->lseq = c->lseq;
	f->strict_route = c->strict_route;
	err = str_dup(&f->callid, c->callid);
	err |= str_dup(&f->ltag, c->ltag);
	err |= str_dup(&f->rtag, c->rtag);
	err |= str_dup(&f->luri, c->luri);
	err |= str_dup(&f->ruri, c->ruri);
	err |= str_dup(&f->cuser, c->cuser);
	err |= str_dup(&f->rtarget, c->rtarget);
	if (c->routes)
		err |= str_dup(&f->routes, c->routes);
	if (c->route1)
		err |= str_dup(&f->route1, c->route1);

	return err;
}


/* The old dialog ends with BYE, sent by a stand-in that goes with it */
static void old_dialog_bye(struct call *c)
{
	struct call *f = call_new(c->ua);

	if (!f)
		return;

	f->state = CALL_STATE_TERMINATED;
	if (copy_dialog(f, c)) {
		mem_deref(f);
		return;
	}

	list_append(&callg.ending, &f->le, f);
	call_bye(f, NULL);
}


/* An early dialog of a call we placed ends with CANCEL. The INVITE stays
 * the call's request (the SIP stack clears the call's pointer to it when it
 * ends; a re-INVITE of ours lets it go), and its answers go to a stand-in
 * with the old dialog, so a 2xx that crosses the CANCEL gets ACK and BYE
 * there and never reaches the call that goes on */
static int old_dialog_cancel(struct call *c)
{
	struct call *f = call_new(c->ua);
	int err;

	if (!f)
		return ENOMEM;

	f->outgoing = true;
	f->cancelled = true;
	f->state = CALL_STATE_TERMINATED;
	f->inv_cseq = c->inv_cseq;
	err = copy_dialog(f, c);
	if (err) {
		mem_deref(f);
		return err;
	}

	list_append(&callg.ending, &f->le, f);
	if (c->early_prev)
		c->early_prev->early_of = NULL;
	c->early_prev = f;
	f->early_of = c;
	sip_request_cancel(c->req);

	return 0;
}


static void pl_set_dup(char **dst, const struct pl *pl)
{
	*dst = (char *)mem_deref(*dst);
	if (pl_isset(pl))
		(void)pl_strdup(dst, pl);
}


/* Move a call's dialog to the INVITE that replaces it */
static int take_dialog(struct call *c, const struct sip_msg *msg)
{
	int err = 0;

	if (!c->cid) {
		c->cid = c->callid;
		c->callid = NULL;
	}
	pl_set_dup(&c->callid, &msg->callid);
	pl_set_dup(&c->rtag, &msg->from.tag);
	pl_set_dup(&c->ruri, &msg->from.auri);
	pl_set_dup(&c->rname, &msg->from.dname);
	pl_set_dup(&c->luri, &msg->to.auri);
	c->ltag = (char *)mem_deref(c->ltag);
	err |= re_sdprintf(&c->ltag, "%016llx", (unsigned long long)msg->tag);
	if (!c->callid || !c->rtag || !c->ruri || !c->luri)
		err = ENOMEM;

	c->rtarget = (char *)mem_deref(c->rtarget);
	if (!err)
		err = call_target_set(c, msg);
	if (!err)
		err = call_route_set(c, msg, true);

	c->rseq = msg->cseq.num;
	c->lseq = rand_u16();
	c->scode = 0;
	c->outgoing = false;
	c->hold_remote = false;
	c->refer_sub = false;
	c->refer_done = false;
	tmr_cancel(&c->tmr_refer);
	c->refer_to = (char *)mem_deref(c->refer_to);
	c->req_refer = (struct sip_request *)mem_deref(c->req_refer);
	c->req_notify = (struct sip_request *)mem_deref(c->req_notify);
	c->xfer_from = (char *)mem_deref(c->xfer_from);
	c->req2 = (struct sip_request *)mem_deref(c->req2);
	mem_deref(c->inv);
	c->inv = (struct sip_msg *)mem_ref((void *)msg);
	digauth_reset(c->auth);

	return err;
}


static struct call *replaced_call(const struct sip_msg *msg)
{
	const struct sip_hdr *h = sip_msg_hdr(msg, SIP_HDR_REPLACES);
	struct pl cid = h->val, params, totag, fromtag;
	const char *semi = (const char *)memchr(cid.p, ';', cid.l);

	if (!semi)
		return NULL;
	cid.l = semi - cid.p;
	params.p = semi;
	params.l = h->val.l - cid.l;
	if (msg_param_decode(&params, "to-tag", &totag) ||
	    msg_param_decode(&params, "from-tag", &fromtag))
		return NULL;
	while (cid.l && (cid.p[cid.l - 1] == ' ' || cid.p[cid.l - 1] == '\t'))
		--cid.l;

	for (struct le *le = callg.calls.head; le; le = le->next) {
		struct call *c = (struct call *)le->data;

		if (!pl_strcmp(&cid, c->callid) && c->ltag && c->rtag &&
		    !pl_strcmp(&totag, c->ltag) && !pl_strcmp(&fromtag, c->rtag))
			return c;
	}

	return NULL;
}


/**
 * A new INVITE with Replaces: it takes the place of the dialog it names
 *
 * @param msg  The INVITE
 *
 * @return true when a call took it
 */
bool call_replaces_incoming(const struct sip_msg *msg)
{
	struct call *c = replaced_call(msg);
	struct sip_strans *st = NULL;
	struct mbuf *desc = NULL;
	bool offer = mbuf_get_left(msg->mb) > 0;
	int err;

	bool early = c && c->outgoing && !c->cancelled && c->req &&
		(c->state == CALL_STATE_RINGING ||
		 c->state == CALL_STATE_EARLY);

	if (!c || (c->state != CALL_STATE_ESTABLISHED && !early)) {
		(void)sip_treply(NULL, callg.sip, msg, 481,
				 "Call/Transaction Does Not Exist");
		return false;
	}
	if (c->reinv_pending || c->resp2xx) {
		(void)sip_treply(NULL, callg.sip, msg, 491, "Request Pending");
		return false;
	}
	if (offer && !msg_ctype_cmp(&msg->ctyp, "application", "sdp")) {
		(void)sip_treply(NULL, callg.sip, msg, 415,
				 "Unsupported Media Type");
		return false;
	}

	sipua_log(1, "call: %s replaced by a call from %r\n", call_id(c),
		  &msg->from.auri);
	mem_ref(c);
	if (!early)
		old_dialog_bye(c);
	else if (old_dialog_cancel(c)) {
		(void)sip_treply(NULL, callg.sip, msg, 500,
				 "Server Internal Error");
		mem_deref(c);
		return false;
	}

	err = take_dialog(c, msg);
	if (!err && offer) {
		err = call_sdp_take(c, msg, true);
		if (!err)
			err = call_media_update(c);
	}
	if (!err && !offer)
		err = call_menc_offer(c);
	if (!err)
		err = sdp_encode(&desc, c->sdp, !offer);
	if (!err)
		err = call_reply_2xx(c, &st, msg, desc);
	mem_deref(desc);
	mem_deref(st);

	if (err) {
		(void)sip_treply(NULL, callg.sip, msg, 488,
				 "Not Acceptable Here");
		call_end(c, "%m", err);
	}
	else {
		c->reinv_offer_in_2xx = !offer;
		if (early) {
			/* answered now: the ACK makes it established */
			c->state = CALL_STATE_INCOMING;
			c->answered = true;
			c->offer_in_invite = offer;
		}
		call_emit(c, BEVENT_CALL_REPLACED, msg, c->ruri);
	}

	mem_deref(c);
	return !err;
}
