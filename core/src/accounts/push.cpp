/**
 * @file push.cpp  Push: Contact parameters, push proxy and long intervals
 *
 * With a push token set, the accounts of the push domains register with
 * push parameters inside their Contact URI ("pn-provider", "pn-prid",
 * "pn-param"), through the push proxy when one is set and with the push
 * interval, so the provider's server can wake the device for an incoming
 * call. Such accounts do not use their backup server. "push.wake" then
 * refreshes their registrations at once.
 *
 * The state lives in memory only: the application sets it after every
 * start. An account is push-enabled while its Contact parameters are set.
 */
#include <ctype.h>
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "account.h"
#include "prov/prov.h"
#include "push.h"


enum {
	PROVIDER_MAX = 16,
	TOKEN_MAX = 4096,
	PARAM_MAX = 256,
	DOMAIN_MAX = 253,
};

static struct {
	bool active;                  /* a token is set */
	char *provider;
	char *token;
	char *param;
	char *proxy;
	char *cparams;                /* the Contact parameters text */
	uint32_t expires;             /* [s] */
	char *domainv[PUSH_DOMAINS_MAX];
	size_t domainc;
	struct CommandTable tbl;
} push;


static void state_clear(void)
{
	push.active = false;
	push.provider = (char *)mem_deref(push.provider);
	push.token = (char *)mem_deref(push.token);
	push.param = (char *)mem_deref(push.param);
	push.proxy = (char *)mem_deref(push.proxy);
	push.cparams = (char *)mem_deref(push.cparams);
	push.expires = 0;
	for (size_t i = 0; i < push.domainc; i++)
		push.domainv[i] = (char *)mem_deref(push.domainv[i]);
	push.domainc = 0;
}


static bool chars_ok(const char *s, size_t max, const char *extra)
{
	size_t n = 0;

	for (; s && *s; s++, n++) {
		if (!isalnum((unsigned char)*s) && !strchr(extra, *s))
			return false;
	}

	return n >= 1 && n <= max;
}


static bool domain_ok(const char *s)
{
	size_t n = str_len(s);

	if (!chars_ok(s, DOMAIN_MAX, "-."))
		return false;

	return s[0] != '.' && s[n - 1] != '.';
}


static bool proxy_ok(const char *s)
{
	struct uri uri;
	struct pl pl;

	if (!str_isset(s) || strpbrk(s, "<>\" \r\n"))
		return false;

	pl_set_str(&pl, s);
	return 0 == uri_decode(&uri, &pl);
}


/* The account's host equals a push domain or ends with "." and one */
static bool domain_matches(const struct ua *ua)
{
	const struct uri *luri = account_luri(ua_account(ua));

	if (!luri)
		return false;

	for (size_t i = 0; i < push.domainc; i++) {
		const char *d = push.domainv[i];
		size_t dl = strlen(d);
		struct pl host = luri->host;

		if (host.l == dl && !pl_strcasecmp(&host, d))
			return true;

		if (host.l > dl + 1 && host.p[host.l - dl - 1] == '.' &&
		    !strncasecmp(host.p + host.l - dl, d, dl))
			return true;
	}

	return false;
}


static bool applies(const struct ua *ua, uint32_t regint)
{
	return push.active && regint && domain_matches(ua);
}


/** True while the account registers with push parameters */
bool push_enabled(const struct ua *ua)
{
	return str_isset(account_contact_params(ua_account(ua)));
}


/* Several setters in a row report the first error */
static void keep(int *errp, int e)
{
	if (e && !*errp)
		*errp = e;
}


/**
 * Set an account's push state: Contact parameters, first hop, interval
 * and failover flag; optionally apply them and register
 *
 * @param ua      User agent
 * @param proxy   The account's own primary proxy, or NULL
 * @param regint  The account's own registration interval [s]
 * @param rereg   Apply the account and register
 *
 * @return 0 if success, otherwise the first error
 */
int push_apply(struct ua *ua, const char *proxy, uint32_t regint,
	       bool rereg)
{
	struct account *acc = ua_account(ua);
	const bool on = applies(ua, regint);
	int err = 0;

	if (!acc)
		return EINVAL;

	if (on && rereg && push.proxy && push_enabled(ua) &&
	    !str_cmp(account_outbound(acc, 0), push.proxy) &&
	    account_regint(acc) == push.expires &&
	    !str_cmp(account_contact_params(acc), push.cparams))
		return ua_register_refresh(ua);

	keep(&err, account_set_contact_params(acc, on ? push.cparams : NULL));
	keep(&err, account_set_outbound(acc, on && push.proxy ? push.proxy
					: proxy, 0));
	keep(&err, account_set_regint(acc, on ? push.expires : regint));
	keep(&err, account_set_failover(acc, !on && account_outbound(acc, 1)));

	if (err || !rereg)
		return err;

	err = ua_update_account(ua);
	if (!err && account_regint(acc))
		err = ua_register(ua);

	return err;
}


/**
 * Tell whether an account's primary proxy is the given one
 *
 * @param ua     User agent
 * @param proxy  Proxy text (NULL counts as empty)
 *
 * @return true when push manages the account's proxy or it is unchanged
 */
bool push_proxy_unchanged(const struct ua *ua, const char *proxy)
{
	const char *ob = account_outbound(ua_account(ua), 0);

	if (push_enabled(ua))
		return true;

	return !str_cmp(ob ? ob : "", proxy ? proxy : "");
}


static void update_account(const char *id, struct ua *ua, const char *proxy,
			   uint32_t regint, void *arg)
{
	int err;
	(void)arg;

	if (!push_enabled(ua) && !applies(ua, regint))
		return;

	err = push_apply(ua, proxy, regint, true);
	if (err)
		warning("push: account %s not updated\n", id);
}


static int str_member(const struct odict *o, const char *key,
		      const char **sp)
{
	const struct odict_entry *e = odict_lookup(o, key);

	*sp = NULL;
	if (!e)
		return 0;
	if (e->type != ODICT_STRING)
		return EINVAL;

	*sp = e->u.str;
	return 0;
}


/* The default push domain: the deployment's SIP domain suffix */
static const char *default_domain(void)
{
	const struct odict *opts = core_options();

	return opts ? odict_string(opts, "push_domain") : NULL;
}


static int cmd_set(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	const char *provider, *token, *param, *proxy;
	const struct odict_entry *e;
	const struct odict *domains = NULL;
	uint64_t expires = PUSH_EXPIRES_DEFAULT;
	int err;
	(void)resultp;

	*codep = "invalid";

	if (str_member(params, "token", &token))
		return EINVAL;

	if (!str_isset(token)) {
		state_clear();
		account_foreach(update_account, NULL);
		*codep = NULL;
		return 0;
	}

	if (str_member(params, "provider", &provider) ||
	    str_member(params, "param", &param) ||
	    str_member(params, "proxy", &proxy))
		return EINVAL;

	if (!provider)
		provider = "fcm";
	if (!chars_ok(provider, PROVIDER_MAX, "_-.:&") ||
	    !chars_ok(token, TOKEN_MAX, "_-.:&") ||
	    (param && !chars_ok(param, PARAM_MAX, "_-.:&")) ||
	    (proxy && !proxy_ok(proxy)))
		return EINVAL;

	e = odict_lookup(params, "expires");
	if (e) {
		if (e->type == ODICT_INT && e->u.integer >= 0)
			expires = (uint64_t)e->u.integer;
		else if (e->type == ODICT_DOUBLE && e->u.dbl >= 0 &&
			 e->u.dbl < 1e12)
			expires = (uint64_t)e->u.dbl;
		else
			return EINVAL;
		if (expires < PUSH_EXPIRES_MIN || expires > PUSH_EXPIRES_MAX)
			return EINVAL;
	}

	e = odict_lookup(params, "domains");
	if (e) {
		if (e->type != ODICT_ARRAY ||
		    odict_count(e->u.odict, false) > PUSH_DOMAINS_MAX)
			return EINVAL;
		domains = e->u.odict;
		for (struct le *le = domains->lst.head; le; le = le->next) {
			const struct odict_entry *d =
				(const struct odict_entry *)le->data;

			if (d->type != ODICT_STRING || !domain_ok(d->u.str))
				return EINVAL;
		}
	}

	state_clear();

	*codep = "failed";
	err = str_dup(&push.provider, provider);
	if (!err)
		err = str_dup(&push.token, token);
	if (!err && param)
		err = str_dup(&push.param, param);
	if (!err && proxy)
		err = str_dup(&push.proxy, proxy);
	if (!err)
		err = re_sdprintf(&push.cparams,
				  "pn-provider=%s;pn-prid=%s%s%s;pn-silent=1",
				  provider, token, param ? ";pn-param=" : "",
				  param ? param : "");
	if (!err && domains) {
		for (struct le *le = domains->lst.head; le && !err;
		     le = le->next) {
			const struct odict_entry *d =
				(const struct odict_entry *)le->data;

			err = str_dup(&push.domainv[push.domainc], d->u.str);
			if (!err)
				++push.domainc;
		}
	}
	else if (!err && str_isset(default_domain()) &&
		 domain_ok(default_domain())) {
		err = str_dup(&push.domainv[0], default_domain());
		if (!err)
			push.domainc = 1;
	}

	if (err) {
		state_clear();
		account_foreach(update_account, NULL);
		return err;
	}

	push.expires = (uint32_t)expires;
	push.active = true;

	account_foreach(update_account, NULL);
	info("push: %s token set (%zu domains)\n", provider, push.domainc);

	*codep = NULL;
	return 0;
}


struct enabled_ids {
	struct odict *arr;
	unsigned n;
	int err;
};


static void collect_enabled(const char *id, struct ua *ua, const char *proxy,
			    uint32_t regint, void *arg)
{
	struct enabled_ids *ids = (struct enabled_ids *)arg;
	char key[16];
	(void)proxy;
	(void)regint;

	if (!push_enabled(ua))
		return;

	(void)re_snprintf(key, sizeof(key), "%u", ids->n++);
	ids->err |= odict_entry_add(ids->arr, key, ODICT_STRING, id);
}


static int cmd_get(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	struct odict *r = NULL, *doms = NULL;
	struct enabled_ids ids = {NULL, 0, 0};
	int err;
	(void)params;
	(void)codep;

	err  = odict_alloc(&r, 8);
	err |= odict_alloc(&doms, 8);
	err |= odict_alloc(&ids.arr, 8);
	if (err)
		goto out;

	err = odict_entry_add(r, "active", ODICT_BOOL, push.active);
	if (push.provider)
		err |= odict_entry_add(r, "provider", ODICT_STRING,
				       push.provider);
	if (push.param)
		err |= odict_entry_add(r, "param", ODICT_STRING, push.param);
	if (push.proxy)
		err |= odict_entry_add(r, "proxy", ODICT_STRING, push.proxy);
	if (push.active)
		err |= odict_entry_add(r, "expires", ODICT_INT,
				       (int64_t)push.expires);

	for (size_t i = 0; i < push.domainc; i++) {
		char key[16];

		(void)re_snprintf(key, sizeof(key), "%zu", i);
		err |= odict_entry_add(doms, key, ODICT_STRING,
				       push.domainv[i]);
	}
	err |= odict_entry_add(r, "domains", ODICT_ARRAY, doms);

	account_foreach(collect_enabled, &ids);
	err |= ids.err;
	err |= odict_entry_add(r, "accounts", ODICT_ARRAY, ids.arr);

 out:
	mem_deref(doms);
	mem_deref(ids.arr);
	if (err)
		mem_deref(r);
	else
		*resultp = r;

	return err;
}


static void wake_account(const char *id, struct ua *ua, const char *proxy,
			 uint32_t regint, void *arg)
{
	unsigned *count = (unsigned *)arg;
	int err;
	(void)proxy;
	(void)regint;

	if (!push_enabled(ua))
		return;

	err = ua_register_refresh(ua);
	if (err)
		warning("push: account %s: register failed (%m)\n", id, err);
	else
		++*count;
}


static int cmd_wake(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	struct odict *r = NULL;
	unsigned count = 0;
	int err;
	(void)params;

	/* a push may announce a new configuration */
	prov_push_wake();

	if (!push.active) {
		*codep = "not_active";
		return EINVAL;
	}

	account_foreach(wake_account, &count);

	err = odict_alloc(&r, 4);
	if (!err)
		err = odict_entry_add(r, "accounts", ODICT_INT,
				      (int64_t)count);
	if (err)
		mem_deref(r);
	else
		*resultp = r;

	return err;
}


static const struct cmd_row rows[] = {
	{"push.set",  cmd_set},
	{"push.get",  cmd_get},
	{"push.wake", cmd_wake},
};


int push_init(void)
{
	state_clear();
	cmd_register(&push.tbl, rows, ARRAY_SIZE(rows));
	return 0;
}


void push_close(void)
{
	cmd_unregister(&push.tbl);
	state_clear();
}
