/**
 * @file sms_cmd.cpp  Text messages: the seven commands ("sms.state",
 * "sms.list", "sms.messages", "sms.more", "sms.read", "sms.send",
 * "sms.search")
 */
#include <string.h>
#include <sys/stat.h>
#include <openssl/rand.h>
#include "baresip.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "sms_int.h"


// Turns the app's messaging commands into conversation lookups, JSON frames for a mailbox's socket
// and result objects. A handler that fails returns an errno and, for the cases it names, sets a
// short code such as "not_found" for the caller. The handlers answer at once from what the core
// already holds; an answer to a frame arrives later through the socket. Sending checks files,
// recipient and mailbox first, then sends a text or starts a picture upload, and both kinds leave
// a pending local message keyed by a fresh client id. Registration and removal share this one
// table object.
static struct CommandTable tbl;


/**
 * A random version-4 UUID in its 36-character form
 *
 * @param out  Buffer
 *
 * @return 0 if success, EIO without random bytes
 */
int sms_uuid(char out[37])
{
	uint8_t b[16];

	// RAND_bytes() reports success only with 1, so 0 and -1 both end here.
	if (1 != RAND_bytes(b, sizeof(b)))
		return EIO;

	// The high four bits become version 4 and the top two bits of byte 8 the variant 10: 0xff
	// turns into 0x4f here and into 0xbf below, so the third group starts with "4" and the fourth
	// with 8, 9, a or b.
	b[6] = (uint8_t)((b[6] & 0x0f) | 0x40);
	b[8] = (uint8_t)((b[8] & 0x3f) | 0x80);
	// 32 hex digits and four dashes make 36 characters; the 37th byte holds the NUL.
	re_snprintf(out, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-"
		    "%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4],
		    b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
		    b[14], b[15]);

	return 0;
}


// Starts a frame object with its "action". When adding the entry fails, *fp is already allocated,
// so callers release it on failure too; they start it at NULL, which mem_deref() accepts.
static int frame_new(struct odict **fp, const char *action)
{
	int err = odict_alloc(fp, 8);

	if (!err)
		err = odict_entry_add(*fp, "action", ODICT_STRING, action);

	return err;
}


// Looks up the "conversation" parameter. On NULL the code is already set, and the handler only has
// to return ENOENT.
static SmsConversation *convo_param(const struct odict *params,
				    const char **codep)
{
	SmsConversation *c = sms_convo_find(odict_string(params,
							 "conversation"));

	if (!c)
		*codep = "not_found";

	return c;
}


static int cmd_state(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	int err;
	(void)params;
	(void)codep;

	err = odict_alloc(resultp, 4);
	if (!err)
		err = sms_state_json(*resultp);

	return err;
}


static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	struct odict *arr = NULL;
	int err;
	(void)params;
	(void)codep;

	err  = odict_alloc(resultp, 4);
	err |= odict_alloc(&arr, SMS_HASH);
	// A failed allocation above is caught by the first check in the loop, before arr is touched.
	for (auto &c : sms_convos()) {
		struct odict *o = NULL;

		if (err)
			break;
		// A conversation without messages has no last one: back() on the empty container would be
		// undefined.
		if (c->msgs.empty())
			continue;

		err = odict_alloc(&o, 8);
		if (err)
			break;
		err  = odict_entry_add(o, "id", ODICT_STRING, c->id.c_str());
		err |= odict_entry_add(o, "did", ODICT_STRING, c->did.c_str());
		err |= odict_entry_add(o, "remote", ODICT_STRING,
				       c->remote.c_str());
		err |= odict_entry_add(o, "last", ODICT_OBJECT,
				       c->msgs.back().msg);
		err |= odict_entry_add(o, "last_at", ODICT_INT,
				       (int64_t)c->msgs.back().sort);
		err |= odict_entry_add(o, "unread", ODICT_INT, c->unread);
		if (!err)
			err = odict_entry_add(arr, "", ODICT_OBJECT, o);
		// The array holds its own reference to the entry, so this one goes whether or not the add
		// worked.
		mem_deref(o);
	}
	if (!err) {
		err  = odict_entry_add(*resultp, "unread", ODICT_INT,
				       sms_unread_total());
		err |= odict_entry_add(*resultp, "conversations", ODICT_ARRAY,
				       arr);
	}

	mem_deref(arr);
	return err;
}


/**
 * Ask the mailbox's socket for a conversation's messages ("request_msgs")
 *
 * @param c       Conversation
 * @param before  Server id the page ends before, or NULL for the newest
 *
 * @return 0 if sent, otherwise errorcode
 */
int sms_request_msgs(SmsConversation *c, const char *before)
{
	struct odict *f = NULL;
	int err;

	err = frame_new(&f, "request_msgs");
	if (!err) {
		err  = odict_entry_add(f, "remote", ODICT_STRING,
				       c->remote.c_str());
		err |= odict_entry_add(f, "limit", ODICT_INT,
				       (int64_t)SMS_LIMIT);
		if (before)
			err |= odict_entry_add(f, "before_msg_id",
					       ODICT_STRING, before);
	}
	// A mailbox that is gone gives NULL here, which sms_ws_send() answers with ENOKEY just like a
	// socket that is not connected.
	if (!err)
		err = sms_ws_send(sms_find_box(c->did.c_str()), f);
	// Set only once the frame is out. After a failed send the flag stays as it was, so a later
	// command may ask again.
	if (!err)
		c->requesting = true;

	mem_deref(f);
	return err;
}


// Answers with the messages held now and does not wait for the page it may request. A failed
// request is ignored, because the held messages are still a valid answer.
static int cmd_messages(const struct odict *params, struct odict **resultp,
			const char **codep)
{
	SmsConversation *c = convo_param(params, codep);
	struct odict *arr = NULL;
	int err;

	if (!c)
		return ENOENT;

	if (!c->loaded && !c->requesting)
		(void)sms_request_msgs(c, NULL);

	err  = odict_alloc(resultp, 4);
	err |= odict_alloc(&arr, SMS_HASH);
	for (auto &e : c->msgs) {
		if (err)
			break;
		err = odict_entry_add(arr, "", ODICT_OBJECT, e.msg);
	}
	if (!err) {
		err  = odict_entry_add(*resultp, "messages", ODICT_ARRAY, arr);
		// Until a first page has loaded, nothing proves the history complete, so "more" is true
		// even for an empty list.
		err |= odict_entry_add(*resultp, "more", ODICT_BOOL,
				       !c->loaded || c->has_more);
	}

	mem_deref(arr);
	return err;
}


static int cmd_more(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	SmsConversation *c = convo_param(params, codep);
	const char *before = NULL;
	(void)resultp;

	if (!c)
		return ENOENT;
	// A page is already on its way; the command succeeds without sending a second request.
	if (c->requesting)
		return 0;

	// A local message carries its client id as its id, which is no server id to page from. If the
	// oldest message is such a one, or there is none, before stays NULL and the newest page is
	// asked for.
	if (!c->msgs.empty() && c->msgs.front().id != c->msgs.front().cid)
		before = c->msgs.front().id.c_str();

	if (sms_request_msgs(c, before)) {
		*codep = "not_connected";
		return ENOKEY;
	}

	return 0;
}


static int cmd_read(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	SmsConversation *c = convo_param(params, codep);
	struct odict *f = NULL;
	(void)resultp;

	if (!c)
		return ENOENT;
	if (!sms_find_box(c->did.c_str())) {
		*codep = "not_found";
		return ENOENT;
	}
	// Nothing unread means no frame and no change event.
	if (!c->unread)
		return 0;

	// The send result is ignored: the local count below drops to zero even when the socket is not
	// connected.
	if (!frame_new(&f, "mark_read") &&
	    !odict_entry_add(f, "dst", ODICT_STRING, c->remote.c_str()))
		(void)sms_ws_send(sms_find_box(c->did.c_str()), f);
	mem_deref(f);

	c->unread = 0;
	sms_emit_changed();
	return 0;
}


static int cmd_search(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const char *conv = odict_string(params, "conversation");
	const SmsConversation *c = NULL;
	(void)resultp;

	// A missing or empty "conversation" leaves c NULL, so the search is not tied to one
	// conversation; a name that is unknown is an error rather than a wider search.
	if (str_isset(conv)) {
		c = sms_convo_find(conv);
		if (!c) {
			*codep = "not_found";
			return ENOENT;
		}
	}

	return sms_search_start(odict_string(params, "q"), c, codep);
}


/*
 * Sending
 */

struct send_files {
	struct sms_file v[SMS_FILES_MAX] = {};
	unsigned n = 0;

	// Releases the paths and names on every return from cmd_send(). The type strings are not owned
	// here and are left alone.
	~send_files()
	{
		for (unsigned i = 0; i < n; i++) {
			mem_deref(v[i].path);
			mem_deref(v[i].name);
		}
	}
};


// Checks one entry of "files" and appends it to fs. The code is preset to "invalid" for the early
// returns, replaced for a more precise reason and cleared only at the end, on success.
static int take_file(struct send_files *fs, const struct odict_entry *e,
		     size_t *total, const char **codep)
{
	const char *path, *name, *slash;
	struct sms_file *f;
	struct stat st;

	*codep = "invalid";
	if (e->type != ODICT_OBJECT)
		return EINVAL;

	path = odict_string(e->u.odict, "path");
	name = odict_string(e->u.odict, "name");
	if (!str_isset(path) || stat(path, &st) || !S_ISREG(st.st_mode) ||
	    st.st_size < 1)
		return EINVAL;

	// Without a name the part after the last separator of either kind is used: "/a/b\c.jpg" gives
	// "c.jpg". The type check goes by this name, not by the path.
	if (!str_isset(name)) {
		name = path;
		for (slash = path; *slash; slash++) {
			if (*slash == '/' || *slash == '\\')
				name = slash + 1;
		}
	}

	if (!sms_file_type(name)) {
		*codep = "unsupported_type";
		return EINVAL;
	}

	*total += (size_t)st.st_size;
	// The total already includes this file. The count is tested before the slot is taken, so with
	// SMS_FILES_MAX files held the next one is refused instead of written past the array.
	if (fs->n == SMS_FILES_MAX || *total > SMS_FILES_BYTES) {
		*codep = "too_large";
		return EINVAL;
	}

	// Counted before its strings are copied, so the destructor also releases an entry left half
	// filled by a failed copy.
	f = &fs->v[fs->n++];
	f->type = sms_file_type(name);
	f->size = (size_t)st.st_size;
	if (str_dup(&f->path, path) || str_dup(&f->name, name))
		return ENOMEM;

	*codep = NULL;
	return 0;
}


static int take_files(struct send_files *fs, const struct odict *params,
		      const char **codep)
{
	const struct odict_entry *arr = odict_get_type(params, ODICT_ARRAY,
						       "files");
	size_t total = 0;
	struct le *le;
	int err = 0;

	for (le = arr ? arr->u.odict->lst.head : NULL; le && !err;
	     le = le->next)
		err = take_file(fs, (const struct odict_entry *)le->data,
				&total, codep);

	return err;
}


// Picks the sending mailbox: the one named by from, which must exist, else the first in the
// server's order that may send. A named mailbox without the permission is refused, not swapped for
// another.
static int choose_box(const char *from, struct SmsBox **boxp,
		      const char **codep)
{
	char did[SMS_DID_MAX + 2];
	struct SmsBox *box = NULL;
	struct le *le;

	if (from) {
		(void)sms_normalise(did, sizeof(did), from);
		box = sms_find_box(did);
		if (!box) {
			*codep = "not_found";
			return ENOENT;
		}
	}
	else {
		for (le = sms_boxes()->head; le && !box; le = le->next) {
			if (((struct SmsBox *)le->data)->can_send)
				box = (struct SmsBox *)le->data;
		}
	}

	// With messaging off the mailbox list is empty, so a send without from ends as "signed_out".
	// Signed in, "not_allowed" also covers the time before the list has arrived.
	if (!box || !box->can_send) {
		*codep = sms_enabled() ? "not_allowed" : "signed_out";
		return EACCES;
	}

	*boxp = box;
	return 0;
}


// Builds the message shown until the service's own version is known: the client id stands in as
// its id and the status is "pending". The caller owns *msgp, which is set only on success.
static int local_message(struct odict **msgp, const char *cid,
			 const char *body, const struct send_files *fs)
{
	struct odict *msg = NULL, *arr = NULL;
	int err;

	err  = odict_alloc(&msg, 8);
	err |= odict_alloc(&arr, 8);
	if (err)
		goto out;

	err  = odict_entry_add(msg, "id", ODICT_STRING, cid);
	err |= odict_entry_add(msg, "out", ODICT_BOOL, true);
	err |= odict_entry_add(msg, "body", ODICT_STRING, body);
	err |= odict_entry_add(msg, "status", ODICT_STRING, "pending");
	err |= odict_entry_add(msg, "created_at", ODICT_INT,
			       (int64_t)time(NULL));
	err |= odict_entry_add(msg, "read", ODICT_BOOL, true);
	err |= odict_entry_add(msg, "pending", ODICT_BOOL, true);
	for (unsigned i = 0; i < fs->n && !err; i++) {
		struct odict *a = NULL;

		err = odict_alloc(&a, 4);
		if (err)
			break;
		err  = odict_entry_add(a, "path", ODICT_STRING, fs->v[i].path);
		err |= odict_entry_add(a, "name", ODICT_STRING, fs->v[i].name);
		err |= odict_entry_add(a, "type", ODICT_STRING, fs->v[i].type);
		err |= odict_entry_add(a, "size", ODICT_INT,
				       (int64_t)fs->v[i].size);
		if (!err)
			err = odict_entry_add(arr, "", ODICT_OBJECT, a);
		mem_deref(a);
	}
	if (!err)
		err = odict_entry_add(msg, "attachments", ODICT_ARRAY, arr);

 out:
	mem_deref(arr);
	if (err)
		mem_deref(msg);
	else
		*msgp = msg;

	return err;
}


static int send_text(struct SmsBox *box, const char *to, const char *body,
		     const char *cid)
{
	struct odict *f = NULL;
	int err;

	err = frame_new(&f, "send");
	if (!err) {
		err  = odict_entry_add(f, "dst", ODICT_STRING, to);
		err |= odict_entry_add(f, "body", ODICT_STRING, body);
		err |= odict_entry_add(f, "client_uuid", ODICT_STRING, cid);
	}
	if (!err)
		err = sms_ws_send(box, f);

	mem_deref(f);
	return err;
}


static int cmd_send(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	const char *body = odict_string(params, "body");
	char to[SMS_DID_MAX + 2], cid[37];
	struct send_files fs;
	struct SmsBox *box = NULL;
	struct odict *msg = NULL;
	SmsConversation *c;
	int err;

	if (!body)
		body = "";

	// Files come first, because the check below accepts an empty body only when at least one file
	// was taken.
	err = take_files(&fs, params, codep);
	if (err)
		return err;

	// The body limit counts bytes, not characters: a two-byte UTF-8 letter uses up two.
	if (sms_normalise(to, sizeof(to), odict_string(params, "to")) <
	    SMS_TO_MIN || (!fs.n && !*body) || strlen(body) > SMS_BODY_MAX) {
		*codep = "invalid";
		return EINVAL;
	}

	err = choose_box(odict_string(params, "from"), &box, codep);
	if (!err)
		err = sms_uuid(cid);
	if (err)
		return err;

	// A text goes out before anything is stored, so a failed send leaves no local message behind.
	// A picture message is stored first and marked failed later if its upload cannot start.
	if (!fs.n) {
		err = send_text(box, to, body, cid);
		if (err) {
			*codep = "not_connected";
			return err;
		}
	}

	err = local_message(&msg, cid, body, &fs);
	c = sms_convo_get(box->did, to);
	if (!err && c)
		sms_convo_add_local(c, msg, cid);
	mem_deref(msg);

	sms_emit_changed();

	/* the picture message's upload follows on its own */
	if (fs.n && sms_mms_start(box->did, to, cid, body, fs.v, fs.n))
		sms_fail(cid, "not_connected");

	err = odict_alloc(resultp, 4);
	if (!err) {
		err  = odict_entry_add(*resultp, "id", ODICT_STRING, cid);
		err |= odict_entry_add(*resultp, "conversation", ODICT_STRING,
				       c ? c->id.c_str() : "");
	}

	return err;
}


// Each command name with its handler; the row count is taken from the array, so a new command
// needs only a row here.
static const struct cmd_row cmds[] = {
	{"sms.state",    cmd_state},
	{"sms.list",     cmd_list},
	{"sms.messages", cmd_messages},
	{"sms.more",     cmd_more},
	{"sms.read",     cmd_read},
	{"sms.send",     cmd_send},
	{"sms.search",   cmd_search},
};


void sms_cmd_register(void)
{
	cmd_register(&tbl, cmds, ARRAY_SIZE(cmds));
}


// Must be given the same table that sms_cmd_register() filled; sms_close() calls it before it
// turns messaging off.
void sms_cmd_unregister(void)
{
	cmd_unregister(&tbl);
}
