/**
 * @file contacts.cpp  Contact books: state, "contacts.json" (and its
 * version 1 migration), overlays, "contacts.changed", module life cycle
 * and the look-ups of other modules
 *
 * The queue of changes is saved first in "contacts-queue.json" {version,
 * synced, queue, unsaved, rev} (a create without "local" there: its
 * record is its contact), then with the book in "contacts.json" (with
 * "queue_rev"): an edit or an import in progress never depends on writing
 * the whole book. While nothing is synced, the local changes that no book
 * on disk holds yet are kept in "unsaved". The journal, and a large book,
 * are written by the store's writer from texts made once per record and
 * per change; a change is answered once the journal that holds it is on
 * disk. At load the copy of the higher revision is used.
 */
#include <string.h>
#include <time.h>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "prov/prov.h"
#include "contacts.h"
#include "runtime/json.h"
#include "contacts_int.h"


static contacts_changed_h *changedh;   /* follows every change */

static void drop_unsaved(void);


struct contacts_state ct;


const char *contacts_text(const struct odict *o, const char *key)
{
	const char *s = o ? odict_string(o, key) : NULL;

	return s ? s : "";
}


/* The wall clock [ms] Unix */
uint64_t contacts_now_ms(void)
{
	struct timespec ts;

	(void)clock_gettime(CLOCK_REALTIME, &ts);
	return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}


/* Hash size of a dictionary of n entries: a few entries a bucket */
uint32_t contacts_hash_size(size_t n)
{
	return n < 4 * CONTACTS_HASH ? (uint32_t)CONTACTS_HASH :
		(uint32_t)(n > (1u << 20) ? (1u << 18) : n / 4);
}


int contacts_array(struct odict **arrp, const contacts_list &l)
{
	struct odict *arr = NULL;
	int err;

	err = odict_alloc(&arr, contacts_hash_size(l.size()));
	for (size_t i = 0; i < l.size() && !err; i++)
		err = contacts_array_add(arr, "o", l[i]);

	if (err)
		mem_deref(arr);
	else
		*arrp = arr;

	return err;
}


/* Position of each held contact by id. It follows contacts_add(); any
   other change of the list's order or length marks it stale
   (contacts_reindex()), and a stale index is rebuilt at the next look-up,
   so a large book is never searched contact by contact. */
static struct {
	std::unordered_map<std::string, size_t> pos;
	size_t size;           /* list length the index was made for */
	bool stale;
} idx;


/* Forget the index: the list changed in place */
void contacts_reindex(void)
{
	idx.stale = true;
}


static void index_rebuild(void)
{
	idx.pos.clear();
	idx.pos.reserve(ct.contacts.size());
	for (size_t i = 0; i < ct.contacts.size(); i++)
		idx.pos.emplace(contacts_text(ct.contacts[i], "id"), i);

	idx.size = ct.contacts.size();
	idx.stale = false;
}


/**
 * Append a record at the end of the list (the list takes a reference)
 *
 * @param rec  The record
 *
 * @return 0 if success, ENOMEM (nothing added)
 */
int contacts_add(struct odict *rec)
{
	try {
		ct.contacts.push_back((struct odict *)mem_ref(rec));
	}
	catch (const std::bad_alloc &) {
		mem_deref(rec);
		return ENOMEM;
	}

	if (idx.stale || idx.size != ct.contacts.size() - 1) {
		idx.stale = true;
		return 0;
	}

	try {
		idx.pos.emplace(contacts_text(rec, "id"),
				ct.contacts.size() - 1);
		idx.size = ct.contacts.size();
	}
	catch (const std::bad_alloc &) {
		idx.stale = true;
	}

	return 0;
}


/* Index of the contact of that id, or -1 */
ssize_t contacts_index(const char *id)
{
	if (!id)
		return -1;

	try {
		if (idx.stale || idx.size != ct.contacts.size())
			index_rebuild();

		auto it = idx.pos.find(id);
		if (it == idx.pos.end())
			return -1;

		/* a change the index missed is caught here */
		if (it->second < ct.contacts.size() &&
		    !strcmp(contacts_text(ct.contacts[it->second], "id"), id))
			return (ssize_t)it->second;

		index_rebuild();
		it = idx.pos.find(id);
		return it == idx.pos.end() ? -1 : (ssize_t)it->second;
	}
	catch (const std::bad_alloc &) {
		idx.stale = true;
	}

	/* without memory for the index: the slow way */
	for (size_t i = 0; i < ct.contacts.size(); i++) {
		if (!strcmp(contacts_text(ct.contacts[i], "id"), id))
			return (ssize_t)i;
	}

	return -1;
}


/**
 * Whether contacts of a book may change here: "personal", "device" and no
 * book always; a server book when the books array says it is writable
 */
bool contacts_writable(const char *book)
{
	const struct le *le;

	if (!str_isset(book) || !strcmp(book, "personal") ||
	    !strcmp(book, "device"))
		return true;

	for (le = ct.books ? ct.books->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;
		const struct odict_entry *w;

		if (x->type != ODICT_OBJECT ||
		    strcmp(contacts_text(x->u.odict, "id"), book))
			continue;

		w = odict_get_type(x->u.odict, ODICT_BOOL, "writable");
		return w && w->u.boolean;
	}

	return false;
}


/**
 * Queue a change for the server (the queue holds a reference of each)
 *
 * @param change  The change
 * @param local   The record it leaves here, or NULL
 *
 * @return 0 if success, otherwise errorcode
 */
int contacts_queue(struct odict *change, struct odict *local)
{
	try {
		ct.queue.push_back({(struct odict *)mem_ref(change),
				    (struct odict *)mem_ref(local), 0});
	}
	catch (const std::bad_alloc &) {
		mem_deref(change);
		mem_deref(local);
		return ENOMEM;
	}

	return 0;
}


static std::string overlay_key(const char *scope, const char *contact,
			       const char *phone)
{
	return std::string(scope) + "|" + contact + "|" + phone;
}


/* The integer attributes of an overlay, copied into attrs */
static int copy_ints(struct odict *attrs, const struct odict *ov,
		     const struct odict *skip)
{
	const struct odict_entry *a = odict_get_type(ov, ODICT_OBJECT,
						     "attrs");
	int err = 0;

	for (const struct le *le = a ? a->u.odict->lst.head : NULL;
	     le && !err; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type != ODICT_INT || (skip && odict_lookup(skip, x->key)))
			continue;
		if (odict_lookup(attrs, x->key))
			continue;
		err = odict_entry_add(attrs, x->key, ODICT_INT, x->u.integer);
	}

	return err;
}


/**
 * Apply an overlay: one from the server (with "seq") replaces the stored
 * one of its key, or removes it when "deleted"; a local one is merged
 * into the stored one, its null attributes removing old values
 *
 * @param ov  Overlay object
 *
 * @return 0 if success, EINVAL without scope or contact, ENOMEM
 */
int contacts_apply_overlay(const struct odict *ov)
{
	const char *scope = contacts_text(ov, "scope");
	const char *contact = contacts_text(ov, "contact_id");
	const char *phone = contacts_text(ov, "phone_id");
	const struct odict_entry *seq, *del, *nattrs;
	struct odict *merged = NULL, *attrs = NULL, *old = NULL;
	std::string key;
	int err;

	if (!*scope || !*contact)
		return EINVAL;

	try {
		key = overlay_key(scope, contact, phone);
		auto it = ct.overlays.find(key);
		old = it == ct.overlays.end() ? NULL : it->second;
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	seq = odict_lookup(ov, "seq");
	if (seq) {
		del = odict_get_type(ov, ODICT_BOOL, "deleted");
		if (del && del->u.boolean) {
			ct.overlays.erase(key);
			mem_deref(old);
			return 0;
		}
		merged = (struct odict *)mem_ref((void *)ov);
		goto store;
	}

	nattrs = odict_get_type(ov, ODICT_OBJECT, "attrs");
	err  = odict_alloc(&merged, 8);
	err |= odict_alloc(&attrs, 8);
	if (err)
		goto out;

	/* the stored values the new overlay does not name, then its own
	   integers (a null one names a value and so removes it) */
	err = copy_ints(attrs, old, nattrs ? nattrs->u.odict : NULL);
	if (!err)
		err = copy_ints(attrs, ov, NULL);

	err |= odict_entry_add(merged, "scope", ODICT_STRING, scope);
	err |= odict_entry_add(merged, "contact_id", ODICT_STRING, contact);
	if (*phone)
		err |= odict_entry_add(merged, "phone_id", ODICT_STRING, phone);
	if (old && (seq = odict_lookup(old, "seq")))
		err |= json_add_copy(merged, "seq", seq);
	err |= odict_entry_add(merged, "attrs", ODICT_OBJECT, attrs);
	if (err)
		goto out;

 store:
	try {
		ct.overlays[key] = merged;
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
		goto out;
	}
	mem_deref(old);
	merged = NULL;
	err = 0;

 out:
	mem_deref(attrs);
	mem_deref(merged);
	return err;
}


/* A create's own record is its contact: the one from its creation
   need not be written twice */
static bool local_is_contact(const struct contacts_qel &q)
{
	const struct odict_entry *c = odict_get_type(q.change, ODICT_OBJECT,
						     "contact");

	return c && c->u.odict == q.local &&
		!strcmp(contacts_text(q.change, "op"), "create");
}


/* Records no longer held, released a slice at a time: a full fetch
   replaces the whole book, and freeing 20,000 records at once would hold
   the core thread for a large part of a second */
static struct {
	std::vector<struct odict *> recs;
	struct tmr tmr;
} grave;

enum { GRAVE_SLICE = 500 };


static void grave_run(void *arg)
{
	(void)arg;

	for (size_t n = 0; n < GRAVE_SLICE && !grave.recs.empty(); n++) {
		mem_deref(grave.recs.back());
		grave.recs.pop_back();
	}

	if (!grave.recs.empty())
		tmr_start(&grave.tmr, 1, grave_run, NULL);
}


/* Release a reference later (taken) */
static void release_later(struct odict *o)
{
	if (!o)
		return;

	try {
		grave.recs.push_back(o);
	}
	catch (const std::bad_alloc &) {
		mem_deref(o);
		return;
	}

	if (!tmr_isrunning(&grave.tmr))
		tmr_start(&grave.tmr, 1, grave_run, NULL);
}


/* Release everything now (the module closes, the book is dropped) */
static void grave_flush(void)
{
	tmr_cancel(&grave.tmr);
	for (struct odict *o : grave.recs)
		mem_deref(o);
	grave.recs.clear();
}


/* The JSON text of each held record as the book stores it, by record. A
   held record is never changed (a change replaces it), and the text holds
   a reference to it so that its address is not reused: a save of a large
   book encodes the records that changed since the last one and hands the
   store's writer the texts of the others as they are (shared, never
   changed), so that the core thread does not encode the whole book at
   every save of a sync. */
struct stored_text {
	struct odict *rec;
	std::shared_ptr<const std::string> text;

	stored_text(struct odict *r, std::shared_ptr<const std::string> t)
		: rec((struct odict *)mem_ref(r)), text(std::move(t)) {}
	stored_text(const stored_text &) = delete;
	stored_text &operator=(const stored_text &) = delete;
	stored_text(stored_text &&o) noexcept
		: rec(o.rec), text(std::move(o.text)) { o.rec = NULL; }
	~stored_text() { mem_deref(rec); }
};

static std::unordered_map<const struct odict *, stored_text> stored;


/* A text cache by record whose records are mostly no longer held (a
   fetch replaced them) keeps only the held ones; the others' records are
   released a slice at a time */
template <typename Map>
static void prune(Map &m)
{
	if (m.size() <= ct.contacts.size() + ct.contacts.size() / 2 + 64)
		return;

	try {
		std::unordered_set<const struct odict *> held(
			ct.contacts.begin(), ct.contacts.end());

		for (auto it = m.begin(); it != m.end();) {
			if (held.count(it->first)) {
				++it;
				continue;
			}
			release_later(it->second.rec);
			it->second.rec = NULL;
			it = m.erase(it);
		}
	}
	catch (const std::bad_alloc &) {
	}
}


/* An object's JSON text without its braces */
static int members_text(std::string &out, const struct odict *o)
{
	char *t = NULL;
	size_t n;
	int err;

	err = json_encode_text(&t, o);
	if (err)
		return err;

	n = strlen(t);
	out.assign(t + 1, n >= 2 ? n - 2 : 0);
	mem_deref(t);
	return 0;
}


/* The book text of a held record, made once (NULL without memory) */
static std::shared_ptr<const std::string> record_text(struct odict *c)
{
	auto it = stored.find(c);
	std::shared_ptr<const std::string> t;
	char *x = NULL;

	if (it != stored.end())
		return it->second.text;

	if (json_encode_text(&x, c))
		return NULL;
	t = std::make_shared<const std::string>(x);
	mem_deref(x);
	stored.emplace(c, stored_text(c, t));
	return t;
}


/* The text {"change":{...}} of a create whose record is its contact, in
   three pieces: the members before the record, the record's book text
   itself (shared, not copied: a first sync queues every contact, and none
   is encoded or copied twice), and the members after it */
static int create_pieces(std::shared_ptr<const std::string> &head,
			 std::shared_ptr<const std::string> &rec,
			 std::shared_ptr<const std::string> &tail,
			 const struct contacts_qel &q)
{
	std::string h = "{\"change\":{", t;
	bool after = false;
	int err = 0;

	rec = record_text(q.local);
	if (!rec)
		return ENOMEM;

	try {
		for (const struct le *le = q.change->lst.head; le && !err;
		     le = le->next) {
			const struct odict_entry *x =
				(const struct odict_entry *)le->data;

			if (x->type == ODICT_OBJECT && x->u.odict == q.local &&
			    !strcmp(x->key, "contact")) {
				if (le != q.change->lst.head)
					h += ',';
				h += "\"contact\":";
				after = true;
				continue;
			}
			/* a member after the record always follows it */
			std::string &out = after ? t : h;

			if (le != q.change->lst.head)
				out += ',';
			err = json_append(out, "%H:%H", json_string_h, x->key,
					  json_entry_h, x);
		}
		t += "}}";
		head = std::make_shared<const std::string>(std::move(h));
		tail = std::make_shared<const std::string>(std::move(t));
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}

	return err;
}


/* The JSON text of each queued change as the files store it, {change,
   local} (without the local record of a create that is its contact), by
   change. A queued change and its record are never changed (a change
   replaces them), and the text holds a reference to both so that their
   addresses are not reused: a save during a first sync encodes the
   changes queued since the last one, not the whole queue again, and the
   store's writer puts the files together from the texts. */
struct queued_text {
	struct odict *change;
	struct odict *local;
	std::shared_ptr<const std::string> head;  /* or null */
	std::shared_ptr<const std::string> text;
	std::shared_ptr<const std::string> tail;  /* or null */

	queued_text(struct odict *c, struct odict *l,
		    std::shared_ptr<const std::string> t,
		    std::shared_ptr<const std::string> h = nullptr,
		    std::shared_ptr<const std::string> tl = nullptr)
		: change((struct odict *)mem_ref(c)),
		  local((struct odict *)mem_ref(l)), head(std::move(h)),
		  text(std::move(t)), tail(std::move(tl)) {}
	queued_text(const queued_text &) = delete;
	queued_text &operator=(const queued_text &) = delete;
	queued_text(queued_text &&o) noexcept
		: change(o.change), local(o.local), head(std::move(o.head)),
		  text(std::move(o.text)), tail(std::move(o.tail))
	{
		o.change = NULL;
		o.local = NULL;
	}
	~queued_text()
	{
		mem_deref(change);
		mem_deref(local);
	}
};

typedef std::unordered_map<const struct odict *, queued_text> queued_map;

static queued_map queued;

/* The element texts of the journal saved last, the queue's then the
   unsaved changes' (a null between them): a save that has the same ones
   keeps its revision */
static std::vector<std::shared_ptr<const std::string>> journaled;
static bool journaled_synced;

/* The revision of the journal given last to the store, the text that
   holds the latest answered change */
static uint64_t journal_gen;


static const std::shared_ptr<const std::string> &comma_piece(void)
{
	static const std::shared_ptr<const std::string> comma =
		std::make_shared<const std::string>(",");

	return comma;
}


/* The text of one queued change, made once, in one piece or three */
static int queued_piece(const queued_text *&out, queued_map &next,
			const struct contacts_qel &q)
{
	auto it = next.find(q.change);

	if (it == next.end() || it->second.local != q.local) {
		auto old = queued.find(q.change);
		struct odict *el = NULL;
		char *x = NULL;
		int err;

		if (it != next.end())
			next.erase(it);

		if (old != queued.end() && old->second.local == q.local) {
			it = next.emplace(q.change, std::move(old->second))
				.first;
			queued.erase(old);
			out = &it->second;
			return 0;
		}

		if (local_is_contact(q)) {
			std::shared_ptr<const std::string> h, r, t;

			err = create_pieces(h, r, t, q);
			if (err)
				return err;
			it = next.emplace(q.change, queued_text(q.change,
				q.local, std::move(r), std::move(h),
				std::move(t))).first;
			out = &it->second;
			return 0;
		}

		err = odict_alloc(&el, 4);
		if (err)
			return err;
		err = odict_entry_add(el, "change", ODICT_OBJECT, q.change);
		if (!err && q.local)
			err = odict_entry_add(el, "local", ODICT_OBJECT,
					      q.local);
		if (!err)
			err = json_encode_text(&x, el);
		mem_deref(el);
		if (err)
			return err;
		it = next.emplace(q.change, queued_text(q.change, q.local,
			std::make_shared<const std::string>(x))).first;
		mem_deref(x);
	}

	out = &it->second;
	return 0;
}


/* The elements of a list of changes, with the commas between them;
   their texts are added to sig too */
static int queue_pieces(StorePieces &out, StorePieces &sig,
			queued_map &next,
			const std::vector<struct contacts_qel> &list)
{
	for (size_t i = 0; i < list.size(); i++) {
		const queued_text *t = NULL;
		int err = queued_piece(t, next, list[i]);

		if (err)
			return err;
		if (i)
			out.push_back(comma_piece());
		for (const auto *p : {&t->head, &t->text, &t->tail}) {
			if (*p) {
				out.push_back(*p);
				sig.push_back(*p);
			}
		}
	}

	return 0;
}


static bool same_pieces(const StorePieces &a, const StorePieces &b)
{
	if (a.size() != b.size())
		return false;

	for (size_t i = 0; i < a.size(); i++) {
		if (a[i] != b[i])
			return false;
	}

	return true;
}


/* "contacts-queue.json", the journal of every answered change: the queue
   with the flag it depends on (a kill between the two saves of the first
   sync must not queue the imports twice), and the local changes not yet
   in a book on disk while nothing is synced ("unsaved"); the store adds
   rev. The change counter is not in it: it belongs to the book, and one
   ahead of the book would skip, for good, the server's changes the book
   could not keep. Its elements are also the book's queue (qpieces). */
static int save_queue(StorePieces &qpieces)
{
	StorePieces pieces, sig, upieces;
	queued_map next;
	bool changed;
	int err;

	next.reserve(ct.queue.size() + ct.unsaved.size());
	err = queue_pieces(qpieces, sig, next, ct.queue);
	sig.push_back(NULL);
	if (!err)
		err = queue_pieces(upieces, sig, next, ct.unsaved);
	if (err)
		return err;
	queued.swap(next);

	pieces.reserve(qpieces.size() + upieces.size() + 4);
	pieces.push_back(std::make_shared<const std::string>(
		std::string("{\"version\":") +
		std::to_string((int)CONTACTS_VERSION) + ",\"synced\":" +
		(ct.synced ? "true" : "false") + ",\"queue\":["));
	pieces.insert(pieces.end(), qpieces.begin(), qpieces.end());
	if (upieces.empty()) {
		pieces.push_back(std::make_shared<const std::string>("]"));
	}
	else {
		pieces.push_back(std::make_shared<const std::string>(
			"],\"unsaved\":["));
		pieces.insert(pieces.end(), upieces.begin(), upieces.end());
		pieces.push_back(std::make_shared<const std::string>("]"));
	}

	changed = journaled_synced != ct.synced || !same_pieces(sig, journaled);
	journaled.swap(sig);
	journaled_synced = ct.synced;

	err = store_queue_save_pieces(&ct.queueq, CONTACTS_QUEUE_FILE,
				      std::move(pieces), changed);
	journal_gen = store_given(CONTACTS_QUEUE_FILE);
	return err;
}





/* The book's text in pieces: its members before the contacts, each
   record's text (made once per record), then the members after them */
static int book_pieces(StorePieces &out, const struct odict *head,
		       const StorePieces &queue, const struct odict *tail)
{
	const std::shared_ptr<const std::string> &comma = comma_piece();
	std::string h, t;
	int err;

	err  = members_text(h, head);
	err |= members_text(t, tail);
	if (err)
		return err;

	out.reserve(2 * ct.contacts.size() + 2);
	out.push_back(std::make_shared<const std::string>(
		"{" + h + (h.empty() ? "" : ",") + "\"contacts\":["));
	for (size_t i = 0; i < ct.contacts.size(); i++) {
		std::shared_ptr<const std::string> x =
			record_text(ct.contacts[i]);

		if (!x)
			return ENOMEM;
		if (i)
			out.push_back(comma);
		out.push_back(std::move(x));
	}
	out.push_back(std::make_shared<const std::string>("],\"queue\":["));
	out.insert(out.end(), queue.begin(), queue.end());
	out.push_back(std::make_shared<const std::string>(
		"]" + std::string(t.empty() ? "" : ",") + t + "}"));

	prune(stored);
	return 0;
}


/**
 * Make the book texts of records a fetch page brought, as it comes: the
 * save at the end of a full fetch then encodes none of the whole book
 * the pages replaced (the texts of records no longer held go at the next
 * save)
 *
 * @param recs  The page's records
 */
void contacts_texts_warm(const std::vector<const struct odict *> &recs)
{
	try {
		for (const struct odict *c : recs) {
			char *x = NULL;

			if (stored.count(c) || json_encode_text(&x, c))
				continue;
			stored.emplace(c, stored_text((struct odict *)c,
				std::make_shared<const std::string>(x)));
			mem_deref(x);
		}
	}
	catch (const std::bad_alloc &) {
	}
}


/**
 * Write "contacts-queue.json", then "contacts.json" (version 2); a
 * failure is reported by the store and the state stays in memory
 *
 * @return 0 if "contacts.json" was written or is on its way (a large
 *         book), otherwise errorcode
 */
int contacts_save(void)
{
	struct odict *o = NULL, *tail = NULL, *books = NULL, *ovs = NULL;
	StorePieces pieces, qpieces;
	int err;

	ct.save_owed = false;

	err  = odict_alloc(&o, CONTACTS_HASH);
	err |= odict_alloc(&tail, CONTACTS_HASH);
	err |= odict_alloc(&books, 4);
	err |= odict_alloc(&ovs, contacts_hash_size(ct.overlays.size()));
	if (err)
		goto out;

	try {
		for (auto it = ct.overlays.begin();
		     it != ct.overlays.end() && !err; ++it)
			err = contacts_array_add(ovs, "o", it->second);
		if (err)
			goto out;

		/* the journal first: it survives a book that cannot be
		   written (a create's local record is its contact there and
		   in the book: read back from it) */
		qpieces.reserve(4 * ct.queue.size());
		(void)save_queue(qpieces);
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}
	if (err)
		goto out;

	/* members in the order of the file: the contacts and the queue go
	   between the books and the overlays */
	err  = odict_entry_add(o, "version", ODICT_INT,
			       (int64_t)CONTACTS_VERSION);
	err |= odict_entry_add(o, "seq", ODICT_INT, (int64_t)ct.seq);
	err |= odict_entry_add(o, "synced", ODICT_BOOL, ct.synced);
	err |= odict_entry_add(o, "books", ODICT_ARRAY,
			       ct.books ? ct.books : books);
	err |= odict_entry_add(tail, "overlays", ODICT_ARRAY, ovs);
	if (ct.placements)
		err |= odict_entry_add(tail, "placements", ODICT_ARRAY,
				       ct.placements);
	if (ct.capabilities)
		err |= odict_entry_add(tail, "capabilities", ODICT_OBJECT,
				       ct.capabilities);
	err |= odict_entry_add(tail, "queue_rev", ODICT_INT,
			       (int64_t)ct.queueq.rev);
	if (err)
		goto out;

	try {
		err = book_pieces(pieces, o, qpieces, tail);
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}

	/* a large book is written by the store's thread: the journal holds
	   every change already, and commands do not wait for the disk */
	if (!err)
		err = store_save_pieces_async(CONTACTS_FILE, std::move(pieces),
					      STORE_UNBOUNDED);

	/* the unsaved changes are in this book from now on: they leave the
	   journal once it is on disk */
	if (!err) {
		const uint64_t gen = store_given(CONTACTS_FILE);

		for (struct contacts_qel &q : ct.unsaved) {
			if (!q.gen)
				q.gen = gen;
		}
		drop_unsaved();
	}

 out:
	mem_deref(books);
	mem_deref(ovs);
	mem_deref(tail);
	mem_deref(o);
	return err;
}


/* The unsaved changes that a book on disk holds go */
static void drop_unsaved(void)
{
	const uint64_t done = store_written(CONTACTS_FILE);
	size_t j = 0;

	for (size_t i = 0; i < ct.unsaved.size(); i++) {
		struct contacts_qel &q = ct.unsaved[i];

		if (q.gen && q.gen <= done) {
			mem_deref(q.change);
			mem_deref(q.local);
			continue;
		}
		ct.unsaved[j++] = q;
	}
	ct.unsaved.resize(j);
}


/**
 * Keep a local change made while nothing is synced in the journal until
 * a book on disk holds it (the journal holds it from the next save on)
 *
 * @param id     The contact's id
 * @param local  Its new record, or NULL for a deletion
 *
 * @return 0 if success, otherwise errorcode
 */
int contacts_unsaved(const char *id, struct odict *local)
{
	struct odict *ch = NULL;
	int err;

	err = odict_alloc(&ch, 4);
	if (!err)
		err = odict_entry_add(ch, "op", ODICT_STRING,
				      local ? "put" : "delete");
	if (!err)
		err = odict_entry_add(ch, "id", ODICT_STRING, id);
	if (err)
		goto out;

	try {
		ct.unsaved.push_back({ch, (struct odict *)mem_ref(local), 0});
		ch = NULL;
	}
	catch (const std::bad_alloc &) {
		mem_deref(local);
		err = ENOMEM;
	}

 out:
	mem_deref(ch);
	return err;
}


/* Answers of changes whose journal is still being written: a change is
   answered once the journal that holds it is on disk (or its write
   failed and was reported), so that an answered change survives a kill;
   nothing waits meanwhile */
struct held_answer {
	int64_t id;
	struct odict *result;
	uint64_t gen;
};

static std::vector<struct held_answer> answers;


/* The held answers whose journal write has ended, in order */
static void answers_run(bool all)
{
	const uint64_t ended = store_ended(CONTACTS_QUEUE_FILE);
	std::vector<struct held_answer> due;
	size_t j = 0;

	for (size_t i = 0; i < answers.size(); i++) {
		if (all || answers[i].gen <= ended)
			due.push_back(answers[i]);
		else
			answers[j++] = answers[i];
	}
	answers.resize(j);

	for (struct held_answer &a : due) {
		core_result_emit(a.id, 0, NULL, a.result);
		mem_deref(a.result);
	}
}


/**
 * The answer of a command that changed the contacts: given at once when
 * the journal that holds the change is on disk, else kept until it is
 *
 * @param params   The command
 * @param resultp  Its result (taken when kept)
 *
 * @return 0 to answer now, CMD_ANSWER_LATER when kept
 */
int contacts_answer(const struct odict *params, struct odict **resultp)
{
	if (store_ended(CONTACTS_QUEUE_FILE) >= journal_gen)
		return 0;

	try {
		answers.push_back({cmd_id(params), *resultp, journal_gen});
	}
	catch (const std::bad_alloc &) {
		/* the journal is on its way: answered now */
		return 0;
	}
	*resultp = NULL;
	return CMD_ANSWER_LATER;
}


/* A write of the store's writer ended */
static void written(const char *name, void *arg)
{
	(void)arg;

	if (!strcmp(name, CONTACTS_QUEUE_FILE))
		answers_run(false);
	else if (!strcmp(name, CONTACTS_FILE))
		drop_unsaved();
}


/* The JSON text of each held record as the event lists it, by record. A
   held record is never changed (a change replaces it), and the text holds
   a reference to it so that its address is not reused: one change of a
   large book prints one record, not the whole book again. */
struct listed_text {
	struct odict *rec;
	std::string text;

	listed_text(struct odict *r, std::string t)
		: rec((struct odict *)mem_ref(r)), text(std::move(t)) {}
	listed_text(const listed_text &) = delete;
	listed_text &operator=(const listed_text &) = delete;
	listed_text(listed_text &&o) noexcept
		: rec(o.rec), text(std::move(o.text)) { o.rec = NULL; }
	~listed_text() { mem_deref(rec); }
};

static std::unordered_map<const struct odict *, listed_text> listed;


/* Forget the printed records (their references go) */
static void listed_clear(void)
{
	listed.clear();
}


/* One record with its "name" added, from its book text rec: a book just
   loaded or fetched has that text already, and its records are not
   encoded again for the event */
static int listed_from(std::string &out, const std::string &rec,
		       const struct odict *c)
{
	const std::string name = contacts_display_name(c);

	if (rec.size() < 2 || rec.back() != '}')
		return EINVAL;

	try {
		out.reserve(rec.size() + name.size() + 16);
		out.assign(rec, 0, rec.size() - 1);
		if (rec.size() > 2)
			out += ',';
		out += "\"name\":";
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}
	return json_append(out, "%H}", json_string_h, name.c_str());
}


static int listed_make(std::string &out, struct odict *c)
{
	std::shared_ptr<const std::string> rec = record_text(c);

	return rec ? listed_from(out, *rec, c) : ENOMEM;
}


/* The texts of the held records in list order, for the event (made for
   the records new since the last event; those of records no longer held
   are dropped once they are many) */
static int listed_texts(std::vector<const std::string *> &out)
{
	int err = 0;

	out.reserve(ct.contacts.size());
	for (size_t i = 0; i < ct.contacts.size(); i++) {
		struct odict *c = ct.contacts[i];
		auto it = listed.find(c);

		if (it == listed.end()) {
			std::string t;

			err = listed_make(t, c);
			if (err)
				break;
			it = listed.emplace(c, listed_text(c, std::move(t)))
				.first;
		}

		out.push_back(&it->second.text);
	}

	/* only entries of records no longer held go: the texts given
	   out stay */
	prune(listed);
	return err;
}


/* The buffer of the last event, kept: a book of 20,000 contacts is an
   event of some 11 MB, and a fresh buffer for each page of a fetch costs
   the core thread its pages' faults every time. It grows with room to
   spare, and keeps its size while the sync is out: a full fetch starts the
   book again from its first page, and a buffer given back there would be
   grown again page by page, each growth a fresh block whose every page
   faults while the last pages are put in */
static std::string changed_text;


/* Prints the list {contacts, books, pending, synced} between head and the
   rest of the text (seq, the closing braces) and hands it to the
   application: the text is put together in one buffer, from the records'
   texts */
static int list_deliver(const char *head, const char *rest)
{
	std::vector<const std::string *> texts;
	std::string &text = changed_text;
	char *tail = NULL;
	size_t len = 0;
	int err;

	try {
		err = listed_texts(texts);
		if (!err)
			err = re_sdprintf(&tail, "],\"books\":%H,\"pending\":%zu,"
					  "\"synced\":%s%s",
					  json_items_h, ct.books,
					  ct.queue.size(),
					  ct.synced && ct.enabled ?
					  "true" : "false", rest);
		if (!err) {
			for (const std::string *t : texts)
				len += t->size() + 1;

			const size_t need = strlen(head) + len + strlen(tail);

			text.clear();
			if (need > text.capacity())
				text.reserve(need + need / 4);
			text += head;
			for (size_t i = 0; i < texts.size(); i++) {
				if (i)
					text += ',';
				text += *texts[i];
			}
			text += tail;
		}
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}

	if (!err)
		core_event_deliver(text.c_str());
	mem_deref(tail);
	/* a book that shrank much gives its memory back once the sync is in */
	if (!ct.busy && text.capacity() > 2 * text.size() + (1 << 20))
		std::string().swap(text);

	return err;
}


/* "contacts.changed" {contacts, books, pending, synced} */
void contacts_changed(void)
{
	(void)list_deliver("{\"ev\":\"contacts.changed\",\"contacts\":[",
			   "}");

	if (changedh)
		changedh();
}


/**
 * Answer "contacts.list" with the list and "seq", printed from the
 * records' texts as the event is: the result of a book of 20,000 contacts
 * is not copied and encoded again record by record on the core thread
 *
 * @param id  The command's id
 *
 * @return 0 if the result was given, otherwise errorcode (not answered)
 */
int contacts_list_result(int64_t id)
{
	char head[80], rest[48];

	(void)re_snprintf(head, sizeof(head),
			  "{\"ev\":\"result\",\"id\":%lld,\"ok\":true,"
			  "\"data\":{\"contacts\":[", (long long)id);
	(void)re_snprintf(rest, sizeof(rest), ",\"seq\":%llu}}",
			  (unsigned long long)ct.seq);

	return list_deliver(head, rest);
}


/**
 * Set who follows the contacts (the programmable keys' layout)
 *
 * @param h  Called after every change of the contacts, or NULL
 */
void contacts_set_changed_handler(contacts_changed_h *h)
{
	changedh = h;
}


/* After a local change: save, tell the listeners, sync 200 ms later */
void contacts_touched(void)
{
	(void)contacts_save();
	contacts_changed();
	contacts_sync_arm(CONTACTS_SYNC_DELAY);
}


static void drop_queue(void)
{
	for (auto &q : ct.queue) {
		mem_deref(q.change);
		mem_deref(q.local);
	}
	ct.queue.clear();
}


/* Everything held drops: contacts, queue, overlays, the server's arrays,
   seq and synced */
void contacts_drop_all(void)
{
	for (struct odict *o : ct.contacts)
		mem_deref(o);
	ct.contacts.clear();
	idx.pos.clear();
	contacts_reindex();
	listed_clear();
	stored.clear();
	queued.clear();
	grave_flush();
	std::string().swap(changed_text);
	drop_queue();
	for (auto &q : ct.unsaved) {
		mem_deref(q.change);
		mem_deref(q.local);
	}
	ct.unsaved.clear();
	for (auto &kv : ct.overlays)
		mem_deref(kv.second);
	ct.overlays.clear();
	ct.books = (struct odict *)mem_deref(ct.books);
	ct.placements = (struct odict *)mem_deref(ct.placements);
	ct.capabilities = (struct odict *)mem_deref(ct.capabilities);
	ct.seq = 0;
	ct.synced = false;
}


static void clear(void)
{
	contacts_sync_cancel();
	contacts_drop_all();
	ct.enabled = false;
}


static struct odict *member(const struct odict *o, const char *name,
			    enum odict_type type)
{
	const struct odict_entry *e = odict_get_type(o, type, name);

	return e ? (struct odict *)mem_ref(e->u.odict) : NULL;
}


/* The "queue" elements of a file, queued in order */
static void queue_all(const struct odict *o)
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


/* Whether two JSON values are the same */
static bool same(const struct odict *a, const struct odict *b)
{
	const struct le *x, *y;

	if (a == b)
		return true;
	if (!a || !b)
		return false;

	for (x = a->lst.head, y = b->lst.head; x && y;
	     x = x->next, y = y->next) {
		const struct odict_entry *p =
			(const struct odict_entry *)x->data;
		const struct odict_entry *q =
			(const struct odict_entry *)y->data;

		if (p->type != q->type || strcmp(p->key, q->key))
			return false;

		switch (p->type) {

		case ODICT_OBJECT:
		case ODICT_ARRAY:
			if (!same(p->u.odict, q->u.odict))
				return false;
			break;

		case ODICT_STRING:
			if (strcmp(p->u.str, q->u.str))
				return false;
			break;

		case ODICT_INT:
			if (p->u.integer != q->u.integer)
				return false;
			break;

		case ODICT_DOUBLE:
			if (p->u.dbl != q->u.dbl)
				return false;
			break;

		case ODICT_BOOL:
			if (p->u.boolean != q->u.boolean)
				return false;
			break;

		default:
			break;
		}
	}

	return !x && !y;
}


static int64_t int_of(const struct odict *o, const char *name)
{
	const struct odict_entry *e = o ? odict_get_type(o, ODICT_INT, name)
		: NULL;

	return e ? e->u.integer : 0;
}


/* Whether the book an older version wrote shows a change of the journal
   done: a created contact the server has seen, an edit the book holds or
   the server went past, a deletion of a contact the book no longer has */
static bool shown_done(const struct odict *change, const struct odict *local)
{
	const char *op = contacts_text(change, "op");
	const struct odict_entry *c;
	const struct odict *rec;
	ssize_t i;

	if (!strcmp(op, "create")) {
		c = odict_get_type(change, ODICT_OBJECT, "contact");
		i = c ? contacts_index(contacts_text(c->u.odict, "id")) : -1;
		return i >= 0 && int_of(ct.contacts[i], "seq") > 0;
	}

	if (!strcmp(op, "overlay"))
		return false;

	i = contacts_index(contacts_text(change, "id"));
	if (i < 0)
		return true;
	if (!strcmp(op, "delete"))
		return false;

	rec = ct.contacts[i];
	return !local || same(rec, local) ||
		int_of(rec, "seq") > int_of(change, "base_seq");
}


/* The journal's changes that a book of an older version neither queues
   nor shows done, queued after the book's own */
static void merge_queue(const struct odict *o)
{
	for (const struct odict *q : contacts_objects(o, "queue")) {
		const struct odict_entry *c = odict_get_type(q, ODICT_OBJECT,
							     "change");
		const struct odict_entry *l = odict_get_type(q, ODICT_OBJECT,
							     "local");
		bool held = false;

		if (!c)
			continue;
		if (!l && !strcmp(contacts_text(c->u.odict, "op"), "create"))
			l = odict_get_type(c->u.odict, ODICT_OBJECT,
					   "contact");

		for (const struct contacts_qel &x : ct.queue)
			held |= same(x.change, c->u.odict);
		if (held || shown_done(c->u.odict, l ? l->u.odict : NULL))
			continue;

		(void)contacts_queue(c->u.odict, l ? l->u.odict : NULL);
	}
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
		/* the first sync was done by either: its imports are queued
		   once, never handed over again */
		e = odict_get_type(o, ODICT_BOOL, "synced");
		if (e && e->u.boolean)
			ct.synced = true;
		try {
			merge_queue(o);
			contacts_lay_queue();
		}
		catch (const std::bad_alloc &) {
		}
		info("contacts: %zu queued changes with %s\n",
		     ct.queue.size(), CONTACTS_QUEUE_FILE);
		return;
	}

	e = odict_get_type(o, ODICT_BOOL, "synced");
	ct.synced = e && e->u.boolean;
	if (r->queue_rev == STORE_NO_MAIN || !book_synced || !ct.synced)
		ct.seq = 0;
	e = odict_get_type(o, ODICT_INT, "seq");
	if (e && (e->u.integer <= 0 || (uint64_t)e->u.integer < ct.seq))
		ct.seq = e->u.integer > 0 ? (uint64_t)e->u.integer : 0;
	drop_queue();
	try {
		queue_all(o);
		unsaved_all(o);
		contacts_lay_queue();
	}
	catch (const std::bad_alloc &) {
		drop_queue();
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
		if (rec == c->u.odict || !same(rec, c->u.odict) ||
		    (q.local && q.local != c->u.odict && !same(q.local, rec)))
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

	queue_all(o);
}


/* Version 1 (or none): a synced file keeps only "synced" and fetches
   again; otherwise its contacts are rebuilt in the personal book */
static void load_v1(const struct odict *o)
{
	if (ct.synced)
		return;

	for (const struct odict *c : contacts_objects(o, "contacts")) {
		const char *id = contacts_text(c, "id");
		struct odict *rec = NULL;
		int err;

		if (!*id || strlen(id) > CONTACTS_ID_MAX ||
		    contacts_index(id) >= 0)
			continue;

		if (contacts_normalize(&rec, c, id, "personal", NULL))
			continue;

		err = contacts_add(rec);
		mem_deref(rec);
		if (err)
			break;
	}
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
			load_v1(r->book);
		else
			load_v2(r->book);
	}
	catch (const std::bad_alloc &) {
		clear();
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
	std::vector<std::pair<const struct odict *,
			      std::shared_ptr<const std::string>>> texts;
	std::vector<std::pair<const struct odict *, std::string>> lines;
} ld;


/* Reader thread: the book and event texts of the records read (the
   records are the reader's alone until the core thread takes them) */
static void texts_make(const struct odict *book)
{
	try {
		const std::vector<const struct odict *> recs =
			contacts_objects(book, "contacts");

		ld.texts.reserve(recs.size());
		ld.lines.reserve(recs.size());
		for (const struct odict *c : recs) {
			char *x = NULL;
			std::string line;

			if (json_encode_text(&x, c))
				break;
			ld.texts.emplace_back(c,
				std::make_shared<const std::string>(x));
			mem_deref(x);
			if (listed_from(line, *ld.texts.back().second, c))
				break;
			ld.lines.emplace_back(c, std::move(line));
		}
	}
	catch (const std::bad_alloc &) {
	}
}


/* Core thread: the texts the reader made, kept for the records held */
static void texts_take(void)
{
	try {
		for (auto &t : ld.texts) {
			const ssize_t i = contacts_index(
				contacts_text(t.first, "id"));

			if (i >= 0 && ct.contacts[i] == t.first &&
			    !stored.count(t.first))
				stored.emplace(t.first, stored_text(
					ct.contacts[i], std::move(t.second)));
		}
		for (auto &t : ld.lines) {
			const ssize_t i = contacts_index(
				contacts_text(t.first, "id"));

			if (i >= 0 && ct.contacts[i] == t.first &&
			    !listed.count(t.first))
				listed.emplace(t.first, listed_text(
					ct.contacts[i], std::move(t.second)));
		}
	}
	catch (const std::bad_alloc &) {
	}

	ld.texts.clear();
	ld.texts.shrink_to_fit();
	ld.lines.clear();
	ld.lines.shrink_to_fit();
}


static void load_run(void)
{
	read_files(&ld.r, false);
	if (!ld.r.book_err && !ld.r.old)
		texts_make(ld.r.book);
	store_reader_done(&ld.rd);
}


/* The read is done (or awaited): the book is taken on the core thread */
static void load_finish(void)
{
	if (!store_reader_join(&ld.rd))
		return;

	if (read_again(&ld.r)) {
		ld.texts.clear();
		ld.lines.clear();
		read_files(&ld.r, true);
	}
	apply(&ld.r);
	texts_take();
	ld.r.book = (struct odict *)mem_deref(ld.r.book);
	ld.r.queue = (struct odict *)mem_deref(ld.r.queue);

	info("contacts: %zu contacts loaded, seq %llu\n", ct.contacts.size(),
	     (unsigned long long)ct.seq);
	/* the programmable keys laid out meanwhile look again; the
	   application asks for the list, which waited for this */
	if (changedh)
		changedh();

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


static void load(void)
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


/* Saving works again after a failure: what could not be written is (a
   book still read is not there to save) */
static void recovered(void *arg)
{
	(void)arg;

	if (ct.inited && !contacts_loading())
		(void)contacts_save();
}


/**
 * Module init: starts reading "contacts.json" and registers the commands
 *
 * @return 0 (always)
 */
int contacts_init(void)
{
	tmr_init(&ct.tmr_sync);
	tmr_init(&ct.tmr_save);
	tmr_init(&grave.tmr);
	clear();
	ct.inited = true;
	load();
	cmd_register(&ct.tbl, contacts_cmds, contacts_cmdc);
	store_recover_add(recovered, NULL);
	store_written_add(written, NULL);

	return 0;
}


/* Module close: every change was saved when made, but for a save left to
   the next turn */
void contacts_close(void)
{
	if (!ct.inited)
		return;

	tmr_cancel(&ct.tmr_save);
	if (ct.save_owed)
		(void)contacts_save();

	store_recover_remove(recovered, NULL);
	store_written_remove(written, NULL);
	load_finish();
	/* the answers still held, once their journal is written */
	store_flush(CONTACTS_QUEUE_FILE);
	answers_run(true);
	ct.inited = false;
	cmd_unregister(&ct.tbl);
	clear();
	store_reader_close(&ld.rd);
	store_flush(CONTACTS_FILE);
}


const struct odict *contacts_find(const char *id)
{
	const ssize_t i = contacts_index(id);

	return i < 0 ? NULL : ct.contacts[i];
}


bool contacts_match_number(const char *number, bool *favoritep)
{
	char key[16], k[16];
	bool found = false, fav = false;

	/* a call never waits for the book: while it is still read at start
	   no contact matches */
	if (contacts_loading()) {
		info("contacts: a number looked up while the book is read\n");
		return false;
	}

	if (!contacts_match_key(key, sizeof(key), number))
		return false;

	for (const struct odict *c : ct.contacts) {
		bool hit = false;

		for (const struct odict *p : contacts_objects(c, "phones")) {
			(void)contacts_match_key(k, sizeof(k),
						 contacts_text(p, "number"));
			hit |= !strcmp(k, key);
		}
		if (!hit)
			continue;

		const struct odict_entry *f = odict_get_type(c, ODICT_BOOL,
							     "favorite");
		found = true;
		fav |= f && f->u.boolean;
	}

	if (favoritep && found)
		*favoritep = fav;

	return found;
}


static bool attr_of(const std::string &key, const char *name, int64_t *valp)
{
	auto it = ct.overlays.find(key);
	const struct odict_entry *a, *v;

	if (it == ct.overlays.end())
		return false;

	a = odict_get_type(it->second, ODICT_OBJECT, "attrs");
	v = a ? odict_get_type(a->u.odict, ODICT_INT, name) : NULL;
	if (!v)
		return false;

	*valp = v->u.integer;
	return true;
}


bool contacts_overlay_int(const char *contact_id, const char *phone_id,
			  const char *name, int64_t *valp)
{
	const char *dev = prov_device_id();
	const std::string scopes[3] = {
		std::string("device:") + (dev ? dev : ""),
		std::string("profile:") + contacts_text(ct.capabilities,
							"profile"),
		"user",
	};

	if (!str_isset(contact_id) || !name || !valp)
		return false;

	for (const std::string &s : scopes) {
		if (str_isset(phone_id) &&
		    attr_of(overlay_key(s.c_str(), contact_id, phone_id), name,
			    valp))
			return true;
		if (attr_of(overlay_key(s.c_str(), contact_id, ""), name, valp))
			return true;
	}

	return false;
}


void contacts_each_overlay(contacts_overlay_h *eh, void *arg)
{
	std::set<std::string> seen;

	if (!eh)
		return;

	for (auto &kv : ct.overlays) {
		const char *cid = contacts_text(kv.second, "contact_id");
		const char *pid = contacts_text(kv.second, "phone_id");
		const std::string pair = std::string(cid) + "|" + pid;

		if (contacts_index(cid) < 0 || seen.count(pair))
			continue;

		seen.insert(pair);
		eh(cid, *pid ? pid : NULL, arg);
	}
}


const struct odict *contacts_placements(void)
{
	return ct.placements;
}
