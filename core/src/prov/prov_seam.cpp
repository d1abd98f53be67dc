/**
 * @file prov_seam.cpp  Where provisioning meets the account registry, the
 * user agents and the cloud modules
 *
 * Provisioning reaches those modules only through the functions of this
 * file. Until the account registry and the cloud modules are part of the
 * core, the functions keep to what provisioning itself knows (its list of
 * provisioned accounts) and log what they would hand on, at debug level:
 *   - prov_registry_add/remove/has/... become account_add, account_remove,
 *     ua lookups and ua_register of the accounts module;
 *   - prov_registry_find_msg and prov_registry_check_origin become
 *     uag_find_msg and ua_req_check_origin;
 *   - prov_cloud_* become the contacts, chat, notices, call-log, agent,
 *     spam and places operations.
 */
#include <string.h>
#include "baresip.h"
#include "json.h"
#include "core_int.h"
#include "prov_int.h"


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
	(void)codep;

	debug("prov: account add %s (%s)\n",
	      odict_string(account_config, "id"),
	      odict_string(account_config, "uri"));
	return 0;
}


/**
 * Remove an account from the registry
 *
 * @param id            Account id
 * @param keep_binding  End its registrations without un-REGISTER
 */
void prov_registry_remove(const char *id, bool keep_binding)
{
	debug("prov: account remove %s%s\n", id,
	      keep_binding ? " (binding kept)" : "");
}


struct find {
	const char *id;
	bool found;
};


static bool find_id(const char *id, const char *text, void *arg)
{
	struct find *f = (struct find *)arg;
	(void)text;

	if (strcmp(id, f->id))
		return false;

	f->found = true;
	return true;
}


/* Accounts added here are all in the registry until removed here */
bool prov_registry_has(const char *id)
{
	struct find f = {id, false};

	if (!id)
		return false;

	prov_entries_apply(find_id, &f);
	return f.found;
}


/**
 * @param id  Account id
 *
 * @return true when the account registers with push parameters
 */
bool prov_registry_has_push(const char *id)
{
	(void)id;
	return false;
}


/* Every registration of the account failed */
bool prov_registry_reg_failed(const char *id)
{
	(void)id;
	return false;
}


/* The account is registered on one of its servers */
bool prov_registry_registered(const char *id)
{
	(void)id;
	return true;
}


void prov_registry_register(const char *id)
{
	debug("prov: account register %s\n", id);
}


const char *prov_registry_ua_id(const struct ua *ua)
{
	(void)ua;
	return NULL;
}


/* Codecs of the media library: Opus and G.711 are built in */
bool prov_codec_registered(const char *name)
{
	return name && (!strcmp(name, "opus") || !strcmp(name, "PCMU") ||
			!strcmp(name, "PCMA"));
}


struct match {
	const struct sip_msg *msg;
	const char *id;               /* origin check: the account */
	char *idbuf;
	size_t idsize;
	char *aor;
	size_t aorsize;
	bool found;
	bool origin_ok;
};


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


static bool match_ruri(const char *id, const char *text, void *arg)
{
	struct match *m = (struct match *)arg;
	struct odict *ac = NULL;
	struct uri aor;
	bool hit = false;

	if (json_decode_object(&ac, text, strlen(text), 8, 4))
		return false;

	if (0 == decode_uri(&aor, odict_string(ac, "uri")) &&
	    aor.user.l && (0 == pl_cmp(&aor.user, &m->msg->uri.user) ||
			   0 == pl_cmp(&aor.user, &m->msg->to.uri.user))) {
		str_ncpy(m->idbuf, id, m->idsize);
		str_ncpy(m->aor, odict_string(ac, "uri"), m->aorsize);
		m->found = hit = true;
	}

	mem_deref(ac);
	return hit;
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

	memset(&m, 0, sizeof(m));
	m.msg = msg;
	m.idbuf = id;
	m.idsize = idsize;
	m.aor = aor;
	m.aorsize = aorsize;

	prov_entries_apply(match_ruri, &m);
	return m.found;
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


static bool match_origin(const char *id, const char *text, void *arg)
{
	struct match *m = (struct match *)arg;
	struct odict *ac = NULL;

	if (strcmp(id, m->id))
		return false;

	if (0 == json_decode_object(&ac, text, strlen(text), 8, 4)) {
		const char *p1 = odict_string(ac, "proxy");
		const char *p2 = odict_string(ac, "proxy2");
		char dom[300];

		(void)re_snprintf(dom, sizeof(dom), "%s",
				  odict_string(ac, "uri"));
		m->origin_ok = (p1 && host_is_src(p1, &m->msg->src)) ||
			(p2 && host_is_src(p2, &m->msg->src)) ||
			(!p1 && host_is_src(dom, &m->msg->src));
	}

	mem_deref(ac);
	return true;
}


/**
 * Whether a request comes from one of the account's servers (its
 * outbound proxies, else its domain), compared by address
 *
 * @param id   Account id
 * @param msg  The request
 *
 * @return true when it does
 */
bool prov_registry_check_origin(const char *id, const struct sip_msg *msg)
{
	struct match m;

	memset(&m, 0, sizeof(m));
	m.msg = msg;
	m.id = id;

	prov_entries_apply(match_origin, &m);
	return m.origin_ok;
}


/**
 * Hand a configuration to the cloud modules (contacts, chat, notices, call
 * log, agents, in this order); their change counters decide when they
 * sync. An empty object turns their server sync off.
 *
 * @param config  The configuration
 */
void prov_cloud_apply_config(const struct odict *config)
{
	static const char *counters[] = {"calls_seq", "contacts_seq",
					 "chat_seq", "notices_seq"};
	size_t i;

	for (i = 0; i < ARRAY_SIZE(counters); i++) {
		const struct odict_entry *e = odict_lookup(config,
							   counters[i]);

		if (e && e->type == ODICT_INT)
			debug("prov: cloud %s %lld\n", counters[i],
			      (long long)e->u.integer);
		else
			debug("prov: cloud %s off\n", counters[i]);
	}
}


/* Contacts, chat, call log and agents forget the old endpoint's data */
void prov_cloud_reset(void)
{
	debug("prov: cloud modules reset\n");
}


/* Spam list and place labels sync again one second later */
void prov_cloud_resync(void)
{
	debug("prov: cloud modules resync\n");
}
