/**
 * @file sip_tls.cpp  TLS client context for SIP that verifies its servers
 *
 * libre's SIP transport takes a TLS context and never checks the server's
 * certificate itself. The context made here verifies the chain against
 * the CA file (SSL_VERIFY_PEER), refuses anything older than TLS 1.2, and
 * checks the server certificate against the names expected of the address
 * the connection was opened to: the server (or outbound proxy) host an
 * account names, or the account's domain when DNS chose the address
 * (RFC 5922). A certificate of another account's server, one the CA did
 * not sign, or a connection to an address no account sends to, ends the
 * handshake.
 *
 * libre opens the transport's connections itself, so the library's calls
 * of tcp_connect() and tls_start_tcp() are wrapped at link time
 * (-Wl,--wrap): the first tells the peer address of the connection being
 * opened, the second gives its TLS connection, which gets the server name
 * indication. libre 1.1.0 keeps its TLS connection as the data of the
 * SSL object's write BIO; the verify callback finds the expected names
 * through it. When it cannot, the certificate is refused.
 */
#include <re.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <string>
#include <vector>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"

extern "C" SSL_CTX *tls_openssl_context(const struct tls *tls);

extern "C" int __real_tcp_connect(struct tcp_conn **tcp,
				  const struct sa *peer, tcp_estab_h *eh,
				  tcp_recv_h *rh, tcp_close_h *ch, void *arg);
extern "C" int __wrap_tcp_connect(struct tcp_conn **tcp,
				  const struct sa *peer, tcp_estab_h *eh,
				  tcp_recv_h *rh, tcp_close_h *ch, void *arg);
extern "C" int __real_tls_start_tcp(struct tls_conn **ptc, struct tls *tls,
				    struct tcp_conn *tcp, int layer);
extern "C" int __wrap_tls_start_tcp(struct tls_conn **ptc, struct tls *tls,
				    struct tcp_conn *tcp, int layer);

enum {
	CONNS_MAX = 64,    /* TLS connections remembered for verification */
};

/* A name a server at one address may present, and who expects it: NULL
 * for the names the accounts give literally (made anew whenever accounts
 * change), else the REGISTER client that located the server. Core thread. */
struct expect {
	struct sa peer;
	std::string name;
	const void *owner;
};

/* A TLS connection being opened and the address it goes to */
struct conn {
	const void *tc;
	struct sa peer;
};

static struct {
	const struct tls *tls;              /* the SIP context */
	std::vector<expect> expects;
	std::vector<conn> conns;            /* newest last */
	struct tcp_conn *last_tcp;          /* the last tcp_connect() */
	struct sa last_peer;
} st;


static bool is_ip(const std::string &h)
{
	struct sa sa;

	return 0 == sa_set_str(&sa, h.c_str(), 0);
}


/* The names expected of the server at an address, first given first */
static std::vector<std::string> expect_names(const struct sa *peer)
{
	std::vector<std::string> v;

	for (const expect &e : st.expects) {
		if (sa_cmp(&e.peer, peer, SA_ALL))
			v.push_back(e.name);
	}

	return v;
}


static const struct sa *conn_peer(const void *tc)
{
	for (size_t i = st.conns.size(); i-- > 0;) {
		if (st.conns[i].tc == tc)
			return &st.conns[i].peer;
	}

	return NULL;
}


static bool cert_matches(X509 *cert, const std::string &h)
{
	if (is_ip(h))
		return X509_check_ip_asc(cert, h.c_str(), 0) == 1;

	return X509_check_host(cert, h.c_str(), h.size(), 0, NULL) == 1;
}


static int verify_handler(int ok, X509_STORE_CTX *ctx)
{
	std::vector<std::string> names;
	const struct sa *peer;
	SSL *ssl;
	BIO *wbio;
	X509 *cert;

	if (!ok)
		return 0;

	/* the CA and intermediates: OpenSSL has checked the chain */
	if (X509_STORE_CTX_get_error_depth(ctx) > 0)
		return 1;

	cert = X509_STORE_CTX_get_current_cert(ctx);
	ssl = (SSL *)X509_STORE_CTX_get_ex_data(
		ctx, SSL_get_ex_data_X509_STORE_CTX_idx());
	wbio = ssl ? SSL_get_wbio(ssl) : NULL;
	peer = wbio ? conn_peer(BIO_get_data(wbio)) : NULL;
	try {
		if (peer)
			names = expect_names(peer);
	}
	catch (...) {
		return 0;
	}

	for (const std::string &h : names) {
		if (cert && cert_matches(cert, h))
			return 1;
	}

	if (peer)
		sipua_log(2, "sip_tls: certificate of %J is not for %s\n",
			  peer, !names.empty() ? names[0].c_str()
			  : "any of our servers");
	else
		sipua_log(2, "sip_tls: certificate of an unknown"
			  " connection refused\n");

	X509_STORE_CTX_set_error(ctx, X509_V_ERR_HOSTNAME_MISMATCH);
	return 0;
}


int __wrap_tcp_connect(struct tcp_conn **tcp, const struct sa *peer,
		       tcp_estab_h *eh, tcp_recv_h *rh, tcp_close_h *ch,
		       void *arg)
{
	int err = __real_tcp_connect(tcp, peer, eh, rh, ch, arg);

	if (!err && tcp && peer) {
		st.last_tcp = *tcp;
		st.last_peer = *peer;
	}

	return err;
}


int __wrap_tls_start_tcp(struct tls_conn **ptc, struct tls *tls,
			 struct tcp_conn *tcp, int layer)
{
	std::vector<std::string> names;
	struct sa peer;
	int err;

	err = __real_tls_start_tcp(ptc, tls, tcp, layer);
	if (err || !ptc || !tls || tls != st.tls)
		return err;

	/* the SIP transport starts TLS on a connection still opening */
	if (tcp && tcp == st.last_tcp)
		peer = st.last_peer;
	else if (!tcp || tcp_conn_peer_get(tcp, &peer))
		return err;   /* unknown: the verification refuses it */

	try {
		if (st.conns.size() >= CONNS_MAX)
			st.conns.erase(st.conns.begin());
		st.conns.push_back({*ptc, peer});
		names = expect_names(&peer);
	}
	catch (...) {
		return err;
	}

	/* server name indication: the first name that is not an address */
	for (const std::string &h : names) {
		if (!is_ip(h)) {
			(void)tls_set_servername(*ptc, h.c_str());
			break;
		}
	}

	return err;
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
		err = tls_trust_ca(tls, cafile);
	if (err)
		goto out;

	ctx = tls_openssl_context(tls);
	if (!ctx) {
		err = ENOSYS;
		goto out;
	}

	/* whatever the system's OpenSSL configuration allows */
	if (!SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION)) {
		err = ENOTSUP;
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
	if (err) {
		mem_deref(tls);
	}
	else {
		st.tls = tls;
		*tlsp = tls;
	}

	return err;
}


/**
 * Expect a server name (or address) of the server at an address; called
 * before a request is sent there over TLS
 *
 * @param peer   Server address with its port
 * @param name   Host name or IP address text
 * @param owner  The REGISTER client that located the server, or NULL for
 *               a name an account gives literally
 *
 * @return 0 if success, otherwise errorcode
 */
int sipua_tls_expect(const struct sa *peer, const char *name,
		     const void *owner)
{
	if (!peer || !sa_isset(peer, SA_ALL) || !str_isset(name))
		return EINVAL;

	for (const expect &e : st.expects) {
		if (e.owner == owner && sa_cmp(&e.peer, peer, SA_ALL) &&
		    !str_casecmp(e.name.c_str(), name))
			return 0;
	}

	try {
		st.expects.push_back({*peer, name, owner});
	}
	catch (...) {
		return ENOMEM;
	}

	return 0;
}


/**
 * Forget the names one REGISTER client expects (it is released)
 *
 * @param owner  The client
 */
void sipua_tls_forget(const void *owner)
{
	std::erase_if(st.expects, [owner](const expect &e) {
		return e.owner == owner;
	});
}


/**
 * Forget the names the accounts give literally; the user agents then
 * name theirs again (an account that is removed takes its names with it)
 */
void sipua_tls_clear_hosts(void)
{
	sipua_tls_forget(NULL);
}


/** Forget the SIP context and every name (the stack is closing) */
void sipua_tls_close(void)
{
	st.expects.clear();
	st.conns.clear();
	st.tls = NULL;
	st.last_tcp = NULL;
}
