/**
 * @file prov_config.cpp  The provisioned configuration: fetch by revision,
 * apply, back-off and the settings upload
 */
#include <string.h>
#include "baresip.h"
#include "runtime/json.h"
#include "runtime/settings.h"
#include "runtime/store.h"
#include "core_int.h"
#include "prov_int.h"


// Keeps the device's configuration in step with the provider while the state is PROV_ACTIVE. A
// fetch sends the last kept revision; its reply is checked, stored, applied, and then starts the
// timer for the next fetch. Polls, back-off retries and the refetch after a settings upload share
// prov.tmr_config, so starting one replaces whichever was pending. Replies arrive later through
// callbacks, which therefore check the state again before they touch anything. Local settings
// changes travel the other way, one upload at a time.
#define CONFIG_FILE    "prov/config.json"


/*
 * Schedules
 */

/**
 * Next back-off after a failure: 5 s first, then twice, at most 300 s
 *
 * @param counter  Current counter [s], 0 for none
 *
 * @return the new counter [s]
 */
uint32_t prov_backoff_next(uint32_t counter)
{
	if (!counter)
		return PROV_BACKOFF_FIRST;

	// Comparing with half the maximum caps the value before it is doubled, so it can neither
	// overshoot nor overflow: 5, 10, 20, 40, 80, 160, then 300, since 160 is not below 150.
	return counter >= PROV_BACKOFF_MAX / 2 ? (uint32_t)PROV_BACKOFF_MAX
		: counter * 2;
}


static void config_timer(void *arg)
{
	(void)arg;

	prov_fetch_config();
}


static void retry_backoff(void)
{
	prov.backoff = prov_backoff_next(prov.backoff);
	tmr_start(&prov.tmr_config, prov.backoff * 1000ULL, config_timer,
		  NULL);
}


/*
 * Apply and fetch
 */

/**
 * Apply a configuration: settings, accounts, poll interval, the cloud
 * modules, then "prov.config"
 *
 * @param config  The configuration (checked by the caller)
 */
void prov_apply_config(const struct odict *config)
{
	const struct odict_entry *e;
	struct odict *ev = NULL;
	const char *rev;
	int err;

	// Settings go in before the accounts because prov_account_config reads display name,
	// encryption and codec settings while it builds each account.
	e = odict_get_type(config, ODICT_OBJECT, "settings");
	settings_set_provisioned(e ? e->u.odict : NULL);

	// A configuration without "accounts" passes NULL, which removes every provisioned account.
	e = odict_get_type(config, ODICT_ARRAY, "accounts");
	prov_apply_accounts(e ? e->u.odict : NULL);

	settings_changed();

	e = odict_get_type(config, ODICT_INT, "poll_interval");
	// A missing or out-of-range interval leaves the previous one in force; the limit is one day.
	if (e && e->u.integer > 0 && e->u.integer <= 86400)
		prov.poll_s = (uint32_t)e->u.integer;

	prov_cloud_apply_config(config);

	if (core_event_new(&ev, "prov.config"))
		return;

	rev = odict_string(config, "revision");
	err = rev ? odict_entry_add(ev, "revision", ODICT_STRING, rev) : 0;
	err |= odict_entry_add(ev, "accounts", ODICT_INT,
			       (int64_t)prov_account_count());
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


// A missing member passes; only one present with another type fails.
bool prov_type_ok(const struct odict *o, const char *key,
		 enum odict_type type)
{
	const struct odict_entry *e = odict_lookup(o, key);

	return !e || e->type == type;
}


/* A configuration whose members the core reads have the wrong types is
   refused whole, so nothing of it is applied or saved */
static bool config_ok(const struct odict *cfg)
{
	const struct odict_entry *e;
	struct le *le;

	if (!prov_type_ok(cfg, "revision", ODICT_STRING) ||
	    !prov_type_ok(cfg, "accounts", ODICT_ARRAY) ||
	    !prov_type_ok(cfg, "settings", ODICT_OBJECT) ||
	    !prov_type_ok(cfg, "poll_interval", ODICT_INT) ||
	    !prov_type_ok(cfg, "directory_revision", ODICT_STRING))
		return false;

	// The type checks above must come first: they guarantee that u.odict is the valid union member
	// here.
	e = odict_lookup(cfg, "accounts");
	for (le = e ? e->u.odict->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *a =
			(const struct odict_entry *)le->data;

		if (a->type != ODICT_OBJECT)
			return false;
	}

	e = odict_lookup(cfg, "settings");
	for (le = e ? e->u.odict->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *s =
			(const struct odict_entry *)le->data;

		if (s->type != ODICT_OBJECT)
			return false;
	}

	return true;
}


/**
 * Keep a revision; one that does not fit or could break the If-None-Match
 * line it travels back in is kept empty
 */
void prov_revision_set(char *dst, size_t size, const char *p, size_t n)
{
	// The terminator needs a byte, so n must stay below size: with size 8, 7 characters fit and 8
	// give an empty revision. An empty one makes the next fetch unconditional.
	if (!p || n >= size || memchr(p, '\r', n) || memchr(p, '\n', n) ||
	    memchr(p, '"', n))
		n = 0;

	if (n)
		memcpy(dst, p, n);
	dst[n] = '\0';
}


static void after_apply(const struct odict *config)
{
	prov_directory_step(config);
	prov_upload_settings();

	// A poll_s of 0 waits one second, so fetches cannot follow each other without a pause.
	if (prov.state == PROV_ACTIVE)
		tmr_start(&prov.tmr_config,
			  prov.poll_s ? prov.poll_s * 1000ULL : 1000,
			  config_timer, NULL);
}


static void config_reply(int err, uint16_t status, struct odict *body,
			 const struct pl *etag, void *arg)
{
	(void)arg;

	if (prov.state != PROV_ACTIVE)
		return;

	if (err) {
		prov_emit_error("config", 0, NULL, err);
		retry_backoff();
		return;
	}

	if (prov_check_revoked(status, body))
		return;

	// A 401 that prov_check_revoked did not take as a revocation counts as temporary, like
	// overload and server errors.
	if (status >= 500 || status == 429 || status == 401) {
		prov_emit_error("config", status, prov_body_code(body), 0);
		retry_backoff();
		return;
	}

	// Replies that get this far end the growth of the back-off, so an unusable one is retried
	// after the first delay each time.
	prov.backoff = 0;

	// Unchanged content is applied again: accounts with the same text that are still registered in
	// the registry are left alone, missing ones are added back. A 304 with no configuration in
	// memory falls through to the error below.
	if (status == 304 && prov.config) {
		prov_apply_config(prov.config);
		if (prov.state == PROV_ACTIVE)
			after_apply(prov.config);
		return;
	}

	if (status == 200 && body && config_ok(body)) {
		const char *rev;

		prov.config = (struct odict *)mem_deref(prov.config);
		// The body is released after this handler returns, so a reference is taken to keep it.
		prov.config = (struct odict *)mem_ref(body);
		(void)store_save(CONFIG_FILE, body);

		if (etag && etag->l)
			prov_revision_set(prov.revision, sizeof(prov.revision),
				     etag->p, etag->l);
		else {
			rev = odict_string(body, "revision");
			prov_revision_set(prov.revision, sizeof(prov.revision),
				     rev, rev ? strlen(rev) : 0);
		}

		prov_apply_config(prov.config);
		// Applying runs other modules' hooks, so the state is read again before the next poll is
		// scheduled.
		if (prov.state == PROV_ACTIVE)
			after_apply(prov.config);
		return;
	}

	prov_emit_error("config", status,
			status == 200 && body ? "invalid_config"
			: prov_body_code(body), 0);
	retry_backoff();
}


/**
 * Fetch the configuration when active, by revision
 */
void prov_fetch_config(void)
{
	int err;

	if (prov.state != PROV_ACTIVE)
		return;

	err = prov_request("GET", "/v1/config", NULL, true, NULL,
			   prov.revision[0] ? prov.revision : NULL,
			   config_reply, NULL);
	// No reply will come for a request that failed to start, so the retry must be scheduled here
	// or polling would stop.
	if (err) {
		prov_emit_error("config", 0, NULL, err);
		retry_backoff();
	}
}


void prov_fetch_now(void)
{
	if (prov.state != PROV_ACTIVE)
		return;

	tmr_cancel(&prov.tmr_config);
	prov_fetch_config();
}


/**
 * Drop the configuration in memory and both revisions
 */
void prov_config_forget(void)
{
	// The revision must go with the configuration; if it stayed, the server could answer 304 with
	// nothing left to apply.
	prov.config = (struct odict *)mem_deref(prov.config);
	prov.revision[0] = '\0';
	prov.dir_revision[0] = '\0';
}


/*
 * Settings upload
 */

static void settings_reply(int err, uint16_t status, struct odict *body,
			   const struct pl *etag, void *arg)
{
	const struct odict_entry *acc, *rej;
	const char *rev;
	(void)etag;
	(void)arg;

	// Cleared before any return, otherwise one failed upload would block all later ones.
	prov.upload_inflight = false;

	if (prov.state != PROV_ACTIVE)
		return;
	if (!err && prov_check_revoked(status, body))
		return;

	if (err || status != 200 || !body) {
		prov_emit_error("settings", status, prov_body_code(body), err);
		return;
	}

	acc = odict_get_type(body, ODICT_ARRAY, "accepted");
	rej = odict_get_type(body, ODICT_ARRAY, "rejected");
	settings_upload_result(acc ? acc->u.odict : NULL,
			       rej ? rej->u.odict : NULL);

	rev = odict_string(body, "revision");
	// A differing revision means the configuration held here is out of date, so the pending poll
	// is replaced by an earlier-set refetch.
	if (rev && strcmp(rev, prov.revision)) {
		tmr_start(&prov.tmr_config, PROV_SETTINGS_REFETCH,
			  config_timer, NULL);
	}
}


void prov_upload_settings(void)
{
	struct odict *changes = NULL, *body = NULL;
	int err;

	// A call during an upload does nothing; after_apply tries again after the next applied
	// configuration.
	if (prov.state != PROV_ACTIVE || prov.upload_inflight)
		return;

	if (settings_pending(&changes) || !changes ||
	    !odict_count(changes, false))
		goto out;

	err = odict_alloc(&body, 4);
	if (err)
		goto out;

	err  = odict_entry_add(body, "base_revision", ODICT_STRING,
			       prov.revision);
	err |= odict_entry_add(body, "changes", ODICT_ARRAY, changes);
	if (!err)
		err = prov_request("PATCH", "/v1/settings", body, true, NULL,
				   NULL, settings_reply, NULL);
	if (err)
		prov_emit_error("settings", 0, NULL, err);
	else
		prov.upload_inflight = true;

 out:
	// The body holds its own reference to the changes, so both are released here on every path;
	// mem_deref accepts NULL.
	mem_deref(body);
	mem_deref(changes);
}


void prov_settings_upload_handler(void)
{
	prov_upload_settings();
}


void prov_config_close(void)
{
	tmr_cancel(&prov.tmr_config);
	prov_accounts_close();
	prov_config_forget();
}
