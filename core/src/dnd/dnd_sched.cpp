/**
 * @file dnd_sched.cpp  Do-not-disturb: the weekly schedule and the number
 *                      keys of callers
 */
#include <re.h>
#include <string.h>
#include <time.h>
#include "dnd.h"


/**
 * Read "H:M" (hour 0-23, minute 0-59)
 *
 * @param text  Time text
 *
 * @return minutes after midnight, or -1 when not a valid time
 */
int dnd_time_parse(const char *text)
{
	unsigned v[2] = {0, 0};
	const char *p = text;

	if (!p)
		return -1;

	while (*p == ' ' || *p == '\t')
		++p;

	for (int i = 0; i < 2; i++) {
		unsigned n = 0;
		int digits = 0;

		if (i == 1) {
			if (*p != ':')
				return -1;
			++p;
		}
		while (*p >= '0' && *p <= '9') {
			if (n < 1000)
				n = n * 10 + (unsigned)(*p - '0');
			++p;
			++digits;
		}
		if (!digits)
			return -1;
		v[i] = n;
	}

	if (v[0] > 23 || v[1] > 59)
		return -1;

	return (int)(v[0] * 60 + v[1]);
}


/**
 * Read the schedule from the settings' texts (NULL: not a text)
 *
 * @param s      Schedule out
 * @param mode   "dnd.mode"
 * @param days   "dnd.days"
 * @param start  "dnd.start"
 * @param end    "dnd.end"
 */
void dnd_sched_read(struct dnd_sched *s, const char *mode, const char *days,
		    const char *start, const char *end)
{
	static const char *const names[7] = {
		"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

	if (!s)
		return;

	memset(s, 0, sizeof(*s));
	if (!str_cmp(mode, "on"))
		s->mode = DND_ON;
	else if (!str_cmp(mode, "schedule"))
		s->mode = DND_SCHEDULE;
	else
		s->mode = DND_OFF;

	for (int i = 0; i < 7; i++)
		s->days[i] = days && strstr(days, names[i]);

	s->start = dnd_time_parse(start);
	s->end = dnd_time_parse(end);
}


/**
 * Whether do-not-disturb is active at a time
 *
 * @param s  Schedule
 * @param t  Time [s since 1970], taken in local time
 *
 * @return true when active
 */
bool dnd_active_at(const struct dnd_sched *s, time_t t)
{
	struct tm tm;
	int now, today, yesterday;

	if (!s || s->mode == DND_OFF)
		return false;
	if (s->mode == DND_ON)
		return true;
	if (s->start < 0 || s->end < 0 || !localtime_r(&t, &tm))
		return false;

	now = tm.tm_hour * 60 + tm.tm_min;
	today = tm.tm_wday;
	yesterday = (today + 6) % 7;

	if (s->start == s->end)
		return s->days[today];

	if (s->start < s->end)
		return s->days[today] && s->start <= now && now < s->end;

	return (s->days[today] && now >= s->start) ||
		(s->days[yesterday] && now < s->end);
}


/**
 * When the state changes next: the first minute boundary after now at
 * which the schedule gives the other state, looking 8 days ahead
 *
 * @param s       Schedule (schedule mode only)
 * @param now     Time [s since 1970]
 * @param untilp  The change [s since 1970]
 *
 * @return true when there is a change within 8 days
 */
bool dnd_until(const struct dnd_sched *s, time_t now, time_t *untilp)
{
	bool cur;

	if (!s || s->mode != DND_SCHEDULE || !untilp)
		return false;

	cur = dnd_active_at(s, now);
	for (time_t t = (now / 60 + 1) * 60; t - now <= DND_SEARCH_S;
	     t += 60) {
		if (dnd_active_at(s, t) != cur) {
			*untilp = t;
			return true;
		}
	}

	return false;
}


/**
 * The key of a caller's number: its decimal digits (at most 31 read), the
 * last 10 when there are more
 *
 * @param key     Key out
 * @param size    Size of key (at least DND_KEY_MAX + 1)
 * @param number  Caller's number, may be NULL
 *
 * @return false when the number has no digits
 */
bool dnd_number_key(char *key, size_t size, const char *number)
{
	char digits[32];
	size_t n = 0;

	if (!key || size < 11)
		return false;

	key[0] = '\0';
	for (const char *p = number; p && *p && n < sizeof(digits) - 1; p++) {
		if (*p >= '0' && *p <= '9')
			digits[n++] = *p;
	}
	digits[n] = '\0';

	if (!n)
		return false;

	str_ncpy(key, n > 10 ? digits + n - 10 : digits, size);

	return true;
}
