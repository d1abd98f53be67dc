/**
 * @file agent_merge.cpp  A presence status merged into the agents list:
 *                        stated statuses replace, derived ones only move
 *                        an agent between available and not available
 */
#include <string.h>
#include "runtime/json.h"
#include "agent/agent_int.h"


int agent_copy(struct odict **op, const struct odict *agent,
	       const char *status, int pending)
{
	struct odict *o = NULL;
	bool had_status = false;
	int err;

	err = odict_alloc(&o, 16);
	for (struct le *le = agent->lst.head; le && !err; le = le->next) {
		const struct odict_entry *e = (struct odict_entry *)le->data;

		if (!strcmp(e->key, "pending") && pending >= 0)
			continue;
		if (!strcmp(e->key, "status") && status) {
			err = odict_entry_add(o, "status", ODICT_STRING,
					      status);
			had_status = true;
			continue;
		}
		err = json_add_copy(o, e->key, e);
	}
	if (!err && status && !had_status)
		err = odict_entry_add(o, "status", ODICT_STRING, status);
	if (!err && pending == 1)
		err = odict_entry_add(o, "pending", ODICT_BOOL, true);

	if (err)
		mem_deref(o);
	else
		*op = o;

	return err;
}


static bool available(const char *s)
{
	return s && (!strcmp(s, "Available") ||
		     !strcmp(s, "Available (On Demand)"));
}


/* What the merge does to one agent: -1 nothing, else the agent_copy()
   arguments through statusp and pendingp */
static bool merge_one(const struct odict *a, const char *status,
		      bool derived, const char **statusp, int *pendingp)
{
	const char *cur = odict_string(a, "status");
	bool pending = false;

	(void)odict_get_boolean(a, &pending, "pending");
	*statusp = NULL;
	*pendingp = -1;

	if (!derived) {
		if (!pending && (!cur || strcmp(cur, status))) {
			*statusp = status;
			return true;
		}
		if (pending && cur && !strcmp(cur, status)) {
			*pendingp = 0;
			return true;
		}
		return false;
	}

	if (available(cur) == available(status)) {
		if (!pending)
			return false;
		*pendingp = 0;
		return true;
	}
	if (pending)
		return false;

	*statusp = status;
	return true;
}


/**
 * A new agents list with some agents copied changed
 *
 * @param newp  The new list (only when some agent changed)
 * @param list  The agents array
 * @param h     Says per agent object whether and how it changes
 * @param arg   Handler argument
 *
 * @return 0 if changed, EALREADY when nothing changes, ENOMEM
 */
int agent_list_edit(struct odict **newp, const struct odict *list,
		    agent_edit_h *h, void *arg)
{
	struct odict *out = NULL;
	bool changed = false;
	unsigned ix = 0;
	int err;

	if (!list || !h)
		return EALREADY;

	err = odict_alloc(&out, 16);
	for (struct le *le = list->lst.head; le && !err; le = le->next) {
		const struct odict_entry *e = (struct odict_entry *)le->data;
		const char *status = NULL;
		struct odict *copy = NULL;
		int pending = -1;
		char key[16];

		(void)re_snprintf(key, sizeof(key), "%u", ix++);
		if (e->type != ODICT_OBJECT ||
		    !h(e->u.odict, &status, &pending, arg)) {
			err = json_add_copy(out, key, e);
			continue;
		}

		changed = true;
		err = agent_copy(&copy, e->u.odict, status, pending);
		if (!err)
			err = odict_entry_add(out, key, ODICT_OBJECT, copy);
		mem_deref(copy);
	}

	if (err || !changed) {
		mem_deref(out);
		return err ? err : EALREADY;
	}

	*newp = out;
	return 0;
}


struct merge {
	const char *ext;
	const char *status;
	bool derived;
};


static bool merge_h(const struct odict *a, const char **statusp,
		    int *pendingp, void *arg)
{
	const struct merge *m = (const struct merge *)arg;
	const char *x = odict_string(a, "extension");

	return x && !strcmp(x, m->ext) &&
		merge_one(a, m->status, m->derived, statusp, pendingp);
}


int agent_merge(struct odict **newp, const struct odict *list,
		const char *ext, const char *status, bool derived)
{
	struct merge m = {ext, status, derived};

	if (!ext || !status)
		return EALREADY;

	return agent_list_edit(newp, list, merge_h, &m);
}
