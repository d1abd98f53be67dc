/**
 * @file chat_store.cpp  Team chat store: conversations, messages in seq
 * order behind an index by message id, own addresses, unread counts and
 * the events
 */
#include <string.h>
#include <time.h>
#include <algorithm>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "runtime/json.h"
#include "chat_int.h"


struct chat_state chat;


const char *chat_text(const struct odict *o, const char *key)
{
	const char *s = o ? odict_string(o, key) : NULL;

	return s ? s : "";
}


/* A non-negative integer member; 0 when absent or of another type */
uint64_t chat_uint(const struct odict *o, const char *key)
{
	const struct odict_entry *e = o ? odict_get_type(o, ODICT_INT, key)
		: NULL;

	return e && e->u.integer > 0 ? (uint64_t)e->u.integer : 0;
}


int chat_set_int(struct odict *o, const char *key, int64_t v)
{
	odict_entry_del(o, key);
	return odict_entry_add(o, key, ODICT_INT, v);
}


int chat_set_str(struct odict *o, const char *key, const char *v)
{
	odict_entry_del(o, key);
	return odict_entry_add(o, key, ODICT_STRING, v ? v : "");
}


int chat_set_bool(struct odict *o, const char *key, bool v)
{
	odict_entry_del(o, key);
	return odict_entry_add(o, key, ODICT_BOOL, v);
}


/**
 * Append to an array built here, keyed 0, 1, 2 ... in order (the next key
 * follows the last one, so long arrays stay linear)
 *
 * @param arr   Array
 * @param type  ODICT_OBJECT or ODICT_ARRAY (v an odict), ODICT_STRING (v a
 *              text) or ODICT_INT (v an int64_t)
 * @param v     Value
 *
 * @return 0 if success, otherwise errorcode
 */
int chat_array_add(struct odict *arr, enum odict_type type, const void *v)
{
	const struct le *tail = arr->lst.tail;
	char key[24];

	(void)re_snprintf(key, sizeof(key), "%lu", tail ? 1 + strtoul(
		((const struct odict_entry *)tail->data)->key, NULL, 10) : 0ul);

	switch (type) {

	case ODICT_OBJECT:
	case ODICT_ARRAY:
		return odict_entry_add(arr, key, type, (struct odict *)v);

	case ODICT_STRING:
		return odict_entry_add(arr, key, type, (const char *)v);

	case ODICT_INT:
		return odict_entry_add(arr, key, type, *(const int64_t *)v);

	default:
		return EINVAL;
	}
}


/* Wall clock [s Unix] */
uint64_t chat_now_s(void)
{
	return (uint64_t)time(NULL);
}


/* Monotonic clock [s] */
uint64_t chat_mono_s(void)
{
	return tmr_jiffies() / 1000;
}


bool chat_is_own(const char *addr)
{
	if (!addr || !*addr)
		return false;

	if (chat.me == addr)
		return true;

	for (const std::string &m : chat.mine) {
		if (m == addr)
			return true;
	}

	return false;
}


bool chat_is_placeholder(const char *id)
{
	return id && !strncmp(id, CHAT_PLACEHOLDER,
			      sizeof(CHAT_PLACEHOLDER) - 1);
}


/* The conversation's own address: its "as", else me */
const char *chat_conversation_as(const struct ChatConversation *c)
{
	const char *as = c ? chat_text(c->obj, "as") : "";

	return *as ? as : chat.me.c_str();
}


/**
 * The conversation's peer: the first member address other than its own
 * address; the last one when all are its own
 *
 * @param c  Conversation
 *
 * @return the address (borrowed), or NULL without members
 */
const char *chat_conversation_peer(const struct ChatConversation *c)
{
	const char *as = chat_conversation_as(c), *last = NULL;

	if (!c)
		return NULL;

	for (const struct odict *m : json_objects(c->obj, "members")) {
		const char *a = odict_string(m, "address");

		if (!a)
			continue;
		if (strcmp(a, as))
			return a;
		last = a;
	}

	return last;
}


struct ChatConversation *chat_conversation_find(const char *id)
{
	auto it = id ? chat.by_id.find(id) : chat.by_id.end();

	return it == chat.by_id.end() ? NULL : it->second;
}


/**
 * Add a conversation at the end of the list
 *
 * @param cp   Returned conversation
 * @param id   Its id (not yet held)
 * @param obj  Its object (a reference is taken)
 *
 * @return 0 if success, EINVAL for a bad id, ENOMEM
 */
int chat_conversation_new(struct ChatConversation **cp, const char *id,
			  struct odict *obj)
{
	struct ChatConversation *c;

	if (!id || !*id || strlen(id) > CHAT_CONV_ID_MAX || !obj ||
	    chat_conversation_find(id))
		return EINVAL;

	try {
		c = new ChatConversation{id, NULL, {}, 0};
		chat.convs.push_back(c);
		chat.by_id[id] = c;
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	c->obj = (struct odict *)mem_ref(obj);
	*cp = c;
	return 0;
}


static void forget_messages(struct ChatConversation *c)
{
	for (struct chat_msg &m : c->msgs) {
		auto it = chat.msg_conv.find(m.id);

		if (it != chat.msg_conv.end() && it->second == c)
			chat.msg_conv.erase(it);
		mem_deref(m.obj);
	}
	c->msgs.clear();
}


/* Remove a conversation with its messages */
void chat_conversation_destroy(struct ChatConversation *c)
{
	if (!c)
		return;

	auto pos = std::find(chat.convs.begin(), chat.convs.end(), c);
	if (pos != chat.convs.end())
		chat.convs.erase(pos);
	chat.by_id.erase(c->id);
	forget_messages(c);
	mem_deref(c->obj);
	delete c;
}


/**
 * Move every message of one conversation into another; pending messages
 * take the new conversation id
 *
 * @param to    Conversation that takes them
 * @param from  Conversation that gives them (left empty)
 */
void chat_conversation_move(struct ChatConversation *to,
			    struct ChatConversation *from)
{
	std::vector<struct chat_msg> msgs;

	if (!to || !from || to == from)
		return;

	msgs.swap(from->msgs);
	for (struct chat_msg &m : msgs) {
		struct odict *copy = NULL;

		chat.msg_conv.erase(m.id);
		if (!json_copy(&copy, m.obj)) {
			if (!m.seq)
				(void)chat_set_str(copy, "conversation",
						   to->id.c_str());
			(void)chat_message_put(to, copy, NULL);
		}
		mem_deref(copy);
		mem_deref(m.obj);
	}
}


/**
 * The placeholder id of a conversation the server does not know yet:
 * "new:%s" for the peer when the own address used is me (or empty), else
 * "new:%s|%s" (peer, own address)
 *
 * @return 0 if success, ENAMETOOLONG
 */
int chat_placeholder_name(char *buf, size_t size, const char *peer,
			  const char *as)
{
	int n;

	if (!as || !*as || chat.me == as)
		n = re_snprintf(buf, size, CHAT_PLACEHOLDER "%s", peer);
	else
		n = re_snprintf(buf, size, CHAT_PLACEHOLDER "%s|%s", peer,
				as);

	return n < 0 || (size_t)n >= size ? ENAMETOOLONG : 0;
}


/* The held message of that id, with its index in the conversation */
struct ChatConversation *chat_message_find(const char *id, size_t *ip)
{
	auto it = id ? chat.msg_conv.find(id) : chat.msg_conv.end();

	if (it == chat.msg_conv.end())
		return NULL;

	struct ChatConversation *c = it->second;

	for (size_t i = 0; i < c->msgs.size(); i++) {
		if (c->msgs[i].id == id) {
			if (ip)
				*ip = i;
			return c;
		}
	}

	return NULL;
}


void chat_message_remove(const char *id)
{
	size_t i = 0;
	struct ChatConversation *c = chat_message_find(id, &i);

	if (!c)
		return;

	mem_deref(c->msgs[i].obj);
	c->msgs.erase(c->msgs.begin() + (ssize_t)i);
	chat.msg_conv.erase(id);
}


/* Order and limit: sorted by seq, pending last in the order made; the
   oldest server message goes while more than CHAT_KEEP are held */
static void insert_sorted(struct ChatConversation *c, struct chat_msg &m)
{
	auto pos = c->msgs.end();

	if (m.seq) {
		pos = std::upper_bound(c->msgs.begin(), c->msgs.end(), m.seq,
				       [](uint64_t seq,
					  const struct chat_msg &x) {
					       return !x.seq || x.seq > seq;
				       });
	}
	c->msgs.insert(pos, m);
	chat.msg_conv[m.id] = c;

	while (c->msgs.size() > CHAT_KEEP && c->msgs.front().seq) {
		chat.msg_conv.erase(c->msgs.front().id);
		mem_deref(c->msgs.front().obj);
		c->msgs.erase(c->msgs.begin());
	}
}


/**
 * Put a message into a conversation: a message of the same id held
 * anywhere is replaced (and moved here); the conversation is re-sorted and
 * trimmed
 *
 * @param c     Conversation
 * @param msg   Message object (copied)
 * @param newp  Set true when the id was not held (optional)
 *
 * @return 0 if success, EINVAL for a message without a usable id, ENOMEM
 */
int chat_message_put(struct ChatConversation *c, const struct odict *msg,
		     bool *newp)
{
	const char *id = odict_string(msg, "id");
	struct chat_msg m;
	struct odict *copy = NULL;
	bool isnew;
	int err;

	if (!c || !id || !*id || strlen(id) > CHAT_MSG_ID_MAX)
		return EINVAL;

	m.seq = chat_uint(msg, "seq");
	err = json_copy(&copy, msg);
	if (!err)
		err = chat_set_int(copy, "seq", (int64_t)m.seq);
	if (err) {
		mem_deref(copy);
		return err;
	}

	isnew = chat.msg_conv.find(id) == chat.msg_conv.end();
	chat_message_remove(id);

	try {
		m.id = id;
		m.obj = copy;
		insert_sorted(c, m);
	}
	catch (const std::bad_alloc &) {
		mem_deref(copy);
		return ENOMEM;
	}

	if (newp)
		*newp = isnew;

	return 0;
}


/**
 * A message as commands and events carry it: a copy with "pending" and
 * "mine"
 *
 * @param mp   Returned object
 * @param msg  Stored message object
 *
 * @return 0 if success, otherwise errorcode
 */
int chat_message_json(struct odict **mp, const struct odict *msg)
{
	struct odict *m = NULL;
	int err;

	err = json_copy(&m, msg);
	if (!err)
		err = chat_set_bool(m, "pending", chat_uint(msg, "seq") == 0);
	if (!err)
		err = chat_set_bool(m, "mine",
				    chat_is_own(odict_string(msg, "from")));

	if (err)
		mem_deref(m);
	else
		*mp = m;

	return err;
}


/**
 * Take the own addresses from an array of texts (at most 8, each at most
 * 127 bytes); with none, me alone
 *
 * @param arr  Array, or NULL for none
 */
void chat_set_mine(const struct odict *arr)
{
	std::vector<std::string> v;

	for (const struct le *le = arr ? arr->lst.head : NULL;
	     le && v.size() < CHAT_MINE_MAX; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type == ODICT_STRING && *x->u.str &&
		    strlen(x->u.str) <= CHAT_ADDR_MAX)
			v.push_back(x->u.str);
	}

	if (v.empty() && !chat.me.empty())
		v.push_back(chat.me);

	chat.mine.swap(v);
}


/**
 * The own addresses as a JSON array
 *
 * @param arrp  Returned array
 *
 * @return 0 if success, otherwise errorcode
 */
int chat_mine_array(struct odict **arrp)
{
	struct odict *arr = NULL;
	int err;

	err = odict_alloc(&arr, CHAT_HASH);
	for (size_t i = 0; i < chat.mine.size() && !err; i++)
		err = chat_array_add(arr, ODICT_STRING, chat.mine[i].c_str());

	if (err)
		mem_deref(arr);
	else
		*arrp = arr;

	return err;
}


static uint64_t unread_sum(void)
{
	uint64_t n = 0;

	for (const struct ChatConversation *c : chat.convs)
		n += chat_uint(c->obj, "unread");

	return n;
}


/* "chat.changed" {unread} */
void chat_emit_changed(void)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "chat.changed"))
		return;

	if (odict_entry_add(ev, "unread", ODICT_INT, (int64_t)unread_sum()))
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/* "chat.failed" {id, op, code, message} */
void chat_emit_failed(const char *id, const char *op, const char *code,
		      const char *message)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "chat.failed"))
		return;

	err  = odict_entry_add(ev, "id", ODICT_STRING, id ? id : "");
	err |= odict_entry_add(ev, "op", ODICT_STRING, op ? op : "");
	err |= odict_entry_add(ev, "code", ODICT_STRING,
			       code && *code ? code : "failed");
	if (message)
		err |= odict_entry_add(ev, "message", ODICT_STRING, message);

	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/**
 * Recount the unread messages of every conversation (server messages
 * above its read_seq, not deleted, from somebody else), save the store and
 * emit "chat.changed"
 */
void chat_update_unread(void)
{
	chat_recount();
	(void)chat_save();
	chat_emit_changed();
}


/** Recount the unread messages of every conversation; nothing is saved */
void chat_recount(void)
{
	for (struct ChatConversation *c : chat.convs) {
		const uint64_t read = chat_uint(c->obj, "read_seq");
		int64_t n = 0;

		for (const struct chat_msg &m : c->msgs) {
			const struct odict_entry *d;

			if (m.seq <= read)
				continue;
			d = odict_get_type(m.obj, ODICT_BOOL, "deleted");
			if (d && d->u.boolean)
				continue;
			if (!chat_is_own(odict_string(m.obj, "from")))
				++n;
		}

		(void)chat_set_int(c->obj, "unread", n);
	}
}
