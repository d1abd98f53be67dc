/**
 * @file cert.cpp  The process's DTLS context: a self-signed ECDSA P-256
 *                 certificate made once, its SHA-256 fingerprint for SDP
 */
#include <string.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <re.h>

#include "menc/menc.h"
#include "menc/menc_int.h"

enum { CERT_DAYS = 30 };

static struct tls *g_tls;


/* The peer is authenticated by the fingerprint in its SDP, not by a CA:
 * accept any certificate here and compare fingerprints once established */
static int verify_any(int ok, X509_STORE_CTX *ctx)
{
	(void)ok;
	(void)ctx;
	return 1;
}


static int make_cert(struct tls *tls)
{
	EVP_PKEY *pkey = EVP_EC_gen("P-256");
	X509 *x = X509_new();
	BIO *bc = BIO_new(BIO_s_mem());
	BIO *bk = BIO_new(BIO_s_mem());
	char *cp = NULL, *kp = NULL;
	long cl, kl;
	int err = ENOMEM;

	if (!pkey || !x || !bc || !bk)
		goto out;

	err = EPROTO;
	if (!X509_set_version(x, 2) ||
	    !ASN1_INTEGER_set_uint64(X509_get_serialNumber(x),
				     ((uint64_t)rand_u32() << 31) |
				     (rand_u32() >> 1)) ||
	    !X509_gmtime_adj(X509_getm_notBefore(x), -86400) ||
	    !X509_gmtime_adj(X509_getm_notAfter(x),
			     (long)CERT_DAYS * 86400) ||
	    !X509_set_pubkey(x, pkey))
		goto out;
	{
		X509_NAME *n = X509_get_subject_name(x);
		if (!X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC,
				(const unsigned char *)"orkiv", -1, -1, 0) ||
		    !X509_set_issuer_name(x, n))
			goto out;
	}
	if (!X509_sign(x, pkey, EVP_sha256()))
		goto out;
	if (!PEM_write_bio_X509(bc, x) ||
	    !PEM_write_bio_PrivateKey(bk, pkey, NULL, NULL, 0, NULL, NULL))
		goto out;

	cl = BIO_get_mem_data(bc, &cp);
	kl = BIO_get_mem_data(bk, &kp);
	err = tls_set_certificate_pem(tls, cp, (size_t)cl, kp, (size_t)kl);

 out:
	if (bk)
		(void)BIO_reset(bk);   /* the private key leaves memory */
	BIO_free(bc);
	BIO_free(bk);
	X509_free(x);
	EVP_PKEY_free(pkey);
	return err;
}


/**
 * The process's DTLS context, made on first use (core thread)
 *
 * @return The context, or NULL when it cannot be made
 */
struct tls *menc_tls(void)
{
	struct tls *tls = NULL;
	int err;

	if (g_tls)
		return g_tls;

	err = tls_alloc(&tls, TLS_METHOD_DTLS, NULL, NULL);
	if (err)
		goto out;
	err = make_cert(tls);
	if (err)
		goto out;
	err = tls_set_srtp(tls, "SRTP_AES128_CM_SHA1_80:"
			   "SRTP_AES128_CM_SHA1_32");
	if (err)
		goto out;
	/* both roles present a certificate and accept any: the SDP
	 * fingerprint decides */
	SSL_CTX_set_verify(tls_openssl_context(tls),
			   SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
			   verify_any);

 out:
	if (err) {
		mem_deref(tls);
		return NULL;
	}
	g_tls = tls;
	return g_tls;
}


/**
 * Our certificate's fingerprint as an a=fingerprint value
 *
 * @param buf  Buffer for "sha-256 AB:CD:..."
 * @param size Buffer size [bytes], at least 104
 *
 * @return 0, ENOMEM when no certificate can be made, EOVERFLOW
 */
int menc_fingerprint_local(char *buf, size_t size)
{
	uint8_t md[MENC_FP_LEN];
	struct tls *tls = menc_tls();

	if (!buf)
		return EINVAL;
	if (!tls || tls_fingerprint(tls, TLS_FINGERPRINT_SHA256, md,
				    sizeof(md)))
		return ENOMEM;
	if (size < 8 + MENC_FP_LEN * 3)
		return EOVERFLOW;

	size_t n = (size_t)re_snprintf(buf, size, "sha-256 ");
	for (size_t i = 0; i < MENC_FP_LEN; i++)
		n += (size_t)re_snprintf(buf + n, size - n, "%02X%s", md[i],
					 i + 1 < MENC_FP_LEN ? ":" : "");
	return 0;
}


void menc_close(void)
{
	g_tls = (struct tls *)mem_deref(g_tls);
}
