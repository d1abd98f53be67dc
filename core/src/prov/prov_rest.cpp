/**
 * @file prov_rest.cpp  The provider's REST client: request builders,
 * response delivery and the revocation check
 *
 * Every request to the provider goes through here with the fixed header
 * block. Requests of the provisioning steps stay in the pending list until
 * they end or are cancelled; cancelling never calls their handler.
 */
#include <string.h>
#include "baresip.h"
#include "runtime/json.h"
#include "core_int.h"
#include "prov_int.h"


/* One pending request; freeing it aborts the request without callback */
struct prov_req {
	struct le le;
	struct httpc_req *hreq;
	prov_reply_h *h;
	void *arg;
};


static void req_destructor(void *arg)
{
	struct prov_req *r = (struct prov_req *)arg;

	list_unlink(&r->le);
	mem_deref(r->hreq);
}


static uint64_t mono_now(void)
{
	return tmr_jiffies();
}

static prov_clock_h *clock_now = mono_now;


/**
 * Replace the monotonic clock (tests)
 *
 * @param now  Clock in [ms], NULL for the real one
 */
void prov_set_clock(prov_clock_h *now)
{
	clock_now = now ? now : mono_now;
}


uint64_t prov_now(void)
{
	return clock_now();
}


/* Reads the optional test seam "http_timeout_ms" of the start options */
static void client_timeouts(struct httpc *cli)
{
	const struct odict_entry *e =
		odict_lookup(core_options(), "http_timeout_ms");

	if (e && e->type == ODICT_INT && e->u.integer > 0 &&
	    e->u.integer <= 600000)
		httpc_set_timeouts(cli, (uint32_t)e->u.integer,
				   (uint32_t)e->u.integer);
}


int prov_rest_init(void)
{
	const char *ca = core_ca_file();
	int err;

	err = httpc_alloc(&prov.cli, net_dnsc());
	if (err)
		return err;

	httpc_set_body_max(prov.cli, HTTPC_BODY_MAX);
	client_timeouts(prov.cli);

	if (str_isset(ca)) {
		err = httpc_set_ca(prov.cli, ca);
		if (err)
			warning("prov: cannot load CA file %s (%m)\n", ca, err);
	}
	else {
		info("prov: no CA file set; https servers will fail\n");
	}

	return 0;
}


void prov_rest_close(void)
{
	list_flush(&prov.pending);
	list_flush(&prov.untracked);
	prov.cli = (struct httpc *)mem_deref(prov.cli);
}


/**
 * Stop the configuration and pairing timers and abort every pending
 * request without calling its handler
 */
void prov_cancel_pending(void)
{
	tmr_cancel(&prov.tmr_config);
	tmr_cancel(&prov.tmr_poll);
	tmr_cancel(&prov.tmr_expiry);
	list_flush(&prov.pending);
}


/**
 * Set the base URL; every trailing "/" is removed
 *
 * @param url  URL text
 *
 * @return 0 if success, EINVAL when it does not fit
 */
int prov_set_base_url(const char *url)
{
	size_t n;

	if (!url)
		return EINVAL;

	n = strlen(url);
	while (n && url[n-1] == '/')
		--n;
	if (n > PROV_URL_MAX)
		return EINVAL;

	memcpy(prov.base_url, url, n);
	prov.base_url[n] = '\0';

	return 0;
}


/**
 * Write the header block of a provider request (without the body)
 *
 * @param mb             Buffer
 * @param has_body       A JSON body follows
 * @param body_len       Its length [bytes]
 * @param device_auth    Authorize as the device
 * @param bearer         User's access token (wins over device_auth)
 * @param if_none_match  Revision for "If-None-Match", or NULL
 *
 * @return 0 if success, otherwise errorcode
 */
int prov_header_block(struct mbuf *mb, bool has_body, size_t body_len,
		      bool device_auth, const char *bearer,
		      const char *if_none_match)
{
	const char *lang = core_language();
	int err;

	err  = mbuf_printf(mb, "Accept: application/json\r\n");
	err |= mbuf_printf(mb, "User-Agent: Orvane Kiv/%s\r\n",
			   PROV_CORE_VERSION);
	if (str_isset(lang))
		err |= mbuf_printf(mb, "Accept-Language: %s\r\n", lang);

	if (bearer)
		err |= mbuf_printf(mb, "Authorization: Bearer %s\r\n", bearer);
	else if (device_auth)
		err |= mbuf_printf(mb, "Authorization: Bearer %s.%s\r\n",
				   prov.device_id ? prov.device_id : "",
				   prov.device_secret ? prov.device_secret
				   : "");

	if (if_none_match)
		err |= mbuf_printf(mb, "If-None-Match: \"%s\"\r\n",
				   if_none_match);

	if (has_body)
		err |= mbuf_printf(mb, "Content-Type: application/json\r\n"
				   "Content-Length: %zu\r\n", body_len);
	else
		err |= mbuf_printf(mb, "Content-Length: 0\r\n");

	return err;
}


/**
 * Drop the quotes of an ETag value: when it is at least two characters
 * long and begins with a double quote, its first and last characters
 *
 * @param etag  Value, trimmed in place
 */
void prov_etag_trim(struct pl *etag)
{
	if (etag->l >= 2 && etag->p[0] == '"') {
		++etag->p;
		etag->l -= 2;
	}
}


/**
 * The error code of a service body: the text at error.code
 *
 * @param body  Body or NULL
 *
 * @return the code or NULL
 */
const char *prov_body_code(const struct odict *body)
{
	const struct odict_entry *e;

	e = body ? odict_get_type(body, ODICT_OBJECT, "error") : NULL;

	return e ? odict_string(e->u.odict, "code") : NULL;
}



/**
 * The checks of a reply of a module that mirrors server data, before
 * anything of it is used: a 200 answer with a JSON object whose array
 * member is an array and whose "seq", when present, is a count
 *
 * @param err    Transport error of the reply
 * @param status HTTP status
 * @param body   Decoded body or NULL
 * @param array  Name of the array member ("entries", "notices")
 * @param seqp   Returned "seq" (0 when absent)
 *
 * @return 0 if usable, the transport error, EPROTO for another status or
 *         no JSON body, EBADMSG for a body of the wrong shape
 */
int prov_mirror_reply(int err, uint16_t status, const struct odict *body,
		      const char *array, uint64_t *seqp)
{
	const struct odict_entry *e;

	if (err)
		return err;
	if (status != 200 || !body)
		return EPROTO;
	if (!odict_get_type(body, ODICT_ARRAY, array))
		return EBADMSG;

	e = odict_lookup(body, "seq");
	if (e && (e->type != ODICT_INT || e->u.integer < 0))
		return EBADMSG;

	*seqp = e ? (uint64_t)e->u.integer : 0;
	return 0;
}

static bool header_ok(const char *s)
{
	for (; s && *s; s++) {
		if (*s == '\r' || *s == '\n')
			return false;
	}

	return true;
}


/* Set while a reply handler runs whose answer had a body that is no JSON
   object */
static bool unreadable;


/**
 * While a reply handler runs: whether the answer carried a body that is no
 * JSON object (the page of a captive portal or a proxy, not the service's
 * answer). The handler then received no body, as for an empty one.
 *
 * @return true for such a body
 */
bool prov_reply_unreadable(void)
{
	return unreadable;
}


static void reply_handler(int err, const struct httpc_resp *resp, void *arg)
{
	struct prov_req *r = (struct prov_req *)arg;
	struct odict *body = NULL;
	struct pl etag = PL_INIT;
	uint16_t status = 0;
	bool garbled = false;

	if (!err && resp) {
		status = resp->scode;

		if (resp->body && resp->body_len) {
			/* a body that is no JSON object reaches the handler
			   as none */
			garbled = json_decode_object(
				&body, (const char *)resp->body->buf,
				(size_t)resp->body_len, PROV_HASH,
				PROV_MAXDEPTH) != 0;
		}

		if (httpc_resp_header(resp, "ETag", &etag))
			prov_etag_trim(&etag);
	}

	/* the handler may cancel every pending request, this one included:
	   take it out of the list first and free it after the call */
	list_unlink(&r->le);
	unreadable = garbled;
	r->h(err, status, body, &etag, r->arg);
	unreadable = false;

	mem_deref(body);
	mem_deref(r);
}


static int request(struct list *lst, const char *method, const char *path,
		   const struct odict *body, bool device_auth,
		   const char *bearer, const char *if_none_match,
		   prov_reply_h *h, void *arg, size_t body_max = 0)
{
	struct prov_req *r = NULL;
	struct mbuf *hdr = NULL;
	char *text = NULL;
	char *url = NULL;
	size_t len = 0;
	int err;

	if (!method || !path || path[0] != '/' || !h)
		return EINVAL;
	if (!prov.cli)
		return ENOTCONN;
	if (!header_ok(bearer) || !header_ok(if_none_match) ||
	    !header_ok(prov.device_id) || !header_ok(prov.device_secret))
		return EINVAL;

	if (body) {
		err = json_encode_text(&text, body);
		if (err)
			return err;
		len = strlen(text);
	}

	hdr = mbuf_alloc(512);
	r = (struct prov_req *)mem_zalloc(sizeof(*r), req_destructor);
	if (!hdr || !r) {
		err = ENOMEM;
		goto out;
	}

	err = prov_header_block(hdr, body != NULL, len, device_auth, bearer,
				if_none_match);
	if (!err)
		err = mbuf_write_u8(hdr, 0);
	if (!err)
		err = re_sdprintf(&url, "%s%s", prov.base_url, path);
	if (err)
		goto out;

	r->h = h;
	r->arg = arg;

	err = httpc_request(&r->hreq, prov.cli, method, url,
			    (const char *)hdr->buf, (const uint8_t *)text,
			    len, reply_handler, r);
	if (!err && body_max)
		err = httpc_req_set_body_max(r->hreq, body_max);
	if (err)
		goto out;

	list_append(lst, &r->le, r);

 out:
	if (err)
		mem_deref(r);
	mem_deref(hdr);
	mem_deref(text);
	mem_deref(url);

	return err;
}


/**
 * Send a request of the provisioning steps; it stays pending until its
 * reply or a cancellation (which aborts it without calling the handler)
 *
 * @param method         "GET", "POST", "PATCH", ...
 * @param path           Path after the base URL, beginning with "/"
 * @param body           JSON body or NULL
 * @param device_auth    Authorize as the device
 * @param bearer         User's access token (wins over device_auth)
 * @param if_none_match  Revision for "If-None-Match", or NULL
 * @param h              Reply handler
 * @param arg            Handler argument
 *
 * @return 0 if sent, otherwise errorcode (the handler is not called)
 */
int prov_request(const char *method, const char *path,
		 const struct odict *body, bool device_auth,
		 const char *bearer, const char *if_none_match,
		 prov_reply_h *h, void *arg)
{
	return request(&prov.pending, method, path, body, device_auth,
		       bearer, if_none_match, h, arg);
}


/**
 * Request of a cloud module, as the device, only while active. These
 * requests are not cancelled by a stop, reset or revocation: their
 * handlers always run (their callers keep in-flight state of their own)
 * and check the revocation themselves.
 *
 * @return 0 if sent, ENOTCONN unless active, otherwise errorcode
 */
int prov_api_request(const char *method, const char *path,
		     const struct odict *body, prov_reply_h *h, void *arg)
{
	if (prov.state != PROV_ACTIVE)
		return ENOTCONN;

	return request(&prov.untracked, method, path, body, true, NULL, NULL,
		       h, arg);
}


/**
 * A cloud module's request whose answer may be larger than the client's
 * usual body limit, up to max bytes (see prov_api_request)
 *
 * @return 0 if sent, ENOTCONN unless active, otherwise errorcode
 */
int prov_api_request_max(const char *method, const char *path,
			 const struct odict *body, size_t max,
			 prov_reply_h *h, void *arg)
{
	if (prov.state != PROV_ACTIVE)
		return ENOTCONN;

	return request(&prov.untracked, method, path, body, true, NULL, NULL,
		       h, arg, max);
}


int prov_api_request_body(const char *method, const char *path,
			  const char *content_type, const uint8_t *body,
			  size_t len, const char *extra_headers,
			  httpc_resp_h *rh, void *arg,
			  struct httpc_req **reqp)
{
	struct mbuf *hdr;
	char *url = NULL;
	int err;

	if (prov.state != PROV_ACTIVE || !prov.cli)
		return ENOTCONN;
	if (!method || !path || path[0] != '/' || !rh || !reqp ||
	    !header_ok(content_type))
		return EINVAL;

	hdr = mbuf_alloc(512);
	if (!hdr)
		return ENOMEM;

	err = mbuf_printf(hdr, "Authorization: Bearer %s.%s\r\n"
			  "User-Agent: Orvane Kiv/%s\r\n",
			  prov.device_id, prov.device_secret,
			  PROV_CORE_VERSION);
	if (content_type)
		err |= mbuf_printf(hdr, "Content-Type: %s\r\n", content_type);
	if (extra_headers)
		err |= mbuf_printf(hdr, "%s", extra_headers);
	err |= mbuf_printf(hdr, "Content-Length: %zu\r\n", len);
	err |= mbuf_write_u8(hdr, 0);
	err |= re_sdprintf(&url, "%s%s", prov.base_url, path);
	if (!err)
		err = httpc_request(reqp, prov.cli, method, url,
				    (const char *)hdr->buf, body, len, rh,
				    arg);

	mem_deref(hdr);
	mem_deref(url);
	return err;
}


int prov_upload(const char *url, const char *content_type,
		const uint8_t *body, size_t len, httpc_resp_h *rh, void *arg,
		struct httpc_req **reqp)
{
	struct mbuf *hdr;
	int err;

	if (prov.state != PROV_ACTIVE || !prov.cli)
		return ENOTCONN;
	if (!url || (strncmp(url, "https://", 8) &&
		     strncmp(url, "http://", 7)))
		return EINVAL;
	if (!rh || !reqp || !header_ok(content_type))
		return EINVAL;

	hdr = mbuf_alloc(256);
	if (!hdr)
		return ENOMEM;

	err = mbuf_printf(hdr, "User-Agent: Orvane Kiv/%s\r\n"
			  "Content-Type: %s\r\nContent-Length: %zu\r\n",
			  PROV_CORE_VERSION,
			  content_type ? content_type
			  : "application/octet-stream", len);
	err |= mbuf_write_u8(hdr, 0);
	if (!err)
		err = httpc_request(reqp, prov.cli, "PUT", url,
				    (const char *)hdr->buf, body, len, rh,
				    arg);

	mem_deref(hdr);
	return err;
}


/**
 * Append a value given by the service to a path as one path segment. Every
 * byte but letters, digits, "-", ".", "_" and "~" is percent-encoded, so a
 * value cannot add segments, a query or a fragment; "." and ".." are
 * refused.
 *
 * @param buf     Output buffer
 * @param size    Its size [bytes]
 * @param prefix  Path before the value ("/v1/pairing/")
 * @param value   The service's value
 *
 * @return 0 if success, EINVAL for an empty or dot value, ENAMETOOLONG
 */
int prov_path_append(char *buf, size_t size, const char *prefix,
		     const char *value)
{
	static const char hex[] = "0123456789ABCDEF";
	size_t n, i;

	if (!buf || !size || !prefix || !str_isset(value) ||
	    !strcmp(value, ".") || !strcmp(value, ".."))
		return EINVAL;

	n = strlen(prefix);
	if (n >= size)
		return ENAMETOOLONG;
	memcpy(buf, prefix, n);

	for (i = 0; value[i]; i++) {
		const unsigned char c = (unsigned char)value[i];
		const bool plain = (c >= 'a' && c <= 'z') ||
			(c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
			c == '-' || c == '.' || c == '_' || c == '~';

		if (n + (plain ? 1 : 3) >= size)
			return ENAMETOOLONG;

		if (plain) {
			buf[n++] = (char)c;
		}
		else {
			buf[n++] = '%';
			buf[n++] = hex[c >> 4];
			buf[n++] = hex[c & 0xf];
		}
	}

	buf[n] = '\0';
	return 0;
}


const char *prov_device_id(void)
{
	return prov.device_id ? prov.device_id : "";
}


const char *prov_endpoint_id(void)
{
	return prov.endpoint_id ? prov.endpoint_id : "";
}


/**
 * Emit "prov.error"
 *
 * @param op      Failed step
 * @param status  HTTP status, 0 for none
 * @param code    Service or local error code, or NULL
 * @param err     Transport or local error, 0 for none
 */
void prov_emit_error(const char *op, uint16_t status, const char *code,
		     int err)
{
	struct odict *ev = NULL;
	int e;

	if (core_event_new(&ev, "prov.error"))
		return;

	e = odict_entry_add(ev, "op", ODICT_STRING, op);
	if (status)
		e |= odict_entry_add(ev, "status", ODICT_INT,
				     (int64_t)status);
	if (code)
		e |= odict_entry_add(ev, "code", ODICT_STRING, code);
	if (err) {
		char msg[CORE_ERRTEXT_MAX + 1];

		(void)re_snprintf(msg, sizeof(msg), "%m", err);
		e |= odict_entry_add(ev, "message", ODICT_STRING, msg);
	}

	if (e) {
		mem_deref(ev);
		return;
	}

	warning("prov: %s failed (status %u, %s, %m)\n", op, status,
		code ? code : "-", err);
	core_event_emit(ev);
}


/**
 * Revocation check: a 401 whose error code is "invalid_credentials",
 * "device_revoked" or "device_replaced" revokes the device at once
 *
 * @param status  HTTP status
 * @param body    Decoded body or NULL
 *
 * @return true when the device was revoked (the caller drops the reply)
 */
bool prov_check_revoked(uint16_t status, const struct odict *body)
{
	const char *code;

	if (status != 401)
		return false;

	code = prov_body_code(body);
	if (!code)
		return false;

	if (strcmp(code, "invalid_credentials") &&
	    strcmp(code, "device_revoked") && strcmp(code, "device_replaced"))
		return false;

	prov_revoke(code);
	return true;
}


int prov_cmd_language(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const char *lang = odict_string(params, "language");
	size_t n = lang ? strlen(lang) : 0;
	size_t i;
	(void)resultp;

	if (n < 2 || n > 23)
		goto invalid;

	for (i = 0; i < n; i++) {
		const char c = lang[i];

		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
		      (c >= '0' && c <= '9') || c == '-'))
			goto invalid;
	}

	if (core_set_language(lang))
		goto invalid;

	return 0;

 invalid:
	*codep = "invalid";
	return EINVAL;
}
