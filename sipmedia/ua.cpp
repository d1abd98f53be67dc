/**
 * @file ua.cpp  User-agent group: the SIP stack and its transports
 *
 * ua_init() creates libre's SIP stack, listens with every configured
 * transport on the sip_listen address and starts the user-agent layer
 * (sip/) on it: its registration events become events of the event API
 * and its log lines go to the library's log. ua_stop_all() lets every
 * user agent unregister and calls the exit handler when the last
 * un-REGISTER has ended.
 */
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "sip/sip_int.h"
#include "sip/sub_int.h"


static struct {
	struct sip *sip;
	struct tls *tls;
	ua_exit_h *exith;
	void *arg;
	sip_trace_h *traceh;     /* the application's, when it wants one */
	bool stopping;
	bool udp, tcp, tls_on;   /* transports in use */
} uag;


enum {
	CTSZ = 32,   /* client transactions hash size */
	STSZ = 32,   /* server transactions hash size */
	TCSZ = 32,   /* TCP connections hash size */
};


static bool transport_wanted(const char *list, const char *name)
{
	struct pl pl, tok;

	pl_set_str(&pl, list);

	while (pl.l) {
		const char *comma = (const char *)memchr(pl.p, ',', pl.l);
		size_t n = comma ? (size_t)(comma - pl.p) : pl.l;

		tok.p = pl.p;
		tok.l = n;
		while (tok.l && (tok.p[0] == ' ' || tok.p[0] == '\t')) {
			++tok.p;
			--tok.l;
		}
		while (tok.l && (tok.p[tok.l-1] == ' ' ||
				 tok.p[tok.l-1] == '\t'))
			--tok.l;

		if (!pl_strcasecmp(&tok, name))
			return true;

		pl_advance(&pl, comma ? n + 1 : n);
	}

	return false;
}


/* The listen address: sip_listen, else the interface's, else the default
   source address, else loopback; port 0 lets the system choose */
/* The address of the configured interface, else the default source
   address, else the loopback address; port 0 */
static int default_address(const struct config *cfg, struct sa *laddr)
{
	if (str_isset(cfg->net.ifname) &&
	    0 == net_if_getaddr(cfg->net.ifname, AF_INET, laddr)) {
		sa_set_port(laddr, 0);
		return 0;
	}

	if (0 == net_default_source_addr_get(AF_INET, laddr)) {
		sa_set_port(laddr, 0);
		return 0;
	}

	return sa_set_str(laddr, "127.0.0.1", 0);
}


/* The SIP address to listen on: "sip_listen" when given; an unspecified
   address there ("0.0.0.0:port") means the default address with that port,
   since every transport needs a real address for its Via and Contact */
static int local_address(const struct config *cfg, struct sa *laddr)
{
	const char *local = cfg->sip.local;
	uint16_t port;
	int err;

	if (!str_isset(local))
		return default_address(cfg, laddr);

	if (sa_decode(laddr, local, strlen(local))) {
		err = sa_set_str(laddr, local, 0);
		if (err) {
			warning("ua: invalid sip_listen address %s\n", local);
			return err;
		}
	}

	if (!sa_is_any(laddr))
		return 0;

	port = sa_port(laddr);
	err = default_address(cfg, laddr);
	if (!err)
		sa_set_port(laddr, port);

	return err;
}


/* The TLS client context verifies the server against the CA file and
   the names of the servers the accounts use */
static int tls_setup(const struct config *cfg)
{
	int err;

	err = sipua_tls_alloc(&uag.tls, cfg->sip.cafile,
			      cfg->sip.verify_server);
	if (err)
		warning("ua: TLS set-up failed, CA file '%s' (%m)\n",
			cfg->sip.cafile, err);

	return err;
}


static void sipua_event_handler(enum sipua_event ev, struct ua *ua,
				unsigned ix, const char *text,
				const struct sip_msg *msg, void *arg)
{
	(void)ix;
	(void)arg;

	/* the numbers of the layer's events are those of the event API */
	(void)bevent_emit((enum bevent_ev)ev, ua, NULL, msg, "%s",
			  text ? text : "");
}


static void sipua_log_handler(int level, const char *text)
{
	loglv((enum log_level)level, "%s", text);
}


/* Listen with every wanted transport on the local address; TLS one port
   above the others when the port is fixed */
static int transports_add(const struct config *cfg)
{
	struct sa laddr, tladdr;
	int err;

	err = local_address(cfg, &laddr);
	if (err)
		return err;

	if (uag.udp) {
		err = sip_transp_add(uag.sip, SIP_TRANSP_UDP, &laddr);
		if (err) {
			warning("ua: cannot listen on UDP %J (%m)\n",
				&laddr, err);
			return err;
		}
	}

	if (uag.tcp) {
		err = sip_transp_add(uag.sip, SIP_TRANSP_TCP, &laddr);
		if (err) {
			warning("ua: cannot listen on TCP %J (%m)\n",
				&laddr, err);
			return err;
		}
	}

	if (uag.tls_on) {
		tladdr = laddr;
		if (sa_port(&laddr))
			sa_set_port(&tladdr, sa_port(&laddr) + 1);

		err = sip_transp_add(uag.sip, SIP_TRANSP_TLS, &tladdr,
				     uag.tls);
		if (err) {
			warning("ua: cannot listen on TLS %J (%m)\n",
				&tladdr, err);
			return err;
		}
	}

	return 0;
}


/*
 * Every SIP message passes here. A CANCEL that came over TCP or TLS is
 * read for its Reason before libre's transaction layer answers it (over
 * UDP a socket helper does that); then the application's handler, if any,
 * sees the message.
 */
static void trace_handler(bool tx, enum sip_transp tp, const struct sa *src,
			  const struct sa *dst, const uint8_t *pkt, size_t len,
			  void *arg)
{
	if (!tx && tp != SIP_TRANSP_UDP && len > 7 &&
	    !memcmp(pkt, "CANCEL ", 7)) {
		/* the decoded message keeps a reference to its buffer, so the
		   packet is copied into one of its own */
		struct mbuf *mb = mbuf_alloc(len);
		struct sip_msg *msg = NULL;

		if (mb && !mbuf_write_mem(mb, pkt, len)) {
			mb->pos = 0;
			if (!sip_msg_decode(&msg, mb))
				call_cancel_reason(msg);
		}
		mem_deref(msg);
		mem_deref(mb);
	}

	if (uag.traceh)
		uag.traceh(tx, tp, src, dst, pkt, len, arg);
}


/**
 * Set the application's SIP trace handler (NULL: none)
 *
 * @param traceh  Called with every message sent and received
 */
void uag_set_trace_handler(sip_trace_h *traceh)
{
	uag.traceh = traceh;
}


/**
 * Create the SIP stack and its transports
 *
 * @param software  User-agent text of the requests
 * @param udp       Enable UDP (when the configuration lists it)
 * @param tcp       Enable TCP (when the configuration lists it)
 * @param tls       Enable TLS (when the configuration lists it)
 *
 * @return 0 if success, otherwise errorcode
 */
int ua_init(const char *software, bool udp, bool tcp, bool tls)
{
	const struct config *cfg = conf_config();
	struct sipua_conf sconf = {0, 0, NULL};
	int err;

	if (!cfg)
		return EINVAL;
	if (uag.sip)
		return EALREADY;

	uag.udp = udp && transport_wanted(cfg->sip.transports, "udp");
	uag.tcp = tcp && transport_wanted(cfg->sip.transports, "tcp");
	uag.tls_on = tls && transport_wanted(cfg->sip.transports, "tls");

	err = sip_alloc(&uag.sip, net_dnsc(), CTSZ, STSZ, TCSZ, software,
			NULL, NULL);
	if (err) {
		warning("ua: SIP stack failed (%m)\n", err);
		goto out;
	}
	sip_set_trace_handler(uag.sip, trace_handler);

	if (uag.tls_on) {
		err = tls_setup(cfg);
		if (err)
			goto out;
	}

	err = transports_add(cfg);
	if (!err)
		call_udp_probe(uag.sip);
	if (err)
		goto out;

	err = sipua_init(uag.sip, &sconf);
	if (err)
		goto out;
	sipua_set_event_handler(sipua_event_handler, NULL);
	sipua_set_log_handler(sipua_log_handler);

	err = call_layer_init(uag.sip);
	if (!err)
		err = evsub_layer_init(uag.sip);
	if (err)
		goto out;

	uag.stopping = false;

 out:
	if (err)
		ua_close();

	return err;
}


/**
 * Reset the SIP transports after a network change: listen anew on the
 * current local address and, when asked, register every user agent anew
 *
 * @param reg       Register every user agent that registers
 * @param reinvite  Offer the established calls' sessions again from the
 *                  new local address
 *
 * @return 0 if success, otherwise errorcode
 */
int uag_reset_transp(bool reg, bool reinvite)
{
	const struct config *cfg = conf_config();
	int err;

	if (!uag.sip || !cfg)
		return EINVAL;

	call_udp_close();
	sip_transp_flush(uag.sip);

	err = transports_add(cfg);
	if (!err)
		call_udp_probe(uag.sip);
	if (err)
		return err;

	for (struct le *le = list_head(uag_list()); reg && le;
	     le = le->next) {
		struct ua *ua = (struct ua *)le->data;

		if (account_regint(ua_account(ua)))
			(void)ua_register(ua);
	}

	if (reinvite)
		call_laddr_changed();

	return 0;
}


/**
 * Close the SIP stack and every user agent
 */
void ua_close(void)
{
	call_layer_close();
	evsub_layer_close();
	sipua_close();

	if (uag.sip) {
		sip_close(uag.sip, true);
		uag.sip = (struct sip *)mem_deref(uag.sip);
	}
	uag.tls = (struct tls *)mem_deref(uag.tls);
	uag.exith = NULL;
	uag.arg = NULL;
}


/**
 * Set the handler called when the last user agent is gone after
 * ua_stop_all()
 *
 * @param exith  Exit handler
 * @param arg    Handler argument
 */
void uag_set_exit_handler(ua_exit_h *exith, void *arg)
{
	uag.exith = exith;
	uag.arg = arg;
}


/**
 * Stop every user agent: each unregisters and is destroyed; the exit
 * handler runs when the last one is gone (at once when there is none)
 *
 * @param forced  Destroy at once without waiting for un-registration
 */
static void stop_exit_handler(void *arg)
{
	(void)arg;

	if (uag.exith)
		uag.exith(uag.arg);
}


void ua_stop_all(bool forced)
{
	if (!uag.stopping) {
		uag.stopping = true;
		(void)bevent_emit(BEVENT_SHUTDOWN, NULL, NULL, NULL, NULL);

		/* BYE and CANCEL go out while the transports still run */
		struct le *le = list_head(call_list());
		while (le) {
			struct call *call = (struct call *)le->data;
			le = le->next;
			call_hangup(call, 0, "Shutdown");
		}
	}

	sipua_stop_all(forced, stop_exit_handler, NULL);
}


struct sip *uag_sip(void)
{
	return uag.sip;
}


/**
 * Local address of a transport
 *
 * @param tp     SIP transport
 * @param laddr  Local address with its port
 *
 * @return 0 if success, otherwise errorcode
 */
int uag_laddr(enum sip_transp tp, struct sa *laddr)
{
	if (!uag.sip || !laddr)
		return EINVAL;

	return sip_transp_laddr(uag.sip, laddr, tp, NULL);
}
