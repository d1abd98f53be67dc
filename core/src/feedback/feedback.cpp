/**
 * @file feedback.cpp  Feedback: "feedback.send" and "feedback.list"
 *
 * A command answers once its request has started; the provider's answer
 * comes as "feedback.sent" or "feedback.list", with the command's "tag"
 * so the caller can match answers to requests. Nothing is kept but the
 * tags of the requests still out.
 */
#include <string.h>
#include <string>
#include <unordered_map>
#include "baresip.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "prov/prov.h"
#include "feedback.h"


/** A request still out: which event it answers with, and its tag */
struct feedback_req {
	bool send;          /* "feedback.sent", else "feedback.list" */
	bool tagged;
	std::string tag;
};

static struct {
	bool active;
	uint64_t next;
	std::unordered_map<uint64_t, struct feedback_req> reqs;
	struct CommandTable tbl;
} fb;


/* The error code of an answer that failed */
static const char *fail_code(int err, uint16_t status,
			     const struct odict *body)
{
	const char *code = prov_body_code(body);

	if (code)
		return code;
	if (err)
		return "unreachable";

	return status == 429 ? "rate_limited" : "failed";
}


static void reply(int err, uint16_t status, struct odict *body,
		  const struct pl *etag, void *arg)
{
	const struct odict_entry *items = NULL;
	const char *ref = NULL;
	struct feedback_req req;
	struct odict *ev = NULL;
	bool ok;
	int e;
	(void)etag;

	auto it = fb.reqs.find((uint64_t)(uintptr_t)arg);
	if (!fb.active || it == fb.reqs.end())
		return;

	req = std::move(it->second);
	fb.reqs.erase(it);

	if (req.send) {
		ref = err || status != 201 ? NULL : odict_string(body, "ref");
		ok = ref != NULL;
	}
	else {
		items = err || status != 200 ? NULL :
			odict_get_type(body, ODICT_ARRAY, "feedback");
		ok = items != NULL;
	}

	if (core_event_new(&ev, req.send ? "feedback.sent" : "feedback.list"))
		return;

	e = odict_entry_add(ev, "ok", ODICT_BOOL, ok);
	if (ref)
		e |= odict_entry_add(ev, "ref", ODICT_STRING, ref);
	else if (items)
		e |= odict_entry_add(ev, "items", ODICT_ARRAY, items->u.odict);
	else
		e |= odict_entry_add(ev, "error", ODICT_STRING,
				     fail_code(err, status, body));
	if (req.tagged)
		e |= odict_entry_add(ev, "tag", ODICT_STRING, req.tag.c_str());

	if (e)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/* Start a request, keeping its tag; a failure to start is the command's
   error */
static int start(const char *method, const struct odict *body,
		 const struct odict *params, bool send, const char **codep)
{
	const char *tag = odict_string(params, "tag");
	const uint64_t key = ++fb.next;
	int err;

	try {
		fb.reqs[key] = feedback_req{send, tag != NULL,
					    tag ? tag : ""};
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	err = prov_api_request(method, "/v1/feedback", body, reply,
			       (void *)(uintptr_t)key);
	if (err) {
		fb.reqs.erase(key);
		*codep = err == ENOTCONN ? "not_active" : "failed";
		if (err == ENOTCONN)
			err = ENOKEY;   /* provisioning is not active */
	}

	return err;
}


static int cmd_send(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	static const char * const keys[] = {"kind", "title", "body",
					    "app_version", "platform"};
	const char *kind = odict_string(params, "kind");
	struct odict *body = NULL;
	int err;
	(void)resultp;

	if (!kind || (strcmp(kind, "feature") && strcmp(kind, "change")) ||
	    !str_isset(odict_string(params, "title"))) {
		*codep = "invalid";
		return EINVAL;
	}

	err = odict_alloc(&body, 8);
	for (size_t i = 0; i < ARRAY_SIZE(keys) && !err; i++) {
		const char *v = odict_string(params, keys[i]);

		if (v)
			err = odict_entry_add(body, keys[i], ODICT_STRING, v);
	}

	if (!err)
		err = start("POST", body, params, true, codep);

	mem_deref(body);
	return err;
}


static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)resultp;

	return start("GET", NULL, params, false, codep);
}


static const struct cmd_row cmds[] = {
	{"feedback.send", cmd_send},
	{"feedback.list", cmd_list},
};


/**
 * Module init: registers the two commands
 *
 * @return 0 (always)
 */
int feedback_init(void)
{
	cmd_register(&fb.tbl, cmds, ARRAY_SIZE(cmds));
	fb.active = true;

	return 0;
}


void feedback_close(void)
{
	if (!fb.active)
		return;

	fb.active = false;
	cmd_unregister(&fb.tbl);
	fb.reqs.clear();
}
