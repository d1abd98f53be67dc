/**
 * @file account.cpp  The account registry: SIP lines and their user agents
 *
 * An account is a user agent of the SIP layer plus what the core keeps
 * beside it (id, line, caller ids). account_add() checks the whole
 * configuration first, then builds the user agent; any failure on the way
 * destroys what was made, so an account is either complete or absent.
 *
 * The SIP layer owns the user agents (its list holds them); an entry only
 * points to its user agent. ua_stop_all() at the quit releases the user
 * agents while the entries live on until account_close().
 */
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "runtime/settings.h"
#include "failover.h"
#include "push.h"
#include "account.h"


static account_remove_h *removeh;   /* message waiting */


/* One account of the registry, in the order of adding */
struct account_entry {
	struct le le;
	char *id;
	char *proxy;               /* primary proxy as configured, or NULL */
	uint32_t regint;           /* [s]; 0 when not registering */
	uint32_t line;             /* 0 to 99 */
	char *caller_id;           /* with its '+', or NULL */
	struct odict *caller_ids;  /* array of caller-id entries */
	struct ua *ua;             /* owned by the SIP layer */
};

static struct list accl;


static void entry_destructor(void *arg)
{
	struct account_entry *ae = (struct account_entry *)arg;

	list_unlink(&ae->le);
	mem_deref(ae->id);
	mem_deref(ae->proxy);
	mem_deref(ae->caller_id);
	mem_deref(ae->caller_ids);
}


static struct account_entry *find(const char *id)
{
	for (struct le *le = accl.head; le && id; le = le->next) {
		struct account_entry *ae = (struct account_entry *)le->data;

		if (!strcmp(ae->id, id))
			return ae;
	}

	return NULL;
}


static struct account_entry *find_ua(const struct ua *ua)
{
	for (struct le *le = accl.head; le && ua; le = le->next) {
		struct account_entry *ae = (struct account_entry *)le->data;

		if (ae->ua == ua)
			return ae;
	}

	return NULL;
}


static bool id_exists(const char *id)
{
	return find(id) != NULL;
}


/* The user agent is still in the SIP layer's list (not yet released by
   ua_stop_all()) */
static bool ua_alive(const struct ua *ua)
{
	for (struct le *le = list_head(uag_list()); le; le = le->next) {
		if (le->data == ua)
			return true;
	}

	return false;
}


int account_init(void)
{
	list_init(&accl);
	return 0;
}


/**
 * Free every entry; the user agents are the SIP layer's and are closed by
 * ua_close() afterwards
 */
void account_close(void)
{
	list_flush(&accl);
	account_instance_reset();
}


/* Several setters in a row report the first error */
static void keep(int *errp, int e)
{
	if (e && !*errp)
		*errp = e;
}


/* Set up the user agent's account from the configuration; the first error
   is the one returned */
static int ua_setup(struct ua *ua, const struct account_conf *c,
		    uint32_t regint)
{
	struct account *acc = ua_account(ua);
	char *ha1 = NULL;
	int err = 0;

	if (c->ha1) {
		err = re_sdprintf(&ha1, "ha1:%s:%s", c->ha1_alg, c->ha1);
		if (err)
			return err;
	}

	keep(&err, account_set_auth_user(acc, c->auth_user));
	keep(&err, account_set_auth_pass(acc, ha1 ? ha1 : c->password));
	keep(&err, account_set_display_name(acc, c->display_name));
	keep(&err, account_set_outbound(acc, c->proxy, 0));
	if (c->proxy2 && c->reg) {
		keep(&err, account_set_outbound(acc, c->proxy2, 1));
		keep(&err, account_set_failover(acc, true));
	}
	if (c->mencid)
		keep(&err, account_set_mediaenc(acc, c->mencid));
	keep(&err, account_set_audio_codecs(acc, c->codecs));
	keep(&err, account_set_rtcp_mux(acc, c->rtcp_mux));
	keep(&err, account_set_regint(acc, regint));

	if (c->reg) {
		const char *iid = core_instance_id();
		char callid[64];
		char uuid[40];

		(void)re_snprintf(callid, sizeof(callid), "%s-%08x", iid,
				  account_instance_hash(c->id));
		(void)re_snprintf(uuid, sizeof(uuid),
				  "%b-%b-%b-%b-%b%08x", iid, (size_t)8,
				  iid + 8, (size_t)4, iid + 12, (size_t)4,
				  iid + 16, (size_t)4, iid + 20, (size_t)4,
				  account_instance_hash(""));
		keep(&err, account_set_reg_callid(acc, callid));
		keep(&err, account_set_instance_uuid(acc, uuid));
		account_regseq_apply(callid);
	}

	mem_deref(ha1);
	return err;
}


/**
 * Add an account from its AccountConfig object
 *
 * @param o      The AccountConfig object
 * @param codep  Error code out: "invalid", "exists", "unknown_codec",
 *               "failed"
 *
 * @return 0 if success, otherwise errorcode
 */
int account_add(const struct odict *o, const char **codep)
{
	struct account_conf c;
	struct account_entry *ae = NULL;
	struct ua *ua = NULL;
	char *line = NULL;
	uint32_t regint;
	int err;

	err = account_conf_parse(&c, o, id_exists, codep);
	if (err)
		return err;

	if (codep)
		*codep = "failed";

	regint = c.reg ? c.expires : 0;

	if (c.transport)
		err = re_sdprintf(&line, "<%s;transport=%s>", c.uri,
				  c.transport);
	else
		err = re_sdprintf(&line, "<%s>", c.uri);
	if (err)
		goto out;

	err = ua_alloc(&ua, line);
	if (err) {
		warning("orkiv: account %s: the address is refused (%m)\n",
			c.id, err);
		goto out;
	}

	err = ua_setup(ua, &c, regint);
	if (err) {
		warning("orkiv: account %s: a setting is refused (%m)\n",
			c.id, err);
		goto out;
	}

	err = ua_update_account(ua);
	if (err)
		goto out;

	ae = (struct account_entry *)mem_zalloc(sizeof(*ae), entry_destructor);
	if (!ae) {
		err = ENOMEM;
		goto out;
	}

	err = str_dup(&ae->id, c.id);
	if (!err && c.proxy)
		err = str_dup(&ae->proxy, c.proxy);
	if (!err && c.caller_id)
		err = str_dup(&ae->caller_id, c.caller_id);
	if (!err)
		err = account_caller_ids_copy(&ae->caller_ids, c.caller_ids);
	if (err)
		goto out;

	ae->regint = regint;
	ae->line = c.line;
	ae->ua = ua;
	list_append(&accl, &ae->le, ae);

	if (c.proxy2 && c.reg) {
		err = failover_add(ua);
		if (err)
			goto out;
	}

	/* push may change the Contact, first hop, interval and failover:
	   the REGISTER clients follow before anything is sent */
	err = push_apply(ua, c.proxy, regint, false);
	if (!err)
		err = ua_update_account(ua);
	if (err)
		goto out;

	if (account_regint(ua_account(ua))) {
		/* a REGISTER that cannot go out now is retried on the
		   registration's own schedule */
		int e = ua_register(ua);
		if (e)
			info("orkiv: account %s: first REGISTER not sent"
			     " (%m)\n", c.id, e);
	}

	info("orkiv: account %s added (%s)\n", c.id, ua_aor(ua));

 out:
	if (err) {
		failover_remove(ua);
		mem_deref(ae);
		if (ua) {
			/* nothing was registered yet: no un-REGISTER */
			ua_keep_registrations(ua);
			mem_deref(ua);
		}
	}
	else if (codep) {
		*codep = NULL;
	}

	mem_deref(line);
	return err;
}


/**
 * Set who hears that an account is being removed
 *
 * @param h  Called with the account's id before it goes, or NULL
 */
void account_set_remove_handler(account_remove_h *h)
{
	removeh = h;
}


/**
 * Remove an account: its failover tracking ends, the user agent is
 * destroyed and unregisters unless its registrations are marked to stay
 *
 * @param id  Account id
 *
 * @return 0 if success, ENOENT for an unknown id
 */
int account_remove(const char *id)
{
	struct account_entry *ae = find(id);
	struct ua *ua;

	if (!ae)
		return ENOENT;

	ua = ae->ua;
	if (removeh)
		removeh(id);
	failover_remove(ua);
	mem_deref(ae);

	if (ua_alive(ua))
		mem_deref(ua);

	info("orkiv: account %s removed\n", id);

	return 0;
}


static int record_add(struct odict *arr, const struct account_entry *ae,
		      unsigned ix)
{
	struct odict *rec = NULL;
	const char *server = failover_server(ae->ua);
	char key[16];
	int err;

	err = odict_alloc(&rec, 16);
	if (err)
		return err;

	err = odict_entry_add(rec, "id", ODICT_STRING, ae->id);
	err |= odict_entry_add(rec, "aor", ODICT_STRING,
			       ua_aor(ae->ua) ? ua_aor(ae->ua) : "");
	err |= odict_entry_add(rec, "registered", ODICT_BOOL,
			       ua_isregistered(ae->ua));
	if (server) {
		err |= odict_entry_add(rec, "server", ODICT_STRING, server);
		err |= odict_entry_add(rec, "primary_registered", ODICT_BOOL,
				       ua_reg_ok(ae->ua, 0));
		err |= odict_entry_add(rec, "backup_registered", ODICT_BOOL,
				       ua_reg_ok(ae->ua, 1));
	}
	if (!err)
		err = account_json_add(rec, ae->ua);

	(void)re_snprintf(key, sizeof(key), "%u", ix);
	if (!err)
		err = odict_entry_add(arr, key, ODICT_OBJECT, rec);

	mem_deref(rec);
	return err;
}


/**
 * The "account.list" result: {accounts: [AccountRecord]}
 *
 * @param resultp  Returned result object
 *
 * @return 0 if success, otherwise errorcode
 */
int account_list(struct odict **resultp)
{
	struct odict *res = NULL, *arr = NULL;
	unsigned ix = 0;
	int err;

	if (!resultp)
		return EINVAL;

	err  = odict_alloc(&res, 4);
	err |= odict_alloc(&arr, 16);
	if (err)
		goto out;

	for (struct le *le = accl.head; le && !err; le = le->next) {
		const struct account_entry *ae =
			(struct account_entry *)le->data;

		if (ua_alive(ae->ua))
			err = record_add(arr, ae, ix++);
	}

	if (!err)
		err = odict_entry_add(res, "accounts", ODICT_ARRAY, arr);

 out:
	mem_deref(arr);
	return cmd_result_give(resultp, res, err);
}


/**
 * Add the account fields: line, display_name, caller_id, caller_ids (each
 * only when set)
 *
 * @param o   Object to add to
 * @param ua  User agent of the account
 *
 * @return 0 if success, otherwise errorcode
 */
int account_json_add(struct odict *o, const struct ua *ua)
{
	const struct account_entry *ae = find_ua(ua);
	const char *dname;
	int err = 0;

	if (!o || !ae)
		return 0;

	dname = account_display_name(ua_account(ua));

	if (ae->line)
		err |= odict_entry_add(o, "line", ODICT_INT,
				       (int64_t)ae->line);
	if (str_isset(dname))
		err |= odict_entry_add(o, "display_name", ODICT_STRING,
				       dname);
	if (ae->caller_id)
		err |= odict_entry_add(o, "caller_id", ODICT_STRING,
				       ae->caller_id);
	if (ae->caller_ids && odict_count(ae->caller_ids, false))
		err |= odict_entry_add(o, "caller_ids", ODICT_ARRAY,
				       ae->caller_ids);

	return err;
}


struct ua *account_find_ua(const char *id)
{
	struct account_entry *ae = find(id);

	return ae && ua_alive(ae->ua) ? ae->ua : NULL;
}


const char *account_id(const struct ua *ua)
{
	const struct account_entry *ae = find_ua(ua);

	return ae ? ae->id : NULL;
}


/* The line number of an account, 0 without one */
uint32_t account_line(const struct ua *ua)
{
	const struct account_entry *ae = find_ua(ua);

	return ae ? ae->line : 0;
}


const char *account_caller_id(const struct ua *ua)
{
	const struct account_entry *ae = find_ua(ua);

	return ae ? ae->caller_id : NULL;
}


const struct odict *account_caller_ids(const struct ua *ua)
{
	const struct account_entry *ae = find_ua(ua);

	return ae ? ae->caller_ids : NULL;
}


size_t account_count(void)
{
	return list_count(&accl);
}


/**
 * The default account: the one named by "calls.default_account" when it
 * is registered, else the first registered one, else the named one, else
 * the first one
 *
 * @return user agent, or NULL without accounts
 */
struct ua *account_default(void)
{
	struct ua *named = account_find_ua(
		settings_get_str("calls.default_account"));
	struct le *le;

	if (named && ua_isregistered(named))
		return named;

	for (le = accl.head; le; le = le->next) {
		struct account_entry *ae = (struct account_entry *)le->data;

		if (ua_alive(ae->ua) && ua_isregistered(ae->ua))
			return ae->ua;
	}

	if (named)
		return named;

	for (le = accl.head; le; le = le->next) {
		struct account_entry *ae = (struct account_entry *)le->data;

		if (ua_alive(ae->ua))
			return ae->ua;
	}

	return NULL;
}


/**
 * Call a function for every account, in registry order
 *
 * @param h    Function
 * @param arg  Its argument
 */
void account_foreach(account_apply_h *h, void *arg)
{
	struct le *le = accl.head;

	while (h && le) {
		struct account_entry *ae = (struct account_entry *)le->data;

		le = le->next;
		if (ua_alive(ae->ua))
			h(ae->id, ae->ua, ae->proxy, ae->regint, arg);
	}
}
