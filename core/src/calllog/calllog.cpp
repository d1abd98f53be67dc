/**
 * @file calllog.cpp  Server call history: state, "calllog.json", module
 * life cycle and the provisioning hooks
 *
 * The queued operations are saved first in "calllog-ops.json" {version,
 * ops, rev}, then with the history in "calllog.json" (with "ops_rev"), so
 * a deletion never depends on writing the history; at load the journal of
 * a higher revision is queued and laid over the lists.
 */
#include <string.h>
#include <time.h>
#include <algorithm>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "runtime/store.h"
#include "runtime/timescale.h"
#include "calllog.h"
#include "calllog_int.h"


struct calllog_state cl;


void calllog_list_clear(calllog_list &l)
{
	for (struct odict *o : l)
		mem_deref(o);
	l.clear();
}


/**
 * Replace both lists with new ones (which are left empty)
 *
 * @param entries  New server entries
 * @param pending  New pending entries
 */
void calllog_replace(calllog_list &entries, calllog_list &pending)
{
	calllog_list_clear(cl.entries);
	calllog_list_clear(cl.pending);
	cl.entries.swap(entries);
	cl.pending.swap(pending);
}


/**
 * The entry's start time
 *
 * @param entry  Entry
 * @param atp    Returned time [ms] Unix
 *
 * @return true when the entry has an integer "at"
 */
bool calllog_at(const struct odict *entry, int64_t *atp)
{
	const struct odict_entry *e = odict_get_type(entry, ODICT_INT, "at");

	if (!e)
		return false;

	*atp = e->u.integer;
	return true;
}


int64_t calllog_at_or(const struct odict *entry, int64_t dflt)
{
	int64_t at;

	return calllog_at(entry, &at) ? at : dflt;
}


/* The wall clock in whole seconds [ms] */
uint64_t calllog_now_ms(void)
{
	return (uint64_t)time(NULL) * 1000;
}


/**
 * Sort by "at", newest first; entries without "at" go last and equal
 * times keep their order
 *
 * @param l  List
 */
void calllog_sort(calllog_list &l)
{
	std::stable_sort(l.begin(), l.end(),
			 [](const struct odict *a, const struct odict *b) {
				 return calllog_at_or(a, -1) >
					 calllog_at_or(b, -1);
			 });
}


static int add_list(struct odict *o, const char *name,
		    const calllog_list &l)
{
	struct odict *arr = NULL;
	char key[16];
	int err;

	err = odict_alloc(&arr, CALLLOG_HASH);
	for (size_t i = 0; i < l.size() && !err; i++) {
		(void)re_snprintf(key, sizeof(key), "%zu", i);
		err = odict_entry_add(arr, key, ODICT_OBJECT, l[i]);
	}

	if (!err)
		err = odict_entry_add(o, name, ODICT_ARRAY, arr);

	mem_deref(arr);
	return err;
}


/* "calllog-ops.json": {version, ops}, the store adds rev */
static int save_ops(void)
{
	struct odict *q = NULL;
	int err;

	err = odict_alloc(&q, 4);
	if (err)
		return err;

	err = odict_entry_add(q, "version", ODICT_INT,
			      (int64_t)CALLLOG_VERSION);
	if (!err)
		err = add_list(q, "ops", cl.ops);
	if (!err)
		err = store_queue_save(&cl.opsq, CALLLOG_OPS_FILE, q);

	mem_deref(q);
	return err;
}


/* The changes answered "not_saved", named at quit when still not saved */
static struct StoreUnsaved lost;


/**
 * The answer of a command that changed the call log: ok once its change
 * is on disk, in the journal of the operations or, for a pending entry
 * that exists only here (no operation), in the history; when that cannot
 * be written, the store's error with "not_saved" (the change is in
 * effect, and written with the next save that works)
 *
 * @param params   The command
 * @param codep    Its error code
 *
 * @return 0, or the store's error
 */
int calllog_answer(const struct odict *params, const char **codep)
{
	const char *entry = odict_string(params, "entry");
	const char *file = entry && !strncmp(entry, "p_", 2) ?
		CALLLOG_FILE : CALLLOG_OPS_FILE;

	return store_unsaved_answer(&lost, file, store_given(file), params,
				    entry, NULL, codep);
}


/**
 * Write "calllog-ops.json", then "calllog.json"; a failure is reported by
 * the store and the lists stay in memory
 *
 * @return 0 if "calllog.json" was written, otherwise errorcode
 */
int calllog_save(void)
{
	struct odict *o = NULL;
	int err;

	/* the queue first: it survives a history that cannot be written */
	(void)save_ops();

	err = odict_alloc(&o, CALLLOG_HASH);
	if (err)
		return err;

	err  = odict_entry_add(o, "version", ODICT_INT,
			       (int64_t)CALLLOG_VERSION);
	err |= odict_entry_add(o, "seq", ODICT_INT, (int64_t)cl.seq);
	err |= odict_entry_add(o, "device", ODICT_STRING, cl.device);
	err |= odict_entry_add(o, "older", ODICT_BOOL, cl.older);
	if (!err && !cl.entries.empty())
		err = add_list(o, "entries", cl.entries);
	if (!err && !cl.pending.empty())
		err = add_list(o, "pending", cl.pending);
	if (!err && !cl.ops.empty())
		err = add_list(o, "ops", cl.ops);
	if (!err)
		err = odict_entry_add(o, "ops_rev", ODICT_INT,
				      (int64_t)cl.opsq.rev);

	if (!err)
		err = store_save(CALLLOG_FILE, o);

	mem_deref(o);
	return err;
}


/* "calllog.changed" {count} */
void calllog_changed(void)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "calllog.changed"))
		return;

	if (odict_entry_add(ev, "count", ODICT_INT,
			    (int64_t)(cl.entries.size() + cl.pending.size()))) {
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


static void load_list(calllog_list &l, const struct odict *o,
		      const char *name, size_t max)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_ARRAY, name);

	for (struct le *le = e ? e->u.odict->lst.head : NULL;
	     le && l.size() < max; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type == ODICT_OBJECT)
			l.push_back((struct odict *)mem_ref(x->u.odict));
	}
}


/* What the queued operations leave of the lists: a deleted entry or a
   cleared one is not listed again before the server confirms it */
static void lay_ops(void)
{
	calllog_list entries, pending;

	for (const struct odict *op : cl.ops) {
		const char *kind = odict_string(op, "op");
		const char *id = odict_string(op, "entry");
		const struct odict_entry *b;

		if (!kind)
			continue;

		if (!strcmp(kind, "delete") && id) {
			for (calllog_list *l : {&cl.entries, &cl.pending}) {
				for (size_t i = 0; i < l->size();) {
					const char *x =
						odict_string((*l)[i], "id");

					if (x && !strcmp(x, id)) {
						mem_deref((*l)[i]);
						l->erase(l->begin() + i);
					}
					else {
						++i;
					}
				}
			}
		}
		else if (!strcmp(kind, "clear")) {
			b = odict_get_type(op, ODICT_INT, "before");
			if (!b || b->u.integer <= 0)
				continue;
			for (calllog_list *l : {&cl.entries, &cl.pending}) {
				calllog_list keep;

				for (struct odict *o : *l) {
					int64_t at;

					if (calllog_at(o, &at) &&
					    at > b->u.integer)
						keep.push_back((struct odict *)
							       mem_ref(o));
				}
				calllog_list_clear(*l);
				l->swap(keep);
			}
		}
	}
}


/* "calllog-ops.json", the journal of the operations, when it holds more
   than "calllog.json" (the history could not be written, or the process
   ended between the two saves): its operations are queued and laid over
   the lists. Over a history an older version wrote (ops_rev 0), the
   journal's operations that the history does not queue are added to
   its own. */
static void load_ops(int64_t ops_rev)
{
	struct odict *o = NULL;
	calllog_list ops;

	if (store_queue_load(&cl.opsq, CALLLOG_OPS_FILE, CALLLOG_VERSION,
			     CALLLOG_FILE, ops_rev, &o))
		return;

	try {
		load_list(ops, o, "ops", CALLLOG_OPS_MAX);
		if (ops_rev == 0) {
			for (struct odict *op : ops) {
				bool held = false;

				for (const struct odict *x : cl.ops)
					held |= json_same_text(x, op);
				if (!held && cl.ops.size() < CALLLOG_OPS_MAX)
					cl.ops.push_back((struct odict *)
							 mem_ref(op));
			}
			calllog_list_clear(ops);
		}
		else {
			calllog_list_clear(cl.ops);
			cl.ops.swap(ops);
		}
		lay_ops();
	}
	catch (const std::bad_alloc &) {
		calllog_list_clear(ops);
		calllog_list_clear(cl.ops);
	}
	info("calllog: %zu queued operations from %s\n", cl.ops.size(),
	     CALLLOG_OPS_FILE);
	mem_deref(o);
}


static void load(void)
{
	const struct odict_entry *e;
	struct odict *o = NULL;
	const char *dev;
	int64_t ops_rev = STORE_NO_MAIN;

	if (store_load(CALLLOG_FILE, &o)) {
		load_ops(STORE_NO_MAIN);
		return;
	}

	e = odict_get_type(o, ODICT_INT, "version");
	if (!e || e->u.integer != CALLLOG_VERSION) {
		info("calllog: %s of another version ignored\n", CALLLOG_FILE);
		goto out;
	}

	e = odict_get_type(o, ODICT_INT, "seq");
	cl.seq = e && e->u.integer > 0 ? (uint64_t)e->u.integer : 0;

	e = odict_get_type(o, ODICT_BOOL, "older");
	cl.older = e && e->u.boolean;

	dev = odict_string(o, "device");
	str_ncpy(cl.device, dev ? dev : "", sizeof(cl.device));

	try {
		load_list(cl.entries, o, "entries", CALLLOG_ENTRIES_MAX);
		load_list(cl.pending, o, "pending", CALLLOG_PENDING_MAX);
		load_list(cl.ops, o, "ops", CALLLOG_OPS_MAX);
	}
	catch (const std::bad_alloc &) {
		calllog_list_clear(cl.entries);
		calllog_list_clear(cl.pending);
		calllog_list_clear(cl.ops);
	}

	/* 0 without one: written by an older version */
	e = odict_get_type(o, ODICT_INT, "ops_rev");
	ops_rev = e && e->u.integer > 0 ? e->u.integer : 0;

 out:
	mem_deref(o);
	load_ops(ops_rev);
}


static void forget(void)
{
	tmr_cancel(&cl.tmr_fetch);
	tmr_cancel(&cl.tmr_op);
	calllog_list_clear(cl.entries);
	calllog_list_clear(cl.pending);
	calllog_list_clear(cl.ops);
	cl.seq = 0;
	cl.target = 0;
	cl.device[0] = '\0';
	cl.enabled = false;
	cl.older = false;
	cl.fetch_busy = false;
	cl.fetch_again = false;
	cl.op_busy = false;

	/* a reply of a request started before now belongs to the state
	   being dropped */
	++cl.gen;
}


/**
 * Module init: loads "calllog.json" and registers the commands
 *
 * @return 0 (always)
 */
int calllog_init(void)
{
	tmr_init(&cl.tmr_fetch);
	tmr_init(&cl.tmr_op);
	forget();
	memset(cl.slots, 0, sizeof(cl.slots));
	load();
	cmd_register(&cl.tbl, calllog_cmds, calllog_cmdc);
	cl.inited = true;

	return 0;
}


void calllog_close(void)
{
	if (!cl.inited)
		return;

	cl.inited = false;
	cmd_unregister(&cl.tbl);
	/* the files once more when a full disk held them back, and the
	   changes lost said */
	(void)store_settle(CALLLOG_OPS_FILE);
	(void)store_settle(CALLLOG_FILE);
	store_unsaved_report(&lost, "calllog");
	forget();
	memset(cl.slots, 0, sizeof(cl.slots));
}


/**
 * Apply a provisioned configuration: its "calls_seq" (0 counts) enables
 * the service and a value other than the fetched seq starts a fetch
 *
 * @param config  The configuration, an empty object when provisioning
 *                stops
 */
void calllog_apply_config(const struct odict *config)
{
	const struct odict_entry *e;
	const bool was = cl.enabled;

	if (!cl.inited)
		return;

	e = config ? odict_get_type(config, ODICT_INT, "calls_seq") : NULL;
	cl.enabled = e != NULL;

	if (cl.enabled != was)
		calllog_changed();

	if (!cl.enabled)
		return;

	cl.target = e->u.integer > 0 ? (uint64_t)e->u.integer : 0;
	if (cl.target != cl.seq || !was)
		calllog_fetch_arm(0);

	calllog_ops_arm(0);
}


/**
 * Forget everything of the previous identity: the lists, the queue, seq
 * and device; replies still out are dropped when they come
 */
void calllog_reset(void)
{
	if (!cl.inited)
		return;

	forget();
	(void)calllog_save();
	calllog_changed();
}
