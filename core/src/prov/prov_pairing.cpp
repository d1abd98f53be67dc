/**
 * @file prov_pairing.cpp  Pairing codes and enrolment requests: create,
 * resume, poll and expire a pairing; enrol with a pairing, a key or the
 * user's sign-in
 */
#include <string.h>
#include <time.h>
#include "baresip.h"
#include "runtime/json.h"
#include "runtime/store.h"
#include "core_int.h"
#include "prov_int.h"


#define IDENTITY_FILE "prov/identity.json"
#define PAIRING_FILE  "prov/pairing.json"

enum {
	PAIRING_PATH_MAX = 127,  /* poll path [chars] */
};

void prov_pairing_stop_timers(void)
{
	tmr_cancel(&prov.tmr_poll);
	tmr_cancel(&prov.tmr_expiry);
}


void prov_pairing_forget(void)
{
	prov.pairing_id = (char *)mem_deref(prov.pairing_id);
	prov.code[0] = '\0';
}


static uint64_t wall_now(void)
{
	return (uint64_t)time(NULL);
}


static void emit_pairing(uint64_t expires_in)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "prov.pairing"))
		return;

	err  = odict_entry_add(ev, "code", ODICT_STRING, prov.code);
	err |= odict_entry_add(ev, "expires_in", ODICT_INT,
			       (int64_t)expires_in);
	err |= odict_entry_add(ev, "signin", ODICT_BOOL, prov.signin);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


/*
 * Enrolment
 */

static void poll_later(void);

void prov_enroll_reply(int err, uint16_t status, struct odict *body,
			 const struct pl *etag, void *arg)
{
	const enum prov_enroll_kind kind =
		(enum prov_enroll_kind)(uintptr_t)arg;
	const char *id, *secret, *endpoint;
	struct odict *o = NULL;
	int e;
	(void)etag;

	if (prov.state != PROV_ENROLLING)
		return;

	id = body ? odict_string(body, "device_id") : NULL;
	secret = body ? odict_string(body, "device_secret") : NULL;
	endpoint = body ? odict_string(body, "endpoint_id") : NULL;

	/* the identity travels in a header line later: no line breaks */
	if (err || status != 201 || !str_isset(id) || !str_isset(secret) ||
	    prov_has_chars(id, "\r\n") || prov_has_chars(secret, "\r\n") ||
	    prov_has_chars(endpoint, "\r\n")) {

		prov_emit_error(kind == ENROLL_SIGNIN ? "signin" : "enroll",
				status, prov_body_code(body), err);

		if (kind == ENROLL_PAIRING && !err && status == 409) {
			/* the claim is not finished: go on polling */
			prov_set_state(PROV_PAIRING);
			poll_later();
			return;
		}

		if (kind == ENROLL_PAIRING)
			(void)store_remove(PAIRING_FILE);

		prov_start_pairing();
		return;
	}

	if (prov.endpoint_id && (!endpoint ||
				 strcmp(prov.endpoint_id, endpoint)))
		prov_cloud_reset();

	e  = prov_set_text(&prov.device_id, id);
	e |= prov_set_text(&prov.device_secret, secret);
	e |= prov_set_text(&prov.endpoint_id, endpoint);
	if (e) {
		prov_emit_error("enroll", 0, "store_failed", ENOMEM);
		prov_start_pairing();
		return;
	}

	(void)store_remove(PAIRING_FILE);

	e = odict_alloc(&o, 8);
	if (!e) {
		e  = odict_entry_add(o, "base_url", ODICT_STRING,
				     prov.base_url);
		e |= odict_entry_add(o, "device_id", ODICT_STRING, id);
		e |= odict_entry_add(o, "device_secret", ODICT_STRING, secret);
		if (endpoint)
			e |= odict_entry_add(o, "endpoint_id", ODICT_STRING,
					     endpoint);
	}
	if (!e)
		e = store_save(IDENTITY_FILE, o);
	mem_deref(o);

	if (e)
		prov_emit_error("enroll", 0, "store_failed", EIO);

	info("prov: enrolled as device %s\n", id);
	prov_activate();
}


/* Sends the enrolment with a key or the pairing id */
int prov_enroll_request(const char *token, const char *pairing_id)
{
	struct odict *body = NULL;
	int err;

	err = odict_alloc(&body, 4);
	if (err)
		return err;

	if (token)
		err = odict_entry_add(body, "token", ODICT_STRING, token);
	else
		err = odict_entry_add(body, "pairing_id", ODICT_STRING,
				      pairing_id);
	if (prov.device)
		err |= odict_entry_add(body, "device", ODICT_OBJECT,
				       prov.device);
	if (err)
		goto out;

	prov_set_state(PROV_ENROLLING);

	err = prov_request("POST", "/v1/enroll", body, false, NULL, NULL,
			   prov_enroll_reply,
			   (void *)(uintptr_t)(token ? ENROLL_KEY
					       : ENROLL_PAIRING));
 out:
	mem_deref(body);
	return err;
}


/*
 * Pairing
 */

static void poll_send(void *arg);
static void expiry_handler(void *arg);


static void poll_later(void)
{
	tmr_start(&prov.tmr_poll, prov.poll_interval * 1000ULL, poll_send,
		  NULL);
}


static void poll_reply(int err, uint16_t status, struct odict *body,
		       const struct pl *etag, void *arg)
{
	const char *st;
	uint64_t n;
	(void)etag;
	(void)arg;

	if (prov.state != PROV_PAIRING || !prov.pairing_id)
		return;

	if (!err && status == 200 && body) {
		st = odict_string(body, "status");

		if (st && !strcmp(st, "claimed")) {
			char *id = NULL;

			tmr_cancel(&prov.tmr_poll);
			if (str_dup(&id, prov.pairing_id) ||
			    prov_enroll_request(NULL, id))
				prov_start_pairing();
			mem_deref(id);
			return;
		}

		if (odict_get_number(body, &n, "poll_interval") &&
		    odict_get_type(body, ODICT_INT, "poll_interval") &&
		    n >= 1 && n <= 300)
			prov.poll_interval = (uint32_t)n;
	}
	else if (!err && (status == 404 || status == 410)) {
		(void)store_remove(PAIRING_FILE);
		prov_start_pairing();
		return;
	}

	poll_later();
}


static void poll_send(void *arg)
{
	char path[PAIRING_PATH_MAX + 1];
	(void)arg;

	if (prov.state != PROV_PAIRING || !prov.pairing_id)
		return;

	if (prov_path_append(path, sizeof(path), "/v1/pairing/",
			     prov.pairing_id) ||
	    prov_request("GET", path, NULL, false, NULL, NULL, poll_reply,
			 NULL))
		poll_later();
}


static void expiry_handler(void *arg)
{
	(void)arg;

	if (prov.state != PROV_PAIRING)
		return;

	(void)store_remove(PAIRING_FILE);
	prov_start_pairing();
}


static void retry_pairing(void *arg)
{
	(void)arg;

	if (prov.state == PROV_PAIRING)
		prov_start_pairing();
}


static void pairing_failed(int err, uint16_t status,
			   const struct odict *body)
{
	prov_emit_error("pairing", status, prov_body_code(body), err);

	prov.backoff = prov_backoff_next(prov.backoff);
	tmr_start(&prov.tmr_expiry, prov.backoff * 1000ULL, retry_pairing,
		  NULL);
}


static void pairing_reply(int err, uint16_t status, struct odict *body,
			  const struct pl *etag, void *arg)
{
	const char *id, *code;
	struct odict *o = NULL;
	uint64_t expires = PROV_EXPIRES_DEFAULT;
	uint64_t poll = PROV_POLL_DEFAULT;
	bool signin = false;
	int e;
	(void)etag;
	(void)arg;

	if (prov.state != PROV_PAIRING)
		return;

	id = body ? odict_string(body, "pairing_id") : NULL;
	code = body ? odict_string(body, "code") : NULL;

	if (err || status != 201 || !str_isset(id) || !str_isset(code) ||
	    strlen(code) > PROV_CODE_MAX || strlen(id) > 100) {
		pairing_failed(err, status, body);
		return;
	}

	if (odict_get_type(body, ODICT_INT, "expires_in"))
		(void)odict_get_number(body, &expires, "expires_in");
	if (!expires || expires > 86400)
		expires = PROV_EXPIRES_DEFAULT;
	if (odict_get_type(body, ODICT_INT, "poll_interval"))
		(void)odict_get_number(body, &poll, "poll_interval");
	if (poll < 1 || poll > 300)
		poll = PROV_POLL_DEFAULT;
	(void)odict_get_boolean(body, &signin, "signin");

	prov.backoff = 0;
	if (prov_set_text(&prov.pairing_id, id)) {
		pairing_failed(ENOMEM, 0, NULL);
		return;
	}
	str_ncpy(prov.code, code, sizeof(prov.code));
	prov.poll_interval = (uint32_t)poll;
	prov.signin = signin;

	e = odict_alloc(&o, 8);
	if (!e) {
		e  = odict_entry_add(o, "pairing_id", ODICT_STRING, id);
		e |= odict_entry_add(o, "code", ODICT_STRING, code);
		e |= odict_entry_add(o, "expires_at", ODICT_INT,
				     (int64_t)(wall_now() + expires));
		e |= odict_entry_add(o, "signin", ODICT_BOOL, signin);
	}
	if (!e)
		(void)store_save(PAIRING_FILE, o);
	mem_deref(o);

	emit_pairing(expires);
	tmr_start(&prov.tmr_expiry, expires * 1000ULL, expiry_handler, NULL);
	poll_later();
}


/* Resumes the pairing of "prov/pairing.json" when it has more than a
   minute left */
static bool resume_pairing(void)
{
	struct odict *o = NULL;
	const char *id, *code;
	uint64_t at = 0, now = wall_now();
	bool signin = false;
	bool ok = false;

	if (store_load(PAIRING_FILE, &o))
		return false;

	id = odict_string(o, "pairing_id");
	code = odict_string(o, "code");
	(void)odict_get_number(o, &at, "expires_at");
	(void)odict_get_boolean(o, &signin, "signin");

	if (str_isset(id) && str_isset(code) &&
	    strlen(code) <= PROV_CODE_MAX &&
	    odict_get_type(o, ODICT_INT, "expires_at") &&
	    at > now + PROV_PAIRING_RESUME &&
	    0 == prov_set_text(&prov.pairing_id, id)) {

		str_ncpy(prov.code, code, sizeof(prov.code));
		prov.signin = signin;
		prov.poll_interval = PROV_POLL_DEFAULT;
		ok = true;
	}
	else {
		(void)store_remove(PAIRING_FILE);
	}

	mem_deref(o);

	if (ok) {
		emit_pairing(at - now);
		tmr_start(&prov.tmr_expiry, (at - now) * 1000ULL,
			  expiry_handler, NULL);
		tmr_start(&prov.tmr_poll, 0, poll_send, NULL);
	}

	return ok;
}


/**
 * Start (or resume) pairing
 */
void prov_start_pairing(void)
{
	struct odict *body = NULL;
	int err;

	prov_pairing_stop_timers();
	prov_pairing_forget();
	prov_set_state(PROV_PAIRING);

	if (resume_pairing())
		return;

	err = odict_alloc(&body, 4);
	if (!err) {
		if (prov.device)
			err = odict_entry_add(body, "device", ODICT_OBJECT,
					      prov.device);
		else {
			struct odict *empty = NULL;

			err = odict_alloc(&empty, 1);
			if (!err)
				err = odict_entry_add(body, "device",
						      ODICT_OBJECT, empty);
			mem_deref(empty);
		}
	}
	if (!err)
		err = prov_request("POST", "/v1/pairing", body, false, NULL,
				   NULL, pairing_reply, NULL);
	mem_deref(body);

	if (err) {
		prov_emit_error("pairing", 0, NULL, err);
		tmr_start(&prov.tmr_expiry, PROV_RETRY_PAIRING, retry_pairing,
			  NULL);
	}
}
