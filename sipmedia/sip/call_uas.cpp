/**
 * @file call_uas.cpp  Calls: the callee side (provisional answers, 2xx
 *                     until ACK, CANCEL) and the requests a call receives
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "menc/menc.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/call.h"
#include "sip/call_int.h"
#include "sip/call_gate.h"


/*
 * Callee side
 */

static void tmr_2xx_handler(void *arg)
{
	struct call *call = (struct call *)arg;
	const struct sip_msg *m = call->ackmsg;

	if (!m || !call->resp2xx)
		return;

	call->t2xx_total += call->t2xx;
	if (call->t2xx_total >= ACK_WAIT) {
		/* no ACK: the dialog ends */
		call->resp2xx = (struct mbuf *)mem_deref(call->resp2xx);
		call->ackmsg = (struct sip_msg *)mem_deref(call->ackmsg);
		if (call->state != CALL_STATE_TERMINATED)
			call->scode = 408;
		call_bye(call, "ACK timeout");
		return;
	}

	call->resp2xx->pos = 0;
	(void)sip_send(call->sip, m->sock, m->tp, &m->src, call->resp2xx);
	call->t2xx = 2 * call->t2xx < (uint32_t)T2 ? 2 * call->t2xx : (uint32_t)T2;
	tmr_start(&call->tmr_2xx, call->t2xx, tmr_2xx_handler, call);
}


/* Send a 2xx to an INVITE (initial or re-INVITE) and retransmit it */
int call_reply_2xx(struct call *call, struct sip_strans **stp,
		     const struct sip_msg *msg, struct mbuf *body)
{
	struct mbuf *mb = NULL;
	int err;

	err = sip_treplyf(stp, &mb, call->sip, msg, true, 200, "OK",
			  "Contact: <sip:%s@%J%s>\r\n"
			  "Allow: " SIPUA_ALLOW "\r\n"
			  "Supported: " SIPUA_SUPPORTED "\r\n"
			  "%s"
			  "Content-Length: %zu\r\n\r\n%b",
			  call->cuser, &msg->dst, sip_transp_param(msg->tp),
			  body ? "Content-Type: application/sdp\r\n" : "",
			  body ? body->end : (size_t)0,
			  body ? body->buf : NULL, body ? body->end : 0);
	if (err)
		return err;

	mem_deref(call->resp2xx);
	mem_deref(call->ackmsg);
	call->resp2xx = mb;
	call->ackmsg = (struct sip_msg *)mem_ref((void *)msg);
	call->t2xx = T1;
	call->t2xx_total = 0;
	tmr_start(&call->tmr_2xx, T1, tmr_2xx_handler, call);

	return 0;
}


/* Keep the Reason of a CANCEL for the call it ends (answered elsewhere:
 * "SIP;cause=200") */
void call_cancel_reason(const struct sip_msg *msg)
{
	const struct sip_hdr *rsn = sip_msg_xhdr(msg, "Reason");

	if (!rsn)
		return;

	for (struct le *le = callg.calls.head; le; le = le->next) {
		struct call *call = (struct call *)le->data;

		if (call->outgoing || call->state != CALL_STATE_INCOMING ||
		    pl_strcmp(&msg->callid, call->callid) ||
		    pl_strcmp(&msg->from.tag, call->rtag))
			continue;

		mem_deref(call->cancel_rsn);
		call->cancel_rsn = NULL;
		(void)pl_strdup(&call->cancel_rsn, &rsn->val);
		return;
	}
}


static void cancel_handler(void *arg)
{
	struct call *call = (struct call *)arg;

	if (call->answered || call->state == CALL_STATE_TERMINATED)
		return;

	call->scode = 487;
	(void)sip_treply(&call->st, call->sip, call->inv, 487,
			 "Request Terminated");
	if (call->cancel_rsn)
		call_end(call, "%s", call->cancel_rsn);
	else
		call_end(call, "487 Request Terminated");
}


int call_local_ids(struct call *call)
{
	const struct account *acc = ua_account(call->ua);
	const struct uri *luri = account_luri(acc);
	int err;

	err = pl_strdup(&call->cuser, &luri->user);
	if (!err && str_isset(account_display_name(acc)))
		err = str_dup(&call->lname, account_display_name(acc));

	/* requests in the dialog may be challenged by a proxy, whichever
	   side started it */
	if (!err)
		err = digauth_alloc(&call->auth, account_auth_user(acc)
				    ? account_auth_user(acc) : call->cuser,
				    account_auth_pass_int(acc));

	return err;
}


static bool last_hdr(const struct sip_hdr *hdr, const struct sip_msg *msg,
		     void *arg)
{
	(void)msg;
	*(const struct sip_hdr **)arg = hdr;
	return false;
}


/**
 * Accept a new incoming INVITE for a user agent: the call answers 180
 * Ringing and reports CALL_INCOMING. An INVITE whose SDP cannot be used is
 * answered here (400, 415 or 488) and 0 is returned without a call.
 *
 * @param ua   User agent
 * @param msg  The INVITE
 *
 * @return 0 if success, otherwise errorcode
 */
int ua_accept(struct ua *ua, const struct sip_msg *msg)
{
	struct call *call;
	struct sip_addr addr;
	uint16_t scode = 0;
	const char *reason = NULL;
	int err;

	if (!ua || !msg || pl_strcmp(&msg->met, "INVITE") || !callg.sip)
		return EINVAL;

	if (!ua_req_allowed(ua, msg)) {
		call_gate_refuse_stranger(msg);
		return 0;
	}

	call = call_new(ua);
	if (!call)
		return ENOMEM;

	call->inv = (struct sip_msg *)mem_ref((void *)msg);
	call->rseq = msg->cseq.num;
	err = call_local_ids(call);
	err |= pl_strdup(&call->callid, &msg->callid);
	err |= pl_strdup(&call->rtag, &msg->from.tag);
	err |= re_sdprintf(&call->ltag, "%016llx",
			   (unsigned long long)msg->tag);
	err |= pl_strdup(&call->ruri, &msg->from.auri);
	err |= pl_strdup(&call->luri, &msg->to.auri);
	if (pl_isset(&msg->from.dname))
		err |= pl_strdup(&call->rname, &msg->from.dname);
	if (err)
		goto out;

	{
		const struct sip_hdr *did = NULL;
		sip_msg_xhdr_apply(msg, true, "X-OR-DID", last_hdr, &did);
		if (did)
			(void)pl_strcpy(&did->val, call->did,
					sizeof(call->did));
	}

	if (!sip_msg_hdr(msg, SIP_HDR_CONTACT) ||
	    sip_addr_decode(&addr, &sip_msg_hdr(msg,
					      SIP_HDR_CONTACT)->val)) {
		scode = 400;
		reason = "Missing Contact";
		goto out;
	}
	err = call_target_set(call, msg);
	if (!err)
		err = call_route_set(call, msg, true);
	if (!err)
		err = sip_strans_alloc(&call->st, callg.sip, msg, cancel_handler,
				       call);
	if (!err)
		err = call_media_alloc(call);
	if (err)
		goto out;

	if (mbuf_get_left(msg->mb)) {
		if (!msg_ctype_cmp(&msg->ctyp, "application", "sdp")) {
			scode = 415;
			reason = "Unsupported Media Type";
			goto out;
		}
		call->offer_in_invite = true;
		unsigned lead = call_sdp_unusable_lead(msg->mb);
		if (lead && call_media_sdp(call, lead)) {
			err = ENOMEM;
			goto out;
		}
		err = call_sdp_decode(call, msg, true);
		if (err) {
			scode = err == EADDRNOTAVAIL ? 488 : 400;
			reason = err == EADDRNOTAVAIL ? "Not Acceptable Here"
				: "Bad Session Description";
			goto out;
		}
		struct call_media neg;
		if (call_sdp_negotiated(call->sdpm, &neg) ||
		    !sa_isset(&neg.raddr, SA_ADDR) ||
		    call_menc_remote(call, msg, true)) {
			scode = 488;
			reason = "Not Acceptable Here";
			goto out;
		}
	}

	err = sip_treplyf(&call->st, NULL, callg.sip, msg, true, 180, "Ringing",
			  "Contact: <sip:%s@%J%s>\r\n"
			  "Content-Length: 0\r\n\r\n",
			  call->cuser, &msg->dst, sip_transp_param(msg->tp));
	if (err)
		goto out;

	call->state = CALL_STATE_INCOMING;
	call->scode = 180;
	list_append(&callg.calls, &call->le, call);
	call_gate_ring_start(call);
	call_emit(call, BEVENT_CALL_INCOMING, msg, call->ruri);

	return 0;

 out:
	if (scode) {
		(void)sip_treply(call->st ? &call->st : NULL, callg.sip, msg,
				 scode, reason);
		err = 0;
	}
	mem_deref(call);
	return err;
}


/**
 * Answer an incoming call (200 OK); the call is established on the ACK
 *
 * @param call   Call
 * @param scode  Status (2xx)
 *
 * @return 0 if success, otherwise errorcode
 */
int call_answer(struct call *call, uint16_t scode)
{
	struct mbuf *desc = NULL;
	int err;

	if (!call || call->outgoing || call->state != CALL_STATE_INCOMING)
		return EINVAL;
	if (call->answered)
		return EALREADY;
	(void)scode;

	err = call->offer_in_invite ? 0 : call_menc_offer(call);
	if (!err)
		err = sdp_encode(&desc, call->sdp, !call->offer_in_invite);
	if (!err)
		err = call_reply_2xx(call, &call->st, call->inv, desc);
	mem_deref(desc);
	if (err)
		return err;

	call->answered = true;
	call->scode = 200;
	if (call->offer_in_invite)
		(void)call_media_update(call);

	return 0;
}


int ua_answer(struct ua *ua, struct call *call, int vmode)
{
	(void)ua;
	(void)vmode;

	return call_answer(call, 200);
}


/*
 * Requests received
 */

static struct call *find_dialog(const struct sip_msg *msg)
{
	/* an ended call that waits for the ACK of its 2xx takes it; one
	   whose BYE waits on our re-INVITE takes the peer's BYE */
	bool ack = !pl_strcmp(&msg->met, "ACK");
	bool bye = !pl_strcmp(&msg->met, "BYE");
	const struct list *lists[2] = {&callg.calls, &callg.ending};

	for (int i = 0; i < (ack || bye ? 2 : 1); i++) {
		for (struct le *le = list_head(lists[i]); le; le = le->next) {
			struct call *call = (struct call *)le->data;

			if (pl_strcmp(&msg->callid, call->callid))
				continue;
			if (pl_strcmp(&msg->to.tag, call->ltag))
				continue;
			if (i && !(ack ? call->bye_after_ack
				   : call->bye_after_reinv))
				continue;

			return call;
		}
	}

	return NULL;
}


static void handle_ack(struct call *call, const struct sip_msg *msg)
{
	if (!call->resp2xx || !call->ackmsg ||
	    msg->cseq.num != call->ackmsg->cseq.num)
		return;

	tmr_cancel(&call->tmr_2xx);
	call->resp2xx = (struct mbuf *)mem_deref(call->resp2xx);
	call->ackmsg = (struct sip_msg *)mem_deref(call->ackmsg);

	if (call->bye_after_ack) {
		call_bye(call, NULL);
		return;
	}

	/* an offer of ours in the 2xx: the answer is in the ACK */
	if ((!call->offer_in_invite && call->state == CALL_STATE_INCOMING) ||
	    call->reinv_offer_in_2xx) {
		int err = call_has_sdp(msg) ? call_sdp_take(call, msg, false)
			: EPROTO;
		const char *reason = err == EPROTO && call_has_sdp(msg) &&
			call->menc ? menc_media_reason(call->menc) : NULL;

		call->reinv_offer_in_2xx = false;
		if (err || call_media_update(call)) {
			call->scode = 488;
			call->state = CALL_STATE_ESTABLISHED;
			call_hangup(call, 0, str_isset(reason) ? reason
				    : "488 Not Acceptable Here");
			return;
		}
	}

	if (call->state == CALL_STATE_INCOMING) {
		call->state = CALL_STATE_ESTABLISHED;
		call->answered = false;
		call->time_est = tmr_jiffies();
		call_emit(call, BEVENT_CALL_ESTABLISHED, msg, NULL);
	}
}


static void handle_reinvite(struct call *call, const struct sip_msg *msg)
{
	struct sip_strans *st = NULL;
	struct mbuf *desc = NULL;
	bool offer = mbuf_get_left(msg->mb) > 0;
	int err;

	if (call->state != CALL_STATE_ESTABLISHED) {
		(void)sip_treply(NULL, call->sip, msg, 500,
				 "Server Internal Error");
		return;
	}
	if (call->reinv_pending || call->resp2xx) {
		(void)sip_treply(NULL, call->sip, msg, 491, "Request Pending");
		return;
	}

	err = call_target_set(call, msg);
	if (offer && call_sdp_take(call, msg, true)) {
		(void)sip_treply(NULL, call->sip, msg, 488,
				 "Not Acceptable Here");
		return;
	}
	if (offer && call_media_update(call)) {
		(void)sip_treply(NULL, call->sip, msg, 488,
				 "Not Acceptable Here");
		return;
	}

	err = offer ? 0 : call_menc_offer(call);
	if (!err)
		err = sdp_encode(&desc, call->sdp, !offer);
	if (!err)
		err = call_reply_2xx(call, &st, msg, desc);
	if (err)
		(void)sip_treply(NULL, call->sip, msg, 500,
				 "Server Internal Error");
	else
		call->reinv_offer_in_2xx = !offer;
	mem_deref(desc);
	mem_deref(st);
}


static void handle_info(struct call *call, const struct sip_msg *msg)
{
	if (msg_ctype_cmp(&msg->ctyp, "application", "dtmf-relay")) {
		struct pl sig;
		char key[2] = {0, 0};

		if (re_regex((const char *)mbuf_buf(msg->mb),
			     mbuf_get_left(msg->mb),
			     "Signal[ \t]*=[ \t]*[0-9*#A-Da-d]1", NULL, NULL,
			     &sig)) {
			(void)sip_treply(NULL, call->sip, msg, 400,
					 "Bad Request");
			return;
		}
		key[0] = *sig.p;
		(void)sip_treply(NULL, call->sip, msg, 200, "OK");
		call_emit(call, BEVENT_CALL_DTMF_START, msg, key);
		return;
	}

	if (call->infoh) {
		char ctype[128] = "";

		if (pl_isset(&msg->ctyp.type))
			(void)re_snprintf(ctype, sizeof(ctype), "%r/%r%s%r",
					  &msg->ctyp.type, &msg->ctyp.subtype,
					  pl_isset(&msg->ctyp.params) ? ";" : "",
					  &msg->ctyp.params);
		if (call->infoh(call, pl_isset(&msg->ctyp.type) ? ctype : NULL,
				msg, call->info_arg)) {
			(void)sip_treply(NULL, call->sip, msg, 200, "OK");
			return;
		}
	}

	if (mbuf_get_left(msg->mb))
		(void)sip_treply(NULL, call->sip, msg, 488,
				 "Not Acceptable Here");
	else
		(void)sip_treply(NULL, call->sip, msg, 200, "OK");
}


static void handle_bye(struct call *call, const struct sip_msg *msg)
{
	const struct sip_hdr *rsn = sip_msg_xhdr(msg, "Reason");

	(void)sip_treply(NULL, call->sip, msg, 200, "OK");

	/* we hung up and our BYE waits on our re-INVITE: the peer ended
	   the dialog first, so ours is not sent */
	if (call->state == CALL_STATE_TERMINATED) {
		tmr_cancel(&call->tmr_bye);
		call->bye_after_reinv = false;
		call->bye_pending = false;
		tmr_start(&call->tmr_free, 0, call_free_handler, call);
		return;
	}

	if (rsn)
		call_end(call, "%r", &rsn->val);
	else
		call_end(call, "Remote hangup");
}


static bool require_h(const struct sip_hdr *hdr, const struct sip_msg *msg,
		      void *arg)
{
	struct mbuf *mb = (struct mbuf *)arg;
	(void)msg;

	/* the one extension we take */
	if (!pl_strcasecmp(&hdr->val, "replaces"))
		return false;

	return 0 != mbuf_printf(mb, "%s%r", mb->end ? ", " : "", &hdr->val);
}


/* Of the extensions a request may require we take only "replaces": any
 * other gets 420 with the options it named in Unsupported, and the request
 * goes no further */
static bool require_refused(const struct sip_msg *msg)
{
	struct mbuf *mb;

	if (!sip_msg_hdr(msg, SIP_HDR_REQUIRE))
		return false;

	mb = mbuf_alloc(64);
	if (!mb)
		return true;
	(void)sip_msg_hdr_apply(msg, true, SIP_HDR_REQUIRE, require_h, mb);
	if (!mb->end) {
		mem_deref(mb);
		return false;
	}
	(void)sip_treplyf(NULL, NULL, callg.sip, msg, false, 420,
			  "Bad Extension",
			  "Unsupported: %b\r\n"
			  "Content-Length: 0\r\n\r\n", mb->buf, mb->end);
	mem_deref(mb);

	return true;
}


/* OPTIONS, in a dialog or not: what we take */
static void reply_options(const struct sip_msg *msg)
{
	(void)sip_treplyf(NULL, NULL, callg.sip, msg, false, 200, "OK",
			  "Allow: " SIPUA_ALLOW "\r\n"
			  "Accept: application/sdp\r\n"
			  "Supported: " SIPUA_SUPPORTED "\r\n"
			  "Content-Length: 0\r\n\r\n");
}


bool call_request_handler(const struct sip_msg *msg, void *arg)
{
	struct call *call;
	(void)arg;

	call_udp_seen(msg);
	if (call_udp_is_probe(msg))
		return true;

	if (!pl_strcmp(&msg->met, "OPTIONS")) {
		/* in a dialog only one we have (RFC 3261 12.2.2): a far end
		   that asks whether we are still in it learns we are not */
		if (pl_isset(&msg->to.tag) && !find_dialog(msg))
			(void)sip_treply(NULL, callg.sip, msg, 481,
					 "Call/Transaction Does Not Exist");
		else
			reply_options(msg);
		return true;
	}


	if (!pl_strcmp(&msg->met, "INVITE") && !pl_isset(&msg->to.tag)) {
		if (call_gate_new_invite(msg) || require_refused(msg))
			return true;
		if (sip_msg_hdr(msg, SIP_HDR_REPLACES)) {
			(void)call_replaces_incoming(msg);
			return true;
		}
		(void)bevent_emit(BEVENT_SIPSESS_CONN, NULL, NULL, msg, NULL);
		return true;
	}

	if (pl_strcmp(&msg->met, "ACK") && pl_strcmp(&msg->met, "BYE") &&
	    pl_strcmp(&msg->met, "INVITE") && pl_strcmp(&msg->met, "INFO") &&
	    pl_strcmp(&msg->met, "REFER") && pl_strcmp(&msg->met, "NOTIFY"))
		return false;

	call = find_dialog(msg);
	/* a NOTIFY of no call's dialog belongs to a subscription; a REFER
	   outside a dialog is not ours either */
	if (!call && (!pl_strcmp(&msg->met, "NOTIFY") ||
		      !pl_strcmp(&msg->met, "REFER")))
		return false;
	if (!call) {
		if (pl_strcmp(&msg->met, "ACK"))
			(void)sip_treply(NULL, callg.sip, msg, 481,
					 "Call/Transaction Does Not Exist");
		return true;
	}

	if (pl_strcmp(&msg->met, "ACK")) {
		/* requests in the dialog come in CSeq order */
		if (call->rseq && msg->cseq.num < call->rseq) {
			(void)sip_treply(NULL, callg.sip, msg, 500,
					 "Server Internal Error");
			return true;
		}
		call->rseq = msg->cseq.num;
		if (!pl_strcmp(&msg->met, "INVITE") && require_refused(msg))
			return true;
	}

	/* a handler may end the call: keep it until we are done */
	mem_ref(call);

	if (!pl_strcmp(&msg->met, "ACK"))
		handle_ack(call, msg);
	else if (!pl_strcmp(&msg->met, "BYE"))
		handle_bye(call, msg);
	else if (!pl_strcmp(&msg->met, "INVITE"))
		handle_reinvite(call, msg);
	else if (!pl_strcmp(&msg->met, "REFER"))
		call_handle_refer(call, msg);
	else if (!pl_strcmp(&msg->met, "NOTIFY"))
		call_handle_notify(call, msg);
	else
		handle_info(call, msg);

	mem_deref(call);
	return true;
}
