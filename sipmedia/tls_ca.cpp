/**
 * @file tls_ca.cpp  Trusted certificate authorities shared by TLS clients
 *
 * The SIP transport and each of the core's web clients verify their
 * servers against the same CA bundle. Loading it into every context would
 * parse the few hundred certificates of a system bundle once per client;
 * instead the first client's load makes a store that later clients take a
 * reference to. A store is keyed by the file's path and its identity and
 * age, so a bundle replaced on disk is loaded afresh for the clients made
 * after the change.
 */
#include <sys/stat.h>
#include <mutex>
#include <string>
#include <vector>

#include <re.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include "baresip.h"

extern "C" SSL_CTX *tls_openssl_context(const struct tls *tls);

namespace {

struct CaStore {
	std::string path;
	dev_t dev;
	ino_t ino;
	off_t size;
	struct timespec mtime;
	X509_STORE *store;

	bool same(const struct stat &st) const
	{
		return dev == st.st_dev && ino == st.st_ino &&
			size == st.st_size &&
			mtime.tv_sec == st.st_mtim.tv_sec &&
			mtime.tv_nsec == st.st_mtim.tv_nsec;
	}
};

std::mutex stores_lock;
std::vector<CaStore> stores;


/* The store of an unchanged file, loaded on first use; NULL when the
 * file cannot be read as a bundle. The lock is held. */
X509_STORE *store_for(const char *cafile, const struct stat &st)
{
	for (auto it = stores.begin(); it != stores.end(); ++it) {
		if (it->path != cafile)
			continue;
		if (it->same(st))
			return it->store;
		/* replaced on disk: contexts made before keep the old one */
		X509_STORE_free(it->store);
		stores.erase(it);
		break;
	}

	X509_STORE *store = X509_STORE_new();
	if (!store)
		return NULL;
	if (!X509_STORE_load_file(store, cafile)) {
		X509_STORE_free(store);
		ERR_clear_error();
		return NULL;
	}

	stores.push_back(CaStore{cafile, st.st_dev, st.st_ino, st.st_size,
				 st.st_mtim, store});
	return store;
}

}


/**
 * Trust the certificates of a CA bundle (PEM) in a TLS client's context
 *
 * @param tls     TLS context
 * @param cafile  CA file path
 *
 * @return 0 if success, otherwise errorcode (as tls_add_ca() gives it for
 *         a file that cannot be loaded)
 */
int tls_trust_ca(struct tls *tls, const char *cafile)
{
	struct stat st;

	if (!tls || !str_isset(cafile))
		return EINVAL;

	SSL_CTX *ctx = tls_openssl_context(tls);
	if (!ctx || stat(cafile, &st) != 0 || !S_ISREG(st.st_mode))
		return tls_add_ca(tls, cafile);

	std::lock_guard<std::mutex> lk(stores_lock);
	X509_STORE *store = store_for(cafile, st);
	if (!store)
		return tls_add_ca(tls, cafile);

	SSL_CTX_set1_cert_store(ctx, store);
	return 0;
}


/** Let go of the shared stores; contexts that use one keep it */
void tls_trust_ca_flush(void)
{
	std::lock_guard<std::mutex> lk(stores_lock);

	for (auto &s : stores)
		X509_STORE_free(s.store);
	stores.clear();
}
