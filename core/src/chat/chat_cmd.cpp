/**
 * @file chat_cmd.cpp  Commands of the team chat that change it:
 * "chat.send", "chat.read", "chat.edit", "chat.delete", "chat.sync", and
 * the command table
 */
#include <string.h>
#include <stdlib.h>
#include <algorithm>
#include <string>
#include "baresip.h"
#include "core_int.h"
#include "prov/prov.h"
#include "share/share_int.h"
#include "runtime/json.h"
#include "chat_int.h"


/* An address the user may write to: "ext:" + part + "/" + rest */
static bool address_ok(const char *a)
{
	// cmd_send passes "to" without looking at it, so a missing one arrives as NULL and counts as
	// length 0.
	const size_t n = a ? strlen(a) : 0;
	const char *slash;

	if (n < CHAT_ADDR_MIN || n > CHAT_ADDR_MAX || strncmp(a, "ext:", 4))
		return false;

	for (size_t i = 4; i < n; i++) {
		const char c = a[i];

		// strchr would also match a terminating zero, but i stays below the length, so c is never
		// zero here.
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
		      (c >= '0' && c <= '9') || strchr("#*+-._/", c)))
			return false;
	}

	slash = strchr(a + 4, '/');

	// The first slash divides the address: "ext:100/a" has both halves, "ext:/a" lacks the part
	// and "ext:100/" lacks the rest. Later slashes belong to the rest.
	return slash && slash > a + 4 && slash[1] != '\0';
}


/* A caller's content type: printable, no separators of header lines */
static bool type_ok(const char *t)
{
	const size_t n = strlen(t);

	if (n > CHAT_ADDR_MAX)
		return false;

	for (size_t i = 0; i < n; i++) {
		// The cast keeps bytes from 0x80 up, such as UTF-8, allowed: as a signed char they would
		// be negative and fall below 0x20.
		if ((unsigned char)t[i] < 0x20 || t[i] == 0x7f)
			return false;
	}

	return true;
}


// Makes the id on this side, so that the queued op and the local message share it before the
// provider has answered: "m_" and 30 hex digits from 15 random bytes, 32 characters in all.
static void new_message_id(char *buf, size_t size)
{
	static const char hex[] = "0123456789abcdef";
	uint8_t r[15];

	rand_bytes(r, sizeof(r));
	(void)re_snprintf(buf, size, "m_");
	// The bound leaves room for the zero written after each pair, so a small buffer gets a shorter
	// id that is still terminated. With 40 bytes the last round has i = 14 and ends the string at
	// index 32.
	for (size_t i = 0; i < sizeof(r) && 2 + 2 * i + 2 < size; i++) {
		buf[2 + 2 * i] = hex[r[i] >> 4];
		buf[3 + 2 * i] = hex[r[i] & 0xf];
		buf[4 + 2 * i] = '\0';
	}
}


/* One attachment of "chat.send" as stored: {path, name, type, size} */
static int attachment(struct odict *files, const struct odict *in)
{
	const char *path = odict_string(in, "path");
	const char *name = odict_string(in, "name");
	const char *type = odict_string(in, "type");
	struct odict *f = NULL;
	size_t size = 0;
	int err;

	// The size is measured from the file and not taken from the caller; a file that cannot be
	// measured is refused like one that is too large.
	if (!path || !*path || share_file_size(path, &size) ||
	    size > CHAT_FILE_MAX)
		return EINVAL;

	// Without a name the last path component is used, with either kind of separator:
	// "C:\docs\a.pdf" and "/docs/a.pdf" both give "a.pdf". This comes before the type, which may
	// be derived from the name.
	if (!name || !*name) {
		name = path;
		for (const char *p = path; *p; p++) {
			if (*p == '/' || *p == '\\')
				name = p + 1;
		}
	}

	if (!type || !*type)
		type = chat_file_type(name);
	else if (!type_ok(type))
		return EINVAL;

	// The errors are OR-ed together, so the sum only tells success from failure; it is not a
	// reliable errno value.
	err  = odict_alloc(&f, 8);
	err |= odict_entry_add(f, "path", ODICT_STRING, path);
	err |= odict_entry_add(f, "name", ODICT_STRING, name);
	err |= odict_entry_add(f, "type", ODICT_STRING, type);
	err |= odict_entry_add(f, "size", ODICT_INT, (int64_t)size);
	if (!err)
		err = chat_array_add(files, ODICT_OBJECT, f);
	mem_deref(f);

	return err;
}


// Leaves *filesp untouched when "files" is missing or an empty array, so the caller must set it to
// NULL first and can then take NULL as "no attachments". One bad entry refuses the whole list.
static int attachments(struct odict **filesp, const struct odict *params)
{
	const struct odict_entry *e = odict_lookup(params, "files");
	struct odict *files = NULL;
	size_t n = 0;
	int err;

	if (!e)
		return 0;
	if (e->type != ODICT_ARRAY)
		return EINVAL;

	err = odict_alloc(&files, CHAT_HASH);
	for (const struct le *le = e->u.odict->lst.head; le && !err;
	     le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		// The count is raised before it is compared, so entry number CHAT_FILES_MAX is still taken
		// and the next one fails.
		if (x->type != ODICT_OBJECT || ++n > CHAT_FILES_MAX)
			err = EINVAL;
		else
			err = attachment(files, x->u.odict);
	}

	if (err || !n)
		mem_deref(files);
	else
		*filesp = files;

	return err;
}


/* The conversation written to by "to": the direct one of that peer and
   own address, else its placeholder (made when missing) */
int chat_conversation_for(struct ChatConversation **cp, const char *to,
			  const char *as)
{
	struct odict *obj = NULL, *members = NULL, *m1 = NULL, *m2 = NULL;
	char name[CHAT_CONV_ID_MAX + 1];
	int err;

	for (struct ChatConversation *c : chat.convs) {
		const char *peer = chat_conversation_peer(c);

		// The own address is part of the match: the same peer written to from two own addresses
		// has two conversations.
		if (!strcmp(chat_text(c->obj, "kind"), "direct") && peer &&
		    !strcmp(peer, to) && !strcmp(chat_conversation_as(c), as)) {
			*cp = c;
			return 0;
		}
	}

	// The placeholder's name comes from both addresses, so a further message to the same peer
	// finds the one made earlier instead of adding another.
	err = chat_placeholder_name(name, sizeof(name), to, as);
	if (err)
		return EINVAL;

	*cp = chat_conversation_find(name);
	if (*cp)
		return 0;

	err  = odict_alloc(&obj, CHAT_HASH);
	err |= odict_alloc(&members, 4);
	err |= odict_alloc(&m1, 4);
	err |= odict_alloc(&m2, 4);
	if (err)
		goto out;

	err  = odict_entry_add(m1, "address", ODICT_STRING, as);
	err |= odict_entry_add(m2, "address", ODICT_STRING, to);
	err |= chat_array_add(members, ODICT_OBJECT, m1);
	err |= chat_array_add(members, ODICT_OBJECT, m2);
	err |= odict_entry_add(obj, "id", ODICT_STRING, name);
	err |= odict_entry_add(obj, "kind", ODICT_STRING, "direct");
	err |= odict_entry_add(obj, "as", ODICT_STRING, as);
	err |= odict_entry_add(obj, "members", ODICT_ARRAY, members);
	if (!err)
		err = chat_conversation_new(cp, name, obj);

 out:
	// Reached on success and failure alike; mem_deref accepts NULL, so a partly finished
	// allocation is released here too.
	mem_deref(m1);
	mem_deref(m2);
	mem_deref(members);
	mem_deref(obj);
	return err;
}


// Takes a reference of its own for the queue, given back if the queue cannot grow; the caller
// still releases the one it holds.
static int queue_op(struct odict *op)
{
	try {
		chat.ops.push_back((struct odict *)mem_ref(op));
	}
	catch (const std::bad_alloc &) {
		mem_deref(op);
		return ENOMEM;
	}

	return 0;
}


/* Steps 7 and 8 of "chat.send": the op and the local message */
static int send_queue(struct ChatConversation *c, const char *as,
		      const char *body, struct odict *files, const char *id)
{
	const bool ph = chat_is_placeholder(c->id.c_str());
	const char *peer = chat_conversation_peer(c);
	const uint64_t now = chat_now_s();
	struct odict *op = NULL, *msg = NULL, *none = NULL;
	int err;

	err  = odict_alloc(&op, CHAT_HASH);
	err |= odict_alloc(&msg, CHAT_HASH);
	err |= odict_alloc(&none, 4);
	if (err)
		goto out;

	err  = odict_entry_add(op, "op", ODICT_STRING, "send");
	err |= odict_entry_add(op, "id", ODICT_STRING, id);
	err |= odict_entry_add(op, "body", ODICT_STRING, body);
	if (files)
		err |= odict_entry_add(op, "files", ODICT_ARRAY, files);
	// A placeholder's name is known only locally, so the op carries the peer's address instead.
	// lay_send reads the op the same way: "conversation" when there is one, otherwise "to".
	if (ph)
		err |= odict_entry_add(op, "to", ODICT_STRING,
				       peer ? peer : "");
	else
		err |= odict_entry_add(op, "conversation", ODICT_STRING,
				       c->id.c_str());
	// The default address is left out of the op; lay_send puts chat.me back when "from" is
	// missing.
	if (chat.me != as)
		err |= odict_entry_add(op, "from", ODICT_STRING, as);

	/* the message's time: a start that finds the send in the journal
	   only shows it as it was */
	err |= odict_entry_add(op, "at", ODICT_INT, (int64_t)now);

	err |= odict_entry_add(msg, "conversation", ODICT_STRING,
			       c->id.c_str());
	// lay_send in chat_file.cpp builds the same pending message, with seq 0, from a journalled op:
	// a member added here is needed there as well.
	err |= odict_entry_add(msg, "seq", ODICT_INT, (int64_t)0);
	err |= odict_entry_add(msg, "id", ODICT_STRING, id);
	err |= odict_entry_add(msg, "from", ODICT_STRING, as);
	err |= odict_entry_add(msg, "body", ODICT_STRING, body);
	err |= odict_entry_add(msg, "created_at", ODICT_INT, (int64_t)now);
	err |= odict_entry_add(msg, "deleted", ODICT_BOOL, false);
	err |= odict_entry_add(msg, "attachments", ODICT_ARRAY,
			       files ? files : none);
	if (err)
		goto out;

	/* the op keeps its own copy of the attachments: the upload extends
	   them while the message keeps what was sent */
	if (files) {
		struct odict *fc = NULL;

		err = odict_alloc(&fc, CHAT_HASH);
		for (const struct odict *f : json_objects(op, "files")) {
			struct odict *x = NULL;

			if (!err)
				err = json_copy(&x, f);
			if (!err)
				err = chat_array_add(fc, ODICT_OBJECT, x);
			mem_deref(x);
		}
		// Until here the op and the message refer to the same array. The old entry goes before the
		// copy is added, so that the op never holds two "files" members.
		odict_entry_del(op, "files");
		if (!err)
			err = odict_entry_add(op, "files", ODICT_ARRAY, fc);
		mem_deref(fc);
		if (err)
			goto out;
	}

	// The message is stored before the op is queued and taken out again if queueing fails:
	// otherwise it would show as pending with nothing to send it.
	err = chat_message_put(c, msg, NULL);
	if (!err) {
		err = queue_op(op);
		if (err)
			chat_message_remove(id);
	}

 out:
	mem_deref(none);
	mem_deref(msg);
	mem_deref(op);
	return err;
}


// Checks the parameters, finds or makes the conversation, then queues. Nothing is sent here:
// success means that the message is held and queued, and the result carries its id and
// conversation.
static int cmd_send(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	const struct odict_entry *be = odict_lookup(params, "body");
	const char *body = odict_string(params, "body");
	const char *from = odict_string(params, "from");
	const char *cid = odict_string(params, "conversation");
	const char *to = odict_string(params, "to");
	struct ChatConversation *c = NULL;
	struct odict *files = NULL, *res = NULL;
	std::string as;
	char id[40];
	int err;

	*codep = "invalid";

	// A direct return is enough, because attachments() frees its list on failure.
	err = attachments(&files, params);
	if (err)
		return EINVAL;

	// Only an enabled chat can refuse attachments; while chat is off the send is queued together
	// with its files.
	if (files && chat.enabled && !chat.files) {
		*codep = "attachments_off";
		err = EINVAL;
		goto out;
	}

	if ((be && be->type != ODICT_STRING) || (!body && be))
		goto invalid;
	// A missing body counts as empty, which is allowed only with at least one attachment.
	body = body ? body : "";
	if (strlen(body) > CHAT_BODY_MAX || (!*body && !files))
		goto invalid;

	// The lookup tells a missing "from" from one of the wrong type, which is refused rather than
	// replaced by the default address.
	if (odict_lookup(params, "from") && (!from || !chat_is_own(from)))
		goto invalid;

	// A "conversation" takes precedence and "to" is then not looked at. Its own address is fixed,
	// so "from" may only repeat it.
	if (odict_lookup(params, "conversation")) {
		c = chat_conversation_find(cid);
		if (!c) {
			*codep = "not_found";
			err = ENOENT;
			goto out;
		}
		as = chat_conversation_as(c);
		if (from && as != from)
			goto invalid;
	}
	else {
		if (!address_ok(to))
			goto invalid;
		as = from ? from : chat.me;
		err = chat_conversation_for(&c, to, as.c_str());
		if (err)
			goto out;
	}

	new_message_id(id, sizeof(id));
	err = send_queue(c, as.c_str(), body, files, id);
	if (err)
		goto out;

	chat_update_unread();
	chat_schedule(0);

	err  = odict_alloc(&res, 4);
	err |= odict_entry_add(res, "id", ODICT_STRING, id);
	err |= odict_entry_add(res, "conversation", ODICT_STRING,
			       c->id.c_str());
	// The message is already queued, so a lack of memory here costs the result only and the
	// command still succeeds.
	if (err)
		res = (struct odict *)mem_deref(res);
	*resultp = res;
	*codep = NULL;
	goto out;

 invalid:
	err = EINVAL;
 out:
	mem_deref(files);
	return err;
}


static int cmd_read(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	struct ChatConversation *c;
	struct odict *op = NULL;
	const struct odict_entry *e;
	int64_t seq;
	int err;
	(void)resultp;

	c = chat_conversation_find(odict_string(params, "conversation"));
	if (!c || chat_is_placeholder(c->id.c_str())) {
		*codep = "not_found";
		return ENOENT;
	}

	e = odict_get_type(params, ODICT_INT, "seq");
	// Without an integer "seq" everything up to the last message is read. The position only moves
	// forward: with last_seq 12 and read_seq 9, no "seq" gives 12 and queues an op, while 9 or 7
	// returns 0 and queues nothing.
	seq = e ? e->u.integer : (int64_t)chat_uint(c->obj, "last_seq");
	if (seq <= 0 || (uint64_t)seq <= chat_uint(c->obj, "read_seq"))
		return 0;

	err  = chat_set_int(c->obj, "read_seq", seq);
	err |= odict_alloc(&op, 4);
	if (err)
		goto out;
	err  = odict_entry_add(op, "op", ODICT_STRING, "read");
	err |= odict_entry_add(op, "conversation", ODICT_STRING,
			       c->id.c_str());
	err |= odict_entry_add(op, "seq", ODICT_INT, seq);
	if (!err)
		err = queue_op(op);
	if (err)
		goto out;

	chat_update_unread();
	chat_schedule(CHAT_READ_DELAY);

 out:
	mem_deref(op);
	return err;
}


/* The own message that "chat.edit" or "chat.delete" names */
static struct odict *own_message(const struct odict *params)
{
	const char *id = odict_string(params, "message");
	struct ChatConversation *c;
	size_t i = 0;

	c = chat_message_find(id, &i);
	// Another person's message gives the same NULL as an unknown id. The object returned still
	// belongs to the conversation; no reference is taken.
	if (!c || !chat_is_own(odict_string(c->msgs[i].obj, "from")))
		return NULL;

	return c->msgs[i].obj;
}


// Shared by edit and delete: the op is queued first, then the held message is replaced, so a
// failed queueing leaves the message as it was.
static int change(const struct odict *params, const char **codep,
		  bool del)
{
	const char *body = odict_string(params, "body");
	struct odict *msg, *op = NULL;
	int err;

	msg = own_message(params);
	if (!msg) {
		*codep = "not_found";
		return ENOENT;
	}

	if (!del && (!body || !*body || strlen(body) > CHAT_BODY_MAX)) {
		*codep = "invalid";
		return EINVAL;
	}

	err  = odict_alloc(&op, 4);
	err |= odict_entry_add(op, "op", ODICT_STRING, del ? "delete" :
			       "edit");
	err |= odict_entry_add(op, "id", ODICT_STRING,
			       odict_string(params, "message"));
	if (!del)
		err |= odict_entry_add(op, "body", ODICT_STRING, body);
	if (!err)
		err = queue_op(op);
	mem_deref(op);
	if (err)
		return err;

	/* a held message is never changed in place (the history's text of
	   each message is kept by its object): a changed copy replaces it */
	{
		struct ChatConversation *c = NULL;
		struct odict *copy = NULL;
		size_t i = 0;

		// Looked up again because own_message() returns the object without its conversation, which
		// chat_message_put needs.
		c = chat_message_find(odict_string(params, "message"), &i);
		// A failed copy is not reported: the op is queued by now, and only the local view keeps
		// the old text.
		if (c && !json_copy(&copy, msg)) {
			(void)chat_set_str(copy, "body", del ? "" : body);
			if (del)
				(void)chat_set_bool(copy, "deleted", true);
			(void)chat_message_put(c, copy, NULL);
		}
		mem_deref(copy);
	}

	chat_update_unread();
	chat_schedule(0);
	return 0;
}


static int cmd_edit(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)resultp;
	return change(params, codep, false);
}


static int cmd_delete(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	(void)resultp;
	return change(params, codep, true);
}


static int cmd_sync(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)resultp;

	// Success means that a sync was scheduled, not that it has finished.
	if (!chat.enabled) {
		*codep = "not_active";
		return EINVAL;
	}

	chat_schedule(0);
	return 0;
}


/* Every command works on the whole history: one that comes while the
   history is still read at init is answered once it is read, and nothing
   waits for it meanwhile */
template <cmd_h *H>
static int loaded(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	if (chat_loading())
		return chat_later(H, params);

	return H(params, resultp, codep);
}


/* A command that changes the chat is answered once the journal that
   holds its change is on disk ("chat-ops.json" is written at once): when
   it cannot be written the answer is the store's error, "not_saved" */
template <cmd_h *H>
static int journalled(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	// An error of the command itself is passed on without asking the journal.
	const int err = H(params, resultp, codep);

	return err ? err : chat_answer(params, resultp, codep);
}


// The journal check sits inside the loading check, so a command kept for later still gets it when
// it finally runs. The rows without it queue no op.
const struct cmd_row chat_cmds[] = {
	{"chat.list",     loaded<chat_cmd_list>},
	{"chat.messages", loaded<chat_cmd_messages>},
	{"chat.send",     loaded<journalled<cmd_send>>},
	{"chat.read",     loaded<journalled<cmd_read>>},
	{"chat.edit",     loaded<journalled<cmd_edit>>},
	{"chat.delete",   loaded<journalled<cmd_delete>>},
	{"chat.sync",     loaded<cmd_sync>},
};

const size_t chat_cmdc = ARRAY_SIZE(chat_cmds);
