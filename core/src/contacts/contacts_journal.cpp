/**
 * @file contacts_journal.cpp  Contact books on disk: the journal of every
 * answered change ("contacts-queue.json"), then the book ("contacts.json"),
 * and the answers held until the journal that holds their change is on
 * disk
 *
 * The queue of changes is saved first in "contacts-queue.json" {version,
 * synced, queue, unsaved, rev} (a create without "local" there: its
 * record is its contact), then with the book in "contacts.json" (with
 * "queue_rev"): an edit or an import in progress never depends on writing
 * the whole book. While nothing is synced, the local changes that no book
 * on disk holds yet are kept in "unsaved". The journal, and a large book,
 * are written by the store's writer from texts made once per record and
 * per change.
 */
#include <string.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "runtime/json.h"
#include "contacts.h"
#include "contacts_int.h"


static void drop_unsaved(void);


/* A create's own record is its contact: the one from its creation
   need not be written twice */
static bool local_is_contact(const struct contacts_qel &q)
{
	const struct odict_entry *c = odict_get_type(q.change, ODICT_OBJECT,
						     "contact");

	return c && c->u.odict == q.local &&
		!strcmp(contacts_text(q.change, "op"), "create");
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

	rec = contacts_record_text(q.local);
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

	err  = contacts_members_text(h, head);
	err |= contacts_members_text(t, tail);
	if (err)
		return err;

	out.reserve(2 * ct.contacts.size() + 2);
	out.push_back(std::make_shared<const std::string>(
		"{" + h + (h.empty() ? "" : ",") + "\"contacts\":["));
	for (size_t i = 0; i < ct.contacts.size(); i++) {
		std::shared_ptr<const std::string> x =
			contacts_record_text(ct.contacts[i]);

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

	contacts_stored_prune();
	return 0;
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
   answered once the journal that holds it is on disk, or with the
   store's error ("not_saved") when its write failed: the change is in
   effect, and written with the next journal that works. So an answered
   change survives a kill; nothing waits meanwhile. */
struct held_answer {
	struct odict *params;     /* the command */
	struct odict *result;
	uint64_t gen;
};

static std::vector<struct held_answer> answers;

/* The changes answered "not_saved", named at quit when still not saved */
static struct StoreUnsaved lost;


/* The answer of a change whose journal's write has ended */
static int answer_now(const struct odict *params, struct odict **resultp,
		      const char **codep, uint64_t gen)
{
	const char *id = *resultp ? odict_string(*resultp, "id") : NULL;

	return store_unsaved_answer(&lost, CONTACTS_QUEUE_FILE, gen, params,
				    id ? id : odict_string(params,
							   "contact_id"),
				    resultp, codep);
}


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
		const char *code = NULL;
		const int err = answer_now(a.params, &a.result, &code, a.gen);

		core_result_emit(cmd_id(a.params), err, code, a.result);
		mem_deref(a.result);
		mem_deref(a.params);
	}
}


/**
 * The answer of a command that changed the contacts: given at once when
 * the write of the journal that holds the change has ended, else kept
 * until it has
 *
 * @param params   The command
 * @param resultp  Its result (taken when kept)
 * @param codep    Its error code
 *
 * @return 0 to answer now, CMD_ANSWER_LATER when kept, or the store's
 *         error ("not_saved": the change is in effect but not on disk)
 */
int contacts_answer(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	if (store_ended(CONTACTS_QUEUE_FILE) >= journal_gen)
		return answer_now(params, resultp, codep, journal_gen);

	try {
		answers.push_back({(struct odict *)mem_ref((void *)params),
				   *resultp, journal_gen});
	}
	catch (const std::bad_alloc &) {
		/* the journal is on its way: answered now */
		mem_deref((void *)params);
		return 0;
	}
	*resultp = NULL;
	return CMD_ANSWER_LATER;
}


/* A write of the store's writer ended */
void contacts_written(const char *name, void *arg)
{
	(void)arg;

	if (!strcmp(name, CONTACTS_QUEUE_FILE))
		answers_run(false);
	else if (!strcmp(name, CONTACTS_FILE))
		drop_unsaved();
}


/* The module closes: the journal once more when a full disk held it
   back, every answer still held, and the changes lost said */
void contacts_journal_close(void)
{
	(void)store_settle(CONTACTS_QUEUE_FILE);
	answers_run(true);
	store_unsaved_report(&lost, "contacts");
}


/* The texts of the queued changes and the unsaved changes go */
void contacts_journal_clear(void)
{
	queued.clear();
	for (auto &q : ct.unsaved) {
		mem_deref(q.change);
		mem_deref(q.local);
	}
	ct.unsaved.clear();
}
