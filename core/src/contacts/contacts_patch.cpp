/**
 * @file contacts_patch.cpp  The difference between a stored contact and
 * its new version, as a "patch" change carries it
 */
#include <string.h>
#include <set>
#include "baresip.h"
#include "contacts_int.h"


// A member that is absent or not a boolean reads as false, so a record without "favorite" equals
// one that holds it as false.
static bool flag(const struct odict *o, const char *key)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_BOOL, key);

	return e && e->u.boolean;
}


// Linear search by id; the first match wins and NULL means the list has no such item.
static const struct odict *item_of(
	const std::vector<const struct odict *> &l, const char *id)
{
	for (const struct odict *o : l) {
		if (!strcmp(contacts_text(o, "id"), id))
			return o;
	}

	return NULL;
}


/* Adds the member of a non-empty array (or object) */
static int add_some(struct odict *o, const char *name, struct odict *x,
		    int type)
{
	// Uses up the caller's reference to x on every path, so a caller that still needs x passes an
	// extra mem_ref. An empty x adds nothing and returns 0.
	int err = 0;

	if (x->lst.head)
		err = odict_entry_add(o, name, type, x);

	mem_deref(x);
	return err;
}


// Items are paired by id, not by position, so reordering alone gives no difference. With stored
// p_aaaa and p_bbbb, and new p_bbbb (other number) and p_cccc, "add" holds p_cccc, "update" p_bbbb
// and "remove" the id p_aaaa. Added and updated items go whole.
static int list_diff(struct odict *patch, const struct ContactListRow *row,
		     const struct odict *stored, const struct odict *rec)
{
	// These vectors can throw, so they are built before anything below is allocated; a throw later
	// would skip the releases at the end.
	const auto olds = contacts_objects(stored, row->list);
	const auto news = contacts_objects(rec, row->list);
	struct odict *d = NULL, *add = NULL, *upd = NULL, *rem = NULL;
	int err;

	err  = odict_alloc(&d, 4);
	err |= odict_alloc(&add, CONTACTS_HASH);
	err |= odict_alloc(&upd, CONTACTS_HASH);
	err |= odict_alloc(&rem, CONTACTS_HASH);
	if (err)
		goto out;

	for (const struct odict *n : news) {
		const struct odict *o = item_of(olds, contacts_text(n, "id"));
		bool differs = false;

		// Without a stored item the loop does not run; otherwise it ends at the NULL that closes
		// the row's fields.
		for (size_t i = 0; o && row->fields[i]; i++)
			differs |= 0 != strcmp(contacts_text(o, row->fields[i]),
					       contacts_text(n, row->fields[i]));
		if (!o)
			err |= contacts_array_add(add, "o", n);
		else if (differs)
			err |= contacts_array_add(upd, "o", n);
	}

	for (const struct odict *o : olds) {
		if (!item_of(news, contacts_text(o, "id")))
			err |= contacts_array_add(rem, "s", contacts_text(o, "id"));
	}

	if (err)
		goto out;

	err  = add_some(d, "add", (struct odict *)mem_ref(add), ODICT_ARRAY);
	err |= add_some(d, "update", (struct odict *)mem_ref(upd),
			ODICT_ARRAY);
	err |= add_some(d, "remove", (struct odict *)mem_ref(rem),
			ODICT_ARRAY);
	// Tested only after its three members had their chance, so an unchanged list leaves no empty
	// object in the patch.
	if (!err)
		err = add_some(patch, row->list, (struct odict *)mem_ref(d),
			       ODICT_OBJECT);

 out:
	mem_deref(add);
	mem_deref(upd);
	mem_deref(rem);
	mem_deref(d);
	return err;
}


static std::vector<std::string> tags_of(const struct odict *rec)
{
	const struct odict_entry *e = odict_get_type(rec, ODICT_ARRAY, "tags");
	std::vector<std::string> v;

	for (const struct le *le = e ? e->u.odict->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type == ODICT_STRING)
			v.push_back(x->u.str);
	}

	return v;
}


// Tags have no ids and are compared as whole texts regardless of order: "Friend" changed to
// "friend" is one removal and one addition.
static int tags_diff(struct odict *patch, const struct odict *stored,
		     const struct odict *rec)
{
	// Copies and sets come before the allocations for the same reason as in list_diff.
	const auto olds = tags_of(stored), news = tags_of(rec);
	const std::set<std::string> os(olds.begin(), olds.end());
	const std::set<std::string> ns(news.begin(), news.end());
	struct odict *d = NULL, *add = NULL, *rem = NULL;
	int err;

	err  = odict_alloc(&d, 4);
	err |= odict_alloc(&add, CONTACTS_HASH);
	err |= odict_alloc(&rem, CONTACTS_HASH);
	for (size_t i = 0; i < news.size() && !err; i++) {
		if (!os.count(news[i]))
			err = contacts_array_add(add, "s", news[i].c_str());
	}
	for (size_t i = 0; i < olds.size() && !err; i++) {
		if (!ns.count(olds[i]))
			err = contacts_array_add(rem, "s", olds[i].c_str());
	}

	/* both members go together once either holds something */
	if (!err && (add->lst.head || rem->lst.head)) {
		err  = odict_entry_add(d, "add", ODICT_ARRAY, add);
		err |= odict_entry_add(d, "remove", ODICT_ARRAY, rem);
		err |= odict_entry_add(patch, "tags", ODICT_OBJECT, d);
	}

	mem_deref(add);
	mem_deref(rem);
	mem_deref(d);
	return err;
}


static int add_text_or_null(struct odict *o, const char *name,
			    const char *v)
{
	// An emptied value is sent as an explicit null, since leaving the member out would read as
	// unchanged.
	return *v ? odict_entry_add(o, name, ODICT_STRING, v)
		: odict_entry_add(o, name, ODICT_NULL);
}


static int set_diff(struct odict *patch, const struct odict *stored,
		    const struct odict *rec)
{
	static const char *texts[] = {"first_name", "last_name", "company",
				      "title", "department", "note"};
	static const char *primaries[] = {"primary_phone", "primary_email"};
	struct odict *set = NULL;
	int err;

	err = odict_alloc(&set, CONTACTS_HASH);
	// An emptied text goes as "", unlike the display name and primaries, which go as null;
	// contacts_normalize stores them the same way.
	for (size_t i = 0; i < ARRAY_SIZE(texts) && !err; i++) {
		const char *n = contacts_text(rec, texts[i]);

		if (strcmp(contacts_text(stored, texts[i]), n))
			err = odict_entry_add(set, texts[i], ODICT_STRING, n);
	}
	if (!err && strcmp(contacts_text(stored, "display_name"),
			   contacts_text(rec, "display_name")))
		err = add_text_or_null(set, "display_name",
				       contacts_text(rec, "display_name"));
	if (!err && flag(stored, "favorite") != flag(rec, "favorite"))
		err = odict_entry_add(set, "favorite", ODICT_BOOL,
				      flag(rec, "favorite"));
	// Removing the primary phone normally shows up twice: under "phones" as a removal and here as
	// the new primary id, or null when no phone is left.
	for (size_t i = 0; i < ARRAY_SIZE(primaries) && !err; i++) {
		const char *n = contacts_text(rec, primaries[i]);

		if (strcmp(contacts_text(stored, primaries[i]), n))
			err = add_text_or_null(set, primaries[i], n);
	}

	if (err) {
		mem_deref(set);
		return err;
	}

	// The set is handed over here, so it must not be released again.
	return add_some(patch, "set", set, ODICT_OBJECT);
}


/**
 * The patch from a stored record to its new version: the members
 * "phones", "emails", "addresses", "tags" and "set", each only when
 * something of it differs
 *
 * @param patchp  Returned patch (empty when nothing differs)
 * @param stored  Stored record
 * @param rec     New record
 *
 * @return 0 if success, otherwise errorcode
 */
int contacts_patch(struct odict **patchp, const struct odict *stored,
		   const struct odict *rec)
{
	struct odict *patch = NULL;
	int err;

	if (!patchp || !stored || !rec)
		return EINVAL;

	err = odict_alloc(&patch, 8);
	if (err)
		return err;

	try {
		// Neither "id", "book" nor "seq" is compared, so records differing only there give an
		// empty patch.
		for (size_t i = 0; i < 3 && !err; i++)
			err = list_diff(patch, &contacts_rows[i], stored, rec);
		if (!err)
			err = tags_diff(patch, stored, rec);
		if (!err)
			err = set_diff(patch, stored, rec);
	}
	catch (const std::bad_alloc &) {
		// Makes the partly filled patch be released below; *patchp is written only on success.
		err = ENOMEM;
	}

	if (err)
		mem_deref(patch);
	else
		*patchp = patch;

	return err;
}
