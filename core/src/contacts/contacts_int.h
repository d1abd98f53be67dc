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
#include <memory>
#include <string>
#include <utility>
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
	CONTACTS_PAGE_EVENT = 1000,  /* events of a run of pages, at most
					one in [ms] */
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

/* contacts.cpp: the life cycle */
void contacts_clear(void);

/* contacts_book.cpp: the state, the list and its index, the queue */
const char *contacts_text(const struct odict *o, const char *key);
uint32_t contacts_hash_size(size_t n);
int  contacts_array(struct odict **arrp, const contacts_list &l);
ssize_t contacts_index(const char *id);
int  contacts_add(struct odict *rec);
void contacts_reindex(void);
bool contacts_writable(const char *book);
int  contacts_queue(struct odict *change, struct odict *local);
void contacts_queue_drop(void);
void contacts_drop_all(void);
uint64_t contacts_now_ms(void);

/* contacts_overlay.cpp */
int  contacts_apply_overlay(const struct odict *ov);

/* contacts_texts.cpp: the texts of each held record, as the book stores
   it and as the list prints it */
struct contacts_made_texts {
	std::vector<std::pair<const struct odict *,
			      std::shared_ptr<const std::string>>> book;
	std::vector<std::pair<const struct odict *, std::string>> lines;
};

void contacts_texts_init(void);
void contacts_texts_clear(void);
std::shared_ptr<const std::string> contacts_record_text(struct odict *c);
int  contacts_members_text(std::string &out, const struct odict *o);
void contacts_stored_prune(void);
void contacts_texts_prune(void);
void contacts_texts_warm(const std::vector<const struct odict *> &recs);
int  contacts_listed_from(std::string &out, const std::string &rec,
			  const struct odict *c);
int  contacts_listed_texts(std::vector<const std::string *> &out);
void contacts_texts_make(struct contacts_made_texts *mt,
			 const struct odict *book);
void contacts_texts_take(struct contacts_made_texts *mt);
void contacts_texts_forget(struct contacts_made_texts *mt);

/* contacts_journal.cpp: the files and the held answers */
int  contacts_save(void);
int  contacts_unsaved(const char *id, struct odict *local);
int  contacts_answer(const struct odict *params, struct odict **resultp,
		     const char **codep);
void contacts_journal_close(void);
void contacts_written(const char *name, void *arg);
void contacts_journal_clear(void);

/* contacts_event.cpp */
void contacts_changed(void);
void contacts_changed_paced(void);
void contacts_changed_flush(void);
void contacts_tell_changed(void);
int  contacts_list_result(int64_t id);
void contacts_event_init(void);
void contacts_event_clear(void);
void contacts_event_trim(void);

/* contacts_load.cpp: the load at start */
void contacts_load_start(void);
void contacts_load_close(void);
void contacts_queue_all(const struct odict *o);
bool contacts_loading(void);
int  contacts_later(cmd_h *h, const struct odict *params);
bool contacts_config_later(bool on, int64_t seq);

/* contacts_migrate.cpp: the books of an older version */
bool contacts_same(const struct odict *a, const struct odict *b);
void contacts_load_v1(const struct odict *o);
void contacts_migrate_queue(const struct odict *o);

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
