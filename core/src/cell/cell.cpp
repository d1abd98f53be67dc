/**
 * @file cell.cpp  Cell-phone and redirect settings: "cell.get",
 * "cell.set", "redirect.get", "redirect.set"
 *
 * A command answers once its request has started; the provider's answer
 * comes as "cell.state" / "redirect.targets" (the answer's members) or
 * "cell.failed" / "redirect.failed" {op, code}. The values passed through
 * are the provider's and the settings page's: the core does not look
 * inside them.
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "runtime/cmd.h"
#include "prov/prov.h"
#include "cell.h"


enum {
	CELL_LINE_MAX = 64,      /* line name [bytes] */
	PATH_MAX_CELL = sizeof("/v1/cell?line=") + 3 * CELL_LINE_MAX,
};

/** What a request is for: its events and op, packed in the handler's arg */
enum cell_req {
	CELL_GET,
	CELL_SET,
	REDIRECT_GET,
	REDIRECT_SET,
};

static struct {
	bool active;
	struct CommandTable tbl;
} cell;


static bool is_cell(enum cell_req r)
{
	return r == CELL_GET || r == CELL_SET;
}


static const char *op_name(enum cell_req r)
{
	return r == CELL_GET || r == REDIRECT_GET ? "get" : "set";
}


/* The failure code of an answer that is not a state */
static const char *fail_code(int err, uint16_t status,
			     const struct odict *body)
{
	const char *code;

	if (err)
		return "network";

	code = prov_body_code(body);
	if (code)
		return code;

	return status == 404 ? "unavailable" : "refused";
}


/* The state event: every member of the answer but "ev", which names the
   event itself */
static int state_event(struct odict **evp, const char *name,
		       const struct odict *body)
{
	struct odict *ev = NULL;
	int err;

	err = core_event_new(&ev, name);
	if (err)
		return err;

	for (struct le *le = body->lst.head; le && !err; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (strcmp(e->key, "ev"))
			err = json_add_copy(ev, e->key, e);
	}

	if (err)
		mem_deref(ev);
	else
		*evp = ev;

	return err;
}


static void reply(int err, uint16_t status, struct odict *body,
		  const struct pl *etag, void *arg)
{
	const enum cell_req r = (enum cell_req)(uintptr_t)arg;
	const char *name;
	struct odict *ev = NULL;
	const char *code;
	(void)etag;

	if (!cell.active)
		return;

	if (!err && body && status < 300) {
		name = is_cell(r) ? "cell.state" : "redirect.targets";
		if (!state_event(&ev, name, body))
			core_event_emit(ev);
		return;
	}

	name = is_cell(r) ? "cell.failed" : "redirect.failed";
	code = fail_code(err, status, body);
	warning("%s: %s failed: %s\n", name, op_name(r), code);

	if (core_event_new(&ev, name))
		return;

	if (odict_entry_add(ev, "op", ODICT_STRING, op_name(r)) ||
	    odict_entry_add(ev, "code", ODICT_STRING, code)) {
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


/* Start a request; a failure to start is the command's error */
static int start(const char *method, const char *path,
		const struct odict *body, enum cell_req r, const char **codep)
{
	int err;

	err = prov_api_request(method, path, body, reply,
			       (void *)(uintptr_t)r);
	if (err == ENOTCONN) {
		*codep = "not_active";
		return ENOKEY;   /* provisioning is not active */
	}
	if (err)
		*codep = "network";

	return err;
}


/* A line name: at most 64 bytes, no path, query or encoding characters,
   no blanks and no control characters (they would reach the request
   line) */
static bool line_ok(const char *line)
{
	size_t n = 0;

	for (; line[n]; n++) {
		const unsigned char c = (unsigned char)line[n];

		if (c <= ' ' || c == 0x7f || strchr("/?#%&=", c))
			return false;
	}

	return n <= CELL_LINE_MAX;
}


/* "/v1/cell", or with "?line=" and the line; bytes beyond ASCII are
   percent-encoded */
static int cell_path(char *buf, size_t size, const struct odict *params,
		     const char **codep)
{
	static const char hex[] = "0123456789ABCDEF";
	const struct odict_entry *e = odict_lookup(params, "line");
	const char *line;
	size_t n;

	if (e && e->type != ODICT_STRING && e->type != ODICT_NULL)
		goto invalid;

	line = e && e->type == ODICT_STRING ? e->u.str : "";
	if (!line_ok(line))
		goto invalid;

	if (!*line) {
		str_ncpy(buf, "/v1/cell", size);
		return 0;
	}

	n = (size_t)re_snprintf(buf, size, "/v1/cell?line=");
	for (; *line; line++) {
		const unsigned char c = (unsigned char)*line;

		if (c < 0x80) {
			buf[n++] = (char)c;
			continue;
		}
		buf[n++] = '%';
		buf[n++] = hex[c >> 4];
		buf[n++] = hex[c & 0xf];
	}
	buf[n] = '\0';

	return 0;

 invalid:
	*codep = "invalid";
	return EINVAL;
}


/* A body of the keys present and not null, each with its type */
static int pass_keys(struct odict **bodyp, const struct odict *params,
		     const char * const *keys, size_t keyc)
{
	struct odict *body = NULL;
	int err;

	err = odict_alloc(&body, 8);
	for (size_t i = 0; i < keyc && !err; i++) {
		const struct odict_entry *e = odict_lookup(params, keys[i]);

		if (e && e->type != ODICT_NULL)
			err = json_add_copy(body, keys[i], e);
	}

	if (err)
		mem_deref(body);
	else
		*bodyp = body;

	return err;
}


/* "cell.get" and "cell.set": the same path, a body only to set */
static int cell_request(const struct odict *params, enum cell_req r,
			const char **codep)
{
	static const char * const keys[] = {"number", "ring", "after_s",
					    "move"};
	struct odict *body = NULL;
	char path[PATH_MAX_CELL];
	int err;

	err = cell_path(path, sizeof(path), params, codep);
	if (err)
		return err;

	if (r == CELL_SET)
		err = pass_keys(&body, params, keys, ARRAY_SIZE(keys));
	if (!err)
		err = start(r == CELL_SET ? "PUT" : "GET", path, body, r,
			    codep);

	mem_deref(body);
	return err;
}


static int cmd_cell_get(const struct odict *params, struct odict **resultp,
			const char **codep)
{
	(void)resultp;

	return cell_request(params, CELL_GET, codep);
}


static int cmd_cell_set(const struct odict *params, struct odict **resultp,
			const char **codep)
{
	(void)resultp;

	return cell_request(params, CELL_SET, codep);
}


static int cmd_redirect_get(const struct odict *params,
			    struct odict **resultp, const char **codep)
{
	(void)params;
	(void)resultp;

	return start("GET", "/v1/redirect-targets", NULL, REDIRECT_GET, codep);
}


static int cmd_redirect_set(const struct odict *params,
			    struct odict **resultp, const char **codep)
{
	static const char * const keys[] = {"mine", "hidden"};
	struct odict *body = NULL;
	int err;
	(void)resultp;

	err = pass_keys(&body, params, keys, ARRAY_SIZE(keys));
	if (!err)
		err = start("PUT", "/v1/redirect-targets", body, REDIRECT_SET,
			   codep);

	mem_deref(body);
	return err;
}


static const struct cmd_row cmds[] = {
	{"cell.get",     cmd_cell_get},
	{"cell.set",     cmd_cell_set},
	{"redirect.get", cmd_redirect_get},
	{"redirect.set", cmd_redirect_set},
};


/**
 * Module init: registers the four commands
 *
 * @return 0 (always)
 */
int cell_init(void)
{
	cmd_register(&cell.tbl, cmds, ARRAY_SIZE(cmds));
	cell.active = true;

	return 0;
}


void cell_close(void)
{
	if (!cell.active)
		return;

	cell.active = false;
	cmd_unregister(&cell.tbl);
}
