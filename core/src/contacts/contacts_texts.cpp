/**
 * @file contacts_texts.cpp  Contact books: the two texts kept of each held
 * record, as the book stores it and as the list prints it, and the slow
 * release of records no longer held
 *
 * A held record is never changed (a change replaces it), and each text
 * holds a reference to its record so that the record's address is not
 * reused: a save or an event of a large book encodes only the records
 * new since the last one.
 */
#include <string.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include "baresip.h"
#include "runtime/json.h"
#include "contacts.h"
#include "contacts_int.h"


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


/* A text kept for a record, with a reference to the record. */
template <typename Text>
struct record_text {
	struct odict *rec;
	Text text;

	record_text(struct odict *r, Text t)
		: rec((struct odict *)mem_ref(r)), text(std::move(t)) {}
	record_text(const record_text &) = delete;
	record_text &operator=(const record_text &) = delete;
	record_text(record_text &&o) noexcept
		: rec(o.rec), text(std::move(o.text)) { o.rec = NULL; }
	~record_text() { mem_deref(rec); }
};


/* The JSON text of each held record as the book stores it, by record. A
   held record is never changed (a change replaces it), and the text holds
   a reference to it so that its address is not reused: a save of a large
   book encodes the records that changed since the last one and hands the
   store's writer the texts of the others as they are (shared, never
   changed), so that the core thread does not encode the whole book at
   every save of a sync. */
using stored_text = record_text<std::shared_ptr<const std::string>>;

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
int contacts_members_text(std::string &out, const struct odict *o)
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
std::shared_ptr<const std::string> contacts_record_text(struct odict *c)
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


/* The JSON text of each held record as the event lists it, by record. A
   held record is never changed (a change replaces it), and the text holds
   a reference to it so that its address is not reused: one change of a
   large book prints one record, not the whole book again. */
using listed_text = record_text<std::string>;

static std::unordered_map<const struct odict *, listed_text> listed;


/* One record with its "name" added, from its book text rec: a book just
   loaded or fetched has that text already, and its records are not
   encoded again for the event */
int contacts_listed_from(std::string &out, const std::string &rec,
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
	std::shared_ptr<const std::string> rec = contacts_record_text(c);

	return rec ? contacts_listed_from(out, *rec, c) : ENOMEM;
}


/* The texts of the held records in list order, for the event (made for
   the records new since the last event; those of records no longer held
   are dropped once they are many) */
int contacts_listed_texts(std::vector<const std::string *> &out)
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


/**
 * Make the texts of the records of a book read off the core thread (the
 * records are the reader's alone until the core thread takes them): the
 * first save and the first event after the start encode none of them on
 * the core thread
 *
 * @param mt    The texts made
 * @param book  The book read
 */
void contacts_texts_make(struct contacts_made_texts *mt,
			 const struct odict *book)
{
	try {
		const std::vector<const struct odict *> recs =
			contacts_objects(book, "contacts");

		mt->book.reserve(recs.size());
		mt->lines.reserve(recs.size());
		for (const struct odict *c : recs) {
			char *x = NULL;
			std::string line;

			if (json_encode_text(&x, c))
				break;
			mt->book.emplace_back(c,
				std::make_shared<const std::string>(x));
			mem_deref(x);
			if (contacts_listed_from(line, *mt->book.back().second,
						 c))
				break;
			mt->lines.emplace_back(c, std::move(line));
		}
	}
	catch (const std::bad_alloc &) {
	}
}


/* Core thread: the texts the reader made, kept for the records held */
void contacts_texts_take(struct contacts_made_texts *mt)
{
	/* only a text of a record still held, and none twice */
	const auto keep = [](auto &made, auto &cache) {
		using text = typename std::remove_reference_t<
			decltype(cache)>::mapped_type;

		for (auto &t : made) {
			const ssize_t i = contacts_index(
				contacts_text(t.first, "id"));

			if (i >= 0 && ct.contacts[i] == t.first &&
			    !cache.count(t.first))
				cache.emplace(t.first, text(
					ct.contacts[i], std::move(t.second)));
		}
	};

	try {
		keep(mt->book, stored);
		keep(mt->lines, listed);
	}
	catch (const std::bad_alloc &) {
	}

	contacts_texts_forget(mt);
}


/* Texts made for records that are not taken */
void contacts_texts_forget(struct contacts_made_texts *mt)
{
	mt->book.clear();
	mt->book.shrink_to_fit();
	mt->lines.clear();
	mt->lines.shrink_to_fit();
}


/* The book texts of records no longer held go (after a save) */
void contacts_stored_prune(void)
{
	prune(stored);
}


/* The texts of records no longer held go, with the records they keep:
   after each page of a fetch, so that a full fetch gives back the book it
   replaces as it goes and its next pages take that room, instead of
   holding two books until it ends */
void contacts_texts_prune(void)
{
	prune(stored);
	prune(listed);
}


void contacts_texts_init(void)
{
	tmr_init(&grave.tmr);
}


/* Every text goes, and the records waiting for their release */
void contacts_texts_clear(void)
{
	listed.clear();
	stored.clear();
	grave_flush();
}
