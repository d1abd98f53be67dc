/**
 * @file calllog_int.h  Call history internals shared by its source files
 *
 * The lists hold JSON objects (each holding one reference); they live in
 * std::vector, so the module state is an ordinary C++ object. Core thread
 * only.
 */
#pragma once

#include <re.h>
#include <vector>
#include "runtime/cmd.h"
#include "runtime/store.h"

#define CALLLOG_FILE "calllog.json"
/* the queued operations, also kept in a small file of their own */
#define CALLLOG_OPS_FILE "calllog-ops.json"

enum {
	CALLLOG_VERSION = 1,
	CALLLOG_ENTRIES_MAX = 2000,     /* server entries held */
	CALLLOG_PENDING_MAX = 200,      /* local pending entries */
	CALLLOG_OPS_MAX = 500,          /* queued operations */
	CALLLOG_PAGE = 200,             /* entries asked per request */
	CALLLOG_LIST_DEFAULT = 100,     /* "calllog.list" without a limit */
	CALLLOG_SLOTS = 32,             /* calls tracked at once */
	CALLLOG_ID_MAX = 127,           /* call id, number, device [chars] */
	CALLLOG_PENDING_ID_MAX = 159,   /* "p_" and the call id [chars] */
	CALLLOG_RETRY = 60000,          /* request failed or not sent [ms] */
	CALLLOG_REFETCH = 1000,         /* server behind calls_seq [ms] */
	CALLLOG_HASH = 16,
};

/** What the fetch in flight asked for */
enum calllog_fetch {
	FETCH_FULL,     /* seq 0: the newest page replaces everything */
	FETCH_SINCE,    /* changes since seq */
	FETCH_PAGE,     /* "calllog.more": older entries before the oldest */
};

/** A call in progress (memory only); empty call = free */
struct calllog_slot {
	char call[CALLLOG_ID_MAX + 1];
	uint64_t start;        /* [ms] Unix, whole seconds */
	bool answered;
};

typedef std::vector<struct odict *> calllog_list;

struct calllog_state {
	bool inited;
	bool enabled;          /* the last configuration has calls_seq */
	bool older;            /* the server holds older entries */
	bool fetch_busy;
	bool fetch_again;      /* a fetch was due while a page was out */
	bool op_busy;
	uint64_t seq;          /* server counter of the last fetch */
	uint64_t target;       /* calls_seq of the last configuration */
	uint32_t gen;          /* bumped by reset: older replies are dropped */
	enum calllog_fetch kind;
	char device[CALLLOG_ID_MAX + 1];
	calllog_list entries;  /* newest first */
	calllog_list pending;  /* newest first */
	calllog_list ops;      /* oldest first */
	struct StoreQueue opsq; /* revision of the ops saved */
	struct calllog_slot slots[CALLLOG_SLOTS];
	struct tmr tmr_fetch;
	struct tmr tmr_op;
	struct CommandTable tbl;
};

extern struct calllog_state cl;

/* calllog.cpp */
void calllog_list_clear(calllog_list &l);
void calllog_replace(calllog_list &entries, calllog_list &pending);
int  calllog_save(void);
int  calllog_answer(const struct odict *params, const char **codep);
void calllog_changed(void);
bool calllog_at(const struct odict *entry, int64_t *atp);
int64_t calllog_at_or(const struct odict *entry, int64_t dflt);
uint64_t calllog_now_ms(void);
void calllog_sort(calllog_list &l);

/* calllog_fetch.cpp */
void calllog_fetch_arm(uint64_t delay);
void calllog_fetch_start(void);
int  calllog_page_start(void);
int  calllog_merge(const struct odict *reply, bool full);

/* calllog_ops.cpp */
int  calllog_queue(struct odict *op);
int  calllog_queue_add(struct odict *op);
void calllog_ops_arm(uint64_t delay);
void calllog_op_send(void);

/* calllog_track.cpp */
bool calllog_number(char *buf, size_t size, const char *peer);

/* calllog_cmd.cpp */
extern const struct cmd_row calllog_cmds[];
extern const size_t calllog_cmdc;
