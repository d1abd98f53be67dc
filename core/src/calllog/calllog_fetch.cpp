/**
 * @file calllog_fetch.cpp  Fetching the server's call history: full,
 * incremental and older pages, and the merge
 *
 * One fetch at a time. A reply is checked whole before anything of it is
 * applied: a body that is not an object, "entries" that is not an array or
 * a "seq" that is not a count refuse it; entries without an id or with an
 * "at" that is not a non-negative integer are left out.
 */
#include <string.h>
#include <string>
#include <unordered_set>
#include "baresip.h"
#include "prov/prov.h"
#include "runtime/timescale.h"
#include "calllog_int.h"


static void fetch_timeout(void *arg)
{
	(void)arg;

	calllog_fetch_start();
}


/**
 * Arm the fetch timer
 *
 * @param delay  Delay of the rule [ms] (scaled by the test divisor)
 */
void calllog_fetch_arm(uint64_t delay)
{
	tmr_start(&cl.tmr_fetch, timescale_ms(delay), fetch_timeout, NULL);
}


/* An entry the merge takes: an object with an id and a valid "at" */
static bool entry_ok(const struct odict_entry *x, const char **idp)
{
	const struct odict_entry *at;
	const char *id;

	if (x->type != ODICT_OBJECT)
		return false;

	id = odict_string(x->u.odict, "id");
	if (!str_isset(id))
		return false;

	at = odict_lookup(x->u.odict, "at");
	if (at && (at->type != ODICT_INT || at->u.integer < 0))
		return false;

	*idp = id;
	return true;
}


static bool is_deleted(const struct odict *o)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_BOOL, "deleted");

	return e && e->u.boolean;
}


static void call_ids(std::unordered_set<std::string> &set,
		     const struct odict *entry)
{
	const struct odict_entry *e =
		odict_get_type(entry, ODICT_ARRAY, "sip_call_ids");

	for (struct le *le = e ? e->u.odict->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type == ODICT_STRING)
			set.insert(x->u.str);
	}
}


/**
 * Merge the entries of a reply into the held server entries and drop the
 * pending entries the server now lists. Nothing changes on failure.
 *
 * @param reply  Reply body (its "entries" is an array)
 * @param full   A full fetch: the reply replaces the held entries
 *
 * @return 0 if success, ENOMEM
 */
int calllog_merge(const struct odict *reply, bool full)
{
	const struct odict_entry *arr =
		odict_get_type(reply, ODICT_ARRAY, "entries");
	calllog_list next, pend;

	if (!arr)
		return EINVAL;

	try {
		std::unordered_set<std::string> named, taken, calls;
		std::vector<const struct odict *> add;

		for (struct le *le = arr->u.odict->lst.head; le;
		     le = le->next) {
			const struct odict_entry *x =
				(const struct odict_entry *)le->data;
			const char *id;

			if (!entry_ok(x, &id))
				continue;

			named.insert(id);

			/* the first of duplicate ids is the one kept */
			if (!taken.insert(id).second ||
			    is_deleted(x->u.odict))
				continue;

			add.push_back(x->u.odict);
		}

		next.reserve(add.size() + (full ? 0 : cl.entries.size()));
		if (!full) {
			for (struct odict *o : cl.entries) {
				const char *id = odict_string(o, "id");

				if (!id || !named.count(id))
					next.push_back(
						(struct odict *)mem_ref(o));
			}
		}

		for (const struct odict *o : add)
			next.push_back((struct odict *)mem_ref((void *)o));

		calllog_sort(next);
		while (next.size() > CALLLOG_ENTRIES_MAX) {
			mem_deref(next.back());
			next.pop_back();
		}

		for (const struct odict *o : next)
			call_ids(calls, o);

		for (struct odict *p : cl.pending) {
			const char *call = odict_string(p, "call");

			if (!call || !calls.count(call))
				pend.push_back((struct odict *)mem_ref(p));
		}
	}
	catch (const std::bad_alloc &) {
		calllog_list_clear(next);
		calllog_list_clear(pend);
		return ENOMEM;
	}

	calllog_replace(next, pend);

	return 0;
}


static bool reply_more(const struct odict *body)
{
	const struct odict_entry *e = odict_get_type(body, ODICT_BOOL, "more");

	return e && e->u.boolean;
}


/* A fetch was due while the page was out: it runs now */
static void fetch_done(void)
{
	cl.fetch_busy = false;
	if (cl.fetch_again) {
		cl.fetch_again = false;
		calllog_fetch_arm(0);
	}
}


/* An older page: merged like changes; seq and device stay */
static void page_reply(const struct odict *body, int err)
{
	if (err || calllog_merge(body, false))
		return;

	cl.older = reply_more(body) &&
		cl.entries.size() < CALLLOG_ENTRIES_MAX;
	(void)calllog_save();
	calllog_changed();
}


static void fetch_reply(int err, uint16_t status, struct odict *body,
			const struct pl *etag, void *arg)
{
	const enum calllog_fetch kind = cl.kind;
	const uint64_t before = cl.seq;
	const char *dev;
	uint64_t seq = 0;
	bool more;
	(void)etag;

	/* started before a reset: it belongs to the forgotten identity */
	if (!cl.inited || (uint32_t)(uintptr_t)arg != cl.gen)
		return;

	cl.fetch_busy = false;
	if (prov_check_revoked(status, body))
		return;

	err = prov_mirror_reply(err, status, body, "entries", &seq);

	if (kind == FETCH_PAGE) {
		page_reply(body, err);
		fetch_done();
		return;
	}

	if (err) {
		info("calllog: fetch failed (%m, %u)\n", err, status);
		if (status != 403)
			calllog_fetch_arm(CALLLOG_RETRY);
		return;
	}

	if (calllog_merge(body, kind == FETCH_FULL)) {
		warning("calllog: reply dropped, out of memory\n");
		return;
	}

	more = reply_more(body);
	if (kind == FETCH_FULL)
		cl.older = more;
	cl.seq = seq;
	dev = odict_string(body, "device");
	if (dev)
		str_ncpy(cl.device, dev, sizeof(cl.device));

	info("calllog: %zu entries, seq %llu\n", cl.entries.size(),
	     (unsigned long long)cl.seq);
	(void)calllog_save();
	calllog_changed();

	/* more pages of changes come at once while the counter moves; a
	   server behind calls_seq is asked again a second later, never in a
	   loop */
	if (kind == FETCH_SINCE && more && cl.seq > before)
		calllog_fetch_arm(0);
	else if (cl.seq < cl.target || (kind == FETCH_SINCE && more))
		calllog_fetch_arm(CALLLOG_REFETCH);
}


/**
 * Start a full fetch (seq 0) or an incremental one, while enabled and no
 * fetch is out; a request that cannot start is tried again after 60 s
 */
void calllog_fetch_start(void)
{
	char path[96];
	int err;

	if (!cl.inited || !cl.enabled)
		return;

	if (cl.fetch_busy) {
		if (cl.kind == FETCH_PAGE)
			cl.fetch_again = true;
		return;
	}

	cl.kind = cl.seq ? FETCH_SINCE : FETCH_FULL;
	if (cl.seq)
		(void)re_snprintf(path, sizeof(path),
				  "/v1/calls?since=%llu&limit=%u",
				  (unsigned long long)cl.seq, CALLLOG_PAGE);
	else
		(void)re_snprintf(path, sizeof(path), "/v1/calls?limit=%u",
				  CALLLOG_PAGE);

	err = prov_api_request("GET", path, NULL, fetch_reply,
			       (void *)(uintptr_t)cl.gen);
	if (err) {
		debug("calllog: fetch not sent (%m)\n", err);
		calllog_fetch_arm(CALLLOG_RETRY);
		return;
	}

	cl.fetch_busy = true;
}


/**
 * Ask for the page of entries older than the oldest held one ("calllog.more"
 * while the server has older entries and no fetch is out); not retried
 *
 * @return 0 if started or nothing to ask, otherwise errorcode
 */
int calllog_page_start(void)
{
	char path[96];
	int64_t before = 0;
	int err;

	if (!cl.older || cl.fetch_busy)
		return 0;

	if (!cl.entries.empty())
		before = calllog_at_or(cl.entries.back(), 0);

	(void)re_snprintf(path, sizeof(path), "/v1/calls?before=%lld&limit=%u",
			  (long long)before, CALLLOG_PAGE);

	err = prov_api_request("GET", path, NULL, fetch_reply,
			       (void *)(uintptr_t)cl.gen);
	if (err)
		return err;

	cl.kind = FETCH_PAGE;
	cl.fetch_busy = true;

	return 0;
}
