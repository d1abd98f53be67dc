/**
 * @file calllog_cmd.cpp  Commands of the call history: "calllog.list",
 * "calllog.more", "calllog.delete", "calllog.clear", "calllog.sync"
 */
#include <string.h>
#include "baresip.h"
#include "calllog_int.h"


/* A number member as an integer; absent or not a number gives dflt */
static int64_t number(const struct odict *params, const char *key,
		      int64_t dflt)
{
	const struct odict_entry *e = odict_lookup(params, key);

	if (e && e->type == ODICT_INT)
		return e->u.integer;
	if (e && e->type == ODICT_DOUBLE && e->u.dbl > -9e18 &&
	    e->u.dbl < 9e18)
		return (int64_t)e->u.dbl;

	return dflt;
}


static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	const int64_t before = number(params, "before", 0);
	int64_t limit = number(params, "limit", 0);
	struct odict *res = NULL, *arr = NULL;
	bool older = cl.older;
	calllog_list all;
	int err;
	(void)codep;

	if (limit < 1 || limit > CALLLOG_ENTRIES_MAX)
		limit = CALLLOG_LIST_DEFAULT;

	try {
		all.reserve(cl.pending.size() + cl.entries.size());
		for (const calllog_list *l : {&cl.pending, &cl.entries}) {
			for (struct odict *o : *l) {
				if (before > 0 &&
				    calllog_at_or(o, 0) >= before)
					continue;
				all.push_back(o);
			}
		}
		calllog_sort(all);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	if (all.size() > (size_t)limit)
		older = true;

	err  = odict_alloc(&res, 8);
	err |= odict_alloc(&arr, CALLLOG_HASH);
	if (err)
		goto out;

	for (size_t i = 0; i < all.size() && i < (size_t)limit && !err; i++) {
		char key[16];

		(void)re_snprintf(key, sizeof(key), "%zu", i);
		err = odict_entry_add(arr, key, ODICT_OBJECT, all[i]);
	}

	err |= odict_entry_add(res, "enabled", ODICT_BOOL, cl.enabled);
	err |= odict_entry_add(res, "synced", ODICT_BOOL, cl.seq != 0);
	err |= odict_entry_add(res, "device", ODICT_STRING, cl.device);
	err |= odict_entry_add(res, "older", ODICT_BOOL, older);
	err |= odict_entry_add(res, "entries", ODICT_ARRAY, arr);

 out:
	mem_deref(arr);
	return cmd_result_give(resultp, res, err);
}


static int cmd_more(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)resultp;

	if (!cl.enabled) {
		*codep = "off";
		return EPERM;
	}

	/* a page that cannot start is not retried: the user asks again */
	(void)calllog_page_start();
	return 0;
}


/* Removes the entries with the id; true when one was removed */
static bool remove_id(calllog_list &l, const char *id)
{
	bool found = false;

	for (size_t i = 0; i < l.size();) {
		const char *x = odict_string(l[i], "id");

		if (x && !strcmp(x, id)) {
			mem_deref(l[i]);
			l.erase(l.begin() + i);
			found = true;
		}
		else {
			++i;
		}
	}

	return found;
}


static int cmd_delete(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const char *id = odict_string(params, "entry");
	struct odict *op = NULL;
	bool found;
	int err;
	(void)resultp;

	if (!str_isset(id)) {
		*codep = "bad_request";
		return EINVAL;
	}

	/* the operation first: a pending entry exists only here */
	if (strncmp(id, "p_", 2)) {
		err = odict_alloc(&op, 4);
		if (!err) {
			err  = odict_entry_add(op, "op", ODICT_STRING,
					       "delete");
			err |= odict_entry_add(op, "entry", ODICT_STRING, id);
		}
		if (err) {
			mem_deref(op);
			return err;
		}
	}

	found = remove_id(cl.entries, id);
	found |= remove_id(cl.pending, id);
	if (!found) {
		mem_deref(op);
		*codep = "not_found";
		return ENOENT;
	}

	/* the lists without the entry and its operation in one save: a
	   kill never leaves the entry gone here and kept on the server */
	err = op ? calllog_queue_add(op) : 0;
	(void)calllog_save();
	calllog_changed();
	if (op && !err)
		calllog_ops_arm(0);

	return err;
}


/* The entries later than before, in order; false when out of memory */
static bool later_than(calllog_list &keep, const calllog_list &l,
		       int64_t before)
{
	try {
		for (struct odict *o : l) {
			int64_t at;

			if (calllog_at(o, &at) && at > before)
				keep.push_back((struct odict *)mem_ref(o));
		}
	}
	catch (const std::bad_alloc &) {
		calllog_list_clear(keep);
		return false;
	}

	return true;
}


static int cmd_clear(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	int64_t before = number(params, "before", 0);
	calllog_list entries, pending;
	struct odict *op = NULL;
	int err;
	(void)resultp;
	(void)codep;

	/* "now" is resolved here: the operation may go out much later and
	   must not clear the calls made in between */
	if (before <= 0)
		before = (int64_t)calllog_now_ms();

	err = odict_alloc(&op, 4);
	if (!err) {
		err  = odict_entry_add(op, "op", ODICT_STRING, "clear");
		err |= odict_entry_add(op, "before", ODICT_INT, before);
	}
	if (!err && (!later_than(entries, cl.entries, before) ||
		     !later_than(pending, cl.pending, before)))
		err = ENOMEM;
	if (err) {
		calllog_list_clear(entries);
		mem_deref(op);
		return err;
	}

	/* both lists are built before either is replaced; the operation
	   goes into the same save */
	calllog_replace(entries, pending);
	err = calllog_queue_add(op);

	(void)calllog_save();
	calllog_changed();
	if (!err)
		calllog_ops_arm(0);

	return err;
}


static int cmd_sync(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	calllog_fetch_arm(0);
	calllog_ops_arm(0);

	return 0;
}


/* A command that changes the call log is answered once its change is on
   disk: when it cannot be written the answer is the store's error,
   "not_saved" */
template <cmd_h *H>
static int journalled(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const int err = H(params, resultp, codep);

	return err ? err : calllog_answer(params, codep);
}


const struct cmd_row calllog_cmds[] = {
	{"calllog.list",   cmd_list},
	{"calllog.more",   cmd_more},
	{"calllog.delete", journalled<cmd_delete>},
	{"calllog.clear",  journalled<cmd_clear>},
	{"calllog.sync",   cmd_sync},
};

const size_t calllog_cmdc = ARRAY_SIZE(calllog_cmds);
