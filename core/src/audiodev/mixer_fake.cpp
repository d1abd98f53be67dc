/**
 * @file mixer_fake.cpp  The fake endpoint mixer: a JSON file stands in for
 *                       the system (tests)
 *
 * {"driver", "default_source", "default_sink",
 *  "sources": [{"name", "description", "muted", "monitor", "form_factor",
 *               "product", "bus"}...],
 *  "sinks": [{"name", "description", "form_factor", "product", "bus"}...]}
 * Sources marked "monitor" are skipped. Unmuting sets "muted": false on
 * every source of that name and writes the file again.
 */
#include <errno.h>
#include <stdio.h>
#include <unistd.h>
#include <string>
#include "runtime/json.h"
#include "mixer.h"


enum { FAKE_HASH = 8, FAKE_MAX_BYTES = 1 << 20 };


static int read_text(const char *path, std::string &text)
{
	FILE *f = fopen(path, "rb");
	char buf[4096];
	size_t n;
	int err = 0;

	if (!f)
		return errno;

	while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
		text.append(buf, n);
		if (text.size() > FAKE_MAX_BYTES) {
			err = EFBIG;
			break;
		}
	}
	if (!err && ferror(f))
		err = EIO;

	(void)fclose(f);
	return err;
}


static int load(const char *path, struct odict **op)
{
	std::string text;
	int err;

	try {
		err = read_text(path, text);
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}
	if (err)
		return err;

	return json_decode_object(op, text.data(), text.size(), FAKE_HASH,
				  MIXER_FAKE_MAXDEPTH);
}


static const char *text_of(const struct odict *o, const char *key)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_STRING, key);

	return e ? e->u.str : NULL;
}


static bool bool_of(const struct odict *o, const char *key)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_BOOL, key);

	return e ? e->u.boolean : false;
}


static int add_group(struct MixerList *ml, const struct odict *top,
		     const char *key, bool capture)
{
	const struct odict_entry *arr = odict_get_type(top, ODICT_ARRAY, key);

	if (!arr)
		return 0;

	for (struct le *le = arr->u.odict->lst.head; le; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;
		const struct odict *o;
		struct MixerEndpoint *ep = NULL;
		int err;

		if (x->type != ODICT_OBJECT)
			continue;
		o = x->u.odict;
		if (capture && bool_of(o, "monitor"))
			continue;
		if (!str_isset(text_of(o, "name")))
			continue;

		err = mixer_endpoint_add(ml, &ep, text_of(o, "name"),
					 text_of(o, "description"), capture);
		if (!err)
			err = mixer_endpoint_set(&ep->bus, text_of(o, "bus"));
		if (!err)
			err = mixer_endpoint_set(&ep->product,
						 text_of(o, "product"));
		if (err)
			return err;

		ep->muted = capture && bool_of(o, "muted");
		ep->headset = mixer_headset_form(text_of(o, "form_factor"));
	}

	return 0;
}


/**
 * The endpoint list from the fake file
 *
 * @param listp  Returned list
 * @param path   The file
 *
 * @return 0, the read errno, EBADMSG or EOVERFLOW for a bad file, ENOMEM
 */
int mixer_fake_list(struct MixerList **listp, const char *path)
{
	struct MixerList *ml = NULL;
	struct odict *o = NULL;
	int err;

	err = load(path, &o);
	if (err)
		return err;

	err = mixer_list_alloc(&ml, "fake", text_of(o, "driver"));
	if (err)
		goto out;

	err  = mixer_endpoint_set(&ml->default_source,
				  text_of(o, "default_source"));
	err |= mixer_endpoint_set(&ml->default_sink,
				  text_of(o, "default_sink"));
	if (err) {
		err = ENOMEM;
		goto out;
	}

	err = add_group(ml, o, "sources", true);
	if (!err)
		err = add_group(ml, o, "sinks", false);

 out:
	mem_deref(o);
	if (err)
		mem_deref(ml);
	else
		*listp = ml;

	return err;
}


/* The new text in "<path>.tmp", then renamed over the file */
static int write_text(const char *path, const char *text)
{
	std::string tmp = std::string(path) + ".tmp";
	const size_t n = str_len(text);
	FILE *f = fopen(tmp.c_str(), "wb");
	int err = 0;

	if (!f)
		return errno;

	if (fwrite(text, 1, n, f) != n || fflush(f) || fsync(fileno(f)))
		err = errno ? errno : EIO;
	if (fclose(f) && !err)
		err = errno;
	if (!err && rename(tmp.c_str(), path))
		err = errno;
	if (err)
		(void)unlink(tmp.c_str());

	return err;
}


/* "muted": false in one source object; its place among the members
   stays when it held a boolean */
static int unmute_entry(struct odict *o)
{
	struct odict_entry *e =
		(struct odict_entry *)odict_lookup(o, "muted");

	if (e && e->type == ODICT_BOOL) {
		e->u.boolean = false;
		return 0;
	}
	if (e)
		odict_entry_del(o, "muted");

	return odict_entry_add(o, "muted", ODICT_BOOL, false);
}


/**
 * Unmute every source of the fake file with that name and rewrite it
 *
 * @param path  The file
 * @param name  Endpoint name
 *
 * @return 0, ENOENT when no source has that name (the file stays), the
 *         read, parse or write error
 */
int mixer_fake_unmute(const char *path, const char *name)
{
	const struct odict_entry *arr;
	struct odict *o = NULL;
	char *text = NULL;
	unsigned hits = 0;
	int err;

	err = load(path, &o);
	if (err)
		return err;

	arr = odict_get_type(o, ODICT_ARRAY, "sources");
	for (struct le *le = arr ? arr->u.odict->lst.head : NULL;
	     le && !err; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type != ODICT_OBJECT)
			continue;
		if (str_cmp(text_of(x->u.odict, "name"), name))
			continue;

		err = unmute_entry(x->u.odict);
		++hits;
	}

	if (!err && !hits)
		err = ENOENT;
	if (!err)
		err = json_encode_text(&text, o);
	if (!err)
		err = write_text(path, text);

	mem_deref(text);
	mem_deref(o);

	return err;
}
