/**
 * @file notices_fetch.cpp  Fetching the provider's notices and telling
 * the new provider posts
 *
 * One fetch at a time. A reply is checked before anything of it is used: a
 * body that is not an object, "notices" that is not an array or a "seq"
 * that is not a count refuse it, and the held notices stay. Notices that
 * are not objects with a text id, and later notices of an id already
 * seen, are left out; a notice whose "posts" is not an array has no posts.
 */
#include <string.h>
#include <string>
#include <unordered_set>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "prov/prov.h"
#include "runtime/timescale.h"
#include "notices_int.h"


static void fetch_timeout(void *arg)
{
	(void)arg;

	notices_fetch_start();
}


/**
 * Arm the fetch timer
 *
 * @param delay  Delay of the rule [ms] (scaled by the test divisor)
 */
void notices_fetch_arm(uint64_t delay)
{
	tmr_start(&nt.tmr, timescale_ms(delay), fetch_timeout, NULL);
}


/**
 * Take the usable notices of an array (one reference each)
 *
 * @param out  List to fill (left empty on failure)
 * @param arr  The "notices" array, or NULL
 *
 * @return false when out of memory
 */
bool notices_take(notices_list &out, const struct odict_entry *arr)
{
	try {
		std::unordered_set<std::string> seen;

		for (struct le *le = arr ? arr->u.odict->lst.head : NULL;
		     le && out.size() < NOTICES_MAX; le = le->next) {
			const struct odict_entry *x =
				(const struct odict_entry *)le->data;
			const char *id;

			if (x->type != ODICT_OBJECT)
				continue;

			id = notices_id(x->u.odict);
			if (!str_isset(id) || !seen.insert(id).second)
				continue;

			out.push_back((struct odict *)mem_ref(x->u.odict));
		}
	}
	catch (const std::bad_alloc &) {
		notices_list_clear(out);
		return false;
	}

	return true;
}


static bool is_provider(const struct odict *post)
{
	const char *from = odict_string(post, "from");

	return from && !strcmp(from, "orvane");
}


/* The posts of a notice: its array, or NULL */
static struct le *first_post(const struct odict *notice)
{
	const struct odict_entry *e =
		odict_get_type(notice, ODICT_ARRAY, "posts");

	return e ? e->u.odict->lst.head : NULL;
}


/* The highest seq among the provider posts of a notice (0 for none) */
static int64_t top_seq(const struct odict *notice)
{
	int64_t top = 0, seq;

	for (struct le *le = first_post(notice); le; le = le->next) {
		const struct odict_entry *p =
			(const struct odict_entry *)le->data;

		if (p->type == ODICT_OBJECT && is_provider(p->u.odict) &&
		    notices_int(p->u.odict, "seq", &seq) && seq > top)
			top = seq;
	}

	return top;
}


/* "notice.new" {id, kind, seq, title?, text?, logs?} for one post */
static void emit_new(const struct odict *notice, const struct odict *post,
		     int64_t seq)
{
	const struct odict_entry *title =
		odict_get_type(notice, ODICT_OBJECT, "title");
	const struct odict_entry *text =
		odict_get_type(post, ODICT_OBJECT, "text");
	const char *kind = odict_string(notice, "kind");
	const char *logs = odict_string(notice, "logs");
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "notice.new"))
		return;

	err  = odict_entry_add(ev, "id", ODICT_STRING, notices_id(notice));
	err |= odict_entry_add(ev, "kind", ODICT_STRING,
			       kind ? kind : "message");
	err |= odict_entry_add(ev, "seq", ODICT_INT, seq);
	if (title)
		err |= json_add_copy(ev, "title", title);
	if (text)
		err |= json_add_copy(ev, "text", text);
	if (logs)
		err |= odict_entry_add(ev, "logs", ODICT_STRING, logs);

	if (err) {
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


/* Every provider post above both the old top seq and read_seq of each
   visible notice, in post order */
static void tell_new(const notices_list &next)
{
	for (const struct odict *n : next) {
		const struct odict *old = notices_find(notices_id(n));
		const int64_t top = old ? top_seq(old) : 0;
		int64_t read = 0, seq;

		if (!notices_is_visible(n))
			continue;

		(void)notices_int(n, "read_seq", &read);

		for (struct le *le = first_post(n); le; le = le->next) {
			const struct odict_entry *p =
				(const struct odict_entry *)le->data;

			if (p->type != ODICT_OBJECT || !is_provider(p->u.odict))
				continue;
			if (!notices_int(p->u.odict, "seq", &seq))
				continue;
			if (seq > top && seq > read)
				emit_new(n, p->u.odict, seq);
		}
	}
}


static void fetch_reply(int err, uint16_t status, struct odict *body,
			const struct pl *etag, void *arg)
{
	notices_list next;
	uint64_t seq = 0;
	(void)etag;

	/* started before the list was dropped */
	if (!nt.active || (uint32_t)(uintptr_t)arg != nt.gen)
		return;

	nt.busy = false;
	if (prov_check_revoked(status, body))
		return;

	err = prov_mirror_reply(err, status, body, "notices", &seq);
	if (!err && !notices_take(next,
				  odict_get_type(body, ODICT_ARRAY, "notices")))
		err = ENOMEM;
	if (err) {
		info("notices: fetch failed (%m, %u)\n", err, status);
		notices_fetch_arm(NOTICES_RETRY);
		return;
	}

	tell_new(next);

	notices_list_clear(nt.list);
	nt.list.swap(next);
	nt.seq = seq;

	info("notices: %zu, seq %llu\n", nt.list.size(),
	     (unsigned long long)nt.seq);
	(void)notices_save();
	notices_changed();

	/* a server behind the configured counter is asked again a second
	   later, never in a loop */
	if (nt.target && nt.seq != nt.target)
		notices_fetch_arm(NOTICES_REFETCH);
}


/**
 * Start a fetch while the service is on and none is out; a request that
 * cannot start is tried again after 60 s
 */
void notices_fetch_start(void)
{
	int err;

	if (!nt.active || !nt.target || nt.busy)
		return;

	err = prov_api_request("GET", "/v1/notices", NULL, fetch_reply,
			       (void *)(uintptr_t)nt.gen);
	if (err) {
		debug("notices: fetch not sent (%m)\n", err);
		notices_fetch_arm(NOTICES_RETRY);
		return;
	}

	nt.busy = true;
}
