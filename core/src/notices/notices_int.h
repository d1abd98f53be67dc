/**
 * @file notices_int.h  Provider notices internals shared by its source
 * files
 *
 * The notices are JSON objects held as the provider sent them (one
 * reference each) in a std::vector, so the module state is an ordinary
 * C++ object. Core thread only.
 */
#pragma once

#include <re.h>
#include <string>
#include <unordered_map>
#include <vector>
#include "runtime/cmd.h"

#define NOTICES_FILE "notices.json"

enum {
	NOTICES_MAX = 500,          /* notices held */
	NOTICES_RETRY = 60000,      /* fetch failed or not sent [ms] */
	NOTICES_REFETCH = 1000,     /* server behind notices_seq [ms] */
	NOTICES_ID_MAX = 63,        /* notice id in a request path [bytes] */
	NOTICES_PATH_MAX = 255,     /* request path: the id percent-encoded
				       whole [bytes] */
	NOTICES_HASH = 16,
};

/** What a reply of "notice.answer" or "notice.logs" is for */
enum notice_req_kind {
	REQ_ANSWER,     /* POST ".../posts": "notice.answered" */
	REQ_LOGS,       /* POST ".../logs": "notice.logs" */
};

struct notice_req {
	enum notice_req_kind kind;
	std::string id;             /* the notice id, whole */
};

typedef std::vector<struct odict *> notices_list;

struct notices_state {
	bool active;
	bool busy;                  /* a fetch is in flight */
	uint64_t seq;               /* server counter of the held notices */
	uint64_t target;            /* notices_seq of the last configuration */
	uint32_t gen;               /* bumped when the list is dropped */
	uint64_t req_next;
	notices_list list;          /* in the server's order */
	std::unordered_map<uint64_t, struct notice_req> reqs;
	struct tmr tmr;
	struct CommandTable tbl;
};

extern struct notices_state nt;

/* notices.cpp */
void notices_list_clear(notices_list &l);
int  notices_save(void);
void notices_changed(void);
int  notices_visible(struct odict **op);
bool notices_is_visible(const struct odict *notice);
const char *notices_id(const struct odict *notice);
struct odict *notices_find(const char *id);
bool notices_int(const struct odict *o, const char *key, int64_t *vp);

/* notices_fetch.cpp */
void notices_fetch_arm(uint64_t delay);
void notices_fetch_start(void);
bool notices_take(notices_list &out, const struct odict_entry *arr);

/* notices_cmd.cpp */
extern const struct cmd_row notices_cmds[];
extern const size_t notices_cmdc;
