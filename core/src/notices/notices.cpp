/**
 * @file notices.cpp  Provider notices: state, "notices.json", the visible
 * list, module life cycle and the provisioning hook
 */
#include <string.h>
#include <time.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "notices.h"
#include "notices_int.h"


struct notices_state nt;


void notices_list_clear(notices_list &l)
{
	for (struct odict *o : l)
		mem_deref(o);
	l.clear();
}


/**
 * An integer member; a whole double counts too
 *
 * @param o    Object
 * @param key  Member name
 * @param vp   Returned value
 *
 * @return true when the member is a number that fits 64 bits
 */
bool notices_int(const struct odict *o, const char *key, int64_t *vp)
{
	const struct odict_entry *e = o ? odict_lookup(o, key) : NULL;

	if (e && e->type == ODICT_INT) {
		*vp = e->u.integer;
		return true;
	}
	if (e && e->type == ODICT_DOUBLE && e->u.dbl > -9e18 &&
	    e->u.dbl < 9e18) {
		*vp = (int64_t)e->u.dbl;
		return true;
	}

	return false;
}


const char *notices_id(const struct odict *notice)
{
	return odict_string(notice, "id");
}


struct odict *notices_find(const char *id)
{
	if (!str_isset(id))
		return NULL;

	for (struct odict *o : nt.list) {
		const char *x = notices_id(o);

		if (x && !strcmp(x, id))
			return o;
	}

	return NULL;
}


/* Shown while it has no "hide_at" or that time is still ahead */
bool notices_is_visible(const struct odict *notice)
{
	int64_t hide;

	if (!notices_int(notice, "hide_at", &hide))
		return true;

	return (int64_t)time(NULL) < hide;
}


/* Provider posts above the notice's read_seq */
static uint64_t unread(const struct odict *notice)
{
	const struct odict_entry *posts =
		odict_get_type(notice, ODICT_ARRAY, "posts");
	int64_t read = 0, seq;
	uint64_t n = 0;

	(void)notices_int(notice, "read_seq", &read);

	for (struct le *le = posts ? posts->u.odict->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *p =
			(const struct odict_entry *)le->data;
		const char *from;

		if (p->type != ODICT_OBJECT)
			continue;

		from = odict_string(p->u.odict, "from");
		if (from && !strcmp(from, "orvane") &&
		    notices_int(p->u.odict, "seq", &seq) && seq > read)
			++n;
	}

	return n;
}


static int add_array(struct odict *o, const char *name,
		     const notices_list &l, bool visible_only, uint64_t *unreadp)
{
	struct odict *arr = NULL;
	uint64_t sum = 0;
	size_t i = 0;
	char key[16];
	int err;

	err = odict_alloc(&arr, NOTICES_HASH);
	for (struct odict *n : l) {
		if (err)
			break;
		if (visible_only && !notices_is_visible(n))
			continue;

		(void)re_snprintf(key, sizeof(key), "%zu", i++);
		err = odict_entry_add(arr, key, ODICT_OBJECT, n);
		sum += unread(n);
	}

	if (!err)
		err = odict_entry_add(o, name, ODICT_ARRAY, arr);
	if (unreadp)
		*unreadp = sum;

	mem_deref(arr);
	return err;
}


/**
 * Add the visible notices and their unread total to an object
 *
 * @param o  Object ("notices.list" result, "notices.changed" event)
 *
 * @return 0 if success, otherwise errorcode
 */
static int add_visible(struct odict *o)
{
	uint64_t sum = 0;
	int err;

	err = add_array(o, "notices", nt.list, true, &sum);
	if (!err)
		err = odict_entry_add(o, "unread", ODICT_INT, (int64_t)sum);

	return err;
}


/**
 * A new object {notices, unread}: the visible notices in stored order
 *
 * @param op  Returned object
 *
 * @return 0 if success, otherwise errorcode
 */
int notices_visible(struct odict **op)
{
	struct odict *o = NULL;
	int err;

	err = odict_alloc(&o, 4);
	if (!err)
		err = add_visible(o);

	if (err)
		mem_deref(o);
	else
		*op = o;

	return err;
}


/* "notices.changed" {notices, unread} */
void notices_changed(void)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "notices.changed"))
		return;

	if (add_visible(ev)) {
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


/**
 * Write "notices.json" {seq, notices}; a failure is reported by the store
 * and the notices stay in memory
 *
 * @return 0 if success, otherwise errorcode
 */
int notices_save(void)
{
	struct odict *o = NULL;
	int err;

	err = odict_alloc(&o, 4);
	if (err)
		return err;

	err = odict_entry_add(o, "seq", ODICT_INT, (int64_t)nt.seq);
	if (!err && !nt.list.empty())
		err = add_array(o, "notices", nt.list, false, NULL);
	if (!err)
		err = store_save(NOTICES_FILE, o);

	mem_deref(o);
	return err;
}


static void load(void)
{
	struct odict *o = NULL;
	int64_t seq;

	if (store_load(NOTICES_FILE, &o))
		return;

	nt.seq = notices_int(o, "seq", &seq) && seq > 0 ? (uint64_t)seq : 0;
	if (!notices_take(nt.list, odict_get_type(o, ODICT_ARRAY, "notices")))
		warning("notices: %s not loaded, out of memory\n",
			NOTICES_FILE);

	mem_deref(o);
}


static void forget(void)
{
	tmr_cancel(&nt.tmr);
	notices_list_clear(nt.list);
	nt.reqs.clear();
	nt.seq = 0;
	nt.target = 0;
	nt.busy = false;

	/* a fetch still out belongs to the list being dropped */
	++nt.gen;
}


/**
 * Module init: loads "notices.json" and registers the commands; nothing is
 * fetched until a configuration asks
 *
 * @return 0 (always)
 */
int notices_init(void)
{
	tmr_init(&nt.tmr);
	forget();
	load();
	cmd_register(&nt.tbl, notices_cmds, notices_cmdc);
	nt.active = true;

	return 0;
}


void notices_close(void)
{
	if (!nt.active)
		return;

	nt.active = false;
	cmd_unregister(&nt.tbl);
	forget();
}


/**
 * Apply a provisioned configuration: "notices_seq" other than the held
 * seq starts a fetch; 0 (or none) drops the notices
 *
 * @param config  The configuration, an empty object when provisioning
 *                stops
 */
void notices_apply_config(const struct odict *config)
{
	int64_t v;

	if (!nt.active)
		return;

	nt.target = notices_int(config, "notices_seq", &v) && v > 0 ?
		(uint64_t)v : 0;

	if (nt.target == nt.seq)
		return;

	if (!nt.target) {
		forget();
		(void)notices_save();
		notices_changed();
		return;
	}

	notices_fetch_arm(0);
}
