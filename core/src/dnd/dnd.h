/**
 * @file dnd.h  Do-not-disturb: on, off or by a weekly schedule; the gate
 *              of new incoming calls
 *
 * Core thread only; the schedule functions are pure.
 */
#pragma once

#include <re.h>
#include <time.h>

enum {
	DND_RECENT = 32,          /* recent callers kept                    */
	DND_KEY_MAX = 15,         /* longest number key [chars]            */
	DND_MODE_MAX = 11,        /* longest mode text cached [chars]      */
	DND_TIMER_MS = 30000,     /* re-evaluation [ms]                     */
	DND_SEARCH_S = 691200,    /* how far ahead "until" looks [s]       */
};

enum dnd_mode {
	DND_OFF = 0,
	DND_ON,
	DND_SCHEDULE,
};

/** The schedule as read from the settings */
struct dnd_sched {
	enum dnd_mode mode;
	bool days[7];     /* by tm_wday: 0 Sunday */
	int start;        /* [min] after midnight, -1 when not valid */
	int end;          /* [min] after midnight, -1 when not valid */
};

/* The schedule (dnd_sched.cpp); pure but for the local time zone */
int  dnd_time_parse(const char *text);
void dnd_sched_read(struct dnd_sched *s, const char *mode, const char *days,
		    const char *start, const char *end);
bool dnd_active_at(const struct dnd_sched *s, time_t t);
bool dnd_until(const struct dnd_sched *s, time_t now, time_t *untilp);
bool dnd_number_key(char *key, size_t size, const char *number);

/* The module (dnd.cpp) */
int  dnd_init(void);
void dnd_close(void);
void dnd_update(void);
bool dnd_blocks(const char *number);
void dnd_call_event(const char *account_id, const struct sip_msg *msg);

/** Tests only: where the module reads the time [s since 1970] */
typedef time_t (dnd_clock_h)(void);
void dnd_set_clock(dnd_clock_h *clockh);
