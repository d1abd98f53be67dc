/**
 * @file sms_convo.cpp  Text messages: the conversations kept in memory,
 * what the sockets' frames do to them, and the search over the mailboxes
 *
 * A conversation is one mailbox and one remote number. Its messages are
 * held oldest first by sort time, at most SMS_MSGS_MAX; a server message
 * is matched to a held one by its server id and by the client id of a
 * message sent from here, so the server's copy replaces the local one.
 * The search over the mailboxes is in sms_search.cpp.
 */
#include <string.h>
#include <time.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "sms_int.h"


enum {
	SETTLE_PAGES_MAX = SMS_MSGS_MAX / SMS_LIMIT,  /* pages asked back */
	SETTLE_SKEW_S = 300,   /* clocks of here and the server apart [s] */
};

static std::vector<std::unique_ptr<SmsConversation>> convos;

SmsEntry &SmsEntry::operator=(SmsEntry &&o) noexcept
{
	if (this != &o) {
		mem_deref(msg);
		msg = o.msg;
		o.msg = nullptr;
		id = std::move(o.id);
		cid = std::move(o.cid);
		sort = o.sort;
	}

	return *this;
}


std::vector<std::unique_ptr<SmsConversation>> &sms_convos(void)
{
	return convos;
}


SmsConversation *sms_convo_find(const char *id)
{
	for (auto &c : convos) {
		if (id && c->id == id)
			return c.get();
	}

	return nullptr;
}


/**
 * Find or make the conversation of a mailbox and a remote number
 *
 * @return the conversation, or NULL when the id would be too long
 */
SmsConversation *sms_convo_get(const char *did, const char *remote)
{
	std::string id = std::string("sms:") + did + "/" + remote;

	if (id.size() > SMS_CONVO_ID_MAX)
		return nullptr;

	if (SmsConversation *c = sms_convo_find(id.c_str()))
		return c;

	auto c = std::make_unique<SmsConversation>();
	c->id = id;
	c->did = did;
	c->remote = remote;
	convos.push_back(std::move(c));

	return convos.back().get();
}


int64_t sms_unread_total(void)
{
	int64_t n = 0;

	for (auto &c : convos)
		n += c->unread;

	return n;
}


void sms_emit_changed(void)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "sms.changed"))
		return;
	if (odict_entry_add(ev, "unread", ODICT_INT, sms_unread_total()))
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


void sms_convo_clear(void)
{
	convos.clear();
}


/** Drops the conversations of numbers that are no longer mailboxes */
void sms_convo_prune(void)
{
	std::erase_if(convos, [](const auto &c) {
		return !sms_find_box(c->did.c_str());
	});
}


/*
 * Messages
 */

static int attachments_of(struct odict *msg, const struct odict *m)
{
	const struct odict_entry *arr = odict_get_type(m, ODICT_ARRAY,
						       "attachments");
	struct odict *out = NULL;
	struct le *le;
	int err;

	err = odict_alloc(&out, 4);
	for (le = arr ? arr->u.odict->lst.head : NULL; le && !err;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		struct odict *a = NULL;
		double size = 0;

		if (e->type != ODICT_OBJECT ||
		    !odict_string(e->u.odict, "url"))
			continue;

		(void)sms_json_number(e->u.odict, "size", &size);
		err = odict_alloc(&a, 4);
		if (err)
			break;
		err  = odict_entry_add(a, "url", ODICT_STRING,
				       odict_string(e->u.odict, "url"));
		err |= odict_entry_add(a, "name", ODICT_STRING,
				       sms_json_text(e->u.odict, "filename"));
		err |= odict_entry_add(a, "type", ODICT_STRING,
				       sms_json_text(e->u.odict, "mime_type"));
		err |= odict_entry_add(a, "size", ODICT_INT, (int64_t)size);
		if (!err)
			err = odict_entry_add(out, "", ODICT_OBJECT, a);
		mem_deref(a);
	}
	if (!err)
		err = odict_entry_add(msg, "attachments", ODICT_ARRAY, out);

	mem_deref(out);
	return err;
}


/* The SmsMessage of a server message */
static int message_of(struct odict **msgp, const struct odict *m,
		      double *sortp)
{
	const struct odict_entry *rd = odict_lookup(m, "ts_read");
	struct odict *msg = NULL;
	double created = 0;
	int err;

	(void)sms_json_number(m, "created", &created);
	*sortp = created;

	err = odict_alloc(&msg, 8);
	if (err)
		return err;

	err  = odict_entry_add(msg, "id", ODICT_STRING,
			       sms_json_text(m, "msg_id"));
	err |= odict_entry_add(msg, "out", ODICT_BOOL,
			       !strcmp(sms_json_text(m, "direction"), "out"));
	err |= odict_entry_add(msg, "body", ODICT_STRING,
			       sms_json_text(m, "body"));
	err |= odict_entry_add(msg, "status", ODICT_STRING,
			       sms_json_text(m, "status"));
	err |= odict_entry_add(msg, "created_at", ODICT_INT,
			       (int64_t)created);
	err |= odict_entry_add(msg, "read", ODICT_BOOL,
			       rd && rd->type != ODICT_NULL);
	if (!err)
		err = attachments_of(msg, m);

	if (err)
		mem_deref(msg);
	else
		*msgp = msg;

	return err;
}


static bool same_json(const struct odict *a, const struct odict *b)
{
	char *ta = NULL, *tb = NULL;
	bool same;

	same = !json_encode_text(&ta, a) && !json_encode_text(&tb, b) &&
		!strcmp(ta, tb);

	mem_deref(ta);
	mem_deref(tb);
	return same;
}


static void index_add(SmsConversation *c, const SmsEntry &e)
{
	c->ids.insert(e.id);
	if (!e.cid.empty())
		c->cids.insert(e.cid);
}


static void index_del(SmsConversation *c, const SmsEntry &e)
{
	c->ids.erase(e.id);
	if (!e.cid.empty())
		c->cids.erase(e.cid);
}


/* Keeps the newest SMS_MSGS_MAX */
static void trim(SmsConversation *c)
{
	while (c->msgs.size() > SMS_MSGS_MAX) {
		index_del(c, c->msgs.front());
		c->msgs.pop_front();
	}
}


static ssize_t find_entry(const SmsConversation *c, const std::string &v,
			  bool by_cid)
{
	if (!(by_cid ? c->cids : c->ids).count(v))
		return -1;

	for (size_t i = 0; i < c->msgs.size(); i++) {
		if ((by_cid ? c->msgs[i].cid : c->msgs[i].id) == v)
			return (ssize_t)i;
	}

	return -1;
}


enum put_result {
	PUT_NONE,        /* not taken, or nothing changed */
	PUT_CHANGED,
	PUT_NEW_IN,      /* a new incoming live message */
};


/* Puts a server message into its conversation; remote is the frame's
   when the message names none */
static enum put_result put_message(const char *did, const struct odict *m,
				   const char *remote_text, bool live,
				   SmsConversation **cp)
{
	const char *id = odict_string(m, "msg_id");
	const char *cid = odict_string(m, "client_uuid");
	char remote[SMS_DID_MAX + 2];
	struct odict *msg = NULL;
	SmsConversation *c;
	ssize_t im, ic = -1;
	double sort;

	if (!str_isset(id) || strlen(id) > SMS_ID_MAX)
		return PUT_NONE;
	if (odict_string(m, "remote"))
		remote_text = odict_string(m, "remote");
	if (!sms_normalise(remote, sizeof(remote), remote_text))
		return PUT_NONE;

	c = sms_convo_get(did, remote);
	if (!c || message_of(&msg, m, &sort))
		return PUT_NONE;
	if (cp)
		*cp = c;

	if (cid && strlen(cid) > SMS_ID_MAX)
		cid = NULL;

	im = find_entry(c, id, false);
	if (str_isset(cid))
		ic = find_entry(c, cid, true);

	if (im < 0 && ic < 0) {
		const bool in = live &&
			!strcmp(sms_json_text(m, "direction"), "in");
		SmsEntry e;
		size_t at = c->msgs.size();

		e.msg = msg;
		e.id = id;
		e.cid = cid ? cid : "";
		e.sort = sort;
		while (at > 0 && c->msgs[at - 1].sort > sort)
			--at;
		index_add(c, e);
		c->msgs.insert(c->msgs.begin() + (ssize_t)at, std::move(e));
		trim(c);

		if (in) {
			++c->unread;
			return PUT_NEW_IN;
		}
		return PUT_CHANGED;
	}

	bool dropped = false;

	if (im >= 0 && ic >= 0 && im != ic) {
		index_del(c, c->msgs[(size_t)ic]);
		c->msgs.erase(c->msgs.begin() + ic);
		if (ic < im)
			--im;
		dropped = true;
	}

	SmsEntry &e = c->msgs[(size_t)(im >= 0 ? im : ic)];

	if (e.cid.empty() && str_isset(cid)) {
		e.cid = cid;
		c->cids.insert(e.cid);
	}

	if (im >= 0 && !dropped && same_json(e.msg, msg)) {
		mem_deref(msg);
		return PUT_NONE;
	}

	mem_deref(e.msg);
	e.msg = msg;
	c->ids.erase(e.id);
	e.id = id;
	c->ids.insert(e.id);
	return PUT_CHANGED;
}


/**
 * Adds a message sent from here as the conversation's newest
 *
 * @param c    Conversation
 * @param msg  SmsMessage (the entry takes a reference)
 * @param cid  Client id (also the entry's id until the server's copy)
 */
void sms_convo_add_local(SmsConversation *c, struct odict *msg,
			 const char *cid)
{
	SmsEntry e;
	struct timespec ts;

	clock_gettime(CLOCK_REALTIME, &ts);
	e.msg = (struct odict *)mem_ref(msg);
	e.id = cid;
	e.cid = cid;
	e.sort = (double)ts.tv_sec + ts.tv_nsec / 1e9;
	index_add(c, e);
	c->msgs.push_back(std::move(e));
	trim(c);
}


/*
 * Events of the frames
 */

static void emit_message(const SmsConversation *c)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "sms.message"))
		return;

	err  = odict_entry_add(ev, "conversation", ODICT_STRING,
			       c->id.c_str());
	err |= odict_entry_add(ev, "message", ODICT_OBJECT,
			       c->msgs.back().msg);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


/**
 * A sent message failed: the first one with that client id is marked
 * "failed"; "sms.failed" and "sms.changed" follow
 *
 * @param cid   Client id (may be empty)
 * @param code  Failure code
 */
void sms_fail(const char *cid, const char *code)
{
	struct odict *ev = NULL;
	bool found = false;
	int err;

	for (auto &c : convos) {
		for (auto &e : c->msgs) {
			if (!str_isset(cid) || e.cid != cid)
				continue;
			odict_entry_del(e.msg, "status");
			odict_entry_del(e.msg, "pending");
			(void)odict_entry_add(e.msg, "status", ODICT_STRING,
					      "failed");
			found = true;
			break;
		}
		if (found)
			break;
	}

	if (!core_event_new(&ev, "sms.failed")) {
		err  = odict_entry_add(ev, "id", ODICT_STRING,
				       cid ? cid : "");
		err |= odict_entry_add(ev, "code", ODICT_STRING, code);
		if (err)
			ev = (struct odict *)mem_deref(ev);
		core_event_emit(ev);
	}

	sms_emit_changed();
}


static void on_msg(struct SmsBox *box, const struct odict *f)
{
	SmsConversation *c = nullptr;

	switch (put_message(box->did, f, NULL, true, &c)) {

	case PUT_NEW_IN:
		emit_message(c);
		sms_emit_changed();
		break;

	case PUT_CHANGED:
		sms_emit_changed();
		break;

	default:
		break;
	}
}


static void on_convo_init(struct SmsBox *box, const struct odict *f)
{
	const struct odict_entry *n = odict_get_type(f, ODICT_INT,
						     "new_msgs");
	SmsConversation *c = nullptr;
	char remote[SMS_DID_MAX + 2];

	(void)put_message(box->did, f, NULL, false, &c);
	if (!c && sms_normalise(remote, sizeof(remote),
				odict_string(f, "remote")))
		c = sms_convo_get(box->did, remote);
	if (c && n && n->u.integer >= 0)
		c->unread = n->u.integer;

	sms_emit_changed();
}


/* A text sent from here, still pending, that is not being uploaded: only
 * the server's copy could settle it */
static bool unconfirmed(const SmsEntry &e)
{
	bool pending = false;

	if (e.cid.empty() || e.id != e.cid)
		return false;
	(void)odict_get_boolean(e.msg, &pending, "pending");

	return pending && !sms_mms_busy(e.cid.c_str());
}


/**
 * While texts wait to be settled after a reconnect: when the page just
 * received does not reach back to the oldest of them, the page before it
 * is asked for. Replies that came while the socket was down may fill
 * whole pages after a text the server holds.
 *
 * @param c     Conversation
 * @param msgs  The page's messages (array), or NULL
 * @param more  The server holds older messages
 *
 * @return true when the settling waits for the page before (asked for
 *         now, or after the reconnect when it could not be sent)
 */
static bool settle_more(SmsConversation *c, const struct odict *msgs,
			bool more)
{
	const char *oldest_id = NULL;
	double oldest = 0, since = -1;
	struct le *le;

	if (!more || !msgs || ++c->settle_pages >= SETTLE_PAGES_MAX)
		return false;

	for (const SmsEntry &e : c->msgs) {
		if (unconfirmed(e) && (since < 0 || e.sort < since))
			since = e.sort;
	}
	if (since < 0)
		return false;

	for (le = msgs->lst.head; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		const char *id;
		double t = 0;

		if (e->type != ODICT_OBJECT)
			continue;
		id = odict_string(e->u.odict, "msg_id");
		if (!str_isset(id) || strlen(id) > SMS_ID_MAX)
			continue;
		(void)sms_json_number(e->u.odict, "created", &t);
		if (!oldest_id || t < oldest) {
			oldest_id = id;
			oldest = t;
		}
	}

	/* the texts' time is this computer's clock: a margin for a server
	   whose clock is behind */
	if (!oldest_id || oldest < since - (double)SETTLE_SKEW_S)
		return false;

	/* when the socket is gone meanwhile, its reconnect settles them */
	c->requesting = false;
	(void)sms_request_msgs(c, oldest_id);
	return true;
}


static void on_msgs_init(struct SmsBox *box, const struct odict *f)
{
	const struct odict_entry *arr = odict_get_type(f, ODICT_ARRAY,
						       "msgs");
	const char *rtext = odict_string(f, "remote");
	char remote[SMS_DID_MAX + 2];
	SmsConversation *c;
	bool more = false;
	struct le *le;

	if (!sms_normalise(remote, sizeof(remote), rtext))
		return;
	c = sms_convo_get(box->did, remote);
	if (!c)
		return;

	for (le = arr ? arr->u.odict->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (e->type == ODICT_OBJECT)
			(void)put_message(box->did, e->u.odict, rtext, false,
					  NULL);
	}

	(void)odict_get_boolean(f, &more, "has_more");
	c->has_more = more;
	c->loaded = true;
	c->requesting = false;

	if (c->settle && !settle_more(c, arr ? arr->u.odict : NULL, more)) {
		/* asked again after a reconnect, back to the texts' time: a
		 * text the server does not hold never reached it */
		std::vector<std::string> lost;

		c->settle = false;
		for (const SmsEntry &e : c->msgs) {
			if (unconfirmed(e))
				lost.push_back(e.cid);
		}
		for (const std::string &cid : lost) {
			info("sms: %s was not sent\n", cid.c_str());
			sms_fail(cid.c_str(), "not_connected");
		}
	}

	sms_emit_changed();
}


static void on_read_ack(struct SmsBox *box, const struct odict *f)
{
	const struct odict_entry *n = odict_get_type(f, ODICT_INT,
						     "unread_remaining");
	char remote[SMS_DID_MAX + 2];
	SmsConversation *c;

	if (!sms_normalise(remote, sizeof(remote), odict_string(f, "remote")))
		return;
	c = sms_convo_get(box->did, remote);
	if (!c || !n)
		return;

	c->unread = n->u.integer >= 0 ? n->u.integer : 0;
	sms_emit_changed();
}


static void on_cmdresult(const struct odict *f)
{
	const char *cmd = odict_string(f, "cmd");
	const char *result = odict_string(f, "result");

	if (!cmd || strcmp(cmd, "send"))
		return;
	if (result && !strcmp(result, "accepted"))
		return;

	sms_fail(odict_string(f, "client_uuid"), "refused");
}


/**
 * A mailbox's socket opened (again): each conversation holding a text
 * sent from here that the server never confirmed is asked for again, and
 * its answer settles that text as sent or failed
 *
 * @param did  Mailbox number
 */
void sms_box_opened(const char *did)
{
	for (auto &c : convos) {
		bool open = false;

		if (c->did != did)
			continue;
		for (const SmsEntry &e : c->msgs)
			open = open || unconfirmed(e);
		if (!open)
			continue;

		c->requesting = false;
		if (!sms_request_msgs(c.get(), NULL)) {
			c->settle = true;
			c->settle_pages = 0;
		}
	}
}


/**
 * A mailbox's socket closed: its pending requests are gone with it
 *
 * @param did  Mailbox number
 */
void sms_box_closed(const char *did)
{
	for (auto &c : convos) {
		if (c->did == did)
			c->requesting = false;
	}

	sms_search_box_closed(did);
}


/**
 * Dispatch a received frame by its "type"
 *
 * @param box    Mailbox whose socket received it
 * @param frame  The decoded JSON object
 */
void sms_dispatch(struct SmsBox *box, const struct odict *frame)
{
	const char *type = odict_string(frame, "type");

	if (!type)
		return;

	if (!strcmp(type, "msg"))
		on_msg(box, frame);
	else if (!strcmp(type, "convo-init"))
		on_convo_init(box, frame);
	else if (!strcmp(type, "msgs-init"))
		on_msgs_init(box, frame);
	else if (!strcmp(type, "read-ack"))
		on_read_ack(box, frame);
	else if (!strcmp(type, "cmdresult"))
		on_cmdresult(frame);
	else if (!strcmp(type, "sms.search"))
		sms_search_answer(box, frame);
}
