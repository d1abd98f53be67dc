/**
 * @file contacts_book.cpp  Contact books: the module state, the list of
 * records with its index by id, the queue of changes, and the look-ups of
 * other modules (a contact by id, a number, the placements)
 */
#include <string.h>
#include <time.h>
#include <string>
#include <unordered_map>
#include "baresip.h"
#include "contacts.h"
#include "contacts_int.h"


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


/* The queue of changes drops */
void contacts_queue_drop(void)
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
	contacts_texts_clear();
	contacts_journal_clear();
	contacts_event_clear();
	contacts_queue_drop();
	for (auto &kv : ct.overlays)
		mem_deref(kv.second);
	ct.overlays.clear();
	ct.books = (struct odict *)mem_deref(ct.books);
	ct.placements = (struct odict *)mem_deref(ct.placements);
	ct.capabilities = (struct odict *)mem_deref(ct.capabilities);
	ct.seq = 0;
	ct.synced = false;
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


const struct odict *contacts_placements(void)
{
	return ct.placements;
}
