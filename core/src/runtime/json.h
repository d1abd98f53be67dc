/**
 * @file json.h  JSON text to and from libre dictionaries
 *
 * The decoder is strict (RFC 8259): one object at the top, no trailing
 * commas, no duplicate member names, valid UTF-8, no NUL characters in
 * texts. Integers that fit 64 bits stay integers, other numbers become
 * doubles. The encoder writes compact JSON with doubles in their shortest
 * round-trip form and integers over their full range.
 *
 * Any thread; the dictionaries belong to the caller.
 */
#pragma once

#include <re.h>
#include <string>
#include <vector>

/**
 * Decode a JSON object text
 *
 * @param op        Returned dictionary
 * @param str       Text
 * @param len       Length of the text [bytes]
 * @param hash_size Hash size of every dictionary made
 * @param maxdepth  Deepest nesting allowed (the top object is 1)
 *
 * @return 0 if success, EBADMSG for malformed text, EOVERFLOW for nesting
 *         too deep, ENOMEM
 */
int json_decode_object(struct odict **op, const char *str, size_t len,
		       uint32_t hash_size, unsigned maxdepth);

/** Print handler for "%H": the dictionary (const struct odict *) as JSON */
int json_encode_h(struct re_printf *pf, void *arg);

/** Print handler for "%H": the dictionary (const struct odict *) as a JSON
    array of its values */
int json_items_h(struct re_printf *pf, void *arg);

/** Print handler for "%H": the members of a dictionary (const struct odict
    *) as they appear inside a JSON object, without the braces */
int json_members_h(struct re_printf *pf, void *arg);

/** Print handler for "%H": the value of one member or item (const struct
    odict_entry *) as JSON */
int json_entry_h(struct re_printf *pf, void *arg);

/** Print (re_hprintf's format) at the end of a string */
int json_append(std::string &out, const char *fmt, ...);

/** Print handler for "%H": a text (const char *) as a JSON string */
int json_string_h(struct re_printf *pf, void *arg);

int json_encode_text(char **strp, const struct odict *o);
/** Whether two dictionaries have the same JSON text (false when either
    cannot be encoded) */
bool json_same_text(const struct odict *a, const struct odict *b);
int json_copy(struct odict **op, const struct odict *o);
int json_add_copy(struct odict *o, const char *name,
		  const struct odict_entry *e);
int json_print_double(char *buf, size_t size, double v);

/** The object items of an array member of a dictionary, in order (none
    when the member is missing or not an array); borrowed */
std::vector<const struct odict *> json_objects(const struct odict *o,
					       const char *name);
