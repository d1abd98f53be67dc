/**
 * @file dialog_parse.cpp  The dialog-info body of a "dialog" NOTIFY
 *
 * A plain scan for the few elements the lamps need, not an XML parser:
 * every read stays within the given length, since a NOTIFY body is not
 * terminated.
 */
#include <string.h>
#include <strings.h>
#include "dialog/dialog_int.h"


static bool is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}


/* First occurrence of the text s in [p, p+n), or NULL */
static const char *find(const char *p, size_t n, const char *s)
{
	const size_t k = strlen(s);

	for (size_t i = 0; k && i + k <= n; i++)
		if (p[i] == s[0] && !memcmp(p + i, s, k))
			return p + i;

	return NULL;
}


/* Start tag "<name" followed by a blank (or '>' when gt is set) */
static const char *find_tag(const char *p, size_t n, const char *name,
			    bool gt)
{
	const char *end = p + n;

	for (;;) {
		const char *t = find(p, (size_t)(end - p), name);
		const char *after;

		if (!t)
			return NULL;
		after = t + strlen(name);
		if (after < end && (is_blank(*after) || (gt && *after == '>')))
			return t;
		p = t + 1;
	}
}


/* The start tag beginning at t: up to its '>' (or the end) */
static size_t tag_len(const char *t, const char *end)
{
	const char *gt = (const char *)memchr(t, '>', (size_t)(end - t));

	return (size_t)((gt ? gt : end) - t);
}


static void copy(char *buf, size_t size, const char *p, size_t n)
{
	while (n && is_blank(*p)) {
		++p;
		--n;
	}
	while (n && is_blank(p[n - 1]))
		--n;
	if (n >= size)
		n = size - 1;
	memcpy(buf, p, n);
	buf[n] = '\0';
}


/* The value of an attribute of a start tag: the text between its double
   quotes; false when absent */
static bool attr(char *buf, size_t size, const char *tag, size_t n,
		 const char *name)
{
	const size_t k = strlen(name);

	for (size_t i = 1; i + k < n; i++) {
		size_t j = i + k;
		const char *q;

		if (!is_blank(tag[i - 1]) || memcmp(tag + i, name, k))
			continue;
		while (j < n && is_blank(tag[j]))
			++j;
		if (j >= n || tag[j] != '=')
			continue;
		++j;
		while (j < n && is_blank(tag[j]))
			++j;
		if (j >= n || tag[j] != '"')
			continue;
		++j;
		q = (const char *)memchr(tag + j, '"', n - j);
		if (!q)
			return false;
		copy(buf, size, tag + j, (size_t)(q - (tag + j)));
		return true;
	}

	return false;
}


/* The text of the first element "name" in [p, end): after its start tag
   up to the next '<' */
static const char *elem_text(char *buf, size_t size, const char *p,
			     const char *end, const char *name,
			     const char **tagp, size_t *taglenp)
{
	const char *t = find_tag(p, (size_t)(end - p), name, true);
	const char *text, *lt;
	size_t tl;

	if (!t)
		return NULL;
	tl = tag_len(t, end);
	if (tagp) {
		*tagp = t;
		*taglenp = tl;
	}
	text = t + tl + (t + tl < end ? 1 : 0);
	lt = (const char *)memchr(text, '<', (size_t)(end - text));
	copy(buf, size, text, (size_t)((lt ? lt : end) - text));

	return text;
}


static void dialog_read(struct dialog_info *d, const char *t,
			const char *end)
{
	const size_t tl = tag_len(t, end);
	const char *rem, *rend, *itag = NULL;
	size_t itl = 0;

	memset(d, 0, sizeof(*d));
	(void)attr(d->id, sizeof(d->id), t, tl, "id");
	(void)attr(d->call_id, sizeof(d->call_id), t, tl, "call-id");
	(void)attr(d->direction, sizeof(d->direction), t, tl, "direction");

	(void)elem_text(d->state, sizeof(d->state), t + tl, end, "<state",
			NULL, NULL);

	rem = find_tag(t + tl, (size_t)(end - (t + tl)), "<remote", true);
	if (!rem)
		return;
	rend = find(rem, (size_t)(end - rem), "</remote>");
	if (!rend)
		rend = end;
	if (elem_text(d->remote, sizeof(d->remote), rem, rend, "<identity",
		      &itag, &itl))
		(void)attr(d->remote_name, sizeof(d->remote_name), itag, itl,
			   "display");
}


int dialog_info_parse(const char *p, size_t len, bool *fullp,
		      dialog_info_h *h, void *arg)
{
	const char *end = p + len, *info, *t;
	char state[16] = "";
	struct dialog_info d;

	if (fullp)
		*fullp = false;
	if (!p)
		return EBADMSG;

	info = find_tag(p, len, "<dialog-info", true);
	if (!info)
		return EBADMSG;

	if (attr(state, sizeof(state), info, tag_len(info, end), "state") &&
	    fullp)
		*fullp = !strcasecmp(state, "full");

	t = info;
	while ((t = find_tag(t, (size_t)(end - t), "<dialog", false))) {
		const char *close = find(t, (size_t)(end - t), "</dialog>");
		const char *dend = close ? close : end;

		dialog_read(&d, t, dend);
		if (d.id[0] && h)
			h(&d, arg);

		t = close ? close + 9 : end;
	}

	return 0;
}


bool dialog_info_ringing(const char *state, const char *direction)
{
	if (!state || (strcasecmp(state, "early") &&
		       strcasecmp(state, "proceeding") &&
		       strcasecmp(state, "trying")))
		return false;

	return !direction || strcasecmp(direction, "initiator");
}
