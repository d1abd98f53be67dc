/**
 * @file redact.cpp  Redaction of credentials in log lines
 *
 * One pass over the text. At each position, in this order: the
 * Authorization and Proxy-Authorization headers at the start of a line, a
 * "Bearer " token, an SDES key ("inline:" in an SDP crypto line), then a
 * secret key followed by ':' or '=' and its value (a value that starts with
 * an authorization scheme, "token: Bearer x", "token: Token x", keeps the
 * scheme and loses the credential after it), and the response of Digest
 * credentials written anywhere in a line ("... Digest username="a", ...,
 * response="..."). Every secret is replaced by "<redacted>".
 *
 * JSON carried as a text inside JSON (a command line in a probe, a message
 * in an event) has its quotes escaped once per level: "\"password\":\"x\"".
 * The key rule takes such escaped quotes for what they are, so a secret is
 * caught at any depth.
 */
#include <ctype.h>
#include <string.h>
#include "logfile.h"


static const char redacted[] = "<redacted>";

static const char *const headers[] = {
	"authorization:",
	"proxy-authorization:",
};

/* Authorization schemes that may stand before a key's value */
static const char *const schemes[] = {
	"bearer", "basic", "digest", "token",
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


/* Backslashes right before p, not before start */
static size_t backslashes_before(const char *start, const char *p)
{
	size_t n = 0;

	while (p > start && p[-1] == '\\') {
		--p;
		++n;
	}

	return n;
}


/* A quote escaped for nesting level L carries 2^L - 1 backslashes */
static bool is_level(size_t b)
{
	return ((b + 1) & b) == 0;
}


/*
 * At q: b backslashes and a quote, opening a value quoted at the level of
 * b. Returns the end of the value: the first backslash of the closing
 * quote, or the end of the text. A quote of this level is preceded by n
 * backslashes with n % (2b + 2) == b; other counts are escapes inside the
 * value (a quote of a deeper level, or escaped backslashes).
 */
static const char *quoted_end(const char *q, const char *end, size_t b)
{
	const char *v;

	for (v = q + b + 1; v < end; v++) {
		size_t n;

		if (*v != '"')
			continue;

		n = backslashes_before(q + b + 1, v);
		if (n % (2 * b + 2) == b)
			return v - b;
	}

	return end;
}


static int put(struct re_printf *pf, const char *p, size_t n)
{
	return n ? pf->vph(p, n, pf->arg) : 0;
}


/* One key and its value at p: the separator is ':' or '=', or only '='
   with eq_only. Returns the length of the consumed text (key, separator,
   value) and the length of what to copy before "<redacted>" through
   *keepn; 0 when the text here is not that key with a value. */
static size_t key_value(const char *p, const char *end, const char *key,
			bool eq_only, size_t *keepn)
{
	const bool prid = !strcmp(key, "pn-prid");
	const char *q, *v;
	size_t b = 0;

	if (!starts_ci(p, end, key))
		return 0;

	q = p + strlen(key);
	if (q >= end || is_alnum(*q) || *q == '_')
		return 0;

	/* the closing quote of a JSON member name, escaped or not */
	while (q + b < end && q[b] == '\\')
		++b;
	if (q + b < end && q[b] == '"')
		q += b + 1;
	while (q < end && (*q == ' ' || *q == '\t'))
		++q;
	if (q >= end || (*q != '=' && (eq_only || *q != ':')))
		return 0;
	++q;
	while (q < end && (*q == ' ' || *q == '\t'))
		++q;

	b = 0;
	while (q + b < end && q[b] == '\\')
		++b;
	if (q + b < end && q[b] == '"' && is_level(b)) {
		*keepn = (q + b + 1) - p;
		/* the closing quote is copied on */
		return quoted_end(q, end, b) - p;
	}

	{
		const char *stops = prid ? ";,>}" : ";,&>}";

		/* "token: Bearer x": the scheme stays, the credential
		   after it is the value */
		for (const char *scheme : schemes) {
			const char *s = q + strlen(scheme);

			if (!starts_ci(q, end, scheme) || s >= end ||
			    (*s != ' ' && *s != '\t'))
				continue;
			while (s < end && (*s == ' ' || *s == '\t'))
				++s;
			q = s;
			break;
		}

		v = q;
		while (v < end && !is_ws(*v) && !strchr(stops, *v))
			++v;

		/* "password: secret: hunter2": a value that is itself
		   a name and its colon stands before the real value,
		   which goes too */
		while (v > q && v[-1] == ':') {
			const char *w = v;

			while (w < end && (*w == ' ' || *w == '\t'))
				++w;
			if (w >= end || is_ws(*w) || strchr(stops, *w))
				break;
			while (w < end && !is_ws(*w) && !strchr(stops, *w))
				++w;
			v = w;
		}
		*keepn = q - p;
		return v - p;
	}
}


/* The key rule at p (the preceding character is already checked): the
   first secret key, in the list's order, that stands here with a value */
static size_t key_rule(const char *p, const char *end, size_t *keepn)
{
	for (const char *key : keys) {
		const size_t n = key_value(p, end, key, false, keepn);

		if (n)
			return n;
	}

	return 0;
}


/*
 * What the pass has seen of the line it is in, kept as it goes: where the
 * line of the current position begins and where the last "digest" word
 * followed by a blank starts. Both cursors only move forward over the
 * text (skipped secrets included), so a line holding many "response" words
 * costs one look at each character, not a walk back to the line's start
 * for each of them.
 */
struct digest_scan {
	const char *text;
	const char *eol_next;     /* next character to test for a line end */
	const char *line;         /* start of the line of the position */
	const char *word_next;    /* next start to test for "digest " */
	const char *digest;       /* the last "digest " that ends before the
				     position, or NULL */
};


static void digest_scan_init(struct digest_scan *s, const char *text)
{
	s->text = text;
	s->eol_next = s->line = s->word_next = text;
	s->digest = NULL;
}


/* Does the line of p (from the line feed or carriage return before it)
   hold the word "digest" followed by a blank before p? p never goes
   back between calls. */
static bool digest_line(struct digest_scan *s, const char *p)
{
	for (; s->eol_next < p; s->eol_next++) {
		if (*s->eol_next == '\n' || *s->eol_next == '\r')
			s->line = s->eol_next + 1;
	}

	/* "digest" and its blank end before p */
	for (; s->word_next + 7 <= p; s->word_next++) {
		const char *d = s->word_next;

		if ((d == s->text || !is_alnum(d[-1])) &&
		    starts_ci(d, p, "digest") && (d[6] == ' ' || d[6] == '\t'))
			s->digest = d;
	}

	return s->digest && s->digest >= s->line;
}


/* The response of Digest credentials, written anywhere in a line after
   "Digest " (a header quoted in a log line or a JSON text): with the
   nonce and the other parameters it gives the password away to a search
   offline. Only "response=" counts: a member "response": of JSON is not
   a Digest parameter. */
static size_t digest_rule(struct digest_scan *s, const char *p,
			  const char *end, size_t *keepn)
{
	if (!starts_ci(p, end, "response") || !digest_line(s, p))
		return 0;

	return key_value(p, end, "response", true, keepn);
}


/* SDES master key and salt after "inline:" (base64); 0 when none */
static size_t inline_rule(const char *p, const char *end)
{
	static const char word[] = "inline:";
	const char *v;

	if (!starts_ci(p, end, word))
		return 0;

	for (v = p + sizeof(word) - 1; v < end; v++) {
		if (!is_alnum(*v) && (!*v || !strchr("+/=-_", *v)))
			break;
	}

	return v > p + sizeof(word) - 1 ? (size_t)(v - p) : 0;
}


/**
 * Print handler for "%H": the text (const char *) with credentials
 * replaced by "<redacted>"
 */
int log_redact_handler(struct re_printf *pf, void *arg)
{
	const char *text = (const char *)arg;
	struct pl pl;

	if (!text)
		return 0;

	pl_set_str(&pl, text);
	return log_redact_pl_handler(pf, &pl);
}


/**
 * Print handler for "%H": a text of a given length (const struct pl *),
 * which may hold NUL bytes, with credentials replaced by "<redacted>"
 */
int log_redact_pl_handler(struct re_printf *pf, void *arg)
{
	const struct pl *pl = (const struct pl *)arg;
	const char *text, *p, *end, *run;
	struct digest_scan scan;
	int err = 0;

	if (!pl || !pl->p)
		return 0;

	text = pl->p;
	p = run = text;
	end = text + pl->l;
	digest_scan_init(&scan, text);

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

		/* SDES keys of SDP crypto lines */
		if (p == text || !is_alnum(prev)) {
			used = inline_rule(p, end);
			if (used) {
				err |= put(pf, run, p - run);
				err |= put(pf, p, 7);
				err |= put(pf, redacted, sizeof(redacted) - 1);
				p = run = p + used;
				continue;
			}
		}

		/* Secret keys with their values, and the response of Digest
		   credentials */
		if (p == text || !is_alnum(prev)) {
			used = digest_rule(&scan, p, end, &keepn);
			if (!used)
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
