/**
 * @file devwatch_known.cpp  The devices the watcher has seen and the user's
 *                           decision for each ("audio-devices.json")
 *
 * {"<key>": {"description", "decision" ("use" or "ignore", absent when
 * none), "seen" [s since 1970]}...}; an updated member moves to the end.
 */
#include <string.h>
#include <time.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/store.h"
#include "audiodev_int.h"


#define KNOWN_FILE "audio-devices.json"

enum { KNOWN_HASH = 16 };

static struct odict *known;


void devwatch_known_load(void)
{
	known = (struct odict *)mem_deref(known);

	if (str_isset(core_data_dir()) && 0 == store_load(KNOWN_FILE, &known))
		return;

	known = (struct odict *)mem_deref(known);
	(void)odict_alloc(&known, KNOWN_HASH);
}


void devwatch_known_close(void)
{
	known = (struct odict *)mem_deref(known);
}


static const struct odict *entry_of(const char *key)
{
	const struct odict_entry *e = odict_get_type(known, ODICT_OBJECT,
						     key);

	return e ? e->u.odict : NULL;
}


/**
 * The stored decision of a device
 *
 * @param key  Device key
 *
 * @return "use", "ignore", or NULL when none was made
 */
const char *devwatch_decision(const char *key)
{
	const char *d = odict_string(entry_of(key), "decision");

	return str_isset(d) ? d : NULL;
}


/* Replaces the member of key by {description, decision?, seen: now} and
   saves the file */
static int replace(const char *key, const char *description,
		   const char *decision)
{
	struct odict *o = NULL;
	int err;

	if (!known)
		return ENOMEM;

	err = odict_alloc(&o, 4);
	if (err)
		return err;

	err = odict_entry_add(o, "description", ODICT_STRING,
			      str_isset(description) ? description : key);
	if (!err && str_isset(decision))
		err = odict_entry_add(o, "decision", ODICT_STRING, decision);
	if (!err)
		err = odict_entry_add(o, "seen", ODICT_INT,
				      (int64_t)time(NULL));
	if (!err) {
		odict_entry_del(known, key);
		err = odict_entry_add(known, key, ODICT_OBJECT, o);
	}
	mem_deref(o);

	if (!err && str_isset(core_data_dir()))
		(void)store_save(KNOWN_FILE, known);

	return err;
}


/**
 * A device was added: its entry is renewed, its decision kept
 *
 * @param key          Device key
 * @param description  Its description, or NULL for the key
 */
void devwatch_known_seen(const char *key, const char *description)
{
	char *decision = NULL;

	/* the old entry goes before the new one is made */
	(void)str_dup(&decision, devwatch_decision(key));
	(void)replace(key, description, decision);
	mem_deref(decision);
}


int devwatch_cmd_known(const struct odict *params, struct odict **resultp,
		       const char **codep)
{
	struct odict *res = NULL, *arr = NULL;
	int err;
	(void)params;
	(void)codep;

	err  = odict_alloc(&res, 2);
	err |= odict_alloc(&arr, 8);

	for (struct le *le = known ? known->lst.head : NULL; le && !err;
	     le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		const struct odict_entry *seen;
		struct odict *o = NULL;
		const char *s;

		if (e->type != ODICT_OBJECT)
			continue;

		err = odict_alloc(&o, 8);
		if (err)
			break;
		s = odict_string(e->u.odict, "description");
		err  = odict_entry_add(o, "device", ODICT_STRING, e->key);
		err |= odict_entry_add(o, "description", ODICT_STRING,
				       s ? s : e->key);
		s = odict_string(e->u.odict, "decision");
		if (str_isset(s))
			err |= odict_entry_add(o, "decision", ODICT_STRING, s);
		seen = odict_get_type(e->u.odict, ODICT_INT, "seen");
		err |= odict_entry_add(o, "seen", ODICT_INT,
				       seen ? seen->u.integer : (int64_t)0);
		err |= odict_entry_add(o, "present", ODICT_BOOL,
				       devwatch_present(e->key));
		if (!err)
			err = audiodev_item_add(arr, o);
		mem_deref(o);
	}

	if (!err)
		err = odict_entry_add(res, "devices", ODICT_ARRAY, arr);
	mem_deref(arr);

	return cmd_result_give(resultp, res, err);
}


int devwatch_cmd_decide(const struct odict *params, struct odict **resultp,
			const char **codep)
{
	const char *key = odict_string(params, "device");
	const char *decision = odict_string(params, "decision");
	char *desc = NULL;
	int err;
	(void)resultp;

	if (!str_isset(key) || !decision ||
	    (decision[0] && strcmp(decision, "use") &&
	     strcmp(decision, "ignore"))) {
		*codep = "invalid";
		return EINVAL;
	}

	err = str_dup(&desc, odict_string(entry_of(key), "description"));
	if (err == EINVAL)
		err = 0;
	if (!err)
		err = replace(key, desc, decision);

	mem_deref(desc);
	return err;
}
