/**
 * @file sub_req.cpp  What the subscribers of a line share: the first hop,
 *                    one-shot requests outside a dialog, the listener of
 *                    NOTIFYs outside a dialog and the re-subscription rule
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/call.h"
#include "sip/call_gate.h"
#include "sip/sub.h"
#include "sip/sub_int.h"


enum {
	ONESHOT_AUTH_TRIES = 1,   /* one challenge answered */
};


/**
 * A request of the line sent to its server (evsub_first_hop()) got no
 * answer at all: the line counts as not registered there (ua_server_silent)
 *
 * @param ua  The line (alive)
 */
void evsub_server_silent(struct ua *ua)
{
	const struct account *acc = ua_account(ua);
	unsigned ix = 0;

	if (ua_outbound(ua) && account_outbound(acc, account_server(acc)))
		ix = account_server(acc);

	ua_server_silent(ua, ix);
}


/**
 * The first hop of a request of the line outside a dialog: the line's
 * current outbound proxy (as a loose route, with the line's transport),
 * sent to the server its REGISTER client located when there is one
 *
 * @param ua      The line
 * @param routep  Route URI to free after sending, or NULL without an
 *                outbound proxy
 * @param dst     Where to send (decoded), when *dstp is set
 * @param dstp    True when dst is set (else the Request-URI decides)
 *
 * @return 0 if success, otherwise errorcode
 */
int evsub_first_hop(const struct ua *ua, char **routep, struct uri *dst,
		    bool *dstp)
{
	const struct account *acc = ua_account(ua);
	const char *ob = ua_outbound(ua);
	const char *dest;
	enum sip_transp tp;
	unsigned ix = 0;
	struct pl pl;
	int err = 0;

	*routep = NULL;
	*dstp = false;
	if (!acc)
		return EINVAL;

	tp = account_transport(acc);
	if (ob) {
		if (tp != SIP_TRANSP_NONE && tp != SIP_TRANSP_UDP &&
		    !strstr(ob, ";transport="))
			err = re_sdprintf(routep, "%s;transport=%s", ob,
					  sip_transp_name(tp));
		else
			err = str_dup(routep, ob);
		if (err)
			return err;
		if (account_outbound(acc, account_server(acc)))
			ix = account_server(acc);
	}

	dest = ua_server_dest(ua, ix);
	if (!dest && !*routep)
		return 0;

	pl_set_str(&pl, dest ? dest : *routep);
	err = uri_decode(dst, &pl);
	if (err)
		*routep = (char *)mem_deref(*routep);
	else
		*dstp = true;

	return err;
}


/**
 * The line's public contact address changed since the cache saw it: the
 * address of its first registered REGISTER client as the registrar saw
 * it. The cache takes every new address; the first one gives false.
 *
 * @param ua     The line
 * @param cache  The address last seen (zeroed at first)
 *
 * @return true when a cached address was set and differs
 */
bool ua_contact_addr_changed(const struct ua *ua, struct sa *cache)
{
	const struct sa *cur = NULL;
	bool had;

	if (!ua || !cache)
		return false;

	for (unsigned i = 0; i < ua_reg_count(ua) && !cur; i++) {
		if (ua_reg_ok(ua, i))
			cur = reg_paddr(ua_reg(ua, i));
	}

	if (!cur || !sa_isset(cur, SA_ALL) || sa_cmp(cur, cache, SA_ALL))
		return false;

	had = sa_isset(cache, SA_ALL);
	*cache = *cur;

	return had;
}


/**
 * After a successful registration: whether to subscribe (again)
 *
 * @param keep     The subscriber's state for the line
 * @param ua       The line
 * @param has_sub  The subscriber holds a subscription for it
 *
 * @return true to subscribe
 */
bool evsub_keep_due(struct evsub_keep *keep, const struct ua *ua,
		     bool has_sub)
{
	bool changed;

	if (!keep || keep->refused)
		return false;

	changed = ua_contact_addr_changed(ua, &keep->caddr);

	return !has_sub || changed;
}


/**
 * A subscription ended with a final status
 *
 * @param keep   The subscriber's state for the line
 * @param scode  Final status, 0 for none
 *
 * @return true when it is refused for good (400 or more, not 408)
 */
bool evsub_keep_closed(struct evsub_keep *keep, uint16_t scode)
{
	if (keep && scode >= 400 && scode != 408)
		keep->refused = true;

	return keep ? keep->refused : false;
}


/*
 * One-shot requests
 */

struct oneshot {
	struct ua *ua;
	struct sipdlg *dlg;
	struct digauth *auth;
	char *met;
	char *uri;
	char *text;
	unsigned tries;
	bool via_server;      /* it went to the line's server */
	ua_req_h *resph;
	ua_reply_h *replyh;
	void *arg;
};


static void oneshot_destructor(void *arg)
{
	struct oneshot *o = (struct oneshot *)arg;

	mem_deref(o->dlg);
	mem_deref(o->auth);
	mem_deref(o->met);
	mem_deref(o->uri);
	mem_deref(o->text);
}


static int oneshot_send(struct oneshot *o);


static void oneshot_resp(int err, const struct sip_msg *msg, void *arg)
{
	struct oneshot *o = (struct oneshot *)arg;

	if (!err && msg && msg->scode < 200)
		return;

	if (!err && msg && (msg->scode == 401 || msg->scode == 407) &&
	    o->tries < ONESHOT_AUTH_TRIES && evsub_ua_alive(o->ua) &&
	    !digauth_challenge(o->auth, msg)) {
		++o->tries;
		if (!oneshot_send(o))
			return;
	}

	/* no answer at all from the line's server: the line is down */
	if ((err || !msg) && o->via_server && evsub_ua_alive(o->ua))
		evsub_server_silent(o->ua);

	if (o->replyh)
		o->replyh(err, err ? NULL : msg, o->arg);
	else
		o->resph(err, err || !msg ? 0 : msg->scode, o->arg);
	mem_deref(o);
}


static int oneshot_send(struct oneshot *o)
{
	struct sip *sip = evsub_sip();
	char *route = NULL;
	struct uri uri;
	bool dst = false;
	struct mbuf *mb;
	int err;

	if (!sip)
		return ENOTCONN;

	mb = mbuf_alloc(512);
	if (!mb)
		return ENOMEM;

	err = sipdlg_encode(mb, o->dlg, sipdlg_next_lseq(o->dlg), o->met);
	if (!err && digauth_has_challenge(o->auth))
		err = digauth_encode(mb, o->auth, o->met, o->uri);
	if (!err)
		err = evsub_first_hop(o->ua, &route, &uri, &dst);
	o->via_server = dst;
	if (!err)
		err = sip_requestf(NULL, sip, true, o->met, o->uri,
				   dst ? &uri : NULL, NULL, NULL,
				   oneshot_resp, o,
				   "%b%s%s%s%s",
				   mb->buf, mb->end,
				   route ? "Route: <" : "",
				   route ? route : "",
				   route ? ";lr>\r\n" : "", o->text);

	mem_deref(route);
	mem_deref(mb);
	return err;
}


static int oneshot_start(struct ua *ua, const char *met, const char *uri,
			 const char *hdrs_body, ua_req_h *resph,
			 ua_reply_h *replyh, void *arg);


static void dummy_resp(int err, uint16_t scode, void *arg)
{
	(void)err;
	(void)scode;
	(void)arg;
}


/**
 * Send one request outside a dialog from the line's address of record
 * through its first hop; one challenge is answered with the line's
 * credentials. The result handler runs once, unless sending fails here.
 *
 * @param ua         The line
 * @param met        Method
 * @param uri        Request-URI (and To)
 * @param hdrs_body  The further headers, Content-Length, the empty line
 *                   and the body
 * @param resph      Result handler, may be NULL
 * @param arg        Handler argument
 *
 * @return 0 if sent, otherwise errorcode
 */
int ua_request_send(struct ua *ua, const char *met, const char *uri,
		    const char *hdrs_body, ua_req_h *resph, void *arg)
{
	return oneshot_start(ua, met, uri, hdrs_body, resph, NULL, arg);
}


/**
 * Send an OPTIONS request outside a dialog from the line, as
 * ua_request_send() does; the handler sees the whole final response
 *
 * @param ua     The line
 * @param uri    Request-URI
 * @param replyh Reply handler (called once unless sending fails here)
 * @param arg    Handler argument
 *
 * @return 0 if sent, otherwise errorcode
 */
int ua_options_send(struct ua *ua, const char *uri, ua_reply_h *replyh,
		    void *arg)
{
	if (!replyh)
		return EINVAL;

	return oneshot_start(ua, "OPTIONS", uri,
			     "Accept: application/sdp\r\n"
			     "Content-Length: 0\r\n\r\n", NULL, replyh, arg);
}


static int oneshot_start(struct ua *ua, const char *met, const char *uri,
			 const char *hdrs_body, ua_req_h *resph,
			 ua_reply_h *replyh, void *arg)
{
	const struct account *acc = ua_account(ua);
	struct oneshot *o;
	char *cuser = NULL;
	int err;

	if (!acc || !str_isset(met) || !str_isset(uri) || !hdrs_body)
		return EINVAL;

	o = (struct oneshot *)mem_zalloc(sizeof(*o), oneshot_destructor);
	if (!o)
		return ENOMEM;

	o->ua = ua;
	o->resph = resph ? resph : dummy_resp;
	o->replyh = replyh;
	o->arg = arg;

	err = str_dup(&o->met, met);
	if (!err)
		err = str_dup(&o->uri, uri);
	if (!err)
		err = str_dup(&o->text, hdrs_body);
	if (!err)
		err = pl_strdup(&cuser, &account_luri(acc)->user);
	if (!err)
		err = sipdlg_alloc(&o->dlg, uri, account_display_name(acc),
				   account_aor(acc));
	if (!err)
		err = digauth_alloc(&o->auth, account_auth_user(acc)
				    ? account_auth_user(acc) : cuser,
				    account_auth_pass_int(acc));
	if (!err)
		err = oneshot_send(o);

	mem_deref(cuser);
	if (err)
		mem_deref(o);

	return err;
}


/*
 * NOTIFYs outside a dialog
 */

struct notify_lsnr {
	struct sip_lsnr *lsnr;
	char *event;
	notify_lsnr_h *h;
	void *arg;
};


static void lsnr_destructor(void *arg)
{
	struct notify_lsnr *l = (struct notify_lsnr *)arg;

	mem_deref(l->lsnr);
	mem_deref(l->event);
}


static bool lsnr_handler(const struct sip_msg *msg, void *arg)
{
	struct notify_lsnr *l = (struct notify_lsnr *)arg;
	const struct sip_hdr *ev;
	struct ua *ua;

	if (pl_strcmp(&msg->met, "NOTIFY") || pl_isset(&msg->to.tag))
		return false;

	ev = sip_msg_hdr(msg, SIP_HDR_EVENT);
	if (!ev || !evsub_event_is(&ev->val, l->event))
		return false;

	ua = uag_find_msg(msg);
	if (!ua)
		return false;

	if (!ua_req_check_server(ua, msg)) {
		sipua_log(1, "sub: %s NOTIFY from %J refused\n", l->event,
			  &msg->src);
		(void)sip_treply(NULL, evsub_sip(), msg, 403, "Forbidden");
		return true;
	}

	(void)sip_treply(NULL, evsub_sip(), msg, 200, "OK");
	l->h(ua, msg, l->arg);

	return true;
}


/**
 * Take NOTIFYs outside a dialog (no To tag) of one event package that are
 * addressed to a line; those that do not come from the line's server are
 * answered 403 "Forbidden". Others go on to the stack's other listeners.
 * Release the listener with mem_deref().
 *
 * @param lp     Pointer to allocated listener
 * @param event  Event package
 * @param h      Handler
 * @param arg    Handler argument
 *
 * @return 0 if success, otherwise errorcode
 */
int notify_listen(struct notify_lsnr **lp, const char *event,
		  notify_lsnr_h *h, void *arg)
{
	struct notify_lsnr *l;
	int err;

	if (!lp || !str_isset(event) || !h)
		return EINVAL;
	if (!evsub_sip())
		return ENOTCONN;

	l = (struct notify_lsnr *)mem_zalloc(sizeof(*l), lsnr_destructor);
	if (!l)
		return ENOMEM;

	l->h = h;
	l->arg = arg;
	err = str_dup(&l->event, event);
	if (!err)
		err = sip_listen(&l->lsnr, evsub_sip(), true, lsnr_handler,
				 l);

	if (err)
		mem_deref(l);
	else
		*lp = l;

	return err;
}
