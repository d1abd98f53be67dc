/**
 * @file store.h  JSON state files in the core's data directory
 *
 * A save writes a temporary file, syncs it and renames it over the file,
 * after keeping the previous version as "<file>.bak"; a load that finds a
 * damaged file falls back to the backup. Each file has a size bound, the
 * same for its saves and its loads: STORE_FILE_MAX for the files whose
 * content is bounded well below it, or the bound its module gives
 * (store_load_max(), store_save_max()), STORE_UNBOUNDED for a store that
 * may hold any number of items. A save over the bound fails, and a load
 * sets a larger file aside as "<file>.oversize" unread and falls back to
 * the backup. A large file can be written by a thread of the store
 * (store_save_async()) so that the core thread does not wait for the
 * disk. Core thread only.
 */
#pragma once

#include <re.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>


enum {
	STORE_PATH_MAX = 1023,          /* longest full path [chars] */
	STORE_HASH = 32,                /* hash size of a loaded object */
	STORE_MAXDEPTH = 16,            /* deepest nesting of a file */
	STORE_ERROR_INTERVAL = 30000,   /* least time between reports [ms] */
	/* Largest state file of the default bound [bytes]: twice the web
	   client's body limit. A file that keeps one answer of the provider
	   (configuration, directory, places) stays under that limit; the
	   capped lists (call log, notices) stay far below it. The stores
	   without a count limit (contacts, chat) set their own bound. */
	STORE_FILE_MAX = 16 * 1024 * 1024,
	/* Smallest text store_save_async() hands to its thread [bytes]; a
	   smaller one is written at once, in a few milliseconds */
	STORE_ASYNC_MIN = 256 * 1024,
};

/* No bound: a store that may hold any number of items */
#define STORE_UNBOUNDED ((size_t)-1)

void store_set_dir(const char *dir);
const char *store_dir(void);
int  store_load(const char *name, struct odict **op);
int  store_save(const char *name, const struct odict *o);
int  store_load_max(const char *name, struct odict **op, size_t max);
int  store_save_max(const char *name, const struct odict *o, size_t max);
int  store_save_async(const char *name, const struct odict *o, size_t max);
int  store_save_text_async(const char *name, std::string &&text, size_t max);
/* A file's text in pieces that never change once made (shared with the
   module that keeps them), put together by the writer thread */
typedef std::vector<std::shared_ptr<const std::string>> StorePieces;
int  store_save_pieces_async(const char *name, StorePieces &&pieces,
			     size_t max);
void store_flush(const char *name);
/* The texts of a file given so far, and of them the latest whose write
   has ended (written, or failed and reported) and the latest written:
   counters of every save of the file */
uint64_t store_given(const char *name);
uint64_t store_ended(const char *name);
uint64_t store_written(const char *name);
int  store_state(const char *name);
/* Called on the core thread when a write of a file has ended */
typedef void (store_written_h)(const char *name, void *arg);
void store_written_add(store_written_h *wh, void *arg);
void store_written_remove(store_written_h *wh, void *arg);
/* A text that could not be written is kept and written again once the
   folder has room; these try it once more now */
int  store_settle(const char *name);
void store_quit(void);
void store_set_ready(bool ready);
int  store_error(const char *name);
int  store_answered(const char *name, const char **codep);
int  store_remove(const char *name);
void store_reset(void);

/**
 * The changes a module answered "not_saved" (their journal could not be
 * written), each with the journal and its text that first held it: they
 * are safe once a later text of the journal is on disk, and those still
 * not are named at quit. Core thread only.
 */
struct StoreUnsavedChange {
	std::string journal;
	uint64_t gen;
	std::string change;      /* the command and what it changed */
};

struct StoreUnsaved {
	std::vector<StoreUnsavedChange> changes;
};

int  store_unsaved_answer(struct StoreUnsaved *u, const char *journal,
			  uint64_t gen, const struct odict *params,
			  const char *id, struct odict **resultp,
			  const char **codep);
void store_unsaved_report(struct StoreUnsaved *u, const char *module);

/**
 * Unsent operations of a store kept in a small file of their own, saved
 * before the large file that holds them too: the small file is the journal
 * of every answered change, and a large history that cannot be written (a
 * full disk) or a kill before it is written never costs them. Each save of
 * changed operations raises a revision that goes into both files; the
 * large file's revision says which journal it holds. At load a journal of
 * a higher revision than the large file's is laid over the large file by
 * its module. A large file without a revision was written by an older
 * version that knew nothing of the journal: the module lays over it the
 * journal's changes that its content does not show done.
 */
struct StoreQueue {
	uint64_t rev;             /* revision of the content last saved */
	uint64_t hash;            /* of its JSON text */
	size_t len;
};

/* The revision of a large file that could not be loaded (missing,
   unreadable, of another version) */
#define STORE_NO_MAIN ((int64_t)-1)

int  store_queue_save(struct StoreQueue *q, const char *name,
		      const struct odict *content);
int  store_queue_save_pieces(struct StoreQueue *q, const char *name,
			     StorePieces &&pieces, bool changed);
int  store_queue_load(struct StoreQueue *q, const char *name,
		      int64_t version, const char *main, int64_t main_rev,
		      struct odict **op);

/* Any thread: a load without fall-back or report, for loads done on a
   worker; on an error the core thread loads the file again */
int  store_read(const char *name, struct odict **op, size_t max);
int  store_queue_read(struct StoreQueue *q, const char *name,
		      int64_t version, const char *main, int64_t main_rev,
		      struct odict **op);

/* A thread that a process ending without closing its module still joins,
   instead of ending in std::terminate() */
struct StoreThread : std::thread {
	using std::thread::operator=;
	~StoreThread()
	{
		if (joinable())
			join();
	}
};

/* A large store read on a thread of its own at start, so that neither the
   start nor commands of other modules wait for it: the thread calls
   store_reader_done() when it has read, and the core thread takes what it
   read in the handler that gets, or earlier where it is needed, after
   store_reader_join() */
struct StoreReader {
	StoreThread thr;
	struct mqueue *mq;
	bool loading;             /* the thread reads, or its result waits */
};

bool store_reader_start(struct StoreReader *rd, void (*run)(void),
			mqueue_h *doneh, const char *const *names);
void store_reader_done(struct StoreReader *rd);
bool store_reader_join(struct StoreReader *rd);
void store_reader_close(struct StoreReader *rd);

/* Test seam: the clock of the report interval and of the tries of owed
   texts [ms]; NULL for libre's */
typedef uint64_t (store_clock_h)(void);
void store_set_clock(store_clock_h *clock);

/* Test seam (test tools only): called by the thread that writes a file,
   at "write" (before its temporary file is written) and at "rename"
   (before the written one is moved into place) */
typedef void (store_hold_h)(const char *path, const char *event,
			    const char *text, size_t len);
void store_set_hold_handler(store_hold_h *hh);
