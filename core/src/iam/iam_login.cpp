/**
 * @file iam_login.cpp  Starting a sign-in and taking its redirect: PKCE
 * values, the loopback listener and "iam.callback"
 */
#include <string.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include "baresip.h"
#include "core_int.h"
#include "iam_int.h"


static int pct_h(struct re_printf *pf, void *arg)
{
	return iam_pct_encode(pf, (const char *)arg);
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

	/* The state first: any local process can reach the listener, and
	   only the browser that went through our login page knows it. A
	   request without it changes nothing, not even by an error. */
	if (iam_query_param(query, "state", state, sizeof(state)) ||
	    strcmp(state, iam.state)) {
		info("iam: redirect without our state, ignored\n");
		return EPROTO;
	}

	if (0 == iam_query_param(query, "error", err_text, sizeof(err_text))) {
		iam_cancel_pending();
		iam_emit_failed(err_text);
		iam_emit_state();
		return EACCES;
	}

	if (iam_query_param(query, "code", code, sizeof(code))) {
		info("iam: redirect without a code, ignored\n");
		return EPROTO;
	}

	if (iam.req_token)
		return EALREADY;

	err = re_sdprintf(&body, "grant_type=authorization_code&client_id=orkiv"
			  "&code=%H&code_verifier=%H&redirect_uri=%H",
			  pct_h, code, pct_h, iam.verifier, pct_h,
			  iam.redirect);
	if (!err)
		err = iam_post(&iam.req_token, "/token",
			   "application/x-www-form-urlencoded", body,
			   iam_token_reply);
	mem_deref(body);

	if (err) {
		iam_cancel_pending();
		iam_emit_failed("network");
		iam_emit_state();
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


void iam_timeout_handler(void *arg)
{
	(void)arg;

	if (!iam.pending)
		return;

	iam_cancel_pending();
	iam_emit_failed("timeout");
	iam_emit_state();
}


int iam_cmd_login(const struct odict *params, struct odict **resultp,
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
		iam_cancel_pending();
	tmr_cancel(&iam.tmr_close);
	iam.lsnr = (struct http_sock *)mem_deref(iam.lsnr);

	if (1 != RAND_bytes(rnd, sizeof(rnd)))
		return EIO;
	iam_b64url_encode(iam.verifier, sizeof(iam.verifier), rnd, 32);
	SHA256((const uint8_t *)iam.verifier, strlen(iam.verifier), digest);
	iam_b64url_encode(challenge, sizeof(challenge), digest, sizeof(digest));
	if (1 != RAND_bytes(rnd, 16))
		return EIO;
	iam_b64url_encode(iam.state, sizeof(iam.state), rnd, 16);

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
	iam.since = iam_wall_now();
	tmr_start(&iam.tmr_timeout, PENDING_TIMEOUT * 1000ULL,
		  iam_timeout_handler, NULL);
	iam_save();
	iam_emit_state();

	*resultp = o;
	return 0;
}


int iam_cmd_callback(const struct odict *params, struct odict **resultp,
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
