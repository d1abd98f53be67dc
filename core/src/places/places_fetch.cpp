/**
 * @file places_fetch.cpp  Place labels from the provider: the index
 * ("/v1/places": 3 s after start, 1 s after activation or "places.sync",
 * then daily, every 5 min while failing) and the key files
 * ("/v1/places/<key>", when a lookup first needs one)
 *
 * A key file request carries its key and the index generation in its
 * argument, so a reply for an index that was replaced meanwhile, or
 * after close, is dropped without any memory of its own.
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "prov/prov.h"
#include "places_int.h"


/* Argument of a key request: generation (32 bits), key length (3 bits)
   and the key's digits as a number (24 bits) */
static void *key_arg(const std::string &key)
{
	const uint64_t v = strtoull(key.c_str(), NULL, 10);

	return (void *)(uintptr_t)((uint64_t)pls.gen << 32 |
				   (uint64_t)key.size() << 24 | v);
}


static bool arg_key(void *arg, std::string &key)
{
	const uint64_t a = (uint64_t)(uintptr_t)arg;
	const size_t len = (size_t)(a >> 24 & 0x7);
	std::string digits;

	if ((uint32_t)(a >> 32) != pls.gen || !len)
		return false;

	digits = std::to_string(a & 0xffffff);
	if (digits.size() > len)
		return false;

	key = std::string(len - digits.size(), '0') + digits;
	return true;
}


static void changed(const std::string &key)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "places.changed"))
		return;

	if (odict_entry_add(ev, "key", ODICT_STRING, key.c_str()))
		mem_deref(ev);
	else
		core_event_emit(ev);
}


static void key_reply(int err, uint16_t status, struct odict *body,
		      const struct pl *etag, void *arg)
{
	std::unique_ptr<places_file> f;
	std::string key;
	(void)etag;

	if (!pls.inited || !arg_key(arg, key))
		return;

	pls.fetching.erase(key);
	if (prov_check_revoked(status, body))
		return;

	if (!err && status == 200 &&
	    odict_get_type(body, ODICT_OBJECT, "prefixes")) {
		(void)store_save(("places/" + key + ".json").c_str(), body);
		if (places_file_make(f, body))
			return;

		places_cache_put(key, f);
		changed(key);
		places_emit_calls(key);
		return;
	}

	/* the server has no such file: not asked again before a new index,
	   and its numbers have no label meanwhile */
	if (!err && (status == 404 || status == 200)) {
		info("places: key %s not available (%u)\n", key.c_str(),
		     status);
		pls.missing.insert(key);
	}
}


/**
 * Ask for a key file
 *
 * @param key  Key (digits)
 *
 * @return 0 if started, otherwise errorcode
 */
int places_key_fetch(const std::string &key)
{
	char path[32];

	if (key.empty() || key.size() > PLACES_KEY_LEN)
		return EINVAL;

	(void)re_snprintf(path, sizeof(path), "/v1/places/%s", key.c_str());

	return prov_api_request("GET", path, NULL, key_reply, key_arg(key));
}


/* Take a new index: the previous one's key files go, with the cache */
static void index_new(struct odict *body)
{
	const std::string ver = odict_string(body, "version") ?
		odict_string(body, "version") : "";

	for (const std::string &k : pls.keys)
		(void)store_remove(("places/" + k + ".json").c_str());

	pls.cache.clear();
	pls.fetching.clear();
	pls.missing.clear();
	++pls.gen;

	places_index_take(body);
	info("places: version %s (%zu keys)\n", ver.c_str(), pls.keys.size());
	(void)store_save(PLACES_INDEX, body);
	changed("");
}


static void index_reply(int err, uint16_t status, struct odict *body,
			const struct pl *etag, void *arg)
{
	const char *ver;
	(void)etag;

	if (!pls.inited || (uint32_t)(uintptr_t)arg != pls.gen)
		return;

	pls.index_busy = false;
	if (prov_check_revoked(status, body))
		return;

	if (err || status != 200 || !odict_get_type(body, ODICT_ARRAY,
						    "keys")) {
		info("places: index not fetched (%m, %u), again later\n",
		     err, status);
		places_index_arm(PLACES_RETRY);
		return;
	}

	places_index_arm(PLACES_REFRESH);

	/* a version the provider leaves out never counts as the same */
	ver = odict_string(body, "version");
	if (pls.index && str_isset(ver) && pls.version == ver)
		return;

	try {
		index_new(body);
	}
	catch (const std::bad_alloc &) {
		warning("places: index too large\n");
	}
}


/**
 * Fetch the index (index timer); one fetch at a time
 */
void places_index_fetch(void)
{
	int err;

	if (!pls.inited || pls.index_busy)
		return;

	err = prov_api_request("GET", "/v1/places", NULL, index_reply,
			       (void *)(uintptr_t)pls.gen);
	if (err) {
		debug("places: index not fetched (%m)\n", err);
		places_index_arm(PLACES_RETRY);
		return;
	}

	pls.index_busy = true;
}
