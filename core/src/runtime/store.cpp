/**
 * @file store.cpp  JSON state files: atomic saves, backup, what is on disk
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
 *
 * A large file may be written off the core thread (store_save_async()):
 * the core thread encodes it and hands the text to one writer thread,
 * which writes the files of each name in order, each the latest text
 * given (a text replaced before its turn is never written), and posts the
 * outcome back; a text of a name the writer still holds goes after it,
 * however small, so the core thread never waits for the disk. What is on
 * disk of each name (the skip cache) has one record, set by whichever
 * thread wrote the name.
 *
 * A text that could not be written (a full disk, a read-only folder) is
 * kept and written again once the folder has room, and once more when
 * the core quits, until a newer text of its name replaces it; the
 * application hears of the failure ("store.error") and of the first
 * success after it ("store.saved").
 */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>
#include "baresip.h"
#include "json.h"
#include "core_int.h"
#include "store.h"


enum {
	CACHE_SLOTS = 48,
	CACHE_NAME = 96,
	RETRY_INTERVAL = 1000,      /* [ms] look for room for owed texts */
	RETRY_BACKOFF_MAX = 60000,  /* [ms] longest wait between two tries */
};

struct StoreCacheSlot {
	char name[CACHE_NAME];
	uint64_t hash;
	size_t len;
};

/* A text that could not be written, kept until it is or a newer one of
   its name replaces it (core thread) */
struct OwedText {
	StorePieces pieces;
	size_t len;
	size_t max;
	uint64_t next;            /* [ms] no try before */
};

static struct {
	std::string dir;
	store_clock_h *clock;
	/* [ms] time of the last "store.error" of each file: one file that
	   keeps failing does not hide the failures of the others */
	std::map<std::string, uint64_t> reported;
	/* files whose last save failed, or whose load failed this run: the
	   next success is told ("store.saved") */
	std::set<std::string> failing;
	/* load failures met before the core was ready, told once it is */
	std::vector<std::pair<std::string, int>> loads;
	std::set<std::string> loads_told;
	bool ready = true;
	std::map<std::string, OwedText> owed;
	/* tries of each owed file since its last success: each waits
	   longer (1 s, 2 s, 4 s ... 60 s) */
	std::map<std::string, unsigned> tries;
	struct tmr tmr_retry;
	store_hold_h *holdh;
} store;


/* What is on disk of each file the store wrote: the hash and length of
   its text (the skip cache). One record for the core thread's writes and
   the writer's, under its own lock: whichever thread writes a name sets
   it, and the writes of one name never overlap (the core thread writes a
   name only while the writer holds none of it). */
static struct {
	std::mutex mtx;
	StoreCacheSlot slot[CACHE_SLOTS];
	unsigned next;            /* round-robin victim */
} disk;


void store_set_clock(store_clock_h *clock)
{
	store.clock = clock;
}


static uint64_t now_ms(void)
{
	return store.clock ? store.clock() : tmr_jiffies();
}


static void writer_close(void);
static void writer_forget(const char *name);
static void retry_arm(void);


#define FNV_BASIS 0x14650fb0739d0383ULL


/* FNV-1a of n more bytes, from h (FNV_BASIS for the first) */
static uint64_t fnv1a(uint64_t h, const char *p, size_t n)
{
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
	if (!str_isset(dir)) {
		writer_close();
		tmr_cancel(&store.tmr_retry);
		store.owed.clear();
		store.tries.clear();
		store.failing.clear();
		store.reported.clear();
	}

	store.dir = dir ? dir : "";
}


const char *store_dir(void)
{
	return store.dir.c_str();
}


/** Forget what is on disk, the owed texts and the reports (tests) */
void store_reset(void)
{
	{
		std::lock_guard<std::mutex> lock(disk.mtx);

		memset(disk.slot, 0, sizeof(disk.slot));
		disk.next = 0;
	}
	store.reported.clear();
	store.failing.clear();
	store.loads.clear();
	store.loads_told.clear();
	store.ready = true;
	store.owed.clear();
	store.tries.clear();
	tmr_cancel(&store.tmr_retry);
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


/* A file's text in its parts as they are held (a large book's records
   each in its own string): written and hashed as they are, never put
   together in one copy */
typedef std::vector<std::string_view> TextParts;

enum { IOV_BATCH = 256 };


static int write_parts(int fd, const TextParts &parts)
{
	size_t i = 0, off = 0;   /* the next byte: part i, at off */

	for (;;) {
		struct iovec iov[IOV_BATCH];
		size_t left;
		ssize_t w;
		int n = 0;

		while (i < parts.size() && off == parts[i].size()) {
			++i;
			off = 0;
		}
		if (i == parts.size())
			return 0;

		for (size_t j = i; j < parts.size() && n < IOV_BATCH; j++) {
			const size_t o = j == i ? off : 0;

			if (parts[j].size() == o)
				continue;
			iov[n].iov_base = (void *)(parts[j].data() + o);
			iov[n].iov_len = parts[j].size() - o;
			++n;
		}

		w = writev(fd, iov, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return w < 0 && errno ? errno : EIO;

		for (left = (size_t)w; left;) {
			const size_t rest = parts[i].size() - off;

			if (left < rest) {
				off += left;
				break;
			}
			left -= rest;
			++i;
			off = 0;
		}
	}
}


/* Write a whole file under a temporary name, synced to disk */
static int write_synced(const std::string &path, const TextParts &parts)
{
	int fd, err;

	fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
		  0600);
	if (fd < 0)
		return errno ? errno : EIO;

	err = write_parts(fd, parts);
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


/**
 * Test seam: a handler called by the thread that writes a file, before
 * its temporary file is written ("write") and before the written one is
 * moved into place ("rename"), with the full path and the text. A test
 * tool holds a write there for as long as its test wants (and may kill
 * the process meanwhile); the program itself never sets one.
 *
 * @param hh  Handler, or NULL for none (set before the core starts)
 */
void store_set_hold_handler(store_hold_h *hh)
{
	store.holdh = hh;
}


static void hold_point(const std::string &path, const char *event,
		       const TextParts &parts)
{
	std::string text;

	if (!store.holdh)
		return;

	for (const std::string_view &p : parts)
		text += p;
	store.holdh(path.c_str(), event, text.data(), text.size());
}


/* Replace a file atomically with new content */
static int replace_file(const std::string &path, const TextParts &parts)
{
	const std::string tmp = path + ".tmp";
	int err;

	hold_point(path, "write", parts);
	err = write_synced(tmp, parts);
	if (err)
		return err;

	hold_point(path, "rename", parts);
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

	return replace_file(bak, {text});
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


static StoreCacheSlot *slot_find(const char *name)
{
	for (auto &slot : disk.slot) {
		if (slot.name[0] && !strcmp(slot.name, name))
			return &slot;
	}

	return NULL;
}


/* Any thread: whether the file holds this text, by what was written */
static bool disk_holds(const char *name, const std::string &path,
		       uint64_t hash, size_t len)
{
	{
		std::lock_guard<std::mutex> lock(disk.mtx);
		const StoreCacheSlot *slot = slot_find(name);

		if (!slot || slot->hash != hash || slot->len != len)
			return false;
	}

	/* deleted by hand meanwhile: written again */
	return file_exists(path);
}


/* Any thread: the file now holds this text */
static void disk_set(const char *name, uint64_t hash, size_t len)
{
	std::lock_guard<std::mutex> lock(disk.mtx);
	StoreCacheSlot *slot;

	if (strlen(name) >= CACHE_NAME)
		return;

	slot = slot_find(name);
	if (!slot) {
		slot = &disk.slot[disk.next];
		disk.next = (disk.next + 1) % CACHE_SLOTS;
		str_ncpy(slot->name, name, sizeof(slot->name));
	}

	slot->hash = hash;
	slot->len = len;
}


/* Any thread: what the file holds is not known (a write failed, the file
   was removed) */
static void disk_forget(const char *name)
{
	std::lock_guard<std::mutex> lock(disk.mtx);
	StoreCacheSlot *slot = slot_find(name);

	if (slot)
		memset(slot, 0, sizeof(*slot));
}


/* The data a file belongs to, by the module that owns it: what the
   application names in its reports */
static const char *what_of(const char *name)
{
	static const struct {
		const char *prefix;
		const char *what;
	} owners[] = {
		{"settings-user.json", "settings"},
		{"contacts", "contacts"},
		{"chat", "chat"},
		{"calllog", "calllog"},
		{"notices", "notices"},
		{"spam", "spam"},
		{"places/", "places"},
		{"memo/", "memo"},
		{"voicemail/", "voicemail"},
		{"prov/", "prov"},
		{"iam.json", "signin"},
		{"instance.json", "accounts"},
		{"regseq.json", "accounts"},
		{"caller-ids.json", "callerid"},
		{"audio-devices.json", "audio"},
	};

	for (const auto &o : owners) {
		if (!strncmp(name, o.prefix, strlen(o.prefix)))
			return o.what;
	}

	return "other";
}


/* "store.error" {file, message, op, what} or "store.saved" {file, what} */
static void emit(const char *ev_name, const char *name, int err,
		 const char *op)
{
	struct odict *ev = NULL;
	char msg[CORE_ERRTEXT_MAX + 1];
	int e;

	if (core_event_new(&ev, ev_name))
		return;

	e = odict_entry_add(ev, "file", ODICT_STRING, name);
	if (op) {
		(void)re_snprintf(msg, sizeof(msg), "%m", err);
		e |= odict_entry_add(ev, "message", ODICT_STRING, msg);
		e |= odict_entry_add(ev, "op", ODICT_STRING, op);
	}
	e |= odict_entry_add(ev, "what", ODICT_STRING, what_of(name));
	if (e) {
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


/* A failed save: logged, and told at most once every 30 s by file */
static void report(const char *name, int err)
{
	const uint64_t now = now_ms();

	warning("store: %s not written (%m)\n", name, err);

	try {
		store.failing.insert(name);

		auto last = store.reported.find(name);
		if (last != store.reported.end() &&
		    now - last->second < STORE_ERROR_INTERVAL)
			return;

		store.reported[name] = now;
	}
	catch (const std::bad_alloc &) {
	}

	emit("store.error", name, err, "save");
}


/* A file written after its save or its load had failed: told once */
static void recovered(const char *name)
{
	if (!store.failing.erase(name))
		return;

	store.reported.erase(name);
	info("store: %s written again\n", name);
	emit("store.saved", name, 0, NULL);
}


/* A file found damaged or unreadable at load, whose latest content may be
   lost: told once a run, when the core is ready */
static void report_load(const char *name, int err)
{
	try {
		if (!store.loads_told.insert(name).second)
			return;
		store.failing.insert(name);
		if (!store.ready) {
			store.loads.emplace_back(name, err);
			return;
		}
	}
	catch (const std::bad_alloc &) {
		return;
	}

	emit("store.error", name, err, "load");
}


/**
 * Hold the reports of failed loads until the core is ready, or tell those
 * held (the application hears of them after "core.ready")
 *
 * @param ready  The core has sent "core.ready"
 */
void store_set_ready(bool ready)
{
	store.ready = ready;
	if (!ready) {
		/* a new start: each file is told once again */
		store.loads.clear();
		store.loads_told.clear();
		return;
	}

	const auto loads = std::move(store.loads);

	store.loads.clear();
	for (const auto &l : loads)
		emit("store.error", l.first.c_str(), l.second, "load");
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

	report_load(name, EFBIG);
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
 * Load a state file of its own bound. A file found damaged, unreadable or
 * too large (when it is not simply missing) is reported to the
 * application once ("store.error" with op "load"): its backup, when good,
 * is used, but the latest changes may be lost.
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
	if (err2) {
		if (err != ENOENT && err != EFBIG) {
			warning("store: %s unreadable (%m), no previous copy\n",
				name, err);
			report_load(name, err);
		}
		return err;
	}

	warning("store: %s unreadable (%m), its previous copy is used\n",
		name, err);
	if (err != EFBIG)
		report_load(name, err);

	/* put the good copy back in place, atomically */
	{
		std::string text;

		if (0 == read_file(bak, text, max))
			(void)replace_file(path, {text});
	}

	*op = o;
	return 0;
}


/* The folders, the backup and the file itself; any thread. A backup that
   cannot be made is told through *bakerrp. */
static int write_now(const std::string &path, const TextParts &parts,
		     size_t max, int *bakerrp)
{
	int err;

	err = make_folders(path);
	if (err)
		return err;

	if (file_exists(path))
		*bakerrp = make_backup(path, max);

	return replace_file(path, parts);
}


/* Any thread: a file's text, skipped when the file holds it already,
   else written whole; the record of what is on disk follows */
static int write_text(const char *name, const std::string &path,
		      const StorePieces &pieces, size_t len, size_t max,
		      int *bakerrp)
{
	uint64_t hash = FNV_BASIS;
	TextParts parts;
	int err;

	parts.reserve(pieces.size());
	for (const auto &p : pieces) {
		parts.emplace_back(*p);
		hash = fnv1a(hash, p->data(), p->size());
	}

	if (disk_holds(name, path, hash, len))
		return 0;

	err = write_now(path, parts, max, bakerrp);
	if (err)
		disk_forget(name);
	else
		disk_set(name, hash, len);

	return err;
}


/* One file for the writer thread: its latest text */
struct WriteJob {
	std::string name;
	std::string path;
	StorePieces pieces;       /* the text, put together there */
	size_t len;
	size_t max;
	uint64_t gen;
};

/* What the writer tells the core thread of one file written */
struct WriteDone {
	std::string name;
	StorePieces pieces;       /* kept when the write failed */
	size_t len;
	size_t max;
	uint64_t gen;
	int err;
	int bakerr;
};

static struct {
	std::mutex mtx;
	std::condition_variable cv;   /* a job taken or finished */
	StoreThread thr;
	bool running;                 /* the thread has work or is ending */
	std::deque<WriteJob> jobs;    /* waiting, one a name */
	std::string busy;             /* name being written, or "" */
	std::vector<WriteDone> done;  /* outcomes the core thread takes */
	struct mqueue *mq;
	/* core thread: the latest text given of each name */
	std::map<std::string, uint64_t> gen;
	/* core thread: of each name the latest text whose write ended, and
	   the latest written (a text replaced before its turn ends with the
	   one that replaced it), and the error of the last write that
	   failed */
	std::map<std::string, uint64_t> ended, written;
	std::map<std::string, int> failed;
	std::vector<std::pair<store_written_h *, void *>> writtens;
} wr;


static uint64_t gen_of(const std::map<std::string, uint64_t> &m,
		       const char *name)
{
	auto it = name ? m.find(name) : m.end();

	return it == m.end() ? 0 : it->second;
}


/** The number of texts of a file given to the store */
uint64_t store_given(const char *name)
{
	return gen_of(wr.gen, name);
}


/** The latest text of a file (by store_given()) whose write has ended */
uint64_t store_ended(const char *name)
{
	return gen_of(wr.ended, name);
}


/** The latest text of a file (by store_given()) that is on disk */
uint64_t store_written(const char *name)
{
	return gen_of(wr.written, name);
}


/**
 * Whether the latest text given of a file is on disk
 *
 * @param name  File name
 *
 * @return 0 when it is (or none was given), EINPROGRESS while its write
 *         is under way, otherwise the error of its write
 */
int store_state(const char *name)
{
	const uint64_t given = store_given(name);

	if (store_written(name) >= given)
		return 0;
	if (store_ended(name) < given)
		return EINPROGRESS;

	return store_error(name);
}


/**
 * Add a handler told on the core thread when a write of a file has ended
 * (store_ended() has moved), on the writer thread or on the core thread
 */
void store_written_add(store_written_h *wh, void *arg)
{
	store_written_remove(wh, arg);
	try {
		wr.writtens.emplace_back(wh, arg);
	}
	catch (const std::bad_alloc &) {
	}
}


/** Remove a handler added by store_written_add() */
void store_written_remove(store_written_h *wh, void *arg)
{
	for (auto it = wr.writtens.begin(); it != wr.writtens.end(); ++it) {
		if (it->first == wh && it->second == arg) {
			wr.writtens.erase(it);
			return;
		}
	}
}


/* Core thread: the write of a name's text gen ended. A failed text of
   the latest given is owed: written again once there is room. */
static void outcome(const char *name, uint64_t gen, int err,
		    StorePieces &&pieces, size_t len, size_t max)
{
	const bool latest = gen == store_given(name);

	try {
		uint64_t &e = wr.ended[name];
		uint64_t &w = wr.written[name];

		if (gen > e)
			e = gen;
		if (!err && gen > w)
			w = gen;
		if (err)
			wr.failed[name] = err;
	}
	catch (const std::bad_alloc &) {
	}

	if (err) {
		report(name, err);
		/* a text over its bound is never written */
		if (latest && err != EFBIG) {
			try {
				OwedText &o = store.owed[name];
				const unsigned n = store.tries[name];
				uint64_t wait = (uint64_t)RETRY_BACKOFF_MAX;

				if (n < 6)
					wait = std::min(wait,
						(uint64_t)RETRY_INTERVAL << n);
				o.pieces = std::move(pieces);
				o.len = len;
				o.max = max;
				o.next = now_ms() + wait;
				retry_arm();
			}
			catch (const std::bad_alloc &) {
			}
		}
	}
	else if (latest) {
		store.owed.erase(name);
		store.tries.erase(name);
		recovered(name);
	}

	/* a copy: a handler may add or remove one */
	const auto hs = wr.writtens;

	for (const auto &h : hs)
		h.first(name, h.second);
}


/* Core thread: the outcomes the writer has posted */
static void take_done(void)
{
	std::vector<WriteDone> done;

	{
		std::lock_guard<std::mutex> lock(wr.mtx);
		done.swap(wr.done);
	}

	for (WriteDone &d : done) {
		if (d.bakerr)
			warning("store: no backup of %s (%m)\n",
				d.name.c_str(), d.bakerr);
		outcome(d.name.c_str(), d.gen, d.err, std::move(d.pieces),
			d.len, d.max);
	}
}


static void writer_done(int id, void *data, void *arg)
{
	(void)id;
	(void)data;
	(void)arg;

	take_done();
}


/* Writer thread: the jobs in order, until none is left */
static void writer_run(void)
{
	std::unique_lock<std::mutex> lock(wr.mtx);

	while (!wr.jobs.empty()) {
		WriteJob job = std::move(wr.jobs.front());
		int err, bakerr = 0;

		wr.jobs.pop_front();
		wr.busy = job.name;
		lock.unlock();

		try {
			err = write_text(job.name.c_str(), job.path, job.pieces,
					 job.len, job.max, &bakerr);
		}
		catch (const std::bad_alloc &) {
			err = ENOMEM;
		}

		lock.lock();
		try {
			wr.done.push_back(WriteDone{
				job.name,
				err ? std::move(job.pieces) : StorePieces(),
				job.len, job.max, job.gen, err, bakerr});
		}
		catch (const std::bad_alloc &) {
		}
		/* under the lock: the queue is not freed meanwhile */
		if (wr.mq)
			(void)mqueue_push(wr.mq, 0, NULL);
		wr.busy.clear();
		wr.cv.notify_all();
	}

	wr.running = false;
	wr.cv.notify_all();
}


static WriteJob *job_of(const char *name)
{
	for (WriteJob &j : wr.jobs) {
		if (j.name == name)
			return &j;
	}

	return NULL;
}


/* Core thread, under the writer's lock: hand a text to the writer (the
   waiting job of its name takes it, or a new one); false when no thread
   can start */
static bool hand_over(std::unique_lock<std::mutex> &lock, const char *name,
		      const std::string &path, StorePieces &&pieces,
		      size_t len, size_t max, uint64_t gen)
{
	WriteJob *job = job_of(name);

	(void)lock;
	if (job) {
		/* its turn has not come: it takes the latest text */
		job->pieces = std::move(pieces);
		job->len = len;
		job->max = max;
		job->gen = gen;
		return true;
	}

	wr.jobs.push_back(WriteJob{name, path, std::move(pieces), len, max,
				   gen});
	if (wr.running)
		return true;

	if (wr.thr.joinable())
		wr.thr.join();
	wr.running = true;
	try {
		wr.thr = std::thread(writer_run);
	}
	catch (const std::system_error &) {
		wr.running = false;
		pieces = std::move(wr.jobs.back().pieces);
		wr.jobs.pop_back();
		return false;
	}

	return true;
}


/*
 * Every save: a text of a name is given a number and either handed to the
 * writer (a text of at least async_min bytes, or any text of a name the
 * writer still holds, which goes after it) or written here at once.
 * Returns 0 when written or on its way.
 */
static int give(const char *name, StorePieces &&pieces, size_t max,
		size_t async_min)
{
	std::string path;
	size_t len = 0;
	uint64_t gen;
	int err, bakerr = 0;

	err = full_path(path, name);
	if (err)
		return err;

	for (const auto &p : pieces)
		len += p->size();

	try {
		gen = ++wr.gen[name];
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	/* a newer text replaces the one owed */
	store.owed.erase(name);

	if (len > max) {
		/* the previous file stays; the state lives on in memory */
		outcome(name, gen, EFBIG, StorePieces(), len, max);
		return EFBIG;
	}

	if (wr.mq || !mqueue_alloc(&wr.mq, writer_done, NULL)) {
		std::unique_lock<std::mutex> lock(wr.mtx);

		if ((len >= async_min || job_of(name) || wr.busy == name) &&
		    hand_over(lock, name, path, std::move(pieces), len, max,
			      gen))
			return 0;
	}

	try {
		err = write_text(name, path, pieces, len, max, &bakerr);
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}
	if (bakerr)
		warning("store: no backup of %s (%m)\n", name, bakerr);

	outcome(name, gen, err, std::move(pieces), len, max);
	return err;
}


/* A text in one piece */
static int give_text(const char *name, std::string &&text, size_t max,
		     size_t async_min)
{
	StorePieces pieces;

	try {
		pieces.push_back(
			std::make_shared<const std::string>(std::move(text)));
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	return give(name, std::move(pieces), max, async_min);
}


/* An object's text, encoded here */
static int give_object(const char *name, const struct odict *o, size_t max,
		       size_t async_min)
{
	char *text = NULL;
	std::string s;
	int err;

	if (!o)
		return EINVAL;

	err = json_encode_text(&text, o);
	if (err)
		return err;

	try {
		s.assign(text);
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}
	mem_deref(text);
	if (err)
		return err;

	return give_text(name, std::move(s), max, async_min);
}


/**
 * Save a state file of the default bound (STORE_FILE_MAX); unchanged
 * content is not written again
 *
 * @param name  File name relative to the data directory
 * @param o     Object to write
 *
 * @return 0 if success, otherwise errorcode (the text is kept and
 *         written again once there is room)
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
	return give_object(name, o, max, SIZE_MAX);
}


/**
 * Save a large state file off the core thread, from its JSON text in
 * pieces: the writer thread puts them together, hashes the text, skips it
 * when the file holds it already, and writes it otherwise. Files are
 * written in the order given, each name with the latest text given (one
 * replaced before its turn is never written); failures are logged and
 * reported as by store_save(), once the write has ended. A text under
 * STORE_ASYNC_MIN is written at once, unless the writer still holds a
 * text of its name: it then goes after that one, and nothing waits.
 *
 * @param name    File name relative to the data directory
 * @param pieces  The file's text, in order (taken)
 * @param max     Largest file [bytes], or STORE_UNBOUNDED
 *
 * @return 0 when written or on its way, otherwise errorcode (EFBIG over
 *         the bound; written synchronously when no thread can start)
 */
int store_save_pieces_async(const char *name, StorePieces &&pieces,
			    size_t max)
{
	return give(name, std::move(pieces), max, STORE_ASYNC_MIN);
}


/**
 * Save a large state file off the core thread, from its JSON text, as
 * store_save_pieces_async() does
 *
 * @param name  File name relative to the data directory
 * @param text  The file's text (taken)
 * @param max   Largest file [bytes], or STORE_UNBOUNDED
 *
 * @return 0 when written or on its way, otherwise errorcode
 */
int store_save_text_async(const char *name, std::string &&text, size_t max)
{
	return give_text(name, std::move(text), max, STORE_ASYNC_MIN);
}


/**
 * Save a large state file off the core thread: the object is encoded
 * here, the text written as by store_save_text_async()
 *
 * @param name  File name relative to the data directory
 * @param o     Object to write
 * @param max   Largest file [bytes], or STORE_UNBOUNDED
 *
 * @return 0 when written or on its way, otherwise errorcode
 */
int store_save_async(const char *name, const struct odict *o, size_t max)
{
	return give_object(name, o, max, STORE_ASYNC_MIN);
}


/**
 * Wait until the writes of a file given to the writer have ended, and
 * take their outcomes on this (the core) thread
 *
 * @param name  File name, or NULL for every file
 */
void store_flush(const char *name)
{
	{
		std::unique_lock<std::mutex> lock(wr.mtx);

		wr.cv.wait(lock, [name] {
			return name ? !job_of(name) && wr.busy != name :
				!wr.running;
		});
	}

	take_done();
}


/* A file that goes: its waiting write is dropped, the one under way
   waited for */
static void writer_forget(const char *name)
{
	std::unique_lock<std::mutex> lock(wr.mtx);
	uint64_t dropped = 0;

	for (auto it = wr.jobs.begin(); it != wr.jobs.end(); ++it) {
		if (it->name == name) {
			dropped = it->gen;
			wr.jobs.erase(it);
			break;
		}
	}

	wr.cv.wait(lock, [name] { return wr.busy != name; });
	lock.unlock();

	take_done();

	/* a text that is never written has ended too */
	if (dropped) {
		try {
			uint64_t &e = wr.ended[name];

			if (dropped > e)
				e = dropped;
		}
		catch (const std::bad_alloc &) {
		}

		const auto hs = wr.writtens;

		for (const auto &h : hs)
			h.first(name, h.second);
	}
}


/* The data directory goes (the core ends): every write is finished */
static void writer_close(void)
{
	{
		std::unique_lock<std::mutex> lock(wr.mtx);

		wr.cv.wait(lock, [] { return !wr.running; });
	}
	if (wr.thr.joinable())
		wr.thr.join();

	take_done();

	std::lock_guard<std::mutex> lock(wr.mtx);
	wr.mq = (struct mqueue *)mem_deref(wr.mq);
}


/* Whether the data folder has room for a text: a full disk is not tried
   again until it has, and a read-only one not at all (a failure of
   another kind is tried again, waiting longer each time) */
static bool room_for(size_t len)
{
	struct statvfs vfs;

	if (statvfs(store.dir.c_str(), &vfs))
		return true;
	if (vfs.f_flag & ST_RDONLY)
		return false;

	return (uint64_t)vfs.f_bavail * vfs.f_frsize >
		(uint64_t)len + 2 * vfs.f_frsize;
}


/* Give an owed text again; its outcome says whether it is still owed */
static void try_again(const std::string &name)
{
	auto it = store.owed.find(name);

	if (it == store.owed.end())
		return;

	OwedText o = std::move(it->second);

	store.owed.erase(it);
	try {
		++store.tries[name];
	}
	catch (const std::bad_alloc &) {
	}
	(void)give(name.c_str(), std::move(o.pieces), o.max,
		   STORE_ASYNC_MIN);
}


static void retry_tick(void *arg)
{
	std::vector<std::string> due;
	const uint64_t now = now_ms();
	(void)arg;

	for (const auto &kv : store.owed) {
		if (kv.second.next <= now && room_for(kv.second.len))
			due.push_back(kv.first);
	}

	for (const std::string &name : due)
		try_again(name);

	retry_arm();
}


static void retry_arm(void)
{
	if (store.owed.empty() || store.dir.empty()) {
		tmr_cancel(&store.tmr_retry);
		return;
	}

	if (!tmr_isrunning(&store.tmr_retry))
		tmr_start(&store.tmr_retry, RETRY_INTERVAL, retry_tick, NULL);
}


/**
 * Write a file's owed text once more now, whatever the room, and wait for
 * every write of the file (the module closes, the core quits)
 *
 * @param name  File name
 *
 * @return 0 when the latest text given of the file is on disk, otherwise
 *         the error of its write
 */
int store_settle(const char *name)
{
	int err;

	if (!name)
		return EINVAL;

	try {
		try_again(name);
	}
	catch (const std::bad_alloc &) {
	}
	store_flush(name);

	err = store_state(name);
	return err == EINPROGRESS ? EIO : err;
}


/** The error of the last write of a file that failed (EIO when none) */
int store_error(const char *name)
{
	auto it = name ? wr.failed.find(name) : wr.failed.end();

	return it == wr.failed.end() || !it->second ? EIO : it->second;
}


/**
 * The answer of a command that changed a file the module saves at once:
 * ok when the file holds the change, else the store's error with the code
 * "not_saved" (the change is in effect, and the store writes it once the
 * folder has room, or says at quit that it could not)
 *
 * @param name   File name
 * @param codep  Set to "not_saved" on an error
 *
 * @return 0, or the error of the file's write
 */
int store_answered(const char *name, const char **codep)
{
	const int err = store_state(name);

	if (!err || err == EINPROGRESS)
		return 0;

	*codep = "not_saved";
	return err;
}


/**
 * The answer of a command that changed a module's journal: ok when the
 * journal's text gen (the one holding the change) or a later one is on
 * disk; else the change, in effect but not on disk, is remembered and the
 * command fails with the store's error and the code "not_saved"
 *
 * @param u        The module's changes not saved
 * @param journal  File name of the journal
 * @param gen      The journal's text that holds the change (store_given())
 * @param params   The command (its "cmd" names the change)
 * @param id       What it changed (a contact, a message), or NULL
 * @param resultp  The command's result, freed on an error (or NULL)
 * @param codep    Set to "not_saved" on an error
 *
 * @return 0, or the error of the journal's write
 */
int store_unsaved_answer(struct StoreUnsaved *u, const char *journal,
			 uint64_t gen, const struct odict *params,
			 const char *id, struct odict **resultp,
			 const char **codep)
{
	const char *cmd = params ? odict_string(params, "cmd") : NULL;
	int err;

	if (!u || !journal || store_written(journal) >= gen)
		return 0;

	err = store_error(journal);
	try {
		/* those a later journal holds are safe */
		std::erase_if(u->changes, [](const StoreUnsavedChange &c) {
			return c.gen <= store_written(c.journal.c_str());
		});
		u->changes.push_back({journal, gen,
				      std::string(cmd ? cmd : "") +
				      (id ? " " : "") + (id ? id : "")});
	}
	catch (const std::bad_alloc &) {
	}

	if (resultp)
		*resultp = (struct odict *)mem_deref(*resultp);
	if (codep)
		*codep = "not_saved";
	return err;
}


/**
 * The module closes, its journals settled (store_settle()): the changes
 * answered "not_saved" that no journal on disk holds are named in the log
 *
 * @param u       The module's changes not saved
 * @param module  The log's prefix ("contacts")
 */
void store_unsaved_report(struct StoreUnsaved *u, const char *module)
{
	std::string lost;
	size_t n = 0;
	int err = 0;

	if (!u)
		return;

	for (const StoreUnsavedChange &c : u->changes) {
		if (c.gen <= store_written(c.journal.c_str()))
			continue;
		err = store_error(c.journal.c_str());
		try {
			lost += (n++ ? ", " : "") + c.change;
		}
		catch (const std::bad_alloc &) {
		}
	}
	u->changes.clear();

	if (n)
		warning("%s: %zu changes not saved at quit (%m): %s\n", module,
			n, err, lost.c_str());
}


/**
 * The core quits: every owed text is tried once more, and each file that
 * still cannot be written is logged and reported (without the report's
 * interval)
 */
void store_quit(void)
{
	std::vector<std::string> names;

	for (const auto &kv : store.owed)
		names.push_back(kv.first);

	for (const std::string &name : names) {
		const int err = store_settle(name.c_str());

		if (!err)
			continue;

		warning("store: %s not saved at quit (%m)\n", name.c_str(),
			err);
		emit("store.error", name.c_str(), err, "save");
	}

	tmr_cancel(&store.tmr_retry);
}


/**
 * Start reading a store on a thread of its own (core thread)
 *
 * @param rd     Reader
 * @param run    What the thread runs; it ends with store_reader_done()
 * @param doneh  Called on the core thread once the thread has read
 * @param names  The store's files, NULL-terminated: plain files smaller
 *               than STORE_ASYNC_MIN together are read at once instead
 *
 * @return true when the thread reads; false when the files are small or
 *         no thread could start, and the caller reads at once
 */
bool store_reader_start(struct StoreReader *rd, void (*run)(void),
			mqueue_h *doneh, const char *const *names)
{
	off_t bytes = 0;

	rd->loading = false;
	for (; names && *names; names++) {
		std::string path;
		struct stat st;

		/* what is not a plain file could hold the core thread */
		if (!full_path(path, *names) && !stat(path.c_str(), &st))
			bytes += S_ISREG(st.st_mode) ? st.st_size
						     : (off_t)STORE_ASYNC_MIN;
	}
	if (bytes < STORE_ASYNC_MIN)
		return false;

	if (!rd->mq && mqueue_alloc(&rd->mq, doneh, NULL))
		rd->mq = NULL;
	if (!rd->mq)
		return false;

	rd->loading = true;
	try {
		rd->thr = std::thread(run);
	}
	catch (const std::system_error &) {
		rd->loading = false;
	}
	return rd->loading;
}


/** The reader's thread has read: the core thread is told */
void store_reader_done(struct StoreReader *rd)
{
	(void)mqueue_push(rd->mq, 0, NULL);
}


/**
 * Wait for the reader's thread (core thread)
 *
 * @return true when a read was under way, or its result waited: the
 *         caller takes it now; false when there is none
 */
bool store_reader_join(struct StoreReader *rd)
{
	if (!rd->loading)
		return false;

	if (rd->thr.joinable())
		rd->thr.join();
	rd->loading = false;
	return true;
}


/** The reader is no longer needed: its queue goes (after the last join) */
void store_reader_close(struct StoreReader *rd)
{
	rd->mq = (struct mqueue *)mem_deref(rd->mq);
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
	int err;

	err = full_path(path, name);
	if (err)
		return err;

	/* a write still out would bring the file back */
	writer_forget(name);
	store.owed.erase(name);
	store.tries.erase(name);
	disk_forget(name);

	(void)unlink((path + ".bak").c_str());
	(void)unlink((path + ".tmp").c_str());

	if (unlink(path.c_str()) && errno != ENOENT)
		return errno;

	if (store.failing.erase(name))
		emit("store.saved", name, 0, NULL);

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
	hash = fnv1a(FNV_BASIS, text, len);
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

	return give_text(name, std::move(file), STORE_UNBOUNDED, SIZE_MAX);
}


/**
 * Save unsent operations in their own file from their text in pieces, as
 * store_queue_save() does: the pieces are the content's text without its
 * closing brace, and "rev" is put after them. The text, of any size, is
 * written by the writer thread as by store_save_pieces_async(), and the
 * module learns when from store_ended(); the module tells whether
 * the content changed since its last save, so that nothing here reads the
 * whole text.
 *
 * @param q        Revision state of the operations
 * @param name     File name of the operations
 * @param pieces   The content's text up to its closing brace (taken)
 * @param changed  The content differs from the one saved last
 *
 * @return 0 when written or on its way, otherwise errorcode. Either way
 *         q->rev is the revision to write into the large file.
 */
int store_queue_save_pieces(struct StoreQueue *q, const char *name,
			    StorePieces &&pieces, bool changed)
{
	size_t len = 0;

	if (!q || pieces.empty())
		return EINVAL;

	for (const auto &p : pieces)
		len += p->size();

	if (changed || !q->rev)
		++q->rev;
	q->hash = 0;
	q->len = len;

	try {
		pieces.push_back(std::make_shared<const std::string>(
			std::string(len > 1 ? ",\"rev\":" : "\"rev\":") +
			std::to_string(q->rev) + "}"));
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	/* however small: its module answers once it is written
	   (store_ended()), and the core thread never waits for the disk */
	return give(name, std::move(pieces), STORE_UNBOUNDED, 0);
}


/* The revision a queue file ends with ("rev":N}, as store_queue_save()
   writes it), read from its last bytes: a large queue that is not used is
   never parsed. false when the end is not of that form (a damaged file,
   one written otherwise): the whole file is read then. */
static bool tail_rev(const std::string &path, uint64_t *revp)
{
	static const char key[] = "\"rev\":";
	char buf[48];
	struct stat st;
	ssize_t n;
	size_t len, i;
	uint64_t rev = 0;
	int fd;

	fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;

	if (fstat(fd, &st) || st.st_size < (off_t)sizeof(key)) {
		(void)close(fd);
		return false;
	}

	len = (size_t)st.st_size < sizeof(buf) ? (size_t)st.st_size :
		sizeof(buf);
	n = pread(fd, buf, len, st.st_size - (off_t)len);
	(void)close(fd);
	if (n != (ssize_t)len)
		return false;

	/* digits between the last "rev": and the closing brace */
	while (len && (buf[len - 1] == '\n' || buf[len - 1] == ' '))
		--len;
	if (!len || buf[len - 1] != '}')
		return false;
	i = len - 1;
	while (i && buf[i - 1] >= '0' && buf[i - 1] <= '9')
		--i;
	if (i == len - 1 || len - 1 - i > 19 || i < sizeof(key) - 1 ||
	    memcmp(buf + i - (sizeof(key) - 1), key, sizeof(key) - 1))
		return false;

	for (size_t k = i; k < len - 1; k++)
		rev = rev * 10 + (uint64_t)(buf[k] - '0');

	*revp = rev;
	return true;
}


/* Whether the queue file's copy of revision rev is to be used: it is the
   journal of every answered change, the large file a snapshot whose
   revision says which of them it holds. A large file without a revision
   was written by an older version, which knew nothing of the queue file:
   the module then lays the queue file's changes over the large file's own
   by their content (what the large file shows done is not queued again). */
static bool queue_wins(int64_t main_rev, uint64_t rev)
{
	if (main_rev == STORE_NO_MAIN)
		return true;

	if (main_rev > 0)
		return rev > (uint64_t)main_rev;

	return rev > 0;
}


/* store_queue_load(), and store_queue_read() (any thread, no fall-back
   to the backup) */
static int queue_load(struct StoreQueue *q, const char *name,
		      int64_t version, const char *main, int64_t main_rev,
		      struct odict **op, bool any_thread)
{
	const struct odict_entry *e;
	struct odict *o = NULL;
	std::string path;
	uint64_t rev;
	int err;
	(void)main;

	if (!q || !op)
		return EINVAL;

	q->rev = main_rev > 0 ? (uint64_t)main_rev : 0;
	q->hash = 0;
	q->len = 0;

	err = full_path(path, name);
	if (err)
		return err;

	/* the revision first, from the file's end: the large file's copy
	   usually wins and the queue is then not parsed at all */
	if (tail_rev(path, &rev)) {
		if (rev > q->rev)
			q->rev = rev;
		if (!queue_wins(main_rev, rev))
			return ESTALE;
	}
	else if (!file_exists(path) && !file_exists(path + ".bak")) {
		return ENOENT;
	}

	err = any_thread ? load_path(path, &o, STORE_UNBOUNDED) :
		store_load_max(name, &o, STORE_UNBOUNDED);
	if (err)
		return err;

	e = odict_get_type(o, ODICT_INT, "rev");
	rev = e && e->u.integer > 0 ? (uint64_t)e->u.integer : 0;
	if (rev > q->rev)
		q->rev = rev;
	if (!queue_wins(main_rev, rev)) {
		mem_deref(o);
		return ESTALE;
	}

	e = odict_get_type(o, ODICT_INT, "version");
	if (!e || e->u.integer != version) {
		mem_deref(o);
		return EPROTO;
	}

	*op = o;
	return 0;
}


/**
 * Load unsent operations from their own file
 *
 * @param q         Revision state of the operations (set here)
 * @param name      File name of the operations
 * @param version   Its "version" member, the only one read
 * @param main      File name of the large file
 * @param main_rev  Revision of the copy in the large file: 0 when it has
 *                  none (an older version wrote it), STORE_NO_MAIN when
 *                  the large file could not be loaded
 * @param op        Returned object: the file, when its copy is newer
 *
 * @return 0 when the file's copy is the one to use; ESTALE when the large
 *         file's copy is; EPROTO for another version; otherwise the
 *         load's errorcode. Either way q->rev is above every revision
 *         met, so that the next save outranks both files.
 */
int store_queue_load(struct StoreQueue *q, const char *name,
		     int64_t version, const char *main, int64_t main_rev,
		     struct odict **op)
{
	return queue_load(q, name, version, main, main_rev, op, false);
}


/**
 * Read unsent operations from their own file on any thread: as
 * store_queue_load(), but a damaged file gives its error without falling
 * back to its backup (load it then on the core thread)
 */
int store_queue_read(struct StoreQueue *q, const char *name,
		     int64_t version, const char *main, int64_t main_rev,
		     struct odict **op)
{
	return queue_load(q, name, version, main, main_rev, op, true);
}


/**
 * Read and decode a state file on any thread: nothing else (a missing,
 * damaged or oversize file gives its error; load it then on the core
 * thread with store_load_max(), which falls back to the backup)
 *
 * @param name  File name relative to the data directory
 * @param op    Returned object
 * @param max   Largest file [bytes], or STORE_UNBOUNDED
 *
 * @return 0 if success, otherwise errorcode
 */
int store_read(const char *name, struct odict **op, size_t max)
{
	std::string path;
	int err;

	if (!op)
		return EINVAL;

	err = full_path(path, name);
	if (err)
		return err;

	return load_path(path, op, max);
}
