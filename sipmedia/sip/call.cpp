/**
 * @file call.cpp  Calls: INVITE sessions on libre's transaction layer
 *
 * One object per INVITE dialog: its life cycle, the list of calls, the
 * starting of outgoing calls and the accessors. The caller side
 * (call_uac.cpp) answers each 2xx with ACK; the callee side (call_uas.cpp)
 * keeps its server transaction for provisional responses and CANCEL and
 * retransmits its 2xx itself until the ACK arrives; call_dlg.cpp holds the
 * dialog, BYE and hang-up, call_req.cpp the re-INVITE, INFO and DTMF it
 * sends, call_media.cpp the audio and SDP, call_udp.cpp what UDP needs.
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
#include "menc/menc.h"
#include "sip/call_int.h"


struct call_layer callg;


static void destructor(void *arg)
{
	struct call *call = (struct call *)arg;

	tmr_cancel(&call->tmr_2xx);
	tmr_cancel(&call->tmr_free);
	tmr_cancel(&call->tmr_491);
	tmr_cancel(&call->tmr_bye);
	tmr_cancel(&call->tmr_ring);
	tmr_cancel(&call->tmr_target);
	tmr_cancel(&call->tmr_refer);
	list_unlink(&call->le);
	mem_deref(call->info_body);
	mem_deref(call->info_ctype);
	mem_deref(call->cancel_rsn);
	mem_deref(call->req);
	mem_deref(call->req2);
	mem_deref(call->req_probe);
	mem_deref(call->st);
	mem_deref(call->inv);
	mem_deref(call->ackmsg);
	mem_deref(call->resp2xx);
	mem_deref(call->auth);
	call_media_close(call);
	mem_deref(call->sdp);
	mem_deref(call->callid);
	mem_deref(call->ltag);
	mem_deref(call->rtag);
	mem_deref(call->luri);
	mem_deref(call->lname);
	mem_deref(call->ruri);
	mem_deref(call->rname);
	mem_deref(call->rpeer);
	mem_deref(call->rtarget);
	mem_deref(call->routes);
	mem_deref(call->route1);
	mem_deref(call->cuser);
	mem_deref(call->cid);
	mem_deref(call->xhdr);
	mem_deref(call->refer_to);
	mem_deref(call->req_refer);
	mem_deref(call->xfer_from);
	mem_deref(call->req_notify);
	if (call->early_prev)
		call->early_prev->early_of = NULL;
	if (call->early_of)
		call->early_of->early_prev = NULL;
	mem_deref(call->focus_uri);
}


struct call *call_new(struct ua *ua)
{
	struct call *call;

	call = (struct call *)mem_zalloc(sizeof(*call), destructor);
	if (!call)
		return NULL;

	call->ua = ua;
	call->sip = callg.sip;
	call->telev_pt = -1;
	call->pt_tx = call->pt_rx = -1;
	call->last_telev = -1;
	call->lseq = rand_u16();

	return call;
}


void call_emit(struct call *call, enum bevent_ev ev,
		 const struct sip_msg *msg, const char *text)
{
	/* a call placed for a peer's REFER reports back to the referrer */
	if (call->xfer_from)
		call_refer_progress(call, ev, text);

	(void)bevent_emit(ev, call->ua, call, msg, "%s", text ? text : "");
}


/* Release an ended call. While our re-INVITE's transaction is open the
 * call stays: its answer must find the dialog (a 2xx gets its ACK), and
 * releasing the request would cancel it. The answer, or its time-out,
 * releases the call then; a transaction that a provisional answer keeps
 * open gets ACK_WAIT more, then goes with the call. A 2xx we ACKed comes
 * again for as long as the far end's INVITE transaction waits for our ACK
 * (ACK_WAIT, RFC 3261 13.3.1.4): the dialog stays that long to ACK each
 * copy, its media released already. */
void call_free_handler(void *arg)
{
	struct call *call = (struct call *)arg;

	if (call->state == CALL_STATE_TERMINATED && call->reinv_out &&
	    !call->reinv_waited) {
		call->reinv_waited = true;
		tmr_start(&call->tmr_free, ACK_WAIT, call_free_handler, call);
		return;
	}

	const uint64_t since = tmr_jiffies() - call->ack_ms;
	if (call->state == CALL_STATE_TERMINATED && call->ack_ms &&
	    since < ACK_WAIT) {
		call_media_close(call);
		tmr_start(&call->tmr_free, ACK_WAIT - since,
			  call_free_handler, call);
		return;
	}

	mem_deref(call);
}


/* End the call: report it, leave the list, release it soon */
void call_end(struct call *call, const char *fmt, ...)
{
	char text[256] = "";
	va_list ap;

	if (call->state == CALL_STATE_TERMINATED)
		return;

	va_start(ap, fmt);
	(void)re_vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);

	/* a blind transfer's REFER that waited on our re-INVITE will never
	   go: the transfer fails, and says so while the call is still there
	   (the close of an attended transfer's call tells it already) */
	if (call->refer_after_reinv && !call->refer_replaces) {
		call->refer_after_reinv = false;
		call->refer_done = true;
		call_emit(call, BEVENT_CALL_TRANSFER_FAILED, NULL,
			  "REFER not sent");
		/* its handler may have hung the call up already */
		if (call->state == CALL_STATE_TERMINATED)
			return;
	}

	call->state = CALL_STATE_TERMINATED;
	if (!call->bye_after_ack)
		tmr_cancel(&call->tmr_2xx);
	tmr_cancel(&call->tmr_491);
	/* the media objects go with the call object, after the answer to
	   our BYE */
	call_media_stop(call);

	call_emit(call, BEVENT_CALL_CLOSED, NULL, text);

	list_unlink(&call->le);
	list_append(&callg.ending, &call->le, call);
	if (!call->bye_pending)
		tmr_start(&call->tmr_free, 0, call_free_handler, call);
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
 * @param xcall      The call whose peer asked for this one by REFER (its
 *                   progress is reported to that peer), or NULL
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
	(void)use_rtp;

	if (!callp || !ua || !callg.sip)
		return EINVAL;

	call = call_new(ua);
	if (!call)
		return ENOMEM;

	call->outgoing = true;
	err = call_local_ids(call);
	/* the custom headers as they are now go with every INVITE of this
	   call, also one sent again after a challenge or through the backup */
	if (callg.xhdr)
		err |= str_dup(&call->xhdr, callg.xhdr);
	if (xcall && xcall->refer_sub)
		err |= str_dup(&call->xfer_from, call_id(xcall));
	err |= str_dup(&call->luri, str_isset(local_uri) ? local_uri
		       : account_aor(ua_account(ua)));
	err |= re_sdprintf(&call->callid, "%016llx",
			   (unsigned long long)rand_u64());
	err |= re_sdprintf(&call->ltag, "%016llx",
			   (unsigned long long)rand_u64());
	if (!err)
		err = call_media_alloc(call);

	if (err) {
		mem_deref(call);
		return err;
	}

	list_append(&callg.calls, &call->le, call);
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

	return call_initial_invite(call);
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
	call->tstep = 0;
	tmr_cancel(&call->tmr_target);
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


/** True while the INVITE waits on a located target of its server that
 *  took over from one that did not answer, or has another to go to */
bool call_target_watch(const struct call *call)
{
	return call ? tmr_isrunning(&call->tmr_target) : false;
}


bool call_got_response(const struct call *call)
{
	return call ? call->got_response : false;
}


/**
 * Whether the call ended because the account's server never answered its
 * INVITE, not even with 100 Trying: the line is down, nobody was asked
 */
bool call_server_silent(const struct call *call)
{
	return call ? call->server_silent : false;
}


/* The headers of a target URI ("?a=b&c=d") never reach the INVITE, except
 * Replaces on a call placed for a REFER; a referred call goes only to a
 * sip or sips URI */
static int call_uri_headers(struct call *call)
{
	char *q = strchr(call->ruri, '?');
	char *x = NULL;
	int err = 0;

	if (call->xfer_from && strncasecmp(call->ruri, "sip:", 4) &&
	    strncasecmp(call->ruri, "sips:", 5))
		return EINVAL;
	if (!q)
		return 0;

	*q++ = '\0';
	while (call->xfer_from && *q && !x) {
		size_t n = strcspn(q, "&");
		const char *eq = (const char *)memchr(q, '=', n);
		struct pl val;

		if (eq && eq - q == 8 && !strncasecmp(q, "Replaces", 8)) {
			pl_set_str(&val, eq + 1);
			val.l = n - 9;
			err = re_sdprintf(&x, "Replaces: %H\r\n",
					  uri_header_unescape, &val);
			if (err)
				return err;
		}
		q += n;
		if (*q == '&')
			++q;
	}
	if (x && (strpbrk(x, "\r\n") - x) != (ptrdiff_t)strlen(x) - 2) {
		mem_deref(x);
		return EINVAL;
	}
	if (x) {
		char *all = NULL;
		err = re_sdprintf(&all, "%s%s", call->xhdr ? call->xhdr : "",
				  x);
		mem_deref(x);
		if (err)
			return err;
		mem_deref(call->xhdr);
		call->xhdr = all;
	}

	return 0;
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
		err = call_uri_headers(call);
	if (!err)
		err = str_dup(&call->rtarget, call->ruri);
	if (err)
		return err;

	call->server = account_failover(ua_account(call->ua))
		? account_server(ua_account(call->ua)) : 0;
	sipua_log(1, "call: connecting to '%r'..\n", paddr);

	err = call_initial_invite(call);
	if (err)
		return err;

	call->state = CALL_STATE_OUTGOING;
	call_emit(call, BEVENT_CALL_OUTGOING, NULL, call->ruri);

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

	for (struct le *le = callg.calls.head; le; le = le->next) {
		struct call *call = (struct call *)le->data;
		if (!str_cmp(call_id(call), id))
			return call;
	}

	return NULL;
}


struct list *call_list(void)
{
	return &callg.calls;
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

	callg.sip = sip;

	int err = sip_listen(&callg.lsnr, sip, true, call_request_handler,
			     NULL);
	if (!err)
		err = sip_listen(&callg.lsnr_resp, sip, false,
				 call_response_handler, NULL);

	return err;
}


/** End every call at once and stop listening */
void call_layer_close(void)
{
	struct le *le;

	while ((le = callg.calls.head)) {
		struct call *call = (struct call *)le->data;
		call_hangup(call, 0, "Shutdown");
		if (callg.calls.head == le) {
			list_unlink(le);
			mem_deref(call);
		}
	}

	/* a BYE still waiting on the answer to our re-INVITE goes now: the
	   peer is told, if not in the best order */
	for (le = callg.ending.head; le; le = le->next)
		call_bye_after_reinvite((struct call *)le->data);

	list_flush(&callg.ending);
	call_udp_close();
	menc_close();
	callg.xhdr = (char *)mem_deref(callg.xhdr);
	callg.lsnr = (struct sip_lsnr *)mem_deref(callg.lsnr);
	callg.lsnr_resp = (struct sip_lsnr *)mem_deref(callg.lsnr_resp);
	callg.sip = NULL;
}


/*
 * Accessors
 */

const char *call_id(const struct call *call)
{
	if (!call)
		return NULL;

	return call->cid ? call->cid : call->callid;
}


enum call_state call_state(const struct call *call)
{
	return call ? call->state : CALL_STATE_IDLE;
}


const char *call_peeruri(const struct call *call)
{
	if (!call)
		return NULL;

	/* the To of the dialog stays; the party now called is the peer */
	return call->rpeer ? call->rpeer : call->ruri;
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


/**
 * Keep the answer's Contact as the focus URI when it carries the feature
 * parameter "isfocus" in its header or URI parameters (RFC 4579)
 *
 * @param call  Outgoing call that is being established
 * @param msg   Its 2xx
 */
void call_take_focus_uri(struct call *call, const struct sip_msg *msg)
{
	const struct sip_hdr *hdr = sip_msg_hdr(msg, SIP_HDR_CONTACT);
	struct sip_addr addr;
	struct pl val;
	char *uri = NULL;

	if (!call || !hdr || sip_addr_decode(&addr, &hdr->val))
		return;
	if (msg_param_exists(&addr.params, "isfocus", &val) &&
	    msg_param_exists(&addr.uri.params, "isfocus", &val))
		return;
	if (pl_strdup(&uri, &addr.auri))
		return;

	mem_deref(call->focus_uri);
	call->focus_uri = uri;
}


/** The focus URI of an established outgoing call, or NULL */
const char *call_focus_uri(const struct call *call)
{
	return call ? call->focus_uri : NULL;
}


/**
 * Is the call's audio protected by the media encryption?
 *
 * @param call  Call
 *
 * @return true when the media is secure
 */
bool call_is_secure(const struct call *call)
{
	return call && call->menc ? menc_media_secure(call->menc) : false;
}


/**
 * Packet counters of the call's media encryption
 *
 * @param call  Call
 * @param st    Counters out (zero when the call has no encryption)
 */
void call_menc_stats(const struct call *call, struct menc_stats *st)
{
	if (!st)
		return;
	if (call && call->menc)
		menc_media_stats(call->menc, st);
	else
		memset(st, 0, sizeof(*st));
}
