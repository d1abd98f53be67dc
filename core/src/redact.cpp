/**
 * @file redact.cpp  Redaction of credentials in log lines
 *
 * One pass over the text. At each position, in this order: the
 * Authorization and Proxy-Authorization headers at the start of a line, a
 * "Bearer " token, then a secret key followed by ':' or '=' and its value.
 * Every secret is replaced by "<redacted>".
 */
#include <ctype.h>
#include <string.h>
#include "logfile.h"


static const char redacted[] = "<redacted>";

static const char *const headers[] = {
	"authorization:",
	"proxy-authorization:",
};

static const char *const keys[] = {
	"password", "ha1", "device_secret", "secret", "auth_pass", "passwd",
	"token", "pn-prid", "signature",
};


static bool starts_ci(const char *p, const char *end, const char *word)
{
	size_t n = strlen(word);

	return (size_t)(end - p) >= n && 0 == strncasecmp(p, word, n);
}


static bool is_alnum(char c)
{
	return isalnum((unsigned char)c) != 0;
}


static bool is_ws(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
		c == '\f' || c == '\v';
}


static int put(struct re_printf *pf, const char *p, size_t n)
{
	return n ? pf->vph(p, n, pf->arg) : 0;
}


/* The key rule at p (the preceding character is already checked). Returns
   the length of the consumed text (key, separator, value) and the length
   of what to copy before "<redacted>" through *keepn; 0 when no key
   matches. *vquoted tells that the value was quoted. */
static size_t key_rule(const char *p, const char *end, size_t *keepn)
{
	size_t k;

	for (k = 0; k < sizeof(keys) / sizeof(keys[0]); k++) {
		const char *key = keys[k];
		const bool prid = !strcmp(key, "pn-prid");
		const char *q;

		if (!starts_ci(p, end, key))
			continue;

		q = p + strlen(key);
		if (q >= end || is_alnum(*q) || *q == '_')
			continue;

		if (*q == '"')
			++q;
		while (q < end && (*q == ' ' || *q == '\t'))
			++q;
		if (q >= end || (*q != ':' && *q != '='))
			continue;
		++q;
		while (q < end && (*q == ' ' || *q == '\t'))
			++q;

		if (q < end && *q == '"') {
			const char *v = q + 1;

			while (v < end && *v != '"') {
				if (*v == '\\' && v + 1 < end)
					++v;
				++v;
			}
			*keepn = (q + 1) - p;
			return v - p;  /* the closing quote is copied on */
		}
		else {
			const char *stops = prid ? ";,>}" : ";,&>}";
			const char *v = q;

			while (v < end && !is_ws(*v) && !strchr(stops, *v))
				++v;
			*keepn = q - p;
			return v - p;
		}
	}

	return 0;
}


/**
 * Print handler for "%H": the text (const char *) with credentials
 * replaced by "<redacted>"
 */
int log_redact_handler(struct re_printf *pf, void *arg)
{
	const char *text = (const char *)arg;
	const char *p, *end, *run;
	int err = 0;

	if (!text)
		return 0;

	p = run = text;
	end = text + strlen(text);

	while (p < end && !err) {
		const char prev = p > text ? p[-1] : '\0';
		size_t used, keepn = 0;
		size_t i;
		bool hit = false;

		/* Authorization headers, only at the start of a line */
		if (p == text || prev == '\n') {
			for (i = 0; i < 2 && !hit; i++) {
				const char *q;

				if (!starts_ci(p, end, headers[i]))
					continue;

				err |= put(pf, run, p - run);
				err |= put(pf, p, strlen(headers[i]));
				err |= put(pf, " ", 1);
				err |= put(pf, redacted, sizeof(redacted) - 1);

				q = p + strlen(headers[i]);
				while (q < end && *q != '\r' && *q != '\n')
					++q;
				p = run = q;
				hit = true;
			}
			if (hit)
				continue;
		}

		/* Bearer tokens */
		if ((p == text || (!is_alnum(prev) && prev != '_')) &&
		    starts_ci(p, end, "bearer ")) {
			const char *q = p + 7;

			err |= put(pf, run, p - run);
			err |= put(pf, p, 7);
			err |= put(pf, redacted, sizeof(redacted) - 1);

			while (q < end && !is_ws(*q) && *q != '"' && *q != ',')
				++q;
			p = run = q;
			continue;
		}

		/* Secret keys with their values */
		if (p == text || !is_alnum(prev)) {
			used = key_rule(p, end, &keepn);
			if (used) {
				err |= put(pf, run, p - run);
				err |= put(pf, p, keepn);
				err |= put(pf, redacted, sizeof(redacted) - 1);
				p = run = p + used;
				continue;
			}
		}

		++p;
	}

	if (!err)
		err = put(pf, run, end - run);

	return err;
}


/**
 * A copy of a text with credentials replaced by "<redacted>"
 *
 * @param strp  Returned text (mem_deref)
 * @param text  Text
 *
 * @return 0 if success, otherwise errorcode
 */
int log_redact(char **strp, const char *text)
{
	if (!strp || !text)
		return EINVAL;

	return re_sdprintf(strp, "%H", log_redact_handler, text);
}
