/**
 * @file places_match.cpp  Place labels: the lookup digits of a number, the
 * index's keys, and matching a number in a key file
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "places_int.h"


static bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}


static bool is_letter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}


bool places_number(char *buf, size_t size, const char *number)
{
	char d[PLACES_DIGITS_MAX + 1];
	bool intl = false;
	size_t n = 0;
	const char *p;

	if (!buf || size < PLACES_DIGITS_MAX + 2 || !number)
		return false;

	if (!strncmp(number, "sip:", 4) || !strncmp(number, "tel:", 4))
		number += 4;
	else if (!strncmp(number, "sips:", 5))
		number += 5;

	for (p = number; *p && *p != '@' && *p != ';'; p++) {
		if (*p == '+' && !n)
			intl = true;
		else if (is_digit(*p)) {
			if (n < PLACES_DIGITS_MAX)
				d[n++] = *p;
		}
		else if (is_letter(*p))
			return false;
	}
	d[n] = '\0';

	p = d;
	if (!intl && n >= 4 && !strncmp(d, "011", 3)) {
		intl = true;
		p += 3;
		n -= 3;
	}

	if (intl) {
		if (n < 3 || n > 15)
			return false;
		str_ncpy(buf, p, size);
		return true;
	}

	if (n == 10 && d[0] >= '2') {
		buf[0] = '1';
		str_ncpy(buf + 1, d, size - 1);
		return true;
	}

	if (n == 11 && d[0] == '9') {
		str_ncpy(buf, d, size);
		if (d[1] != '0' && d[1] != '1')
			buf[0] = '1';
		return true;
	}

	if ((n == 11 && d[0] >= '1') || (n >= 12 && n <= 15 && d[0] >= '2')) {
		str_ncpy(buf, d, size);
		return true;
	}

	return false;
}


/**
 * The key of the index for lookup digits: the longest key that is a
 * prefix of them, the first in the index among equal lengths
 *
 * @param digits  Lookup digits
 *
 * @return the key or NULL
 */
const std::string *places_key_of(const char *digits)
{
	const std::string *best = NULL;

	for (const std::string &k : pls.keys) {
		if (strncmp(digits, k.c_str(), k.size()))
			continue;
		if (!best || k.size() > best->size())
			best = &k;
	}

	return best;
}


static bool all_digits(const char *s)
{
	if (!str_isset(s))
		return false;

	for (; *s; s++) {
		if (!is_digit(*s))
			return false;
	}

	return true;
}


/**
 * Hold a new index: its keys that are all digits (their first 7) become
 * the keys looked up; other keys are skipped, so no key names a file
 * outside "places"
 *
 * @param index  Index with the array "keys" (the state takes a reference)
 */
void places_index_take(struct odict *index)
{
	const struct odict_entry *keys = odict_get_type(index, ODICT_ARRAY,
							"keys");
	const char *ver = odict_string(index, "version");

	mem_deref(pls.index);
	pls.index = (struct odict *)mem_ref(index);
	pls.version = ver ? ver : "";
	pls.keys.clear();

	for (struct le *le = keys ? keys->u.odict->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type != ODICT_STRING || !all_digits(x->u.str))
			continue;

		pls.keys.push_back(std::string(x->u.str).substr(
					   0, PLACES_KEY_LEN));
	}
}


/**
 * Make a key file ready for matching
 *
 * @param fp    The new file
 * @param file  Key file object (the new file takes a reference)
 *
 * @return 0 if success, ENOMEM
 */
int places_file_make(std::unique_ptr<places_file> &fp, struct odict *file)
{
	const struct odict_entry *pre, *arr;

	try {
		auto f = std::make_unique<places_file>();

		f->file = (struct odict *)mem_ref(file);
		pre = odict_get_type(file, ODICT_OBJECT, "prefixes");
		arr = odict_get_type(file, ODICT_ARRAY, "places");

		for (struct le *le = pre ? pre->u.odict->lst.head : NULL; le;
		     le = le->next) {
			const struct odict_entry *x =
				(const struct odict_entry *)le->data;

			/* the first of duplicate prefixes is the one kept */
			if (x->type == ODICT_INT)
				f->prefixes.emplace(x->key, x->u.integer);
		}

		for (struct le *le = arr ? arr->u.odict->lst.head : NULL; le;
		     le = le->next)
			f->places.push_back(
				(const struct odict_entry *)le->data);

		fp = std::move(f);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	return 0;
}


/* A text as it is; an object of texts by language gives its "fr" member
   when the service language begins with "fr", else (and failing that) its
   "en" member */
static std::string localised(const struct odict_entry *e)
{
	const char *lang = core_language();
	const char *s = NULL;

	if (!e)
		return "";
	if (e->type == ODICT_STRING)
		return e->u.str;
	if (e->type != ODICT_OBJECT)
		return "";

	if (lang && !strncasecmp(lang, "fr", 2))
		s = odict_string(e->u.odict, "fr");
	if (!s)
		s = odict_string(e->u.odict, "en");

	return s ? s : "";
}


static std::string country_name(const std::string &code)
{
	const struct odict_entry *c;

	if (code.empty())
		return "";

	c = odict_get_type(pls.index, ODICT_OBJECT, "countries");

	return localised(c ? odict_lookup(c->u.odict, code.c_str()) : NULL);
}


/**
 * Match lookup digits in a key file: the longest of their first 15 digits
 * that is a prefix of the file
 *
 * @param f       Key file
 * @param digits  Lookup digits
 * @param pl      The label when 0 is returned
 *
 * @return 0 with a label, ENOENT when none
 */
int places_match(const places_file &f, const char *digits,
		 struct PlaceLabel *pl)
{
	const struct odict_entry *el = NULL;
	std::string prefix(digits, strnlen(digits, PLACES_MATCH_MAX));
	std::string code, name, place, label;
	struct le *le;

	if (!odict_get_type(f.file, ODICT_OBJECT, "prefixes") ||
	    !odict_get_type(f.file, ODICT_ARRAY, "places"))
		return ENOENT;

	for (; !prefix.empty(); prefix.pop_back()) {
		const auto it = f.prefixes.find(prefix);

		if (it == f.prefixes.end())
			continue;

		if (it->second >= 0 && (uint64_t)it->second < f.places.size())
			el = f.places[(size_t)it->second];
		break;
	}

	if (!el || el->type != ODICT_ARRAY)
		return ENOENT;

	le = el->u.odict->lst.head;
	place = localised(le ? (const struct odict_entry *)le->data : NULL);
	le = le ? le->next : NULL;
	if (le && ((const struct odict_entry *)le->data)->type ==
	    ODICT_STRING)
		code = ((const struct odict_entry *)le->data)->u.str;

	name = country_name(code);
	if (code.empty() || !strcasecmp(code.c_str(), "CA") ||
	    !strcasecmp(code.c_str(), "US") || name.empty())
		label = place.empty() ? name : place;
	else
		label = place.empty() ? name : place + ", " + name;

	if (label.empty())
		return ENOENT;

	if (pl) {
		pl->label = label;
		pl->country = code;
		pl->place = place;
	}

	return 0;
}


/**
 * A label as JSON: {label, country, place}
 *
 * @param op  The new object
 * @param pl  Label
 *
 * @return 0 if success, otherwise errorcode
 */
int places_label_json(struct odict **op, const struct PlaceLabel &pl)
{
	struct odict *o = NULL;
	int err;

	err = odict_alloc(&o, 4);
	if (err)
		return err;

	err  = odict_entry_add(o, "label", ODICT_STRING, pl.label.c_str());
	err |= odict_entry_add(o, "country", ODICT_STRING,
			       pl.country.c_str());
	err |= odict_entry_add(o, "place", ODICT_STRING, pl.place.c_str());

	if (err)
		mem_deref(o);
	else
		*op = o;

	return err;
}
