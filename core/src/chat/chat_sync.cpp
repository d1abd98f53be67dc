/**
 * @file chat_sync.cpp  Team chat sync engine: the queued operations go out
 * one at a time, oldest first, then the poll "/v1/chat?since=" merges the
 * server's conversations into the store
 *
 * One request of the engine at a time; a run asked for meanwhile follows
 * it. A failing operation stays first in the queue and holds back the
 * later ones and the poll until it goes through or is refused, so the
 * server sees the user's changes in the order they were made.
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "prov/prov.h"
#include "runtime/timescale.h"
#include "runtime/json.h"
#include "chat_int.h"


static void poll(void);
static bool message_ok(const struct odict *m);


/* The poll interval of the start option chat_poll_s [s], 0 for none */
static uint64_t poll_interval(void)
{
	const struct odict_entry *e = odict_get_type(core_options(), ODICT_INT,
						     "chat_poll_s");

	if (!e || e->u.integer <= 0)
		return 0;

	return e->u.integer > CHAT_POLL_MAX ? (uint64_t)CHAT_POLL_MAX :
		(uint64_t)e->u.integer;
}


/**
 * Ask for a run of the engine: nothing while chat is off; after the
 * request in flight when one is out; otherwise the timer is (re)armed
 *
 * @param delay  [ms] (scaled by the test divisor)
 */
void chat_schedule(uint64_t delay)
{
	if (!chat.inited || !chat.enabled)
		return;

	if (chat.busy) {
		chat.again = true;
		return;
	}

	tmr_start(&chat.tmr, timescale_ms(delay), chat_tick, NULL);
}


/**
 * End a run: on success the next run follows at once when one was asked
 * for or ops wait, else after the poll interval; on failure after the
 * back-off (5 s doubling to 300 s)
 *
 * @param ok  The run succeeded
 */
void chat_run_end(bool ok)
{
	uint64_t poll_s;

	chat.busy = false;
	(void)chat_save();

	if (!ok) {
		chat.backoff = chat.backoff ? chat.backoff * 2 :
			(uint32_t)CHAT_BACKOFF_MIN;
		if (chat.backoff > CHAT_BACKOFF_MAX)
			chat.backoff = CHAT_BACKOFF_MAX;
		tmr_start(&chat.tmr,
			  timescale_ms((uint64_t)chat.backoff * 1000),
			  chat_tick, NULL);
		return;
	}

	chat.backoff = 0;
	if (chat.again || !chat.ops.empty()) {
		chat.again = false;
		tmr_start(&chat.tmr, 0, chat_tick, NULL);
		return;
	}

	poll_s = poll_interval();
	if (poll_s)
		tmr_start(&chat.tmr, timescale_ms(poll_s * 1000), chat_tick,
			  NULL);
	else
		tmr_cancel(&chat.tmr);
}


/* An op went through: the next op, or the poll, at once */
static void run_next(void)
{
	chat.busy = false;
	chat.backoff = 0;
	chat.again = false;
	tmr_start(&chat.tmr, 0, chat_tick, NULL);
}


/**
 * Whether a reply is to be read: one to a request started before a reset
 * belongs to the forgotten identity, and a revoked device stops here
 *
 * @return true when the reply is this engine's
 */
bool chat_reply_ours(uint16_t status, const struct odict *body, void *arg)
{
	if (!chat.inited || (uint32_t)(uintptr_t)arg != chat.gen)
		return false;

	if (prov_check_revoked(status, body)) {
		chat.busy = false;
		return false;
	}

	return true;
}


static void op_pop(void)
{
	if (chat.ops.empty())
		return;

	mem_deref(chat.ops.front());
	chat.ops.pop_front();
}


/**
 * Refuse the first op: "chat.failed", a refused send's local message
 * removed, the op dropped, unread recounted; the run ends as a success
 *
 * @param op       The op (first in the queue)
 * @param code     Error code, NULL for "failed"
 * @param message  Error text, or NULL
 */
void chat_op_refused(const struct odict *op, const char *code,
		     const char *message)
{
	const char *id = chat_text(op, "id"), *name = chat_text(op, "op");

	warning("chat: send %s refused: %s\n", id,
		message ? message : (code ? code : "failed"));
	chat_emit_failed(id, name, code, message);

	if (!strcmp(name, "send"))
		chat_message_remove(id);

	op_pop();
	chat_update_unread();
	chat_run_end(true);
}


static bool is_transient(int err, uint16_t status)
{
	return err || !status || status >= 500 || status == 401 ||
		status == 408 || status == 425 || status == 429;
}


/* The server's conversation of an answered send that the store does not
   hold yet: made, and the placeholder of the op's peer hands over its
   members and messages */
static struct ChatConversation *first_conversation(const struct odict *op,
						   const char *id)
{
	const char *to = chat_text(op, "to"), *from = chat_text(op, "from");
	struct ChatConversation *c = NULL, *ph;
	struct odict *obj = NULL;
	char name[CHAT_CONV_ID_MAX + 1];
	int err;

	err  = odict_alloc(&obj, CHAT_HASH);
	err |= odict_entry_add(obj, "id", ODICT_STRING, id);
	err |= odict_entry_add(obj, "kind", ODICT_STRING, "direct");
	if (*from)
		err |= odict_entry_add(obj, "as", ODICT_STRING, from);
	if (!err)
		err = chat_conversation_new(&c, id, obj);
	mem_deref(obj);
	if (err)
		return NULL;

	if (!*to || chat_placeholder_name(name, sizeof(name), to, from))
		return c;

	ph = chat_conversation_find(name);
	if (ph) {
		const struct odict_entry *m = odict_get_type(
			ph->obj, ODICT_ARRAY, "members");

		if (m)
			(void)odict_entry_add(c->obj, "members", ODICT_ARRAY,
					      m->u.odict);
		chat_conversation_move(c, ph);
		chat_conversation_destroy(ph);
	}

	return c;
}


/* Later ops to the same peer as the same own address learn the server's
   conversation id */
static void ops_learn(const struct odict *op, const char *id)
{
	const char *to = chat_text(op, "to"), *from = chat_text(op, "from");

	if (!*to)
		return;

	for (struct odict *o : chat.ops) {
		if (o == op || odict_lookup(o, "conversation") ||
		    strcmp(chat_text(o, "to"), to) ||
		    strcmp(chat_text(o, "from"), from))
			continue;

		(void)chat_set_str(o, "conversation", id);
	}
}


/* A send, edit or delete answered with the server's message */
static void op_message(const struct odict *op, const struct odict *msg)
{
	const char *cid = odict_string(msg, "conversation");
	struct ChatConversation *c;

	if (!cid || !*cid || chat_is_placeholder(cid))
		return;

	c = chat_conversation_find(cid);
	if (!c)
		c = first_conversation(op, cid);
	if (!c)
		return;

	if (chat_message_put(c, msg, NULL))
		warning("chat: answer to %s without a usable message\n",
			chat_text(op, "id"));

	ops_learn(op, cid);
}


/* Whether a status below 400 is the server's taking of the op: a 2xx
   from the service itself, and for a send, edit or delete with the
   server's message (in a conversation of the server) */
static bool taken(const struct odict *op, uint16_t status,
		  const struct odict *body)
{
	const char *cid = body ? odict_string(body, "conversation") : NULL;

	if (status < 200 || status > 299 || prov_reply_unreadable())
		return false;

	if (!strcmp(chat_text(op, "op"), "read"))
		return true;

	return body && message_ok(body) && cid && *cid &&
		!chat_is_placeholder(cid);
}


static void op_reply(int err, uint16_t status, struct odict *body,
		     const struct pl *etag, void *arg)
{
	const struct odict_entry *e;
	struct odict *op;
	(void)etag;

	if (!chat_reply_ours(status, body, arg) || chat.ops.empty())
		return;

	op = chat.ops.front();

	if (is_transient(err, status)) {
		warning("chat: %s %s failed (%m, %u)\n", chat_text(op, "op"),
			chat_text(op, "id"), err, status);
		chat_run_end(false);
		return;
	}

	if (status >= 400) {
		e = body ? odict_get_type(body, ODICT_OBJECT, "error") : NULL;
		chat_op_refused(op, e ? odict_string(e->u.odict, "code") : NULL,
				e ? odict_string(e->u.odict, "message") : NULL);
		return;
	}

	/* a portal's page, a redirect or an empty answer is not the
	   service's: the op goes again with the same id, which the server
	   takes once */
	if (!taken(op, status, body)) {
		warning("chat: %s %s: answer %u without the server's message, "
			"again later\n", chat_text(op, "op"),
			chat_text(op, "id"), status);
		chat_run_end(false);
		return;
	}

	if (strcmp(chat_text(op, "op"), "read"))
		op_message(op, body);

	op_pop();
	chat_update_unread();
	run_next();
}


/* The body of the POST of an op "send" */
static int send_body(struct odict **bp, const struct odict *op)
{
	const char *conv = chat_text(op, "conversation");
	struct odict *b = NULL, *ids = NULL;
	std::vector<const struct odict *> files = json_objects(op, "files");
	int err;

	err = odict_alloc(&b, CHAT_HASH);
	if (err)
		return err;

	if (!files.empty()) {
		err = odict_alloc(&ids, CHAT_HASH);
		for (const struct odict *f : files) {
			if (!err)
				err = chat_array_add(ids, ODICT_STRING,
						     chat_text(f, "id"));
		}
		if (!err)
			err = odict_entry_add(b, "attachments", ODICT_ARRAY,
					      ids);
		mem_deref(ids);
	}

	err |= odict_entry_add(b, "id", ODICT_STRING, chat_text(op, "id"));
	if (*conv && !chat_is_placeholder(conv))
		err |= odict_entry_add(b, "conversation", ODICT_STRING, conv);
	else
		err |= odict_entry_add(b, "to", ODICT_STRING,
				       chat_text(op, "to"));
	err |= odict_entry_add(b, "body", ODICT_STRING, chat_text(op, "body"));
	if (odict_string(op, "from"))
		err |= odict_entry_add(b, "from", ODICT_STRING,
				       chat_text(op, "from"));

	if (err)
		mem_deref(b);
	else
		*bp = b;

	return err;
}


static bool files_pending(const struct odict *op)
{
	for (const struct odict *f : json_objects(op, "files")) {
		const struct odict_entry *d = odict_get_type(f, ODICT_BOOL,
							     "done");

		if (!d || !d->u.boolean)
			return true;
	}

	return false;
}


/* Send the first op; an op that cannot be expressed is dropped */
static void send_op(struct odict *op)
{
	const char *name = chat_text(op, "op");
	void *arg = (void *)(uintptr_t)chat.gen;
	struct odict *body = NULL;
	char path[512];
	int err;

	if (!strcmp(name, "send")) {
		if (files_pending(op)) {
			chat_upload_next(op);
			return;
		}
		err = send_body(&body, op);
		if (!err)
			err = prov_api_request("POST", "/v1/chat/messages",
					       body, op_reply, arg);
	}
	else if (!strcmp(name, "edit") || !strcmp(name, "delete")) {
		if (prov_path_append(path, sizeof(path), "/v1/chat/messages/",
				     chat_text(op, "id")))
			goto drop;
		err = 0;
		if (*name == 'e') {
			err  = odict_alloc(&body, 4);
			err |= odict_entry_add(body, "body", ODICT_STRING,
					       chat_text(op, "body"));
		}
		if (!err)
			err = prov_api_request(*name == 'e' ? "PATCH" :
					       "DELETE", path, body, op_reply,
					       arg);
	}
	else if (!strcmp(name, "read")) {
		if (prov_path_append(path, sizeof(path) - 8, "/v1/chat/",
				     chat_text(op, "conversation")) ||
		    chat_is_placeholder(chat_text(op, "conversation")))
			goto drop;
		strcat(path, "/read");
		err  = odict_alloc(&body, 4);
		err |= odict_entry_add(body, "seq", ODICT_INT,
				       (int64_t)chat_uint(op, "seq"));
		if (!err)
			err = prov_api_request("POST", path, body, op_reply,
					       arg);
	}
	else {
		goto drop;
	}

	mem_deref(body);
	if (err) {
		debug("chat: %s not sent (%m)\n", name, err);
		chat_run_end(false);
	}
	return;

 drop:
	warning("chat: op %s %s dropped\n", name, chat_text(op, "id"));
	op_pop();
	(void)chat_save();
	poll();
}


/**
 * The engine's timer: nothing while chat is off or a request is out;
 * otherwise the first queued op goes out, or the poll when none waits
 *
 * @param arg  Unused
 */
void chat_tick(void *arg)
{
	(void)arg;

	if (!chat.inited || !chat.enabled || chat.busy)
		return;

	chat.busy = true;

	if (chat.ops.empty())
		poll();
	else
		send_op(chat.ops.front());
}


/* A member that, when present, must have this type */
static bool type_ok(const struct odict *o, const char *name,
		    enum odict_type type)
{
	const struct odict_entry *e = odict_lookup(o, name);

	return !e || e->type == type;
}


/* The checks of a poll answer before anything of it is used; single
   conversations and messages that are unusable are left out later */
static bool poll_body_ok(const struct odict *body)
{
	const struct odict_entry *e = odict_lookup(body, "cursor");
	const char *me = odict_string(body, "me");

	if (e && (e->type != ODICT_INT || e->u.integer < 0))
		return false;

	if (me && strlen(me) > CHAT_ADDR_MAX)
		return false;

	return type_ok(body, "me", ODICT_STRING) &&
		type_ok(body, "mine", ODICT_ARRAY) &&
		type_ok(body, "conversations", ODICT_ARRAY);
}


static void poll_reply(int err, uint16_t status, struct odict *body,
		       const struct pl *etag, void *arg)
{
	const struct odict_entry *e;
	bool notify;
	(void)etag;

	if (!chat_reply_ours(status, body, arg))
		return;

	if (!err && status == 403) {
		warning("chat: poll refused (403): chat off\n");
		chat.enabled = false;
		chat.busy = false;
		tmr_cancel(&chat.tmr);
		(void)chat_save();
		chat_emit_changed();
		return;
	}

	if (err || status != 200 || !body || !poll_body_ok(body)) {
		warning("chat: poll failed (%m, %u)\n", err, status);
		chat_run_end(false);
		return;
	}

	notify = chat.synced;

	if (odict_string(body, "me"))
		chat.me = odict_string(body, "me");
	e = odict_get_type(body, ODICT_ARRAY, "mine");
	chat_set_mine(e ? e->u.odict : NULL);

	for (const struct odict *sc : json_objects(body, "conversations"))
		(void)chat_conversation_merge(sc, notify);

	chat.cursor = chat_uint(body, "cursor");
	chat.synced = true;

	/* the new messages are announced once the ops file knows they were:
	   a kill before the history is written does not announce them
	   twice */
	chat_recount();
	(void)chat_save();
	for (struct odict *ev : chat.news)
		core_event_emit(ev);
	chat.news.clear();
	chat_emit_changed();

	debug("chat: polled, cursor %llu, %zu conversations\n",
	      (unsigned long long)chat.cursor, chat.convs.size());
	chat_run_end(true);
}


/* GET "/v1/chat?since=%llu" with the cursor; in flight is already set */
static void poll(void)
{
	char path[64];
	int err;

	(void)re_snprintf(path, sizeof(path), "/v1/chat?since=%llu",
			  (unsigned long long)chat.cursor);

	/* the first poll of a long-used account brings its whole history:
	   more than other answers, yet still bounded */
	err = prov_api_request_max("GET", path, NULL, CHAT_POLL_BODY_MAX,
				   poll_reply, (void *)(uintptr_t)chat.gen);
	if (err) {
		debug("chat: poll not sent (%m)\n", err);
		chat_run_end(false);
	}
}


/* A "chat.message" for a message of another, unless one was announced
   for it (or a later one of its conversation) before; emitted after the
   poll's save */
static void announce(const struct ChatConversation *c,
		     const struct odict *msg)
{
	struct odict *ev = NULL, *m = NULL;
	const uint64_t seq = chat_uint(msg, "seq");
	int err;

	try {
		auto it = chat.announced.find(c->id);

		if (it != chat.announced.end() && seq && seq <= it->second)
			return;
		if (it == chat.announced.end() && seq)
			chat.announced.emplace(c->id, seq);
		else if (seq)
			it->second = seq;
		chat.news.reserve(chat.news.size() + 1);
	}
	catch (const std::bad_alloc &) {
		return;
	}

	if (core_event_new(&ev, "chat.message"))
		return;

	err  = chat_message_json(&m, msg);
	err |= odict_entry_add(ev, "conversation", ODICT_STRING,
			       c->id.c_str());
	err |= odict_entry_add(ev, "as", ODICT_STRING,
			       chat_conversation_as(c));
	if (!err)
		err = odict_entry_add(ev, "message", ODICT_OBJECT, m);
	mem_deref(m);

	if (err)
		mem_deref(ev);
	else
		chat.news.push_back(ev);
}


/* A server message worth putting in: a usable id and, when given, a
   count as its seq */
static bool message_ok(const struct odict *m)
{
	const char *id = odict_string(m, "id");

	return id && *id && strlen(id) <= CHAT_MSG_ID_MAX &&
		type_ok(m, "seq", ODICT_INT) && !(odict_lookup(m, "seq") &&
		  odict_lookup(m, "seq")->u.integer < 0);
}


/* An edit or delete of that message still waits in the queue: the held
   copy has the user's change, a poll's copy is older than it */
static bool change_queued(const char *id)
{
	for (const struct odict *op : chat.ops) {
		const char *kind = odict_string(op, "op");

		if (kind && (!strcmp(kind, "edit") || !strcmp(kind, "delete")) &&
		    !str_casecmp(odict_string(op, "id"), id))
			return true;
	}

	return false;
}


/**
 * Merge one conversation of a poll: its object replaces the stored one,
 * the placeholder that named it before hands over its messages, and its
 * messages are put in
 *
 * @param sc      The server's conversation object
 * @param notify  Emit "chat.message" for new messages of others
 *
 * @return 0 if success, EINVAL for an unusable id, ENOMEM
 */
int chat_conversation_merge(const struct odict *sc, bool notify)
{
	const char *id = odict_string(sc, "id"), *peer;
	struct ChatConversation *c, *ph;
	struct odict *obj = NULL;
	char name[CHAT_CONV_ID_MAX + 1];
	int err;

	/* "new:" names only exist on this computer */
	if (!id || !*id || strlen(id) > CHAT_CONV_ID_MAX ||
	    chat_is_placeholder(id))
		return EINVAL;

	err = json_copy(&obj, sc);
	if (err)
		return err;
	odict_entry_del(obj, "messages");
	odict_entry_del(obj, "more");

	c = chat_conversation_find(id);
	if (c) {
		/* a poll that left before a local "chat.read" must not take
		   the read mark back: the read op follows it */
		const uint64_t read = chat_uint(c->obj, "read_seq");

		if (read > chat_uint(obj, "read_seq"))
			err = chat_set_int(obj, "read_seq", (int64_t)read);
		mem_deref(c->obj);
		c->obj = (struct odict *)mem_ref(obj);
	}
	else {
		err = chat_conversation_new(&c, id, obj);
	}
	mem_deref(obj);
	if (err)
		return err;

	peer = chat_conversation_peer(c);
	if (peer && !chat_placeholder_name(name, sizeof(name), peer,
					   chat_conversation_as(c))) {
		ph = chat_conversation_find(name);
		if (ph && ph != c) {
			chat_conversation_move(c, ph);
			chat_conversation_destroy(ph);
		}
	}

	for (const struct odict *m : json_objects(sc, "messages")) {
		const struct odict_entry *d;
		bool isnew = false;

		if (!message_ok(m) || change_queued(odict_string(m, "id")) ||
		    chat_message_put(c, m, &isnew))
			continue;

		d = odict_get_type(m, ODICT_BOOL, "deleted");
		if (notify && isnew && !(d && d->u.boolean) &&
		    !chat_is_own(odict_string(m, "from")))
			announce(c, m);
	}

	return 0;
}
