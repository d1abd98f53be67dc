/**
 * @file sub.cpp  SIP event subscriptions of a line (RFC 6665)
 *
 * The SUBSCRIBE dialog is ours (sipdlg): its refreshes go to the remote
 * target the server gave in its Contact, through the line's outbound
 * proxy as the first hop. NOTIFYs are matched by Call-ID and our tag; one
 * that comes before the 2xx (RFC 6665 4.1.2.4) establishes the dialog.
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/sub.h"
#include "sip/sub_int.h"


enum {
	AUTH_TRIES = 3,        /* challenges answered in a row          */
	REFRESH_MIN = 5,       /* shortest refresh interval [s]         */
};

/*
 * States: sending (no final answer yet), established (2xx or NOTIFY),
 * terminated (the close handler ran; nothing more is sent).
 */
struct evsub {
	struct le le;              /* in subs.l, for NOTIFY matching     */
	struct ua *ua;             /* not referenced: see ua_alive()     */
	struct sipdlg *dlg;
	struct digauth *auth;
	struct sip_request *req;
	struct tmr tmr;
	char *event;
	char *target;
	char *rtarget;             /* the server's Contact, once known  */
	char *hdrs;
	char *cuser;
	char contact[160];         /* our Contact of the last request   */
	uint32_t expires;          /* [s] asked for                      */
	bool refer;                /* a REFER's implicit subscription    */
	unsigned auth_tries;
	bool established;
	bool terminated;
	evsub_notify_h *notifyh;
	evsub_close_h *closeh;
	void *arg;
};

static struct {
	struct list l;
	struct sip *sip;
	struct sip_lsnr *lsnr;
} subs;


static int send_subscribe(struct evsub *sub, uint32_t expires);


/* A user agent may go while a subscription still points at it: only
 * one that is still in the list is used. */
bool evsub_ua_alive(const struct ua *ua)
{
	for (struct le *le = list_head(uag_list()); ua && le; le = le->next) {
		if (le->data == ua)
			return true;
	}

	return false;
}


static void dummy_notify(const struct sip_msg *msg, void *arg)
{
	(void)msg;
	(void)arg;
}


static void dummy_close(int err, uint16_t scode, void *arg)
{
	(void)err;
	(void)scode;
	(void)arg;
}


static void unsub_resp(int err, const struct sip_msg *msg, void *arg)
{
	(void)err;
	(void)msg;
	(void)arg;
}


/* The un-SUBSCRIBE of a released subscription: sent once, answers
 * ignored */
static void unsubscribe(struct evsub *sub)
{
	char *route = NULL;
	struct uri uri;
	bool dst = false;
	struct mbuf *mb;
	const char *ruri = sub->rtarget ? sub->rtarget : sub->target;
	int err;

	if (!subs.sip || !evsub_ua_alive(sub->ua) || !sub->contact[0])
		return;

	mb = mbuf_alloc(512);
	if (!mb)
		return;

	err = sipdlg_encode(mb, sub->dlg, sipdlg_next_lseq(sub->dlg),
			    "SUBSCRIBE");
	digauth_new_attempt(sub->auth);
	if (!err && digauth_has_challenge(sub->auth))
		err = digauth_encode(mb, sub->auth, "SUBSCRIBE", ruri);
	if (!err)
		err = evsub_first_hop(sub->ua, &route, &uri, &dst);
	if (!err)
		err = sip_requestf(NULL, subs.sip, true, "SUBSCRIBE", ruri,
				   dst ? &uri : NULL, NULL, NULL,
				   unsub_resp, NULL,
				   "%b%s%s%s"
				   "Contact: <%s>\r\n"
				   "Event: %s\r\n"
				   "Expires: 0\r\n"
				   "Content-Length: 0\r\n\r\n",
				   mb->buf, mb->end,
				   route ? "Route: <" : "",
				   route ? route : "",
				   route ? ";lr>\r\n" : "",
				   sub->contact, sub->event);

	mem_deref(route);
	mem_deref(mb);
}


static void destructor(void *arg)
{
	struct evsub *sub = (struct evsub *)arg;

	tmr_cancel(&sub->tmr);
	list_unlink(&sub->le);
	if (sub->established && !sub->terminated && !sub->refer)
		unsubscribe(sub);

	mem_deref(sub->req);
	mem_deref(sub->dlg);
	mem_deref(sub->auth);
	mem_deref(sub->event);
	mem_deref(sub->target);
	mem_deref(sub->rtarget);
	mem_deref(sub->hdrs);
	mem_deref(sub->cuser);
}


/* Report the end once; the owner may release the subscription in its
 * handler */
static void terminate(struct evsub *sub, int err, uint16_t scode)
{
	if (sub->terminated)
		return;

	sub->terminated = true;
	tmr_cancel(&sub->tmr);
	sub->closeh(err, scode, sub->arg);
}


static void refresh_handler(void *arg)
{
	struct evsub *sub = (struct evsub *)arg;
	int err;

	if (!evsub_ua_alive(sub->ua)) {
		terminate(sub, ENOENT, 0);
		return;
	}

	digauth_new_attempt(sub->auth);
	sub->auth_tries = 0;
	err = send_subscribe(sub, sub->expires);
	if (err)
		terminate(sub, err, 0);
}


/* Refresh a little before the granted time runs out */
static void refresh_start(struct evsub *sub, uint32_t granted)
{
	uint32_t s = granted > 64 ? granted - 32 : granted * 9 / 10;

	if (s < REFRESH_MIN)
		s = REFRESH_MIN;

	tmr_start(&sub->tmr, (uint64_t)s * 1000, refresh_handler, sub);
}


static int take_target(struct evsub *sub, const struct sip_msg *msg)
{
	const struct sip_hdr *hdr = sip_msg_hdr(msg, SIP_HDR_CONTACT);
	struct sip_addr addr;

	if (sub->rtarget || !hdr || sip_addr_decode(&addr, &hdr->val))
		return 0;

	return pl_strdup(&sub->rtarget, &addr.auri);
}


static void response_handler(int err, const struct sip_msg *msg, void *arg)
{
	struct evsub *sub = (struct evsub *)arg;
	const struct sip_hdr *hdr;

	if (sub->terminated)
		return;

	if (err || !msg) {
		terminate(sub, err ? err : EPROTO, 0);
		return;
	}

	if (msg->scode < 200)
		return;

	if (msg->scode < 300) {
		uint32_t granted = sub->expires;

		if (pl_isset(&msg->expires))
			granted = pl_u32(&msg->expires);
		if (granted > sub->expires)
			granted = sub->expires;

		(void)sipdlg_update(sub->dlg, msg);
		(void)take_target(sub, msg);
		sub->established = true;
		sub->auth_tries = 0;
		if (granted)
			refresh_start(sub, granted);
		return;
	}

	if ((msg->scode == 401 || msg->scode == 407) &&
	    sub->auth_tries < AUTH_TRIES &&
	    !digauth_challenge(sub->auth, msg)) {
		++sub->auth_tries;
		if (!send_subscribe(sub, sub->expires))
			return;
	}

	hdr = sip_msg_hdr(msg, SIP_HDR_MIN_EXPIRES);
	if (msg->scode == 423 && hdr && !sub->refer &&
	    pl_u32(&hdr->val) > sub->expires) {
		sub->expires = pl_u32(&hdr->val);
		if (!send_subscribe(sub, sub->expires))
			return;
	}

	/* a refresh the server does not know ends it, as any refusal */
	terminate(sub, 0, msg->scode);
}


static int send_handler(enum sip_transp tp, const struct sa *src,
			const struct sa *dst, struct mbuf *mb, void *arg)
{
	struct evsub *sub = (struct evsub *)arg;
	(void)dst;

	(void)re_snprintf(sub->contact, sizeof(sub->contact), "sip:%s@%J%s",
			  sub->cuser, src, sip_transp_param(tp));

	return mbuf_printf(mb, "Contact: <%s>\r\n", sub->contact);
}


static int send_subscribe(struct evsub *sub, uint32_t expires)
{
	const char *met = sub->refer ? "REFER" : "SUBSCRIBE";
	const char *ruri = sub->rtarget ? sub->rtarget : sub->target;
	char *route = NULL, *evh = NULL;
	struct uri uri;
	bool dst = false;
	struct mbuf *mb;
	int err;

	if (!subs.sip)
		return ENOTCONN;
	if (!evsub_ua_alive(sub->ua))
		return ENOENT;

	mb = mbuf_alloc(512);
	if (!mb)
		return ENOMEM;

	err = sipdlg_encode(mb, sub->dlg, sipdlg_next_lseq(sub->dlg), met);
	if (!err && digauth_has_challenge(sub->auth))
		err = digauth_encode(mb, sub->auth, met, ruri);
	if (!err)
		err = evsub_first_hop(sub->ua, &route, &uri, &dst);
	if (err)
		goto out;

	/* a REFER's subscription is implicit: no Event, no Expires */
	if (!sub->refer)
		err = re_sdprintf(&evh, "Event: %s\r\nExpires: %u\r\n",
				  sub->event, expires);
	if (err)
		goto out;

	sub->req = (struct sip_request *)mem_deref(sub->req);
	err = sip_requestf(&sub->req, subs.sip, true, met, ruri,
			   dst ? &uri : NULL, NULL, send_handler,
			   response_handler, sub,
			   "%b%s%s%s"
			   "%s"
			   "%s"
			   "Allow: " SIPUA_ALLOW "\r\n"
			   "Content-Length: 0\r\n\r\n",
			   mb->buf, mb->end,
			   route ? "Route: <" : "",
			   route ? route : "",
			   route ? ";lr>\r\n" : "",
			   evh ? evh : "", sub->hdrs ? sub->hdrs : "");
 out:
	mem_deref(evh);
	mem_deref(route);
	mem_deref(mb);
	return err;
}


/**
 * Subscribe from a line's address of record
 *
 * @param subp     Pointer to allocated subscription
 * @param ua       The line
 * @param prm      Event package, target, expiry, extra headers
 * @param notifyh  NOTIFY handler, may be NULL
 * @param closeh   Close handler, may be NULL
 * @param arg      Handler argument
 *
 * @return 0 if the SUBSCRIBE was sent, otherwise errorcode
 */
int evsub_alloc(struct evsub **subp, struct ua *ua,
		 const struct evsub_prm *prm, evsub_notify_h *notifyh,
		 evsub_close_h *closeh, void *arg)
{
	const struct account *acc = ua_account(ua);
	struct evsub *sub;
	int err;

	if (!subp || !acc || !prm || !str_isset(prm->event))
		return EINVAL;
	if (prm->method && str_casecmp(prm->method, "SUBSCRIBE") &&
	    str_casecmp(prm->method, "REFER"))
		return EINVAL;
	if (!subs.sip)
		return ENOTCONN;

	sub = (struct evsub *)mem_zalloc(sizeof(*sub), destructor);
	if (!sub)
		return ENOMEM;

	sub->ua = ua;
	sub->refer = prm->method && !str_casecmp(prm->method, "REFER");
	sub->expires = sub->refer ? 0 : prm->expires;
	sub->notifyh = notifyh ? notifyh : dummy_notify;
	sub->closeh = closeh ? closeh : dummy_close;
	sub->arg = arg;

	err = str_dup(&sub->event, prm->event);
	if (!err)
		err = str_dup(&sub->target, str_isset(prm->target)
			      ? prm->target : account_aor(acc));
	if (!err && str_isset(prm->hdrs))
		err = str_dup(&sub->hdrs, prm->hdrs);
	if (!err)
		err = pl_strdup(&sub->cuser, &account_luri(acc)->user);
	if (!err)
		err = sipdlg_alloc(&sub->dlg, sub->target,
				   account_display_name(acc),
				   account_aor(acc));
	if (!err)
		err = digauth_alloc(&sub->auth, account_auth_user(acc)
				    ? account_auth_user(acc) : sub->cuser,
				    account_auth_pass_int(acc));
	if (!err)
		err = send_subscribe(sub, sub->expires);
	if (err)
		goto out;

	list_append(&subs.l, &sub->le, sub);

 out:
	if (err)
		mem_deref(sub);
	else
		*subp = sub;

	return err;
}


/**
 * A user agent is being destroyed: its subscriptions end at once, without
 * a request or a call of their handlers; their owners release them
 *
 * @param ua  User agent
 */
void evsub_ua_gone(const struct ua *ua)
{
	for (struct le *le = subs.l.head; ua && le; le = le->next) {
		struct evsub *sub = (struct evsub *)le->data;

		if (sub->ua != ua)
			continue;

		sub->terminated = true;
		sub->ua = NULL;
		tmr_cancel(&sub->tmr);
		sub->req = (struct sip_request *)mem_deref(sub->req);
	}
}


/** True until the subscription has ended */
bool evsub_active(const struct evsub *sub)
{
	return sub ? !sub->terminated : false;
}


struct ua *evsub_ua(const struct evsub *sub)
{
	return sub ? sub->ua : NULL;
}


static struct evsub *find_notify(const struct sip_msg *msg)
{
	for (struct le *le = subs.l.head; le; le = le->next) {
		struct evsub *sub = (struct evsub *)le->data;

		if (!pl_strcmp(&msg->callid, sipdlg_callid(sub->dlg)) &&
		    !pl_strcmp(&msg->to.tag, sipdlg_ltag(sub->dlg)))
			return sub;
	}

	return NULL;
}


/* "active;expires=N", "pending", "terminated;reason=x" */
static void subscription_state(struct evsub *sub, const struct sip_msg *msg,
			       bool *endp)
{
	const struct sip_hdr *hdr = sip_msg_hdr(msg,
						SIP_HDR_SUBSCRIPTION_STATE);
	struct pl state, params, val;

	*endp = false;
	if (!hdr || re_regex(hdr->val.p, hdr->val.l, "[^; \t]+[^]*",
			     &state, &params))
		return;

	if (!pl_strcasecmp(&state, "terminated")) {
		*endp = true;
		return;
	}

	if (!msg_param_decode(&params, "expires", &val) && pl_u32(&val) &&
	    pl_u32(&val) < sub->expires)
		refresh_start(sub, pl_u32(&val));
}


/* NOTIFYs in the dialog of one of our subscriptions */
static bool notify_handler(const struct sip_msg *msg, void *arg)
{
	const struct sip_hdr *ev;
	struct evsub *sub;
	bool end;
	(void)arg;

	if (pl_strcmp(&msg->met, "NOTIFY") || !pl_isset(&msg->to.tag))
		return false;

	sub = find_notify(msg);
	if (!sub)
		return false;

	ev = sip_msg_hdr(msg, SIP_HDR_EVENT);
	if (!ev || !evsub_event_is(&ev->val, sub->event)) {
		(void)sip_treply(NULL, subs.sip, msg, 489, "Bad Event");
		return true;
	}

	if (sub->terminated) {
		(void)sip_treply(NULL, subs.sip, msg, 481,
				 "Subscription Does Not Exist");
		return true;
	}

	(void)sip_treply(NULL, subs.sip, msg, 200, "OK");

	if (!sipdlg_rtag(sub->dlg))
		(void)sipdlg_set_rtag(sub->dlg, &msg->from.tag);
	(void)take_target(sub, msg);
	sub->established = true;

	mem_ref(sub);
	subscription_state(sub, msg, &end);
	sub->notifyh(msg, sub->arg);
	if (end)
		terminate(sub, ECONNRESET, 0);
	mem_deref(sub);

	return true;
}


/**
 * Whether an Event header value names a package: the name (any case)
 * followed by the end, ";" or a blank
 *
 * @param val    Event header value
 * @param event  Package name
 *
 * @return true when it does
 */
bool evsub_event_is(const struct pl *val, const char *event)
{
	size_t n = str_len(event);
	char c;

	if (!val || !n || val->l < n || strncasecmp(val->p, event, n))
		return false;

	if (val->l == n)
		return true;

	c = val->p[n];
	return c == ';' || c == ' ' || c == '\t';
}


/**
 * Start the subscription layer on the SIP stack (ua_init)
 *
 * @param sip  SIP stack
 *
 * @return 0 if success, otherwise errorcode
 */
int evsub_layer_init(struct sip *sip)
{
	if (!sip)
		return EINVAL;

	subs.sip = sip;

	return sip_listen(&subs.lsnr, sip, true, notify_handler, NULL);
}


/** Stop listening; subscriptions still held send nothing more */
void evsub_layer_close(void)
{
	struct le *le;

	while ((le = subs.l.head)) {
		struct evsub *sub = (struct evsub *)le->data;

		list_unlink(le);
		sub->terminated = true;
		tmr_cancel(&sub->tmr);
		sub->req = (struct sip_request *)mem_deref(sub->req);
	}

	subs.lsnr = (struct sip_lsnr *)mem_deref(subs.lsnr);
	subs.sip = NULL;
}


struct sip *evsub_sip(void)
{
	return subs.sip;
}
