/**
 * @file places.cpp  Place labels: module state and life cycle, the lookup
 * and "call.place" for the calls in progress
 */
#include <string.h>
#include "baresip.h"
#include "sip/call.h"
#include "core_int.h"
#include "runtime/store.h"
#include "runtime/timescale.h"
#include "places_int.h"


struct places_state pls;


static void index_timeout(void *arg)
{
	(void)arg;

	places_index_fetch();
}


/**
 * Arm the index timer
 *
 * @param delay  Delay of the rule [ms] (scaled by the test divisor)
 */
void places_index_arm(uint64_t delay)
{
	tmr_start(&pls.tmr_index, timescale_ms(delay), index_timeout, NULL);
}


/**
 * Cache a key file; a full cache is emptied first
 *
 * @param key  Key
 * @param f    Key file (taken)
 */
void places_cache_put(const std::string &key, std::unique_ptr<places_file> &f)
{
	if (pls.cache.size() >= PLACES_CACHE_MAX && !pls.cache.count(key))
		pls.cache.clear();

	pls.cache[key] = std::move(f);
}


static std::string file_name(const std::string &key)
{
	return "places/" + key + ".json";
}


/* The stored key file, when it belongs to the index held */
static int load_stored(const std::string &key,
		       std::unique_ptr<places_file> &f)
{
	struct odict *o = NULL;
	const char *ver;
	int err;

	err = store_load(file_name(key).c_str(), &o);
	if (err)
		return err;

	ver = odict_string(o, "version");
	if (pls.version != (ver ? ver : ""))
		err = ESTALE;
	else
		err = places_file_make(f, o);

	mem_deref(o);
	return err;
}


static int lookup(const char *number, struct PlaceLabel *pl)
{
	char digits[PLACES_DIGITS_MAX + 2];
	const std::string *kp;
	std::unique_ptr<places_file> f;
	std::string key;

	if (!pls.inited || !pls.index ||
	    !places_number(digits, sizeof(digits), number))
		return ENOENT;

	kp = places_key_of(digits);
	if (!kp)
		return ENOENT;
	key = *kp;

	const auto it = pls.cache.find(key);
	if (it != pls.cache.end())
		return places_match(*it->second, digits, pl);

	if (pls.fetching.count(key))
		return EAGAIN;
	if (pls.missing.count(key))
		return ENOENT;

	if (0 == load_stored(key, f)) {
		const places_file &held = *f;

		places_cache_put(key, f);
		return places_match(held, digits, pl);
	}

	if (places_key_fetch(key))
		return ENOENT;

	pls.fetching.insert(key);
	return EAGAIN;
}


int places_lookup(const char *number, struct PlaceLabel *pl)
{
	try {
		return lookup(number, pl);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}
}


static void emit_call(const char *call, const struct PlaceLabel &pl)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "call.place"))
		return;

	err  = odict_entry_add(ev, "call", ODICT_STRING, call);
	err |= odict_entry_add(ev, "label", ODICT_STRING, pl.label.c_str());
	err |= odict_entry_add(ev, "country", ODICT_STRING,
			       pl.country.c_str());
	err |= odict_entry_add(ev, "place", ODICT_STRING, pl.place.c_str());

	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/**
 * "call.place" for every call in progress whose peer's number belongs to
 * a key file that just arrived and now has a label
 *
 * @param key  Key of the file
 */
void places_emit_calls(const std::string &key)
{
	for (struct le *le = list_head(call_list()); le; le = le->next) {
		const struct call *call = (const struct call *)le->data;
		char digits[PLACES_DIGITS_MAX + 2];
		const std::string *kp;
		struct PlaceLabel pl;

		if (!places_number(digits, sizeof(digits),
				   call_peeruri(call)))
			continue;

		kp = places_key_of(digits);
		if (!kp || *kp != key || places_lookup(call_peeruri(call), &pl))
			continue;

		emit_call(call_id(call), pl);
	}
}


static void load_index(void)
{
	struct odict *o = NULL;

	if (store_load(PLACES_INDEX, &o))
		return;

	if (odict_get_type(o, ODICT_ARRAY, "keys"))
		places_index_take(o);

	mem_deref(o);
}


static void forget(void)
{
	tmr_cancel(&pls.tmr_index);
	pls.index = (struct odict *)mem_deref(pls.index);
	pls.version.clear();
	pls.keys.clear();
	pls.cache.clear();
	pls.fetching.clear();
	pls.missing.clear();
	pls.index_busy = false;

	/* replies of requests started before now are dropped */
	++pls.gen;
}


/**
 * Module init: loads the stored index, registers the commands and
 * fetches the index 3 s later
 *
 * @return 0 if success, ENOMEM
 */
int places_init(void)
{
	tmr_init(&pls.tmr_index);
	forget();

	try {
		load_index();
	}
	catch (const std::bad_alloc &) {
		forget();
		return ENOMEM;
	}

	cmd_register(&pls.tbl, places_cmds, places_cmdc);
	pls.inited = true;
	places_index_arm(PLACES_FIRST_FETCH);

	return 0;
}


void places_close(void)
{
	if (!pls.inited)
		return;

	pls.inited = false;
	cmd_unregister(&pls.tbl);
	forget();
}


void places_resync(void)
{
	if (pls.inited)
		places_index_arm(PLACES_SOON);
}
