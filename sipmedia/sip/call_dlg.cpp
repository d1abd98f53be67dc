/**
 * @file call_dlg.cpp  Calls: the dialog (route set, remote target,
 *                     headers), the requests sent in it, BYE and hang-up
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/call.h"
#include "sip/call_int.h"


/*
 * Dialog
 */

struct route_walk {
	struct mbuf *mb;
	bool skip;     /* the first hop is left out (strict routing) */
};


static bool route_h(const struct sip_hdr *hdr, const struct sip_msg *msg,
		    void *arg)
{
	struct route_walk *w = (struct route_walk *)arg;
	(void)msg;

	if (w->skip) {
		w->skip = false;
		return false;
	}

	return 0 != mbuf_printf(w->mb, "Route: %r\r\n", &hdr->val);
}


/* The route set from Record-Route: as received on the callee side,
 * reversed on the caller side */
int call_route_set(struct call *call, const struct sip_msg *msg,
		     bool fwd)
{
	const struct sip_hdr *hdr;
	struct sip_addr addr;
	struct mbuf *mb;
	int err = 0;

	hdr = sip_msg_hdr_apply(msg, fwd, SIP_HDR_RECORD_ROUTE, NULL, NULL);
	call->routes = (char *)mem_deref(call->routes);
	call->route1 = (char *)mem_deref(call->route1);
	call->strict_route = false;
	if (!hdr)
		return 0;

	err = sip_addr_decode(&addr, &hdr->val);
	if (err)
		return err;
	err = pl_strdup(&call->route1, &addr.auri);
	if (err)
		return err;

	/* a first hop without ;lr is a strict router (RFC 2543): it takes
	   the Request-URI, and the remote target goes last in the route */
	{
		struct pl lr;
		call->strict_route = msg_param_exists(&addr.params, "lr", &lr)
			&& msg_param_exists(&addr.uri.params, "lr", &lr);
	}

	mb = mbuf_alloc(256);
	if (!mb)
		return ENOMEM;
	struct route_walk w = {mb, call->strict_route};
	if (sip_msg_hdr_apply(msg, fwd, SIP_HDR_RECORD_ROUTE, route_h, &w))
		err = ENOMEM;
	if (!err) {
		mb->pos = 0;
		err = mbuf_strdup(mb, &call->routes, mb->end);
	}
	mem_deref(mb);

	return err;
}


int call_target_set(struct call *call, const struct sip_msg *msg)
{
	const struct sip_hdr *hdr = sip_msg_hdr(msg, SIP_HDR_CONTACT);
	struct sip_addr addr;

	if (!hdr || sip_addr_decode(&addr, &hdr->val))
		return call->rtarget ? 0 : EPROTO;

	call->rtarget = (char *)mem_deref(call->rtarget);

	return pl_strdup(&call->rtarget, &addr.auri);
}


static int print_contact(struct mbuf *mb, const struct call *call,
			 enum sip_transp tp, const struct sa *laddr)
{
	return mbuf_printf(mb, "Contact: <sip:%s@%J%s>\r\n", call->cuser,
			   laddr, sip_transp_param(tp));
}


int call_send_handler(enum sip_transp tp, const struct sa *src,
			const struct sa *dst, struct mbuf *mb, void *arg)
{
	struct call *call = (struct call *)arg;

	if (mb->end >= 7 && !memcmp(mb->buf, "INVITE ", 7)) {
		call->inv_dst = *dst;
		call->inv_tp = tp;
		call_udp_branch(call->inv_branch, sizeof(call->inv_branch),
				mb);
	}

	return print_contact(mb, call, tp, src);
}


int call_dlg_headers(struct mbuf *mb, const struct call *call,
		       uint32_t cseq, const char *met)
{
	int err;

	err = mbuf_printf(mb, "To: %s%s%s<%s>%s%s\r\n",
			  call->rname ? "\"" : "",
			  call->rname ? call->rname : "",
			  call->rname ? "\" " : "", call->ruri,
			  call->rtag ? ";tag=" : "",
			  call->rtag ? call->rtag : "");
	err |= mbuf_printf(mb, "From: %s%s%s<%s>;tag=%s\r\n",
			   call->lname ? "\"" : "",
			   call->lname ? call->lname : "",
			   call->lname ? "\" " : "", call->luri, call->ltag);
	err |= mbuf_printf(mb, "Call-ID: %s\r\nCSeq: %u %s\r\n",
			   call->callid, cseq, met);
	if (call->routes)
		err |= mbuf_write_str(mb, call->routes);
	if (call->strict_route)
		err |= mbuf_printf(mb, "Route: <%s>\r\n", call->rtarget);
	if (call->auth && digauth_has_challenge(call->auth) &&
	    str_cmp(met, "ACK") && str_cmp(met, "CANCEL"))
		err |= digauth_encode(mb, call->auth, met, call_ruri(call));

	return err;
}


/* The Request-URI of requests in the dialog: the remote target, or the
 * first hop of a strict route set */
const char *call_ruri(const struct call *call)
{
	return call->strict_route && call->route1 ? call->route1
		: call->rtarget;
}


/* A request in the dialog, to the remote target through the route set */
int call_dlg_request(struct call *call, struct sip_request **reqp,
		       const char *met, uint32_t cseq, sip_resp_h *resph,
		       const char *ctype, struct mbuf *body)
{
	return call_dlg_request_x(call, reqp, met, cseq, resph, NULL, ctype,
				  body);
}


/* ... with extra header lines (each ending in CRLF) */
int call_dlg_request_x(struct call *call, struct sip_request **reqp,
		       const char *met, uint32_t cseq, sip_resp_h *resph,
		       const char *xhdrs, const char *ctype,
		       struct mbuf *body)
{
	struct uri route;
	struct pl pl;
	struct mbuf *mb;
	int err;

	if (!call->rtarget)
		return ENOTCONN;

	mb = mbuf_alloc(512);
	if (!mb)
		return ENOMEM;

	err = call_dlg_headers(mb, call, cseq, met);
	if (err)
		goto out;

	if (call->route1 && !call->strict_route) {
		pl_set_str(&pl, call->route1);
		err = uri_decode(&route, &pl);
		if (err)
			goto out;
	}

	err = sip_requestf(reqp, call->sip, reqp != NULL, met, call_ruri(call),
			   call->route1 && !call->strict_route ? &route : NULL,
			   NULL,
			   call_send_handler, resph, call,
			   "%b%s"
			   "%s%s%s"
			   "Content-Length: %zu\r\n\r\n%b",
			   mb->buf, mb->end, xhdrs ? xhdrs : "",
			   ctype ? "Content-Type: " : "",
			   ctype ? ctype : "", ctype ? "\r\n" : "",
			   body ? body->end : (size_t)0,
			   body ? body->buf : NULL, body ? body->end : 0);
 out:
	mem_deref(mb);
	return err;
}


/* A 2xx of our INVITE was ACKed: it may come again while the INVITE
 * transaction can still bring one (our ACK lost), and the call must be
 * there to ACK it (RFC 3261 13.2.2.4) */
static int acked(struct call *call, int err)
{
	if (!err)
		call->ack_ms = tmr_jiffies();
	return err;
}


int call_send_ack(struct call *call, struct mbuf *body)
{
	return acked(call, call_dlg_request(call, NULL, "ACK", call->inv_cseq,
					    NULL, body ? "application/sdp"
					    : NULL, body));
}


/**
 * ACK a 2xx of one of our INVITEs in the call's dialog, whatever the call's
 * state: the ACK carries that INVITE's CSeq, so a 2xx sent again for an
 * earlier INVITE (its ACK was lost) is acknowledged as well
 *
 * @param call  Call whose dialog the 2xx belongs to
 * @param msg   The 2xx
 *
 * @return 0 if sent, EPROTO for a CSeq we never sent, or errorcode
 */
int call_ack_2xx(struct call *call, const struct sip_msg *msg)
{
	if (msg->cseq.num > call->inv_cseq)
		return EPROTO;

	return acked(call, call_dlg_request(call, NULL, "ACK", msg->cseq.num,
					    NULL, NULL, NULL));
}


/*
 * Requests in the dialog
 */

static void bye_resp_handler(int err, const struct sip_msg *msg, void *arg)
{
	struct call *call = (struct call *)arg;
	(void)err;

	if (msg && msg->scode < 200)
		return;

	/* a BYE challenged by a proxy is sent once more with credentials */
	if (msg && (msg->scode == 401 || msg->scode == 407) && call->auth &&
	    !call->bye_auth++ && !digauth_challenge(call->auth, msg) &&
	    !call_dlg_request(call, &call->req2, "BYE", ++call->lseq,
			      bye_resp_handler, NULL, NULL))
		return;

	call->bye_pending = false;
	if (call->state == CALL_STATE_TERMINATED)
		tmr_start(&call->tmr_free, 0, call_free_handler, call);
}


static void bye_send(struct call *call)
{
	tmr_cancel(&call->tmr_bye);
	call->bye_after_reinv = false;
	call->req2 = (struct sip_request *)mem_deref(call->req2);
	digauth_new_attempt(call->auth);
	call->bye_pending = !call_dlg_request(call, &call->req2, "BYE",
					      ++call->lseq, bye_resp_handler,
					      NULL, NULL);
}


/* Our re-INVITE is out and its final answer has not come (a re-INVITE
 * waiting to be sent again after a 491 is not out) */
bool call_reinvite_outstanding(const struct call *call)
{
	return call && call->reinv_pending && !tmr_isrunning(&call->tmr_491);
}


/**
 * The BYE that waited on our re-INVITE goes now: its final answer came
 * (a 2xx was ACKed first), or none came in time. The object stays until
 * the BYE is answered (or BYE_WAIT).
 *
 * @param call  Ended call with a BYE waiting
 */
void call_bye_after_reinvite(struct call *call)
{
	if (!call->bye_after_reinv)
		return;

	bye_send(call);
	tmr_start(&call->tmr_free, call->bye_pending ? BYE_WAIT : 0,
		  call_free_handler, call);
}


static void bye_wait_timeout(void *arg)
{
	struct call *call = (struct call *)arg;

	sipua_log(1, "call: %s: no answer to our re-INVITE in %u ms, "
		  "BYE anyway\n", call->callid, (unsigned)REINV_BYE_WAIT);
	call_bye_after_reinvite(call);
}


/**
 * End the dialog with BYE and the call with it; the object stays until
 * the BYE is answered (or BYE_WAIT). While our re-INVITE waits for its
 * answer the BYE waits too (at most REINV_BYE_WAIT): a 2xx that is on its
 * way gets its ACK before the BYE, as the peer expects (RFC 3261
 * 13.2.2.4); the call ends for the user at once all the same.
 *
 * @param call    Call (may have ended already)
 * @param reason  Text of the CALL_CLOSED event
 */
void call_bye(struct call *call, const char *reason)
{
	tmr_cancel(&call->tmr_2xx);
	call->bye_after_ack = false;

	if (call->state != CALL_STATE_TERMINATED &&
	    call_reinvite_outstanding(call)) {
		call->bye_after_reinv = true;
		call->bye_pending = true;
		call_end(call, "%s", reason);
		tmr_start(&call->tmr_bye, REINV_BYE_WAIT, bye_wait_timeout,
			  call);
		return;
	}

	bye_send(call);
	call_end(call, "%s", reason);
	tmr_start(&call->tmr_free, call->bye_pending ? BYE_WAIT : 0,
		  call_free_handler, call);
}


/**
 * A request of ours in the dialog failed with 481 or 408 (or had no
 * answer): the dialog is gone, and so is the call. A BYE goes out where
 * the peer may still hold the dialog (408, no answer).
 *
 * @return true when the call ended
 */
bool call_dlg_failed(struct call *call, int err, const struct sip_msg *msg,
		     const char *met)
{
	uint16_t scode = msg ? msg->scode : (err == ETIMEDOUT ? 408 : 0);
	char text[64];

	if (scode != 481 && scode != 408)
		return false;
	if (call->state == CALL_STATE_TERMINATED)
		return true;

	call->scode = scode;
	if (msg)
		(void)re_snprintf(text, sizeof(text), "%u %r", scode,
				  &msg->reason);
	else
		str_ncpy(text, "408 Request Timeout", sizeof(text));

	if (scode == 408 && str_cmp(met, "BYE"))
		call_bye(call, text);
	else
		call_end(call, "%s", text);

	return true;
}


/**
 * Hang up: BYE for an established (or answered) call, CANCEL for an
 * outgoing one, a final status for an incoming one
 *
 * @param call    Call
 * @param scode   Status that rejects an incoming call (0: 486)
 * @param reason  Text of the CALL_CLOSED event, or NULL
 */
void call_hangup(struct call *call, uint16_t scode, const char *reason)
{
	if (!call || call->state == CALL_STATE_TERMINATED)
		return;

	if (call->answered && call->resp2xx &&
	    call->state != CALL_STATE_ESTABLISHED) {
		/* our 2xx waits for its ACK: it goes on being sent, and the
		   BYE follows the ACK (or the end of the wait), so a lost 2xx
		   does not leave the caller ringing */
		call->bye_after_ack = true;
		call->bye_pending = true;
		call_end(call, "%s", reason ? reason : "Local hangup");
		return;
	}

	if (call->state == CALL_STATE_ESTABLISHED || call->answered) {
		call_bye(call, reason ? reason : "Local hangup");
		return;
	}

	if (!call->outgoing) {
		if (!scode)
			scode = HANGUP_DEFAULT;
		call->scode = scode;
		(void)sip_treply(&call->st, call->sip, call->inv, scode,
				 scode == 486 ? "Busy Here" :
				 scode == 603 ? "Decline" : "Rejected");
		call_end(call, "%s", reason ? reason : "Rejected");
		return;
	}

	if (!call->req) {
		call_end(call, "%s", reason ? reason : "Call cancelled");
		return;
	}

	/* CANCEL; the INVITE transaction stays for its final answer: a 2xx
	   that crossed the CANCEL gets ACK and BYE */
	call->cancelled = true;
	sip_request_cancel(call->req);
	call->bye_pending = true;
	call_end(call, "%s", reason ? reason : "Call cancelled");
	tmr_start(&call->tmr_free, ACK_WAIT, call_free_handler, call);
}


void ua_hangup(struct ua *ua, struct call *call, uint16_t scode,
	       const char *reason)
{
	(void)ua;
	call_hangup(call, scode, reason);
}
