/**
 * @file places_cmd.cpp  Commands of the place labels: "places.lookup" and
 * "places.sync"
 */
#include <string.h>
#include "baresip.h"
#include "places_int.h"


// Turns a list of numbers into place labels at once, without waiting for the provider. A number
// whose key file is still being fetched is only counted in "pending", so the caller can ask again
// later; the lookup itself starts that fetch. The other command brings the next index fetch
// forward.
static int lookup_all(const struct odict_entry *arr, struct odict *places,
		      int64_t *pendingp)
{
	std::unordered_set<std::string> seen;
	int err = 0;

	for (struct le *le = arr->u.odict->lst.head; le && !err;
	     le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;
		struct odict *o = NULL;
		struct PlaceLabel pl;
		int rc;

		// A repeated number is looked up once, so it cannot enter the result twice or be counted
		// twice as pending.
		if (x->type != ODICT_STRING || !seen.insert(x->u.str).second)
			continue;

		rc = places_lookup(x->u.str, &pl);
		if (rc == EAGAIN)
			++*pendingp;
		// ENOENT and ENOMEM also end here: the number is just left out.
		if (rc)
			continue;

		err = places_label_json(&o, pl);
		if (!err)
			err = odict_entry_add(places, x->u.str, ODICT_OBJECT,
					      o);
		mem_deref(o);
	}

	return err;
}


static int cmd_lookup(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const struct odict_entry *arr = odict_get_type(params, ODICT_ARRAY,
						       "numbers");
	struct odict *res = NULL, *places = NULL;
	int64_t pending = 0;
	int err;

	if (!arr) {
		*codep = "invalid";
		return EINVAL;
	}

	err  = odict_alloc(&res, 4);
	err |= odict_alloc(&places, PLACES_HASH);
	if (!err) {
		try {
			err = lookup_all(arr, places, &pending);
		}
		catch (const std::bad_alloc &) {
			err = ENOMEM;
		}
	}
	if (!err)
		err = odict_entry_add(res, "places", ODICT_OBJECT, places);
	if (!err)
		err = odict_entry_add(res, "pending", ODICT_INT, pending);

	mem_deref(places);
	return cmd_result_give(resultp, res, err);
}


static int cmd_sync(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	// Restarts the one index timer, so a daily refresh or retry already waiting is replaced.
	places_index_arm(PLACES_SOON);
	return 0;
}


const struct cmd_row places_cmds[] = {
	{"places.lookup", cmd_lookup},
	{"places.sync",   cmd_sync},
};

const size_t places_cmdc = ARRAY_SIZE(places_cmds);
