/**
 * @file prov_accounts.cpp  Provisioned SIP accounts: conversion from the
 * configuration, reconciliation with the registry, fast registration
 * retries
 */
#include <string.h>
#include "baresip.h"
#include "runtime/json.h"
#include "runtime/settings.h"
#include "core_int.h"
#include "prov_int.h"


enum {
	ACCOUNT_TEXT_MAX = 511,   /* id and address of record [chars] */
};

/* One provisioned account; freeing it stops its timer but leaves the
   account in the registry */
struct prov_entry {
	struct le le;
	char *id;
	char *text;              /* compact JSON of the account config */
	bool seen;
	uint64_t retry_start;    /* [ms] monotonic */
	uint32_t count;
	struct tmr tmr;
};


static void entry_destructor(void *arg)
{
	struct prov_entry *e = (struct prov_entry *)arg;

	tmr_cancel(&e->tmr);
	list_unlink(&e->le);
	mem_deref(e->id);
	mem_deref(e->text);
}


static struct prov_entry *entry_find(const char *id)
{
	struct le *le;

	for (le = prov.entries.head; le; le = le->next) {
		struct prov_entry *e = (struct prov_entry *)le->data;

		if (!strcmp(e->id, id))
			return e;
	}

	return NULL;
}


/**
 * Call a handler for every provisioned account until it returns true
 *
 * @param h    Handler (id, compact JSON of the account config, arg)
 * @param arg  Handler argument
 */
void prov_entries_apply(prov_entry_h *h, void *arg)
{
	struct le *le;

	for (le = prov.entries.head; le && h; le = le->next) {
		struct prov_entry *e = (struct prov_entry *)le->data;

		if (h(e->id, e->text, arg))
			break;
	}
}


unsigned prov_account_count(void)
{
	return list_count(&prov.entries);
}


/**
 * Delay of a registration retry
 *
 * @param count  Retries so far
 *
 * @return delay [s]: 2, 5, 10, 20, 30, then 60
 */
uint32_t prov_retry_delay(uint32_t count)
{
	static const uint32_t delays[] = {2, 5, 10, 20, 30};

	return count < ARRAY_SIZE(delays) ? delays[count] : 60;
}


/**
 * @param start  Start of the retry schedule [ms]
 * @param now    Now [ms]
 *
 * @return true while fast retries are still scheduled (10 minutes)
 */
bool prov_retry_due(uint64_t start, uint64_t now)
{
	return now - start <= PROV_RETRY_WINDOW;
}


/*
 * Accounts
 */

static bool setting_false(const char *key)
{
	const struct odict_entry *e = settings_get(key);

	return e && e->type == ODICT_BOOL && !e->u.boolean;
}


static int add_proxy(struct odict *ac, const char *key, const char *proxy,
		     const char *transport)
{
	char *text = NULL;
	int err;

	if (transport && !strstr(proxy, "transport="))
		err = re_sdprintf(&text, "%s;transport=%s", proxy, transport);
	else
		err = str_dup(&text, proxy);
	if (!err)
		err = odict_entry_add(ac, key, ODICT_STRING, text);

	mem_deref(text);
	return err;
}


/**
 * Turn a provisioned account into an account configuration
 *
 * @param acp      Returned configuration
 * @param account  Element of the configuration's "accounts"
 *
 * @return 0 if success, EINVAL when line_id, username or domain is
 *         missing or a text does not fit
 */
int prov_account_config(struct odict **acp, const struct odict *account)
{
	static const struct {
		const char *name;
		const char *setting;
	} codecs[] = {
		{"opus", "codecs.audio.opus"},
		{"G722", "codecs.audio.g722"},
		{"PCMU", "codecs.audio.pcmu"},
		{"PCMA", "codecs.audio.pcma"},
	};
	const char *line_id, *user, *domain, *tp, *s;
	const struct odict_entry *e;
	struct odict *ac = NULL, *arr = NULL;
	char text[ACCOUNT_TEXT_MAX + 1];
	unsigned n = 0;
	size_t i;
	int err;

	if (!acp || !account)
		return EINVAL;

	line_id = odict_string(account, "line_id");
	user = odict_string(account, "username");
	domain = odict_string(account, "domain");
	if (!str_isset(line_id) || !str_isset(user) || !str_isset(domain))
		return EINVAL;

	err = odict_alloc(&ac, 32);
	if (err)
		return err;

	if (re_snprintf(text, sizeof(text), "prov:%s", line_id) < 0 ||
	    strlen(line_id) + 5 > ACCOUNT_TEXT_MAX) {
		err = EINVAL;
		goto out;
	}
	err = odict_entry_add(ac, "id", ODICT_STRING, text);
	if (strlen(user) + strlen(domain) + 5 > ACCOUNT_TEXT_MAX) {
		err = EINVAL;
		goto out;
	}
	(void)re_snprintf(text, sizeof(text), "sip:%s@%s", user, domain);
	err |= odict_entry_add(ac, "uri", ODICT_STRING, text);

	s = odict_string(account, "auth_userid");
	if (s)
		err |= odict_entry_add(ac, "auth_user", ODICT_STRING, s);

	s = odict_string(account, "ha1");
	if (s) {
		const char *alg = odict_string(account, "algorithm");

		err |= odict_entry_add(ac, "ha1", ODICT_STRING, s);
		err |= odict_entry_add(ac, "ha1_algorithm", ODICT_STRING,
				       alg && !str_casecmp(alg, "SHA-256") ?
				       "sha-256" : "md5");
	}
	else if ((s = odict_string(account, "password"))) {
		err |= odict_entry_add(ac, "password", ODICT_STRING, s);
	}

	tp = odict_string(account, "transport");
	if (tp && str_casecmp(tp, "udp") && str_casecmp(tp, "tcp") &&
	    str_casecmp(tp, "tls"))
		tp = NULL;
	if (tp)
		err |= odict_entry_add(ac, "transport", ODICT_STRING, tp);

	s = odict_string(account, "proxy");
	if (s) {
		const char *p2 = odict_string(account, "proxy2");

		err |= add_proxy(ac, "proxy", s, tp);
		if (p2)
			err |= add_proxy(ac, "proxy2", p2, tp);
	}

	{
		uint64_t v = 600;
		int64_t line = 0;

		e = odict_get_type(account, ODICT_INT, "expires");
		if (e && e->u.integer > 0)
			v = (uint64_t)e->u.integer;
		err |= odict_entry_add(ac, "expires", ODICT_INT, (int64_t)v);

		e = odict_get_type(account, ODICT_INT, "line");
		if (e)
			line = e->u.integer;
		if (line)
			err |= odict_entry_add(ac, "line", ODICT_INT, line);
	}
	err |= odict_entry_add(ac, "register", ODICT_BOOL, true);

	s = odict_string(account, "caller_id");
	if (s)
		err |= odict_entry_add(ac, "caller_id", ODICT_STRING, s);
	e = odict_get_type(account, ODICT_ARRAY, "caller_ids");
	if (e)
		err |= odict_entry_add(ac, "caller_ids", ODICT_ARRAY,
				       e->u.odict);

	s = settings_get_str("account.display_name");
	if (!str_isset(s))
		s = odict_string(account, "display_name");
	if (s)
		err |= odict_entry_add(ac, "display_name", ODICT_STRING, s);

	s = settings_get_str("media.encryption");
	if (s) {
		const char *menc = "none";

		if (!str_casecmp(s, "srtp"))
			menc = "srtp";
		else if (!str_casecmp(s, "dtls"))
			menc = "dtls_srtp";
		err |= odict_entry_add(ac, "media_encryption", ODICT_STRING,
				       menc);
	}

	err |= odict_alloc(&arr, 4);
	for (i = 0; !err && i < ARRAY_SIZE(codecs); i++) {
		char idx[8];

		if (setting_false(codecs[i].setting) ||
		    !prov_codec_registered(codecs[i].name))
			continue;

		(void)re_snprintf(idx, sizeof(idx), "%u", n++);
		err = odict_entry_add(arr, idx, ODICT_STRING, codecs[i].name);
	}
	if (!err && n)
		err = odict_entry_add(ac, "codecs", ODICT_ARRAY, arr);

 out:
	mem_deref(arr);
	if (err)
		mem_deref(ac);
	else
		*acp = ac;

	return err ? EINVAL : 0;
}


static void entry_remove(struct prov_entry *e)
{
	prov_registry_remove(e->id, false);
	mem_deref(e);
}


/**
 * Remove every provisioned account and free its entry
 */
void prov_remove_accounts(void)
{
	while (prov.entries.head)
		entry_remove((struct prov_entry *)prov.entries.head->data);
}


/**
 * Reconcile the provisioned accounts with a configuration's "accounts"
 *
 * @param accounts  Array of accounts, or NULL for none
 */
void prov_apply_accounts(const struct odict *accounts)
{
	struct le *le;

	for (le = prov.entries.head; le; le = le->next)
		((struct prov_entry *)le->data)->seen = false;

	for (le = accounts ? accounts->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *ae =
			(const struct odict_entry *)le->data;
		struct odict *ac = NULL;
		struct prov_entry *e;
		const char *id, *code = NULL;
		char *text = NULL;
		int err;

		if (ae->type != ODICT_OBJECT ||
		    prov_account_config(&ac, ae->u.odict))
			continue;

		id = odict_string(ac, "id");
		if (json_encode_text(&text, ac)) {
			mem_deref(ac);
			continue;
		}

		e = entry_find(id);
		if (e && !e->seen && prov_registry_has(id) &&
		    !strcmp(e->text, text)) {
			e->seen = true;
			goto next;
		}

		if (prov_registry_has(id)) {
			/* the binding stays on the server when the account
			   keeps its first proxy or is woken by pushes: the new
			   REGISTER takes it over */
			prov_registry_remove(id,
					     prov_registry_keep_binding(id, ac));
		}
		mem_deref(e);

		err = prov_registry_add(ac, &code);
		if (err) {
			prov_emit_error("account", 0, code ? code : "failed",
					err);
			goto next;
		}

		e = (struct prov_entry *)mem_zalloc(sizeof(*e),
						    entry_destructor);
		if (!e || str_dup(&e->id, id)) {
			mem_deref(e);
			goto next;
		}
		e->text = text;
		text = NULL;
		e->seen = true;
		e->retry_start = prov_now();
		tmr_init(&e->tmr);
		list_append(&prov.entries, &e->le, e);

	next:
		mem_deref(text);
		mem_deref(ac);
	}

	le = prov.entries.head;
	while (le) {
		struct prov_entry *e = (struct prov_entry *)le->data;

		le = le->next;
		if (!e->seen)
			entry_remove(e);
	}
}


/*
 * Registration retries of provisioned accounts
 */

static void retry_timer(void *arg)
{
	struct prov_entry *e = (struct prov_entry *)arg;

	if (core_quitting())
		return;

	if (prov_registry_has(e->id) && !prov_registry_registered(e->id))
		prov_registry_register(e->id, false);
}


static void retry_now(struct prov_entry *e)
{
	e->retry_start = prov_now();
	e->count = 0;
	tmr_start(&e->tmr, 0, retry_timer, e);
}


void prov_retry_accounts(void)
{
	struct le *le;

	for (le = prov.entries.head; le; le = le->next) {
		struct prov_entry *e = (struct prov_entry *)le->data;

		e->retry_start = prov_now();
		e->count = 0;
		if (prov_registry_reg_failed(e->id))
			tmr_start(&e->tmr, 0, retry_timer, e);
	}
}


static void emit_retry(const char *id, uint32_t delay)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "account.retry"))
		return;

	if (odict_entry_add(ev, "account", ODICT_STRING, id) ||
	    odict_entry_add(ev, "in", ODICT_INT, (int64_t)delay))
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static void ua_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	const char *id = prov_registry_ua_id(bevent_get_ua(event));
	struct prov_entry *e = id ? entry_find(id) : NULL;
	(void)arg;

	if (!e)
		return;

	switch (ev) {

	case BEVENT_REGISTER_OK:
		e->count = 0;
		tmr_cancel(&e->tmr);
		break;

	case BEVENT_REGISTER_FAIL: {
		uint32_t delay;

		if (core_quitting() ||
		    !prov_retry_due(e->retry_start, prov_now()))
			break;

		delay = prov_retry_delay(e->count);
		++e->count;
		tmr_start(&e->tmr, delay * 1000ULL, retry_timer, e);
		emit_retry(e->id, delay);
		break;
	}

	case BEVENT_CALL_RINGING:
	case BEVENT_CALL_PROGRESS:
	case BEVENT_CALL_ESTABLISHED:
		if (!core_quitting() && prov_registry_reg_failed(e->id))
			retry_now(e);
		break;

	default:
		break;
	}
}


void prov_ua_event_register(void)
{
	(void)bevent_register(ua_event, NULL);
}


void prov_ua_event_unregister(void)
{
	bevent_unregister(ua_event);
}


/**
 * Free every entry (module close); the accounts stay in the registry
 */
void prov_accounts_close(void)
{
	while (prov.entries.head)
		mem_deref(prov.entries.head->data);
}
