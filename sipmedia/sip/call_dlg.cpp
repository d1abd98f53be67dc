/**
 * @file call_dlg.cpp  Calls: the dialog (route set, remote target,
 *                     headers) and the requests a call sends in it: BYE,
 *                     re-INVITE, INFO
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
	(void)dst;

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
			   "%b"
			   "%s%s%s"
			   "Content-Length: %zu\r\n\r\n%b",
			   mb->buf, mb->end,
			   ctype ? "Content-Type: " : "",
			   ctype ? ctype : "", ctype ? "\r\n" : "",
			   body ? body->end : (size_t)0,
			   body ? body->buf : NULL, body ? body->end : 0);
 out:
	mem_deref(mb);
	return err;
}


int call_send_ack(struct call *call, struct mbuf *body)
{
	return call_dlg_request(call, NULL, "ACK", call->inv_cseq, NULL,
			   body ? "application/sdp" : NULL, body);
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


/**
 * End the dialog with BYE and the call with it; the object stays until
 * the BYE is answered (or BYE_WAIT)
 *
 * @param call    Call (may have ended already)
 * @param reason  Text of the CALL_CLOSED event
 */
void call_bye(struct call *call, const char *reason)
{
	tmr_cancel(&call->tmr_2xx);
	call->bye_after_ack = false;
	call->req2 = (struct sip_request *)mem_deref(call->req2);
	call->bye_pending = !call_dlg_request(call, &call->req2, "BYE",
					      ++call->lseq, bye_resp_handler,
					      NULL, NULL);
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


bool call_refresh_allowed(const struct call *call)
{
	return call && call->state == CALL_STATE_ESTABLISHED &&
		!call->reinv_pending && !call->resp2xx;
}


/* Send the re-INVITE with the current local SDP */
int call_reinvite_send(struct call *call)
{
	struct mbuf *desc = NULL;
	int err;

	err = call_menc_offer(call);
	if (!err)
		err = sdp_encode(&desc, call->sdp, true);
	if (err)
		return err;

	call->inv_cseq = ++call->lseq;
	call->req = (struct sip_request *)mem_deref(call->req);
	err = call_dlg_request(call, &call->req, "INVITE", call->inv_cseq,
			  call_invite_resp_handler, "application/sdp", desc);
	if (!err)
		call->reinv_pending = true;
	mem_deref(desc);

	return err;
}


/**
 * Re-INVITE with the current local SDP
 *
 * @return 0, EBUSY while another offer/answer runs, or errorcode
 */
int call_reinvite(struct call *call)
{
	if (!call)
		return EINVAL;
	if (!call_refresh_allowed(call))
		return EBUSY;

	call->hold_before = call->hold_local;
	call->reinv_auth = 0;

	return call_reinvite_send(call);
}


/**
 * Hold (a=sendonly) or resume (a=sendrecv) through a re-INVITE
 *
 * @param call  Call
 * @param hold  true to hold, false to resume
 *
 * @return 0 if success, EBUSY when a re-INVITE is pending, errorcode
 */
int call_hold(struct call *call, bool hold)
{
	int err;

	if (!call || call->state != CALL_STATE_ESTABLISHED)
		return EINVAL;
	if (!call_refresh_allowed(call))
		return EBUSY;
	if (hold == call->hold_local)
		return 0;

	sdp_media_set_ldir(call->sdpm, hold ? SDP_SENDONLY : SDP_SENDRECV);
	call->hold_local = hold;
	err = call_reinvite(call);
	call->hold_before = !hold;
	if (err) {
		call->hold_local = !hold;
		sdp_media_set_ldir(call->sdpm, hold ? SDP_SENDRECV
				   : SDP_SENDONLY);
	}
	else if (hold) {
		/* the microphone stops now; sending comes back with the
		   answer to the resume */
		audio_set_sending(call->audio, false);
	}

	return err;
}


/* Our re-INVITE failed: the media stay as they were, so does the hold */
void call_reinvite_restore(struct call *call)
{
	if (call->hold_local == call->hold_before)
		return;

	call->hold_local = call->hold_before;
	sdp_media_set_ldir(call->sdpm, call->hold_local ? SDP_SENDONLY
			   : SDP_SENDRECV);
	call_media_direction(call);
}


static void info_resp_handler(int err, const struct sip_msg *msg, void *arg)
{
	struct call *call = (struct call *)arg;

	if (msg && msg->scode < 200)
		return;
	if (call->state == CALL_STATE_TERMINATED)
		return;

	if (msg && (msg->scode == 401 || msg->scode == 407) && call->auth &&
	    call->info_body && !call->info_auth++ &&
	    !digauth_challenge(call->auth, msg)) {
		call->info_body->pos = 0;
		if (!call_dlg_request(call, &call->req2, "INFO", ++call->lseq,
				      info_resp_handler, call->info_ctype,
				      call->info_body))
			return;
	}

	(void)call_dlg_failed(call, err, msg, "INFO");
}


/**
 * Send an INFO in the dialog
 *
 * @param call   Call
 * @param ctype  Content type
 * @param body   Body text
 *
 * @return 0 if success, otherwise errorcode
 */
int call_send_info(struct call *call, const char *ctype, const char *body)
{
	struct mbuf *mb;
	int err;

	if (!call || !ctype || !body)
		return EINVAL;
	if (call->state != CALL_STATE_ESTABLISHED &&
	    call->state != CALL_STATE_EARLY)
		return ENOTCONN;

	mb = mbuf_alloc(128);
	if (!mb)
		return ENOMEM;
	err = mbuf_write_str(mb, body);
	call->req2 = (struct sip_request *)mem_deref(call->req2);
	if (!err)
		err = call_dlg_request(call, &call->req2, "INFO", ++call->lseq,
				  info_resp_handler, ctype, mb);

	/* kept to send again when a proxy challenges it */
	mem_deref(call->info_body);
	mem_deref(call->info_ctype);
	call->info_body = err ? (struct mbuf *)mem_deref(mb) : mb;
	call->info_ctype = NULL;
	call->info_auth = 0;
	if (!err)
		err = str_dup(&call->info_ctype, ctype);

	return err;
}


/**
 * Send a DTMF digit: RFC 4733 events when the peer takes them, else an
 * INFO with application/dtmf-relay. CALL_KEYCODE_REL ends the digit.
 *
 * @param call  Call
 * @param key   '0'-'9', '*', '#', 'A'-'D', or CALL_KEYCODE_REL
 *
 * @return 0 if success, otherwise errorcode
 */
int call_send_digit(struct call *call, char key)
{
	char body[48];

	if (!call)
		return EINVAL;

	if (call->telev_pt >= 0 && call->audio)
		return audio_send_digit(call->audio,
					key == CALL_KEYCODE_REL ? 0 : key);

	if (key == CALL_KEYCODE_REL)
		return 0;
	if (!strchr("0123456789*#ABCDabcd", key) || !key)
		return EINVAL;

	(void)re_snprintf(body, sizeof(body), "Signal=%c\r\nDuration=160\r\n",
			  key);
	return call_send_info(call, "application/dtmf-relay", body);
}


/**
 * Set the handler of a call's INFO requests that are no DTMF relay
 *
 * @param call   Call
 * @param infoh  Handler, NULL for none
 * @param arg    Handler argument
 */
void call_set_info_hook(struct call *call, call_info_h *infoh, void *arg)
{
	if (!call)
		return;

	call->infoh = infoh;
	call->info_arg = arg;
}


/**
 * Add a header to every INVITE and INFO the calls send
 *
 * @param name   Header name
 * @param value  Header value
 *
 * @return 0 if success, otherwise errorcode
 */
int call_add_custom_hdr(const char *name, const char *value)
{
	char *x = NULL;
	int err;

	if (!str_isset(name) || !value || strpbrk(name, ":\r\n") ||
	    strpbrk(value, "\r\n"))
		return EINVAL;

	err = re_sdprintf(&x, "%s%s: %s\r\n", callg.xhdr ? callg.xhdr : "", name,
			  value);
	if (err)
		return err;

	mem_deref(callg.xhdr);
	callg.xhdr = x;

	return 0;
}


const char *call_did(const struct call *call)
{
	return call && call->did[0] ? call->did : NULL;
}

