/**
 * @file prov_directory.cpp  The company directory: fetch by revision,
 * "directory.get", "directory.changed" and the number match
 */
#include <string.h>
#include "baresip.h"
#include "runtime/json.h"
#include "runtime/store.h"
#include "core_int.h"
#include "prov_int.h"


#define DIRECTORY_FILE "prov/directory.json"

enum {
	NUMBER_DIGITS = 15,       /* digits of a number compared */
	ENTRY_DIGITS = 39,        /* digits of a directory number compared */
	TAIL_DIGITS = 10,         /* equal tails that count as a match */
};


static void directory_emit(const struct odict *dir)
{
	static const char *keys[] = {"name", "revision", "entries"};
	struct odict *ev = NULL;
	size_t i;
	int err = 0;

	if (core_event_new(&ev, "directory.changed"))
		return;

	for (i = 0; dir && i < ARRAY_SIZE(keys); i++) {
		const struct odict_entry *e = odict_lookup(dir, keys[i]);

		if (e)
			err |= json_add_copy(ev, keys[i], e);
	}

	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


void prov_directory_load_emit(void)
{
	struct odict *dir = NULL;
	const char *rev;

	if (store_load(DIRECTORY_FILE, &dir))
		return;

	rev = odict_string(dir, "revision");
	prov_revision_set(prov.dir_revision, sizeof(prov.dir_revision), rev,
		     rev ? strlen(rev) : 0);
	directory_emit(dir);
	mem_deref(dir);
}


static void directory_reply(int err, uint16_t status, struct odict *body,
			    const struct pl *etag, void *arg)
{
	const char *rev;
	(void)etag;
	(void)arg;

	if (err || prov.state != PROV_ACTIVE)
		return;
	if (prov_check_revoked(status, body))
		return;

	if (status == 200 && body) {
		if (!prov_type_ok(body, "entries", ODICT_ARRAY))
			return;
		(void)store_save(DIRECTORY_FILE, body);
		rev = odict_string(body, "revision");
		prov_revision_set(prov.dir_revision, sizeof(prov.dir_revision),
			     rev, rev ? strlen(rev) : 0);
		directory_emit(body);
	}
	else if (status == 404) {
		(void)store_remove(DIRECTORY_FILE);
		prov.dir_revision[0] = '\0';
		directory_emit(NULL);
	}
}


/**
 * After an applied configuration: fetch the directory when its revision
 * changed, drop it when the configuration has none
 *
 * @param config  The configuration
 */
void prov_directory_step(const struct odict *config)
{
	const char *rev = odict_string(config, "directory_revision");

	if (rev && strcmp(rev, prov.dir_revision)) {
		(void)prov_request("GET", "/v1/directory", NULL, true, NULL,
				   prov.dir_revision[0] ? prov.dir_revision
				   : NULL, directory_reply, NULL);
	}
	else if (!rev && prov.dir_revision[0]) {
		prov.dir_revision[0] = '\0';
		(void)store_remove(DIRECTORY_FILE);
		directory_emit(NULL);
	}
}


/*
 * Directory
 */

static size_t take_digits(char *out, size_t max, const char *s)
{
	size_t n = 0;

	for (; s && *s && n < max; s++) {
		if (*s >= '0' && *s <= '9')
			out[n++] = *s;
	}

	out[n] = '\0';
	return n;
}


/**
 * Whether a directory entry's number matches a number: equal digits, or
 * equal last ten digits when both have at least ten
 *
 * @param number  The number (at most 15 digits are read)
 * @param entry   The entry's number (at most 39 digits are read)
 *
 * @return true on a match
 */
bool prov_digits_match(const char *number, const char *entry)
{
	char a[NUMBER_DIGITS + 1], b[ENTRY_DIGITS + 1];
	size_t na = take_digits(a, NUMBER_DIGITS, number);
	size_t nb = take_digits(b, ENTRY_DIGITS, entry);

	if (!na || !nb)
		return false;

	if (na == nb && !memcmp(a, b, na))
		return true;

	return na >= TAIL_DIGITS && nb >= TAIL_DIGITS &&
		!memcmp(a + na - TAIL_DIGITS, b + nb - TAIL_DIGITS,
			TAIL_DIGITS);
}


bool prov_directory_has_number(const char *number)
{
	const struct odict_entry *entries;
	struct odict *dir = NULL;
	char d[NUMBER_DIGITS + 1];
	bool found = false;
	struct le *le;

	if (!take_digits(d, NUMBER_DIGITS, number))
		return false;
	if (store_load(DIRECTORY_FILE, &dir))
		return false;

	entries = odict_get_type(dir, ODICT_ARRAY, "entries");
	for (le = entries ? entries->u.odict->lst.head : NULL; le && !found;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (e->type == ODICT_OBJECT)
			found = prov_digits_match(number,
					odict_string(e->u.odict, "number"));
	}

	mem_deref(dir);
	return found;
}


int prov_cmd_directory_get(const struct odict *params,
			   struct odict **resultp, const char **codep)
{
	struct odict *dir = NULL;
	(void)params;

	if (store_load(DIRECTORY_FILE, &dir)) {
		*codep = "no_directory";
		return ENOENT;
	}

	*resultp = dir;
	return 0;
}
