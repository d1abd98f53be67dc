/**
 * @file ua.cpp  User-agent group: the SIP stack and its transports
 *
 * ua_init() creates libre's SIP stack and listens with every configured
 * transport on the sip_listen address. User agents (one per account) and
 * their calls are built on this stack; until one exists, ua_stop_all()
 * finishes at once.
 */
#include <string.h>
#include <openssl/ssl.h>
#include "baresip.h"


static struct {
	struct sip *sip;
	struct tls *tls;
	struct list ual;        /* user agents (struct ua) */
	ua_exit_h *exith;
	void *arg;
	bool stopping;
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
static int local_address(const struct config *cfg, struct sa *laddr)
{
	const char *local = cfg->sip.local;
	int err;

	if (str_isset(local)) {
		if (0 == sa_decode(laddr, local, strlen(local)))
			return 0;
		err = sa_set_str(laddr, local, 0);
		if (err)
			warning("ua: invalid sip_listen address %s\n", local);
		return err;
	}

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


static int tls_setup(const struct config *cfg)
{
	SSL_CTX *ctx;
	int err;

	err = tls_alloc(&uag.tls, TLS_METHOD_SSLV23, NULL, NULL);
	if (err)
		return err;

	if (str_isset(cfg->sip.cafile)) {
		err = tls_add_ca(uag.tls, cfg->sip.cafile);
		if (err) {
			warning("ua: cannot read CA file %s (%m)\n",
				cfg->sip.cafile, err);
			return err;
		}
	}

	ctx = (SSL_CTX *)tls_openssl_context(uag.tls);
	if (ctx && cfg->sip.verify_server) {
		if (!str_isset(cfg->sip.cafile))
			(void)SSL_CTX_set_default_verify_paths(ctx);
		SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
	}

	return 0;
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
	struct sa laddr, tladdr;
	int err;

	if (!cfg)
		return EINVAL;
	if (uag.sip)
		return EALREADY;

	udp = udp && transport_wanted(cfg->sip.transports, "udp");
	tcp = tcp && transport_wanted(cfg->sip.transports, "tcp");
	tls = tls && transport_wanted(cfg->sip.transports, "tls");

	err = local_address(cfg, &laddr);
	if (err)
		return err;

	err = sip_alloc(&uag.sip, net_dnsc(), CTSZ, STSZ, TCSZ, software,
			NULL, NULL);
	if (err) {
		warning("ua: SIP stack failed (%m)\n", err);
		goto out;
	}

	if (udp) {
		err = sip_transp_add(uag.sip, SIP_TRANSP_UDP, &laddr);
		if (err) {
			warning("ua: cannot listen on UDP %J (%m)\n",
				&laddr, err);
			goto out;
		}
	}

	if (tcp) {
		err = sip_transp_add(uag.sip, SIP_TRANSP_TCP, &laddr);
		if (err) {
			warning("ua: cannot listen on TCP %J (%m)\n",
				&laddr, err);
			goto out;
		}
	}

	if (tls) {
		err = tls_setup(cfg);
		if (err)
			goto out;

		tladdr = laddr;
		if (sa_port(&laddr))
			sa_set_port(&tladdr, sa_port(&laddr) + 1);

		err = sip_transp_add(uag.sip, SIP_TRANSP_TLS, &tladdr,
				     uag.tls);
		if (err) {
			warning("ua: cannot listen on TLS %J (%m)\n",
				&tladdr, err);
			goto out;
		}
	}

	uag.stopping = false;

 out:
	if (err)
		ua_close();

	return err;
}


/**
 * Close the SIP stack and every user agent
 */
void ua_close(void)
{
	list_flush(&uag.ual);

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
void ua_stop_all(bool forced)
{
	(void)forced;

	if (!uag.stopping) {
		uag.stopping = true;
		(void)bevent_emit(BEVENT_SHUTDOWN, NULL, NULL, NULL, NULL);
	}

	list_flush(&uag.ual);

	if (uag.exith)
		uag.exith(uag.arg);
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
