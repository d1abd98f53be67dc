/**
 * @file places_int.h  Place label internals shared by its source files
 *
 * Key files are held as their decoded object plus a hash map of their
 * prefixes and a vector of their places (a file may hold 50,000
 * prefixes), in an ordinary C++ object. Core thread only.
 */
#pragma once

#include <re.h>
#include <string>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "runtime/cmd.h"
#include "places.h"

#define PLACES_INDEX "places/index.json"

enum {
	PLACES_FIRST_FETCH = 3000,     /* index, after start [ms] */
	PLACES_SOON = 1000,            /* after activation or "places.sync" */
	PLACES_REFRESH = 86400000,     /* after a good fetch: 24 h [ms] */
	PLACES_RETRY = 300000,         /* after a failed fetch: 5 min [ms] */
	PLACES_CACHE_MAX = 48,         /* key files held */
	PLACES_KEY_LEN = 7,            /* characters of a key used */
	PLACES_MATCH_MAX = 15,         /* longest prefix tried [digits] */
	PLACES_HASH = 32,
};

/** A key file ready for matching */
struct places_file {
	struct odict *file = nullptr;    /* holds what the pointers show */
	std::unordered_map<std::string, int64_t> prefixes;
	std::vector<const struct odict_entry *> places;

	places_file() = default;
	places_file(const places_file &) = delete;
	places_file &operator=(const places_file &) = delete;
	~places_file() { mem_deref(file); }
};

struct places_state {
	bool inited;
	bool index_busy;
	uint32_t gen;          /* bumped by a new index and close */
	struct odict *index;   /* NULL until one with "keys" is held */
	std::string version;
	std::vector<std::string> keys;     /* usable keys, index order */
	std::unordered_map<std::string, std::unique_ptr<places_file>> cache;
	std::unordered_set<std::string> fetching;
	std::unordered_set<std::string> missing;   /* the server has none */
	struct tmr tmr_index;
	struct CommandTable tbl;
};

extern struct places_state pls;

/* places_match.cpp */
int  places_file_make(std::unique_ptr<places_file> &fp, struct odict *file);
const std::string *places_key_of(const char *digits);
int  places_match(const places_file &f, const char *digits,
		  struct PlaceLabel *pl);
void places_index_take(struct odict *index);
int  places_label_json(struct odict **op, const struct PlaceLabel &pl);

/* places.cpp */
void places_cache_put(const std::string &key,
		      std::unique_ptr<places_file> &f);
void places_index_arm(uint64_t delay);
void places_emit_calls(const std::string &key);

/* places_fetch.cpp */
void places_index_fetch(void);
int  places_key_fetch(const std::string &key);

/* places_cmd.cpp */
extern const struct cmd_row places_cmds[];
extern const size_t places_cmdc;
