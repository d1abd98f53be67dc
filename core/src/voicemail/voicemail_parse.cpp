/**
 * @file voicemail_parse.cpp  The message-summary body (RFC 3842)
 *
 * Reads only within the given length: the body of a NOTIFY is not
 * terminated.
 */
#include <re.h>
#include <string.h>
#include "voicemail.h"


static bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}


static bool is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}


static void trim(struct pl *pl)
{
	while (pl->l && is_blank(pl->p[0])) {
		++pl->p;
		--pl->l;
	}
	while (pl->l && is_blank(pl->p[pl->l - 1]))
		--pl->l;
}


/* A run of digits at p[*i], saturating at UINT32_MAX */
static uint32_t number(const char *p, size_t n, size_t *i)
{
	uint64_t v = 0;

	while (*i < n && is_digit(p[*i])) {
		v = v * 10 + (uint64_t)(p[*i] - '0');
		if (v > UINT32_MAX)
			v = UINT32_MAX;
		++*i;
	}

	return (uint32_t)v;
}


/* The first "N/M" of a text; in parentheses "(N/M)" when paren is set */
static bool find_pair(const struct pl *val, bool paren, uint32_t *a,
		      uint32_t *b)
{
	const char *p = val->p;
	const size_t n = val->l;

	for (size_t i = 0; i < n; i++) {
		size_t j = i;
		uint32_t x, y;

		if (paren) {
			if (p[j] != '(')
				continue;
			++j;
		}
		if (j >= n || !is_digit(p[j]))
			continue;

		x = number(p, n, &j);
		if (j + 1 >= n || p[j] != '/' || !is_digit(p[j + 1])) {
			if (!paren)
				i = j - 1;  /* the next run starts after it */
			continue;
		}
		++j;
		y = number(p, n, &j);
		if (paren && (j >= n || p[j] != ')'))
			continue;

		*a = x;
		*b = y;
		return true;
	}

	return false;
}


static bool name_is(const struct pl *name, const char *s)
{
	return 0 == pl_strcasecmp(name, s);
}


/**
 * Parse a message-summary body
 *
 * @param s     Summary out (reset first)
 * @param body  The body, not terminated
 * @param len   Its length [bytes]
 *
 * @return 0 when the body has "Messages-Waiting", ENOENT when not,
 *         EINVAL for a bad argument
 */
int voicemail_parse(struct vm_summary *s, const char *body, size_t len)
{
	bool summary = false;
	size_t pos = 0;

	if (!s || (!body && len))
		return EINVAL;

	memset(s, 0, sizeof(*s));

	while (pos < len) {
		const char *line = body + pos;
		const char *lf = (const char *)memchr(line, '\n', len - pos);
		size_t n = lf ? (size_t)(lf - line) : len - pos;
		const char *colon;
		struct pl name, val;

		pos += lf ? n + 1 : n;
		if (n && line[n - 1] == '\r')
			--n;

		colon = (const char *)memchr(line, ':', n);
		if (!colon)
			continue;

		name.p = line;
		name.l = (size_t)(colon - line);
		val.p = colon + 1;
		val.l = n - name.l - 1;
		trim(&name);
		trim(&val);

		if (name_is(&name, "Messages-Waiting")) {
			summary = true;
			s->waiting = val.l >= 3 && !strncasecmp(val.p, "yes", 3);
		}
		else if (name_is(&name, "Message-Account")) {
			size_t k = val.l < VOICEMAIL_ACCOUNT_MAX
				? val.l : VOICEMAIL_ACCOUNT_MAX;
			memcpy(s->account, val.p, k);
			s->account[k] = '\0';
		}
		else if (name_is(&name, "Voice-Message")) {
			(void)find_pair(&val, false, &s->new_msgs,
					&s->old_msgs);
			(void)find_pair(&val, true, &s->urgent_new,
					&s->urgent_old);
		}
	}

	return summary ? 0 : ENOENT;
}
