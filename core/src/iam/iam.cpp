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
#include <openssl/rand.h>
#include <openssl/sha.h>
#include "baresip.h"
#include "cmd.h"
#include "json.h"
#include "store.h"
#include "core_int.h"
#include "http/httpc.h"
#include "iam.h"


#define IAM_FILE "iam.json"
#define IAM_DEFAULT_URL "https://identity.orvane.net:38217"
#define IAM_VERSION "0.1.92"

enum {
	REFRESH_MAX = 255,       /* refresh token [chars] */
	EMAIL_MAX = 127,
	VERIFIER_MAX = 63,
	STATE_MAX = 31,
	REDIRECT_MAX = 95,
	CODE_MAX = 127,
	ERROR_MAX = 63,
	PENDING_TIMEOUT = 600,   /* [s] */
	TOKEN_MARGIN = 60000,    /* least life of a handed-out token [ms] */
	TOKEN_LIFE = 900,        /* when the service gives none [s] */
	IAM_HASH = 16,
	IAM_MAXDEPTH = 8,
};

/* One user waiting for an access token */
struct waiter {
	struct le le;
	iam_token_h *h;
	void *arg;
};

static struct {
	char base[256];
	char refresh[REFRESH_MAX + 1];
	char email[EMAIL_MAX + 1];
	char *access;
	uint64_t expiry;              /* [ms] monotonic, 0 = expired */
	struct list waiters;
	struct httpc_req *req_refresh;
	struct httpc_req *req_token;
	struct httpc_req *req_revoke;
	bool pending;
	bool listener_used;
	char verifier[VERIFIER_MAX + 1];
	char state[STATE_MAX + 1];
	char redirect[REDIRECT_MAX + 1];
	uint64_t since;               /* [s] since 1970 */
	struct http_sock *lsnr;
	struct tmr tmr_timeout;
	struct tmr tmr_close;
	struct httpc *cli;
	struct CommandTable tbl;
	bool inited;
} iam;


/*
 * Helpers
 */

/**
 * Percent-encode a text: letters, digits, "-", ".", "_" and "~" stay
 *
 * @param pf    Print function
 * @param text  Text (const char *)
 *
 * @return 0 if success, otherwise errorcode
 */
int iam_pct_encode(struct re_printf *pf, const char *text)
{
	int err = 0;

	for (; text && *text && !err; text++) {
		const unsigned char c = (unsigned char)*text;

		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
		    (c >= '0' && c <= '9') || c == '-' || c == '.' ||
		    c == '_' || c == '~')
			err = re_hprintf(pf, "%c", c);
		else
			err = re_hprintf(pf, "%%%02X", c);
	}

	return err;
}


static int pct_h(struct re_printf *pf, void *arg)
{
	return iam_pct_encode(pf, (const char *)arg);
}


static void b64url(char *out, size_t size, const uint8_t *in, size_t len)
{
	static const char tab[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
		"abcdefghijklmnopqrstuvwxyz0123456789-_";
	size_t i, n = 0;
	uint32_t v;

	for (i = 0; i + 2 < len && n + 4 < size; i += 3) {
		v = (uint32_t)in[i] << 16 | (uint32_t)in[i+1] << 8 | in[i+2];
		out[n++] = tab[v >> 18 & 63];
		out[n++] = tab[v >> 12 & 63];
		out[n++] = tab[v >> 6 & 63];
		out[n++] = tab[v & 63];
	}
	if (len - i == 1 && n + 2 < size) {
		v = (uint32_t)in[i] << 16;
		out[n++] = tab[v >> 18 & 63];
		out[n++] = tab[v >> 12 & 63];
	}
	else if (len - i == 2 && n + 3 < size) {
		v = (uint32_t)in[i] << 16 | (uint32_t)in[i+1] << 8;
		out[n++] = tab[v >> 18 & 63];
		out[n++] = tab[v >> 12 & 63];
		out[n++] = tab[v >> 6 & 63];
	}

	out[n] = '\0';
}


/**
 * Decode base64url ("-" and "_"), with or without "=" padding
 *
 * @param in   Text
 * @param len  Its length
 * @param out  Buffer for the bytes
 *
 * @return 0 if success, EBADMSG for a character outside the alphabet
 */
int iam_base64url_decode(const char *in, size_t len, struct mbuf *out)
{
	uint32_t acc = 0;
	unsigned bits = 0;
	size_t i;
	int err = 0;

	while (len && in[len - 1] == '=')
		--len;

	for (i = 0; i < len && !err; i++) {
		const char c = in[i];
		uint32_t v;

		if (c >= 'A' && c <= 'Z')
			v = (uint32_t)(c - 'A');
		else if (c >= 'a' && c <= 'z')
			v = (uint32_t)(c - 'a' + 26);
		else if (c >= '0' && c <= '9')
			v = (uint32_t)(c - '0' + 52);
		else if (c == '-')
			v = 62;
		else if (c == '_')
			v = 63;
		else
			return EBADMSG;

		acc = (acc << 6) | v;
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			err = mbuf_write_u8(out, (uint8_t)(acc >> bits));
		}
	}

	/* one character alone cannot carry a byte */
	if (!err && len % 4 == 1)
		err = EBADMSG;

	return err;
}


/**
 * The "email" member of a JSON Web Token's payload
 *
 * @param token  Access token
 * @param email  Buffer for the address
 * @param size   Its size
 *
 * @return 0 when found, ENOENT when the token is no JWT or has none
 */
int iam_jwt_email(const char *token, char *email, size_t size)
{
	const char *d1, *d2;
	struct odict *o = NULL;
	struct mbuf *mb;
	const char *s;
	int err;

	if (!token || !email || !size)
		return EINVAL;

	d1 = strchr(token, '.');
	d2 = d1 ? strchr(d1 + 1, '.') : NULL;
	if (!d1 || !d2 || strchr(d2 + 1, '.'))
		return ENOENT;

	mb = mbuf_alloc(d2 - d1);
	if (!mb)
		return ENOMEM;

	err = iam_base64url_decode(d1 + 1, (size_t)(d2 - d1 - 1), mb);
	if (!err)
		err = json_decode_object(&o, (const char *)mb->buf, mb->end,
					 IAM_HASH, IAM_MAXDEPTH);
	mem_deref(mb);
	if (err)
		return ENOENT;

	s = odict_string(o, "email");
	if (s && strlen(s) < size && strlen(s) <= EMAIL_MAX)
		str_ncpy(email, s, size);
	else
		err = ENOENT;

	mem_deref(o);
	return err;
}


static int hexval(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}


/**
 * Find a query parameter by name at the start of the text or after "?"
 * or "&"; the value ends at "&", "#" or the end; "+" is a blank and
 * "%XX" a byte
 *
 * @param query  Query text
 * @param name   Parameter name
 * @param buf    Buffer for the decoded value
 * @param size   Its size
 *
 * @return 0 when found, ENOENT when absent, EOVERFLOW when too long
 */
int iam_query_param(const char *query, const char *name, char *buf,
		    size_t size)
{
	const size_t nl = name ? strlen(name) : 0;
	const char *p;

	if (!query || !nl || !buf || !size)
		return EINVAL;

	for (p = query; *p; p++) {
		size_t n = 0;

		if (p != query && p[-1] != '?' && p[-1] != '&')
			continue;
		if (strncmp(p, name, nl) || p[nl] != '=')
			continue;

		for (p += nl + 1; *p && *p != '&' && *p != '#'; p++) {
			char c = *p;

			if (c == '+') {
				c = ' ';
			}
			else if (c == '%' && p[1] && p[2]) {
				int hi = hexval(p[1]), lo = hexval(p[2]);

				if (hi < 0 || lo < 0)
					return EBADMSG;
				c = (char)(hi << 4 | lo);
				p += 2;
			}

			if (n + 1 >= size)
				return EOVERFLOW;
			buf[n++] = c;
		}

		buf[n] = '\0';
		return 0;
	}

	return ENOENT;
}


static uint64_t wall_now(void)
{
	return (uint64_t)time(NULL);
}


/*
 * State and events
 */

static void save(void)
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


static void emit_state(void)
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

	/* text messaging follows the signed-in flag (sms_set_enabled) once
	   that module is part of the core */
	core_event_emit(ev);
}


static void emit_failed(const char *code)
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


static void cancel_pending(void)
{
	const bool used = iam.listener_used;

	iam.pending = false;
	iam.verifier[0] = '\0';
	iam.state[0] = '\0';
	iam.redirect[0] = '\0';
	iam.since = 0;
	iam.listener_used = false;
	iam.req_token = (struct httpc_req *)mem_deref(iam.req_token);

	if (!used)
		save();

	tmr_cancel(&iam.tmr_timeout);

	/* the browser's answer may still be on its way out */
	tmr_start(&iam.tmr_close, 0, close_listener, NULL);
}


/*
 * Requests
 */

static int post(struct httpc_req **reqp, const char *path,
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

	err = re_sdprintf(&body, "{\"refresh_token\":%H}", json_string_h,
			  iam.refresh);
	if (!err)
		err = post(reqp, path, "application/json", body, rh);

	mem_deref(body);
	return err;
}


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

	if (!str_isset(at) || !str_isset(rt) || strlen(rt) > REFRESH_MAX)
		return false;
	if (str_dup(&copy, at))
		return false;

	str_ncpy(iam.refresh, rt, sizeof(iam.refresh));
	if (0 == iam_jwt_email(at, email, sizeof(email)))
		str_ncpy(iam.email, email, sizeof(iam.email));

	save();

	mem_deref(iam.access);
	iam.access = copy;

	e = odict_get_type(body, ODICT_INT, "expires_in");
	if (e && e->u.integer > 0 && e->u.integer < 86400 * 365)
		life = e->u.integer;
	iam.expiry = tmr_jiffies() + (uint64_t)(life ? life : (int64_t)TOKEN_LIFE)
		* 1000;

	return true;
}


static void token_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct odict *body = reply_body(resp);
	const uint16_t status = resp ? resp->scode : 0;
	(void)arg;

	iam.req_token = (struct httpc_req *)mem_deref(iam.req_token);

	if (!err && status == 200 && take_tokens(body)) {
		info("iam: signed in as %s\n", iam.email);
		cancel_pending();
		emit_state();
		answer_waiters(0, iam.access);
	}
	else {
		warning("iam: code exchange failed (%m, %u)\n", err, status);
		cancel_pending();
		emit_failed("exchange");
		emit_state();
	}

	mem_deref(body);
}


static void refresh_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct odict *body = reply_body(resp);
	const uint16_t status = resp ? resp->scode : 0;
	(void)arg;

	iam.req_refresh = (struct httpc_req *)mem_deref(iam.req_refresh);

	if (!err && status == 200 && take_tokens(body)) {
		answer_waiters(0, iam.access);
	}
	else if (!err && status == 401) {
		warning("iam: refresh refused (401): signed out\n");
		clear_tokens();
		save();
		emit_failed("refresh");
		emit_state();
		answer_waiters(EACCES, NULL);
	}
	else {
		warning("iam: refresh failed (%m, %u)\n", err, status);
		answer_waiters(err ? err : EPROTO, NULL);
	}

	mem_deref(body);
}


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

	if (iam.access && iam.expiry > tmr_jiffies() + TOKEN_MARGIN) {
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

	if (iam.req_refresh)
		return;

	err = post_refresh_token(&iam.req_refresh, "/refresh", refresh_reply);
	if (err)
		answer_waiters(err, NULL);
}


void iam_token_expire(void)
{
	iam.expiry = 0;
}


/*
 * Redirect
 */

static int handle_redirect(const char *query)
{
	char err_text[ERROR_MAX + 1];
	char code[CODE_MAX + 1];
	char state[64];
	char *body = NULL;
	int err;

	if (!iam.pending)
		return EALREADY;

	if (0 == iam_query_param(query, "error", err_text, sizeof(err_text))) {
		cancel_pending();
		emit_failed(err_text);
		emit_state();
		return EACCES;
	}

	if (iam_query_param(query, "code", code, sizeof(code)) ||
	    iam_query_param(query, "state", state, sizeof(state)) ||
	    strcmp(state, iam.state)) {
		info("iam: redirect without our state, ignored\n");
		return EPROTO;
	}

	if (iam.req_token)
		return EALREADY;

	err = re_sdprintf(&body, "grant_type=authorization_code&client_id=orkiv"
			  "&code=%H&code_verifier=%H&redirect_uri=%H",
			  pct_h, code, pct_h, iam.verifier, pct_h,
			  iam.redirect);
	if (!err)
		err = post(&iam.req_token, "/token",
			   "application/x-www-form-urlencoded", body,
			   token_reply);
	mem_deref(body);

	if (err) {
		cancel_pending();
		emit_failed("network");
		emit_state();
	}

	return err;
}


static void http_req(struct http_conn *conn, const struct http_msg *msg,
		     void *arg)
{
	static const char page[] =
		"<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
		"<title>Orvane Kiv</title></head>"
		"<body style=\"font-family:sans-serif;text-align:center;"
		"margin-top:20vh\"><h2>%s</h2><p>%s</p></body></html>";
	char *query = NULL;
	char *html = NULL;
	bool ok;
	int err;
	(void)arg;

	if (pl_strcmp(&msg->path, "/oauth")) {
		(void)http_reply(conn, 404, "Not Found",
				 "Content-Length: 0\r\n\r\n");
		return;
	}

	err = pl_strdup(&query, &msg->prm);
	if (!err)
		err = handle_redirect(query);
	mem_deref(query);

	ok = err == 0;
	(void)re_sdprintf(&html, page,
			  ok ? "Connecté — Orvane Kiv"
			  : "Connexion non terminée",
			  ok ? "Vous pouvez fermer cette fenêtre. / You can "
			  "close this window."
			  : "Revenez à l'application et réessayez. / Go back "
			  "to the app and try again.");

	(void)http_reply(conn, 200, "OK",
			 "Content-Type: text/html; charset=utf-8\r\n"
			 "Content-Length: %zu\r\n\r\n%s",
			 html ? strlen(html) : 0, html ? html : "");
	mem_deref(html);
}


static void timeout_handler(void *arg)
{
	(void)arg;

	if (!iam.pending)
		return;

	cancel_pending();
	emit_failed("timeout");
	emit_state();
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


static int cmd_login(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	const struct odict_entry *re = odict_lookup(params, "redirect");
	const char *redirect = NULL;
	uint8_t rnd[32], digest[SHA256_DIGEST_LENGTH];
	char challenge[64];
	char *url = NULL;
	struct odict *o = NULL;
	int err;

	if (re) {
		if (re->type != ODICT_STRING || !str_isset(re->u.str) ||
		    strlen(re->u.str) > REDIRECT_MAX) {
			*codep = "invalid";
			return EINVAL;
		}
		redirect = re->u.str;
	}

	if (iam.pending)
		cancel_pending();
	tmr_cancel(&iam.tmr_close);
	iam.lsnr = (struct http_sock *)mem_deref(iam.lsnr);

	if (1 != RAND_bytes(rnd, sizeof(rnd)))
		return EIO;
	b64url(iam.verifier, sizeof(iam.verifier), rnd, 32);
	SHA256((const uint8_t *)iam.verifier, strlen(iam.verifier), digest);
	b64url(challenge, sizeof(challenge), digest, sizeof(digest));
	if (1 != RAND_bytes(rnd, 16))
		return EIO;
	b64url(iam.state, sizeof(iam.state), rnd, 16);

	if (redirect) {
		str_ncpy(iam.redirect, redirect, sizeof(iam.redirect));
		iam.listener_used = false;
	}
	else {
		struct sa laddr;

		(void)sa_set_str(&laddr, "127.0.0.1", 0);
		err = http_listen(&iam.lsnr, &laddr, http_req, NULL);
		if (!err)
			err = tcp_sock_local_get(http_sock_tcp(iam.lsnr),
						 &laddr);
		if (err) {
			iam.lsnr = (struct http_sock *)mem_deref(iam.lsnr);
			*codep = "listen";
			return err;
		}
		(void)re_snprintf(iam.redirect, sizeof(iam.redirect),
				  "http://127.0.0.1:%u/oauth",
				  sa_port(&laddr));
		iam.listener_used = true;
	}

	err = re_sdprintf(&url, "%s/login?client_id=orkiv&return_to=%H"
			  "&state=%s&code_challenge=%s"
			  "&code_challenge_method=S256", iam.base, pct_h,
			  iam.redirect, iam.state, challenge);
	if (!err)
		err = odict_alloc(&o, 2);
	if (!err)
		err = odict_entry_add(o, "url", ODICT_STRING, url);
	mem_deref(url);
	if (err) {
		mem_deref(o);
		iam.lsnr = (struct http_sock *)mem_deref(iam.lsnr);
		return err;
	}

	iam.pending = true;
	iam.since = wall_now();
	tmr_start(&iam.tmr_timeout, PENDING_TIMEOUT * 1000ULL,
		  timeout_handler, NULL);
	save();
	emit_state();

	*resultp = o;
	return 0;
}


static int cmd_callback(const struct odict *params, struct odict **resultp,
			const char **codep)
{
	const char *url = odict_string(params, "url");
	size_t n = strlen(iam.redirect);
	int err;
	(void)resultp;

	if (!iam.pending) {
		*codep = "not_pending";
		return EALREADY;
	}

	if (!url || strncmp(url, iam.redirect, n) || url[n] != '?') {
		*codep = "invalid";
		return EINVAL;
	}

	err = handle_redirect(url + n);
	if (err == EPROTO || err == EALREADY)
		*codep = err == EPROTO ? "invalid" : "not_pending";

	return err;
}


static int cmd_logout(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	if (iam_signed_in()) {
		iam.req_revoke = (struct httpc_req *)mem_deref(iam.req_revoke);
		if (post_refresh_token(&iam.req_revoke, "/revoke",
				       revoke_reply))
			info("iam: revoke not sent (signed out here "
			     "anyway)\n");
	}

	if (iam.pending)
		cancel_pending();

	iam.req_refresh = (struct httpc_req *)mem_deref(iam.req_refresh);
	clear_tokens();
	save();
	answer_waiters(EACCES, NULL);
	emit_state();

	return 0;
}


static const struct cmd_row cmds[] = {
	{"iam.state",    cmd_state},
	{"iam.login",    cmd_login},
	{"iam.callback", cmd_callback},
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
	if (rt && strlen(rt) <= REFRESH_MAX)
		str_ncpy(iam.refresh, rt, sizeof(iam.refresh));
	if (em && strlen(em) <= EMAIL_MAX)
		str_ncpy(iam.email, em, sizeof(iam.email));

	pv = odict_string(o, "pending_verifier");
	ps = odict_string(o, "pending_state");
	pr = odict_string(o, "pending_redirect");
	(void)odict_get_number(o, &since, "pending_since");

	if (str_isset(pv) && str_isset(ps) && str_isset(pr) &&
	    strlen(pv) <= VERIFIER_MAX && strlen(ps) <= STATE_MAX &&
	    strlen(pr) <= REDIRECT_MAX && wall_now() < since + PENDING_TIMEOUT) {
		str_ncpy(iam.verifier, pv, sizeof(iam.verifier));
		str_ncpy(iam.state, ps, sizeof(iam.state));
		str_ncpy(iam.redirect, pr, sizeof(iam.redirect));
		iam.since = since;
		iam.pending = true;
		iam.listener_used = false;
		tmr_start(&iam.tmr_timeout,
			  (since + PENDING_TIMEOUT - wall_now()) * 1000ULL,
			  timeout_handler, NULL);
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
	if (err)
		return err;

	if (str_isset(ca) && httpc_set_ca(iam.cli, ca))
		warning("iam: cannot load CA file %s\n", ca);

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
	answer_waiters(ECANCELED, NULL);
	iam.lsnr = (struct http_sock *)mem_deref(iam.lsnr);
	iam.access = (char *)mem_deref(iam.access);
	iam.cli = (struct httpc *)mem_deref(iam.cli);

	memset(&iam, 0, sizeof(iam));
}
