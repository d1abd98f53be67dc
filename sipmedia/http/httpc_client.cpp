/**
 * @file httpc_client.cpp  The HTTP client: trusted CAs, limits, name
 * look-up and TLS with host verification
 */
#include <string.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include "baresip.h"
#include "http/httpc.h"
#include "http/httpc_int.h"


/* A server's close_notify: the connection's TLS layer keeps it to itself,
   so the client learns of it here. The connection is found through the
   data pointer of the session's BIOs, which the TLS layer sets to its
   connection object; when that does not match, the receive timer still
   ends the request. */
static void info_handler(const SSL *ssl, int where, int ret)
{
	BIO *b;

	if (!(where & SSL_CB_READ_ALERT) || (ret & 0xff) != SSL_AD_CLOSE_NOTIFY)
		return;

	b = SSL_get_wbio(ssl);
	if (b)
		httpc_peer_closed(BIO_get_data(b));
	b = SSL_get_rbio(ssl);
	if (b)
		httpc_peer_closed(BIO_get_data(b));
}


static void client_destructor(void *arg)
{
	struct httpc *c = (struct httpc *)arg;

	mem_deref(c->tls);
	mem_deref(c->dnsc);
}


/**
 * Create a client
 *
 * @param cp    Returned client
 * @param dnsc  DNS client for host names (NULL: addresses and localhost
 *              only)
 *
 * @return 0 if success, otherwise errorcode
 */
int httpc_alloc(struct httpc **cp, struct dnsc *dnsc)
{
	struct httpc *c;
	SSL_CTX *ctx;
	int err;

	if (!cp)
		return EINVAL;

	c = (struct httpc *)mem_zalloc(sizeof(*c), client_destructor);
	if (!c)
		return ENOMEM;

	c->dnsc = (struct dnsc *)mem_ref(dnsc);
	c->body_max = HTTPC_BODY_MAX;
	c->conn_ms = HTTPC_CONN_TIMEOUT;
	c->recv_ms = HTTPC_RECV_TIMEOUT;

	err = tls_alloc(&c->tls, TLS_METHOD_SSLV23, NULL, NULL);
	if (err)
		goto out;

	/* every server must prove itself: without a CA file nothing is
	   trusted and every handshake fails */
	ctx = (SSL_CTX *)tls_openssl_context(c->tls);
	if (!ctx) {
		err = ENOSYS;
		goto out;
	}
	SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
	SSL_CTX_set_info_callback(ctx, info_handler);
	(void)SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);

 out:
	if (err)
		mem_deref(c);
	else
		*cp = c;

	return err;
}


/**
 * Trust the certificates of a CA bundle (PEM)
 *
 * @param c       Client
 * @param cafile  CA file path
 *
 * @return 0 if success, otherwise errorcode
 */
int httpc_set_ca(struct httpc *c, const char *cafile)
{
	if (!c || !str_isset(cafile))
		return EINVAL;

	return tls_trust_ca(c->tls, cafile);
}


/**
 * @param c    Client
 * @param max  Longest body kept in memory [bytes]
 */
void httpc_set_body_max(struct httpc *c, size_t max)
{
	if (c)
		c->body_max = max;
}


/**
 * @param c        Client
 * @param conn_ms  Look-up, connect and handshake [ms], 0 keeps the value
 * @param recv_ms  Longest silence while waiting for the response [ms],
 *                 0 keeps the value
 */
void httpc_set_timeouts(struct httpc *c, uint32_t conn_ms, uint32_t recv_ms)
{
	if (!c)
		return;

	if (conn_ms)
		c->conn_ms = conn_ms;
	if (recv_ms)
		c->recv_ms = recv_ms;
}


/**
 * Start TLS on a connection of the client, verifying the chain against the
 * client's CA and the certificate against host (name or address)
 *
 * @param scp   Returned TLS connection
 * @param c     Client
 * @param tc    TCP connection (connecting)
 * @param host  Host of the URL
 *
 * @return 0 if success, otherwise errorcode
 */
int httpc_tls_start(struct tls_conn **scp, struct httpc *c,
		    struct tcp_conn *tc, const char *host)
{
	SSL_CTX *ctx = (SSL_CTX *)tls_openssl_context(c->tls);
	X509_VERIFY_PARAM *param = ctx ? SSL_CTX_get0_param(ctx) : NULL;
	struct sa sa;
	int err;

	if (!param)
		return ENOSYS;

	/* one client, one thread: the context's parameters are copied into
	   the connection when tls_start_tcp() creates it */
	(void)X509_VERIFY_PARAM_set1_host(param, NULL, 0);
	(void)X509_VERIFY_PARAM_set1_ip(param, NULL, 0);
	X509_VERIFY_PARAM_set_hostflags(param,
				X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);

	if (0 == sa_set_str(&sa, host, 0)) {
		if (1 != X509_VERIFY_PARAM_set1_ip_asc(param, host))
			return EINVAL;
	}
	else if (1 != X509_VERIFY_PARAM_set1_host(param, host, 0)) {
		return EINVAL;
	}

	err = tls_start_tcp(scp, c->tls, tc, 0);
	if (err)
		return err;

	/* SNI only for names */
	if (sa_set_str(&sa, host, 0)) {
		err = tls_set_servername(*scp, host);
		if (err)
			return err;
	}

	return tls_set_verify_server(*scp, host);
}


/**
 * Resolve a host: an address, "localhost" or a name through the client's
 * DNS client
 *
 * @param dqp   Returned query when a name is looked up (the handler runs
 *              later), NULL otherwise
 * @param c     Client
 * @param host  Host
 * @param port  Port
 * @param sa    Address when known at once
 * @param dnsh  Handler of the look-up
 * @param arg   Handler argument
 *
 * @return 0 if success, otherwise errorcode
 */
int httpc_resolve(struct dns_query **dqp, struct httpc *c, const char *host,
		  uint16_t port, struct sa *sa, dns_query_h *dnsh, void *arg)
{
	*dqp = NULL;

	if (0 == sa_set_str(sa, host, port))
		return 0;
	if (!str_casecmp(host, "localhost"))
		return sa_set_str(sa, "127.0.0.1", port);
	if (!c->dnsc)
		return EDESTADDRREQ;

	return dnsc_query(dqp, c->dnsc, host, DNS_TYPE_A, DNS_CLASS_IN, true,
			  dnsh, arg);
}


uint32_t httpc_conn_timeout(const struct httpc *c)
{
	return c ? c->conn_ms : (uint32_t)HTTPC_CONN_TIMEOUT;
}
