/**
 * @file call_uac.cpp  Calls: the caller side of the INVITE (answers,
 *                     challenges, ACK of 2xx, failover to the other server)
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


/*
 * Caller side
 */

/* Is the target in the account's own domain (its registrar's)? */
static bool target_in_domain(const char *target, const struct uri *luri)
{
	struct uri u;
	struct pl pl;

	pl_set_str(&pl, target);

	return luri && !uri_decode(&u, &pl) && !pl_casecmp(&u.host, &luri->host);
}


/* A located server target gets as long to answer an INVITE as a REGISTER
 * gets; then the next target of the same server takes the INVITE */
enum { TARGET_NO_ANSWER = 3000 };  /* [ms] */

static void target_timeout(void *arg)
{
	struct call *call = (struct call *)arg;
	const struct account *acc = ua_account(call->ua);
	unsigned ix = account_outbound(acc, call->server) ? call->server : 0;
	char dest[sizeof(call->tdest)];

	if (!call->outgoing || call->got_response ||
	    call->state != CALL_STATE_OUTGOING)
		return;
	if (reg_target_route(ua_reg(call->ua, ix), call->tstep + 1, dest,
			     sizeof(dest)))
		return;

	sipua_log(1, "call: no answer from %s in %u ms, trying %s\n",
		  call->tstep ? call->tdest : ua_server_dest(call->ua, ix),
		  (unsigned)TARGET_NO_ANSWER, dest);
	++call->tstep;
	str_ncpy(call->tdest, dest, sizeof(call->tdest));
	/* the target left behind gets no more retransmissions */
	if (call->req && call->inv_tp == SIP_TRANSP_UDP)
		call_udp_silence(&call->inv_dst, call->inv_branch);
	call->req = (struct sip_request *)mem_deref(call->req);
	if (send_invite(call))
		call_end(call, "No answer from the server");
}


/* The INVITE waits on a located target while another one remains, and
 * on one it moved to */
static void target_watch(struct call *call, unsigned ix)
{
	char dest[sizeof(call->tdest)];

	if (call->tstep || !reg_target_route(ua_reg(call->ua, ix), 1, dest,
					     sizeof(dest)))
		tmr_start(&call->tmr_target, TARGET_NO_ANSWER, target_timeout,
			  call);
}


static int invite_send(struct call *call, struct mbuf *body)
{
	bool located = false;
	const struct account *acc = ua_account(call->ua);
	const char *ob = account_outbound(acc, call->server);
	enum sip_transp tp = account_transport(acc);
	char *route = NULL;
	struct uri ruri;
	struct pl pl;
	struct mbuf *mb;
	int err;

	if (!ob)
		ob = account_outbound(acc, 0);

	mb = mbuf_alloc(1024);
	if (!mb)
		return ENOMEM;

	call->inv_cseq = ++call->lseq;
	call->req = (struct sip_request *)mem_deref(call->req);

	err = call_dlg_headers(mb, call, call->inv_cseq, "INVITE");
	if (err)
		goto out;

	if (ob) {
		if (tp != SIP_TRANSP_NONE && tp != SIP_TRANSP_UDP &&
		    !strstr(ob, ";transport="))
			err = re_sdprintf(&route, "%s;transport=%s", ob,
					  sip_transp_name(tp));
		else
			err = str_dup(&route, ob);
		if (!err) {
			pl_set_str(&pl, route);
			err = uri_decode(&ruri, &pl);
		}
		if (!err)
			err = mbuf_printf(mb, "Route: <%s;lr>\r\n", route);
		if (err)
			goto out;
	}

	/* to the server the account registered at, as it was located */
	if (ob || target_in_domain(call->rtarget, account_luri(acc))) {
		const char *dest = ua_server_dest(call->ua, ob ? call->server
						  : 0);
		if (dest && call->tstep)
			dest = call->tdest;
		if (dest) {
			located = true;
			pl_set_str(&pl, dest);
			err = uri_decode(&ruri, &pl);
			if (err)
				goto out;
			if (!route)
				err = str_dup(&route, dest);
			if (err)
				goto out;
		}
	}

	call->via_server = ob || located;
	err = sip_requestf(&call->req, call->sip, true, "INVITE",
			   call->rtarget, route ? &ruri : NULL, NULL,
			   call_send_handler, call_invite_resp_handler, call,
			   "%b%s"
			   "Allow: " SIPUA_ALLOW "\r\n"
			   "Supported: " SIPUA_SUPPORTED "\r\n"
			   "Content-Type: application/sdp\r\n"
			   "Content-Length: %zu\r\n\r\n%b",
			   mb->buf, mb->end, call->xhdr ? call->xhdr : "",
			   body->end, body->buf, body->end);
	if (!err && located)
		target_watch(call, ob ? call->server : 0);
 out:
	mem_deref(route);
	mem_deref(mb);
	return err;
}


int call_initial_invite(struct call *call)
{
	struct mbuf *desc = NULL;
	int err;

	err = call_menc_offer(call);
	if (!err)
		err = sdp_encode(&desc, call->sdp, true);
	if (!err)
		err = invite_send(call, desc);
	mem_deref(desc);

	return err;
}


static void reinvite_retry(void *arg)
{
	struct call *call = (struct call *)arg;

	if (call->state != CALL_STATE_ESTABLISHED)
		return;
	if (call_reinvite_send(call)) {
		call->reinv_pending = false;
		call_reinvite_restore(call);
	}
}


/* The final answer to our re-INVITE (msg NULL: none came) */
static void reinvite_resp(struct call *call, int err,
			  const struct sip_msg *msg)
{
	if (msg && msg->scode < 300) {
		call->reinv_pending = false;
		(void)call_target_set(call, msg);   /* remote target refresh */
		(void)call_send_ack(call, NULL);
		if (call_has_sdp(msg) && !call_sdp_take(call, msg, false))
			(void)call_media_update(call);
		call_refer_after_reinvite(call);
		return;
	}

	if (msg && (msg->scode == 401 || msg->scode == 407) &&
	    !call->reinv_auth++ && call->auth &&
	    !digauth_challenge(call->auth, msg) && !call_reinvite_send(call))
		return;

	if (msg && msg->scode == 491) {
		/* glare: again after a random wait, longer for the side that
		   owns the Call-ID (the caller) */
		uint32_t wait = call->outgoing ? 2100 + rand_u16() % 1900
			: rand_u16() % 2000;
		tmr_start(&call->tmr_491, wait, reinvite_retry, call);
		call_refer_after_reinvite(call);
		return;
	}

	/* the peer kept the old media: so do we */
	call->reinv_pending = false;
	call_reinvite_restore(call);
	(void)call_dlg_failed(call, err, msg, "INVITE");
	call_refer_after_reinvite(call);
}


/* A 2xx of our INVITE from a dialog that is not the call's (another fork,
 * or one that crossed our CANCEL): ACK it in its own dialog, then BYE */
static void fork_release(struct call *call, const struct sip_msg *msg)
{
	struct call *f = call_new(call->ua);
	int err;

	if (!f)
		return;

	f->outgoing = true;
	f->state = CALL_STATE_TERMINATED;
	f->inv_cseq = f->lseq = msg->cseq.num;
	err = str_dup(&f->callid, call->callid);
	err |= str_dup(&f->ltag, call->ltag);
	err |= str_dup(&f->luri, call->luri);
	err |= str_dup(&f->ruri, call->ruri);
	err |= str_dup(&f->cuser, call->cuser);
	err |= pl_strdup(&f->rtag, &msg->to.tag);
	if (!err)
		err = call_route_set(f, msg, false);
	if (!err)
		err = call_target_set(f, msg);
	if (err) {
		mem_deref(f);
		return;
	}

	list_append(&callg.ending, &f->le, f);
	(void)call_send_ack(f, NULL);
	call_bye(f, NULL);
}


/* A call (or released fork) with this dialog of an INVITE of ours: the
 * caller's first INVITE, or a re-INVITE of either side (From carries our
 * tag, To the peer's); only our first INVITE can have other forks */
static struct call *find_uac_dialog(const struct sip_msg *msg,
				    struct call **parentp)
{
	const struct list *lists[2] = {&callg.calls, &callg.ending};

	for (int i = 0; i < 2; i++) {
		for (struct le *le = list_head(lists[i]); le; le = le->next) {
			struct call *call = (struct call *)le->data;

			if (pl_strcmp(&msg->callid, call->callid) ||
			    pl_strcmp(&msg->from.tag, call->ltag))
				continue;
			if (call->rtag && !pl_strcmp(&msg->to.tag, call->rtag)
			    && (call->state == CALL_STATE_ESTABLISHED ||
				!call->cancelled))
				return call;
			if (call->outgoing && parentp && !*parentp)
				*parentp = call;
		}
	}

	return NULL;
}


/* A 2xx of our INVITE once the call has its dialog, or has ended: ACKed
 * in its dialog whatever the call's state, with the CSeq of the INVITE it
 * answers (sent again: our ACK was lost); the 2xx of another fork is
 * ACKed and that dialog ended */
static void late_2xx(struct call *call, const struct sip_msg *msg)
{
	struct call *dlg = find_uac_dialog(msg, NULL);

	if (dlg)
		(void)call_ack_2xx(dlg, msg);
	else if (call->outgoing)
		fork_release(call, msg);
}


/* An outgoing call of a failover account that failed on its server with
 * a transport error, 408, 500 or 503 moves to the other server once */
static bool try_other_server(struct call *call, int err,
			     const struct sip_msg *msg)
{
	const struct account *acc = ua_account(call->ua);
	unsigned other = call->server ? 0 : 1;
	uint16_t scode = msg ? msg->scode : 0;

	if (!call->outgoing || call->failed_over ||
	    call->state != CALL_STATE_OUTGOING || !account_failover(acc))
		return false;
	if (msg && scode != 408 && scode != 500 && scode != 503)
		return false;
	if (!err && !msg)
		return false;
	if (!account_outbound(acc, other))
		return false;

	sipua_log(1, "call: %s failed (%m%s%u), trying the other server\n",
		  account_outbound(acc, call->server), err, msg ? " " : "",
		  scode);

	return call_switch_server(call, other) == 0;
}


/* A 3xx: the INVITE goes once to the first Contact (same call, same
 * Call-ID, next CSeq); a second redirect, or one back to where the INVITE
 * went, ends the call with its code */
static bool redirect(struct call *call, const struct sip_msg *msg)
{
	const struct sip_hdr *hdr = sip_msg_hdr(msg, SIP_HDR_CONTACT);
	struct sip_addr addr;

	if (msg->scode < 300 || msg->scode >= 400 || call->redirected ||
	    !hdr || sip_addr_decode(&addr, &hdr->val) ||
	    !pl_strcmp(&addr.auri, call->rtarget))
		return false;

	call->redirected = true;
	call->rtarget = (char *)mem_deref(call->rtarget);
	call->rtag = (char *)mem_deref(call->rtag);
	call->auth_tries = 0;
	sipua_log(1, "call: redirected to %r\n", &addr.auri);

	call->rpeer = (char *)mem_deref(call->rpeer);
	if (pl_strdup(&call->rpeer, &addr.auri))
		return false;

	return pl_strdup(&call->rtarget, &addr.auri) == 0;
}


void call_invite_resp_handler(int err, const struct sip_msg *msg,
				void *arg)
{
	struct call *call = (struct call *)arg;

	/* answers to our INVITE of an early dialog that an INVITE with
	   Replaces took over belong to the stand-in of that dialog, never to
	   the call that goes on under another Call-ID */
	if (msg ? pl_strcmp(&msg->callid, call->callid) != 0
	    : call->early_prev && !call->reinv_pending) {
		if (call->early_prev)
			call_invite_resp_handler(err, msg, call->early_prev);
		return;
	}

	/* the final answer (or the failure) of our re-INVITE closes its
	   transaction; one sent again after a challenge opens it anew */
	if ((!msg || (msg->scode >= 200 &&
		      msg->cseq.num == call->inv_cseq)) && call->reinv_out)
		call->reinv_out = false;

	if (call->state == CALL_STATE_TERMINATED) {
		bool final = !msg || msg->scode >= 200;

		/* a 2xx is ACKed at once, whatever else: a 2xx that crossed
		   our CANCEL is then ended; one of the re-INVITE that a
		   hang-up waits on names the target of the BYE */
		if (msg && msg->scode >= 200 && msg->scode < 300 &&
		    !pl_strcmp(&msg->cseq.met, "INVITE")) {
			if (call->bye_after_reinv &&
			    msg->cseq.num == call->inv_cseq &&
			    !pl_strcmp(&msg->to.tag, call->rtag))
				(void)call_target_set(call, msg);
			late_2xx(call, msg);
		}
		/* cancelled: any final answer releases the call */
		if (call->cancelled && final)
			tmr_start(&call->tmr_free, 0, call_free_handler, call);
		/* hung up during our re-INVITE: its final answer (or its
		   failure) lets the BYE go; libre ACKs a non-2xx itself */
		else if (call->bye_after_reinv && final &&
			 (!msg || msg->cseq.num == call->inv_cseq)) {
			call->reinv_pending = false;
			call_bye_after_reinvite(call);
		}
		/* the call stayed for this answer only */
		if (final && !call->reinv_out && !call->bye_pending)
			tmr_start(&call->tmr_free, 0, call_free_handler, call);
		return;
	}

	if (msg)
		call->got_response = true;

	if (try_other_server(call, err, msg))
		return;

	if (err || !msg) {
		if (call->reinv_pending) {
			reinvite_resp(call, err, NULL);
			return;
		}
		call->scode = err == ETIMEDOUT ? 408 : 0;
		if (!call->got_response && call->via_server) {
			/* not even 100 Trying: the server is down, and the
			   line with it (nobody was asked to answer) */
			call->server_silent = true;
			if (!call->scode)
				call->scode = 503;
			ua_server_silent(call->ua, call->server);
		}
		call_end(call, "%m", err);
		return;
	}

	if (msg->scode < 200) {
		if (msg->scode == 100 || call->state ==
		    CALL_STATE_ESTABLISHED)
			return;

		call->scode = msg->scode;
		if (pl_isset(&msg->to.tag) && !call->rtag) {
			(void)pl_strdup(&call->rtag, &msg->to.tag);
			(void)call_route_set(call, msg, false);
			(void)call_target_set(call, msg);
		}

		if (call_has_sdp(msg) && !call_sdp_take(call, msg, false) &&
		    !call_media_update(call)) {
			if (call->state != CALL_STATE_EARLY) {
				call->state = CALL_STATE_EARLY;
				call_emit(call, BEVENT_CALL_PROGRESS, msg, NULL);
			}
		}
		else if (msg->scode == 180 &&
			 call->state == CALL_STATE_OUTGOING) {
			call->state = CALL_STATE_RINGING;
			call_emit(call, BEVENT_CALL_RINGING, msg, NULL);
		}
		return;
	}

	if (call->state == CALL_STATE_ESTABLISHED) {
		if (msg->scode < 300 && pl_strcmp(&msg->to.tag, call->rtag))
			late_2xx(call, msg);
		else if (call->reinv_pending &&
			 msg->cseq.num == call->inv_cseq)
			reinvite_resp(call, 0, msg);
		else if (msg->scode < 300)
			(void)call_ack_2xx(call, msg);   /* 2xx again */
		return;
	}

	call->scode = msg->scode;

	if (msg->scode < 300) {
		call->rtag = (char *)mem_deref(call->rtag);
		(void)pl_strdup(&call->rtag, &msg->to.tag);
		(void)call_route_set(call, msg, false);
		(void)call_target_set(call, msg);

		err = call_send_ack(call, NULL);
		if (!err && call_has_sdp(msg))
			err = call_sdp_take(call, msg, false);
		if (!err)
			err = call_media_update(call);
		if (err) {
			/* no usable answer: end the dialog again */
			const char *reason = err == EPROTO && call->menc
				? menc_media_reason(call->menc) : NULL;

			call->scode = 488;
			call_bye(call, str_isset(reason) ? reason
				 : "488 Not Acceptable Here");
			return;
		}

		call->state = CALL_STATE_ESTABLISHED;
		call->time_est = tmr_jiffies();
		call_take_focus_uri(call, msg);
		call_emit(call, BEVENT_CALL_ESTABLISHED, msg, NULL);
		return;
	}

	if (((msg->scode == 401 || msg->scode == 407) &&
	     call->auth_tries++ < AUTH_TRIES &&
	     !digauth_challenge(call->auth, msg)) || redirect(call, msg)) {
		struct mbuf *desc = NULL;

		err = sdp_encode(&desc, call->sdp, true);
		if (!err)
			err = invite_send(call, desc);
		mem_deref(desc);
		if (!err)
			return;
	}

	call_end(call, "%u %r", msg->scode, &msg->reason);
}



/**
 * A response that matches no transaction: a 2xx of our INVITE sent again
 * because our ACK was lost (it gets the ACK again), or the 2xx of another
 * fork (ACK, then BYE)
 *
 * @param msg  Response
 * @param arg  Unused
 *
 * @return true when it belonged to a call
 */
bool call_response_handler(const struct sip_msg *msg, void *arg)
{
	struct call *parent = NULL, *dlg;
	(void)arg;

	call_udp_seen(msg);

	if (msg->scode < 200 || msg->scode >= 300 ||
	    pl_strcmp(&msg->cseq.met, "INVITE"))
		return false;

	dlg = find_uac_dialog(msg, &parent);
	if (!dlg && !parent)
		return false;

	late_2xx(dlg ? dlg : parent, msg);
	return true;
}
