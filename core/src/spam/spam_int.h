/**
 * @file spam_int.h  Spam list internals shared by its source files
 *
 * The lists live in std containers beside hash sets of their keys (the
 * lookup runs for every call record), so the module state is an ordinary
 * C++ object. Core thread only.
 */
#pragma once

#include <re.h>
#include <string>
#include <unordered_set>
#include <vector>
#include "runtime/cmd.h"

#define SPAM_FILE "spam.json"

enum {
	SPAM_FIRST_FETCH = 5000,       /* after start [ms] */
	SPAM_SOON = 1000,              /* after activation or "spam.sync" [ms] */
	SPAM_REFRESH = 21600000,       /* after a good fetch: 6 h [ms] */
	SPAM_RETRY = 60000,            /* after a failed fetch [ms] */
	SPAM_KEY_MIN = 7,              /* digits a report needs */
	SPAM_KEY_REPORT_MAX = 15,
	SPAM_LOOKUP_MIN = 7,           /* shorter keys are never spam */
	SPAM_CLIP_ID_MAX = 60,         /* [chars] */
	SPAM_CLIP_MAX = 524288,        /* clip file [bytes] */
	SPAM_REF_MAX = 31,             /* reference usable in a path [chars] */
	SPAM_REVISION_MAX = 31,        /* [chars] */
	SPAM_HASH = 16,
};

struct spam_mine {
	std::string number;    /* spam key */
	int64_t at;            /* [s] Unix */
	std::string ref;       /* the provider's reference, "" until known */
};

struct spam_confirmed {
	std::string number;    /* spam key */
	std::string label;     /* "" when the provider gave none */
};

struct spam_state {
	bool inited;
	bool fetch_busy;
	bool fetch_soon;       /* a fetch was asked for while one was out */
	uint32_t gen;          /* bumped by close: older replies are dropped */
	std::vector<struct spam_mine> mine;
	std::vector<struct spam_confirmed> confirmed;
	std::unordered_set<std::string> mine_set;
	std::unordered_set<std::string> confirmed_set;
	std::string revision;
	struct list reports;   /* struct spam_report, in flight */
	struct tmr tmr_fetch;
	struct CommandTable tbl;
};

extern struct spam_state sp;

/* spam.cpp */
int  spam_save(void);
int  spam_lists_json(struct odict *o);
void spam_changed(void);
void spam_mine_put(const std::string &key, int64_t at,
		   const std::string &ref);
bool spam_mine_remove(const std::string &key);
void spam_fetch_arm(uint64_t delay);

/* spam_list.cpp */
void spam_fetch_start(void);
void spam_confirmed_read(const struct odict *arr,
			 std::vector<struct spam_confirmed> &list,
			 std::unordered_set<std::string> &set);
int  spam_apply_list(const struct odict *reply, bool *changedp);

/* spam_report.cpp */
extern const struct cmd_row spam_cmds[];
extern const size_t spam_cmdc;
void spam_reports_flush(void);
