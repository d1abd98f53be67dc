/**
 * @file vmstore_cmd.cpp  Visual voicemail: the mailbox commands (messages
 * and greetings) and the module's command table
 *
 * Core thread only.
 */
#include <errno.h>
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "callxfer/callxfer.h"
#include "vmstore_int.h"
#include "callxfer/vmstore_target.h"


/* "?line=2" or "&line=2", or "" without a line */
static const char *line_sep(const char *line, bool first)
{
	// vmstore_take_line() leaves an empty string when no line was given. The callers print the
	// line text right after this separator, so both expand to nothing and the path stays bare.
	if (!line[0])
		return "";
	return first ? "?line=" : "&line=";
}


/* Starts r; on failure releases it and sets the code */
static int start(struct vm_request *r, const char *method, const char *path,
		 const char *ctype, const uint8_t *body, size_t len,
		 httpc_resp_h *rh, const char **codep)
{
	// Once started, the request belongs to its reply handler. On failure it is freed here, so a
	// caller must not touch r after an error.
	int err = vmstore_request_start(r, method, path, ctype, body, len, rh);

	if (err) {
		mem_deref(r);
		// ENOTCONN comes back as ENOKEY with "not_active"; other errors keep their value and get
		// "failed".
		return vmstore_start_code(err, codep);
	}

	return 0;
}


/* The event a successful reply of an op becomes */
static const char *reply_event(const char *op)
{
	if (!strcmp(op, "list"))
		return "voicemail.messages";
	if (!strcmp(op, "mark"))
		return "voicemail.updated";
	// Covers "greetings" and "greeting_active", and also the refetch after a save or delete, whose
	// request still carries the op "greeting_save" or "greeting_delete".
	return "voicemail.greetings";
}


/* Reply of a request whose body becomes an event (accepted: 200) */
static void event_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct vm_request *r = (struct vm_request *)arg;

	// A failed check has already emitted "voicemail.error", so the reply is turned into an event
	// only when the check returns false.
	if (!vmstore_check_reply(r, err, resp, 200, 200))
		vmstore_emit_reply(reply_event(r->op), resp, r);
	mem_deref(r);
}


/* Status filter: lower-case letters only, at most 32 of them */
static bool status_ok(const char *s)
{
	size_t n = strlen(s);

	// Letters alone need no URL escaping, so the filter can go into the query as it is. An empty
	// string also passes, since both counts are 0.
	return n <= VM_STATUS_MAX && strspn(s, "abcdefghijklmnopqrstuvwxyz")
		== n;
}


static int cmd_voicemail_list(const struct odict *params,
			      struct odict **resultp, const char **codep)
{
	const struct odict_entry *st = odict_lookup(params, "status");
	char line[VM_LINE_MAX + 1], path[VM_URLPATH_MAX];
	const char *status = "all";
	struct vm_request *r;
	(void)resultp;

	if (st) {
		if (st->type != ODICT_STRING || !status_ok(st->u.str)) {
			*codep = "invalid";
			return EINVAL;
		}
		status = st->u.str;
	}
	if (vmstore_take_line(line, params)) {
		*codep = "invalid";
		return EINVAL;
	}

	(void)re_snprintf(path, sizeof(path),
			  "/v1/voicemail/messages?status=%s%s%s", status,
			  line_sep(line, false), line);

	r = vmstore_request_new("list", params);
	if (!r)
		return ENOMEM;

	return start(r, "GET", path, NULL, NULL, 0, event_reply, codep);
}


// Changes the flags of one message with a PATCH that carries only the flags the command gave, so a
// flag left out is not sent at all.
static int cmd_voicemail_mark(const struct odict *params,
			      struct odict **resultp, const char **codep)
{
	const char *id = odict_string(params, "message");
	const struct odict_entry *rd, *sv;
	char path[VM_URLPATH_MAX], *text = NULL;
	struct odict *body = NULL;
	struct vm_request *r;
	int err;
	(void)resultp;

	// A flag of another type than boolean counts as absent: "read" given as text is ignored, and
	// the command is refused unless "saved" is a boolean.
	rd = odict_get_type(params, ODICT_BOOL, "read");
	sv = odict_get_type(params, ODICT_BOOL, "saved");
	if (!vmstore_message_id_ok(id) || (!rd && !sv)) {
		*codep = "invalid";
		return EINVAL;
	}

	err = odict_alloc(&body, 4);
	if (!err && rd)
		err = odict_entry_add(body, "read", ODICT_BOOL,
				      rd->u.boolean);
	if (!err && sv)
		err = odict_entry_add(body, "saved", ODICT_BOOL,
				      sv->u.boolean);
	if (!err)
		err = json_encode_text(&text, body);
	// Released before the error test so that success and failure both free it; from here on only
	// the encoded text is needed.
	mem_deref(body);
	if (err)
		return err;

	r = vmstore_request_new("mark", params);
	if (!r) {
		mem_deref(text);
		return ENOMEM;
	}
	str_ncpy(r->id, id, sizeof(r->id));

	(void)re_snprintf(path, sizeof(path), "/v1/voicemail/messages/%s",
			  id);
	err = start(r, "PATCH", path, "application/json",
		    (const uint8_t *)text, strlen(text), event_reply, codep);
	// The text is this function's own on both outcomes, as start() releases only the request.
	mem_deref(text);

	return err;
}


// The event is built from the id kept in the request, not from the reply body, because a 204 reply
// has none. If adding a member fails, the half-built event is dropped instead of emitted.
static void delete_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct vm_request *r = (struct vm_request *)arg;
	struct odict *ev = NULL;

	if (!vmstore_check_reply(r, err, resp, 200, 204) &&
	    !core_event_new(&ev, "voicemail.deleted")) {
		int e = odict_entry_add(ev, "id", ODICT_STRING, r->id);

		if (r->tag[0])
			e |= odict_entry_add(ev, "tag", ODICT_STRING, r->tag);
		if (e)
			mem_deref(ev);
		else
			core_event_emit(ev);
	}
	mem_deref(r);
}


static int cmd_voicemail_delete(const struct odict *params,
				struct odict **resultp, const char **codep)
{
	const char *id = odict_string(params, "message");
	const char *loaded = vmstore_loaded_id();
	char path[VM_URLPATH_MAX];
	struct vm_request *r;
	(void)resultp;

	// The id goes into the URL path unescaped; the check admits only hex digits and dashes, so it
	// cannot add a path segment or a query.
	if (!vmstore_message_id_ok(id)) {
		*codep = "invalid";
		return EINVAL;
	}

	/* the message goes away: its playback ends before the request */
	if (loaded && !strcmp(loaded, id))
		vmstore_stop_playback(true);

	r = vmstore_request_new("delete", params);
	if (!r)
		return ENOMEM;
	// delete_reply() reads the id from here, as the command's parameters are not passed to it. At
	// most 40 characters were accepted, so the 47-character field never cuts it.
	str_ncpy(r->id, id, sizeof(r->id));

	(void)re_snprintf(path, sizeof(path), "/v1/voicemail/messages/%s",
			  id);
	return start(r, "DELETE", path, NULL, NULL, 0, delete_reply, codep);
}


/* GET the greetings of the request's line */
static int fetch_greetings(struct vm_request *r)
{
	char path[VM_URLPATH_MAX];

	(void)re_snprintf(path, sizeof(path), "/v1/voicemail/greetings%s%s",
			  line_sep(r->line, true), r->line);

	// Calls vmstore_request_start() directly instead of start(), so the request survives a failure
	// and the caller must release it. changed_reply() relies on this to report the error with the
	// op and tag.
	return vmstore_request_start(r, "GET", path, NULL, NULL, 0,
				     event_reply);
}


static int cmd_voicemail_greetings(const struct odict *params,
				   struct odict **resultp,
				   const char **codep)
{
	struct vm_request *r;
	int err;
	(void)resultp;

	r = vmstore_request_new("greetings", params);
	if (!r)
		return ENOMEM;

	// The line is parsed straight into the request, which therefore exists before the check and
	// has to be released when the line is refused.
	if (vmstore_take_line(r->line, params)) {
		mem_deref(r);
		*codep = "invalid";
		return EINVAL;
	}

	err = fetch_greetings(r);
	if (err) {
		mem_deref(r);
		return vmstore_start_code(err, codep);
	}

	return 0;
}


/* A greeting slot: "name" or one of "1" to "9", given as text or number */
static bool take_slot(char *slot, const struct odict *params)
{
	const struct odict_entry *e = odict_lookup(params, "slot");
	// A longer string is cut to 7 characters, which is still too long to match "name" or a single
	// digit, so cutting cannot make a bad slot valid.
	char text[VM_SLOT_TEXT_MAX + 1];

	if (!e)
		return false;

	if (e->type == ODICT_INT)
		(void)re_snprintf(text, sizeof(text), "%lld",
				  (long long)e->u.integer);
	else if (e->type == ODICT_STRING)
		str_ncpy(text, e->u.str, sizeof(text));
	else
		return false;

	// The number 3 and the text "3" both end up as "3". "0" fails the range, and "10" fails
	// because a second character follows.
	if (strcmp(text, "name") &&
	    !(text[0] >= '1' && text[0] <= '9' && !text[1]))
		return false;

	str_ncpy(slot, text, VM_ID_MAX + 1);
	return true;
}


/* "/v1/voicemail/greetings/<slot><suffix>[?line=N]" */
static void slot_path(char *path, size_t size, const struct vm_request *r,
		      const char *suffix)
{
	(void)re_snprintf(path, size, "/v1/voicemail/greetings/%s%s%s%s",
			  r->id, suffix, line_sep(r->line, true), r->line);
}


/* A request about one greeting slot; NULL with *errp set on failure */
static struct vm_request *greeting_request(const char *op,
					   const struct odict *params,
					   const char **codep, int *errp)
{
	char slot[VM_ID_MAX + 1];
	struct vm_request *r;

	*errp = EINVAL;
	// The slot is checked before anything is allocated, so this refusal has nothing to release.
	if (!take_slot(slot, params)) {
		*codep = "invalid";
		return NULL;
	}

	r = vmstore_request_new(op, params);
	if (!r)
		return NULL;

	if (vmstore_take_line(r->line, params)) {
		mem_deref(r);
		*codep = "invalid";
		return NULL;
	}
	// For greeting requests the id field holds the slot text; slot_path() takes it from there.
	str_ncpy(r->id, slot, sizeof(r->id));

	*errp = 0;
	return r;
}


/* A greeting request about one slot, started with a bodiless method on
   the slot's path followed by suffix; *rp is the request when started */
static int slot_start(const char *op, const struct odict *params,
		      const char *method, const char *suffix,
		      httpc_resp_h *rh, const char **codep,
		      struct vm_request **rp)
{
	char path[VM_URLPATH_MAX];
	struct vm_request *r;
	int err;

	r = greeting_request(op, params, codep, &err);
	if (!r)
		return err;

	slot_path(path, sizeof(path), r, suffix);
	// On failure start() has already freed r, so *rp is written only for a request that is still
	// alive.
	err = start(r, method, path, NULL, NULL, 0, rh, codep);
	if (!err && rp)
		*rp = r;

	return err;
}


static int cmd_voicemail_greeting_play(const struct odict *params,
				       struct odict **resultp,
				       const char **codep)
{
	struct vm_request *r = NULL;
	int err;
	(void)resultp;

	err = slot_start("greeting_play", params, "GET", "/audio",
			 vmstore_audio_reply, codep, &r);
	if (!err)
		vmstore_audio_download(r);

	return err;
}


/* After a delete or save: the greetings again, on the same request */
static void changed_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct vm_request *r = (struct vm_request *)arg;

	if (vmstore_check_reply(r, err, resp, 200, 204)) {
		mem_deref(r);
		return;
	}

	// On success the request lives on and event_reply() releases it after the second exchange. The
	// tag is kept, so "voicemail.greetings" still answers the original save or delete.
	if (fetch_greetings(r)) {
		// The command returned long ago, so a refetch that cannot start is reported as an event;
		// status 0 leaves the "status" member out.
		vmstore_emit_error(r, "failed", 0);
		mem_deref(r);
	}
}


static int cmd_voicemail_greeting_delete(const struct odict *params,
					 struct odict **resultp,
					 const char **codep)
{
	(void)resultp;

	// Nothing has to be done with the started request here, hence the NULL for rp; changed_reply()
	// takes over.
	return slot_start("greeting_delete", params, "DELETE", "",
			  changed_reply, codep, NULL);
}


// Uploads the current draft as a WAV body to the slot's own path. The draft is checked before the
// slot, so without one the answer is "no_draft" even when the slot is bad too.
static int cmd_voicemail_greeting_save(const struct odict *params,
				       struct odict **resultp,
				       const char **codep)
{
	char path[VM_URLPATH_MAX];
	uint8_t *bytes = NULL;
	size_t len = 0;
	struct vm_request *r;
	int err;
	(void)resultp;

	if (!vmstore_has_draft()) {
		*codep = "no_draft";
		return ENOENT;
	}

	r = greeting_request("greeting_save", params, codep, &err);
	if (!r)
		return err;

	// Whatever the cause, a draft that cannot be turned into bytes is answered as EIO with
	// "no_storage", and the request, not yet started, is released here.
	err = vmstore_draft_bytes(&bytes, &len);
	if (err) {
		mem_deref(r);
		*codep = "no_storage";
		return EIO;
	}

	slot_path(path, sizeof(path), r, "");

	err = start(r, "PUT", path, "audio/wav", bytes, len, changed_reply,
		    codep);
	mem_deref(bytes);

	return err;
}


static int cmd_voicemail_greeting_active(const struct odict *params,
					 struct odict **resultp,
					 const char **codep)
{
	const struct odict_entry *e = odict_lookup(params, "slot");
	char path[VM_URLPATH_MAX], body[32];
	struct vm_request *r;
	(void)resultp;

	// Stricter than take_slot(): the key must be present, as an explicit null or an integer from 1
	// to 9. The text "3" and the slot "name" are refused.
	if (!e || !(e->type == ODICT_NULL || (e->type == ODICT_INT &&
					      e->u.integer >= 1 &&
					      e->u.integer <= 9))) {
		*codep = "invalid";
		return EINVAL;
	}

	r = vmstore_request_new("greeting_active", params);
	if (!r)
		return EINVAL;

	if (vmstore_take_line(r->line, params)) {
		mem_deref(r);
		*codep = "invalid";
		return EINVAL;
	}

	if (e->type == ODICT_NULL)
		str_ncpy(body, "{\"slot\":null}", sizeof(body));
	else
		(void)re_snprintf(body, sizeof(body), "{\"slot\":%lld}",
				  (long long)e->u.integer);

	(void)re_snprintf(path, sizeof(path),
			  "/v1/voicemail/greetings/active%s%s",
			  line_sep(r->line, true), r->line);

	// The slot travels in the JSON body, such as {"slot":3}, and the line in the query. The reply
	// itself becomes the "voicemail.greetings" event, so no second fetch follows as it does after
	// a save.
	return start(r, "PUT", path, "application/json",
		     (const uint8_t *)body, strlen(body), event_reply, codep);
}


/* Sends a call straight to an extension's mailbox: a blind transfer to the
 * transfer prefix followed by the extension. */
static int cmd_call_transfer_to_voicemail(const struct odict *params,
					  struct odict **resultp,
					  const char **codep)
{
	// Unlike the mailbox commands this one starts no REST request: it acts on a live call and
	// answers with a result of its own instead of a later event.
	struct call *call = uag_call_find(odict_string(params, "call"));
	const char *ext = odict_string(params, "extension");
	char target[96];
	int err;

	if (!call) {
		*codep = "not_found";
		return ENOENT;
	}
	err = vmstore_transfer_target(ext, target, sizeof(target), codep);
	if (err)
		return err;

	err = callxfer_blind(call, target, codep);
	// Replaces any code callxfer_blind() may have set, so callers see "failed" for every transfer
	// error, while the errno value is passed on.
	if (err) {
		*codep = "failed";
		return err;
	}

	// The result names the call and the full target that was dialled, prefix included, not just
	// the extension given.
	err = odict_alloc(resultp, 4);
	if (!err)
		err = odict_entry_add(*resultp, "call", ODICT_STRING,
				      call_id(call));
	if (!err)
		err = odict_entry_add(*resultp, "to", ODICT_STRING, target);

	return err;
}


// vmstore_init() registers these rows. The handlers not defined above come from the player and
// recorder files through vmstore_int.h, whose extern declaration also gives this const array
// external linkage.
const struct cmd_row vmstore_cmds[] = {
	{"voicemail.list",             cmd_voicemail_list},
	{"voicemail.play",             cmd_voicemail_play},
	{"voicemail.stop",             cmd_voicemail_stop},
	{"voicemail.pause",            cmd_voicemail_pause},
	{"voicemail.resume",           cmd_voicemail_resume},
	{"voicemail.seek",             cmd_voicemail_seek},
	{"voicemail.mark",             cmd_voicemail_mark},
	{"voicemail.delete",           cmd_voicemail_delete},
	{"voicemail.greetings",        cmd_voicemail_greetings},
	{"voicemail.greeting_play",    cmd_voicemail_greeting_play},
	{"voicemail.greeting_record",  cmd_voicemail_greeting_record},
	{"voicemail.greeting_import",  cmd_voicemail_greeting_import},
	{"voicemail.draft_play",       cmd_voicemail_draft_play},
	{"voicemail.greeting_save",    cmd_voicemail_greeting_save},
	{"voicemail.greeting_active",  cmd_voicemail_greeting_active},
	{"voicemail.greeting_delete",  cmd_voicemail_greeting_delete},
	{"call.transfer_to_voicemail", cmd_call_transfer_to_voicemail},
};

// The header declares the array without a size, so the count has to be taken here, where the whole
// array is visible.
const size_t vmstore_cmdc = ARRAY_SIZE(vmstore_cmds);
