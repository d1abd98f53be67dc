/**
 * @file store.h  JSON state files in the core's data directory
 *
 * A save writes a temporary file, syncs it and renames it over the file,
 * after keeping the previous version as "<file>.bak"; a load that finds a
 * damaged file falls back to the backup. A file is never larger than
 * STORE_FILE_MAX: a save over it fails, and a load sets a larger file aside
 * as "<file>.oversize" unread and falls back to the backup. Core thread
 * only.
 */
#pragma once

#include <re.h>


enum {
	STORE_PATH_MAX = 1023,          /* longest full path [chars] */
	STORE_HASH = 32,                /* hash size of a loaded object */
	STORE_MAXDEPTH = 16,            /* deepest nesting of a file */
	STORE_ERROR_INTERVAL = 30000,   /* least time between reports [ms] */
	/* Largest state file [bytes]: twice the web client's body limit. A
	   file that keeps one answer of the provider (configuration,
	   directory, places) stays under that limit; the capped lists (call
	   log, notices) stay far below it; a phone book or a chat history
	   this large would hold some 50,000 contacts or messages. Parsing
	   it costs about a second on the start path. */
	STORE_FILE_MAX = 16 * 1024 * 1024,
};

/**
 * Called once when a save succeeds after one or more saves failed (space
 * came back, the folder became writable): modules re-save what they could
 * not write.
 */
typedef void (store_recover_h)(void *arg);

void store_set_dir(const char *dir);
void store_set_recover_handler(store_recover_h *rh, void *arg);
const char *store_dir(void);
int  store_load(const char *name, struct odict **op);
int  store_save(const char *name, const struct odict *o);
int  store_remove(const char *name);
void store_reset(void);

/* Test seam: the clock of the report interval [ms]; NULL for libre's */
typedef uint64_t (store_clock_h)(void);
void store_set_clock(store_clock_h *clock);
