/**
 * @file chat_upload.cpp  Team chat attachments: an upload slot from the
 * provider, then the bytes PUT to the slot's upload URL, one attachment at
 * a time, before the message itself is posted
 *
 * The progress (slot id, URL, done, refused links) is kept in the op's
 * "files" entries and saved at each step, so an upload interrupted by a
 * restart resumes at its slot.
 */
#include <string.h>
#include <strings.h>
#include "baresip.h"
#include "core_int.h"
#include "prov/prov.h"
#include "runtime/json.h"
#include "share/share_int.h"
#include "chat_int.h"


static const struct {
	const char *ext;
	const char *type;
} types[] = {
	{".png",  "image/png"},
	{".jpg",  "image/jpeg"},
	{".jpeg", "image/jpeg"},
	{".gif",  "image/gif"},
	{".webp", "image/webp"},
	{".pdf",  "application/pdf"},
	{".txt",  "text/plain"},
	{".csv",  "text/csv"},
	{".mp3",  "audio/mpeg"},
	{".m4a",  "audio/mp4"},
	{".wav",  "audio/wav"},
	{".ogg",  "audio/ogg"},
	{".mp4",  "video/mp4"},
	{".webm", "video/webm"},
	{".zip",  "application/zip"},
	{".docx", "application/vnd.openxmlformats-officedocument."
		  "wordprocessingml.document"},
	{".xlsx", "application/vnd.openxmlformats-officedocument."
		  "spreadsheetml.sheet"},
};


/**
 * The type of an attachment by the extension of its name (from the last
 * ".", without regard to case)
 *
 * @param name  File name
 *
 * @return the type, "application/octet-stream" for any other extension
 */
const char *chat_file_type(const char *name)
{
	const char *dot = name ? strrchr(name, '.') : NULL;

	for (size_t i = 0; dot && i < ARRAY_SIZE(types); i++) {
		if (!strcasecmp(dot, types[i].ext))
			return types[i].type;
	}

	return "application/octet-stream";
}


/* Drop the upload out (its reply never comes) */
void chat_upload_cancel(void)
{
	chat.put = (struct httpc_req *)mem_deref(chat.put);
	chat.bytes = (uint8_t *)mem_deref(chat.bytes);
}


static bool is_transient(uint16_t status)
{
	return status == 401 || status == 408 || status == 425 ||
		status == 429;
}


/* The first attachment of the op not yet uploaded, or NULL */
static struct odict *next_file(const struct odict *op)
{
	for (const struct odict *f : json_objects(op, "files")) {
		const struct odict_entry *d = odict_get_type(f, ODICT_BOOL,
							     "done");

		if (!d || !d->u.boolean)
			return (struct odict *)f;
	}

	return NULL;
}


/* The first op is still the one the reply is for */
static struct odict *current_op(void *arg)
{
	if (!chat.inited || (uint32_t)(uintptr_t)arg != chat.gen ||
	    chat.ops.empty())
		return NULL;

	return chat.ops.front();
}


/* A refused upload link: a new slot, or the op refused at the third */
static void link_refused(struct odict *op, struct odict *f)
{
	const uint64_t tries = chat_uint(f, "tries");

	if (tries + 1 >= CHAT_LINK_TRIES) {
		chat_op_refused(op, "upload_refused", "upload link refused");
		return;
	}

	odict_entry_del(f, "id");
	odict_entry_del(f, "url");
	(void)chat_set_int(f, "tries", (int64_t)(tries + 1));
	(void)chat_set_bool(f, "done", false);
	(void)chat_save();
	chat_upload_next(op);
}


static void put_reply(int err, const struct httpc_resp *resp, void *arg)
{
	const uint16_t status = resp ? resp->scode : 0;
	struct odict *op, *f;

	chat.put = (struct httpc_req *)mem_deref(chat.put);
	chat.bytes = (uint8_t *)mem_deref(chat.bytes);

	op = current_op(arg);
	f = op ? next_file(op) : NULL;
	if (!f)
		return;

	if (!err && (status == 201 || status == 409)) {
		(void)chat_set_bool(f, "done", true);
		(void)chat_save();
		chat_upload_next(op);
		return;
	}

	if (!err && status == 403) {
		link_refused(op, f);
		return;
	}

	if (!err && status == 413) {
		chat_op_refused(op, "too_large", "file too large");
		return;
	}

	warning("chat: upload: %m (%u)\n", err, status);
	chat_run_end(false);
}


static void slot_reply(int err, uint16_t status, struct odict *body,
		       const struct pl *etag, void *arg)
{
	const char *id, *url;
	struct odict *op, *f;
	(void)etag;

	if (!chat_reply_ours(status, body, arg))
		return;

	op = current_op(arg);
	f = op ? next_file(op) : NULL;
	if (!f)
		return;

	id = body ? odict_string(body, "id") : NULL;
	url = body ? odict_string(body, "upload_url") : NULL;

	if (!err && status == 201 && id && *id && url && *url) {
		(void)chat_set_str(f, "id", id);
		(void)chat_set_str(f, "url", url);
		(void)chat_set_bool(f, "done", false);
		(void)chat_save();
		chat_upload_next(op);
		return;
	}

	if (!err && status >= 400 && status < 500 && !is_transient(status)) {
		const struct odict_entry *e = body ?
			odict_get_type(body, ODICT_OBJECT, "error") : NULL;
		const char *code = e ? odict_string(e->u.odict, "code") : NULL;
		const char *msg = e ? odict_string(e->u.odict, "message") :
			"refused";

		chat_op_refused(op, code ? code : "upload_refused", msg);
		return;
	}

	warning("chat: upload slot failed (%m, %u)\n", err, status);
	chat_run_end(false);
}


/* POST "/v1/chat/attachments" {name, type, size} */
static void ask_slot(const struct odict *f)
{
	struct odict *body = NULL;
	int err;

	err  = odict_alloc(&body, 4);
	err |= odict_entry_add(body, "name", ODICT_STRING,
			       chat_text(f, "name"));
	err |= odict_entry_add(body, "type", ODICT_STRING,
			       chat_text(f, "type"));
	err |= odict_entry_add(body, "size", ODICT_INT,
			       (int64_t)chat_uint(f, "size"));
	if (!err)
		err = prov_api_request("POST", "/v1/chat/attachments", body,
				       slot_reply,
				       (void *)(uintptr_t)chat.gen);
	mem_deref(body);

	if (err) {
		debug("chat: upload slot not asked (%m)\n", err);
		chat_run_end(false);
	}
}


/**
 * The upload step of the first op: a slot for the first attachment not yet
 * uploaded, or its bytes to the slot's URL; the op's POST once all are up
 *
 * @param op  The first op (a "send" with files)
 */
void chat_upload_next(struct odict *op)
{
	struct odict *f = next_file(op);
	const char *url;
	size_t size;
	int err;

	if (!f) {
		/* every attachment is up: the message itself */
		chat.busy = false;
		chat_tick(NULL);
		return;
	}

	url = odict_string(f, "url");
	if (!url || !*url) {
		ask_slot(f);
		return;
	}

	size = (size_t)chat_uint(f, "size");
	chat.bytes = (uint8_t *)mem_deref(chat.bytes);
	if (!size || size > CHAT_FILE_MAX ||
	    share_file_read(chat_text(f, "path"), size, &chat.bytes)) {
		chat_op_refused(op, "file_missing",
				"the file changed or is gone");
		return;
	}

	err = prov_upload(url, chat_text(f, "type"), chat.bytes, size,
			  put_reply, (void *)(uintptr_t)chat.gen, &chat.put);
	if (err == EINVAL) {
		/* a link no PUT can ever use (not a web URL): refused like a
		   link the server turns down, else the queue would wait for
		   ever */
		chat.bytes = (uint8_t *)mem_deref(chat.bytes);
		warning("chat: upload link not usable\n");
		link_refused(op, f);
		return;
	}
	if (err) {
		chat.bytes = (uint8_t *)mem_deref(chat.bytes);
		warning("chat: upload: %m (%u)\n", err, 0);
		chat_run_end(false);
	}
}
