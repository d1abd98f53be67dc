/**
 * @file contacts_rec.cpp  Contact records built from commands: the old
 * form, the three item lists, item ids, number normalisation, tags,
 * display name, validity, and the patch between two records
 */
#include <string.h>
#include <ctype.h>
#include <stdlib.h>
#include <set>
#include "baresip.h"
#include "runtime/json.h"
#include "contacts_int.h"


static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

const struct ContactListRow contacts_rows[3] = {
	{"phones", 'p', "primary_phone",
	 {"type", "number", "ext", "label", NULL}, "number"},
	{"emails", 'e', "primary_email", {"type", "address", NULL},
	 "address"},
	{"addresses", 'a', NULL,
	 {"type", "street", "city", "region", "postal_code", "country", NULL},
	 "street"},
};

/* Fields of a record compared and sent as "set" by a patch */
static const char *texts[] = {"first_name", "last_name", "company", "title",
			      "department", "note"};


/**
 * Normalise a phone number: a sip or sips URI stays as typed; otherwise
 * blanks, tabs, '-', '.', '(' and ')' go, and a North American number
 * (ten digits, optionally after a 1) becomes "+1" and its ten digits
 *
 * @param buf     Returned number
 * @param size    Size of buf [bytes]
 * @param number  Number as typed (at most 259 characters are read)
 */
void contacts_number_normalize(char *buf, size_t size, const char *number)
{
	char s[CONTACTS_NUMBER_MAX + 1];
	const char *part;
	size_t n = 0, len;

	if (!buf || !size)
		return;

	str_ncpy(s, number ? number : "", sizeof(s));

	if (!strncasecmp(s, "sip:", 4) || !strncasecmp(s, "sips:", 5)) {
		str_ncpy(buf, s, size);
		return;
	}

	for (const char *p = s; *p; p++) {
		if (!strchr(" \t-.()", *p))
			s[n++] = *p;
	}
	s[n] = '\0';

	part = (n == 11 && s[0] == '1') ? s + 1 : s;
	len = strlen(part);
	if (len == 10 && part[0] >= '2' && part[0] <= '9' &&
	    part[3] >= '2' && part[3] <= '9' &&
	    strspn(part, "0123456789") == 10) {
		(void)re_snprintf(buf, size, "+1%s", part);
		return;
	}

	str_ncpy(buf, s, size);
}


static const char *first_item(const struct odict *rec, const char *list,
			      const char *field)
{
	const struct odict_entry *e = odict_get_type(rec, ODICT_ARRAY, list);
	const struct le *le = e ? e->u.odict->lst.head : NULL;

	for (; le; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type == ODICT_OBJECT)
			return contacts_text(x->u.odict, field);
	}

	return "";
}


/**
 * The name a record is shown by: its display name, else first and last
 * name, else the company, else the first phone number, else the first
 * e-mail address; empty when it has none of them
 *
 * @param rec  Record
 *
 * @return the name
 */
std::string contacts_display_name(const struct odict *rec)
{
	const std::string first = contacts_text(rec, "first_name");
	const std::string last = contacts_text(rec, "last_name");

	if (*contacts_text(rec, "display_name"))
		return contacts_text(rec, "display_name");
	if (!first.empty() || !last.empty())
		return first.empty() ? last :
			last.empty() ? first : first + " " + last;
	if (*contacts_text(rec, "company"))
		return contacts_text(rec, "company");
	if (*first_item(rec, "phones", "number"))
		return first_item(rec, "phones", "number");

	return first_item(rec, "emails", "address");
}


/**
 * Whether an item id is well formed: the prefix, '_' and 4 to 16
 * characters of the id alphabet
 */
bool contacts_item_id_ok(char prefix, const char *id)
{
	size_t n;

	if (!id || id[0] != prefix || id[1] != '_')
		return false;

	n = strlen(id + 2);
	return n >= 4 && n <= 16 && strspn(id + 2, alphabet) == n;
}


/**
 * Draw a new id: the prefix and n characters of the id alphabet
 *
 * @param buf     Returned id
 * @param size    Size of buf [bytes]
 * @param prefix  Prefix ("c_", "p_" ...)
 * @param n       Number of characters drawn
 */
void contacts_new_id(char *buf, size_t size, const char *prefix, size_t n)
{
	size_t len = str_len(prefix);
	uint8_t r[32];

	if (!buf || len + n + 1 > size || n > sizeof(r))
		return;

	/* one draw for the whole id: a draw per character dominates a
	   large import */
	rand_bytes(r, n);
	memcpy(buf, prefix, len);
	for (size_t i = 0; i < n; i++)
		buf[len + i] = alphabet[r[i] % (sizeof(alphabet) - 1)];
	buf[len + n] = '\0';
}


/**
 * Append to an array built here: type "o" an object, "s" a text. Such
 * arrays are keyed 0, 1, 2 ... in order, so the next key follows the
 * last one (counting the list would make long arrays quadratic).
 */
int contacts_array_add(struct odict *arr, const char *type, ...)
{
	const struct le *tail = arr->lst.tail;
	char key[24];
	va_list ap;
	int err;

	(void)re_snprintf(key, sizeof(key), "%lu", tail ? 1 + strtoul(
		((const struct odict_entry *)tail->data)->key, NULL, 10) : 0ul);
	va_start(ap, type);
	if (!strcmp(type, "o"))
		err = odict_entry_add(arr, key, ODICT_OBJECT,
				      va_arg(ap, struct odict *));
	else
		err = odict_entry_add(arr, key, ODICT_STRING,
				      va_arg(ap, const char *));
	va_end(ap);

	return err;
}


/* The object items of an array member, in order */
std::vector<const struct odict *> contacts_objects(const struct odict *o,
						 const char *name)
{
	return json_objects(o, name);
}


/* An item's key value as compared with stored items */
static std::string key_of(const struct ContactListRow *row,
			  const struct odict *item)
{
	char num[CONTACTS_NUMBER_MAX + 1];

	if (row->prefix != 'p')
		return contacts_text(item, row->key);

	contacts_number_normalize(num, sizeof(num), contacts_text(item, "number"));
	return num;
}


static int build_item(struct odict **itemp, const struct ContactListRow *row,
		      const struct odict *in, const char *id)
{
	struct odict *item = NULL;
	bool content = false;
	int err;

	err = odict_alloc(&item, 8);
	if (err)
		return err;

	err = odict_entry_add(item, "id", ODICT_STRING, id);
	for (size_t i = 0; row->fields[i] && !err; i++) {
		const char *f = row->fields[i];
		char num[CONTACTS_NUMBER_MAX + 1];
		const char *v = contacts_text(in, f);

		if (!strcmp(f, "type") && !*v)
			v = "work";
		else if (row->prefix == 'p' && !strcmp(f, "number")) {
			contacts_number_normalize(num, sizeof(num), v);
			v = num;
		}

		if (*v && strcmp(f, "type") && strcmp(f, "label"))
			content = true;

		err = odict_entry_add(item, f, ODICT_STRING, v);
	}

	if (!err && (!content ||
		     (row->prefix == 'p' && !*contacts_text(item, "number"))))
		err = ENODATA;

	if (err)
		mem_deref(item);
	else
		*itemp = item;

	return err;
}


static int build_list(struct odict **arrp, const struct ContactListRow *row,
		      const std::vector<const struct odict *> &in,
		      const struct odict *prev)
{
	const std::vector<const struct odict *> old = contacts_objects(prev, row->list);
	std::set<std::string> used, carried;
	struct odict *arr = NULL;
	int err;

	err = odict_alloc(&arr, CONTACTS_HASH);
	if (err)
		return err;

	for (const struct odict *x : in) {
		const char *id = odict_string(x, "id");

		if (id)
			carried.insert(id);
	}

	for (size_t i = 0; i < in.size() && !err; i++) {
		const struct odict *x = in[i];
		const char *own = odict_string(x, "id");
		char idbuf[24];
		std::string id;
		struct odict *item = NULL;

		if (list_count(&arr->lst) >= CONTACTS_ITEMS_MAX)
			break;

		auto free_old = [&](const struct odict *o) {
			const char *oid = contacts_text(o, "id");

			return *oid && !used.count(oid) && !carried.count(oid);
		};

		bool keep = false;

		if (contacts_item_id_ok(row->prefix, own) && !used.count(own)) {
			id = own;
			keep = true;
		}
		else if (!odict_lookup(x, "id")) {
			const std::string key = key_of(row, x);

			for (const struct odict *o : old) {
				if (!key.empty() && key_of(row, o) == key &&
				    free_old(o)) {
					id = contacts_text(o, "id");
					break;
				}
			}
			if (id.empty() && i < old.size() && free_old(old[i]))
				id = contacts_text(old[i], "id");
		}

		/* a drawn id also stays clear of the ids the input carries */
		while (!keep && (id.empty() || used.count(id) ||
				 carried.count(id))) {
			const char pre[3] = {row->prefix, '_', '\0'};

			contacts_new_id(idbuf, sizeof(idbuf), pre, 8);
			id = idbuf;
		}

		err = build_item(&item, row, x, id.c_str());
		if (err == ENODATA) {
			err = 0;
			continue;
		}
		if (!err) {
			err = contacts_array_add(arr, "o", item);
			used.insert(id);
		}
		mem_deref(item);
	}

	if (err)
		mem_deref(arr);
	else
		*arrp = arr;

	return err;
}


/* Whether the built list holds an item of that id */
static bool has_id(const struct odict *arr, const char *id)
{
	for (const struct le *le = id ? arr->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type == ODICT_OBJECT &&
		    !strcmp(contacts_text(x->u.odict, "id"), id))
			return true;
	}

	return false;
}


static int add_primary(struct odict *rec, const struct ContactListRow *row,
		       const struct odict *arr, const struct odict *in,
		       const struct odict *prev)
{
	const char *id = odict_string(in, row->primary);

	if (!has_id(arr, id))
		id = prev ? odict_string(prev, row->primary) : NULL;
	if (!has_id(arr, id)) {
		const struct le *le = arr->lst.head;

		id = le ? contacts_text(((const struct odict_entry *)le->data)
				  ->u.odict, "id") : NULL;
	}

	return id ? odict_entry_add(rec, row->primary, ODICT_STRING, id)
		: odict_entry_add(rec, row->primary, ODICT_NULL);
}


static int add_tags(struct odict *rec, const struct odict *in)
{
	const struct odict_entry *e = odict_get_type(in, ODICT_ARRAY, "tags");
	std::set<std::string> seen;
	struct odict *arr = NULL;
	int err;

	err = odict_alloc(&arr, CONTACTS_HASH);
	for (const struct le *le = e ? e->u.odict->lst.head : NULL;
	     le && !err && seen.size() < CONTACTS_ITEMS_MAX; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type != ODICT_STRING || !*x->u.str ||
		    seen.count(x->u.str))
			continue;

		seen.insert(x->u.str);
		err = contacts_array_add(arr, "s", x->u.str);
	}

	if (!err)
		err = odict_entry_add(rec, "tags", ODICT_ARRAY, arr);

	mem_deref(arr);
	return err;
}


/* The old form's items of one list, as temporary objects when needed */
static int old_form(std::vector<const struct odict *> lists[3],
		    struct odict **madep, const struct odict *in)
{
	const char *name = odict_string(in, "name");
	const char *number = odict_string(in, "number");
	const char *email = odict_string(in, "email");
	struct odict *made = NULL;
	int err;

	lists[0] = contacts_objects(in, "phones");
	lists[1] = contacts_objects(in, "emails");
	lists[2] = contacts_objects(in, "addresses");

	if (!name && !odict_lookup(in, "numbers") && !number && !email)
		return 0;

	err = odict_alloc(&made, 8);
	if (err)
		return err;

	if (!odict_lookup(in, "first_name") && !odict_lookup(in, "last_name")
	    && name) {
		const char *sp = strrchr(name, ' ');

		if (sp) {
			char *first = NULL;

			err = re_sdprintf(&first, "%b", name,
					  (size_t)(sp - name));
			err |= odict_entry_add(made, "first_name",
					       ODICT_STRING, first ? first : "");
			err |= odict_entry_add(made, "last_name",
					       ODICT_STRING, sp + 1);
			mem_deref(first);
		}
		else {
			err = odict_entry_add(made, "first_name",
					      ODICT_STRING, name);
		}
	}

	if (!err && !odict_lookup(in, "phones")) {
		if (odict_lookup(in, "numbers"))
			lists[0] = contacts_objects(in, "numbers");
		else if (str_isset(number)) {
			struct odict *p = NULL;

			err = odict_alloc(&p, 4);
			err |= p ? odict_entry_add(p, "type", ODICT_STRING,
						   "work") : 0;
			err |= p ? odict_entry_add(p, "number", ODICT_STRING,
						   number) : 0;
			err |= p ? odict_entry_add(made, "phone", ODICT_OBJECT,
						   p) : 0;
			mem_deref(p);
			if (!err)
				lists[0] = {odict_get_type(made, ODICT_OBJECT,
							   "phone")->u.odict};
		}
	}

	if (!err && !odict_lookup(in, "emails") && str_isset(email)) {
		struct odict *m = NULL;

		err = odict_alloc(&m, 4);
		err |= m ? odict_entry_add(m, "type", ODICT_STRING, "work") : 0;
		err |= m ? odict_entry_add(m, "address", ODICT_STRING, email)
			: 0;
		err |= m ? odict_entry_add(made, "email", ODICT_OBJECT, m) : 0;
		mem_deref(m);
		if (!err)
			lists[1] = {odict_get_type(made, ODICT_OBJECT,
						   "email")->u.odict};
	}

	if (err)
		mem_deref(made);
	else
		*madep = made;

	return err;
}


/**
 * Build a record from a command's contact (old form accepted)
 *
 * @param recp  Returned record
 * @param in    The given contact object
 * @param id    Contact id
 * @param book  Book id
 * @param prev  The stored record, or NULL for a new contact
 *
 * @return 0 if success, EINVAL when it has nothing to show by, ENOMEM
 */
int contacts_normalize(struct odict **recp, const struct odict *in,
		       const char *id, const char *book,
		       const struct odict *prev)
{
	std::vector<const struct odict *> lists[3];
	struct odict *made = NULL, *rec = NULL, *arr[3] = {NULL, NULL, NULL};
	const struct odict_entry *seq, *fav;
	const struct odict *names;
	const char *dn;
	int err;

	if (!recp || !in || !str_isset(id) || !str_isset(book))
		return EINVAL;

	try {
		err = old_form(lists, &made, in);
		for (size_t i = 0; i < 3 && !err; i++)
			err = build_list(&arr[i], &contacts_rows[i], lists[i],
					 prev);
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}
	if (err)
		goto out;

	/* names split from the old form's "name" win over absent ones */
	names = made && odict_lookup(made, "first_name") ? made : in;
	seq = prev ? odict_get_type(prev, ODICT_INT, "seq") : NULL;
	fav = odict_get_type(in, ODICT_BOOL, "favorite");
	dn = odict_string(in, "display_name");

	err = odict_alloc(&rec, CONTACTS_HASH);
	if (err)
		goto out;

	err  = odict_entry_add(rec, "id", ODICT_STRING, id);
	err |= odict_entry_add(rec, "book", ODICT_STRING, book);
	err |= odict_entry_add(rec, "seq", ODICT_INT,
			       seq ? seq->u.integer : (int64_t)0);
	err |= odict_entry_add(rec, "first_name", ODICT_STRING,
			       contacts_text(names, "first_name"));
	err |= odict_entry_add(rec, "last_name", ODICT_STRING,
			       contacts_text(names, "last_name"));
	err |= str_isset(dn) ?
		odict_entry_add(rec, "display_name", ODICT_STRING, dn) :
		odict_entry_add(rec, "display_name", ODICT_NULL);
	for (size_t i = 2; i < ARRAY_SIZE(texts) && !err; i++)
		err = odict_entry_add(rec, texts[i], ODICT_STRING,
				      contacts_text(in, texts[i]));
	for (size_t i = 0; i < 3 && !err; i++) {
		err = odict_entry_add(rec, contacts_rows[i].list, ODICT_ARRAY,
				      arr[i]);
		if (!err && contacts_rows[i].primary)
			err = add_primary(rec, &contacts_rows[i], arr[i], in,
					  prev);
	}
	if (!err)
		err = add_tags(rec, in);
	if (!err)
		err = odict_entry_add(rec, "favorite", ODICT_BOOL,
				      fav ? fav->u.boolean : false);
	if (err)
		goto out;

	if (contacts_display_name(rec).empty())
		err = EINVAL;

 out:
	mem_deref(made);
	for (struct odict *a : arr)
		mem_deref(a);
	if (err)
		mem_deref(rec);
	else
		*recp = rec;

	return err;
}


/**
 * The digits compared by a number match: the last 10 of at most 39
 *
 * @param buf     Returned key
 * @param size    Size of buf [bytes]
 * @param number  Number
 *
 * @return the key's length (0 matches nothing)
 */
size_t contacts_match_key(char *buf, size_t size, const char *number)
{
	char d[CONTACTS_MATCH_MAX + 1];
	size_t n = 0;

	for (const char *p = number ? number : ""; *p &&
		     n < CONTACTS_MATCH_MAX; p++) {
		if (isdigit((unsigned char)*p))
			d[n++] = *p;
	}
	d[n] = '\0';

	str_ncpy(buf, n > 10 ? d + n - 10 : d, size);
	return n > 10 ? 10 : n;
}
