/**
 * @file confinfo.cpp  Reading conference-info bodies (RFC 4575)
 *
 * Only what the participant list needs: the version of the
 * conference-info element and, of each user element, its entity and the
 * text of its first display-text and status elements. A body is a buffer
 * of a length, never a terminated string.
 */
#include <errno.h>
#include <string.h>
#include "conf/confinfo.h"


/* First occurrence of a text in [p, end), or NULL */
static const char *find(const char *p, const char *end, const char *s)
{
	const size_t n = strlen(s);

	for (; p && (size_t)(end - p) >= n; p++)
		if (!memcmp(p, s, n))
			return p;

	return NULL;
}


static bool is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}


static void copy(char *dst, size_t size, const char *p, const char *end)
{
	size_t n = (size_t)(end - p);

	if (n >= size)
		n = size - 1;
	memcpy(dst, p, n);
	dst[n] = '\0';
}


/* The value of an attribute (between its double quotes) in a start tag
 * [p, end): the name must follow a blank. NULL when it is not there. */
static const char *attr(const char *p, const char *end, const char *name,
			const char **vend)
{
	const size_t n = strlen(name);

	for (const char *a = find(p, end, name); a;
	     a = find(a + 1, end, name)) {
		const char *v = a + n;

		if (a == p || !is_blank(a[-1]))
			continue;
		if (end - v < 2 || v[0] != '=' || v[1] != '"')
			continue;
		v += 2;
		*vend = (const char *)memchr(v, '"', (size_t)(end - v));
		if (*vend)
			return v;
	}

	return NULL;
}


static uint32_t read_u32(const char *p, const char *end)
{
	uint64_t v = 0;

	for (; p < end && *p >= '0' && *p <= '9'; p++) {
		v = v * 10 + (uint64_t)(*p - '0');
		if (v > UINT32_MAX)
			return UINT32_MAX;
	}

	return (uint32_t)v;
}


/* The text of the first element named el in [p, end) into dst */
static void element_text(char *dst, size_t size, const char *p,
			 const char *end, const char *el)
{
	char open[32], close[32];
	const char *s, *gt, *e;
	size_t n = strlen(el);

	dst[0] = '\0';
	if (n + 3 > sizeof(open))
		return;
	open[0] = '<';
	memcpy(open + 1, el, n + 1);
	close[0] = '<';
	close[1] = '/';
	memcpy(close + 2, el, n + 1);

	for (s = find(p, end, open); s; s = find(s + 1, end, open)) {
		const char c = s + n + 1 < end ? s[n + 1] : '\0';

		/* "<status>" or "<status attr>", not "<statusx>" */
		if (c == '>' || is_blank(c))
			break;
	}
	if (!s)
		return;
	gt = (const char *)memchr(s, '>', (size_t)(end - s));
	if (!gt)
		return;
	e = find(gt + 1, end, close);
	if (!e)
		return;

	copy(dst, size, gt + 1, e);
}


/* The next user start tag from p: "<user" and a blank */
static const char *next_user(const char *p, const char *end)
{
	for (const char *u = find(p, end, "<user"); u;
	     u = find(u + 1, end, "<user")) {
		if (u + 5 < end && is_blank(u[5]))
			return u;
	}

	return NULL;
}


/**
 * Read a conference-info body
 *
 * @param ci    The result
 * @param body  The body (not terminated)
 * @param len   Its length [bytes]
 *
 * @return 0, EINVAL, or ENOENT when it has no conference-info element
 */
int confinfo_parse(struct confinfo *ci, const char *body, size_t len)
{
	const char *end = body + len;
	const char *p, *gt, *v, *ve;

	if (!ci || (!body && len))
		return EINVAL;

	ci->version = 0;
	ci->userc = 0;

	p = body ? find(body, end, "<conference-info") : NULL;
	if (!p)
		return ENOENT;
	gt = (const char *)memchr(p, '>', (size_t)(end - p));
	if (!gt)
		return ENOENT;

	v = attr(p, gt, "version", &ve);
	if (v)
		ci->version = read_u32(v, ve);

	p = gt + 1;
	while (ci->userc < CONFINFO_USERS_MAX) {
		const char *u = next_user(p, end);
		const char *ugt, *uend;

		if (!u)
			break;
		ugt = (const char *)memchr(u, '>', (size_t)(end - u));
		if (!ugt)
			break;
		uend = find(ugt, end, "</user");
		if (!uend)
			break;

		v = attr(u, ugt, "entity", &ve);
		if (v) {
			struct confinfo_user *cu = &ci->userv[ci->userc++];

			copy(cu->entity, sizeof(cu->entity), v, ve);
			element_text(cu->display, sizeof(cu->display),
				     ugt + 1, uend, "display-text");
			element_text(cu->status, sizeof(cu->status),
				     ugt + 1, uend, "status");
		}

		p = uend + 6;
	}

	return 0;
}
