/**
 * @file call.cpp  Calls: INVITE sessions on libre's transaction layer
 *
 * One object per INVITE dialog. The caller side keeps its INVITE client
 * transaction until the call ends (libre then absorbs retransmitted 2xx
 * through the response handler, which answers each with ACK again); the
 * callee side keeps its server transaction for provisional responses and
 * CANCEL, and retransmits its 2xx itself until the ACK arrives.
 *
 * An ended call leaves the list of calls at once and is released on the
 * next loop turn, or when its BYE is answered.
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
	T1 = 500,              /* [ms] */
	T2 = 4000,             /* [ms] */
	ACK_WAIT = 64 * T1,    /* [ms] */
	BYE_WAIT = 4000,       /* [ms] answer budget of a BYE */
	AUTH_TRIES = 2,
	HANGUP_DEFAULT = 486,
};

struct call {
	struct le le;
	struct ua *ua;
	struct sip *sip;
	enum call_state state;
	bool outgoing;
	bool answered;          /* callee: 2xx sent, waiting for ACK      */
	bool offer_in_invite;   /* callee: the INVITE carried the offer   */
	bool media_up;
	bool hold_local;
	bool hold_remote;
	bool reinv_pending;     /* our re-INVITE waits for its answer     */
	bool reinv_offer_in_2xx;/* their re-INVITE had no SDP            */
	bool bye_pending;
	bool got_response;      /* the INVITE had any response            */
	bool failed_over;       /* moved to the other server once         */
	unsigned server;        /* server index carrying the INVITE       */

	char *callid;
	char *ltag;
	char *rtag;
	uint32_t lseq;
	uint32_t inv_cseq;      /* CSeq of our latest INVITE              */
	char *luri;
	char *lname;
	char *ruri;
	char *rname;
	char *rtarget;          /* remote target (Contact)                */
	char *routes;           /* "Route: <...>\r\n" lines, or NULL      */
	char *route1;           /* first hop of the route set             */
	char *cuser;            /* Contact user                           */

	struct sip_request *req;      /* INVITE (initial or re-INVITE)    */
	struct sip_request *req2;     /* BYE, INFO                        */
	struct sip_strans *st;        /* INVITE server transaction        */
	struct sip_msg *inv;          /* the initial INVITE (callee)      */
	struct sip_msg *ackmsg; /* request whose 2xx waits for ACK  */
	struct mbuf *resp2xx;
	uint32_t t2xx;
	uint32_t t2xx_total;
	struct tmr tmr_2xx;
	struct tmr tmr_free;
	struct digauth *auth;
	unsigned auth_tries;

	struct sdp_session *sdp;
	struct sdp_media *sdpm;
	struct audio *audio;
	int telev_pt;
	int last_telev;

	call_info_h *infoh;     /* INFO that is no DTMF relay             */
	void *info_arg;
	char did[32];           /* X-OR-DID of the INVITE                 */
	struct sa media_raddr;  /* peer's RTP address as negotiated       */
	uint64_t time_est;      /* [ms] jiffies at establishment          */
	uint16_t scode;
};

static struct {
	struct sip *sip;
	struct sip_lsnr *lsnr;
	struct list calls;
	struct list ending;     /* ended, waiting to be released */
	char *xhdr;             /* custom header line(s) of requests */
} cl;


static void call_end(struct call *call, const char *fmt, ...);
static int answer_media(struct call *call, bool offer);


static void destructor(void *arg)
{
	struct call *call = (struct call *)arg;

	tmr_cancel(&call->tmr_2xx);
	tmr_cancel(&call->tmr_free);
	list_unlink(&call->le);
	mem_deref(call->req);
	mem_deref(call->req2);
	mem_deref(call->st);
	mem_deref(call->inv);
	mem_deref(call->ackmsg);
	mem_deref(call->resp2xx);
	mem_deref(call->auth);
	mem_deref(call->audio);
	mem_deref(call->sdp);
	mem_deref(call->callid);
	mem_deref(call->ltag);
	mem_deref(call->rtag);
	mem_deref(call->luri);
	mem_deref(call->lname);
	mem_deref(call->ruri);
	mem_deref(call->rname);
	mem_deref(call->rtarget);
	mem_deref(call->routes);
	mem_deref(call->route1);
	mem_deref(call->cuser);
}


static void emit(struct call *call, enum bevent_ev ev,
		 const struct sip_msg *msg, const char *text)
{
	(void)bevent_emit(ev, call->ua, call, msg, "%s", text ? text : "");
}


/*
 * Media
 */

static void audio_event_handler(enum audio_event ev, int err,
				const char *text, void *arg)
{
	struct call *call = (struct call *)arg;

	if (ev == AUDIO_EVENT_RTP_TIMEOUT) {
		call_hangup(call, 0, "RTP timeout");
		return;
	}

	(void)bevent_emit(BEVENT_AUDIO_ERROR, call->ua, call, NULL, "%s%s%m",
			  text ? text : "", text ? ": " : "", err);
}


static void telev_handler(int event, bool end, void *arg)
{
	static const char keys[] = "0123456789*#ABCD";
	struct call *call = (struct call *)arg;
	char key[2] = {0, 0};

	if (end) {
		call->last_telev = -1;
		return;
	}
	if (event == call->last_telev || event < 0 || event > 15)
		return;

	call->last_telev = event;
	key[0] = keys[event];
	emit(call, BEVENT_CALL_DTMF_START, NULL, key);
}


static int local_media_addr(struct call *call, struct sa *laddr)
{
	if (!ua_reg_laddr(call->ua, laddr) && sa_isset(laddr, SA_ADDR))
		return 0;

	return sip_transp_laddr(call->sip, laddr, SIP_TRANSP_UDP, NULL);
}


/* The audio object and the SDP session; the local port comes from the
 * audio stream */
static int media_alloc(struct call *call)
{
	struct audio_prm prm;
	struct sa laddr;
	int err;

	err = local_media_addr(call, &laddr);
	if (err)
		return err;

	memset(&prm, 0, sizeof(prm));
	sa_cpy(&prm.laddr, &laddr);
	sa_set_port(&prm.laddr, 0);
	prm.rtcp_mux = account_rtcp_mux(ua_account(call->ua));

	err = audio_alloc(&call->audio, &prm, audio_event_handler,
			  telev_handler, call);
	if (err)
		return err;

	sa_set_port(&laddr, sa_port(stream_local(audio_strm(call->audio))));

	return call_sdp_alloc(&call->sdp, &call->sdpm, &laddr,
			      account_audio_codecs(ua_account(call->ua)));
}


/* Apply what the SDP exchange settled on; starts the audio once */
static int media_update(struct call *call)
{
	struct call_media neg;
	int err;

	err = call_sdp_negotiated(call->sdpm, &neg);
	if (err)
		return err;

	/* libre reports the peer's direction as seen from our side: a peer
	   that only sends is "recvonly" here */
	bool rhold = neg.rdir == SDP_RECVONLY || neg.rdir == SDP_INACTIVE ||
		!sa_isset(&neg.raddr, SA_ADDR);

	if (audio_codec_tx(call->audio) != neg.ac) {
		err = audio_encoder_set(call->audio, neg.ac, neg.pt, neg.fmtp);
		if (!err)
			err = audio_decoder_set(call->audio, neg.ac, neg.pt,
						neg.fmtp);
		if (err)
			return err;
	}
	audio_set_telev_pt(call->audio, neg.telev_pt);
	call->telev_pt = neg.telev_pt;

	call->media_raddr = neg.raddr;
	if (sa_isset(&neg.raddr, SA_ALL))
		(void)audio_set_raddr(call->audio, &neg.raddr,
				      sa_isset(&neg.raddr_rtcp, SA_ALL)
				      ? &neg.raddr_rtcp : NULL);

	if (!call->media_up) {
		call->media_up = true;
		err = audio_start(call->audio);
		if (err)
			(void)bevent_emit(BEVENT_AUDIO_ERROR, call->ua, call,
					  NULL, "audio start: %m", err);
		err = 0;
	}

	if (rhold != call->hold_remote && call->state ==
	    CALL_STATE_ESTABLISHED) {
		call->hold_remote = rhold;
		emit(call, rhold ? BEVENT_CALL_HOLD : BEVENT_CALL_RESUME,
		     NULL, NULL);
	}
	else {
		call->hold_remote = rhold;
	}

	return err;
}


static bool has_sdp(const struct sip_msg *msg)
{
	return mbuf_get_left(msg->mb) > 0 &&
		msg_ctype_cmp(&msg->ctyp, "application", "sdp");
}


static int sdp_take(struct call *call, const struct sip_msg *msg,
		    bool offer)
{
	size_t pos = msg->mb->pos;
	int err;

	if (!msg_ctype_cmp(&msg->ctyp, "application", "sdp"))
		return EPROTO;

	err = sdp_decode(call->sdp, msg->mb, offer);
	msg->mb->pos = pos;

	return err;
}


/*
 * Dialog
 */

static bool route_h(const struct sip_hdr *hdr, const struct sip_msg *msg,
		    void *arg)
{
	struct mbuf *mb = (struct mbuf *)arg;
	(void)msg;

	return 0 != mbuf_printf(mb, "Route: %r\r\n", &hdr->val);
}


/* The route set from Record-Route: as received on the callee side,
 * reversed on the caller side */
static int route_set(struct call *call, const struct sip_msg *msg,
		     bool fwd)
{
	const struct sip_hdr *hdr;
	struct sip_addr addr;
	struct mbuf *mb;
	int err = 0;

	hdr = sip_msg_hdr_apply(msg, fwd, SIP_HDR_RECORD_ROUTE, NULL, NULL);
	call->routes = (char *)mem_deref(call->routes);
	call->route1 = (char *)mem_deref(call->route1);
	if (!hdr)
		return 0;

	err = sip_addr_decode(&addr, &hdr->val);
	if (err)
		return err;
	err = pl_strdup(&call->route1, &addr.auri);
	if (err)
		return err;

	mb = mbuf_alloc(256);
	if (!mb)
		return ENOMEM;
	if (sip_msg_hdr_apply(msg, fwd, SIP_HDR_RECORD_ROUTE, route_h, mb))
		err = ENOMEM;
	if (!err) {
		mb->pos = 0;
		err = mbuf_strdup(mb, &call->routes, mb->end);
	}
	mem_deref(mb);

	return err;
}


static int target_set(struct call *call, const struct sip_msg *msg)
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


static int send_handler(enum sip_transp tp, const struct sa *src,
			const struct sa *dst, struct mbuf *mb, void *arg)
{
	struct call *call = (struct call *)arg;
	(void)dst;

	return print_contact(mb, call, tp, src);
}


static int dlg_headers(struct mbuf *mb, const struct call *call,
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

	return err;
}


/* A request in the dialog, to the remote target through the route set */
static int dlg_request(struct call *call, struct sip_request **reqp,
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

	err = dlg_headers(mb, call, cseq, met);
	if (err)
		goto out;

	if (call->route1) {
		pl_set_str(&pl, call->route1);
		err = uri_decode(&route, &pl);
		if (err)
			goto out;
	}

	err = sip_requestf(reqp, call->sip, reqp != NULL, met, call->rtarget,
			   call->route1 ? &route : NULL, NULL,
			   send_handler, resph, call,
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


static int send_ack(struct call *call, struct mbuf *body)
{
	return dlg_request(call, NULL, "ACK", call->inv_cseq, NULL,
			   body ? "application/sdp" : NULL, body);
}


static void free_handler(void *arg)
{
	mem_deref(arg);
}


/* End the call: report it, leave the list, release it soon */
static void call_end(struct call *call, const char *fmt, ...)
{
	char text[256] = "";
	va_list ap;

	if (call->state == CALL_STATE_TERMINATED)
		return;

	va_start(ap, fmt);
	(void)re_vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);

	call->state = CALL_STATE_TERMINATED;
	tmr_cancel(&call->tmr_2xx);
	call->audio = (struct audio *)mem_deref(call->audio);

	emit(call, BEVENT_CALL_CLOSED, NULL, text);

	list_unlink(&call->le);
	list_append(&cl.ending, &call->le, call);
	if (!call->bye_pending)
		tmr_start(&call->tmr_free, 0, free_handler, call);
}


/*
 * Caller side
 */

static void invite_resp_handler(int err, const struct sip_msg *msg,
				void *arg);


static int invite_send(struct call *call, struct mbuf *body)
{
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

	err = dlg_headers(mb, call, call->inv_cseq, "INVITE");
	if (!err && digauth_has_challenge(call->auth))
		err = digauth_encode(mb, call->auth, "INVITE", call->rtarget);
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

	err = sip_requestf(&call->req, call->sip, true, "INVITE",
			   call->rtarget, route ? &ruri : NULL, NULL,
			   send_handler, invite_resp_handler, call,
			   "%b%s"
			   "Allow: INVITE, ACK, BYE, CANCEL, INFO, OPTIONS\r\n"
			   "Supported: replaces\r\n"
			   "Content-Type: application/sdp\r\n"
			   "Content-Length: %zu\r\n\r\n%b",
			   mb->buf, mb->end, cl.xhdr ? cl.xhdr : "",
			   body->end, body->buf, body->end);
 out:
	mem_deref(route);
	mem_deref(mb);
	return err;
}


static int initial_invite(struct call *call)
{
	struct mbuf *desc = NULL;
	int err;

	err = sdp_encode(&desc, call->sdp, true);
	if (!err)
		err = invite_send(call, desc);
	mem_deref(desc);

	return err;
}


static void reinvite_resp(struct call *call, const struct sip_msg *msg)
{
	call->reinv_pending = false;

	if (msg->scode >= 300) {
		/* the peer kept the old media: so do we */
		call->hold_local = !call->hold_local;
		sdp_media_set_ldir(call->sdpm, call->hold_local
				   ? SDP_SENDONLY : SDP_SENDRECV);
		return;
	}

	(void)send_ack(call, NULL);
	if (has_sdp(msg) && !sdp_take(call, msg, false))
		(void)media_update(call);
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


static void invite_resp_handler(int err, const struct sip_msg *msg,
				void *arg)
{
	struct call *call = (struct call *)arg;

	if (call->state == CALL_STATE_TERMINATED)
		return;

	if (msg)
		call->got_response = true;

	if (try_other_server(call, err, msg))
		return;

	if (err || !msg) {
		if (call->reinv_pending) {
			call->reinv_pending = false;
			return;
		}
		call->scode = err == ETIMEDOUT ? 408 : 0;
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
			(void)route_set(call, msg, false);
			(void)target_set(call, msg);
		}

		if (has_sdp(msg) && !sdp_take(call, msg, false) &&
		    !media_update(call)) {
			if (call->state != CALL_STATE_EARLY) {
				call->state = CALL_STATE_EARLY;
				emit(call, BEVENT_CALL_PROGRESS, msg, NULL);
			}
		}
		else if (msg->scode == 180 &&
			 call->state == CALL_STATE_OUTGOING) {
			call->state = CALL_STATE_RINGING;
			emit(call, BEVENT_CALL_RINGING, msg, NULL);
		}
		return;
	}

	if (call->state == CALL_STATE_ESTABLISHED) {
		if (call->reinv_pending && msg->cseq.num == call->inv_cseq)
			reinvite_resp(call, msg);
		else if (msg->scode < 300)
			(void)send_ack(call, NULL);   /* 2xx again */
		return;
	}

	call->scode = msg->scode;

	if (msg->scode < 300) {
		call->rtag = (char *)mem_deref(call->rtag);
		(void)pl_strdup(&call->rtag, &msg->to.tag);
		(void)route_set(call, msg, false);
		(void)target_set(call, msg);

		err = send_ack(call, NULL);
		if (!err && has_sdp(msg))
			err = sdp_take(call, msg, false);
		if (!err)
			err = media_update(call);
		if (err) {
			/* no usable answer: end the dialog again */
			call->scode = 488;
			(void)dlg_request(call, NULL, "BYE", ++call->lseq,
					  NULL, NULL, NULL);
			call_end(call, "488 Not Acceptable Here");
			return;
		}

		call->state = CALL_STATE_ESTABLISHED;
		call->time_est = tmr_jiffies();
		emit(call, BEVENT_CALL_ESTABLISHED, msg, NULL);
		return;
	}

	if ((msg->scode == 401 || msg->scode == 407) &&
	    call->auth_tries++ < AUTH_TRIES &&
	    !digauth_challenge(call->auth, msg)) {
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
		call->scode = 408;
		call->bye_pending = false;
		(void)dlg_request(call, NULL, "BYE", ++call->lseq, NULL,
				  NULL, NULL);
		call_end(call, "ACK timeout");
		return;
	}

	call->resp2xx->pos = 0;
	(void)sip_send(call->sip, m->sock, m->tp, &m->src, call->resp2xx);
	call->t2xx = 2 * call->t2xx < (uint32_t)T2 ? 2 * call->t2xx : (uint32_t)T2;
	tmr_start(&call->tmr_2xx, call->t2xx, tmr_2xx_handler, call);
}


/* Send a 2xx to an INVITE (initial or re-INVITE) and retransmit it */
static int reply_2xx(struct call *call, struct sip_strans **stp,
		     const struct sip_msg *msg, struct mbuf *body)
{
	struct mbuf *mb = NULL;
	int err;

	err = sip_treplyf(stp, &mb, call->sip, msg, true, 200, "OK",
			  "Contact: <sip:%s@%J%s>\r\n"
			  "Allow: INVITE, ACK, BYE, CANCEL, INFO, OPTIONS\r\n"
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


static void cancel_handler(void *arg)
{
	struct call *call = (struct call *)arg;

	if (call->answered || call->state == CALL_STATE_TERMINATED)
		return;

	call->scode = 487;
	(void)sip_treply(&call->st, call->sip, call->inv, 487,
			 "Request Terminated");
	call_end(call, "487 Request Terminated");
}


static struct call *call_new(struct ua *ua)
{
	struct call *call;

	call = (struct call *)mem_zalloc(sizeof(*call), destructor);
	if (!call)
		return NULL;

	call->ua = ua;
	call->sip = cl.sip;
	call->telev_pt = -1;
	call->last_telev = -1;
	call->lseq = rand_u16();

	return call;
}


static int local_ids(struct call *call)
{
	const struct account *acc = ua_account(call->ua);
	const struct uri *luri = account_luri(acc);
	int err;

	err = pl_strdup(&call->cuser, &luri->user);
	if (!err && str_isset(account_display_name(acc)))
		err = str_dup(&call->lname, account_display_name(acc));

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

	if (!ua || !msg || pl_strcmp(&msg->met, "INVITE") || !cl.sip)
		return EINVAL;

	call = call_new(ua);
	if (!call)
		return ENOMEM;

	call->inv = (struct sip_msg *)mem_ref((void *)msg);
	err = local_ids(call);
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
	err = target_set(call, msg);
	if (!err)
		err = route_set(call, msg, true);
	if (!err)
		err = sip_strans_alloc(&call->st, cl.sip, msg, cancel_handler,
				       call);
	if (!err)
		err = media_alloc(call);
	if (err)
		goto out;

	if (mbuf_get_left(msg->mb)) {
		if (!msg_ctype_cmp(&msg->ctyp, "application", "sdp")) {
			scode = 415;
			reason = "Unsupported Media Type";
			goto out;
		}
		call->offer_in_invite = true;
		if (sdp_take(call, msg, true)) {
			scode = 400;
			reason = "Bad Session Description";
			goto out;
		}
		struct call_media neg;
		if (call_sdp_negotiated(call->sdpm, &neg) ||
		    !sa_isset(&neg.raddr, SA_ADDR)) {
			scode = 488;
			reason = "Not Acceptable Here";
			goto out;
		}
	}

	err = sip_treplyf(&call->st, NULL, cl.sip, msg, true, 180, "Ringing",
			  "Contact: <sip:%s@%J%s>\r\n"
			  "Content-Length: 0\r\n\r\n",
			  call->cuser, &msg->dst, sip_transp_param(msg->tp));
	if (err)
		goto out;

	call->state = CALL_STATE_INCOMING;
	call->scode = 180;
	list_append(&cl.calls, &call->le, call);
	emit(call, BEVENT_CALL_INCOMING, msg, call->ruri);

	return 0;

 out:
	if (scode) {
		(void)sip_treply(call->st ? &call->st : NULL, cl.sip, msg,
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

	err = sdp_encode(&desc, call->sdp, !call->offer_in_invite);
	if (!err)
		err = reply_2xx(call, &call->st, call->inv, desc);
	mem_deref(desc);
	if (err)
		return err;

	call->answered = true;
	call->scode = 200;
	if (call->offer_in_invite)
		(void)media_update(call);

	return 0;
}


int ua_answer(struct ua *ua, struct call *call, int vmode)
{
	(void)ua;
	(void)vmode;

	return call_answer(call, 200);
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

	call->bye_pending = false;
	if (call->state == CALL_STATE_TERMINATED)
		tmr_start(&call->tmr_free, 0, free_handler, call);
}


static void bye_timeout(void *arg)
{
	mem_deref(arg);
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

	if (call->state == CALL_STATE_ESTABLISHED || call->answered) {
		tmr_cancel(&call->tmr_2xx);
		if (!dlg_request(call, &call->req2, "BYE", ++call->lseq,
				 bye_resp_handler, NULL, NULL)) {
			call->bye_pending = true;
		}
		call_end(call, "%s", reason ? reason : "Local hangup");
		if (call->bye_pending)
			tmr_start(&call->tmr_free, BYE_WAIT, bye_timeout,
				  call);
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

	/* releasing the INVITE transaction sends CANCEL */
	call_end(call, "%s", reason ? reason : "Call cancelled");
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


/**
 * Re-INVITE with the current local SDP
 *
 * @return 0, EBUSY while another offer/answer runs, or errorcode
 */
int call_reinvite(struct call *call)
{
	struct mbuf *desc = NULL;
	int err;

	if (!call)
		return EINVAL;
	if (!call_refresh_allowed(call))
		return EBUSY;

	err = sdp_encode(&desc, call->sdp, true);
	if (err)
		return err;

	call->inv_cseq = ++call->lseq;
	call->req = (struct sip_request *)mem_deref(call->req);
	err = dlg_request(call, &call->req, "INVITE", call->inv_cseq,
			  invite_resp_handler, "application/sdp", desc);
	if (!err)
		call->reinv_pending = true;
	mem_deref(desc);

	return err;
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
	if (err) {
		call->hold_local = !hold;
		sdp_media_set_ldir(call->sdpm, hold ? SDP_SENDRECV
				   : SDP_SENDONLY);
	}

	return err;
}


static void info_resp_handler(int err, const struct sip_msg *msg, void *arg)
{
	(void)err;
	(void)msg;
	(void)arg;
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
		err = dlg_request(call, &call->req2, "INFO", ++call->lseq,
				  info_resp_handler, ctype, mb);
	mem_deref(mb);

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

	err = re_sdprintf(&x, "%s%s: %s\r\n", cl.xhdr ? cl.xhdr : "", name,
			  value);
	if (err)
		return err;

	mem_deref(cl.xhdr);
	cl.xhdr = x;

	return 0;
}


const char *call_did(const struct call *call)
{
	return call && call->did[0] ? call->did : NULL;
}


/*
 * Requests received
 */

static struct call *find_dialog(const struct sip_msg *msg)
{
	for (struct le *le = cl.calls.head; le; le = le->next) {
		struct call *call = (struct call *)le->data;

		if (pl_strcmp(&msg->callid, call->callid))
			continue;
		if (pl_strcmp(&msg->to.tag, call->ltag))
			continue;

		return call;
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

	/* an offer of ours in the 2xx: the answer is in the ACK */
	if ((!call->offer_in_invite && call->state == CALL_STATE_INCOMING) ||
	    call->reinv_offer_in_2xx) {
		call->reinv_offer_in_2xx = false;
		if (!has_sdp(msg) || sdp_take(call, msg, false) ||
		    media_update(call)) {
			call->scode = 488;
			call->state = CALL_STATE_ESTABLISHED;
			call_hangup(call, 0, "488 Not Acceptable Here");
			return;
		}
	}

	if (call->state == CALL_STATE_INCOMING) {
		call->state = CALL_STATE_ESTABLISHED;
		call->answered = false;
		call->time_est = tmr_jiffies();
		emit(call, BEVENT_CALL_ESTABLISHED, msg, NULL);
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

	err = target_set(call, msg);
	if (offer && sdp_take(call, msg, true)) {
		(void)sip_treply(NULL, call->sip, msg, 488,
				 "Not Acceptable Here");
		return;
	}
	if (offer && media_update(call)) {
		(void)sip_treply(NULL, call->sip, msg, 488,
				 "Not Acceptable Here");
		return;
	}

	err = sdp_encode(&desc, call->sdp, !offer);
	if (!err)
		err = reply_2xx(call, &st, msg, desc);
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
		emit(call, BEVENT_CALL_DTMF_START, msg, key);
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

	if (rsn)
		call_end(call, "%r", &rsn->val);
	else
		call_end(call, "Remote hangup");
}


static bool request_handler(const struct sip_msg *msg, void *arg)
{
	struct call *call;
	(void)arg;

	if (!pl_strcmp(&msg->met, "INVITE") && !pl_isset(&msg->to.tag)) {
		(void)bevent_emit(BEVENT_SIPSESS_CONN, NULL, NULL, msg, NULL);
		return true;
	}

	if (pl_strcmp(&msg->met, "ACK") && pl_strcmp(&msg->met, "BYE") &&
	    pl_strcmp(&msg->met, "INVITE") && pl_strcmp(&msg->met, "INFO"))
		return false;

	call = find_dialog(msg);
	if (!call) {
		if (pl_strcmp(&msg->met, "ACK"))
			(void)sip_treply(NULL, cl.sip, msg, 481,
					 "Call/Transaction Does Not Exist");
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
	else
		handle_info(call, msg);

	mem_deref(call);
	return true;
}


/*
 * Starting calls
 */

/**
 * Allocate an outgoing call (not sent yet)
 *
 * @param callp      Pointer to the new call
 * @param ua         User agent
 * @param vmode      Video mode (unused, audio only)
 * @param msg        Unused
 * @param xcall      Unused
 * @param local_uri  Local URI for From, or NULL for the account's
 * @param use_rtp    Unused
 *
 * @return 0 if success, otherwise errorcode
 */
int ua_call_alloc(struct call **callp, struct ua *ua, int vmode,
		  const struct sip_msg *msg, struct call *xcall,
		  const char *local_uri, bool use_rtp)
{
	struct call *call;
	int err;
	(void)vmode;
	(void)msg;
	(void)xcall;
	(void)use_rtp;

	if (!callp || !ua || !cl.sip)
		return EINVAL;

	call = call_new(ua);
	if (!call)
		return ENOMEM;

	call->outgoing = true;
	err = local_ids(call);
	err |= str_dup(&call->luri, str_isset(local_uri) ? local_uri
		       : account_aor(ua_account(ua)));
	err |= re_sdprintf(&call->callid, "%016llx",
			   (unsigned long long)rand_u64());
	err |= re_sdprintf(&call->ltag, "%016llx",
			   (unsigned long long)rand_u64());
	if (!err)
		err = digauth_alloc(&call->auth,
				    account_auth_user(ua_account(ua))
				    ? account_auth_user(ua_account(ua))
				    : call->cuser,
				    account_auth_pass_int(ua_account(ua)));
	if (!err)
		err = media_alloc(call);

	if (err) {
		mem_deref(call);
		return err;
	}

	list_append(&cl.calls, &call->le, call);
	*callp = call;

	return 0;
}


/**
 * Preset the Call-ID of a call before its INVITE
 *
 * @param call    Call
 * @param callid  16 lower-case hexadecimal digits
 *
 * @return 0, EINVAL for another form, EALREADY once the INVITE is out
 */
int call_set_callid(struct call *call, const char *callid)
{
	if (!call || !callid || strlen(callid) != CALL_CALLID_LEN)
		return EINVAL;
	for (const char *p = callid; *p; p++)
		if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f')))
			return EINVAL;
	if (call->state != CALL_STATE_IDLE && call->state !=
	    CALL_STATE_OUTGOING)
		return EALREADY;

	mem_deref(call->callid);
	return str_dup(&call->callid, callid);
}


/**
 * Send the call's INVITE again (another server, same Call-ID)
 *
 * @param call  Outgoing call not yet answered
 *
 * @return 0 if success, otherwise errorcode
 */
int send_invite(struct call *call)
{
	if (!call || !call->outgoing || !call->rtarget)
		return EINVAL;
	if (call->state != CALL_STATE_OUTGOING &&
	    call->state != CALL_STATE_IDLE)
		return EALREADY;

	call->rtag = (char *)mem_deref(call->rtag);
	digauth_reset(call->auth);
	call->auth_tries = 0;

	return initial_invite(call);
}


/**
 * Move an outgoing call that had no answer to another server: the INVITE
 * goes again, with the same Call-ID, through that server's proxy
 *
 * @param call  Call started by call_connect(), still outgoing
 * @param ix    Server index (0 primary, 1 backup)
 *
 * @return 0 if success, EINVAL when the call cannot move, errorcode
 */
int call_switch_server(struct call *call, unsigned ix)
{
	if (!call || !call->outgoing || call->failed_over ||
	    call->state != CALL_STATE_OUTGOING || ix > 1 ||
	    !account_outbound(ua_account(call->ua), ix))
		return EINVAL;

	call->failed_over = true;
	call->server = ix;
	call->got_response = false;
	call->req = (struct sip_request *)mem_deref(call->req);

	return send_invite(call);
}


bool call_failed_over(const struct call *call)
{
	return call ? call->failed_over : false;
}


unsigned call_server(const struct call *call)
{
	return call ? call->server : 0;
}


bool call_got_response(const struct call *call)
{
	return call ? call->got_response : false;
}


/**
 * Start an allocated call towards a URI
 *
 * @param call   Call from ua_call_alloc()
 * @param paddr  Target URI (may hold a display name: "Name" <uri>)
 *
 * @return 0 if success, otherwise errorcode
 */
int call_connect(struct call *call, const struct pl *paddr)
{
	struct sip_addr addr;
	int err;

	if (!call || !paddr || !pl_isset(paddr))
		return EINVAL;
	if (call->state != CALL_STATE_IDLE)
		return EALREADY;

	if (!sip_addr_decode(&addr, paddr)) {
		err = pl_strdup(&call->ruri, &addr.auri);
		if (!err && pl_isset(&addr.dname))
			err = pl_strdup(&call->rname, &addr.dname);
	}
	else {
		struct uri uri;
		if (uri_decode(&uri, paddr))
			return EINVAL;
		err = pl_strdup(&call->ruri, paddr);
	}
	if (!err)
		err = str_dup(&call->rtarget, call->ruri);
	if (err)
		return err;

	call->server = account_failover(ua_account(call->ua))
		? account_server(ua_account(call->ua)) : 0;
	sipua_log(1, "call: connecting to '%r'..\n", paddr);

	err = initial_invite(call);
	if (err)
		return err;

	call->state = CALL_STATE_OUTGOING;
	emit(call, BEVENT_CALL_OUTGOING, NULL, call->ruri);

	return 0;
}


/**
 * Allocate and start an outgoing call
 *
 * @param ua        User agent
 * @param callp     Pointer to the new call (may be NULL)
 * @param from_uri  Local URI, or NULL for the account's
 * @param uri       Target URI
 * @param vmode     Video mode (unused)
 *
 * @return 0 if success, otherwise errorcode
 */
int ua_connect(struct ua *ua, struct call **callp, const char *from_uri,
	       const char *uri, int vmode)
{
	struct call *call = NULL;
	struct pl pl;
	int err;

	if (!ua || !str_isset(uri))
		return EINVAL;

	err = ua_call_alloc(&call, ua, vmode, NULL, NULL, from_uri, true);
	if (err)
		return err;

	pl_set_str(&pl, uri);
	err = call_connect(call, &pl);
	if (err) {
		mem_deref(call);
		return err;
	}

	if (callp)
		*callp = call;

	return 0;
}


/**
 * The user agent an incoming request is for: the Request-URI's user
 * against each account's user, else the To user
 *
 * @param msg  Request
 *
 * @return User agent, or NULL
 */
struct ua *uag_find_msg(const struct sip_msg *msg)
{
	if (!msg)
		return NULL;

	for (int pass = 0; pass < 2; pass++) {
		const struct pl *user = pass ? &msg->to.uri.user
			: &msg->uri.user;

		for (struct le *le = list_head(uag_list()); le;
		     le = le->next) {
			struct ua *ua = (struct ua *)le->data;
			const struct uri *luri =
				account_luri(ua_account(ua));

			if (luri && pl_isset(user) &&
			    !pl_cmp(user, &luri->user))
				return ua;
		}
	}

	return NULL;
}


struct call *uag_call_find(const char *id)
{
	if (!str_isset(id))
		return NULL;

	for (struct le *le = cl.calls.head; le; le = le->next) {
		struct call *call = (struct call *)le->data;
		if (!str_cmp(call->callid, id))
			return call;
	}

	return NULL;
}


struct list *call_list(void)
{
	return &cl.calls;
}


/**
 * Start listening for INVITE, ACK, BYE and INFO
 *
 * @param sip  SIP stack
 *
 * @return 0 if success, otherwise errorcode
 */
int call_layer_init(struct sip *sip)
{
	if (!sip)
		return EINVAL;

	cl.sip = sip;

	return sip_listen(&cl.lsnr, sip, true, request_handler, NULL);
}


/** End every call at once and stop listening */
void call_layer_close(void)
{
	struct le *le;

	while ((le = cl.calls.head)) {
		struct call *call = (struct call *)le->data;
		call_hangup(call, 0, "Shutdown");
		if (cl.calls.head == le) {
			list_unlink(le);
			mem_deref(call);
		}
	}

	list_flush(&cl.ending);
	cl.xhdr = (char *)mem_deref(cl.xhdr);
	cl.lsnr = (struct sip_lsnr *)mem_deref(cl.lsnr);
	cl.sip = NULL;
}


/*
 * Accessors
 */

const char *call_id(const struct call *call)
{
	return call ? call->callid : NULL;
}


enum call_state call_state(const struct call *call)
{
	return call ? call->state : CALL_STATE_IDLE;
}


const char *call_peeruri(const struct call *call)
{
	return call ? call->ruri : NULL;
}


const char *call_peername(const struct call *call)
{
	return call ? call->rname : NULL;
}


const char *call_localuri(const struct call *call)
{
	return call ? call->luri : NULL;
}


uint32_t call_duration(const struct call *call)
{
	if (!call || !call->time_est)
		return 0;

	return (uint32_t)((tmr_jiffies() - call->time_est) / 1000);
}


uint16_t call_scode(const struct call *call)
{
	return call ? call->scode : 0;
}


bool call_is_outgoing(const struct call *call)
{
	return call ? call->outgoing : false;
}


bool call_is_onhold(const struct call *call)
{
	return call ? call->hold_local : false;
}


bool call_is_remote_hold(const struct call *call)
{
	return call ? call->hold_remote : false;
}


struct audio *call_audio(const struct call *call)
{
	return call ? call->audio : NULL;
}


struct ua *call_get_ua(const struct call *call)
{
	return call ? call->ua : NULL;
}


const struct sip_msg *call_invite_msg(const struct call *call)
{
	return call ? call->inv : NULL;
}


const char *call_state_name(enum call_state st)
{
	switch (st) {

	case CALL_STATE_INCOMING:    return "incoming";
	case CALL_STATE_OUTGOING:    return "outgoing";
	case CALL_STATE_RINGING:     return "ringing";
	case CALL_STATE_EARLY:       return "early";
	case CALL_STATE_ESTABLISHED: return "established";
	case CALL_STATE_TERMINATED:  return "ended";
	default:                     return "unknown";
	}
}


const struct sa *call_media_raddr(const struct call *call)
{
	return call && sa_isset(&call->media_raddr, SA_ALL)
		? &call->media_raddr : NULL;
}
