/**
 * @file contacts_sync.cpp  Two-way sync of the contact books with the
 * provider: queued changes go out to "/v1/contacts/changes" (at most 500 a
 * request), the server's contacts come back page by page from
 * "/v1/contacts?since=" and the changes still queued are laid over them
 *
 * One request at a time; a sync asked for while one is out runs after it.
 * A fetch reply is checked whole before anything of it is applied, so a
 * malformed one changes nothing; records without a usable id and overlays
 * without scope or contact are left out.
 */
#include <string.h>
#include <algorithm>
#include <string>
#include <unordered_map>
#include "baresip.h"
#include "core_int.h"
#include "prov/prov.h"
#include "runtime/timescale.h"
#include "runtime/store.h"
#include "runtime/json.h"
#include "contacts.h"
#include "contacts_int.h"


static void fetch(uint64_t since);


static void step(void *arg);


/**
 * Ask for a sync in delay ms, or after the request in flight
 *
 * @param delay  [ms] (scaled by the test divisor)
 */
void contacts_sync_arm(uint64_t delay)
{
	if (!ct.inited || !ct.enabled)
		return;

	if (ct.busy) {
		ct.again = true;
		return;
	}

	tmr_start(&ct.tmr_sync, timescale_ms(delay), step, NULL);
}


/* Forget the sync in progress: replies still out are dropped */
void contacts_sync_cancel(void)
{
	tmr_cancel(&ct.tmr_sync);
	ct.busy = false;
	ct.again = false;
	ct.refetch = false;
	ct.sent = 0;
	ct.backoff = 0;
	++ct.gen;
}


/* 15 s, doubled at each failure up to 300 s */
static void back_off(void)
{
	ct.backoff = ct.backoff ? ct.backoff * 2 :
		(uint32_t)CONTACTS_BACKOFF_MIN;
	if (ct.backoff > CONTACTS_BACKOFF_MAX)
		ct.backoff = CONTACTS_BACKOFF_MAX;

	tmr_start(&ct.tmr_sync, timescale_ms((uint64_t)ct.backoff * 1000),
		  step, NULL);
}


/* A request that failed or could not start: the queue stays, and the
   book a run of pages left is told */
static void failed(void)
{
	contacts_changed_flush();
	ct.busy = false;
	(void)contacts_save();
	back_off();
}


static bool is_book_here(const struct odict *rec)
{
	const char *b = contacts_text(rec, "book");

	return !*b || !strcmp(b, "personal") || !strcmp(b, "device");
}


/* The save left to the next turn (by the first sync or a fetch's last
   page), unless something saved meanwhile */
static void save_owed(void *arg)
{
	(void)arg;

	if (!ct.inited)
		return;

	if (ct.save_owed)
		(void)contacts_save();

	/* a completed fetch is told once its book is on its way, and the
	   event's room its pages took is given back */
	if (ct.fetched) {
		ct.fetched = false;
		info("contacts: %zu contacts, seq %llu\n", ct.contacts.size(),
		     (unsigned long long)ct.seq);
		contacts_event_trim();
	}
}


/* Leave the save to the next turn of the loop. The loop runs the timers
   that are due right after the sockets' handlers: from a reply's handler
   the save waits a millisecond, so that commands that came meanwhile are
   taken first. */
static void save_soon(bool from_reply)
{
	ct.save_owed = true;
	ct.fetched = ct.fetched || from_reply;
	tmr_start(&ct.tmr_save, from_reply ? 1 : 0, save_owed, NULL);
}


/* The first sync: the contacts of this computer go to the server as
   imports, after the changes already queued (saved at the next turn) */
static int first_sync(void)
{
	for (struct odict *c : ct.contacts) {
		struct odict *ch = NULL;
		int err;

		if (!is_book_here(c))
			continue;

		err = contacts_change_create(&ch, c, true);
		if (!err)
			err = contacts_queue(ch, c);
		mem_deref(ch);
		if (err)
			return err;
	}

	ct.synced = true;
	ct.seq = 0;
	save_soon(false);
	return 0;
}


static void post_reply(int err, uint16_t status, struct odict *body,
		       const struct pl *etag, void *arg);


static void post(void)
{
	const size_t n = std::min(ct.queue.size(), (size_t)CONTACTS_BATCH);
	struct odict *body = NULL, *arr = NULL;
	int err;

	err  = odict_alloc(&body, 4);
	err |= odict_alloc(&arr, contacts_hash_size(n));
	for (size_t i = 0; i < n && !err; i++)
		err = contacts_array_add(arr, "o", ct.queue[i].change);
	if (!err)
		err = odict_entry_add(body, "changes", ODICT_ARRAY, arr);
	if (!err)
		err = prov_api_request("POST", "/v1/contacts/changes", body,
				       post_reply, (void *)(uintptr_t)ct.gen);
	mem_deref(arr);
	mem_deref(body);

	if (err) {
		debug("contacts: post not sent (%m)\n", err);
		failed();
		return;
	}

	ct.sent = n;
}


/* The sync timer: one step while enabled and nothing is out */
static void step(void *arg)
{
	(void)arg;

	if (!ct.inited || !ct.enabled || ct.busy)
		return;

	ct.busy = true;
	ct.again = false;

	if (!ct.synced) {
		int err = first_sync();

		if (err) {
			warning("contacts: first sync not queued (%m)\n", err);
			failed();
			return;
		}

		/* the save and the first post go out at the next turns:
		   commands that came while a large book was queued are
		   answered between them */
		ct.busy = false;
		contacts_sync_arm(0);
		return;
	}

	if (ct.save_owed) {
		(void)contacts_save();
		ct.busy = false;
		contacts_sync_arm(0);
		return;
	}

	/* a full fetch a post reply asked for is still owed */
	if (ct.queue.empty()) {
		fetch(ct.refetch ? 0 : ct.seq);
		ct.refetch = false;
	}
	else {
		post();
	}
}


static void emit_rejected(const struct odict *r)
{
	static const char *members[] = {"id", "code", "message"};
	struct odict *ev = NULL;
	int err = 0;

	if (core_event_new(&ev, "contacts.rejected"))
		return;

	for (const char *m : members) {
		const char *s = odict_string(r, m);

		if (s)
			err |= odict_entry_add(ev, m, ODICT_STRING, s);
	}

	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/* Rejections and accepted changes that were lost or merged: both ask for
   a full fetch */
static void read_outcome(const struct odict *body)
{
	const struct odict_entry *e;

	e = odict_get_type(body, ODICT_ARRAY, "rejected");
	for (const struct le *le = e ? e->u.odict->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		ct.refetch = true;
		if (x->type == ODICT_OBJECT)
			emit_rejected(x->u.odict);
	}

	for (const struct odict *a : contacts_objects(body, "accepted")) {
		if (odict_get_type(a, ODICT_ARRAY, "lost") ||
		    odict_get_type(a, ODICT_STRING, "merged_into"))
			ct.refetch = true;
	}
}


/* Whether a reply is to be read: one to a request started before a reset
   belongs to the forgotten identity, and a revoked device stops here */
static bool reply_ours(uint16_t status, const struct odict *body, void *arg)
{
	if (!ct.inited || (uint32_t)(uintptr_t)arg != ct.gen)
		return false;

	if (prov_check_revoked(status, body)) {
		ct.busy = false;
		return false;
	}

	return true;
}


static void post_reply(int err, uint16_t status, struct odict *body,
		       const struct pl *etag, void *arg)
{
	size_t n;
	(void)etag;

	if (!reply_ours(status, body, arg))
		return;

	if (err || status != 200 || !body) {
		warning("contacts: post failed (%m, %u)\n", err, status);
		failed();
		return;
	}

	n = ct.sent < ct.queue.size() ? ct.sent : ct.queue.size();
	for (size_t i = 0; i < n; i++) {
		mem_deref(ct.queue[i].change);
		mem_deref(ct.queue[i].local);
	}
	ct.queue.erase(ct.queue.begin(), ct.queue.begin() + n);
	ct.sent = 0;

	read_outcome(body);

	/* what the server took is never sent again, even after a kill */
	(void)contacts_save();

	/* more to send, or the service was turned off meanwhile */
	if (!ct.queue.empty() || !ct.enabled) {
		ct.busy = false;
		contacts_sync_arm(0);
		return;
	}

	if (ct.refetch) {
		ct.refetch = false;
		fetch(0);
	}
	else {
		fetch(ct.seq);
	}
}


/* A member that, when present, must have this type */
static bool type_ok(const struct odict *o, const char *name,
		    enum odict_type type)
{
	const struct odict_entry *e = odict_lookup(o, name);

	return !e || e->type == type;
}


/* The checks of a fetch reply before anything of it is used */
static int reply_check(const struct odict *body, uint64_t *seqp)
{
	const struct odict_entry *e = odict_lookup(body, "seq");

	if (e && (e->type != ODICT_INT || e->u.integer < 0))
		return EBADMSG;

	if (!type_ok(body, "full", ODICT_BOOL) ||
	    !type_ok(body, "more", ODICT_BOOL) ||
	    !type_ok(body, "contacts", ODICT_ARRAY) ||
	    !type_ok(body, "overlays", ODICT_ARRAY) ||
	    !type_ok(body, "books", ODICT_ARRAY) ||
	    !type_ok(body, "placements", ODICT_ARRAY) ||
	    !type_ok(body, "capabilities", ODICT_OBJECT))
		return EBADMSG;

	*seqp = e ? (uint64_t)e->u.integer : 0;
	return 0;
}


static bool flag(const struct odict *o, const char *name)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_BOOL, name);

	return e && e->u.boolean;
}


/** The contact list while a page is applied: removals leave holes that
    are closed at the end, so each id is found in constant time */
class Book {
public:
	Book()
	{
		for (size_t i = 0; i < ct.contacts.size(); i++)
			index[contacts_text(ct.contacts[i], "id")] = i;
	}

	~Book()
	{
		size_t j = 0;

		for (size_t i = 0; i < ct.contacts.size(); i++) {
			if (ct.contacts[i])
				ct.contacts[j++] = ct.contacts[i];
		}
		ct.contacts.resize(j);
		contacts_reindex();
	}

	void remove(const char *id)
	{
		auto it = index.find(id);

		if (it == index.end())
			return;

		ct.contacts[it->second] =
			(struct odict *)mem_deref(ct.contacts[it->second]);
		index.erase(it);
	}

	void store(const struct odict *rec)
	{
		const char *id = contacts_text(rec, "id");
		auto it = index.find(id);

		if (it != index.end()) {
			mem_deref(ct.contacts[it->second]);
			ct.contacts[it->second] =
				(struct odict *)mem_ref((void *)rec);
			return;
		}

		ct.contacts.push_back((struct odict *)mem_ref((void *)rec));
		index[id] = ct.contacts.size() - 1;
	}

private:
	std::unordered_map<std::string, size_t> index;
};


static bool id_ok(const char *id)
{
	return id && *id && strlen(id) <= CONTACTS_ID_MAX;
}


static void replace(struct odict **held, const struct odict *body,
		    const char *name, enum odict_type type)
{
	const struct odict_entry *e = odict_get_type(body, type, name);

	if (!e)
		return;

	mem_deref(*held);
	*held = (struct odict *)mem_ref(e->u.odict);
}


static void lay_queue(Book &book);


/* Steps 3 to 8 of a fetch page: the reply, then the queue laid over it */
static void apply_page(const struct odict *body)
{
	if (flag(body, "full")) {
		for (struct odict *c : ct.contacts)
			mem_deref(c);
		ct.contacts.clear();
		contacts_reindex();
		for (auto &kv : ct.overlays)
			mem_deref(kv.second);
		ct.overlays.clear();
	}

	for (const struct odict *ov : contacts_objects(body, "overlays"))
		(void)contacts_apply_overlay(ov);

	replace(&ct.placements, body, "placements", ODICT_ARRAY);
	replace(&ct.capabilities, body, "capabilities", ODICT_OBJECT);

	Book book;
	const std::vector<const struct odict *> recs =
		contacts_objects(body, "contacts");

	for (const struct odict *c : recs) {
		const char *id = odict_string(c, "id");

		if (!id_ok(id))
			continue;

		if (flag(c, "deleted"))
			book.remove(id);
		else
			book.store(c);
	}

	contacts_texts_warm(recs);

	replace(&ct.books, body, "books", ODICT_ARRAY);

	lay_queue(book);
}


/* Local edits the server has not confirmed stay visible: each queued
   change laid over the book */
static void lay_queue(Book &book)
{
	for (const struct contacts_qel &q : ct.queue) {
		const char *op = contacts_text(q.change, "op");
		const struct odict_entry *ov;

		if (!strcmp(op, "overlay")) {
			ov = odict_get_type(q.change, ODICT_OBJECT, "overlay");
			if (ov)
				(void)contacts_apply_overlay(ov->u.odict);
		}
		else if (q.local) {
			if (id_ok(odict_string(q.local, "id")))
				book.store(q.local);
		}
		else {
			book.remove(contacts_text(q.change, "id"));
		}
	}
}


/**
 * Lay the queued changes over the book (the journal of the changes read
 * at start over a book written before them)
 */
void contacts_lay_queue(void)
{
	Book book;

	/* the local changes of an unsynced book first: none is queued */
	for (const struct contacts_qel &q : ct.unsaved) {
		if (q.local)
			book.store(q.local);
		else
			book.remove(contacts_text(q.change, "id"));
	}
	lay_queue(book);
}


/**
 * Apply one fetch page: checked whole first, then the reply and the queue
 * laid over it; seq moves and "contacts.changed" is emitted. Nothing is
 * saved here.
 *
 * @param body  Reply body
 *
 * @return 0 if success, EBADMSG for a malformed reply (nothing changed),
 *         ENOMEM
 */
int contacts_page_apply(const struct odict *body)
{
	uint64_t seq = 0;
	int err;

	err = reply_check(body, &seq);
	if (err)
		return err;

	try {
		apply_page(body);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}
	contacts_texts_prune();

	ct.seq = seq;
	/* the last page's event at once; those of a run that goes on
	   paced */
	if (flag(body, "more"))
		contacts_changed_paced();
	else
		contacts_changed();
	return 0;
}


static void fetch_reply(int err, uint16_t status, struct odict *body,
			const struct pl *etag, void *arg)
{
	(void)etag;

	if (!reply_ours(status, body, arg))
		return;

	/* the service is not offered: off until the next configuration */
	if (!err && status == 404) {
		ct.enabled = false;
		ct.busy = false;
		return;
	}

	if (!err && (status != 200 || !body))
		err = EPROTO;
	if (!err)
		err = contacts_page_apply(body);
	if (err) {
		warning("contacts: fetch failed (%m, %u)\n", err, status);
		failed();
		return;
	}

	/* the next page at once; a server that does not move its counter
	   would otherwise be asked the same page for ever */
	if (flag(body, "more")) {
		if (ct.seq > ct.since) {
			fetch(ct.seq);
			return;
		}
		warning("contacts: more pages at the same seq %llu\n",
			(unsigned long long)ct.seq);
		contacts_changed_flush();
	}

	/* the whole book is saved at the next turn: commands that came
	   while the last page was applied are answered first */
	ct.busy = false;
	ct.backoff = 0;
	save_soon(true);

	if (ct.again || !ct.queue.empty()) {
		ct.again = false;
		contacts_sync_arm(0);
	}
}


/* GET "/v1/contacts?since=%llu"; in flight is already set */
static void fetch(uint64_t since)
{
	char path[64];
	int err;

	(void)re_snprintf(path, sizeof(path), "/v1/contacts?since=%llu",
			  (unsigned long long)since);

	err = prov_api_request("GET", path, NULL, fetch_reply,
			       (void *)(uintptr_t)ct.gen);
	if (err) {
		debug("contacts: fetch not sent (%m)\n", err);
		failed();
		return;
	}

	ct.since = since;
}


/**
 * Apply a provisioned configuration: a number "contacts_seq" (0 counts)
 * enables the sync, which runs now when the counter moved, the first sync
 * is due or changes wait
 *
 * @param config  The configuration, an empty object when provisioning
 *                stops
 */
void contacts_apply_config(const struct odict *config)
{
	const struct odict_entry *e;

	if (!ct.inited)
		return;

	e = config ? odict_get_type(config, ODICT_INT, "contacts_seq") : NULL;

	/* the book is still read: applied once it is */
	if (contacts_config_later(e != NULL, e ? e->u.integer : 0))
		return;

	contacts_config(e != NULL, e ? e->u.integer : 0);
}


/**
 * Apply the configuration's counter to the loaded book
 *
 * @param on   The configuration has "contacts_seq"
 * @param seq  Its value
 */
void contacts_config(bool on, int64_t seq)
{
	const bool was = ct.enabled;

	ct.enabled = on;

	/* "synced" of the list follows enabled */
	if (ct.enabled != was)
		contacts_changed();

	if (!ct.enabled) {
		tmr_cancel(&ct.tmr_sync);
		return;
	}

	if ((uint64_t)seq != ct.seq || !ct.synced || !ct.queue.empty())
		contacts_sync_arm(0);
}


/**
 * The device identity changed or was forgotten: the sync stops; once
 * synced, the server's data and the queue go and "contacts.json" and
 * "contacts-queue.json" are removed. Contacts never handed to a server
 * stay.
 */
void contacts_reset(void)
{
	if (!ct.inited)
		return;

	contacts_wait_loaded();
	contacts_sync_cancel();
	ct.enabled = false;

	if (!ct.synced)
		return;

	tmr_cancel(&ct.tmr_save);
	ct.save_owed = false;
	ct.fetched = false;
	contacts_drop_all();
	(void)store_remove(CONTACTS_QUEUE_FILE);
	(void)store_remove(CONTACTS_FILE);
	contacts_changed();
}
