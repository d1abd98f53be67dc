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
 *
 * A large file may be written off the core thread (store_save_async()):
 * the core thread encodes it and hands the text to one writer thread,
 * which writes the files of each name in order, each the latest text
 * given (a text replaced before its turn is never written), and posts the
 * outcome back through an mqueue; the skip cache and the reports stay on
 * the core thread.
 */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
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
	/* the modules' handlers, told after the settings' */
	std::vector<std::pair<store_recover_h *, void *>> recovers;
} store;


void store_set_clock(store_clock_h *clock)
{
	store.clock = clock;
}


static void writer_close(void);
static void writer_forget(const char *name, bool tell = true);
static void tell_written(const char *name);
static int save_pieces(const char *name, StorePieces &&pieces, size_t max,
		       size_t min);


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
	if (!str_isset(dir))
		writer_close();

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


/**
 * Add a module's handler told when saving works again after a failure
 * (after that of store_set_recover_handler())
 *
 * @param rh   Handler
 * @param arg  Handler argument
 */
void store_recover_add(store_recover_h *rh, void *arg)
{
	store_recover_remove(rh, arg);
	try {
		store.recovers.emplace_back(rh, arg);
	}
	catch (const std::bad_alloc &) {
	}
}


/** Remove a handler added by store_recover_add() */
void store_recover_remove(store_recover_h *rh, void *arg)
{
	for (auto it = store.recovers.begin(); it != store.recovers.end();
	     ++it) {
		if (it->first == rh && it->second == arg) {
			store.recovers.erase(it);
			return;
		}
	}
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


/*
 * Test seam: $ORKIV_STORE_HOLD "<file>:<event>:<n>[:<text>]" stops the
 * thread that reaches the n-th event of that file (of a content holding
 * the text, when one is given) for good, after creating "<file>.held": a
 * test kills the process there, at a point it chose, however fast or
 * slow the machine is. The events: "write", before the temporary file is
 * written; "rename", before the written one is moved into place.
 */
static void hold_point(const std::string &path, const char *event,
		       const char *p, size_t len)
{
	static std::mutex mtx;
	static bool parsed;
	static std::string file, ev, text;
	static unsigned n, seen;

	{
		std::lock_guard<std::mutex> lock(mtx);

		if (!parsed) {
			const char *spec = getenv("ORKIV_STORE_HOLD");
			std::string s(spec ? spec : "");
			size_t a, b;

			parsed = true;
			a = s.find(':');
			b = a == std::string::npos ? a : s.find(':', a + 1);
			if (b != std::string::npos) {
				size_t c = s.find(':', b + 1);

				file = s.substr(0, a);
				ev = s.substr(a + 1, b - a - 1);
				n = (unsigned)strtoul(s.c_str() + b + 1,
						      NULL, 10);
				if (c != std::string::npos)
					text = s.substr(c + 1);
			}
		}
		if (file.empty() || ev != event ||
		    path != store.dir + "/" + file ||
		    (!text.empty() &&
		     !memmem(p, len, text.data(), text.size())) ||
		    ++seen != n)
			return;
	}

	{
		const std::string held = path + ".held";
		const int fd = open(held.c_str(),
				    O_WRONLY | O_CREAT | O_CLOEXEC, 0600);

		if (fd >= 0)
			(void)close(fd);
	}
	for (;;)
		(void)sleep(60);
}


/* Replace a file atomically with new content */
static int replace_file(const std::string &path, const char *p, size_t n)
{
	const std::string tmp = path + ".tmp";
	int err;

	hold_point(path, "write", p, n);
	err = write_synced(tmp, p, n);
	if (err)
		return err;

	hold_point(path, "rename", p, n);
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


/* The folders, the backup and the file itself; any thread. A backup that
   cannot be made is told through *bakerrp. */
static int write_now(const std::string &path, const char *text, size_t len,
		     size_t max, int *bakerrp)
{
	int err;

	err = make_folders(path);
	if (err)
		return err;

	if (file_exists(path))
		*bakerrp = make_backup(path, max);

	return replace_file(path, text, len);
}


/* A file was written: the skip cache learns it, and the first success
   after failures tells the modules to save again */
static void saved(const char *name, uint64_t hash, size_t len)
{
	cache_put(name, hash, len);
	if (store.failing) {
		store.failing = false;
		if (store.recoverh)
			store.recoverh(store.arg);
		/* a copy: a handler may add or remove one */
		const auto hs = store.recovers;
		for (const auto &h : hs)
			h.first(h.second);
	}
}


/* Save a file's JSON text: skipped when unchanged, else written whole */
static int save_text(const char *name, const char *text, size_t len,
		     size_t max)
{
	std::string path;
	StoreCacheSlot *slot;
	uint64_t hash;
	int err, bakerr = 0;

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

	err = write_now(path, text, len, max, &bakerr);
	if (bakerr)
		warning("store: no backup of %s (%m)\n", name, bakerr);
	if (err)
		goto fail;

	saved(name, hash, len);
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


/* One file for the writer thread: its latest text */
struct WriteJob {
	std::string name;
	std::string path;
	StorePieces pieces;       /* the text, put together here */
	size_t len;
	size_t max;
	uint64_t gen;
	/* the skip cache's entry of the name when the job was given */
	bool cached;
	uint64_t cached_hash;
	size_t cached_len;
};

/* What the writer tells the core thread of one file written */
struct WriteDone {
	std::string name;
	uint64_t hash;
	size_t len;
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
	struct mqueue *mq;
	/* writer thread: what it wrote last of each name, by hash */
	std::map<std::string, std::pair<uint64_t, size_t>> last;
	/* core thread: the latest text given of each name; an outcome of an
	   older one does not touch the skip cache */
	std::map<std::string, uint64_t> gen;
	/* core thread: of each name the latest text whose write ended, and
	   the latest written (a text replaced before its turn ends with the
	   one that replaced it) */
	std::map<std::string, uint64_t> ended, done;
	std::vector<std::pair<store_written_h *, void *>> writtens;
} wr;


/* Core thread: the write of a name's text gen ended */
static void gen_ended(const std::string &name, uint64_t gen, bool ok)
{
	try {
		uint64_t &e = wr.ended[name];
		uint64_t &d = wr.done[name];

		if (gen > e)
			e = gen;
		if (ok && gen > d)
			d = gen;
	}
	catch (const std::bad_alloc &) {
	}
}


static uint64_t gen_of(const std::map<std::string, uint64_t> &m,
		       const char *name)
{
	auto it = name ? m.find(name) : m.end();

	return it == m.end() ? 0 : it->second;
}


/* The modules learn that a write of the name ended */
static void tell_written(const char *name)
{
	/* a copy: a handler may add or remove one */
	const auto hs = wr.writtens;

	for (const auto &h : hs)
		h.first(name, h.second);
}


/** The number of texts of a file given to store_save_pieces_async() */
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
	return gen_of(wr.done, name);
}


/**
 * Add a handler told on the core thread when a write of the writer
 * thread has ended (store_ended() has moved)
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


/* Core thread: the outcome of one write */
static void writer_done(int id, void *data, void *arg)
{
	WriteDone *d = (WriteDone *)data;
	(void)id;
	(void)arg;

	if (d->bakerr)
		warning("store: no backup of %s (%m)\n", d->name.c_str(),
			d->bakerr);

	auto it = wr.gen.find(d->name);
	const bool latest = it != wr.gen.end() && it->second == d->gen;

	if (d->err) {
		store.failing = true;
		report(d->name.c_str(), d->err);
	}
	else if (latest) {
		saved(d->name.c_str(), d->hash, d->len);
	}

	gen_ended(d->name, d->gen, !d->err);
	tell_written(d->name.c_str());

	delete d;
}


/* Writer thread: one job; the text is hashed here, and a text already on
   disk is not written again */
static int write_job(const WriteJob &job, uint64_t *hashp, int *bakerrp)
{
	const std::string *text;
	std::string whole;
	uint64_t hash;
	size_t len;
	bool same;
	int err;

	if (job.pieces.size() == 1) {
		text = job.pieces[0].get();
	}
	else {
		whole.reserve(job.len);
		for (const auto &p : job.pieces)
			whole += *p;
		text = &whole;
	}

	len = text->size();
	hash = fnv1a(text->data(), len);
	*hashp = hash;
	{
		std::lock_guard<std::mutex> lock(wr.mtx);
		auto it = wr.last.find(job.name);

		same = it != wr.last.end() ?
			it->second.first == hash && it->second.second == len :
			job.cached && job.cached_hash == hash &&
			job.cached_len == len;
	}
	if (same && file_exists(job.path))
		return 0;

	err = write_now(job.path, text->data(), len, job.max, bakerrp);

	std::lock_guard<std::mutex> lock(wr.mtx);
	if (err)
		wr.last.erase(job.name);
	else
		wr.last[job.name] = {hash, len};

	return err;
}


/* Writer thread: the jobs in order, until none is left */
static void writer_run(void)
{
	std::unique_lock<std::mutex> lock(wr.mtx);

	while (!wr.jobs.empty()) {
		WriteJob job = std::move(wr.jobs.front());
		WriteDone *d = NULL;
		uint64_t hash = 0;
		int err, bakerr = 0;

		wr.jobs.pop_front();
		wr.busy = job.name;
		lock.unlock();

		try {
			err = write_job(job, &hash, &bakerr);
			d = new WriteDone{job.name, hash, job.len, job.gen, err,
					  bakerr};
		}
		catch (const std::bad_alloc &) {
			d = NULL;
		}

		lock.lock();
		/* posted under the lock: the queue is not freed meanwhile */
		if (d && (!wr.mq || mqueue_push(wr.mq, 0, d)))
			delete d;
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


/**
 * Save a large state file off the core thread, from its JSON text in
 * pieces: the writer thread puts them together, hashes the text, skips it
 * when the file holds it already, and writes it otherwise. Files are
 * written in the order given, each name with the latest text given (one
 * replaced before its turn is never written); failures are logged and
 * reported as by store_save(), once the write has ended. A text under
 * STORE_ASYNC_MIN is written at once.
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
	return save_pieces(name, std::move(pieces), max, STORE_ASYNC_MIN);
}


/* store_save_pieces_async(), with texts under min written at once */
static int save_pieces(const char *name, StorePieces &&pieces, size_t max,
		       size_t min)
{
	std::string path;
	StoreCacheSlot *slot;
	size_t len = 0;
	int err;

	err = full_path(path, name);
	if (err)
		return err;

	for (const auto &p : pieces)
		len += p->size();

	if (len < min || len > max ||
	    (!wr.mq && mqueue_alloc(&wr.mq, writer_done, NULL))) {
		std::string text;

		uint64_t gen;

		/* no older text of it may land after this one */
		writer_forget(name, false);
		try {
			gen = ++wr.gen[name];
			text.reserve(len);
			for (const auto &p : pieces)
				text += *p;
		}
		catch (const std::bad_alloc &) {
			return ENOMEM;
		}
		err = save_text(name, text.data(), text.size(), max);
		gen_ended(name, gen, !err);
		tell_written(name);
		return err;
	}

	try {
		uint64_t &gen = wr.gen[name];
		std::unique_lock<std::mutex> lock(wr.mtx);
		WriteJob *job = job_of(name);

		if (job) {
			/* its turn has not come: it takes the latest text */
			job->pieces = std::move(pieces);
			job->len = len;
			job->gen = ++gen;
			return 0;
		}

		slot = cache_find(name);
		wr.jobs.push_back(WriteJob{name, path, std::move(pieces), len,
					   max, ++gen, slot != NULL,
					   slot ? slot->hash : 0,
					   slot ? slot->len : 0});
		/* until the writer tells what it wrote, the file's content is
		   not known here: a smaller save of the name meanwhile is
		   written, never skipped as equal to an older text */
		if (slot)
			memset(slot, 0, sizeof(*slot));
		if (!wr.running) {
			if (wr.thr.joinable())
				wr.thr.join();
			wr.running = true;
			try {
				wr.thr = std::thread(writer_run);
			}
			catch (const std::system_error &) {
				/* no thread: written here */
				WriteJob j = std::move(wr.jobs.back());
				std::string text;

				wr.running = false;
				wr.jobs.pop_back();
				lock.unlock();
				text.reserve(len);
				for (const auto &p : j.pieces)
					text += *p;
				err = save_text(name, text.data(),
						text.size(), max);
				gen_ended(name, j.gen, !err);
				return err;
			}
		}
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	return 0;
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
	StorePieces pieces;

	try {
		pieces.push_back(
			std::make_shared<const std::string>(std::move(text)));
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	return store_save_pieces_async(name, std::move(pieces), max);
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

	return store_save_text_async(name, std::move(s), max);
}


/**
 * Wait until the writes of a file given to store_save_async() have ended
 *
 * @param name  File name, or NULL for every file
 */
void store_flush(const char *name)
{
	std::unique_lock<std::mutex> lock(wr.mtx);

	wr.cv.wait(lock, [name] {
		return name ? !job_of(name) && wr.busy != name : !wr.running;
	});
}


/* A file that goes: its waiting write is dropped, the one under way
   waited for */
static void writer_forget(const char *name, bool tell)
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
	wr.last.erase(name);
	lock.unlock();

	/* a text that is never written has ended too (a save that replaces
	   it tells once it is written itself) */
	if (dropped && tell) {
		gen_ended(name, dropped, false);
		tell_written(name);
	}
}


/* The data directory goes (the core ends): every write is finished */
static void writer_close(void)
{
	store_flush(NULL);
	if (wr.thr.joinable())
		wr.thr.join();

	std::lock_guard<std::mutex> lock(wr.mtx);
	wr.mq = (struct mqueue *)mem_deref(wr.mq);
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
	StoreCacheSlot *slot;
	int err;

	err = full_path(path, name);
	if (err)
		return err;

	/* a write still out would bring the file back */
	writer_forget(name);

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
	return save_pieces(name, std::move(pieces), STORE_UNBOUNDED, 0);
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
