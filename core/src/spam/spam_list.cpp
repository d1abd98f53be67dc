/**
 * @file spam_list.cpp  The provider's confirmed spam list: fetched from
 * "/v1/spam/numbers" 5 s after start, 1 s after activation or
 * "spam.sync", then every 6 h, and every 60 s while fetching fails
 */
#include <string.h>
#include "baresip.h"
#include "prov/prov.h"
#include "spam.h"
#include "spam_int.h"


static void fetch_reply(int err, uint16_t status, struct odict *body,
			const struct pl *etag, void *arg)
{
	uint64_t next = SPAM_RETRY;
	bool changed = false;
	(void)etag;

	if (!sp.inited || (uint32_t)(uintptr_t)arg != sp.gen)
		return;

	sp.fetch_busy = false;
	if (prov_check_revoked(status, body))
		return;

	if (!err && status == 200 &&
	    odict_get_type(body, ODICT_ARRAY, "numbers")) {
		next = SPAM_REFRESH;
		if (spam_apply_list(body, &changed))
			next = SPAM_RETRY;
	}
	else {
		info("spam: list not fetched (%m, %u), again later\n", err,
		     status);
	}

	if (sp.fetch_soon) {
		sp.fetch_soon = false;
		next = SPAM_SOON;
	}
	spam_fetch_arm(next);

	if (changed) {
		(void)spam_save();
		spam_changed();
	}
}


/**
 * Fetch the confirmed list (fetch timer); one fetch at a time, a fetch
 * due meanwhile follows 1 s after its reply
 */
void spam_fetch_start(void)
{
	int err;

	if (!sp.inited)
		return;

	if (sp.fetch_busy) {
		sp.fetch_soon = true;
		return;
	}

	err = prov_api_request("GET", "/v1/spam/numbers", NULL, fetch_reply,
			       (void *)(uintptr_t)sp.gen);
	if (err) {
		debug("spam: list not fetched (%m)\n", err);
		spam_fetch_arm(SPAM_RETRY);
		return;
	}

	sp.fetch_busy = true;
}


/**
 * Read a confirmed list: each element's number becomes its spam key; keys
 * of 6 digits or fewer are skipped, the first of duplicates is kept, a
 * label only when non-empty
 *
 * @param arr   Array of {number, label}
 * @param list  The list read (appended to)
 * @param set   Its keys
 */
void spam_confirmed_read(const struct odict *arr,
			 std::vector<struct spam_confirmed> &list,
			 std::unordered_set<std::string> &set)
{
	const size_t n = list_count(&arr->lst);

	list.reserve(n);
	set.reserve(n);
	for (struct le *le = arr->lst.head; le; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;
		char key[SPAM_KEY_MAX + 1];
		const char *label;

		if (x->type != ODICT_OBJECT ||
		    spam_key(key, sizeof(key),
			     odict_string(x->u.odict, "number")) <
		    SPAM_LOOKUP_MIN ||
		    !set.insert(key).second)
			continue;

		label = odict_string(x->u.odict, "label");
		list.push_back({key, label ? label : ""});
	}
}


/**
 * Apply a reply of "/v1/spam/numbers": a non-empty revision equal to the
 * stored one keeps the list; otherwise the list is rebuilt from
 * "numbers" (keys of 6 digits or fewer skipped, the first of duplicates
 * kept) and the reply's revision stored. The caller saves and emits.
 *
 * @param reply     Reply body with the array "numbers"
 * @param changedp  Set when the list was rebuilt
 *
 * @return 0 if success, EINVAL without "numbers", ENOMEM (nothing changes)
 */
int spam_apply_list(const struct odict *reply, bool *changedp)
{
	const struct odict_entry *arr =
		odict_get_type(reply, ODICT_ARRAY, "numbers");
	const char *rev = odict_string(reply, "revision");
	std::vector<struct spam_confirmed> next;
	std::unordered_set<std::string> set;

	*changedp = false;
	if (!arr)
		return EINVAL;

	/* a provider that sends no revision gets its list applied each
	   time; a stored empty revision never matches */
	if (str_isset(rev) && !sp.revision.empty() && sp.revision == rev)
		return 0;

	try {
		spam_confirmed_read(arr->u.odict, next, set);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	sp.confirmed.swap(next);
	sp.confirmed_set.swap(set);
	sp.revision = rev && strlen(rev) <= SPAM_REVISION_MAX ? rev : "";
	*changedp = true;

	return 0;
}
