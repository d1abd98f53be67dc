/**
 * @file account_prov.cpp  The account registry as provisioning sees it
 *
 * Provisioning declares what it asks of the registry (prov/prov_registry.h)
 * and the accounts answer it here: adding and removing provisioned
 * accounts, their registration state, keeping bindings, and finding the
 * account a request from outside dialogs is addressed to (and checking
 * that it comes from one of that account's servers).
 */
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "core_int.h"
#include "accounts/account.h"
#include "accounts/push.h"
#include "prov/prov_registry.h"


/**
 * Add an account to the registry
 *
 * @param account_config  The account configuration (id, uri, ha1, ...)
 * @param codep           The registry's error text on failure
 *
 * @return 0 if success, otherwise errorcode
 */
int prov_registry_add(const struct odict *account_config, const char **codep)
{
	return account_add(account_config, codep);
}


/**
 * Remove an account from the registry
 *
 * @param id            Account id
 * @param keep_binding  End its registrations without un-REGISTER
 */
void prov_registry_remove(const char *id, bool keep_binding)
{
	struct ua *ua = account_find_ua(id);

	if (keep_binding && ua) {
		ua_keep_registrations(ua);
		debug("prov: account %s: binding kept\n", id);
	}

	(void)account_remove(id);
}


/* The account is in the registry (added here or by "account.add") */
bool prov_registry_has(const char *id)
{
	return id && account_find_ua(id) != NULL;
}


static int decode_uri(struct uri *uri, const char *text)
{
	struct pl pl;

	if (!text)
		return EINVAL;

	pl_set_str(&pl, text);
	if (pl.l && pl.p[0] == '<') {
		++pl.p;
		pl.l -= pl.l >= 2 && pl.p[pl.l - 2] == '>' ? 2 : 1;
	}

	return uri_decode(uri, &pl);
}


/* The account's address of record is the given URI's user and host */
static bool same_aor(const struct ua *ua, const char *uri)
{
	const struct uri *luri = account_luri(ua_account(ua));
	struct uri u;

	if (!luri || decode_uri(&u, uri))
		return false;

	return 0 == pl_cmp(&luri->user, &u.user) &&
		0 == pl_casecmp(&luri->host, &u.host) &&
		luri->port == u.port;
}


/**
 * Whether the account's registrations may stay on the server when it is
 * replaced by the given configuration: it is woken by pushes (push manages
 * its proxy) or keeps its first outbound proxy, and in either case keeps
 * its address of record. A binding of an address the account no longer
 * has would route that address's calls here until it expires.
 *
 * @param id  Account id
 * @param ac  The new account configuration
 *
 * @return true to keep the bindings
 */
bool prov_registry_keep_binding(const char *id, const struct odict *ac)
{
	const struct ua *ua = id ? account_find_ua(id) : NULL;

	return ua && push_proxy_unchanged(ua, odict_string(ac, "proxy")) &&
		same_aor(ua, odict_string(ac, "uri"));
}


/* Every registration of the account failed */
bool prov_registry_reg_failed(const char *id)
{
	return ua_regfailed(id ? account_find_ua(id) : NULL);
}


/* The account is registered on one of its servers */
bool prov_registry_registered(const char *id)
{
	return ua_isregistered(id ? account_find_ua(id) : NULL);
}


/**
 * Register an account that has a registration interval
 *
 * @param id       Account id
 * @param refresh  Refresh the registrations in good standing and register
 *                 anew only when one is not; false: register anew
 */
void prov_registry_register(const char *id, bool refresh)
{
	struct ua *ua = id ? account_find_ua(id) : NULL;
	int err;

	if (!ua || !account_regint(ua_account(ua)))
		return;

	err = refresh ? ua_register_refresh(ua) : ua_register(ua);
	if (err)
		info("prov: account %s: REGISTER not sent (%m)\n", id, err);
}


const char *prov_registry_ua_id(const struct ua *ua)
{
	return account_id(ua);
}


struct match {
	const struct sip_msg *msg;
	const char *id;
	struct ua *ua;
};


static void match_ruri(const char *id, struct ua *ua, const char *proxy,
		       uint32_t regint, void *arg)
{
	struct match *m = (struct match *)arg;
	const struct uri *luri = account_luri(ua_account(ua));
	(void)proxy;
	(void)regint;

	if (m->ua || !luri || !luri->user.l)
		return;

	/* our Contact carries the user of the address of record */
	if (0 == pl_cmp(&luri->user, &m->msg->uri.user) ||
	    0 == pl_cmp(&luri->user, &m->msg->to.uri.user)) {
		m->id = id;
		m->ua = ua;
	}
}


/**
 * Find the account a request outside dialogs is addressed to
 *
 * @param msg      The request
 * @param id       Returned account id
 * @param idsize   Its buffer size
 * @param aor      Returned address of record
 * @param aorsize  Its buffer size
 *
 * @return true when found
 */
bool prov_registry_find_msg(const struct sip_msg *msg, char *id,
			    size_t idsize, char *aor, size_t aorsize)
{
	struct match m;

	if (!msg)
		return false;

	memset(&m, 0, sizeof(m));
	m.msg = msg;
	account_foreach(match_ruri, &m);
	if (!m.ua)
		return false;

	str_ncpy(id, m.id, idsize);
	str_ncpy(aor, ua_aor(m.ua), aorsize);
	return true;
}


static bool host_is_src(const char *text, const struct sa *src)
{
	struct uri uri;
	struct sa sa;

	if (decode_uri(&uri, text))
		return false;

	if (sa_set(&sa, &uri.host, 0))
		return false;   /* names are not resolved here */

	return sa_cmp(&sa, src, SA_ADDR);
}


/**
 * Whether a request comes from one of the account's servers (its
 * outbound proxies, else the host of its address of record), compared by
 * address
 *
 * @param id   Account id
 * @param msg  The request
 *
 * @return true when it does
 */
bool prov_registry_check_origin(const char *id, const struct sip_msg *msg)
{
	const struct ua *ua = id ? account_find_ua(id) : NULL;
	const struct account *acc = ua ? ua_account(ua) : NULL;
	const char *p1, *p2;

	if (!acc || !msg)
		return false;

	p1 = account_outbound(acc, 0);
	p2 = account_outbound(acc, 1);
	if (str_isset(p1) || str_isset(p2))
		return (str_isset(p1) && host_is_src(p1, &msg->src)) ||
			(str_isset(p2) && host_is_src(p2, &msg->src));

	return host_is_src(account_aor(acc), &msg->src);
}
