/**
 * @file chat_file.cpp  Team chat store in "chat.json" (version 1): the
 * save after every change, the load at init and the emptying of a reset
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "runtime/json.h"
#include "chat_int.h"


static int conversation_object(struct odict **op,
			       const struct ChatConversation *c)
{
	struct odict *o = NULL, *arr = NULL;
	int err;

	err  = json_copy(&o, c->obj);
	err |= odict_alloc(&arr, CHAT_HASH);
	if (err)
		goto out;

	for (const struct chat_msg &m : c->msgs) {
		err = chat_array_add(arr, ODICT_OBJECT, m.obj);
		if (err)
			goto out;
	}

	err = chat_set_str(o, "id", c->id.c_str());
	odict_entry_del(o, "messages");
	err |= odict_entry_add(o, "messages", ODICT_ARRAY, arr);

 out:
	mem_deref(arr);
	if (err)
		mem_deref(o);
	else
		*op = o;

	return err;
}


/**
 * Write "chat.json" (version 1); a failure is reported by the store and
 * the state stays in memory
 *
 * @return 0 if success, otherwise errorcode
 */
int chat_save(void)
{
	struct odict *o = NULL, *mine = NULL, *convs = NULL, *ops = NULL;
	int err;

	if (!chat.inited)
		return 0;

	err  = odict_alloc(&o, CHAT_HASH);
	err |= odict_alloc(&convs, CHAT_HASH);
	err |= odict_alloc(&ops, CHAT_HASH);
	err |= chat_mine_array(&mine);
	if (err)
		goto out;

	for (const struct ChatConversation *c : chat.convs) {
		struct odict *co = NULL;

		err = conversation_object(&co, c);
		if (!err)
			err = chat_array_add(convs, ODICT_OBJECT, co);
		mem_deref(co);
		if (err)
			goto out;
	}

	for (const struct odict *op : chat.ops) {
		err = chat_array_add(ops, ODICT_OBJECT, op);
		if (err)
			goto out;
	}

	err  = odict_entry_add(o, "version", ODICT_INT, (int64_t)CHAT_VERSION);
	err |= odict_entry_add(o, "me", ODICT_STRING, chat.me.c_str());
	err |= odict_entry_add(o, "mine", ODICT_ARRAY, mine);
	err |= odict_entry_add(o, "cursor", ODICT_INT, (int64_t)chat.cursor);
	err |= odict_entry_add(o, "synced", ODICT_BOOL, chat.synced);
	err |= odict_entry_add(o, "conversations", ODICT_ARRAY, convs);
	err |= odict_entry_add(o, "ops", ODICT_ARRAY, ops);
	if (!err)
		err = store_save(CHAT_FILE, o);

 out:
	mem_deref(mine);
	mem_deref(convs);
	mem_deref(ops);
	mem_deref(o);
	return err;
}


/* Conversations, messages and ops go; cursor 0, not synced, me and the
   own addresses empty */
void chat_drop_all(void)
{
	while (!chat.convs.empty())
		chat_conversation_destroy(chat.convs.back());
	chat.by_id.clear();
	chat.msg_conv.clear();
	for (struct odict *op : chat.ops)
		mem_deref(op);
	chat.ops.clear();
	chat.me.clear();
	chat.mine.clear();
	chat.cursor = 0;
	chat.synced = false;
}


/* A stored conversation: the object without its messages, then each
   message put in */
static void load_conversation(const struct odict *sc)
{
	struct ChatConversation *c = NULL;
	struct odict *obj = NULL;

	if (json_copy(&obj, sc))
		return;
	odict_entry_del(obj, "messages");
	odict_entry_del(obj, "more");

	if (!chat_conversation_new(&c, odict_string(sc, "id"), obj)) {
		for (const struct odict *m : json_objects(sc, "messages"))
			(void)chat_message_put(c, m, NULL);
	}

	mem_deref(obj);
}


/**
 * Read "chat.json" (version 1 only; any other leaves the store empty)
 *
 * @return 0 if loaded, otherwise errorcode
 */
int chat_load(void)
{
	const struct odict_entry *e;
	struct odict *o = NULL;
	const char *me;
	int err;

	err = store_load(CHAT_FILE, &o);
	if (err)
		return err;

	e = odict_get_type(o, ODICT_INT, "version");
	if (!e || e->u.integer != CHAT_VERSION) {
		info("chat: %s of another version ignored\n", CHAT_FILE);
		mem_deref(o);
		return EPROTO;
	}

	try {
		me = odict_string(o, "me");
		chat.me = me && strlen(me) <= CHAT_ADDR_MAX ? me : "";
		e = odict_get_type(o, ODICT_ARRAY, "mine");
		chat_set_mine(e ? e->u.odict : NULL);
		chat.cursor = chat_uint(o, "cursor");
		e = odict_get_type(o, ODICT_BOOL, "synced");
		chat.synced = e && e->u.boolean;

		for (const struct odict *sc : json_objects(o, "conversations"))
			load_conversation(sc);

		for (const struct odict *op : json_objects(o, "ops"))
			chat.ops.push_back((struct odict *)mem_ref(
						   (void *)op));
	}
	catch (const std::bad_alloc &) {
		chat_drop_all();
		err = ENOMEM;
	}

	mem_deref(o);
	return err;
}
