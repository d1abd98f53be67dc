/**
 * @file contacts_int.h  Contact books internals shared by their source
 * files
 *
 * Records, changes and overlays are JSON objects (one reference each) held
 * in C++ containers, so the module state is an ordinary C++ object. Core
 * thread only.
 */
#pragma once

#include <re.h>
#include <map>
#include <string>
#include <vector>
#include "runtime/cmd.h"
#include "runtime/store.h"

/* The book has no size bound (any number of contacts); the queue of
   changes is also kept in a file of its own, written first */
#define CONTACTS_FILE "contacts.json"
#define CONTACTS_QUEUE_FILE "contacts-queue.json"

enum {
	CONTACTS_VERSION = 2,
	CONTACTS_ITEMS_MAX = 16,     /* phones, e-mails, addresses, tags */
	CONTACTS_NUMBER_MAX = 259,   /* a phone number [chars] */
	CONTACTS_ID_MAX = 39,        /* a contact id [chars] */
	CONTACTS_MATCH_MAX = 39,     /* digits of a number compared */
	CONTACTS_HASH = 16,
	CONTACTS_SYNC_DELAY = 200,   /* a local change to its sync [ms] */
	CONTACTS_BATCH = 500,        /* changes in one POST */
	CONTACTS_BACKOFF_MIN = 15,   /* first back-off [s] */
	CONTACTS_BACKOFF_MAX = 300,  /* longest back-off [s] */
};

/** One of the three item lists of a record */
struct ContactListRow {
	const char *list;        /* member of the record */
	char prefix;             /* item id letter */
	const char *primary;     /* primary member, or NULL */
	const char *fields[7];   /* item fields in order, NULL-terminated */
	const char *key;         /* field that identifies an item */
};

extern const struct ContactListRow contacts_rows[3];

/** A queued change and the local record it leaves (or NULL) */
struct contacts_qel {
	struct odict *change;
	struct odict *local;
	uint64_t gen;            /* unsaved: the book text that holds it */
};

typedef std::vector<struct odict *> contacts_list;

struct contacts_state {
	bool inited;
	bool enabled;              /* the configuration has contacts_seq */
	bool synced;               /* local contacts handed to the server */
	uint64_t seq;              /* server counter of the last fetch */
	contacts_list contacts;    /* records in list order */
	struct odict *books;       /* array, or NULL */
	struct odict *placements;  /* array, or NULL */
	struct odict *capabilities;
	/* "scope|contact|phone" → overlay */
	std::map<std::string, struct odict *> overlays;
	std::vector<struct contacts_qel> queue;
	/* while nothing is synced: local changes not yet in a book on disk,
	   kept in the journal */
	std::vector<struct contacts_qel> unsaved;
	struct StoreQueue queueq;  /* revision of the queue saved */
	bool busy;                 /* a request is in flight */
	bool again;                /* a sync was asked for meanwhile */
	bool refetch;              /* a post reply asked for a full fetch */
	bool save_owed;            /* a save left to the next turn */
	bool fetched;              /* a fetch completed, not logged yet */
	size_t sent;               /* changes in the POST in flight */
	uint64_t since;            /* seq the fetch in flight asked from */
	uint32_t backoff;          /* [s], 0 after a completed fetch */
	uint32_t gen;              /* bumped by reset: older replies dropped */
	struct tmr tmr_sync;
	struct tmr tmr_save;       /* the save owed, at the next turn */
	struct CommandTable tbl;
};

extern struct contacts_state ct;

/* contacts_rec.cpp: pure record building */
void contacts_number_normalize(char *buf, size_t size, const char *number);
std::string contacts_display_name(const struct odict *rec);
bool contacts_item_id_ok(char prefix, const char *id);
void contacts_new_id(char *buf, size_t size, const char *prefix, size_t n);
int  contacts_normalize(struct odict **recp, const struct odict *in,
			const char *id, const char *book,
			const struct odict *prev);
size_t contacts_match_key(char *buf, size_t size, const char *number);
int  contacts_array_add(struct odict *arr, const char *type, ...);
std::vector<const struct odict *> contacts_objects(const struct odict *o,
						  const char *name);

/* contacts_patch.cpp */
int  contacts_patch(struct odict **patchp, const struct odict *stored,
		    const struct odict *rec);

/* contacts.cpp: state, file, events */
const char *contacts_text(const struct odict *o, const char *key);
uint32_t contacts_hash_size(size_t n);
int  contacts_array(struct odict **arrp, const contacts_list &l);
ssize_t contacts_index(const char *id);
int  contacts_add(struct odict *rec);
void contacts_reindex(void);
bool contacts_writable(const char *book);
int  contacts_queue(struct odict *change, struct odict *local);
int  contacts_apply_overlay(const struct odict *ov);
int  contacts_save(void);
void contacts_texts_warm(const std::vector<const struct odict *> &recs);
int  contacts_unsaved(const char *id, struct odict *local);
int  contacts_answer(const struct odict *params, struct odict **resultp);
void contacts_changed(void);
int  contacts_list_result(int64_t id);
void contacts_touched(void);
void contacts_drop_all(void);
uint64_t contacts_now_ms(void);

bool contacts_loading(void);
int  contacts_later(cmd_h *h, const struct odict *params);
bool contacts_config_later(bool on, int64_t seq);

/* contacts_sync.cpp */
void contacts_config(bool on, int64_t seq);
void contacts_sync_arm(uint64_t delay);
void contacts_sync_cancel(void);
int  contacts_page_apply(const struct odict *body);
void contacts_lay_queue(void);

/* contacts_cmd.cpp */
int  contacts_change_create(struct odict **chp, struct odict *rec,
			    bool import);
extern const struct cmd_row contacts_cmds[];
extern const size_t contacts_cmdc;
