/**
 * @file callrec_retain.cpp  Retention of recordings by age and total size,
 *                           and the files of live recorders, which it
 *                           never deletes
 *
 * Any thread: the writer runs the retention when a recording starts, the
 * core thread at start and when the settings change.
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <dirent.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <re.h>

#include "callrec/callrec_int.h"

static std::atomic<uint32_t> hours{24};
static std::atomic<uint64_t> max_bytes{1073741824ull};
static std::mutex live_mtx;
static std::set<std::string> live;   /* paths of live recorders */

struct entry {
	std::string path;
	time_t mtime;
	uint64_t size;
};


void callrec_limits_set(uint32_t h, uint64_t bytes)
{
	hours = h;
	max_bytes = bytes;
}


uint32_t callrec_limit_hours(void)
{
	return hours;
}


uint64_t callrec_limit_bytes(void)
{
	return max_bytes;
}


/** A recorder's file is live from its creation to its close */
void callrec_live_add(const char *path)
{
	std::lock_guard<std::mutex> lk(live_mtx);

	try {
		live.insert(path);
	}
	catch (...) {
	}
}


void callrec_live_remove(const char *path)
{
	std::lock_guard<std::mutex> lk(live_mtx);

	live.erase(path);
}


static bool is_live(const std::string &path)
{
	std::lock_guard<std::mutex> lk(live_mtx);

	return live.count(path) != 0;
}


static bool is_recording(const char *name)
{
	size_t n = strlen(name);

	return n > 6 && !strcasecmp(name + n - 6, ".orrec");
}


static std::vector<entry> list_files(void)
{
	std::vector<entry> v;
	const char *dir = callrec_dir();
	DIR *d = str_isset(dir) ? opendir(dir) : NULL;
	struct dirent *de;

	if (!d)
		return v;

	while ((de = readdir(d)) != NULL) {
		struct stat st;
		std::string path;

		if (!is_recording(de->d_name))
			continue;
		path = std::string(dir) + "/" + de->d_name;
		if (stat(path.c_str(), &st) || !S_ISREG(st.st_mode))
			continue;
		v.push_back({path, st.st_mtime, (uint64_t)st.st_size});
	}
	(void)closedir(d);

	std::stable_sort(v.begin(), v.end(),
			 [](const entry &a, const entry &b) {
				 return a.mtime < b.mtime;
			 });
	return v;
}


/**
 * Delete recordings oldest first while they are older than the age limit
 * or the total is above the size limit. The spared file and every live
 * recorder's file stay (on Linux an open file could be deleted, which
 * would lose a recording in progress); a file that stays still counts.
 *
 * @param spare Path to spare, or NULL
 */
void callrec_retain(const char *spare)
{
	try {
		std::vector<entry> v = list_files();
		uint64_t total = 0;
		time_t limit = time(NULL) - (time_t)hours.load() * 3600;

		for (const entry &e : v)
			total += e.size;

		for (const entry &e : v) {
			if (e.mtime >= limit && total <= max_bytes)
				continue;
			if ((spare && e.path == spare) || is_live(e.path))
				continue;
			if (unlink(e.path.c_str()) == 0)
				total -= e.size;
		}
	}
	catch (...) {
		/* out of memory: nothing deleted this time */
	}
}


/** Delete every recording of the folder but those of live recorders */
void callrec_delete_all(void)
{
	try {
		for (const entry &e : list_files()) {
			if (!is_live(e.path))
				(void)unlink(e.path.c_str());
		}
	}
	catch (...) {
	}
}
