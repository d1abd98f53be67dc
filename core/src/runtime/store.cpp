/**
 * @file store.cpp  JSON state files: atomic saves, backup, skip cache
 *
 * A save never leaves the file missing or half-written:
 *   1. write "<file>.tmp", fsync it;
 *   2. hard-link the current file as "<file>.bak" (copy when links are not
 *      possible), so the file itself stays in place;
 *   3. rename "<file>.tmp" over the file and fsync the folder.
 * A crash at any point leaves the old or the new content under the name.
 *
 * No file grows past its bound (STORE_FILE_MAX unless its module gives
 * another): a larger text is not saved, and a larger file met at load is
 * moved aside as "<file>.oversize" without being read (its backup is used
 * when it is good), so a file that grew by accident or by hand costs the
 * start no time.
 */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <string>
#include "baresip.h"
#include "json.h"
#include "core_int.h"
#include "store.h"


enum {
	CACHE_SLOTS = 48,
	CACHE_NAME = 96,
};

struct StoreCacheSlot {
	char name[CACHE_NAME];
	uint64_t hash;
	size_t len;
};

static struct {
	std::string dir;
	StoreCacheSlot cache[CACHE_SLOTS];
	unsigned next;            /* round-robin victim */
	store_clock_h *clock;
	/* [ms] time of the last "store.error" of each file: one file that
	   keeps failing does not hide the failures of the others */
	std::map<std::string, uint64_t> reported;
	bool failing;             /* a save failed since the last success */
	store_recover_h *recoverh;
	void *arg;
} store;


void store_set_clock(store_clock_h *clock)
{
	store.clock = clock;
}


static uint64_t fnv1a(const char *p, size_t n)
{
	uint64_t h = 0x14650fb0739d0383ULL;

	while (n--) {
		h ^= (uint8_t)*p++;
		h *= 0x100000001b3ULL;
	}

	return h;
}


/**
 * Set the data directory (the start option data_dir)
 *
 * @param dir  Folder, or NULL/empty for none
 */
void store_set_dir(const char *dir)
{
	store.dir = dir ? dir : "";
}


/**
 * Set the handler told when saving works again after a failure
 *
 * @param rh   Handler, or NULL for none
 * @param arg  Handler argument
 */
void store_set_recover_handler(store_recover_h *rh, void *arg)
{
	store.recoverh = rh;
	store.arg = arg;
}


const char *store_dir(void)
{
	return store.dir.c_str();
}


/** Forget the skip cache and the report time (tests) */
void store_reset(void)
{
	memset(store.cache, 0, sizeof(store.cache));
	store.next = 0;
	store.reported.clear();
	store.failing = false;
}


static int full_path(std::string &path, const char *name)
{
	if (store.dir.empty() || !str_isset(name) || strstr(name, ".."))
		return ENOENT;

	path = store.dir + "/" + name;
	if (path.size() > STORE_PATH_MAX)
		return ENAMETOOLONG;

	return 0;
}


static bool file_exists(const std::string &path)
{
	struct stat st;

	return 0 == stat(path.c_str(), &st);
}


/* The whole file; EFBIG, before reading it, when it is larger than max */
static int read_file(const std::string &path, std::string &out, size_t max)
{
	char buf[8192];
	struct stat st;
	ssize_t n;
	int fd;

	fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;

	if (0 == fstat(fd, &st) && st.st_size > 0 &&
	    (uint64_t)st.st_size > max) {
		(void)close(fd);
		return EFBIG;
	}

	out.clear();
	while ((n = read(fd, buf, sizeof(buf))) != 0) {
		if (n < 0) {
			int err = errno;
			if (err == EINTR)
				continue;
			(void)close(fd);
			return err;
		}
		out.append(buf, (size_t)n);
		/* it grows while we read */
		if (out.size() > max) {
			(void)close(fd);
			out.clear();
			return EFBIG;
		}
	}

	(void)close(fd);
	return 0;
}


static int load_path(const std::string &path, struct odict **op, size_t max)
{
	std::string text;
	int err;

	err = read_file(path, text, max);
	if (err)
		return err;

	if (text.empty())
		return EBADMSG;

	return json_decode_object(op, text.data(), text.size(), STORE_HASH,
				  STORE_MAXDEPTH);
}


static int write_all(int fd, const char *p, size_t n)
{
	while (n) {
		ssize_t w = write(fd, p, n);
		if (w < 0) {
			if (errno == EINTR)
				continue;
			return errno ? errno : EIO;
		}
		p += w;
		n -= (size_t)w;
	}

	return 0;
}


/* Write a whole file under a temporary name, synced to disk */
static int write_synced(const std::string &path, const char *p, size_t n)
{
	int fd, err;

	fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
		  0600);
	if (fd < 0)
		return errno ? errno : EIO;

	err = write_all(fd, p, n);
	if (!err && fsync(fd))
		err = errno ? errno : EIO;
	if (close(fd) && !err)
		err = errno ? errno : EIO;

	if (err)
		(void)unlink(path.c_str());

	return err;
}


static int sync_dir_of(const std::string &path)
{
	std::string dir = path.substr(0, path.rfind('/'));
	int fd, err = 0;

	fd = open(dir.empty() ? "/" : dir.c_str(),
		  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	if (fsync(fd) && errno != EINVAL)
		err = errno;
	(void)close(fd);

	return err;
}


/* Replace a file atomically with new content */
static int replace_file(const std::string &path, const char *p, size_t n)
{
	const std::string tmp = path + ".tmp";
	int err;

	err = write_synced(tmp, p, n);
	if (err)
		return err;

	if (rename(tmp.c_str(), path.c_str())) {
		err = errno ? errno : EIO;
		(void)unlink(tmp.c_str());
		return err;
	}

	(void)sync_dir_of(path);
	return 0;
}


static int make_backup(const std::string &path, size_t max)
{
	const std::string bak = path + ".bak";
	std::string text;
	int err;

	(void)unlink(bak.c_str());
	if (0 == link(path.c_str(), bak.c_str()))
		return 0;

	/* no hard links here: copy */
	err = read_file(path, text, max);
	if (err)
		return err;

	return replace_file(bak, text.data(), text.size());
}


static int make_folders(const std::string &path)
{
	size_t i;

	for (i = 1; i < path.size(); i++) {
		if (path[i] != '/')
			continue;

		std::string prefix = path.substr(0, i);
		if (mkdir(prefix.c_str(), 0700) && errno != EEXIST)
			return errno;
	}

	return 0;
}


static StoreCacheSlot *cache_find(const char *name)
{
	for (auto &slot : store.cache) {
		if (slot.name[0] && !strcmp(slot.name, name))
			return &slot;
	}

	return NULL;
}


static void cache_put(const char *name, uint64_t hash, size_t len)
{
	StoreCacheSlot *slot;

	if (strlen(name) >= CACHE_NAME)
		return;

	slot = cache_find(name);
	if (!slot) {
		slot = &store.cache[store.next];
		store.next = (store.next + 1) % CACHE_SLOTS;
		str_ncpy(slot->name, name, sizeof(slot->name));
	}

	slot->hash = hash;
	slot->len = len;
}


/* The "store.error" event for one file */
static void emit_error(const char *name, int err)
{
	struct odict *ev = NULL;
	char msg[CORE_ERRTEXT_MAX + 1];

	(void)re_snprintf(msg, sizeof(msg), "%m", err);
	if (core_event_new(&ev, "store.error"))
		return;
	if (odict_entry_add(ev, "file", ODICT_STRING, name) ||
	    odict_entry_add(ev, "message", ODICT_STRING, msg)) {
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


static void report(const char *name, int err)
{
	const uint64_t now = store.clock ? store.clock() : tmr_jiffies();

	warning("store: %s not written (%m)\n", name, err);

	auto last = store.reported.find(name);
	if (last != store.reported.end() &&
	    now - last->second < STORE_ERROR_INTERVAL)
		return;

	store.reported[name] = now;

	emit_error(name, err);
}


/* A file over the size limit: kept unread as "<file>.oversize" (replacing
   an older one) and reported; the name is free for the backup or a new
   save */
static void set_aside(const char *name, const std::string &path, size_t max)
{
	const std::string aside = path + ".oversize";

	if (rename(path.c_str(), aside.c_str())) {
		warning("store: %s is larger than %zu bytes and cannot be moved "
			"aside (%m); not read\n", name, max, errno);
	}
	else {
		warning("store: %s is larger than %zu bytes; not read, kept "
			"as %s.oversize\n", name, max, name);
		(void)sync_dir_of(path);
	}

	emit_error(name, EFBIG);
}


/**
 * Load a state file of the default bound (STORE_FILE_MAX)
 *
 * @param name  File name relative to the data directory ("prov/x.json")
 * @param op    Returned object
 *
 * @return 0 if success, otherwise errorcode (ENOENT when missing, EFBIG
 *         when larger than STORE_FILE_MAX and without a good backup)
 */
int store_load(const char *name, struct odict **op)
{
	return store_load_max(name, op, STORE_FILE_MAX);
}


/**
 * Load a state file of its own bound
 *
 * @param name  File name relative to the data directory
 * @param op    Returned object
 * @param max   Largest file [bytes], or STORE_UNBOUNDED
 *
 * @return 0 if success, otherwise errorcode (ENOENT when missing, EFBIG
 *         when larger than max and without a good backup)
 */
int store_load_max(const char *name, struct odict **op, size_t max)
{
	std::string path, bak;
	struct odict *o = NULL;
	int err, err2;

	if (!op)
		return EINVAL;

	err = full_path(path, name);
	if (err)
		return err;

	err = load_path(path, op, max);
	if (!err)
		return 0;

	if (err == EFBIG)
		set_aside(name, path, max);

	bak = path + ".bak";
	err2 = load_path(bak, &o, max);
	if (err2)
		return err;

	warning("store: %s unreadable (%m), its previous copy is used\n",
		name, err);

	/* put the good copy back in place, atomically */
	{
		std::string text;

		if (0 == read_file(bak, text, max))
			(void)replace_file(path, text.data(), text.size());
	}

	*op = o;
	return 0;
}


/* Save a file's JSON text: skipped when unchanged, else written whole */
static int save_text(const char *name, const char *text, size_t len,
		     size_t max)
{
	std::string path;
	StoreCacheSlot *slot;
	uint64_t hash;
	int err;

	err = full_path(path, name);
	if (err)
		return err;

	if (len > max) {
		/* the previous file stays; the state lives on in memory */
		err = EFBIG;
		goto fail;
	}
	hash = fnv1a(text, len);

	slot = cache_find(name);
	if (slot && slot->hash == hash && slot->len == len &&
	    file_exists(path))
		return 0;

	err = make_folders(path);
	if (err)
		goto fail;

	if (file_exists(path)) {
		int e = make_backup(path, max);
		if (e)
			warning("store: no backup of %s (%m)\n", name, e);
	}

	err = replace_file(path, text, len);
	if (err)
		goto fail;

	cache_put(name, hash, len);
	if (store.failing) {
		store.failing = false;
		if (store.recoverh)
			store.recoverh(store.arg);
	}
	return 0;

 fail:
	store.failing = true;
	report(name, err);
	return err;
}


/**
 * Save a state file of the default bound (STORE_FILE_MAX); unchanged
 * content is not written again
 *
 * @param name  File name relative to the data directory
 * @param o     Object to write
 *
 * @return 0 if success, otherwise errorcode
 */
int store_save(const char *name, const struct odict *o)
{
	return store_save_max(name, o, STORE_FILE_MAX);
}


/**
 * Save a state file of its own bound; unchanged content is not written
 * again
 *
 * @param name  File name relative to the data directory
 * @param o     Object to write
 * @param max   Largest file [bytes], or STORE_UNBOUNDED
 *
 * @return 0 if success, otherwise errorcode (EFBIG over the bound)
 */
int store_save_max(const char *name, const struct odict *o, size_t max)
{
	char *text = NULL;
	int err;

	if (!o)
		return EINVAL;

	err = json_encode_text(&text, o);
	if (err)
		return err;

	err = save_text(name, text, strlen(text), max);
	mem_deref(text);
	return err;
}


/**
 * Delete a state file with its backup and temporary file
 *
 * @param name  File name relative to the data directory
 *
 * @return 0 if success or missing, otherwise errorcode
 */
int store_remove(const char *name)
{
	std::string path;
	StoreCacheSlot *slot;
	int err;

	err = full_path(path, name);
	if (err)
		return err;

	slot = cache_find(name);
	if (slot)
		memset(slot, 0, sizeof(*slot));

	(void)unlink((path + ".bak").c_str());
	(void)unlink((path + ".tmp").c_str());

	if (unlink(path.c_str()) && errno != ENOENT)
		return errno;

	return 0;
}


/**
 * Save unsent operations in their own file (unbounded), before the large
 * file that holds them too
 *
 * @param q        Revision state of the operations
 * @param name     File name of the operations
 * @param content  Object of the operations' members; "rev" is added
 *
 * @return 0 if success, otherwise errorcode (reported by the store). Either
 *         way q->rev is the revision to write into the large file.
 */
int store_queue_save(struct StoreQueue *q, const char *name,
		     const struct odict *content)
{
	char *text = NULL;
	std::string file;
	uint64_t hash;
	size_t len;
	int err;

	if (!q || !content)
		return EINVAL;

	/* encoded once: the content's text, then "rev" put before its
	   closing brace */
	err = json_encode_text(&text, content);
	if (err)
		return err;

	len = strlen(text);
	hash = fnv1a(text, len);
	if (hash != q->hash || len != q->len) {
		++q->rev;
		q->hash = hash;
		q->len = len;
	}

	try {
		file.reserve(len + 32);
		file.append(text, len - 1);
		file += len > 2 ? ",\"rev\":" : "\"rev\":";
		file += std::to_string(q->rev);
		file += "}";
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}
	mem_deref(text);
	if (err)
		return err;

	return save_text(name, file.data(), file.size(), STORE_UNBOUNDED);
}


/**
 * Load unsent operations from their own file
 *
 * @param q         Revision state of the operations (set here)
 * @param name      File name of the operations
 * @param version   Its "version" member, the only one read
 * @param main_rev  Revision of the copy in the large file (0 for none)
 * @param op        Returned object: the file, when its copy is newer
 *
 * @return 0 when the file's copy is the one to use; ESTALE when the large
 *         file's copy is as new; EPROTO for another version; otherwise
 *         the load's errorcode
 */
int store_queue_load(struct StoreQueue *q, const char *name,
		     int64_t version, uint64_t main_rev, struct odict **op)
{
	const struct odict_entry *e;
	struct odict *o = NULL;
	uint64_t rev;
	int err;

	if (!q || !op)
		return EINVAL;

	q->rev = main_rev;
	q->hash = 0;
	q->len = 0;

	err = store_load_max(name, &o, STORE_UNBOUNDED);
	if (err)
		return err;

	e = odict_get_type(o, ODICT_INT, "rev");
	rev = e && e->u.integer > 0 ? (uint64_t)e->u.integer : 0;
	if (rev <= main_rev) {
		mem_deref(o);
		return ESTALE;
	}

	/* its revision still counts: the next save goes above it */
	q->rev = rev;
	e = odict_get_type(o, ODICT_INT, "version");
	if (!e || e->u.integer != version) {
		mem_deref(o);
		return EPROTO;
	}

	*op = o;
	return 0;
}
