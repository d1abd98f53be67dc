/**
 * @file contacts_migrate.cpp  Contact books an older version wrote: a book
 * of version 1 (or none) and a version 2 book without a journal revision,
 * under which the journal's changes it does not show done are queued again
 */
#include <string.h>
#include "baresip.h"
#include "contacts.h"
#include "contacts_int.h"


/* Whether two JSON values are the same */
bool contacts_same(const struct odict *a, const struct odict *b)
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
			if (!contacts_same(p->u.odict, q->u.odict))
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
	return !local || contacts_same(rec, local) ||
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
			held |= contacts_same(x.change, c->u.odict);
		if (held || shown_done(c->u.odict, l ? l->u.odict : NULL))
			continue;

		(void)contacts_queue(c->u.odict, l ? l->u.odict : NULL);
	}
}


/* Version 1 (or none): a synced file keeps only "synced" and fetches
   again; otherwise its contacts are rebuilt in the personal book */
void contacts_load_v1(const struct odict *o)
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


/**
 * Lay the journal over a book an older version wrote (without a journal
 * revision): the first sync was done by either, and its imports are
 * queued once, never handed over again; the journal's changes the book
 * neither queues nor shows done are queued after its own
 *
 * @param o  The journal
 */
void contacts_migrate_queue(const struct odict *o)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_BOOL, "synced");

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
}
