/**
 * @file sms_text.cpp  Text messages: numbers, texts and URLs (helpers
 * without state)
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/settings.h"
#include "iam/iam.h"
#include "sms_int.h"


/**
 * Normalise a number: its digits (at most 23), with a "1" before exactly
 * ten digits
 *
 * @param out   Buffer (at least 25 bytes)
 * @param size  Its size
 * @param text  Text to read, or NULL
 *
 * @return the number of digits written (0: no number)
 */
int sms_normalise(char *out, size_t size, const char *text)
{
	size_t n = 0;

	if (!out || size < SMS_DID_MAX + 2)
		return 0;

	for (; text && *text && n < SMS_DID_MAX; text++) {
		if (*text >= '0' && *text <= '9')
			out[n++] = *text;
	}
	out[n] = '\0';

	if (n == 10) {
		memmove(out + 1, out, 11);
		out[0] = '1';
		++n;
	}

	return (int)n;
}


/**
 * The length of a text cut to at most max bytes without splitting a UTF-8
 * character
 *
 * @param text  Text
 * @param max   Most bytes to keep
 *
 * @return the length to keep [bytes]
 */
size_t sms_utf8_cut(const char *text, size_t max)
{
	size_t n = text ? strnlen(text, max + 1) : 0;

	if (n <= max)
		return n;

	n = max;
	while (n > 0 && ((unsigned char)text[n] & 0xc0) == 0x80)
		--n;

	return n;
}


/** Print handler: a text percent-encoded as one path segment */
int sms_pct_h(struct re_printf *pf, void *arg)
{
	return iam_pct_encode(pf, (const char *)arg);
}


/**
 * A URL chosen by the start option, else the setting, else the built-in
 * one (the first non-empty text)
 *
 * @param option   Start option name
 * @param setting  Setting key
 * @param dflt     Built-in URL
 *
 * @return the URL
 */
const char *sms_url_choice(const char *option, const char *setting,
			   const char *dflt)
{
	const char *opt = odict_string(core_options(), option);
	const char *set = settings_get_str(setting);

	if (str_isset(opt))
		return opt;
	if (str_isset(set))
		return set;

	return dflt;
}


/** The headers of a messaging API request with the user's token */
int sms_auth_headers(char **hdrp, const char *token)
{
	return re_sdprintf(hdrp, "Authorization: Bearer %s\r\n"
			   "User-Agent: Orvane Kiv/%s\r\n"
			   "Content-Length: 0\r\n", token, SMS_VERSION);
}


/** A number member (integer or not) of an object */
bool sms_json_number(const struct odict *o, const char *key, double *vp)
{
	const struct odict_entry *e = odict_lookup(o, key);

	if (!e)
		return false;
	if (e->type == ODICT_INT)
		*vp = (double)e->u.integer;
	else if (e->type == ODICT_DOUBLE)
		*vp = e->u.dbl;
	else
		return false;

	return true;
}


const char *sms_json_text(const struct odict *o, const char *key)
{
	const char *s = odict_string(o, key);

	return s ? s : "";
}


/**
 * Copy a JSON text with every escaped NUL inside its strings (a backslash
 * and "u0000") replaced by the escaped replacement character U+FFFD (a
 * backslash and "ufffd"): same length, and an escaped backslash is not
 * mistaken for the start of an escape
 *
 * @param textp  Returned copy (mem_deref), NUL-terminated
 * @param p      JSON text
 * @param n      Its length [bytes]
 *
 * @return 0 if success, ENOMEM
 */
int sms_nul_replace(char **textp, const char *p, size_t n)
{
	char *t = (char *)mem_alloc(n + 1, NULL);
	bool in_str = false;

	if (!t)
		return ENOMEM;

	memcpy(t, p, n);
	t[n] = '\0';

	for (size_t i = 0; i < n; i++) {
		if (t[i] == '"') {
			in_str = !in_str;
		}
		else if (in_str && t[i] == '\\' && i + 1 < n) {
			if (i + 6 <= n && !memcmp(t + i + 1, "u0000", 5))
				memcpy(t + i + 1, "ufffd", 5);
			++i;    /* the escaped character */
		}
	}

	*textp = t;
	return 0;
}
