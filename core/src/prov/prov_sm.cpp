/**
 * @file prov_sm.cpp  Enrolment of the device: pairing, activation keys,
 * sign-in enrolment, activation, revocation and the commands
 *
 * Replies are dropped unless the module is still in the state that sent
 * them, so a reply after a stop, reset or state change has no effect.
 */
#include <string.h>
#include <time.h>
#include "baresip.h"
#include "runtime/json.h"
#include "runtime/settings.h"
#include "runtime/store.h"
#include "core_int.h"
#include "iam/iam.h"
#include "prov_int.h"


// The identity file ties a device to one base URL and is read back by load_identity, while the
// configuration file lets prov_activate apply the last stored configuration before a new one is
// fetched. prov_forget_identity removes all four files.
#define IDENTITY_FILE "prov/identity.json"
#define PAIRING_FILE  "prov/pairing.json"
#define CONFIG_FILE   "prov/config.json"
#define DIRECTORY_FILE "prov/directory.json"

enum {
	// Both limits are inclusive: text_ok accepts a key of 32 bytes and refuses one of 33.
	TOKEN_MAX = 32,          /* activation key [chars] */
	ENDPOINT_MAX = 64,       /* endpoint id of "prov.signin.enroll" */
};

struct prov_mod prov;


const char *prov_state_name(enum ProvState st)
{
	// PROV_OFF has no case of its own, so it and any value not listed here read as "off".
	switch (st) {

	case PROV_PAIRING:   return "pairing";
	case PROV_ENROLLING: return "enrolling";
	case PROV_ACTIVE:    return "active";
	default:             return "off";
	}
}


bool prov_active(void)
{
	return prov.state == PROV_ACTIVE;
}


/**
 * Set the state and emit "prov.state" (also when it did not change)
 *
 * @param st  New state
 */
void prov_set_state(enum ProvState st)
{
	struct odict *ev = NULL;
	int err;

	// The state is stored before the event is built, so the change holds even when no event can be
	// allocated.
	prov.state = st;

	if (core_event_new(&ev, "prov.state"))
		return;

	err = odict_entry_add(ev, "state", ODICT_STRING, prov_state_name(st));
	if (prov.device_id)
		err |= odict_entry_add(ev, "device_id", ODICT_STRING,
				       prov.device_id);
	if (prov.endpoint_id)
		err |= odict_entry_add(ev, "endpoint_id", ODICT_STRING,
				       prov.endpoint_id);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	info("prov: state %s\n", prov_state_name(st));
	core_event_emit(ev);
}


bool prov_has_chars(const char *s, const char *set)
{
	// A NULL text counts as containing none of the characters. load_identity relies on this for
	// the endpoint id, which may be missing.
	return s && strpbrk(s, set) != NULL;
}


/**
 * Check a base URL given to "prov.start"
 *
 * @param url  URL text
 *
 * @return 0 when usable, EINVAL otherwise
 */
int prov_url_check(const char *url)
{
	struct httpc_url u;
	size_t n = url ? strlen(url) : 0;

	// This bound also protects cmd_start, which copies an accepted URL into a buffer of
	// PROV_URL_MAX + 1 bytes. A NULL URL has length 0 and is refused here too.
	if (!n || n > PROV_URL_MAX)
		return EINVAL;
	if (prov_has_chars(url, " \r\n\"<>\t"))
		return EINVAL;
	if (httpc_url_decode(&u, url, false))
		return EINVAL;
	// A URL that is not secure is accepted only when its host is the local machine.
	if (!u.secure && !httpc_host_loopback(u.host))
		return EINVAL;

	return 0;
}


/* Replaces one of the identity texts (a copy, or none) */
int prov_set_text(char **dst, const char *src)
{
	*dst = (char *)mem_deref(*dst);

	// The old text has already been released, so src must not point into it. With a NULL src the
	// field simply stays empty.
	return src ? str_dup(dst, src) : 0;
}


/*
 * Activation, revocation, reset
 */

void prov_activate(void)
{
	// Pairing is wound down before the state changes, so none of its timers can fire into an
	// active device.
	prov_pairing_stop_timers();
	prov_pairing_forget();
	prov.backoff = 0;

	prov_set_state(PROV_ACTIVE);
	prov_cloud_resync();

	// A configuration still in memory is applied again as it is; the stored file is read only when
	// there is none. A failed load is no error, since the fetch below asks the service anyway.
	if (prov.config) {
		prov_apply_config(prov.config);
	}
	else {
		struct odict *cfg = NULL;

		if (0 == store_load(CONFIG_FILE, &cfg)) {
			const char *rev = odict_string(cfg, "revision");

			str_ncpy(prov.revision, rev ? rev : "",
				 sizeof(prov.revision));
			// Ownership of the loaded object passes to prov.config, which is why cfg is not
			// released here.
			prov.config = cfg;
			prov_apply_config(cfg);
		}
	}

	prov_directory_load_emit();

	// The state is read again because the steps above call into other modules; no fetch starts
	// once the device is no longer active.
	if (prov.state == PROV_ACTIVE)
		prov_fetch_config();
}


/**
 * Forget the device identity, the configuration and their files
 */
void prov_forget_identity(void)
{
	// Memory and files are cleared together: if the identity file stayed, the next "prov.start"
	// with the same URL would load it and activate again. The base URL is kept, so pairing can
	// restart against the same service.
	prov.device_id = (char *)mem_deref(prov.device_id);
	prov.device_secret = (char *)mem_deref(prov.device_secret);
	prov.endpoint_id = (char *)mem_deref(prov.endpoint_id);
	prov_config_forget();

	(void)store_remove(IDENTITY_FILE);
	(void)store_remove(CONFIG_FILE);
	(void)store_remove(DIRECTORY_FILE);
	(void)store_remove(PAIRING_FILE);

	prov_cloud_reset();
}


/**
 * Revoke the device: called by the revocation check with the service's
 * reason. Every request still out is aborted as well, so no reply of the
 * revoked identity can be applied later.
 *
 * @param reason  The service's error code
 */
void prov_revoke(const char *reason)
{
	struct odict *ev = NULL;

	warning("prov: device revoked (%s)\n", reason);

	// Requests are cancelled before anything is torn down, so a late reply cannot bring back
	// accounts or identity removed below.
	prov_cancel_pending();
	prov_remove_accounts();
	prov_forget_identity();
	settings_set_provisioned(NULL);
	settings_changed();

	// The event goes out before pairing restarts, so listeners learn the reason before they see
	// what pairing reports.
	if (0 == core_event_new(&ev, "prov.revoked") &&
	    odict_entry_add(ev, "reason", ODICT_STRING, reason))
		ev = (struct odict *)mem_deref(ev);
	core_event_emit(ev);

	prov_start_pairing();
}


/*
 * Commands
 */

static int load_identity(void)
{
	struct odict *o = NULL;
	const char *url, *id, *secret, *endpoint;
	int err;

	err = store_load(IDENTITY_FILE, &o);
	if (err)
		return err;

	url = odict_string(o, "base_url");
	id = odict_string(o, "device_id");
	secret = odict_string(o, "device_secret");
	endpoint = odict_string(o, "endpoint_id");

	// cmd_start sets prov.base_url before calling this, and the stored URL must match it exactly,
	// so an identity issued by one service is not presented to another. A mismatch or a damaged
	// field gives ENOENT, and the caller then pairs as if no file existed.
	if (!url || strcmp(url, prov.base_url) || !str_isset(id) ||
	    !str_isset(secret) || prov_has_chars(id, "\r\n") ||
	    prov_has_chars(secret, "\r\n") || prov_has_chars(endpoint, "\r\n")) {
		err = ENOENT;
		goto out;
	}

	err  = prov_set_text(&prov.device_id, id);
	err |= prov_set_text(&prov.device_secret, secret);
	err |= prov_set_text(&prov.endpoint_id, endpoint);

 out:
	mem_deref(o);
	return err;
}


static int cmd_start(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	const char *url = odict_string(params, "url");
	const struct odict_entry *dev = odict_lookup(params, "device");
	char trimmed[PROV_URL_MAX + 1];
	size_t n;
	(void)resultp;

	if (prov_url_check(url)) {
		*codep = "invalid_url";
		return EINVAL;
	}
	if (!str_isset(core_data_dir())) {
		*codep = "no_data_dir";
		return EINVAL;
	}

	// Everything above only validates, so a refused command leaves running work untouched. From
	// here on the start takes effect.
	prov_cancel_pending();

	// Trailing slashes are dropped so that the same service always compares equal: a URL of 30
	// characters ending in two slashes is stored with 28.
	n = strlen(url);
	while (n && url[n-1] == '/')
		--n;
	memcpy(trimmed, url, n);
	trimmed[n] = '\0';

	// Only a different URL discards accounts, identity and configuration. On the first start the
	// old URL is empty, so this branch runs but skips the cloud reset, there being no old endpoint
	// to forget.
	if (strcmp(trimmed, prov.base_url)) {
		if (prov.base_url[0])
			prov_cloud_reset();
		prov_remove_accounts();
		prov.device_id = (char *)mem_deref(prov.device_id);
		prov.device_secret = (char *)mem_deref(prov.device_secret);
		prov.endpoint_id = (char *)mem_deref(prov.endpoint_id);
		prov_config_forget();
	}

	(void)prov_set_base_url(trimmed);

	prov.device = (struct odict *)mem_deref(prov.device);
	if (dev && dev->type == ODICT_OBJECT)
		(void)json_copy(&prov.device, dev->u.odict);

	// An identity kept in memory, as after "prov.stop", activates at once without reading the
	// file.
	if (prov.device_id || 0 == load_identity()) {
		prov_activate();
		return 0;
	}

	prov_start_pairing();
	return 0;
}


static bool text_ok(const char *s, size_t max)
{
	return str_isset(s) && strlen(s) <= max && !prov_has_chars(s, "\r\n\"\\");
}


static int cmd_enroll(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const char *token = odict_string(params, "token");
	int err;
	(void)resultp;

	if (!prov.base_url[0]) {
		*codep = "not_started";
		return EINVAL;
	}
	if (!text_ok(token, TOKEN_MAX)) {
		*codep = "invalid";
		return EINVAL;
	}
	// Only an active device is refused; a key may be entered while pairing is under way.
	if (prov.state == PROV_ACTIVE) {
		*codep = "already_enrolled";
		return EALREADY;
	}

	prov_pairing_stop_timers();

	err = prov_enroll_request(token, NULL);
	if (err) {
		*codep = "failed";
		return err;
	}

	return 0;
}


static void softphones_reply(int err, uint16_t status, struct odict *body,
			     const struct pl *etag, void *arg)
{
	const struct odict_entry *e;
	struct odict *ev = NULL;
	(void)etag;
	(void)arg;

	if (err || status != 200 || !body) {
		// The sign-in token is expired only when the service itself answered 401, not when the
		// transport failed.
		if (!err && status == 401)
			iam_token_expire();
		prov_emit_error("signin", status, prov_body_code(body), err);
		return;
	}

	if (core_event_new(&ev, "prov.signin.softphones"))
		return;

	e = odict_lookup(body, "softphones");
	// A reply without a softphones array still produces the event, just without that entry.
	if (e && e->type == ODICT_ARRAY &&
	    odict_entry_add(ev, "softphones", ODICT_ARRAY, e->u.odict))
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static void list_token(int err, const char *token, void *arg)
{
	(void)arg;

	// The token arrives asynchronously, so the module may have been closed since it was asked for.
	if (!prov.inited)
		return;

	if (err) {
		prov_emit_error("signin", 0, "signed_out", 0);
		return;
	}

	err = prov_request("GET", "/v1/signin/softphones", NULL, false, token,
			   NULL, softphones_reply, NULL);
	if (err)
		prov_emit_error("signin", 0, NULL, err);
}


static int cmd_signin_list(const struct odict *params,
			   struct odict **resultp, const char **codep)
{
	(void)params;
	(void)resultp;

	if (!prov.base_url[0]) {
		*codep = "not_started";
		return EINVAL;
	}

	// Returning 0 means only that the token was requested; the list or an error follows as an
	// event.
	iam_access_token(list_token, NULL);
	return 0;
}


static void signin_token(int err, const char *token, void *arg)
{
	struct odict *body = NULL;
	(void)arg;

	if (!prov.inited)
		return;

	if (err) {
		prov_emit_error("signin", 0, "signed_out", 0);
		return;
	}

	// The state may have moved on while the token was awaited, for instance through an activation
	// key. The sign-in is then dropped silently.
	if (prov.state == PROV_ENROLLING || prov.state == PROV_ACTIVE ||
	    !prov.base_url[0])
		return;

	prov_pairing_stop_timers();
	// Entering the enrolling state before sending makes a second token callback stop at the check
	// above, so two commands in a row send one request.
	prov_set_state(PROV_ENROLLING);

	err = odict_alloc(&body, 4);
	if (!err) {
		err = odict_entry_add(body, "endpoint_id", ODICT_STRING,
				      prov.signin_endpoint);
		if (prov.device)
			err |= odict_entry_add(body, "device", ODICT_OBJECT,
					       prov.device);
	}
	if (!err)
		err = prov_request("POST", "/v1/signin/enroll", body, false,
				   token, NULL, prov_enroll_reply,
				   (void *)(uintptr_t)ENROLL_SIGNIN);
	mem_deref(body);

	// The pairing timers are already stopped, so without this restart the device would stay in the
	// enrolling state with no reply to come.
	if (err) {
		prov_emit_error("signin", 0, NULL, err);
		prov_start_pairing();
	}
}


static int cmd_signin_enroll(const struct odict *params,
			     struct odict **resultp, const char **codep)
{
	const char *id = odict_string(params, "endpoint_id");
	(void)resultp;

	if (!prov.base_url[0]) {
		*codep = "not_started";
		return EINVAL;
	}
	if (!text_ok(id, ENDPOINT_MAX)) {
		*codep = "invalid";
		return EINVAL;
	}
	if (prov.state == PROV_ACTIVE) {
		*codep = "already_enrolled";
		return EALREADY;
	}

	// The token callback carries no endpoint, so the id waits here. A second command before the
	// token arrives replaces it, and the later id is the one enrolled.
	str_ncpy(prov.signin_endpoint, id, sizeof(prov.signin_endpoint));
	iam_access_token(signin_token, NULL);

	return 0;
}


static int cmd_sync(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)resultp;

	if (prov.state != PROV_ACTIVE) {
		*codep = "not_active";
		return EINVAL;
	}

	prov_fetch_now();
	return 0;
}


static int cmd_reset(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	(void)params;
	(void)resultp;

	if (!prov.base_url[0]) {
		*codep = "not_started";
		return EINVAL;
	}

	// Same teardown as in prov_revoke, but without the "prov.revoked" event.
	prov_cancel_pending();
	prov_remove_accounts();
	prov_forget_identity();
	settings_set_provisioned(NULL);
	settings_changed();
	prov_start_pairing();

	return 0;
}


static int cmd_stop(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	struct odict *empty = NULL;
	(void)params;
	(void)resultp;
	(void)codep;

	// No identity, configuration or file is removed here, so a later "prov.start" with the same
	// URL can activate without enrolling again.
	prov_cancel_pending();
	prov_set_state(PROV_OFF);

	/* the cloud modules turn their server sync off */
	if (0 == odict_alloc(&empty, 1))
		prov_cloud_apply_config(empty);
	mem_deref(empty);

	return 0;
}


static int cmd_status(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	struct odict *o = NULL;
	int err;
	(void)params;
	(void)codep;

	err = odict_alloc(&o, 8);
	if (err)
		return err;

	// Texts that are not set are left out rather than sent empty, so a client must treat all but
	// the state and the account count as optional.
	err = odict_entry_add(o, "state", ODICT_STRING,
			      prov_state_name(prov.state));
	if (prov.base_url[0])
		err |= odict_entry_add(o, "url", ODICT_STRING, prov.base_url);
	if (prov.device_id)
		err |= odict_entry_add(o, "device_id", ODICT_STRING,
				       prov.device_id);
	if (prov.endpoint_id)
		err |= odict_entry_add(o, "endpoint_id", ODICT_STRING,
				       prov.endpoint_id);
	if (prov.code[0])
		err |= odict_entry_add(o, "code", ODICT_STRING, prov.code);
	if (prov.revision[0])
		err |= odict_entry_add(o, "revision", ODICT_STRING,
				       prov.revision);
	err |= odict_entry_add(o, "accounts", ODICT_INT,
			       (int64_t)prov_account_count());

	// The caller receives the object only when every entry was added; a partial status is released
	// and the error returned.
	if (err)
		mem_deref(o);
	else
		*resultp = o;

	return err;
}


const struct cmd_row prov_sm_cmds[] = {
	{"prov.language",      prov_cmd_language},
	{"prov.start",         cmd_start},
	{"prov.enroll",        cmd_enroll},
	{"prov.signin.list",   cmd_signin_list},
	{"prov.signin.enroll", cmd_signin_enroll},
	{"prov.sync",          cmd_sync},
	{"prov.reset",         cmd_reset},
	{"prov.stop",          cmd_stop},
	{"prov.status",        cmd_status},
	{"directory.get",      prov_cmd_directory_get},
};

const size_t prov_sm_cmdc = ARRAY_SIZE(prov_sm_cmds);


void prov_sm_close(void)
{
	// Timers go first so that none fires on released data. The stored files stay, which lets the
	// next run load its identity again.
	prov_pairing_stop_timers();
	prov_pairing_forget();
	prov.device = (struct odict *)mem_deref(prov.device);
	prov.device_id = (char *)mem_deref(prov.device_id);
	prov.device_secret = (char *)mem_deref(prov.device_secret);
	prov.endpoint_id = (char *)mem_deref(prov.endpoint_id);
}
