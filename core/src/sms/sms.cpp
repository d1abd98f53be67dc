/**
 * @file sms.cpp  Text messages: the module's life, the mailbox list, the
 * tickets and the one WebSocket of each mailbox
 *
 * Messaging is on while a sign-in exists. Turning it on fetches the
 * mailboxes with the user's access token; every mailbox then asks a ticket
 * and opens its socket, and reconnects with a growing wait (1 to 60 s)
 * when it closes. Nothing is stored on disk.
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "runtime/timescale.h"
#include "http/httpc.h"
#include "http/websock.h"
#include "iam/iam.h"
#include "sms.h"
#include "sms_int.h"


#define SMS_DEFAULT_API "https://identity.orvane.net:38217"


/* One ticket on its way: its token, then its request */
struct ticket {
	struct le le;
	char did[SMS_DID_MAX + 1];
	uint64_t gen;
	struct httpc_req *req;
};

static struct {
	bool inited;
	bool enabled;
	bool quit;                  /* after sms_shutdown(): stays off */
	bool fetching;
	uint64_t gen;               /* turns on and off; old answers drop */
	struct list boxes;          /* struct SmsBox, in the server's order */
	struct list tickets;        /* struct ticket */
	struct httpc *http;
	struct wscli *wsc;
	struct httpc_req *req_list;
	struct tmr tmr;             /* mailbox fetch */
	struct tmr tmr_quit;
	struct wscli *quit_wsc;     /* set aside at quit */
	void (*quit_cont)(void);
} sms;


static void ticket_ask(struct SmsBox *box);
static void fetch_later(uint64_t ms);


/*
 * Helpers
 */

/* Copies a text cut on a character boundary to fit the buffer */
static void copy_cut(char *dst, size_t size, const char *src)
{
	const size_t n = sms_utf8_cut(src ? src : "", size - 1);

	memcpy(dst, src ? src : "", n);
	dst[n] = '\0';
}


bool sms_enabled(void)
{
	return sms.enabled;
}


struct list *sms_boxes(void)
{
	return &sms.boxes;
}


struct httpc *sms_http(void)
{
	return sms.http;
}


/**
 * The mailbox with a normalised number
 *
 * @param did  Number
 *
 * @return the mailbox, or NULL
 */
struct SmsBox *sms_find_box(const char *did)
{
	struct le *le;

	for (le = sms.boxes.head; le && did; le = le->next) {
		struct SmsBox *box = (struct SmsBox *)le->data;

		if (!strcmp(box->did, did))
			return box;
	}

	return NULL;
}


/**
 * The messaging API base: the start option "sms_api_url", the setting
 * "sms.api_url", else the identity service's base (the messaging API is
 * part of that service)
 *
 * @return the base URL without a trailing "/"
 */
const char *sms_api_base(void)
{
	const char *iam_base = iam_base_url();

	return sms_url_choice("sms_api_url", "sms.api_url",
			      str_isset(iam_base) ? iam_base : SMS_DEFAULT_API);
}


/**
 * Send one frame on a mailbox's socket
 *
 * @param box  Mailbox
 * @param o    Frame object
 *
 * @return 0 if sent, ENOKEY when the socket is not connected, otherwise
 *         the send error
 */
int sms_ws_send(struct SmsBox *box, const struct odict *o)
{
	char *text = NULL;
	int err;

	if (!box || !box->ws || !box->connected)
		return ENOKEY;

	err = json_encode_text(&text, o);
	if (!err)
		err = wsc_send(box->ws, WSC_TEXT, (const uint8_t *)text,
			       strlen(text));

	mem_deref(text);
	return err;
}


/*
 * Events
 */

static int boxes_json(struct odict **arrp)
{
	struct odict *arr = NULL;
	struct le *le;
	int err;

	err = odict_alloc(&arr, SMS_HASH);
	for (le = sms.boxes.head; le && !err; le = le->next) {
		const struct SmsBox *box = (const struct SmsBox *)le->data;
		struct odict *o = NULL;

		err = odict_alloc(&o, 8);
		if (err)
			break;
		err  = odict_entry_add(o, "did", ODICT_STRING, box->did);
		err |= odict_entry_add(o, "label", ODICT_STRING, box->label);
		err |= odict_entry_add(o, "company", ODICT_STRING,
				       box->company);
		err |= odict_entry_add(o, "can_send", ODICT_BOOL,
				       box->can_send);
		err |= odict_entry_add(o, "connected", ODICT_BOOL,
				       box->connected);
		if (!err)
			err = odict_entry_add(arr, "", ODICT_OBJECT, o);
		mem_deref(o);
	}

	if (err)
		mem_deref(arr);
	else
		*arrp = arr;

	return err;
}


/** Adds "enabled" and "mailboxes" to an object */
int sms_state_json(struct odict *o)
{
	struct odict *arr = NULL;
	int err;

	err  = odict_entry_add(o, "enabled", ODICT_BOOL, sms.enabled);
	err |= boxes_json(&arr);
	if (!err)
		err = odict_entry_add(o, "mailboxes", ODICT_ARRAY, arr);

	mem_deref(arr);
	return err;
}


void sms_emit_state(void)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "sms.state"))
		return;

	if (sms_state_json(ev))
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/*
 * Mailboxes
 */

static void box_destructor(void *arg)
{
	struct SmsBox *box = (struct SmsBox *)arg;

	box->closing = true;
	tmr_cancel(&box->tmr);
	box->ws = (struct wsc *)mem_deref(box->ws);
}


static void destroy_boxes(void)
{
	list_flush(&sms.boxes);
	list_flush(&sms.tickets);
}


static void reconnect_timeout(void *arg)
{
	struct SmsBox *box = (struct SmsBox *)arg;

	if (sms.enabled && !box->ws)
		ticket_ask(box);
}


static void schedule_reconnect(struct SmsBox *box)
{
	if (!sms.enabled)
		return;

	box->backoff = box->backoff ? box->backoff * 2 : 1;
	if (box->backoff > SMS_BACKOFF_MAX)
		box->backoff = SMS_BACKOFF_MAX;

	tmr_start(&box->tmr, timescale_ms((uint64_t)box->backoff * 1000),
		  reconnect_timeout, box);
}


static void ws_open(void *arg)
{
	struct SmsBox *box = (struct SmsBox *)arg;

	box->connected = true;
	box->backoff = 0;
	info("sms: %s connected\n", box->did);
	sms_emit_state();
	sms_box_opened(box->did);
}


static void ws_recv(enum wsc_opcode op, const uint8_t *p, size_t n,
		    void *arg)
{
	struct SmsBox *box = (struct SmsBox *)arg;
	struct odict *o = NULL;
	char *text = NULL;
	int err;

	if (op != WSC_TEXT && op != WSC_CONT)
		return;

	err = json_decode_object(&o, (const char *)p, n, SMS_HASH,
				 SMS_MAXDEPTH);

	/* the core's texts end at a NUL, so the decoder refuses one: the
	   text is kept with each NUL replaced instead of lost */
	if (err == EBADMSG && memmem(p, n, "\\u0000", 6) &&
	    !sms_nul_replace(&text, (const char *)p, n)) {
		err = json_decode_object(&o, text, n, SMS_HASH, SMS_MAXDEPTH);
		if (!err)
			info("sms: a frame of %s held NUL characters, "
			     "replaced\n", box->did);
		mem_deref(text);
	}
	if (err)
		return;

	sms_dispatch(box, o);
	mem_deref(o);
}


static void ws_closed(int err, uint16_t code, void *arg)
{
	struct SmsBox *box = (struct SmsBox *)arg;
	(void)code;

	if (box->closing)
		return;

	info("sms: %s closed (%m)\n", box->did, err);
	box->connected = false;
	box->ws = (struct wsc *)mem_deref(box->ws);
	sms_box_closed(box->did);
	sms_emit_state();
	schedule_reconnect(box);
}


static void ws_open_url(struct SmsBox *box, const char *url)
{
	char hdr[64];
	int err = EINVAL;

	re_snprintf(hdr, sizeof(hdr), "User-Agent: Orvane Kiv/%s\r\n",
		    SMS_VERSION);

	if (str_isset(url) && sms.wsc)
		err = wscli_connect(&box->ws, sms.wsc, url, hdr, ws_open,
				    ws_recv, ws_closed, box);
	if (err) {
		warning("sms: cannot open %s\n", box->did);
		schedule_reconnect(box);
	}
}


/*
 * Tickets
 */

static void ticket_destructor(void *arg)
{
	struct ticket *t = (struct ticket *)arg;

	list_unlink(&t->le);
	mem_deref(t->req);
}


/**
 * The JSON object of an answer (depth 8)
 *
 * @param resp  Answer, or NULL
 *
 * @return the object, or NULL when there is no body or it is not one
 */
struct odict *sms_answer_json(const struct httpc_resp *resp)
{
	struct odict *o = NULL;

	if (resp && resp->body && resp->body_len)
		(void)json_decode_object(&o, (const char *)resp->body->buf,
					 (size_t)resp->body_len, SMS_HASH,
					 SMS_MAXDEPTH);

	return o;
}


/**
 * Ask a mailbox's ticket (POST ".../ws-ticket" with the user's token)
 *
 * @param reqp   Returned request
 * @param box    Mailbox
 * @param token  Access token
 * @param rh     Answer handler
 * @param arg    Its argument
 *
 * @return 0 if started, otherwise errorcode
 */
int sms_ticket_request(struct httpc_req **reqp, const struct SmsBox *box,
		       const char *token, httpc_resp_h *rh, void *arg)
{
	char *url = NULL, *hdr = NULL;
	int err;

	err  = re_sdprintf(&url, "%s/api/v1/sms/mailboxes/%H/ws-ticket",
			   sms_api_base(), sms_pct_h, box->raw_did);
	err |= sms_auth_headers(&hdr, token);
	if (!err)
		err = httpc_request(reqp, sms.http, "POST", url, hdr, NULL, 0,
				    rh, arg);

	mem_deref(url);
	mem_deref(hdr);
	return err;
}


static void ticket_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct ticket *t = (struct ticket *)arg;
	const uint16_t status = resp ? resp->scode : 0;
	struct odict *body = sms_answer_json(resp);
	struct SmsBox *box;

	list_unlink(&t->le);
	box = sms_find_box(t->did);
	if (!box || !sms.enabled || t->gen != sms.gen)
		goto out;

	box->asking = false;

	if (!err && status == 200) {
		ws_open_url(box, body ? odict_string(body, "ws_url") : NULL);
		goto out;
	}

	warning("sms: ticket for %s: %m %u\n", box->did, err, status);
	if (!err && status == 401)
		iam_token_expire();
	if (!err && (status == 403 || status == 404))
		fetch_later(SMS_LIST_SOON_MS);
	schedule_reconnect(box);

 out:
	mem_deref(body);
	mem_deref(t);
}


static void ticket_token(int err, const char *token, void *arg)
{
	struct ticket *t = (struct ticket *)arg;
	struct SmsBox *box = sms_find_box(t->did);

	if (!box || !sms.enabled || t->gen != sms.gen) {
		mem_deref(t);
		return;
	}

	if (!err)
		err = sms_ticket_request(&t->req, box, token, ticket_reply, t);

	if (!err) {
		list_append(&sms.tickets, &t->le, t);
		return;
	}

	box->asking = false;
	if (err != EACCES) {
		warning("sms: ticket for %s: %m %u\n", box->did, err, 0);
		schedule_reconnect(box);
	}
	mem_deref(t);
}


static void ticket_ask(struct SmsBox *box)
{
	struct ticket *t;

	if (box->asking || box->ws)
		return;

	t = (struct ticket *)mem_zalloc(sizeof(*t), ticket_destructor);
	if (!t)
		return;

	str_ncpy(t->did, box->did, sizeof(t->did));
	t->gen = sms.gen;
	box->asking = true;
	iam_access_token(ticket_token, t);
}


/*
 * Mailbox list
 */

static void list_timeout(void *arg);


static void fetch_later(uint64_t ms)
{
	tmr_start(&sms.tmr, timescale_ms(ms), list_timeout, NULL);
}


static void take_box(struct list *keep, const struct odict *o)
{
	const char *raw = odict_string(o, "did");
	const char *label = odict_string(o, "label");
	const char *company = odict_string(o, "tenant_name");
	const struct odict_entry *perms = odict_get_type(o, ODICT_ARRAY,
							 "perms");
	char did[SMS_DID_MAX + 2];
	struct SmsBox *box;
	struct le *le;

	if (!sms_normalise(did, sizeof(did), raw))
		return;

	box = sms_find_box(did);
	if (box) {
		list_unlink(&box->le);
	}
	else {
		/* a number the list names twice keeps its first entry */
		for (le = keep->head; le; le = le->next) {
			if (!strcmp(((struct SmsBox *)le->data)->did, did))
				return;
		}

		box = (struct SmsBox *)mem_zalloc(sizeof(*box),
						  box_destructor);
		if (!box)
			return;
		tmr_init(&box->tmr);
		str_ncpy(box->did, did, sizeof(box->did));
	}

	copy_cut(box->raw_did, sizeof(box->raw_did), raw);
	copy_cut(box->label, sizeof(box->label), label);
	copy_cut(box->company, sizeof(box->company), company);
	box->can_send = false;
	for (le = perms ? perms->u.odict->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (e->type == ODICT_STRING && !strcmp(e->u.str, "send"))
			box->can_send = true;
	}

	list_append(keep, &box->le, box);
}


static void apply_list(const struct odict *body)
{
	const struct odict_entry *arr = body ?
		odict_get_type(body, ODICT_ARRAY, "mailboxes") : NULL;
	struct list keep = LIST_INIT;
	struct le *le;

	for (le = arr ? arr->u.odict->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (e->type == ODICT_OBJECT)
			take_box(&keep, e->u.odict);
	}

	/* what the answer no longer names goes, with its socket */
	list_flush(&sms.boxes);
	sms.boxes = keep;
	for (le = sms.boxes.head; le; le = le->next)
		le->list = &sms.boxes;

	sms_convo_prune();
	sms_emit_state();
	sms_emit_changed();

	/* a mailbox waiting for its reconnect keeps waiting: its backoff
	   holds even when the list is fetched again */
	for (le = sms.boxes.head; le && sms.enabled; le = le->next) {
		struct SmsBox *box = (struct SmsBox *)le->data;

		if (!box->ws && !tmr_isrunning(&box->tmr))
			ticket_ask(box);
	}
}


static void list_reply(int err, const struct httpc_resp *resp, void *arg)
{
	const uint16_t status = resp ? resp->scode : 0;
	struct odict *body = sms_answer_json(resp);
	(void)arg;

	/* the answer lives in the request: read it first */
	sms.req_list = (struct httpc_req *)mem_deref(sms.req_list);
	sms.fetching = false;
	if (!sms.enabled)
		goto out;

	if (err || status != 200) {
		warning("sms: mailboxes: %m %u\n", err, status);
		if (!err && status == 401)
			iam_token_expire();
		fetch_later(SMS_LIST_RETRY_MS);
		goto out;
	}

	apply_list(body);

 out:
	mem_deref(body);
}


static void list_token(int err, const char *token, void *arg)
{
	char *url = NULL, *hdr = NULL;

	if ((uint64_t)(uintptr_t)arg != sms.gen || !sms.enabled)
		return;

	if (!err)
		err = re_sdprintf(&url, "%s/api/v1/sms/mailboxes",
				  sms_api_base());
	if (!err)
		err = re_sdprintf(&hdr, "Authorization: Bearer %s\r\n"
				  "Accept: application/json\r\n"
				  "User-Agent: Orvane Kiv/%s\r\n"
				  "Content-Length: 0\r\n", token,
				  SMS_VERSION);
	if (!err)
		err = httpc_request(&sms.req_list, sms.http, "GET", url, hdr,
				    NULL, 0, list_reply, NULL);
	mem_deref(url);
	mem_deref(hdr);

	if (!err)
		return;

	sms.fetching = false;
	if (err != EACCES) {
		warning("sms: mailboxes: %m %u\n", err, 0);
		fetch_later(SMS_LIST_RETRY_MS);
	}
}


static void list_timeout(void *arg)
{
	(void)arg;

	if (!sms.enabled || sms.fetching)
		return;

	sms.fetching = true;
	iam_access_token(list_token, (void *)(uintptr_t)sms.gen);
}


/*
 * Life cycle
 */

static void turn_off(void)
{
	sms.enabled = false;
	sms.fetching = false;
	++sms.gen;
	tmr_cancel(&sms.tmr);
	sms.req_list = (struct httpc_req *)mem_deref(sms.req_list);
	destroy_boxes();
	sms_mms_clear();
	sms_convo_clear();
	sms_search_reset();
}


void sms_set_enabled(bool on)
{
	if (!sms.inited || sms.quit || on == sms.enabled)
		return;

	if (on) {
		sms.enabled = true;
		++sms.gen;
		fetch_later(0);
	}
	else {
		turn_off();
		sms_emit_changed();
	}

	sms_emit_state();
}


static void quit_timeout(void *arg)
{
	void (*cont)(void) = sms.quit_cont;
	(void)arg;

	sms.quit_wsc = (struct wscli *)mem_deref(sms.quit_wsc);
	sms.quit_cont = NULL;
	if (cont)
		cont();
}


/* The WebSocket client's shutdown handler: its last connection ended */
static void sms_ws_all_closed(void *arg)
{
	(void)arg;

	if (sms.inited)
		tmr_start(&sms.tmr_quit, 0, quit_timeout, NULL);
}


void sms_shutdown(void (*cont)(void))
{
	if (!sms.inited || !sms.wsc) {
		if (cont)
			cont();
		return;
	}

	sms.quit = true;
	turn_off();

	sms.quit_wsc = sms.wsc;
	sms.wsc = NULL;
	sms.quit_cont = cont;
	wscli_shutdown(sms.quit_wsc);
}


int sms_init(void)
{
	const char *ca = core_ca_file();
	int err;

	memset(&sms, 0, sizeof(sms));
	tmr_init(&sms.tmr);
	tmr_init(&sms.tmr_quit);

	err = httpc_alloc(&sms.http, net_dnsc());
	if (!err)
		err = wscli_alloc(&sms.wsc, sms.http,
				  (uint32_t)timescale_ms(SMS_PING_MS),
				  SMS_RECV_MAX, sms_ws_all_closed, NULL);
	if (err) {
		sms.http = (struct httpc *)mem_deref(sms.http);
		return err;
	}

	/* a final continuation frame with nothing before it is read on its
	   own, like any other junk the service may send, and never closes
	   the socket */
	wscli_pass_stray(sms.wsc, true);

	if (str_isset(ca) && httpc_set_ca(sms.http, ca))
		warning("sms: cannot load CA file %s\n", ca);

	sms_cmd_register();
	sms.inited = true;
	iam_set_signin_handler(sms_set_enabled);

	if (iam_signed_in())
		sms_set_enabled(true);

	return 0;
}


void sms_close(void)
{
	if (!sms.inited)
		return;

	iam_set_signin_handler(NULL);
	sms_cmd_unregister();
	turn_off();
	sms.inited = false;
	tmr_cancel(&sms.tmr_quit);
	sms.quit_cont = NULL;
	sms.quit_wsc = (struct wscli *)mem_deref(sms.quit_wsc);
	sms.wsc = (struct wscli *)mem_deref(sms.wsc);
	sms.http = (struct httpc *)mem_deref(sms.http);
}
