/**
 * @file iam.cpp  Identity sign-in: authorization code with PKCE (S256)
 * through the browser, token refresh and sign-out
 *
 * Only the refresh token and the e-mail address are stored ("iam.json");
 * access tokens stay in memory and are refreshed on demand, one refresh
 * request at a time for every waiting user.
 */
#include <string.h>
#include <time.h>
#include "baresip.h"
#include "runtime/cmd.h"
#include "runtime/json.h"
#include "runtime/store.h"
#include "core_int.h"
#include "http/httpc.h"
#include "iam.h"
#include "iam_int.h"


// Keeps the sign-in session in one shared struct, iam, and hands out access tokens from it.
// Replies to the code exchange and to a refresh both pass through take_tokens(), which replaces
// the tokens and saves the lasting part. iam_access_token() answers from memory when it can, and
// otherwise queues the caller until the refresh reply serves the whole queue. A non-empty refresh
// token is what counts as signed in, so clearing it signs out. iam_init() must run before any
// request; iam_close() drops open requests, answers the queue and zeroes the struct.
static iam_signin_h *signinh;   /* follows the signed-in flag */


#define IAM_DEFAULT_URL "https://identity.orvane.net:38217"


struct iam_mod iam;


// Wall-clock seconds, because the start of a pending sign-in is stored and compared after a
// restart. Access token expiry uses tmr_jiffies() instead, in milliseconds.
uint64_t iam_wall_now(void)
{
	return (uint64_t)time(NULL);
}


/*
 * State and events
 */

void iam_save(void)
{
	struct odict *o = NULL;
	int err;

	if (!str_isset(core_data_dir()))
		return;

	err = odict_alloc(&o, 8);
	if (err)
		return;

	err  = odict_entry_add(o, "refresh_token", ODICT_STRING, iam.refresh);
	err |= odict_entry_add(o, "email", ODICT_STRING, iam.email);
	// A sign-in that uses the listener is never stored as pending. The object is built anew on
	// each save, so once iam.pending is false the next save leaves these fields out.
	if (iam.pending && !iam.listener_used) {
		err |= odict_entry_add(o, "pending_verifier", ODICT_STRING,
				       iam.verifier);
		err |= odict_entry_add(o, "pending_state", ODICT_STRING,
				       iam.state);
		err |= odict_entry_add(o, "pending_redirect", ODICT_STRING,
				       iam.redirect);
		err |= odict_entry_add(o, "pending_since", ODICT_INT,
				       (int64_t)iam.since);
	}
	if (!err)
		(void)store_save(IAM_FILE, o);

	mem_deref(o);
}


void iam_emit_state(void)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "iam.state"))
		return;

	err  = odict_entry_add(ev, "signed_in", ODICT_BOOL,
			       iam_signed_in());
	err |= odict_entry_add(ev, "email", ODICT_STRING, iam.email);
	err |= odict_entry_add(ev, "pending", ODICT_BOOL, iam.pending);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);

	/* text messaging follows the signed-in flag */
	if (signinh)
		signinh(iam_signed_in());
}


/**
 * Set who follows the signed-in flag (text messaging)
 *
 * @param h  Called with the flag after every change, or NULL
 */
void iam_set_signin_handler(iam_signin_h *h)
{
	signinh = h;
}


void iam_emit_failed(const char *code)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "iam.failed"))
		return;
	if (odict_entry_add(ev, "code", ODICT_STRING, code))
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


/* Answers every waiter; handlers may ask again (a new round) */
static void answer_waiters(int err, const char *token)
{
	struct list l = LIST_INIT;

	// The queue is moved to a local list first, so a handler that calls iam_access_token() again
	// joins a fresh queue and not the one being walked.
	l = iam.waiters;
	list_init(&iam.waiters);
	if (l.head) {
		struct le *le;

		/* the elements point at the old head: relink them */
		for (le = l.head; le; le = le->next)
			le->list = &l;
	}

	while (l.head) {
		struct waiter *w = (struct waiter *)l.head->data;

		list_unlink(&w->le);
		w->h(err, err ? NULL : token, w->arg);
		mem_deref(w);
	}
}


// Works in memory only; callers follow it with iam_save() to sign out on disk too.
static void clear_tokens(void)
{
	iam.refresh[0] = '\0';
	iam.email[0] = '\0';
	iam.access = (char *)mem_deref(iam.access);
	iam.expiry = 0;
}


static void close_listener(void *arg)
{
	(void)arg;

	iam.lsnr = (struct http_sock *)mem_deref(iam.lsnr);
}


void iam_cancel_pending(void)
{
	// Read before the reset below, which clears the flag.
	const bool used = iam.listener_used;

	iam.pending = false;
	iam.verifier[0] = '\0';
	iam.state[0] = '\0';
	iam.redirect[0] = '\0';
	iam.since = 0;
	iam.listener_used = false;
	// Drops a code exchange still under way, so its reply cannot complete a cancelled sign-in.
	iam.req_token = (struct httpc_req *)mem_deref(iam.req_token);

	// Only a sign-in without the listener has fields in the file; saving now, with pending false,
	// removes them.
	if (!used)
		iam_save();

	tmr_cancel(&iam.tmr_timeout);

	/* the browser's answer may still be on its way out */
	tmr_start(&iam.tmr_close, 0, close_listener, NULL);
}


/*
 * Requests
 */

int iam_post(struct httpc_req **reqp, const char *path,
		const char *ctype, const char *body, httpc_resp_h *rh)
{
	struct mbuf *hdr;
	char *url = NULL;
	const size_t len = strlen(body);
	int err;

	if (!iam.cli)
		return ENOTCONN;

	hdr = mbuf_alloc(256);
	if (!hdr)
		return ENOMEM;

	err = mbuf_printf(hdr, "Accept: application/json\r\n"
			  "User-Agent: Orvane Kiv/%s\r\n"
			  "Content-Type: %s\r\nContent-Length: %zu\r\n",
			  IAM_VERSION, ctype, len);
	// Ends the headers as a C string, since they are passed on without a length.
	err |= mbuf_write_u8(hdr, 0);
	err |= re_sdprintf(&url, "%s%s", iam.base, path);
	if (!err)
		err = httpc_request(reqp, iam.cli, "POST", url,
				    (const char *)hdr->buf,
				    (const uint8_t *)body, len, rh, NULL);

	mem_deref(hdr);
	mem_deref(url);
	return err;
}


static int post_refresh_token(struct httpc_req **reqp, const char *path,
			      httpc_resp_h *rh)
{
	char *body = NULL;
	int err;

	// json_string_h writes the quotes and escapes itself, so the format has none around %H. The
	// token is copied into the body here, and the caller may clear iam.refresh afterwards.
	err = re_sdprintf(&body, "{\"refresh_token\":%H}", json_string_h,
			  iam.refresh);
	if (!err)
		err = iam_post(reqp, path, "application/json", body, rh);

	mem_deref(body);
	return err;
}


// Gives NULL for a missing, empty or undecodable body, which take_tokens() treats as unusable. The
// caller releases the object.
static struct odict *reply_body(const struct httpc_resp *resp)
{
	struct odict *o = NULL;

	if (resp && resp->body && resp->body_len)
		(void)json_decode_object(&o, (const char *)resp->body->buf,
					 (size_t)resp->body_len, IAM_HASH,
					 IAM_MAXDEPTH);

	return o;
}


/* Takes a usable token body; false leaves everything unchanged */
static bool take_tokens(const struct odict *body)
{
	const char *at = body ? odict_string(body, "access_token") : NULL;
	const char *rt = body ? odict_string(body, "refresh_token") : NULL;
	const struct odict_entry *e;
	char email[EMAIL_MAX + 1];
	char *copy = NULL;
	int64_t life = 0;

	// Both tokens are required, on a refresh as well. A refresh token that is too long is
	// rejected, because a shortened one would be useless.
	if (!str_isset(at) || !str_isset(rt) || strlen(rt) > REFRESH_MAX)
		return false;
	// The one allocation comes before the first change, so running out of memory keeps the old
	// session whole.
	if (str_dup(&copy, at))
		return false;

	str_ncpy(iam.refresh, rt, sizeof(iam.refresh));
	// If no address can be read from the token, the known one stays.
	if (0 == iam_jwt_email(at, email, sizeof(email)))
		str_ncpy(iam.email, email, sizeof(iam.email));

	iam_save();

	mem_deref(iam.access);
	iam.access = copy;

	// A lifetime that is missing, not positive, or a year or longer is replaced by TOKEN_LIFE. An
	// expires_in of 3600 sets the expiry 3600000 ms from now.
	e = odict_get_type(body, ODICT_INT, "expires_in");
	if (e && e->u.integer > 0 && e->u.integer < 86400 * 365)
		life = e->u.integer;
	if (!life)
		life = TOKEN_LIFE;
	iam.expiry = tmr_jiffies() + (uint64_t)life * 1000;

	return true;
}


void iam_token_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct odict *body = reply_body(resp);
	const uint16_t status = resp ? resp->scode : 0;
	(void)arg;

	iam.req_token = (struct httpc_req *)mem_deref(iam.req_token);

	if (!err && status == 200 && take_tokens(body)) {
		info("iam: signed in as %s\n", iam.email);
		// Comes after the tokens are taken and before the event, so listeners see signed_in true
		// together with pending false.
		iam_cancel_pending();
		iam_emit_state();
		answer_waiters(0, iam.access);
	}
	else {
		// A failed exchange leaves the tokens alone: whoever was signed in before still is.
		warning("iam: code exchange failed (%m, %u)\n", err, status);
		iam_cancel_pending();
		iam_emit_failed("exchange");
		iam_emit_state();
	}

	mem_deref(body);
}


static void refresh_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct odict *body = reply_body(resp);
	const uint16_t status = resp ? resp->scode : 0;
	(void)arg;

	// Cleared before the waiters are answered, so one that asks again can start a new request.
	iam.req_refresh = (struct httpc_req *)mem_deref(iam.req_refresh);

	if (!err && status == 200 && take_tokens(body)) {
		answer_waiters(0, iam.access);
	}
	else if (!err && status == 401) {
		warning("iam: refresh refused (401): signed out\n");
		clear_tokens();
		iam_save();
		iam_emit_failed("refresh");
		iam_emit_state();
		answer_waiters(EACCES, NULL);
	}
	else {
		warning("iam: refresh failed (%m, %u)\n", err, status);
		// The session stays, and a later call tries again. A 503, or a 200 with an unusable body,
		// has err 0 and is reported as EPROTO.
		answer_waiters(err ? err : EPROTO, NULL);
	}

	mem_deref(body);
}


// Only logs, since cmd_logout() signs out locally without waiting for this reply.
static void revoke_reply(int err, const struct httpc_resp *resp, void *arg)
{
	const uint16_t status = resp ? resp->scode : 0;
	(void)arg;

	iam.req_revoke = (struct httpc_req *)mem_deref(iam.req_revoke);

	if (err || status >= 300)
		info("iam: revoke: %m %u (signed out here anyway)\n", err,
		     status);
}


/*
 * Operations for other modules
 */

bool iam_signed_in(void)
{
	return iam.refresh[0] != '\0';
}


/**
 * @return the identity service's base URL (start option "iam_url" or the
 *         built-in one), empty before the module's init
 */
const char *iam_base_url(void)
{
	return iam.base;
}


/**
 * Get an access token; the handler runs once, maybe before this returns
 *
 * @param h    Handler
 * @param arg  Handler argument
 */
void iam_access_token(iam_token_h *h, void *arg)
{
	struct waiter *w;
	int err;

	if (!h)
		return;

	if (!iam_signed_in()) {
		h(EACCES, NULL, arg);
		return;
	}

	// A token counts as used up TOKEN_MARGIN ms before its expiry, so that it does not run out on
	// the way to a server.
	if (iam.access && iam.expiry > tmr_jiffies() + TOKEN_MARGIN) {
		// The handler gets iam.access itself, not a copy. It is freed when the tokens are next
		// replaced or cleared, so a handler that needs it longer must copy it.
		h(0, iam.access, arg);
		return;
	}

	w = (struct waiter *)mem_zalloc(sizeof(*w), NULL);
	if (!w) {
		h(ENOMEM, NULL, arg);
		return;
	}
	w->h = h;
	w->arg = arg;
	list_append(&iam.waiters, &w->le, w);

	// A refresh is already under way, and its reply will answer this waiter as well.
	if (iam.req_refresh)
		return;

	err = post_refresh_token(&iam.req_refresh, "/refresh", refresh_reply);
	// No reply will come, so the queue, including the waiter just added, is answered here.
	if (err)
		answer_waiters(err, NULL);
}


// Makes the next iam_access_token() refresh. The token text stays allocated, so pointers already
// handed out remain valid until it is replaced.
void iam_token_expire(void)
{
	iam.expiry = 0;
}


/*
 * Commands
 */

static int state_object(struct odict **op)
{
	struct odict *o = NULL;
	int err;

	err = odict_alloc(&o, 4);
	if (err)
		return err;

	err  = odict_entry_add(o, "signed_in", ODICT_BOOL, iam_signed_in());
	err |= odict_entry_add(o, "email", ODICT_STRING, iam.email);
	err |= odict_entry_add(o, "pending", ODICT_BOOL, iam.pending);

	if (err)
		mem_deref(o);
	else
		*op = o;

	return err;
}


static int cmd_state(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	(void)params;
	(void)codep;

	return state_object(resultp);
}


static int cmd_logout(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	if (iam_signed_in()) {
		iam.req_revoke = (struct httpc_req *)mem_deref(iam.req_revoke);
		// Must come before clear_tokens(), because the request body is built from iam.refresh.
		if (post_refresh_token(&iam.req_revoke, "/revoke",
				       revoke_reply))
			info("iam: revoke not sent (signed out here "
			     "anyway)\n");
	}

	if (iam.pending)
		iam_cancel_pending();

	// Drops a running refresh, whose late reply would otherwise store new tokens and sign in
	// again. Its waiters are answered below.
	iam.req_refresh = (struct httpc_req *)mem_deref(iam.req_refresh);
	clear_tokens();
	iam_save();
	answer_waiters(EACCES, NULL);
	iam_emit_state();

	return 0;
}


static const struct cmd_row cmds[] = {
	{"iam.state",    cmd_state},
	{"iam.login",    iam_cmd_login},
	{"iam.callback", iam_cmd_callback},
	{"iam.logout",   cmd_logout},
};


static void load(void)
{
	struct odict *o = NULL;
	const char *rt, *em, *pv, *ps, *pr;
	uint64_t since = 0;

	if (!str_isset(core_data_dir()) || store_load(IAM_FILE, &o))
		return;

	rt = odict_string(o, "refresh_token");
	em = odict_string(o, "email");
	// Values that are too long are ignored, not cut.
	if (rt && strlen(rt) <= REFRESH_MAX)
		str_ncpy(iam.refresh, rt, sizeof(iam.refresh));
	if (em && strlen(em) <= EMAIL_MAX)
		str_ncpy(iam.email, em, sizeof(iam.email));

	pv = odict_string(o, "pending_verifier");
	ps = odict_string(o, "pending_state");
	pr = odict_string(o, "pending_redirect");
	(void)odict_get_number(o, &since, "pending_since");

	// A pending sign-in is restored whole or not at all. Without "pending_since" the start stays 0
	// and counts as long past.
	if (str_isset(pv) && str_isset(ps) && str_isset(pr) &&
	    strlen(pv) <= VERIFIER_MAX && strlen(ps) <= STATE_MAX &&
	    strlen(pr) <= REDIRECT_MAX &&
	    iam_wall_now() < since + PENDING_TIMEOUT) {
		str_ncpy(iam.verifier, pv, sizeof(iam.verifier));
		str_ncpy(iam.state, ps, sizeof(iam.state));
		str_ncpy(iam.redirect, pr, sizeof(iam.redirect));
		iam.since = since;
		iam.pending = true;
		iam.listener_used = false;
		// Only the rest of the time is granted: a sign-in begun 100 s ago gets (PENDING_TIMEOUT -
		// 100) * 1000 ms. The check above keeps this unsigned subtraction from wrapping.
		tmr_start(&iam.tmr_timeout,
			  (since + PENDING_TIMEOUT - iam_wall_now()) * 1000ULL,
			  iam_timeout_handler, NULL);
	}

	mem_deref(o);
}


int iam_init(void)
{
	const char *url = odict_string(core_options(), "iam_url");
	const char *ca = core_ca_file();
	int err;

	memset(&iam, 0, sizeof(iam));
	tmr_init(&iam.tmr_timeout);
	tmr_init(&iam.tmr_close);

	str_ncpy(iam.base, str_isset(url) ? url : IAM_DEFAULT_URL,
		 sizeof(iam.base));

	err = httpc_alloc(&iam.cli, net_dnsc());
	// inited is still false here, so iam_close() does nothing after a failed start.
	if (err)
		return err;

	if (str_isset(ca) && httpc_set_ca(iam.cli, ca))
		warning("iam: cannot load CA file %s\n", ca);

	// Comes before the commands are registered, so the first "iam.state" already shows the
	// restored session.
	load();

	cmd_register(&iam.tbl, cmds, ARRAY_SIZE(cmds));
	iam.inited = true;

	return 0;
}


void iam_close(void)
{
	if (!iam.inited)
		return;

	cmd_unregister(&iam.tbl);
	tmr_cancel(&iam.tmr_timeout);
	tmr_cancel(&iam.tmr_close);
	iam.req_refresh = (struct httpc_req *)mem_deref(iam.req_refresh);
	iam.req_token = (struct httpc_req *)mem_deref(iam.req_token);
	iam.req_revoke = (struct httpc_req *)mem_deref(iam.req_revoke);
	// The refresh that would have answered them is gone, so each waiter gets its call here.
	answer_waiters(ECANCELED, NULL);
	iam.lsnr = (struct http_sock *)mem_deref(iam.lsnr);
	iam.access = (char *)mem_deref(iam.access);
	iam.cli = (struct httpc *)mem_deref(iam.cli);

	// Nothing is saved on the way out: the file keeps the refresh token, and the next start is
	// signed in again.
	memset(&iam, 0, sizeof(iam));
}
