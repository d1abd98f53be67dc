/**
 * @file agent_pidf.cpp  The status of a call-centre agent from its presence
 *                       document (PIDF); reads only within the body
 */
#include <string.h>
#include <strings.h>
#include "agent/agent_int.h"


// Finds an agent's status by plain text search in a body that need not end in NUL. A note is tried
// first, and the basic open or closed element decides only when the note gives nothing.
static const char *statuses[] = {
	"Available", "Available (On Demand)", "On Break", "Logged Out",
};


static bool is_blank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}


// The colon counts as a name character; note_text() relies on that to find a prefix.
static bool name_char(char c)
{
	return c && !is_blank(c) && c != '>' && c != '<' && c != '/' &&
		c != '=' && c != '"';
}


// Lengths are compared first, so no more than n bytes of s are read.
const char *agent_status_known(const char *s, size_t n)
{
	for (const char *st : statuses)
		if (strlen(st) == n && !strncasecmp(st, s, n))
			return st;

	return NULL;
}


static bool contains(const char *p, size_t n, const char *s)
{
	const size_t k = strlen(s);

	// Written as i + k <= n because n - k would wrap for a body shorter than the text.
	for (size_t i = 0; i + k <= n; i++)
		if (!memcmp(p + i, s, k))
			return true;

	return false;
}


/* The text of the first "<note>" or "<prefix:note>" start tag */
static bool note_text(const char *p, size_t n, const char **tp, size_t *tl)
{
	for (size_t i = 0; i < n; i++) {
		size_t j = i + 1, colon = 0, k;

		if (p[i] != '<')
			continue;
		while (j < n && name_char(p[j])) {
			if (p[j] == ':')
				colon = j;
			++j;
		}
		if (j >= n || p[j] != '>')
			continue;
		// In "<dm:note>" the colon is at 3 and '>' at 8, so the name starts at 4 and has 4
		// characters.
		k = colon ? colon + 1 : i + 1;
		if (j - k != 4 || memcmp(p + k, "note", 4))
			continue;

		*tp = p + j + 1;
		for (*tl = 0; j + 1 + *tl < n && p[j + 1 + *tl] != '<'; ++*tl)
			;
		return true;
	}

	return false;
}


int agent_pidf_read(const char *p, size_t len, char *status, size_t size,
		    bool *derivedp)
{
	const char *st = NULL, *t = NULL;
	size_t tl = 0;
	bool derived = true;

	if (!p || !status || !size)
		return EINVAL;

	if (note_text(p, len, &t, &tl)) {
		while (tl && is_blank(*t)) {
			++t;
			--tl;
		}
		while (tl && is_blank(t[tl - 1]))
			--tl;
		st = agent_status_known(t, tl);
		// Only a listed status counts as stated; "Active", "Idle" and the basic element are
		// inferences.
		derived = st == NULL;
		if (!st && tl == 6 && !strncasecmp(t, "Active", 6))
			st = "Available";
		else if (!st && tl == 4 && !strncasecmp(t, "Idle", 4))
			st = "Logged Out";
	}

	// With several elements, one open outweighs any closed.
	if (!st && contains(p, len, "<basic>open</basic>"))
		st = "Available";
	else if (!st && contains(p, len, "<basic>closed</basic>"))
		st = "Logged Out";

	if (!st)
		return ENOENT;

	str_ncpy(status, st, size);
	if (derivedp)
		*derivedp = derived;

	return 0;
}
