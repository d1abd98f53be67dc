/**
 * @file vmstore.cpp  Visual voicemail: the command table, the REST
 * requests and their reply checks, the voicemail folder, life cycle
 *
 * Every command that starts a REST request answers ok at once; its outcome
 * arrives later as a "voicemail." event carrying the command's "tag".
 * Requests still out at close are aborted (their handlers never run).
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "runtime/store.h"
#include "prov/prov.h"
#include "vmstore/vmstore.h"
#include "vmstore_int.h"


static struct {
	bool inited;
	struct list reqs;              /* struct vm_request, in flight */
	struct CommandTable tbl;
} vm;


static void request_destructor(void *arg)
{
	struct vm_request *r = (struct vm_request *)arg;

	list_unlink(&r->le);
	mem_deref(r->http);
}


/**
 * A new request of an operation, with the command's tag
 *
 * @param op      Operation name ("list", "mark", ...)
 * @param params  Command parameters (for "tag"), or NULL
 *
 * @return The request, NULL when out of memory
 */
struct vm_request *vmstore_request_new(const char *op,
				       const struct odict *params)
{
	const char *tag = odict_string(params, "tag");
	struct vm_request *r;

	r = (struct vm_request *)mem_zalloc(sizeof(*r), request_destructor);
	if (!r)
		return NULL;

	str_ncpy(r->op, op, sizeof(r->op));
	if (tag)
		str_ncpy(r->tag, tag, sizeof(r->tag));

	return r;
}


/**
 * Start the request's HTTP exchange with the provider (device
 * authorisation); the reply handler gets the request as its argument.
 * A request already started is replaced (the greetings fetch after a
 * delete or save runs on the same request).
 *
 * @return 0 if started, otherwise an errno value (ENOTCONN: provisioning
 *         not active)
 */
int vmstore_request_start(struct vm_request *r, const char *method,
			  const char *path, const char *ctype,
			  const uint8_t *body, size_t len, httpc_resp_h *rh)
{
	struct httpc_req *http = NULL;
	int err;

	err = prov_api_request_body(method, path, ctype, body, len, NULL, rh,
				    r, &http);
	if (err)
		return err;

	mem_deref(r->http);
	r->http = http;
	if (!r->le.list)
		list_append(&vm.reqs, &r->le, r);

	return 0;
}


/**
 * Abort every other request of the same op (their handlers never run)
 */
void vmstore_request_abort_others(const struct vm_request *r)
{
	struct le *le = vm.reqs.head;

	while (le) {
		struct vm_request *x = (struct vm_request *)le->data;

		le = le->next;
		if (x != r && !strcmp(x->op, r->op))
			mem_deref(x);
	}
}


/**
 * The error code of a request that could not start
 *
 * @return err, with *codep "failed"; ENOKEY and "not_active" for ENOTCONN
 *         (provisioning is not active)
 */
int vmstore_start_code(int err, const char **codep)
{
	if (err == ENOTCONN) {
		*codep = "not_active";
		return ENOKEY;
	}
	*codep = "failed";
	return err;
}


static void add_tag(struct odict *ev, const struct vm_request *r, int *err)
{
	if (r && r->tag[0])
		*err |= odict_entry_add(ev, "tag", ODICT_STRING, r->tag);
}


/**
 * Emit "voicemail.error" {op, code, status (when not 0), tag}
 */
void vmstore_emit_error(const struct vm_request *r, const char *code,
			uint16_t status)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "voicemail.error"))
		return;

	err  = odict_entry_add(ev, "op", ODICT_STRING, r ? r->op : "");
	err |= odict_entry_add(ev, "code", ODICT_STRING, code);
	if (status)
		err |= odict_entry_add(ev, "status", ODICT_INT,
				       (int64_t)status);
	add_tag(ev, r, &err);

	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/* The reply body as a JSON object, or NULL (empty, not JSON) */
static struct odict *reply_json(const struct httpc_resp *resp)
{
	struct odict *o = NULL;

	if (!resp || !resp->body || !mbuf_get_left(resp->body))
		return NULL;

	if (json_decode_object(&o, (const char *)mbuf_buf(resp->body),
			       mbuf_get_left(resp->body), VM_HASH,
			       VM_JSON_DEPTH))
		return NULL;

	return o;
}


/**
 * Check a reply; a failed one has been reported as "voicemail.error"
 *
 * @param r     Request
 * @param err   Transport error
 * @param resp  Reply, NULL without one
 * @param lo    Lowest accepted status
 * @param hi    Highest accepted status
 *
 * @return true if the reply failed
 */
bool vmstore_check_reply(struct vm_request *r, int err,
			 const struct httpc_resp *resp, uint16_t lo,
			 uint16_t hi)
{
	const char *code = "failed";
	struct odict *body;

	if (err || !resp) {
		vmstore_emit_error(r, "unreachable", 0);
		return true;
	}

	if (resp->scode >= lo && resp->scode <= hi)
		return false;

	body = reply_json(resp);
	if (body) {
		const struct odict_entry *e =
			odict_get_type(body, ODICT_OBJECT, "error");
		const char *c = e ? odict_string(e->u.odict, "code") : NULL;

		if (c)
			code = c;
	}
	if (resp->scode == 404)
		code = "not_found";

	vmstore_emit_error(r, code, resp->scode);
	mem_deref(body);

	return true;
}


/**
 * Emit an event with every top-level member of the reply, then the tag.
 * "ev" and "tag" members of the reply are left out: they would make a
 * second key of the event's own.
 */
void vmstore_emit_reply(const char *name, const struct httpc_resp *resp,
			const struct vm_request *r)
{
	struct odict *body = reply_json(resp);
	struct odict *ev = NULL;
	int err = 0;

	if (core_event_new(&ev, name)) {
		mem_deref(body);
		return;
	}

	for (struct le *le = body ? body->lst.head : NULL; le && !err;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (!strcmp(e->key, "ev") || !strcmp(e->key, "tag"))
			continue;

		err = json_add_copy(ev, e->key, e);
	}
	add_tag(ev, r, &err);

	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
	mem_deref(body);
}


/**
 * Take the optional "line" parameter as decimal digits
 *
 * @param line    Buffer of VM_LINE_MAX + 1 characters; empty for none
 * @param params  Command parameters
 *
 * @return 0 if success, EINVAL for a line that is not 0 to 7 digits
 */
int vmstore_take_line(char *line, const struct odict *params)
{
	const struct odict_entry *e = odict_lookup(params, "line");

	line[0] = '\0';
	if (!e)
		return 0;

	if (e->type == ODICT_INT) {
		if (e->u.integer < 0 || e->u.integer > 9999999)
			return EINVAL;
		(void)re_snprintf(line, VM_LINE_MAX + 1, "%lld",
				  (long long)e->u.integer);
		return 0;
	}

	/* more than 7 digits would name another mailbox once cut */
	if (e->type != ODICT_STRING || strlen(e->u.str) > VM_LINE_MAX)
		return EINVAL;

	for (const char *p = e->u.str; *p; p++) {
		if (*p < '0' || *p > '9')
			return EINVAL;
	}

	str_ncpy(line, e->u.str, VM_LINE_MAX + 1);
	return 0;
}


/** A message id: 1 to 40 of "0-9a-fA-F-" */
bool vmstore_message_id_ok(const char *id)
{
	size_t n = id ? strlen(id) : 0;

	if (!n || n > VM_MSGID_MAX)
		return false;

	return strspn(id, "0123456789abcdefABCDEF-") == n;
}


/**
 * Path of a file in the voicemail folder, which is made (mode 0700) when
 * missing
 *
 * @param buf   Buffer
 * @param size  Buffer size [bytes]
 * @param name  File name
 *
 * @return 0 if success, ENOENT without a data folder, ENAMETOOLONG, or
 *         the folder's errno
 */
int vmstore_file_path(char *buf, size_t size, const char *name)
{
	const char *data = store_dir();
	char dir[256];

	if (!str_isset(data))
		return ENOENT;

	if (re_snprintf(dir, sizeof(dir), "%s/voicemail", data) < 0 ||
	    strlen(data) + 10 >= sizeof(dir))
		return ENAMETOOLONG;

	if (mkdir(dir, 0700) < 0 && errno != EEXIST)
		return errno;

	if (re_snprintf(buf, size, "%s/%s", dir, name) < 0 ||
	    strlen(dir) + 1 + strlen(name) >= size)
		return ENAMETOOLONG;

	return 0;
}


static const struct cmd_row *table_rows(size_t *countp)
{
	*countp = vmstore_cmdc;
	return vmstore_cmds;
}


int vmstore_init(void)
{
	const struct cmd_row *rows;
	size_t rowc;
	int err;

	if (vm.inited)
		return 0;

	err = vmstore_rec_init();
	if (!err)
		err = vmstore_work_init();
	if (err) {
		vmstore_rec_close();
		return err;
	}

	vmstore_play_reset();
	list_init(&vm.reqs);
	rows = table_rows(&rowc);
	cmd_register(&vm.tbl, rows, rowc);
	vm.inited = true;

	return 0;
}


void vmstore_close(void)
{
	if (!vm.inited)
		return;

	cmd_unregister(&vm.tbl);
	vmstore_stop_playback(false);
	vmstore_work_close();
	vmstore_rec_close();
	list_flush(&vm.reqs);
	vm.inited = false;
}
