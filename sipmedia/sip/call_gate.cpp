/**
 * @file call_gate.cpp  Who may start a call: the checks on a new INVITE
 *
 * A phone's SIP port is reachable by anyone who finds it, so an INVITE
 * that starts a new session passes three checks before it becomes a call:
 *
 * - its origin: it comes from one of the accounts' servers (the literal
 *   addresses of the outbound proxies and registrars, and the addresses
 *   the REGISTER clients actually sent to), or, for an account without an
 *   outbound proxy that is registered, its Request-URI carries our
 *   Contact user. Anything else is refused with 403; over UDP at most
 *   STRANGER_BURST such answers go out per second and the rest is dropped
 *   silently, so a flood is not answered at its full rate.
 * - its Call-ID: it becomes the call's id in every command and event, so
 *   one that is not valid UTF-8 or holds control characters gets 400.
 * - the call limit (call_max_calls): beyond it 486, before any media is
 *   allocated.
 *
 * Core thread only.
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/call.h"
#include "sip/call_int.h"


enum {
	STRANGER_BURST = 20,      /* 403 answers to strangers per second */
	CALLID_MAX = 256,         /* [bytes] */
};

static struct {
	uint64_t window;          /* [ms] start of the current second */
	unsigned answered;        /* 403s sent in it */
	uint64_t refused;         /* strangers refused (answered or not) */
} gate;


/* Valid UTF-8 without control characters (RFC 3629 ranges) */
static bool text_safe(const struct pl *pl)
{
	const unsigned char *p = (const unsigned char *)pl->p;
	const unsigned char *end = p + pl->l;

	while (p < end) {
		unsigned char c = *p;
		size_t n;
		uint32_t cp;

		if (c < 0x20 || c == 0x7f)
			return false;
		if (c < 0x80) {
			++p;
			continue;
		}

		if (c >= 0xc2 && c <= 0xdf) {
			n = 2;
			cp = c & 0x1f;
		}
		else if (c >= 0xe0 && c <= 0xef) {
			n = 3;
			cp = c & 0x0f;
		}
		else if (c >= 0xf0 && c <= 0xf4) {
			n = 4;
			cp = c & 0x07;
		}
		else {
			return false;
		}

		if ((size_t)(end - p) < n)
			return false;
		for (size_t i = 1; i < n; i++) {
			if ((p[i] & 0xc0) != 0x80)
				return false;
			cp = cp << 6 | (p[i] & 0x3f);
		}
		if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
		    cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ||
		    (cp >= 0x80 && cp < 0xa0))
			return false;
		p += n;
	}

	return true;
}


/**
 * Whether a text can be a call id: not empty, at most 256 bytes, valid
 * UTF-8 without control characters
 *
 * @param pl  Text
 *
 * @return true when it can
 */
bool call_gate_id_safe(const struct pl *pl)
{
	return pl && pl->l && pl->l <= CALLID_MAX && text_safe(pl);
}


/* Does the host of a URI text (a literal address) equal the source? With
 * port, its port too: the URI's, else the default of its transport. */
static bool uri_host_is(const char *text, const struct sa *src, bool port)
{
	struct uri uri;
	struct pl pl;
	struct sa sa;

	if (!str_isset(text))
		return false;

	pl_set_str(&pl, text);
	if (uri_decode(&uri, &pl))
		return false;

	if (sa_set(&sa, &uri.host, 0))
		return false;   /* a name: the REGISTER's target covers it */

	if (!port)
		return sa_cmp(&sa, src, SA_ADDR);

	if (uri.port) {
		sa_set_port(&sa, uri.port);
	}
	else {
		struct pl tp;
		bool tls = !pl_strcasecmp(&uri.scheme, "sips") ||
			(!msg_param_decode(&uri.params, "transport", &tp) &&
			 !pl_strcasecmp(&tp, "tls"));

		sa_set_port(&sa, tls ? 5061 : 5060);
	}

	return sa_cmp(&sa, src, SA_ALL);
}


static bool check_origin(const struct ua *ua, const struct sip_msg *msg,
			 bool port)
{
	const struct account *acc = ua_account(ua);
	const int flags = port ? SA_ALL : SA_ADDR;
	bool ob = false;

	if (!acc || !msg)
		return false;

	for (unsigned i = 0; i < 2; i++) {
		const char *p = account_outbound(acc, i);

		if (!str_isset(p))
			continue;
		ob = true;
		if (uri_host_is(p, &msg->src, port))
			return true;
	}

	if (!ob && uri_host_is(account_aor(acc), &msg->src, port))
		return true;

	for (unsigned i = 0; i < ua_reg_count(ua); i++) {
		const struct sa *dst = reg_dst(ua_reg(ua, i));

		if (dst && sa_isset(dst, flags) && sa_cmp(dst, &msg->src, flags))
			return true;
	}

	return false;
}


/**
 * Whether a request comes from one of the user agent's servers: an
 * outbound proxy (primary or backup), the registrar when there is no
 * outbound proxy, or the address a REGISTER client last sent to. Compared
 * by address: a server may answer from another port or connection.
 *
 * @param ua   User agent
 * @param msg  Request
 *
 * @return true when it does
 */
bool ua_req_check_origin(const struct ua *ua, const struct sip_msg *msg)
{
	return check_origin(ua, msg, false);
}


/* The transport a registered REGISTER client registered over, read from
 * the route URI of the server it registered at ("sip:192.0.2.1:5061;
 * transport=tls", UDP without the parameter); SIP_TRANSP_NONE when the
 * client is not registered. */
static enum sip_transp reg_transport(const struct reg *reg)
{
	const char *dest = reg_dest(reg);
	struct uri uri;
	struct pl pl, tp;

	if (!dest)
		return SIP_TRANSP_NONE;

	pl_set_str(&pl, dest);
	if (uri_decode(&uri, &pl))
		return SIP_TRANSP_NONE;

	if (!pl_strcasecmp(&uri.scheme, "sips"))
		return SIP_TRANSP_TLS;
	if (msg_param_decode(&uri.params, "transport", &tp))
		return SIP_TRANSP_UDP;

	for (int t = SIP_TRANSP_UDP; t < SIP_TRANSPC; t++) {
		if (!pl_strcasecmp(&tp, sip_transp_name((enum sip_transp)t)))
			return (enum sip_transp)t;
	}

	return SIP_TRANSP_NONE;
}


/* Did the request come on a connection that the peer opened to the
 * Contact one of our REGISTER clients registered over TCP or TLS, on the
 * transport that client registered over? Our end of such a connection is
 * that Contact address; the peer's end is a port of its choosing. A line
 * registered over UDP has no such connection: its TCP listener shares the
 * UDP Contact's address and port, but the server never reaches that line
 * over TCP. */
static bool to_our_contact(const struct ua *ua, const struct sip_msg *msg)
{
	if (msg->tp == SIP_TRANSP_UDP || !sa_isset(&msg->dst, SA_ALL))
		return false;

	for (unsigned i = 0; i < ua_reg_count(ua); i++) {
		const struct reg *reg = ua_reg(ua, i);
		const struct sa *laddr = reg_laddr(reg);

		if (reg_transport(reg) != msg->tp)
			continue;

		if (laddr && sa_isset(laddr, SA_ALL) &&
		    sa_cmp(laddr, &msg->dst, SA_ALL))
			return true;
	}

	return false;
}


/* Is the request's transport one the user agent's registered clients use?
 * Without a registered client there is nothing to compare with. */
static bool on_our_transport(const struct ua *ua, const struct sip_msg *msg)
{
	bool any = false;

	for (unsigned i = 0; i < ua_reg_count(ua); i++) {
		const enum sip_transp tp = reg_transport(ua_reg(ua, i));

		if (tp == SIP_TRANSP_NONE)
			continue;
		if (tp == msg->tp)
			return true;
		any = true;
	}

	return !any;
}


/**
 * Whether a request comes from one of the user agent's servers, at the
 * address and port of the server (outbound proxy, the registrar without
 * one, or the REGISTER's target), over the transport the line registered
 * over. For requests that only a server sends outside any dialog and that
 * change what the user is shown, such as a message summary: over UDP
 * another program on the server's host is not the server, and neither is
 * a TCP connection to a line registered over UDP.
 *
 * Over TCP and TLS the port only counts on a connection we opened (the
 * registration's own connection comes from the server's port). A server
 * that reaches a line registered over TCP or TLS at its registered Contact
 * opens a connection of its own, from an ephemeral port: there the
 * server's address is enough, since a TCP peer's address cannot be forged
 * the way a datagram's can.
 *
 * @param ua   User agent
 * @param msg  Request
 *
 * @return true when it does
 */
bool ua_req_check_server(const struct ua *ua, const struct sip_msg *msg)
{
	if (check_origin(ua, msg, true) && on_our_transport(ua, msg))
		return true;

	return to_our_contact(ua, msg) && check_origin(ua, msg, false);
}


/* An account without an outbound proxy is reached directly: a request to
 * its registered Contact user is for it. */
static bool contact_user_match(const struct ua *ua, const struct sip_msg *msg)
{
	const struct account *acc = ua_account(ua);
	const struct uri *luri = account_luri(acc);

	if (!acc || !luri || !pl_isset(&msg->uri.user))
		return false;
	if (str_isset(account_outbound(acc, 0)) ||
	    str_isset(account_outbound(acc, 1)))
		return false;
	if (!ua_isregistered(ua))
		return false;

	return 0 == pl_cmp(&msg->uri.user, &luri->user);
}


/**
 * Whether a request is from a known party: the servers of any user agent,
 * or addressed to the registered Contact user of one without an outbound
 * proxy
 *
 * @param msg  Request
 *
 * @return true when it is
 */
bool uag_req_known(const struct sip_msg *msg)
{
	for (struct le *le = list_head(uag_list()); le; le = le->next) {
		const struct ua *ua = (const struct ua *)le->data;

		if (ua_req_check_origin(ua, msg) ||
		    contact_user_match(ua, msg))
			return true;
	}

	return false;
}


/**
 * Whether a request may go on to a user agent: it comes from that user
 * agent's servers, or it is addressed to its Contact user (no outbound
 * proxy)
 *
 * @param ua   User agent
 * @param msg  Request
 *
 * @return true when it may
 */
bool ua_req_allowed(const struct ua *ua, const struct sip_msg *msg)
{
	return ua_req_check_origin(ua, msg) || contact_user_match(ua, msg);
}


/**
 * Refuse a request of a stranger: 403, rate-limited over UDP
 *
 * @param msg  Request
 */
void call_gate_refuse_stranger(const struct sip_msg *msg)
{
	const uint64_t now = tmr_jiffies();

	++gate.refused;
	if (now - gate.window >= 1000) {
		gate.window = now;
		gate.answered = 0;
	}

	if (msg->tp == SIP_TRANSP_UDP && gate.answered >= STRANGER_BURST) {
		if (gate.answered++ == STRANGER_BURST)
			sipua_log(2, "call: requests from strangers dropped"
				  " (last from %J)\n", &msg->src);
		return;
	}
	++gate.answered;

	sipua_log(0, "call: %r from %J refused: not from our servers\n",
		  &msg->met, &msg->src);
	(void)sip_treply(NULL, callg.sip, msg, 403, "Forbidden");
}


/** Number of requests from strangers refused so far */
uint64_t call_gate_refused(void)
{
	return gate.refused;
}


/**
 * The checks of a new INVITE before it is offered to the core
 *
 * @param msg  INVITE without To tag
 *
 * @return true when the INVITE was answered (or dropped) here
 */
bool call_gate_new_invite(const struct sip_msg *msg)
{
	const struct config *cfg = conf_config();
	const uint32_t max = cfg && cfg->call.max_calls
		? cfg->call.max_calls : 8;

	if (!uag_req_known(msg)) {
		call_gate_refuse_stranger(msg);
		return true;
	}

	if (!call_gate_id_safe(&msg->callid)) {
		sipua_log(1, "call: INVITE from %J with an unusable Call-ID"
			  " refused\n", &msg->src);
		(void)sip_treply(NULL, callg.sip, msg, 400,
				 "Bad Request (Call-ID)");
		return true;
	}

	if (list_count(&callg.calls) >= max) {
		sipua_log(1, "call: INVITE from %J refused: %u calls\n",
			  &msg->src, max);
		(void)sip_treply(NULL, callg.sip, msg, 486, "Busy Here");
		return true;
	}

	return false;
}


/* Nobody answered and the caller never cancelled: RFC 3261's proxies end
 * such a transaction with Timer C after three minutes; we do the same. */
static void ring_timeout(void *arg)
{
	struct call *call = (struct call *)arg;

	if (call->outgoing || call->answered ||
	    call->state != CALL_STATE_INCOMING)
		return;

	sipua_log(1, "call: %s: not answered in time\n", call->callid);
	call->scode = 480;
	(void)sip_treply(&call->st, call->sip, call->inv, 480,
			 "Temporarily Unavailable");
	call_end(call, "480 Temporarily Unavailable");
}


/**
 * Start the limit of an incoming call that rings (call_ring_timeout_ms,
 * three minutes by default)
 *
 * @param call  Incoming call
 */
void call_gate_ring_start(struct call *call)
{
	const struct config *cfg = conf_config();
	uint32_t ms = cfg && cfg->call.ring_timeout_ms
		? cfg->call.ring_timeout_ms : 180000;

	if (call)
		tmr_start(&call->tmr_ring, ms, ring_timeout, call);
}
