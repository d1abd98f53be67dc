/**
 * @file contacts_cmd.cpp  Commands of the contact books: "contacts.list",
 * "contacts.save", "contacts.delete", "contacts.import", "contacts.sync",
 * "contacts.watch"
 */
#include <string.h>
#include <string>
#include <unordered_set>
#include "baresip.h"
#include "runtime/json.h"
#include "contacts.h"
#include "contacts_int.h"


/* After a local change: save, tell the listeners, sync 200 ms later */
static void touched(void)
{
	(void)contacts_save();
	contacts_changed();
	contacts_sync_arm(CONTACTS_SYNC_DELAY);
}


/* Answered with a text made from the records' texts (see
   contacts_list_result) */
static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	int err;
	(void)resultp;
	(void)codep;

	err = contacts_list_result(cmd_id(params));

	return err ? err : CMD_ANSWER_LATER;
}


static int result_id(struct odict **resultp, const char *id)
{
	struct odict *res = NULL;
	int err;

	err = odict_alloc(&res, 4);
	if (!err)
		err = odict_entry_add(res, "id", ODICT_STRING, id);

	return cmd_result_give(resultp, res, err);
}


static const char *book_or_personal(const struct odict *rec)
{
	const char *b = contacts_text(rec, "book");

	return *b ? b : "personal";
}


static int64_t seq_of(const struct odict *rec)
{
	const struct odict_entry *e = odict_get_type(rec, ODICT_INT, "seq");

	return e ? e->u.integer : 0;
}


/* A fresh contact id held by no contact; ids, when given, holds every
   held id (a long import then avoids a scan per contact) */
static void new_contact_id(char *buf, size_t size,
			   const std::unordered_set<std::string> *ids = NULL)
{
	do {
		contacts_new_id(buf, size, "c_", 16);
	} while (ids ? ids->count(buf) > 0 : contacts_index(buf) >= 0);
}


/* "create" {op, edited_at, contact[, import]} */
int contacts_change_create(struct odict **chp, struct odict *rec, bool import)
{
	struct odict *ch = NULL;
	int err;

	err = odict_alloc(&ch, 8);
	if (err)
		return err;

	err  = odict_entry_add(ch, "op", ODICT_STRING, "create");
	err |= odict_entry_add(ch, "edited_at", ODICT_INT,
			       (int64_t)contacts_now_ms());
	err |= odict_entry_add(ch, "contact", ODICT_OBJECT, rec);
	if (import)
		err |= odict_entry_add(ch, "import", ODICT_BOOL, true);

	if (err)
		mem_deref(ch);
	else
		*chp = ch;

	return err;
}


/* "patch" or "delete": the diff members, then op, id, book, base_seq,
   edited_at */
static int change_for(struct odict **chp, struct odict *ch, const char *op,
		      const struct odict *stored)
{
	int err;

	err  = odict_entry_add(ch, "op", ODICT_STRING, op);
	err |= odict_entry_add(ch, "id", ODICT_STRING,
			       contacts_text(stored, "id"));
	err |= odict_entry_add(ch, "book", ODICT_STRING,
			       book_or_personal(stored));
	err |= odict_entry_add(ch, "base_seq", ODICT_INT, seq_of(stored));
	err |= odict_entry_add(ch, "edited_at", ODICT_INT,
			       (int64_t)contacts_now_ms());

	if (err)
		mem_deref(ch);
	else
		*chp = ch;

	return err;
}


static int save_existing(size_t i, struct odict *rec)
{
	struct odict *patch = NULL, *ch = NULL;
	int err;

	err = contacts_patch(&patch, ct.contacts[i], rec);
	if (err)
		return err;

	/* nothing differs: nothing is stored or queued */
	if (!patch->lst.head) {
		mem_deref(patch);
		return EALREADY;
	}

	if (ct.synced) {
		err = change_for(&ch, patch, "patch", ct.contacts[i]);
		if (err)
			return err;

		err = contacts_queue(ch, rec);
		mem_deref(ch);
		if (err)
			return err;
	}
	else {
		mem_deref(patch);
		err = contacts_unsaved(contacts_text(rec, "id"), rec);
		if (err)
			return err;
	}

	mem_deref(ct.contacts[i]);
	ct.contacts[i] = (struct odict *)mem_ref(rec);
	return 0;
}


static int store_new(struct odict *rec, bool import)
{
	struct odict *ch = NULL;
	int err;

	try {
		ct.contacts.reserve(ct.contacts.size() + 1);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	if (ct.synced) {
		err = contacts_change_create(&ch, rec, import);
		if (!err)
			err = contacts_queue(ch, rec);
		mem_deref(ch);
		if (err)
			return err;
	}
	else {
		err = contacts_unsaved(contacts_text(rec, "id"), rec);
		if (err)
			return err;
	}

	/* cannot fail: the room was made above */
	(void)contacts_add(rec);
	return 0;
}


static int cmd_save(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	const struct odict_entry *e = odict_get_type(params, ODICT_OBJECT,
						     "contact");
	const char *id = e ? odict_string(e->u.odict, "id") : NULL;
	char idbuf[CONTACTS_ID_MAX + 1];
	const char *book;
	struct odict *rec = NULL;
	ssize_t i = -1;
	int err;

	if (!e) {
		*codep = "invalid";
		return EINVAL;
	}

	if (str_isset(id)) {
		i = contacts_index(id);
		if (i < 0) {
			*codep = "not_found";
			return ENOENT;
		}
		book = book_or_personal(ct.contacts[i]);
	}
	else {
		book = contacts_text(e->u.odict, "book");
		book = *book ? book : "personal";
		new_contact_id(idbuf, sizeof(idbuf));
		id = idbuf;
	}

	if (!contacts_writable(book)) {
		*codep = "read_only";
		return EPERM;
	}

	err = contacts_normalize(&rec, e->u.odict, id, book,
				 i < 0 ? NULL : ct.contacts[i]);
	if (err) {
		*codep = "invalid";
		return err;
	}

	err = i < 0 ? store_new(rec, false) : save_existing((size_t)i, rec);
	if (!err)
		touched();
	if (err == EALREADY)
		err = 0;
	if (!err)
		err = result_id(resultp, id);

	mem_deref(rec);
	return err;
}


static int cmd_delete(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const ssize_t i = contacts_index(odict_string(params, "contact_id"));
	struct odict *ch = NULL;
	int err;
	(void)resultp;

	if (i < 0) {
		*codep = "not_found";
		return ENOENT;
	}
	if (!contacts_writable(contacts_text(ct.contacts[i], "book"))) {
		*codep = "read_only";
		return EPERM;
	}

	if (ct.synced) {
		err = odict_alloc(&ch, 8);
		if (!err)
			err = change_for(&ch, ch, "delete", ct.contacts[i]);
		if (!err) {
			err = contacts_queue(ch, NULL);
			mem_deref(ch);
		}
		if (err)
			return err;
	}
	else {
		err = contacts_unsaved(contacts_text(ct.contacts[i], "id"),
				       NULL);
		if (err)
			return err;
	}

	mem_deref(ct.contacts[i]);
	ct.contacts.erase(ct.contacts.begin() + i);
	contacts_reindex();
	touched();

	return 0;
}


/* The duplicate check of an import: display name without regard to
   ASCII case, and the first phone number */
static std::string dup_key(const struct odict *rec)
{
	std::string k = contacts_display_name(rec);
	const auto phones = contacts_objects(rec, "phones");

	for (char &c : k)
		c = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;

	/* '\n' cannot occur in a normalised number's place of a name */
	return k + '\n' +
		(phones.empty() ? "" : contacts_text(phones[0], "number"));
}


static int cmd_import(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const struct odict_entry *e = odict_get_type(params, ODICT_ARRAY,
						     "contacts");
	std::unordered_set<std::string> held, ids;
	struct odict *res = NULL;
	int64_t n = 0;
	int err = 0;

	if (!e) {
		*codep = "invalid";
		return EINVAL;
	}

	try {
		/* an index of the held contacts keeps a large import linear */
		for (const struct odict *c : ct.contacts) {
			held.insert(dup_key(c));
			ids.insert(contacts_text(c, "id"));
		}

		for (const struct odict *in : contacts_objects(params,
							       "contacts")) {
			char id[CONTACTS_ID_MAX + 1];
			struct odict *rec = NULL;

			new_contact_id(id, sizeof(id), &ids);
			if (contacts_normalize(&rec, in, id, "personal", NULL))
				continue;

			const std::string k = dup_key(rec);
			if (!held.count(k)) {
				err = store_new(rec, true);
				if (!err) {
					held.insert(k);
					ids.insert(id);
					++n;
				}
			}
			mem_deref(rec);
			if (err)
				break;
		}
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}

	if (n > 0)
		touched();
	if (err)
		return err;

	err = odict_alloc(&res, 4);
	if (!err)
		err = odict_entry_add(res, "imported", ODICT_INT, n);
	return cmd_result_give(resultp, res, err);
}


static int cmd_sync(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)resultp;

	if (!ct.enabled) {
		*codep = "not_synced";
		return 129;
	}

	contacts_sync_arm(0);
	return 0;
}


static int cmd_watch(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	const char *cid = odict_string(params, "contact_id");
	const struct odict_entry *pe = odict_lookup(params, "phone_id");
	const struct odict_entry *we = odict_get_type(params, ODICT_BOOL,
						      "watch");
	const char *pid = pe && pe->type == ODICT_STRING ? pe->u.str : NULL;
	const ssize_t i = contacts_index(cid);
	struct odict *ov = NULL, *attrs = NULL, *ch = NULL;
	int err;
	(void)resultp;

	if (i < 0 || (pe && pe->type != ODICT_NULL && !str_isset(pid))) {
		*codep = "not_found";
		return ENOENT;
	}

	err  = odict_alloc(&ov, 8);
	err |= odict_alloc(&attrs, 4);
	err |= odict_alloc(&ch, 4);
	if (err)
		goto out;

	if (!we || we->u.boolean)
		err = odict_entry_add(attrs, "bw", ODICT_INT, (int64_t)1);
	else
		err = odict_entry_add(attrs, "bw", ODICT_NULL);

	err |= odict_entry_add(ov, "scope", ODICT_STRING, "user");
	err |= odict_entry_add(ov, "book", ODICT_STRING,
			       book_or_personal(ct.contacts[i]));
	err |= odict_entry_add(ov, "contact_id", ODICT_STRING, cid);
	err |= pid ? odict_entry_add(ov, "phone_id", ODICT_STRING, pid)
		: odict_entry_add(ov, "phone_id", ODICT_NULL);
	err |= odict_entry_add(ov, "attrs", ODICT_OBJECT, attrs);

	err |= odict_entry_add(ch, "op", ODICT_STRING, "overlay");
	err |= odict_entry_add(ch, "edited_at", ODICT_INT,
			       (int64_t)contacts_now_ms());
	err |= odict_entry_add(ch, "overlay", ODICT_OBJECT, ov);
	if (err)
		goto out;

	err = contacts_apply_overlay(ov);
	if (!err)
		err = contacts_queue(ch, NULL);
	if (!err)
		touched();

 out:
	mem_deref(ov);
	mem_deref(attrs);
	mem_deref(ch);
	return err;
}


/* Every command works on the whole book: one that comes while the book
   is still read at start is answered once it is read, and nothing waits
   for it meanwhile (the commands of other modules, calls) */
template <cmd_h *H>
static int loaded(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	if (contacts_loading())
		return contacts_later(H, params);

	return H(params, resultp, codep);
}


/* A command that changes the book is answered once the journal that
   holds the change is on disk: a large one is written by the store's
   writer, and the core thread does not wait for it */
template <cmd_h *H>
static int journalled(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const int err = H(params, resultp, codep);

	return err ? err : contacts_answer(params, resultp, codep);
}


const struct cmd_row contacts_cmds[] = {
	{"contacts.list",   loaded<cmd_list>},
	{"contacts.save",   loaded<journalled<cmd_save>>},
	{"contacts.delete", loaded<journalled<cmd_delete>>},
	{"contacts.import", loaded<journalled<cmd_import>>},
	{"contacts.sync",   loaded<cmd_sync>},
	{"contacts.watch",  loaded<journalled<cmd_watch>>},
};

const size_t contacts_cmdc = ARRAY_SIZE(contacts_cmds);
