/**
 * @file sip_tls.cpp  TLS client context for SIP that verifies its servers
 *
 * libre's SIP transport takes a TLS context and never checks the server's
 * certificate itself. The context made here verifies the chain against
 * the CA file (SSL_VERIFY_PEER) and the server certificate against the
 * names of the servers our accounts use: a certificate of another host,
 * or one the CA did not sign, ends the handshake.
 */
#include <re.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <string>
#include <vector>
#include "sip/sip_ua.h"

extern "C" SSL_CTX *tls_openssl_context(const struct tls *tls);

/* Host names and addresses a server certificate may name. Core thread. */
static std::vector<std::string> hosts;


static bool is_ip(const std::string &h)
{
	struct sa sa;

	return 0 == sa_set_str(&sa, h.c_str(), 0);
}


static int verify_handler(int ok, X509_STORE_CTX *ctx)
{
	X509 *cert;

	if (!ok)
		return 0;

	/* the CA and intermediates: OpenSSL has checked the chain */
	if (X509_STORE_CTX_get_error_depth(ctx) > 0)
		return 1;

	cert = X509_STORE_CTX_get_current_cert(ctx);
	if (!cert)
		return 0;

	for (const std::string &h : hosts) {
		if (is_ip(h)) {
			if (X509_check_ip_asc(cert, h.c_str(), 0) == 1)
				return 1;
		}
		else if (X509_check_host(cert, h.c_str(), h.size(), 0,
					 NULL) == 1) {
			return 1;
		}
	}

	X509_STORE_CTX_set_error(ctx, X509_V_ERR_HOSTNAME_MISMATCH);
	return 0;
}


/**
 * Make the TLS client context for sip_transp_add()
 *
 * @param tlsp    Pointer to allocated context
 * @param cafile  CA file (PEM), or NULL for the default paths
 * @param verify  True to verify the server's certificate and name
 *
 * @return 0 if success, otherwise errorcode
 */
int sipua_tls_alloc(struct tls **tlsp, const char *cafile, bool verify)
{
	struct tls *tls = NULL;
	SSL_CTX *ctx;
	int err;

	if (!tlsp)
		return EINVAL;

	err = tls_alloc(&tls, TLS_METHOD_SSLV23, NULL, NULL);
	if (err)
		return err;

	if (str_isset(cafile))
		err = tls_add_ca(tls, cafile);
	if (err)
		goto out;

	ctx = tls_openssl_context(tls);
	if (!ctx) {
		err = ENOSYS;
		goto out;
	}

	if (!str_isset(cafile) && !SSL_CTX_set_default_verify_paths(ctx)) {
		err = ENOENT;
		goto out;
	}

	if (verify)
		SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verify_handler);
	else
		SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, NULL);

 out:
	if (err)
		mem_deref(tls);
	else
		*tlsp = tls;

	return err;
}


/**
 * Allow a server name (or address) for TLS connections
 *
 * @param host  Host name or IP address text
 *
 * @return 0 if success, otherwise errorcode
 */
int sipua_tls_add_host(const char *host)
{
	if (!str_isset(host))
		return EINVAL;

	for (const std::string &h : hosts) {
		if (!str_casecmp(h.c_str(), host))
			return 0;
	}

	try {
		hosts.emplace_back(host);
	}
	catch (...) {
		return ENOMEM;
	}

	return 0;
}


void sipua_tls_clear_hosts(void)
{
	hosts.clear();
}
