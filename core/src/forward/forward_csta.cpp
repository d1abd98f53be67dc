/**
 * @file forward_csta.cpp  Call forwarding: the CSTA XML of the feature event
 *                         (ECMA-323) and the forwarding numbers
 *
 * The notification parser reads only within the given length and looks
 * for elements by their local name (any namespace prefix).
 */
#include <re.h>
#include <string.h>
#include "forward.h"


static const char csta_ns[] =
	"http://www.ecma-international.org/standards/ecma-323/csta/ed3";


/* The first occurrence of s in p[0..n) */
static const char *find(const char *p, size_t n, const char *s)
{
	const size_t k = strlen(s);

	for (size_t i = 0; k && i + k <= n; i++) {
		if (p[i] == s[0] && !memcmp(p + i, s, k))
			return p + i;
	}

	return NULL;
}


static bool name_end(char c)
{
	return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' ||
		c == '\n';
}


/* The start tag of an element by local name ("<x>" or "<ns:x ...>"):
 * where the tag begins, or NULL */
static const char *start_tag(const char *p, size_t n, const char *name)
{
	const size_t k = strlen(name);
	const char *end = p + n;
	const char *q = p;

	while (q < end) {
		const char *hit = find(q, (size_t)(end - q), name);
		const char *lt;

		if (!hit)
			return NULL;
		q = hit + 1;

		if (hit + k >= end || !name_end(hit[k]) || hit == p)
			continue;

		/* back to the '<' over an optional prefix */
		lt = hit - 1;
		if (*lt == ':') {
			while (lt > p && lt[-1] != '<' && lt[-1] != '/' &&
			       !name_end(lt[-1]))
				--lt;
			if (lt == p)
				continue;
			--lt;
		}
		if (*lt == '<')
			return lt;
	}

	return NULL;
}


/* The text after the start tag of an element up to the next end tag */
static bool element_text(const char *p, size_t n, const char *name,
			 struct pl *text)
{
	const char *end = p + n;
	const char *tag = start_tag(p, n, name);
	const char *gt, *close;

	if (!tag)
		return false;

	gt = (const char *)memchr(tag, '>', (size_t)(end - tag));
	if (!gt)
		return false;
	++gt;
	if (gt[-2] == '/') {   /* <x/> */
		text->p = gt;
		text->l = 0;
		return true;
	}

	close = find(gt, (size_t)(end - gt), "</");
	if (!close)
		return false;

	text->p = gt;
	text->l = (size_t)(close - gt);
	return true;
}


/* Decimal digits of p[0..n), at most FORWARD_TO_MAX; 11 beginning with
 * 1 lose the 1 */
static size_t digits_of(char *out, const char *p, size_t n)
{
	size_t k = 0;

	for (size_t i = 0; i < n && k < FORWARD_TO_MAX; i++) {
		if (p[i] >= '0' && p[i] <= '9')
			out[k++] = p[i];
	}
	out[k] = '\0';

	if (k == 11 && out[0] == '1') {
		memmove(out, out + 1, k);
		--k;
	}

	return k;
}


/**
 * Read the forwarding state of an as-feature-event notification
 *
 * @param st         State out
 * @param body       The body, not terminated
 * @param len        Its length [bytes]
 * @param multipart  The body's content type is "multipart"
 *
 * @return 0 when st holds a state to show, ENOENT when the notification
 *         says nothing of forwarding all calls, EINVAL for bad arguments
 */
int forward_csta_parse(struct fwd_state *st, const char *body, size_t len,
		       bool multipart)
{
	const char *ev;
	struct pl type, status, to;
	size_t n;

	if (!st || (!body && len))
		return EINVAL;

	memset(st, 0, sizeof(*st));
	str_ncpy(st->mode, "off", sizeof(st->mode));

	ev = body ? start_tag(body, len, "ForwardingEvent") : NULL;
	if (!ev)
		return multipart ? 0 : ENOENT;

	n = len - (size_t)(ev - body);

	if (!element_text(ev, n, "forwardingType", &type) ||
	    pl_strcmp(&type, "forwardImmediate"))
		return ENOENT;

	if (!element_text(ev, n, "forwardStatus", &status) ||
	    pl_strcasecmp(&status, "true") ||
	    !element_text(ev, n, "forwardTo", &to) || !to.l)
		return 0;

	{
		const char *semi = (const char *)memchr(to.p, ';', to.l);
		size_t numl = semi ? (size_t)(semi - to.p) : to.l;

		st->confirm = semi &&
			find(semi, to.l - numl, "confirm") != NULL;
		n = digits_of(st->to, to.p, numl);
	}

	if (n == 10) {
		str_ncpy(st->mode, "external", sizeof(st->mode));
	}
	else {
		str_ncpy(st->mode, "internal", sizeof(st->mode));
		st->confirm = false;
	}

	return 0;
}


/**
 * Read a forwarding number as the user wrote it: decimal digits, with
 * blanks, "(", ")", "-", "." and "+" passed over; 11 digits beginning with
 * 1 lose the 1
 *
 * @param digits  Digits out
 * @param size    Size of digits (at least FORWARD_TO_MAX + 1)
 * @param text    The number
 *
 * @return the number of digits, or -1 when the number is not valid
 */
int forward_number(char *digits, size_t size, const char *text)
{
	size_t k = 0;

	if (!digits || size < FORWARD_TO_MAX + 1 || !text)
		return -1;

	for (const char *p = text; *p; p++) {
		if (*p >= '0' && *p <= '9') {
			if (k == FORWARD_TO_MAX)
				return -1;
			digits[k++] = *p;
		}
		else if (!strchr(" ()-.+", *p)) {
			return -1;
		}
	}
	digits[k] = '\0';

	if (k == 11 && digits[0] == '1') {
		memmove(digits, digits + 1, k);
		--k;
	}

	return (int)k;
}


/**
 * The CSTA SetForwarding request (ISO-8859-1; the number is digits)
 *
 * @param bodyp  Body out (free with mem_deref)
 * @param st     The state to set
 *
 * @return 0 if success, otherwise errorcode
 */
int forward_setfwd_body(char **bodyp, const struct fwd_state *st)
{
	const bool on = st && str_cmp(st->mode, "off");

	if (!bodyp || !st)
		return EINVAL;

	return re_sdprintf(bodyp,
			   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
			   "<SetForwarding xmlns=\"%s\">"
			   "<forwardingType>forwardImmediate</forwardingType>"
			   "<activateForward>%s</activateForward>"
			   "<forwardDN>%s%s</forwardDN>"
			   "</SetForwarding>",
			   csta_ns, on ? "true" : "false", on ? st->to : "",
			   on && st->confirm ? ";confirm" : "");
}
