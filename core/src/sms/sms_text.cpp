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
