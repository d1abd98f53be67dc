/**
 * @file json.cpp  Strict JSON decoder and compact encoder over libre odict
 */
#include <charconv>
#include <math.h>
#include <stdarg.h>
#include <string.h>
#include <new>
#include <string>
#include <string_view>
#include <unordered_set>
#include "json.h"
#include "text.h"


struct parser {
	const char *p;
	const char *end;
	uint32_t hsz;
	unsigned depth;
	unsigned maxdepth;
};


static int parse_value(struct parser *ps, struct odict *parent,
		       const char *key);


static void skip_ws(struct parser *ps)
{
	while (ps->p < ps->end && (*ps->p == ' ' || *ps->p == '\t' ||
				   *ps->p == '\n' || *ps->p == '\r'))
		++ps->p;
}


static int read_hex4(struct parser *ps, uint32_t *v)
{
	uint32_t r = 0;
	int i;

	if (ps->end - ps->p < 4)
		return EBADMSG;

	for (i = 0; i < 4; i++) {
		int h = hex_digit(ps->p[i]);
		if (h < 0)
			return EBADMSG;
		r = (r << 4) | (uint32_t)h;
	}

	ps->p += 4;
	*v = r;
	return 0;
}


static void put_utf8(std::string &s, uint32_t cp)
{
	if (cp < 0x80) {
		s += (char)cp;
	}
	else if (cp < 0x800) {
		s += (char)(0xc0 | (cp >> 6));
		s += (char)(0x80 | (cp & 0x3f));
	}
	else if (cp < 0x10000) {
		s += (char)(0xe0 | (cp >> 12));
		s += (char)(0x80 | ((cp >> 6) & 0x3f));
		s += (char)(0x80 | (cp & 0x3f));
	}
	else {
		s += (char)(0xf0 | (cp >> 18));
		s += (char)(0x80 | ((cp >> 12) & 0x3f));
		s += (char)(0x80 | ((cp >> 6) & 0x3f));
		s += (char)(0x80 | (cp & 0x3f));
	}
}


/* Length of the valid UTF-8 sequence at p, or 0 */
static size_t utf8_seq(const unsigned char *p, const unsigned char *end)
{
	uint32_t cp;
	size_t n, i;

	if (p[0] < 0x80)
		return 1;
	else if ((p[0] & 0xe0) == 0xc0) {
		n = 2;
		cp = p[0] & 0x1f;
	}
	else if ((p[0] & 0xf0) == 0xe0) {
		n = 3;
		cp = p[0] & 0x0f;
	}
	else if ((p[0] & 0xf8) == 0xf0) {
		n = 4;
		cp = p[0] & 0x07;
	}
	else
		return 0;

	if ((size_t)(end - p) < n)
		return 0;

	for (i = 1; i < n; i++) {
		if ((p[i] & 0xc0) != 0x80)
			return 0;
		cp = (cp << 6) | (p[i] & 0x3f);
	}

	/* overlong forms, surrogates, beyond Unicode */
	if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) ||
	    (n == 4 && cp < 0x10000) || cp > 0x10ffff ||
	    (cp >= 0xd800 && cp <= 0xdfff))
		return 0;

	return n;
}


static int parse_string(struct parser *ps, std::string &out)
{
	if (ps->p >= ps->end || *ps->p != '"')
		return EBADMSG;
	++ps->p;

	while (ps->p < ps->end) {
		unsigned char c = (unsigned char)*ps->p;

		if (c == '"') {
			++ps->p;
			return 0;
		}
		else if (c < 0x20) {
			return EBADMSG;
		}
		else if (c == '\\') {
			uint32_t cp, lo;

			if (++ps->p >= ps->end)
				return EBADMSG;

			switch (*ps->p++) {

			case '"':  out += '"';  break;
			case '\\': out += '\\'; break;
			case '/':  out += '/';  break;
			case 'b':  out += '\b'; break;
			case 'f':  out += '\f'; break;
			case 'n':  out += '\n'; break;
			case 'r':  out += '\r'; break;
			case 't':  out += '\t'; break;
			case 'u':
				if (read_hex4(ps, &cp))
					return EBADMSG;
				if (cp >= 0xdc00 && cp <= 0xdfff)
					return EBADMSG;
				if (cp >= 0xd800 && cp <= 0xdbff) {
					if (ps->end - ps->p < 6 ||
					    ps->p[0] != '\\' || ps->p[1] != 'u')
						return EBADMSG;
					ps->p += 2;
					if (read_hex4(ps, &lo))
						return EBADMSG;
					if (lo < 0xdc00 || lo > 0xdfff)
						return EBADMSG;
					cp = 0x10000 + ((cp - 0xd800) << 10) +
						(lo - 0xdc00);
				}
				/* texts are NUL-terminated in the core */
				if (cp == 0)
					return EBADMSG;
				put_utf8(out, cp);
				break;

			default:
				return EBADMSG;
			}
		}
		else {
			size_t n = utf8_seq((const unsigned char *)ps->p,
					    (const unsigned char *)ps->end);
			if (!n)
				return EBADMSG;
			out.append(ps->p, n);
			ps->p += n;
		}
	}

	return EBADMSG;
}


static int parse_number(struct parser *ps, struct odict *parent,
			const char *key)
{
	const char *start = ps->p;
	bool isint = true;

	if (ps->p < ps->end && *ps->p == '-')
		++ps->p;

	if (ps->p >= ps->end)
		return EBADMSG;

	if (*ps->p == '0') {
		++ps->p;
	}
	else if (*ps->p >= '1' && *ps->p <= '9') {
		while (ps->p < ps->end && *ps->p >= '0' && *ps->p <= '9')
			++ps->p;
	}
	else
		return EBADMSG;

	if (ps->p < ps->end && *ps->p == '.') {
		isint = false;
		++ps->p;
		if (ps->p >= ps->end || *ps->p < '0' || *ps->p > '9')
			return EBADMSG;
		while (ps->p < ps->end && *ps->p >= '0' && *ps->p <= '9')
			++ps->p;
	}

	if (ps->p < ps->end && (*ps->p == 'e' || *ps->p == 'E')) {
		isint = false;
		++ps->p;
		if (ps->p < ps->end && (*ps->p == '+' || *ps->p == '-'))
			++ps->p;
		if (ps->p >= ps->end || *ps->p < '0' || *ps->p > '9')
			return EBADMSG;
		while (ps->p < ps->end && *ps->p >= '0' && *ps->p <= '9')
			++ps->p;
	}

	if (isint) {
		int64_t v;
		auto r = std::from_chars(start, ps->p, v);
		if (r.ec == std::errc() && r.ptr == ps->p)
			return odict_entry_add(parent, key, ODICT_INT, v);
		/* too large for 64 bits: keep it as a number */
	}

	double d;
	auto r = std::from_chars(start, ps->p, d);
	if (r.ec != std::errc() || r.ptr != ps->p || !isfinite(d))
		return EBADMSG;

	return odict_entry_add(parent, key, ODICT_DOUBLE, d);
}


static bool literal(struct parser *ps, const char *word)
{
	size_t n = strlen(word);

	if ((size_t)(ps->end - ps->p) < n || memcmp(ps->p, word, n))
		return false;

	ps->p += n;
	return true;
}


/* Names of an object's members, to refuse a name given twice: the first
   ones are looked up in the object's own table, whose few buckets make
   that a walk of every name before; past that, a set of their own (of the
   names the object holds) keeps an object of any size linear */
enum { NAMES_LOOKUP_MAX = 16 };

class Names {
public:
	/* Whether the name is already a member of o */
	bool has(const struct odict *o, const std::string &name)
	{
		if (m_count < NAMES_LOOKUP_MAX)
			return odict_lookup(o, name.c_str()) != NULL;

		if (m_set.empty()) {
			for (const struct le *le = o->lst.head; le;
			     le = le->next)
				m_set.emplace(((const struct odict_entry *)
					       le->data)->key);
		}

		return m_set.count(name) > 0;
	}

	/* The member just added to o is counted */
	void added(const struct odict *o)
	{
		if (m_count++ >= NAMES_LOOKUP_MAX && !m_set.empty())
			m_set.emplace(((const struct odict_entry *)
				       o->lst.tail->data)->key);
	}

private:
	size_t m_count = 0;
	std::unordered_set<std::string_view> m_set;
};


static int parse_container(struct parser *ps, struct odict *o, bool array)
{
	const char close = array ? ']' : '}';
	unsigned idx = 0;
	Names names;
	int err;

	++ps->p; /* '{' or '[' */
	skip_ws(ps);

	if (ps->p < ps->end && *ps->p == close) {
		++ps->p;
		return 0;
	}

	for (;;) {
		std::string name;

		skip_ws(ps);

		if (array) {
			name = std::to_string(idx++);
		}
		else {
			err = parse_string(ps, name);
			if (err)
				return err;
			try {
				if (names.has(o, name))
					return EBADMSG;
			}
			catch (const std::bad_alloc &) {
				return ENOMEM;
			}
			skip_ws(ps);
			if (ps->p >= ps->end || *ps->p != ':')
				return EBADMSG;
			++ps->p;
			skip_ws(ps);
		}

		err = parse_value(ps, o, name.c_str());
		if (err)
			return err;
		if (!array) {
			try {
				names.added(o);
			}
			catch (const std::bad_alloc &) {
				return ENOMEM;
			}
		}

		skip_ws(ps);
		if (ps->p >= ps->end)
			return EBADMSG;
		if (*ps->p == ',') {
			++ps->p;
			continue;
		}
		if (*ps->p == close) {
			++ps->p;
			return 0;
		}
		return EBADMSG;
	}
}


enum { NESTED_HASH = 8 };  /* hash size of containers below the second level */


static int parse_value(struct parser *ps, struct odict *parent,
		       const char *key)
{
	struct odict *o = NULL;
	std::string s;
	bool arr;
	int err;

	if (ps->p >= ps->end)
		return EBADMSG;

	switch (*ps->p) {

	case '{':
	case '[':
		arr = *ps->p == '[';
		if (ps->depth + 1 > ps->maxdepth)
			return EOVERFLOW;
		/* the records of a list (a page of 500 contacts, each with
		   its phones and addresses) are small: a small table each
		   spares the allocations that were most of a large
		   reply's decoding */
		err = odict_alloc(&o, ps->depth > 2 && ps->hsz > NESTED_HASH ?
				  (uint32_t)NESTED_HASH : ps->hsz);
		if (err)
			return err;
		++ps->depth;
		err = parse_container(ps, o, arr);
		--ps->depth;
		if (!err)
			err = odict_entry_add(parent, key, arr ? ODICT_ARRAY :
					      ODICT_OBJECT, o);
		mem_deref(o);
		return err;

	case '"':
		err = parse_string(ps, s);
		if (err)
			return err;
		return odict_entry_add(parent, key, ODICT_STRING, s.c_str());

	case 't':
		if (!literal(ps, "true"))
			return EBADMSG;
		return odict_entry_add(parent, key, ODICT_BOOL, true);

	case 'f':
		if (!literal(ps, "false"))
			return EBADMSG;
		return odict_entry_add(parent, key, ODICT_BOOL, false);

	case 'n':
		if (!literal(ps, "null"))
			return EBADMSG;
		return odict_entry_add(parent, key, ODICT_NULL);

	default:
		return parse_number(ps, parent, key);
	}
}


int json_decode_object(struct odict **op, const char *str, size_t len,
		       uint32_t hash_size, unsigned maxdepth)
{
	struct parser ps;
	struct odict *o = NULL;
	int err;

	if (!op || (!str && len))
		return EINVAL;

	ps.p = str;
	ps.end = str + len;
	ps.hsz = hash_size ? hash_size : 16;
	ps.depth = 1;
	ps.maxdepth = maxdepth;

	skip_ws(&ps);
	if (ps.p >= ps.end || *ps.p != '{')
		return EBADMSG;
	if (maxdepth < 1)
		return EOVERFLOW;

	err = odict_alloc(&o, ps.hsz);
	if (err)
		return err;

	err = parse_container(&ps, o, false);
	if (err)
		goto out;

	skip_ws(&ps);
	if (ps.p != ps.end)
		err = EBADMSG;

 out:
	if (err)
		mem_deref(o);
	else
		*op = o;

	return err;
}


/*
 * Encoder
 */

static int put(struct re_printf *pf, const char *p, size_t n)
{
	return pf->vph(p, n, pf->arg);
}


int json_print_double(char *buf, size_t size, double v)
{
	if (!buf || size < 32)
		return EINVAL;

	if (!isfinite(v)) {
		str_ncpy(buf, "null", size);
		return 0;
	}

	auto r = std::to_chars(buf, buf + size - 3, v);
	if (r.ec != std::errc())
		return EOVERFLOW;

	/* keep it a number on the way back in: 900.0, not 900 */
	if (!memchr(buf, '.', r.ptr - buf) && !memchr(buf, 'e', r.ptr - buf)) {
		*r.ptr++ = '.';
		*r.ptr++ = '0';
	}
	*r.ptr = '\0';

	return 0;
}


static int encode_string(struct re_printf *pf, const char *str)
{
	static const char hex[] = "0123456789abcdef";
	const char *p = str, *run = str;
	int err = 0;

	err |= put(pf, "\"", 1);

	for (; *p; ++p) {
		unsigned char c = (unsigned char)*p;
		char esc[7];
		size_t n = 2;

		if (c >= 0x80) {
			/* texts from outside (log lines, SIP headers) may
			   hold broken UTF-8: the output stays valid JSON */
			const unsigned char *u = (const unsigned char *)p;
			size_t len;

			/* the scan stops at the NUL: it is no continuation */
			len = utf8_seq(u, u + 4);
			if (len) {
				p += len - 1;
				continue;
			}

			if (p > run)
				err |= put(pf, run, p - run);
			err |= put(pf, "\\ufffd", 6);
			run = p + 1;
			continue;
		}

		if (c >= 0x20 && c != '"' && c != '\\')
			continue;

		esc[0] = '\\';
		switch (c) {

		case '"':  esc[1] = '"';  break;
		case '\\': esc[1] = '\\'; break;
		case '\b': esc[1] = 'b';  break;
		case '\f': esc[1] = 'f';  break;
		case '\n': esc[1] = 'n';  break;
		case '\r': esc[1] = 'r';  break;
		case '\t': esc[1] = 't';  break;
		default:
			esc[1] = 'u';
			esc[2] = '0';
			esc[3] = '0';
			esc[4] = hex[c >> 4];
			esc[5] = hex[c & 0xf];
			n = 6;
			break;
		}

		if (p > run)
			err |= put(pf, run, p - run);
		err |= put(pf, esc, n);
		run = p + 1;
	}

	if (p > run)
		err |= put(pf, run, p - run);

	err |= put(pf, "\"", 1);

	return err;
}


static int encode_container(struct re_printf *pf, const struct odict *o,
			    bool array);

static int encode_entry(struct re_printf *pf, const struct odict_entry *e)
{
	char buf[40];

	switch (e->type) {

	case ODICT_OBJECT:
		return encode_container(pf, e->u.odict, false);

	case ODICT_ARRAY:
		return encode_container(pf, e->u.odict, true);

	case ODICT_STRING:
		return encode_string(pf, e->u.str ? e->u.str : "");

	case ODICT_INT: {
		auto r = std::to_chars(buf, buf + sizeof(buf), e->u.integer);
		return put(pf, buf, r.ptr - buf);
	}

	case ODICT_DOUBLE:
		if (json_print_double(buf, sizeof(buf), e->u.dbl))
			return EOVERFLOW;
		return put(pf, buf, strlen(buf));

	case ODICT_BOOL:
		return e->u.boolean ? put(pf, "true", 4) :
			put(pf, "false", 5);

	case ODICT_NULL:
		return put(pf, "null", 4);

	default:
		return EINVAL;
	}
}


/* The members (or items) of a container, without its brackets */
static int encode_members(struct re_printf *pf, const struct odict *o,
			  bool array)
{
	struct le *le;
	int err = 0;

	for (le = o ? o->lst.head : NULL; le && !err; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (le != o->lst.head)
			err = put(pf, ",", 1);

		if (!array && !err) {
			err = encode_string(pf, e->key);
			if (!err)
				err = put(pf, ":", 1);
		}

		if (!err)
			err = encode_entry(pf, e);
	}

	return err;
}


static int encode_container(struct re_printf *pf, const struct odict *o,
			    bool array)
{
	int err;

	err = put(pf, array ? "[" : "{", 1);
	if (!err)
		err = encode_members(pf, o, array);
	if (!err)
		err = put(pf, array ? "]" : "}", 1);

	return err;
}


int json_encode_h(struct re_printf *pf, void *arg)
{
	return encode_container(pf, (const struct odict *)arg, false);
}


int json_items_h(struct re_printf *pf, void *arg)
{
	return encode_container(pf, (const struct odict *)arg, true);
}


int json_members_h(struct re_printf *pf, void *arg)
{
	return encode_members(pf, (const struct odict *)arg, false);
}


int json_entry_h(struct re_printf *pf, void *arg)
{
	return arg ? encode_entry(pf, (const struct odict_entry *)arg) :
		put(pf, "null", 4);
}


static int string_print(const char *p, size_t size, void *arg)
{
	try {
		((std::string *)arg)->append(p, size);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}
	return 0;
}


/**
 * Print into a string, appending
 *
 * @param out  The string the text is added to
 * @param fmt  Format with "%H" handlers as for re_hprintf
 *
 * @return 0 if success, otherwise errorcode
 */
int json_append(std::string &out, const char *fmt, ...)
{
	va_list ap;
	int err;

	va_start(ap, fmt);
	err = re_vhprintf(fmt, ap, string_print, &out);
	va_end(ap);
	return err;
}


int json_string_h(struct re_printf *pf, void *arg)
{
	return encode_string(pf, arg ? (const char *)arg : "");
}


/**
 * The JSON text of a dictionary as a new string
 *
 * @param strp  Returned text (mem_deref)
 * @param o     Dictionary
 *
 * @return 0 if success, otherwise errorcode
 */
int json_encode_text(char **strp, const struct odict *o)
{
	if (!strp || !o)
		return EINVAL;

	return re_sdprintf(strp, "%H", json_encode_h, o);
}


bool json_same_text(const struct odict *a, const struct odict *b)
{
	char *ta = NULL, *tb = NULL;
	bool eq;

	if (json_encode_text(&ta, a) || json_encode_text(&tb, b)) {
		mem_deref(ta);
		return false;
	}

	eq = !strcmp(ta, tb);
	mem_deref(ta);
	mem_deref(tb);
	return eq;
}


/**
 * Add a member with a name and the value of another member. Objects and
 * arrays are shared (reference-counted), not copied.
 *
 * @param o     Dictionary to add to
 * @param name  Member name
 * @param e     Member whose value is taken
 *
 * @return 0 if success, EINVAL for an unknown type, otherwise errorcode
 */
int json_add_copy(struct odict *o, const char *name,
		  const struct odict_entry *e)
{
	if (!o || !name || !e)
		return EINVAL;

	switch (e->type) {

	case ODICT_OBJECT:
	case ODICT_ARRAY:
		return odict_entry_add(o, name, e->type, e->u.odict);

	case ODICT_STRING:
		return odict_entry_add(o, name, e->type, e->u.str);

	case ODICT_INT:
		return odict_entry_add(o, name, e->type, e->u.integer);

	case ODICT_DOUBLE:
		return odict_entry_add(o, name, e->type, e->u.dbl);

	case ODICT_BOOL:
		return odict_entry_add(o, name, e->type, e->u.boolean);

	case ODICT_NULL:
		return odict_entry_add(o, name, e->type);

	default:
		return EINVAL;
	}
}


/**
 * A new dictionary (hash size 16) with every top-level member of another,
 * in order; nested objects and arrays are shared
 *
 * @param op  Returned dictionary
 * @param o   Source dictionary
 *
 * @return 0 if success, otherwise errorcode
 */
int json_copy(struct odict **op, const struct odict *o)
{
	struct odict *c;
	struct le *le;
	int err;

	if (!op || !o)
		return EINVAL;

	err = odict_alloc(&c, 16);
	if (err)
		return err;

	for (le = o->lst.head; le && !err; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;
		err = json_add_copy(c, e->key, e);
	}

	if (err)
		mem_deref(c);
	else
		*op = c;

	return err;
}


std::vector<const struct odict *> json_objects(const struct odict *o,
					       const char *name)
{
	const struct odict_entry *e = o ? odict_get_type(o, ODICT_ARRAY, name)
		: NULL;
	std::vector<const struct odict *> v;

	for (const struct le *le = e ? e->u.odict->lst.head : NULL; le;
	     le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type == ODICT_OBJECT)
			v.push_back(x->u.odict);
	}

	return v;
}
