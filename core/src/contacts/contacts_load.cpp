/**
 * @file contacts_load.cpp  Contact books at start: "contacts.json" and its
 * journal read on a thread of their own, taken on the core thread, and the
 * commands and the configuration kept meanwhile
 *
 * At load the copy of the higher revision is used: the journal, when it
 * holds more than the book, is laid over it.
 */
#include <string.h>
#include <memory>
#include <string>
#include <vector>
#include "baresip.h"
#include "runtime/store.h"
#include "runtime/json.h"
#include "contacts.h"
#include "contacts_int.h"


static struct odict *member(const struct odict *o, const char *name,
			    enum odict_type type)
{
	const struct odict_entry *e = odict_get_type(o, type, name);

	return e ? (struct odict *)mem_ref(e->u.odict) : NULL;
}


/* The "queue" elements of a file, queued in order */
void contacts_queue_all(const struct odict *o)
{
	for (const struct odict *q : contacts_objects(o, "queue")) {
		const struct odict_entry *c = odict_get_type(q, ODICT_OBJECT,
							     "change");
		const struct odict_entry *l = odict_get_type(q, ODICT_OBJECT,
							     "local");

		/* a create written without its local record: its contact */
		if (c && !l && !strcmp(contacts_text(c->u.odict, "op"),
				       "create"))
			l = odict_get_type(c->u.odict, ODICT_OBJECT,
					   "contact");
		if (c)
			(void)contacts_queue(c->u.odict, l ? l->u.odict : NULL);
	}
}


/* The local changes of a journal that no book on disk held when it was
   written: kept until the next book is on disk */
static void unsaved_all(const struct odict *o)
{
	for (const struct odict *q : contacts_objects(o, "unsaved")) {
		const struct odict_entry *c = odict_get_type(q, ODICT_OBJECT,
							     "change");
		const struct odict_entry *l = odict_get_type(q, ODICT_OBJECT,
							     "local");
		const char *id = c ? odict_string(c->u.odict, "id") : NULL;

		if (!id || !*id || strlen(id) > CONTACTS_ID_MAX)
			continue;
		if (contacts_unsaved(id, l ? l->u.odict : NULL))
			break;
	}
}


/* What a load reads: the book and, when its copy is newer, the queue
   file. Read on the loader thread, used on the core thread. */
struct contacts_read {
	struct odict *book;        /* "contacts.json", or NULL */
	int book_err;
	bool old;                  /* a book of version 1 or none */
	int64_t queue_rev;         /* the book's copy of the queue */
	struct odict *queue;       /* "contacts-queue.json" when it wins */
	int queue_err;
	struct StoreQueue q;
};


/* Read the two files: on the core thread with the store's fall-backs, on
   another without them */
static void read_files(struct contacts_read *r, bool core)
{
	const struct odict_entry *e;

	r->book = (struct odict *)mem_deref(r->book);
	r->queue = (struct odict *)mem_deref(r->queue);
	r->old = false;
	r->queue_rev = STORE_NO_MAIN;

	r->book_err = core ?
		store_load_max(CONTACTS_FILE, &r->book, STORE_UNBOUNDED) :
		store_read(CONTACTS_FILE, &r->book, STORE_UNBOUNDED);
	if (!r->book_err) {
		e = odict_get_type(r->book, ODICT_INT, "version");
		r->old = !e || e->u.integer < CONTACTS_VERSION;
		/* 0 without one: an older version wrote the book */
		e = odict_get_type(r->book, ODICT_INT, "queue_rev");
		r->queue_rev = e && e->u.integer > 0 ? e->u.integer : 0;
	}

	/* a book of version 1 has no queue file beside it */
	if (r->old) {
		r->queue_err = ENOENT;
		return;
	}

	r->queue_err = core ?
		store_queue_load(&r->q, CONTACTS_QUEUE_FILE, CONTACTS_VERSION,
				 CONTACTS_FILE, r->queue_rev, &r->queue) :
		store_queue_read(&r->q, CONTACTS_QUEUE_FILE, CONTACTS_VERSION,
				 CONTACTS_FILE, r->queue_rev, &r->queue);
}


/* Whether a read off the core thread met what only the core thread
   handles (a damaged file and its backup) */
static bool read_again(const struct contacts_read *r)
{
	return (r->book_err && r->book_err != ENOENT) ||
		(r->queue_err && r->queue_err != ESTALE &&
		 r->queue_err != ENOENT && r->queue_err != EPROTO);
}


/* "contacts-queue.json", the journal of the answered changes, when it
   holds more than "contacts.json" (the book was not written yet, could not
   be written, or there is none): its queue is the queue, and each change
   is laid over the book. The change counter stays the book's: it tells
   what the book holds, and a fetch from it brings back whatever the book
   lacks. Without the book, or before the book's first sync, it is 0: the
   full fetch brings the book back and lays the queue over it. A queue
   file of an older version carries the counter of the fetch whose book
   may not have been written: the smaller one is kept. Over a book an
   older version wrote (no revision), the journal's changes it does not
   show are added to its queue. */
static void use_queue(const struct contacts_read *r)
{
	const struct odict_entry *e;
	const struct odict *o = r->queue;
	const bool book_synced = ct.synced;

	ct.queueq = r->q;
	if (r->queue_err)
		return;

	if (r->queue_rev == 0) {
		contacts_migrate_queue(o);
		return;
	}

	e = odict_get_type(o, ODICT_BOOL, "synced");
	ct.synced = e && e->u.boolean;
	if (r->queue_rev == STORE_NO_MAIN || !book_synced || !ct.synced)
		ct.seq = 0;
	e = odict_get_type(o, ODICT_INT, "seq");
	if (e && (e->u.integer <= 0 || (uint64_t)e->u.integer < ct.seq))
		ct.seq = e->u.integer > 0 ? (uint64_t)e->u.integer : 0;
	contacts_queue_drop();
	try {
		contacts_queue_all(o);
		unsaved_all(o);
		contacts_lay_queue();
	}
	catch (const std::bad_alloc &) {
		contacts_queue_drop();
	}
	info("contacts: %zu queued changes from %s\n", ct.queue.size(),
	     CONTACTS_QUEUE_FILE);
}


/* A create queued for a contact the book holds as it was created shares
   the book's record: a first sync in progress keeps each record once,
   not three times (book, change, local record) */
static void share_creates(void)
{
	for (struct contacts_qel &q : ct.queue) {
		const struct odict_entry *c;
		struct odict *rec, *ch = NULL;
		ssize_t i;
		int err;

		if (strcmp(contacts_text(q.change, "op"), "create"))
			continue;
		c = odict_get_type(q.change, ODICT_OBJECT, "contact");
		if (!c)
			continue;
		i = contacts_index(contacts_text(c->u.odict, "id"));
		if (i < 0)
			continue;
		rec = ct.contacts[i];
		if (rec == c->u.odict || !contacts_same(rec, c->u.odict) ||
		    (q.local && q.local != c->u.odict && !contacts_same(q.local, rec)))
			continue;

		err = odict_alloc(&ch, 8);
		for (const struct le *le = q.change->lst.head; le && !err;
		     le = le->next) {
			const struct odict_entry *x =
				(const struct odict_entry *)le->data;

			err = x == c ?
				odict_entry_add(ch, x->key, ODICT_OBJECT, rec) :
				json_add_copy(ch, x->key, x);
		}
		if (err) {
			mem_deref(ch);
			continue;
		}

		mem_deref(q.change);
		q.change = ch;
		if (q.local) {
			mem_deref(q.local);
			q.local = (struct odict *)mem_ref(rec);
		}
	}
}


static void load_v2(const struct odict *o)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_INT, "seq");

	ct.seq = e && e->u.integer > 0 ? (uint64_t)e->u.integer : 0;
	ct.books = member(o, "books", ODICT_ARRAY);
	ct.placements = member(o, "placements", ODICT_ARRAY);
	ct.capabilities = member(o, "capabilities", ODICT_OBJECT);

	for (const struct odict *ov : contacts_objects(o, "overlays"))
		(void)contacts_apply_overlay(ov);

	for (const struct odict *c : contacts_objects(o, "contacts")) {
		const char *id = contacts_text(c, "id");

		if (*id && strlen(id) <= CONTACTS_ID_MAX &&
		    contacts_index(id) < 0 &&
		    contacts_add((struct odict *)c))
			break;
	}

	contacts_queue_all(o);
}


/* The files read, used: the book, then its queue (or the newer one of
   the queue file) */
static void apply(struct contacts_read *r)
{
	const struct odict_entry *e;

	if (r->book_err) {
		use_queue(r);
		return;
	}

	e = odict_get_type(r->book, ODICT_BOOL, "synced");
	ct.synced = e && e->u.boolean;

	try {
		if (r->old)
			contacts_load_v1(r->book);
		else
			load_v2(r->book);
	}
	catch (const std::bad_alloc &) {
		contacts_clear();
	}

	if (!r->old) {
		use_queue(r);
		share_creates();
	}

	if (r->old) {
		info("contacts: %s migrated to version %d\n", CONTACTS_FILE,
		     CONTACTS_VERSION);
		(void)contacts_save();
	}
}


/* The book is read on a thread of its own: a large one (20,000 contacts
   are some 30 MB, and more while a first sync is in progress) would hold
   the start and every command for a second or more. The core thread uses
   what it read when the thread is done; whatever needs the book earlier
   (a command, a caller's number) waits for it then. */
static struct {
	struct StoreReader rd;
	struct contacts_read r;
	struct CommandLater later;  /* commands that came meanwhile */
	bool config;                /* a configuration came meanwhile */
	bool config_on;
	int64_t config_seq;
	/* the texts of the records read, made by the reader: the first
	   save and the first event after the start encode none of them on
	   the core thread */
	struct contacts_made_texts made;
} ld;


static void load_run(void)
{
	read_files(&ld.r, false);
	if (!ld.r.book_err && !ld.r.old)
		contacts_texts_make(&ld.made, ld.r.book);
	store_reader_done(&ld.rd);
}


/* The read is done (or awaited): the book is taken on the core thread */
static void load_finish(void)
{
	if (!store_reader_join(&ld.rd))
		return;

	if (read_again(&ld.r)) {
		contacts_texts_forget(&ld.made);
		read_files(&ld.r, true);
	}
	apply(&ld.r);
	contacts_texts_take(&ld.made);
	ld.r.book = (struct odict *)mem_deref(ld.r.book);
	ld.r.queue = (struct odict *)mem_deref(ld.r.queue);

	info("contacts: %zu contacts loaded, seq %llu\n", ct.contacts.size(),
	     (unsigned long long)ct.seq);
	/* the programmable keys laid out meanwhile look again; the
	   application asks for the list, which waited for this */
	contacts_tell_changed();

	if (ld.config) {
		ld.config = false;
		contacts_config(ld.config_on, ld.config_seq);
	}

	cmd_later_run(&ld.later);
}


static void load_done(int id, void *data, void *arg)
{
	(void)id;
	(void)data;
	(void)arg;

	load_finish();
}


/**
 * Wait until the book is loaded: every command and look-up that needs it
 * whole calls this first
 */
void contacts_wait_loaded(void)
{
	load_finish();
}


/**
 * Keep a command that came while the book is read: answered once it is
 *
 * @return CMD_ANSWER_LATER, or ENOMEM
 */
int contacts_later(cmd_h *h, const struct odict *params)
{
	return cmd_later(&ld.later, h, params);
}


/** Whether the book is still being read at start */
bool contacts_loading(void)
{
	return ld.rd.loading;
}


/**
 * A configuration that came while the book is read: applied once it is
 *
 * @return true when kept for later
 */
bool contacts_config_later(bool on, int64_t seq)
{
	if (!ld.rd.loading)
		return false;

	ld.config = true;
	ld.config_on = on;
	ld.config_seq = seq;
	return true;
}


/* Start reading the book: on a thread when it is large */
void contacts_load_start(void)
{
	memset(&ld.r, 0, sizeof(ld.r));
	ld.config = false;

	static const char *const files[] = {CONTACTS_FILE, CONTACTS_QUEUE_FILE,
					     NULL};

	if (store_reader_start(&ld.rd, load_run, load_done, files))
		return;

	/* no thread: read here */
	read_files(&ld.r, true);
	apply(&ld.r);
	ld.r.book = (struct odict *)mem_deref(ld.r.book);
	ld.r.queue = (struct odict *)mem_deref(ld.r.queue);
}


/* The load's queue goes (after the last wait) */
void contacts_load_close(void)
{
	store_reader_close(&ld.rd);
}
