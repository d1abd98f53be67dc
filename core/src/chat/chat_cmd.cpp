/**
 * @file chat_cmd.cpp  Commands of the team chat: "chat.list",
 * "chat.messages", "chat.send", "chat.read", "chat.edit", "chat.delete",
 * "chat.sync"
 */
#include <string.h>
#include <stdlib.h>
#include <algorithm>
#include <string>
#include "baresip.h"
#include "core_int.h"
#include "prov/prov.h"
#include "share/share_int.h"
#include "json.h"
#include "chat_int.h"


/* An address the user may write to: "ext:" + part + "/" + rest */
static bool address_ok(const char *a)
{
	const size_t n = a ? strlen(a) : 0;
	const char *slash;

	if (n < CHAT_ADDR_MIN || n > CHAT_ADDR_MAX || strncmp(a, "ext:", 4))
		return false;

	for (size_t i = 4; i < n; i++) {
		const char c = a[i];

		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
		      (c >= '0' && c <= '9') || strchr("#*+-._/", c)))
			return false;
	}

	slash = strchr(a + 4, '/');

	return slash && slash > a + 4 && slash[1] != '\0';
}


/* A caller's content type: printable, no separators of header lines */
static bool type_ok(const char *t)
{
	const size_t n = strlen(t);

	if (n > CHAT_ADDR_MAX)
		return false;

	for (size_t i = 0; i < n; i++) {
		if ((unsigned char)t[i] < 0x20 || t[i] == 0x7f)
			return false;
	}

	return true;
}


static void new_message_id(char *buf, size_t size)
{
	static const char hex[] = "0123456789abcdef";
	uint8_t r[15];

	rand_bytes(r, sizeof(r));
	(void)re_snprintf(buf, size, "m_");
	for (size_t i = 0; i < sizeof(r) && 2 + 2 * i + 2 < size; i++) {
		buf[2 + 2 * i] = hex[r[i] >> 4];
		buf[3 + 2 * i] = hex[r[i] & 0xf];
		buf[4 + 2 * i] = '\0';
	}
}


static int conversation_entry(struct odict **ep,
			      const struct ChatConversation *c)
{
	struct odict *o = NULL, *last = NULL;
	const char *peer = chat_conversation_peer(c);
	int err;

	err  = json_copy(&o, c->obj);
	err |= chat_set_str(o, "id", c->id.c_str());
	if (peer)
		err |= chat_set_str(o, "peer", peer);
	err |= chat_set_str(o, "as", chat_conversation_as(c));
	if (!err && !c->msgs.empty()) {
		const struct chat_msg &m = c->msgs.back();

		err = chat_message_json(&last, m.obj);
		if (!err)
			err = odict_entry_add(o, "last", ODICT_OBJECT, last);
		if (!err && !m.seq)
			err = chat_set_int(o, "last_at",
					   (int64_t)chat_uint(m.obj,
							      "created_at"));
	}
	mem_deref(last);

	if (err)
		mem_deref(o);
	else
		*ep = o;

	return err;
}


static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	struct odict *res = NULL, *mine = NULL, *convs = NULL, *none = NULL;
	int64_t unread = 0;
	int err;
	(void)params;
	(void)codep;

	err  = odict_alloc(&res, CHAT_HASH);
	err |= odict_alloc(&convs, CHAT_HASH);
	err |= odict_alloc(&none, 4);
	err |= chat_mine_array(&mine);
	if (err)
		goto out;

	for (const struct ChatConversation *c : chat.convs) {
		struct odict *e = NULL;

		unread += (int64_t)chat_uint(c->obj, "unread");
		err = conversation_entry(&e, c);
		if (!err)
			err = chat_array_add(convs, ODICT_OBJECT, e);
		mem_deref(e);
		if (err)
			goto out;
	}

	err  = odict_entry_add(res, "me", ODICT_STRING, chat.me.c_str());
	err |= odict_entry_add(res, "mine", ODICT_ARRAY, mine);
	err |= odict_entry_add(res, "partners", ODICT_ARRAY,
			       chat.partners ? chat.partners : none);
	err |= odict_entry_add(res, "synced", ODICT_BOOL, chat.synced);
	err |= odict_entry_add(res, "enabled", ODICT_BOOL, chat.enabled);
	err |= odict_entry_add(res, "files", ODICT_BOOL, chat.files);
	err |= odict_entry_add(res, "unread", ODICT_INT, unread);
	err |= odict_entry_add(res, "conversations", ODICT_ARRAY, convs);

 out:
	mem_deref(mine);
	mem_deref(convs);
	mem_deref(none);
	if (err)
		mem_deref(res);
	else
		*resultp = res;

	return err;
}


/** A fetch of "chat.messages" out: the conversation it is for */
struct fetch_arg {
	uint32_t gen;
	char id[CHAT_CONV_ID_MAX + 1];
};


static void fetch_reply(int err, uint16_t status, struct odict *body,
			const struct pl *etag, void *arg)
{
	struct fetch_arg *fa = (struct fetch_arg *)arg;
	struct ChatConversation *c;
	(void)etag;

	c = chat.inited && fa->gen == chat.gen ?
		chat_conversation_find(fa->id) : NULL;

	if (!c || err || status != 200 || !body ||
	    !odict_get_type(body, ODICT_ARRAY, "messages")) {
		if (c)
			debug("chat: messages of %s not fetched (%m, %u)\n",
			      fa->id, err, status);
		mem_deref(fa);
		return;
	}

	for (const struct odict *m : json_objects(body, "messages")) {
		const struct odict_entry *s = odict_lookup(m, "seq");

		if (!s || (s->type == ODICT_INT && s->u.integer >= 0))
			(void)chat_message_put(c, m, NULL);
	}

	mem_deref(fa);
	chat_update_unread();
}


/* GET "/v1/chat/%s/messages?before=%llu&limit=%llu" beside the engine */
static void fetch(const struct ChatConversation *c, uint64_t before,
		  uint64_t limit)
{
	struct fetch_arg *fa;
	char path[1024];
	size_t n;
	int err;

	if (prov_path_append(path, sizeof(path) - 64, "/v1/chat/",
			     c->id.c_str()))
		return;

	n = strlen(path);
	(void)re_snprintf(path + n, sizeof(path) - n,
			  "/messages?before=%llu&limit=%llu",
			  (unsigned long long)before,
			  (unsigned long long)limit);

	fa = (struct fetch_arg *)mem_zalloc(sizeof(*fa), NULL);
	if (!fa)
		return;
	fa->gen = chat.gen;
	str_ncpy(fa->id, c->id.c_str(), sizeof(fa->id));

	err = prov_api_request("GET", path, NULL, fetch_reply, fa);
	if (err) {
		debug("chat: messages fetch not sent (%m)\n", err);
		mem_deref(fa);
	}
}


/* An attachment link that expires within the margin ("exp=" right after
   "?" or "&", in Unix seconds) */
static bool link_expiring(const char *url, uint64_t now)
{
	for (const char *p = url ? strstr(url, "exp=") : NULL; p;
	     p = strstr(p + 1, "exp=")) {
		if (p == url || (p[-1] != '?' && p[-1] != '&') ||
		    p[4] < '0' || p[4] > '9')
			continue;

		return strtoull(p + 4, NULL, 10) < now + CHAT_LINK_MARGIN;
	}

	return false;
}


static bool message_link_expiring(const struct chat_msg &m, uint64_t now)
{
	if (!m.seq)
		return false;

	for (const struct odict *a : json_objects(m.obj, "attachments")) {
		if (link_expiring(odict_string(a, "url"), now))
			return true;
	}

	return false;
}


static int64_t int_param(const struct odict *params, const char *name,
			 int64_t dflt)
{
	const struct odict_entry *e = odict_get_type(params, ODICT_INT, name);

	return e ? e->u.integer : dflt;
}


static int cmd_messages(const struct odict *params, struct odict **resultp,
			const char **codep)
{
	struct ChatConversation *c;
	struct odict *res = NULL, *arr = NULL;
	const int64_t before = int_param(params, "before", 0);
	int64_t limit = int_param(params, "limit", CHAT_LIMIT_DEFAULT);
	size_t first, last, eligible = 0;
	uint64_t low = 0, high = 0;
	int err;

	c = chat_conversation_find(odict_string(params, "conversation"));
	if (!c) {
		*codep = "not_found";
		return ENOENT;
	}

	if (limit < 1 || limit > CHAT_KEEP)
		limit = CHAT_LIMIT_DEFAULT;

	/* eligible messages form a prefix (before) or the whole list */
	last = c->msgs.size();
	if (before > 0) {
		last = 0;
		while (last < c->msgs.size() && c->msgs[last].seq &&
		       c->msgs[last].seq < (uint64_t)before)
			++last;
	}
	eligible = last;
	first = last > (size_t)limit ? last - (size_t)limit : 0;

	err  = odict_alloc(&res, 4);
	err |= odict_alloc(&arr, CHAT_HASH);
	for (size_t i = first; i < last && !err; i++) {
		struct odict *m = NULL;
		const uint64_t seq = c->msgs[i].seq;

		if (seq && (!low || seq < low))
			low = seq;
		if (seq > high)
			high = seq;

		err = chat_message_json(&m, c->msgs[i].obj);
		if (!err)
			err = chat_array_add(arr, ODICT_OBJECT, m);
		mem_deref(m);
	}
	if (!err) {
		err  = odict_entry_add(res, "messages", ODICT_ARRAY, arr);
		err |= odict_entry_add(res, "more", ODICT_BOOL, low > 1);
	}
	mem_deref(arr);
	if (err) {
		mem_deref(res);
		return err;
	}

	if (eligible < (size_t)limit && low > 1 &&
	    !chat_is_placeholder(c->id.c_str()))
		fetch(c, low, (uint64_t)limit - eligible);

	for (size_t i = first; i < last; i++) {
		const uint64_t mono = chat_mono_s() + 1;

		if (!message_link_expiring(c->msgs[i], chat_now_s()))
			continue;
		if (c->refreshed && mono < c->refreshed + CHAT_REFRESH_GAP)
			break;
		c->refreshed = mono;
		fetch(c, high + 1, (uint64_t)limit);
		break;
	}

	*resultp = res;
	return 0;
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

	if (!path || !*path || share_file_size(path, &size) ||
	    size > CHAT_FILE_MAX)
		return EINVAL;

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
static int conversation_for(struct ChatConversation **cp, const char *to,
			    const char *as)
{
	struct odict *obj = NULL, *members = NULL, *m1 = NULL, *m2 = NULL;
	char name[CHAT_CONV_ID_MAX + 1];
	int err;

	for (struct ChatConversation *c : chat.convs) {
		const char *peer = chat_conversation_peer(c);

		if (!strcmp(chat_text(c->obj, "kind"), "direct") && peer &&
		    !strcmp(peer, to) && !strcmp(chat_conversation_as(c), as)) {
			*cp = c;
			return 0;
		}
	}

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
	mem_deref(m1);
	mem_deref(m2);
	mem_deref(members);
	mem_deref(obj);
	return err;
}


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
	if (ph)
		err |= odict_entry_add(op, "to", ODICT_STRING,
				       peer ? peer : "");
	else
		err |= odict_entry_add(op, "conversation", ODICT_STRING,
				       c->id.c_str());
	if (chat.me != as)
		err |= odict_entry_add(op, "from", ODICT_STRING, as);

	err |= odict_entry_add(msg, "conversation", ODICT_STRING,
			       c->id.c_str());
	err |= odict_entry_add(msg, "seq", ODICT_INT, (int64_t)0);
	err |= odict_entry_add(msg, "id", ODICT_STRING, id);
	err |= odict_entry_add(msg, "from", ODICT_STRING, as);
	err |= odict_entry_add(msg, "body", ODICT_STRING, body);
	err |= odict_entry_add(msg, "created_at", ODICT_INT,
			       (int64_t)chat_now_s());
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
		odict_entry_del(op, "files");
		if (!err)
			err = odict_entry_add(op, "files", ODICT_ARRAY, fc);
		mem_deref(fc);
		if (err)
			goto out;
	}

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

	err = attachments(&files, params);
	if (err)
		return EINVAL;

	if (files && chat.enabled && !chat.files) {
		*codep = "attachments_off";
		err = EINVAL;
		goto out;
	}

	if ((be && be->type != ODICT_STRING) || (!body && be))
		goto invalid;
	body = body ? body : "";
	if (strlen(body) > CHAT_BODY_MAX || (!*body && !files))
		goto invalid;

	if (odict_lookup(params, "from") && (!from || !chat_is_own(from)))
		goto invalid;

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
		err = conversation_for(&c, to, as.c_str());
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
	if (!c || !chat_is_own(odict_string(c->msgs[i].obj, "from")))
		return NULL;

	return c->msgs[i].obj;
}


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

	(void)chat_set_str(msg, "body", del ? "" : body);
	if (del)
		(void)chat_set_bool(msg, "deleted", true);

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

	if (!chat.enabled) {
		*codep = "not_active";
		return EINVAL;
	}

	chat_schedule(0);
	return 0;
}


const struct cmd_row chat_cmds[] = {
	{"chat.list",     cmd_list},
	{"chat.messages", cmd_messages},
	{"chat.send",     cmd_send},
	{"chat.read",     cmd_read},
	{"chat.edit",     cmd_edit},
	{"chat.delete",   cmd_delete},
	{"chat.sync",     cmd_sync},
};

const size_t chat_cmdc = ARRAY_SIZE(chat_cmds);
