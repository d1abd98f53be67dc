/**
 * @file notices_cmd.cpp  Commands of the provider notices: "notices.list",
 * "notices.sync", "notice.answer", "notice.logs", "notice.read", and the
 * replies of the provider to answers and logs
 *
 * A notice id goes into the request path as one percent-encoded segment;
 * an id longer than 63 bytes is refused, never cut.
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "prov/prov.h"
#include "notices_int.h"


/**
 * The path "/v1/notices/<id>/<what>"
 *
 * @return 0 if success, EINVAL or ENAMETOOLONG for an id it cannot hold
 */
static int notice_path(char *buf, size_t size, const char *id,
		       const char *what)
{
	size_t n;
	int err;

	if (strlen(id) > NOTICES_ID_MAX)
		return ENAMETOOLONG;

	err = prov_path_append(buf, size, "/v1/notices/", id);
	if (err)
		return err;

	n = strlen(buf);
	if (re_snprintf(buf + n, size - n, "/%s", what) !=
	    (int)(strlen(what) + 1))
		return ENAMETOOLONG;

	return 0;
}


/* The held notice a command names, and its path; codep set on failure */
static int target(const struct odict *params, const char *what,
		  char *path, size_t size, const char **idp,
		  const char **codep)
{
	const char *id = odict_string(params, "notice");
	int err;

	if (!notices_find(id)) {
		*codep = "not_found";
		return ENOENT;
	}

	err = notice_path(path, size, id, what);
	if (err) {
		*codep = "invalid";
		return err;
	}

	*idp = id;
	return 0;
}


static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)codep;

	return notices_visible(resultp);
}


static int cmd_sync(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	notices_fetch_arm(0);

	return 0;
}


/* "notice.answered" or "notice.logs" {id, ok, error?, logs?} */
static void answer_reply(int err, uint16_t status, struct odict *body,
			 const struct pl *etag, void *arg)
{
	const uint64_t key = (uint64_t)(uintptr_t)arg;
	const bool ok = !err && status >= 200 && status < 300;
	struct odict *ev = NULL;
	struct notice_req req;
	const char *code, *logs;
	int e;
	(void)etag;

	auto it = nt.reqs.find(key);
	if (!nt.active || it == nt.reqs.end())
		return;

	req = std::move(it->second);
	nt.reqs.erase(it);

	if (prov_check_revoked(status, body))
		return;

	if (core_event_new(&ev, req.kind == REQ_ANSWER ? "notice.answered"
			   : "notice.logs"))
		goto fetch;

	e  = odict_entry_add(ev, "id", ODICT_STRING, req.id.c_str());
	e |= odict_entry_add(ev, "ok", ODICT_BOOL, ok);
	if (ok) {
		logs = odict_string(body, "logs");
		if (logs)
			e |= odict_entry_add(ev, "logs", ODICT_STRING, logs);
	}
	else {
		code = prov_body_code(body);
		if (!code)
			code = err ? "network" : "failed";
		e |= odict_entry_add(ev, "error", ODICT_STRING, code);
	}

	if (e)
		mem_deref(ev);
	else
		core_event_emit(ev);

 fetch:
	/* the provider's updated thread */
	notices_fetch_arm(0);
}


/* Send one POST of an answer or of logs; its reply is kept by key */
static int post(enum notice_req_kind kind, const char *id, const char *path,
		const struct odict *body, const char **codep)
{
	const uint64_t key = ++nt.req_next;
	int err;

	try {
		nt.reqs[key] = notice_req{kind, id};
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	err = prov_api_request("POST", path, body, answer_reply,
			       (void *)(uintptr_t)key);
	if (err) {
		nt.reqs.erase(key);
		*codep = "not_connected";
	}

	return err;
}


static int cmd_answer(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const char *text = odict_string(params, "text");
	char path[NOTICES_PATH_MAX + 1];
	struct odict *body = NULL;
	const char *id = NULL;
	int err;
	(void)resultp;

	err = target(params, "posts", path, sizeof(path), &id, codep);
	if (err)
		return err;

	if (!str_isset(text)) {
		*codep = "invalid";
		return EINVAL;
	}

	err = odict_alloc(&body, 2);
	if (!err)
		err = odict_entry_add(body, "text", ODICT_STRING, text);
	if (!err)
		err = post(REQ_ANSWER, id, path, body, codep);

	mem_deref(body);
	return err;
}


static int cmd_logs(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	const struct odict_entry *ref = odict_lookup(params, "ref");
	char path[NOTICES_PATH_MAX + 1];
	struct odict *body = NULL;
	const char *id = NULL;
	int err;
	(void)resultp;

	err = target(params, "logs", path, sizeof(path), &id, codep);
	if (err)
		return err;

	/* absent, null or empty declines; anything but a text is a mistake */
	if (ref && ref->type != ODICT_STRING && ref->type != ODICT_NULL) {
		*codep = "invalid";
		return EINVAL;
	}

	err = odict_alloc(&body, 2);
	if (err)
		return err;

	if (ref && ref->type == ODICT_STRING && str_isset(ref->u.str))
		err = odict_entry_add(body, "ref", ODICT_STRING, ref->u.str);
	else
		err = odict_entry_add(body, "ref", ODICT_NULL);
	if (!err)
		err = post(REQ_LOGS, id, path, body, codep);

	mem_deref(body);
	return err;
}


static void read_reply(int err, uint16_t status, struct odict *body,
		       const struct pl *etag, void *arg)
{
	(void)err;
	(void)status;
	(void)body;
	(void)etag;
	(void)arg;
}


/* Raise the notice's read_seq to seq; true when it changed */
static int raise_read(struct odict *notice, int64_t seq, bool *changedp)
{
	int64_t read = 0;

	(void)notices_int(notice, "read_seq", &read);
	*changedp = read < seq;
	if (!*changedp)
		return 0;

	odict_entry_del(notice, "read_seq");
	return odict_entry_add(notice, "read_seq", ODICT_INT, seq);
}


static int cmd_read(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	char path[NOTICES_PATH_MAX + 1];
	struct odict *body = NULL;
	const char *id = NULL;
	bool changed = false;
	int64_t seq;
	int err;
	(void)resultp;

	err = target(params, "read", path, sizeof(path), &id, codep);
	if (err)
		return err;

	if (!notices_int(params, "seq", &seq)) {
		*codep = "invalid";
		return EINVAL;
	}

	err = raise_read(notices_find(id), seq, &changed);
	if (err)
		return err;

	if (changed) {
		(void)notices_save();
		notices_changed();
	}

	/* the server is told in every case; its answer is not read */
	err = odict_alloc(&body, 2);
	if (!err)
		err = odict_entry_add(body, "seq", ODICT_INT, seq);
	if (!err)
		(void)prov_api_request("POST", path, body, read_reply, NULL);

	mem_deref(body);
	return store_answered(NOTICES_FILE, codep);
}


const struct cmd_row notices_cmds[] = {
	{"notices.list",  cmd_list},
	{"notices.sync",  cmd_sync},
	{"notice.answer", cmd_answer},
	{"notice.logs",   cmd_logs},
	{"notice.read",   cmd_read},
};

const size_t notices_cmdc = ARRAY_SIZE(notices_cmds);
