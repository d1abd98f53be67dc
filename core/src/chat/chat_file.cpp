/**
 * @file chat_file.cpp  Team chat store in "chat.json" (version 1): the
 * save after every change, the load at init and the emptying of a reset
 *
 * The queued operations are saved first in "chat-ops.json" {version, ops,
 * rev}, then with the history in "chat.json" (with "ops_rev"): what the
 * user sent, edited or read never depends on writing the history, however
 * large it grew. At load the journal of a higher revision than the
 * history's is queued and laid over the history.
 */
#include <string.h>
#include <memory>
#include <string>
#include <unordered_map>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "runtime/json.h"
#include "chat_int.h"


/* The JSON text of each held message, by its object. A held message is
   never changed in place (a change puts a copy), and the text holds a
   reference to it so that its address is not reused: a save of a large
   history encodes the messages that changed since the last one, and hands
   the store's writer the texts of the others as they are (shared, never
   changed), so the core thread neither encodes nor copies the history. */
struct msg_text {
	struct odict *obj;
	std::shared_ptr<const std::string> text;

	msg_text(struct odict *o, std::shared_ptr<const std::string> t)
		: obj((struct odict *)mem_ref(o)), text(std::move(t)) {}
	msg_text(const msg_text &) = delete;
	msg_text &operator=(const msg_text &) = delete;
	msg_text(msg_text &&o) noexcept
		: obj(o.obj), text(std::move(o.text)) { o.obj = NULL; }
	~msg_text() { mem_deref(obj); }
};

static std::unordered_map<const struct odict *, msg_text> texts;


static std::shared_ptr<const std::string> piece(const char *s)
{
	return std::make_shared<const std::string>(s);
}


/* An object's text without its closing brace: more members follow */
static int open_text(std::string &out, const struct odict *o)
{
	char *t = NULL;
	int err;

	err = json_encode_text(&t, o);
	if (err)
		return err;

	out.append(t, strlen(t) - 1);
	if (o->lst.head)
		out += ',';
	mem_deref(t);
	return 0;
}


/* A conversation as the history stores it: the server's object with the
   local id, then "messages", its messages oldest first */
static int conversation_text(StorePieces &out,
			     const struct ChatConversation *c,
			     std::unordered_map<const struct odict *,
						msg_text> &next)
{
	static const std::shared_ptr<const std::string> comma = piece(","),
		end = piece("]}");
	struct odict *o = NULL;
	std::string head;
	bool first = true;
	int err;

	err = json_copy(&o, c->obj);
	if (err)
		return err;
	odict_entry_del(o, "messages");
	err = chat_set_str(o, "id", c->id.c_str());
	if (!err)
		err = open_text(head, o);
	mem_deref(o);
	if (err)
		return err;

	head += "\"messages\":[";
	out.push_back(std::make_shared<const std::string>(std::move(head)));
	for (const struct chat_msg &m : c->msgs) {
		auto it = texts.find(m.obj);

		if (it == texts.end()) {
			char *t = NULL;

			err = json_encode_text(&t, m.obj);
			if (err)
				return err;
			it = next.emplace(m.obj, msg_text(m.obj, piece(t)))
				.first;
			mem_deref(t);
		}
		else {
			it = next.emplace(m.obj, std::move(it->second)).first;
		}

		if (!first)
			out.push_back(comma);
		first = false;
		out.push_back(it->second.text);
	}
	out.push_back(end);

	return 0;
}


/* "chat-ops.json": {version, ops, announced (when any)}, the store adds
   rev */
static int save_ops(const struct odict *ops)
{
	struct odict *q = NULL, *ann = NULL;
	int err;

	err  = odict_alloc(&q, 4);
	err |= odict_alloc(&ann, CHAT_HASH);
	if (err)
		goto out;

	for (const auto &kv : chat.announced) {
		err = odict_entry_add(ann, kv.first.c_str(), ODICT_INT,
				      (int64_t)kv.second);
		if (err)
			goto out;
	}

	err  = odict_entry_add(q, "version", ODICT_INT, (int64_t)CHAT_VERSION);
	err |= odict_entry_add(q, "ops", ODICT_ARRAY, ops);
	if (!chat.announced.empty())
		err |= odict_entry_add(q, "announced", ODICT_OBJECT, ann);
	if (!err)
		err = store_queue_save(&chat.opsq, CHAT_OPS_FILE, q);

 out:
	mem_deref(ann);
	mem_deref(q);
	return err;
}


/**
 * Write "chat-ops.json", then "chat.json" (version 1); a failure is
 * reported by the store and the state stays in memory
 *
 * @return 0 if "chat.json" was written or is on its way (a large
 *         history), otherwise errorcode
 */
int chat_save(void)
{
	struct odict *o = NULL, *mine = NULL, *ops = NULL;
	std::unordered_map<const struct odict *, msg_text> next;
	StorePieces pieces;
	bool first = true;
	int err;

	if (!chat.inited)
		return 0;

	err  = odict_alloc(&o, CHAT_HASH);
	err |= odict_alloc(&ops, CHAT_HASH);
	err |= chat_mine_array(&mine);
	if (err)
		goto out;

	for (const struct odict *op : chat.ops) {
		err = chat_array_add(ops, ODICT_OBJECT, op);
		if (err)
			goto out;
	}

	/* the queue first: it survives a history that cannot be written */
	(void)save_ops(ops);

	err  = odict_entry_add(o, "version", ODICT_INT, (int64_t)CHAT_VERSION);
	err |= odict_entry_add(o, "me", ODICT_STRING, chat.me.c_str());
	err |= odict_entry_add(o, "mine", ODICT_ARRAY, mine);
	err |= odict_entry_add(o, "cursor", ODICT_INT, (int64_t)chat.cursor);
	err |= odict_entry_add(o, "synced", ODICT_BOOL, chat.synced);
	err |= odict_entry_add(o, "ops", ODICT_ARRAY, ops);
	err |= odict_entry_add(o, "ops_rev", ODICT_INT, (int64_t)chat.opsq.rev);
	if (err)
		goto out;

	/* the history's text from the text of each message, made once */
	try {
		std::string head;

		next.reserve(texts.size() + 16);
		pieces.reserve(2 * texts.size() + 4 * chat.convs.size() + 4);
		err = open_text(head, o);
		head += "\"conversations\":[";
		pieces.push_back(piece(head.c_str()));
		for (const struct ChatConversation *c : chat.convs) {
			if (err)
				break;
			if (!first)
				pieces.push_back(piece(","));
			first = false;
			err = conversation_text(pieces, c, next);
		}
		pieces.push_back(piece("]}"));
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}
	texts.swap(next);
	if (err)
		goto out;

	/* written by the store's thread when large: the ops are safe in
	   their own file already, and commands are not held by the disk */
	err = store_save_pieces_async(CHAT_FILE, std::move(pieces),
				      STORE_UNBOUNDED);

 out:
	mem_deref(mine);
	mem_deref(ops);
	mem_deref(o);
	return err;
}


/* The changes answered "not_saved", named at quit when still not saved */
static struct StoreUnsaved lost;


/**
 * The answer of a command that changed the chat: ok once the journal that
 * holds the change is on disk; when it cannot be written, the store's
 * error with "not_saved" (the change is in effect, and written with the
 * next journal that works)
 *
 * @param params   The command
 * @param resultp  Its result (freed on an error)
 * @param codep    Its error code
 *
 * @return 0, or the journal's error
 */
int chat_answer(const struct odict *params, struct odict **resultp,
		const char **codep)
{
	const char *id = *resultp ? odict_string(*resultp, "id") : NULL;

	if (!id)
		id = odict_string(params, "message");
	if (!id)
		id = odict_string(params, "conversation");

	return store_unsaved_answer(&lost, CHAT_OPS_FILE,
				    store_given(CHAT_OPS_FILE), params, id,
				    resultp, codep);
}


/* The module closes: the journal once more when a full disk held it
   back, and the changes lost said */
void chat_file_close(void)
{
	(void)store_settle(CHAT_OPS_FILE);
	store_unsaved_report(&lost, "chat");
}


static void drop_ops(void)
{
	for (struct odict *op : chat.ops)
		mem_deref(op);
	chat.ops.clear();
}


/* Conversations, messages and ops go; cursor 0, not synced, me and the
   own addresses empty */
void chat_drop_all(void)
{
	while (!chat.convs.empty())
		chat_conversation_destroy(chat.convs.back());
	chat.by_id.clear();
	chat.msg_conv.clear();
	drop_ops();
	texts.clear();
	chat.announced.clear();
	for (struct odict *ev : chat.news)
		mem_deref(ev);
	chat.news.clear();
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


static void queue_ops(const struct odict *o)
{
	for (const struct odict *op : json_objects(o, "ops"))
		chat.ops.push_back((struct odict *)mem_ref((void *)op));
}


/* The history's members: conversations, messages and its copy of the
   ops */
static int history_apply(const struct odict *o, uint64_t *ops_revp)
{
	const struct odict_entry *e;
	const char *me;
	int err = 0;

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

		queue_ops(o);
		*ops_revp = chat_uint(o, "ops_rev");
	}
	catch (const std::bad_alloc &) {
		chat_drop_all();
		err = ENOMEM;
	}

	return err;
}


/* A history of another version is not read */
static int version_ok(const struct odict *o)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_INT, "version");

	if (!e || e->u.integer != CHAT_VERSION) {
		info("chat: %s of another version ignored\n", CHAT_FILE);
		return EPROTO;
	}

	return 0;
}


/* A queued send shown as the pending message it made */
static void lay_send(const struct odict *op)
{
	const char *id = chat_text(op, "id");
	const char *conv = chat_text(op, "conversation");
	const char *from = odict_string(op, "from");
	struct ChatConversation *c = NULL;
	struct odict *msg = NULL, *files = NULL;
	const struct odict_entry *e;
	uint64_t at = chat_uint(op, "at");
	int err;

	if (!*id || chat_message_find(id, NULL))
		return;

	from = from ? from : chat.me.c_str();
	if (*conv)
		c = chat_conversation_find(conv);
	else if (*chat_text(op, "to"))
		(void)chat_conversation_for(&c, chat_text(op, "to"), from);
	if (!c)
		return;

	err  = odict_alloc(&msg, CHAT_HASH);
	err |= odict_alloc(&files, 4);
	if (err)
		goto out;

	e = odict_get_type(op, ODICT_ARRAY, "files");
	err  = odict_entry_add(msg, "conversation", ODICT_STRING,
			       c->id.c_str());
	err |= odict_entry_add(msg, "seq", ODICT_INT, (int64_t)0);
	err |= odict_entry_add(msg, "id", ODICT_STRING, id);
	err |= odict_entry_add(msg, "from", ODICT_STRING, from);
	err |= odict_entry_add(msg, "body", ODICT_STRING,
			       chat_text(op, "body"));
	err |= odict_entry_add(msg, "created_at", ODICT_INT,
			       (int64_t)(at ? at : chat_now_s()));
	err |= odict_entry_add(msg, "deleted", ODICT_BOOL, false);
	err |= odict_entry_add(msg, "attachments", ODICT_ARRAY,
			       e ? e->u.odict : files);
	if (!err)
		(void)chat_message_put(c, msg, NULL);

 out:
	mem_deref(files);
	mem_deref(msg);
}


/* A queued op laid over the history: what the user did shows as done */
static void lay_op(const struct odict *op)
{
	const char *kind = chat_text(op, "op");
	struct ChatConversation *c;
	size_t i = 0;

	if (!strcmp(kind, "send")) {
		lay_send(op);
	}
	else if (!strcmp(kind, "edit") || !strcmp(kind, "delete")) {
		const bool del = !strcmp(kind, "delete");
		const char *body = del ? "" : chat_text(op, "body");
		const struct odict_entry *d;
		struct odict *copy = NULL;

		c = chat_message_find(chat_text(op, "id"), &i);
		if (!c)
			return;
		d = odict_get_type(c->msgs[i].obj, ODICT_BOOL, "deleted");
		if (!strcmp(chat_text(c->msgs[i].obj, "body"), body) &&
		    (d && d->u.boolean) == del)
			return;
		if (json_copy(&copy, c->msgs[i].obj))
			return;
		(void)chat_set_str(copy, "body", body);
		if (del)
			(void)chat_set_bool(copy, "deleted", true);
		(void)chat_message_put(c, copy, NULL);
		mem_deref(copy);
	}
	else if (!strcmp(kind, "read")) {
		const uint64_t seq = chat_uint(op, "seq");

		c = chat_conversation_find(chat_text(op, "conversation"));
		if (c && seq > chat_uint(c->obj, "read_seq"))
			(void)chat_set_int(c->obj, "read_seq", (int64_t)seq);
	}
}


/* Whether a history an older version wrote shows a queued op done: the
   message sent is held, the edit or the deletion shows, the read
   position is reached */
static bool shown_done(const struct odict *op)
{
	const char *kind = chat_text(op, "op");
	struct ChatConversation *c;
	size_t i = 0;

	if (!strcmp(kind, "send"))
		return chat_message_find(chat_text(op, "id"), NULL) != NULL;

	if (!strcmp(kind, "edit") || !strcmp(kind, "delete")) {
		const struct odict_entry *d;

		c = chat_message_find(chat_text(op, "id"), &i);
		if (!c)
			return true;
		d = odict_get_type(c->msgs[i].obj, ODICT_BOOL, "deleted");
		if (!strcmp(kind, "delete"))
			return d && d->u.boolean;
		return !strcmp(chat_text(c->msgs[i].obj, "body"),
			       chat_text(op, "body"));
	}

	if (!strcmp(kind, "read")) {
		c = chat_conversation_find(chat_text(op, "conversation"));
		return !c || chat_uint(c->obj, "read_seq") >=
			chat_uint(op, "seq");
	}

	return false;
}


/* The ops of "chat-ops.json", the journal of what the user did, when it
   holds more than the history (the history was not written yet, could
   not be written, or there is none): its ops are the queue, each laid
   over the history. Over a history an older version wrote (no
   revision), the journal's ops that it neither queues nor shows done are
   queued after its own. */
static void ops_apply(const struct odict *o, bool merge)
{
	if (!merge)
		drop_ops();
	try {
		const struct odict_entry *e;

		for (const struct odict *op : json_objects(o, "ops")) {
			bool held = false;

			if (merge) {
				for (const struct odict *x : chat.ops)
					held |= json_same_text(x, op);
				if (held || shown_done(op))
					continue;
			}
			chat.ops.push_back((struct odict *)mem_ref((void *)op));
		}
		for (const struct odict *op : chat.ops)
			lay_op(op);

		/* what was announced while the history was not written */
		e = odict_get_type(o, ODICT_OBJECT, "announced");
		for (const struct le *le = e ? e->u.odict->lst.head : NULL; le;
		     le = le->next) {
			const struct odict_entry *x =
				(const struct odict_entry *)le->data;

			if (x->type == ODICT_INT && x->u.integer > 0 &&
			    (uint64_t)x->u.integer > chat.announced[x->key])
				chat.announced[x->key] =
					(uint64_t)x->u.integer;
		}
	}
	catch (const std::bad_alloc &) {
		if (!merge)
			drop_ops();
	}
	chat_recount();
	info("chat: %zu queued operations from %s\n", chat.ops.size(),
	     CHAT_OPS_FILE);
}


/* What a load reads, on the loader thread or the core thread */
struct chat_read {
	struct odict *hist;
	int hist_err;
	struct odict *ops;
	int ops_err;
	struct StoreQueue q;
};


static void read_files(struct chat_read *r, bool core)
{
	int64_t rev;

	r->hist = (struct odict *)mem_deref(r->hist);
	r->ops = (struct odict *)mem_deref(r->ops);

	r->hist_err = core ?
		store_load_max(CHAT_FILE, &r->hist, STORE_UNBOUNDED) :
		store_read(CHAT_FILE, &r->hist, STORE_UNBOUNDED);
	if (!r->hist_err && version_ok(r->hist)) {
		r->hist_err = EPROTO;
		r->hist = (struct odict *)mem_deref(r->hist);
	}

	/* 0 without one: the history was written by an older version */
	rev = r->hist_err ? STORE_NO_MAIN :
		(int64_t)chat_uint(r->hist, "ops_rev");
	r->ops_err = core ?
		store_queue_load(&r->q, CHAT_OPS_FILE, CHAT_VERSION, CHAT_FILE,
				 rev, &r->ops) :
		store_queue_read(&r->q, CHAT_OPS_FILE, CHAT_VERSION, CHAT_FILE,
				 rev, &r->ops);
}


static void apply(struct chat_read *r)
{
	uint64_t ops_rev = 0;

	if (!r->hist_err)
		(void)history_apply(r->hist, &ops_rev);

	chat.opsq = r->q;
	if (!r->ops_err)
		ops_apply(r->ops, !r->hist_err && ops_rev == 0);

	r->hist = (struct odict *)mem_deref(r->hist);
	r->ops = (struct odict *)mem_deref(r->ops);
}


/* The history is read on a thread of its own at init: a large one (19 MB
   is some 5,000 long messages) would hold the start and every command. The
   core thread takes what it read when it is done; a chat command, the
   configuration or a reset that comes earlier waits for it then. */
static struct {
	struct StoreReader rd;
	struct chat_read r;
	chat_loaded_h *loadedh;
	struct CommandLater later;  /* commands that came meanwhile */
} ld;


static void load_run(void)
{
	read_files(&ld.r, false);
	store_reader_done(&ld.rd);
}


/**
 * Wait until the history read at init is loaded (core thread)
 */
void chat_wait_loaded(void)
{
	if (!store_reader_join(&ld.rd))
		return;

	if ((ld.r.hist_err && ld.r.hist_err != ENOENT &&
	     ld.r.hist_err != EPROTO) ||
	    (ld.r.ops_err && ld.r.ops_err != ESTALE &&
	     ld.r.ops_err != ENOENT && ld.r.ops_err != EPROTO))
		read_files(&ld.r, true);
	apply(&ld.r);
	info("chat: %zu conversations loaded\n", chat.convs.size());

	if (ld.loadedh)
		ld.loadedh();

	cmd_later_run(&ld.later);
}


/**
 * Keep a command that came while the history is read: answered once it
 * is
 *
 * @return CMD_ANSWER_LATER, or ENOMEM
 */
int chat_later(cmd_h *h, const struct odict *params)
{
	return cmd_later(&ld.later, h, params);
}


static void load_done(int id, void *data, void *arg)
{
	(void)id;
	(void)data;
	(void)arg;

	chat_wait_loaded();
}


/** Whether the history is still read */
bool chat_loading(void)
{
	return ld.rd.loading;
}


/**
 * Start reading "chat.json" (version 1 only; any other leaves the store
 * empty) and the queued operations; on a thread when one can start
 *
 * @param loadedh  Called once the history read on a thread is loaded
 */
void chat_load(chat_loaded_h *loadedh)
{
	memset(&ld.r, 0, sizeof(ld.r));
	ld.loadedh = loadedh;

	static const char *const files[] = {CHAT_FILE, CHAT_OPS_FILE, NULL};

	if (store_reader_start(&ld.rd, load_run, load_done, files))
		return;

	read_files(&ld.r, true);
	apply(&ld.r);
}


/** Module close: a read still under way is waited for and dropped */
void chat_load_close(void)
{
	ld.loadedh = NULL;
	chat_wait_loaded();
	store_reader_close(&ld.rd);
}
