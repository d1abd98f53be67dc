/**
 * @file store_test.cpp  State files: atomic saves, backups, skip cache,
 * failure reports, and a writer killed at random points
 */
#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "runtime/json.h"
#include "runtime/store.h"
#include "core_int.h"
#include "core_fixture.h"


class Store : public ::testing::Test {
protected:
	void SetUp() override
	{
		store_reset();
		store_set_dir(dir.path().c_str());
		core_event_handler_set(EventLog::handler, &events);
	}

	void TearDown() override
	{
		core_event_handler_set(NULL, NULL);
		store_set_dir(NULL);
	}

	static struct odict *obj(const std::string &text)
	{
		struct odict *o = NULL;

		EXPECT_EQ(0, json_decode_object(&o, text.data(), text.size(),
						16, 16));
		return o;
	}

	int save(const char *name, const std::string &text)
	{
		struct odict *o = obj(text);
		int err = store_save(name, o);

		mem_deref(o);
		return err;
	}

	std::string load(const char *name, int *errp = NULL)
	{
		struct odict *o = NULL;
		int err = store_load(name, &o);
		std::string r;

		if (errp)
			*errp = err;
		if (!err) {
			char *s = NULL;
			EXPECT_EQ(0, json_encode_text(&s, o));
			r = s;
			mem_deref(s);
		}
		mem_deref(o);
		return r;
	}

	static ino_t inode(const std::string &path)
	{
		struct stat st;

		return stat(path.c_str(), &st) ? 0 : st.st_ino;
	}

	TempDir dir;
	EventLog events;
};


TEST_F(Store, SavesOnlyChangedContentAndKeepsTheLastVersion)
{
	const std::string path = dir.file("state.json");

	ASSERT_EQ(0, save("state.json", "{\"a\":1}"));
	const ino_t first = inode(path);

	ASSERT_EQ(0, save("state.json", "{\"a\":1}"));
	EXPECT_EQ(first, inode(path));  /* not rewritten */
	EXPECT_NE(0, access((path + ".bak").c_str(), F_OK));

	ASSERT_EQ(0, save("state.json", "{\"a\":2}"));
	EXPECT_EQ("{\"a\":2}", read_text(path));
	EXPECT_EQ("{\"a\":1}", read_text(path + ".bak"));
	EXPECT_NE(0, access((path + ".tmp").c_str(), F_OK));

	/* deleted by hand: the same content is written again */
	ASSERT_EQ(0, unlink(path.c_str()));
	ASSERT_EQ(0, save("state.json", "{\"a\":2}"));
	EXPECT_EQ("{\"a\":2}", read_text(path));

	struct stat st;
	ASSERT_EQ(0, stat(path.c_str(), &st));
	EXPECT_EQ(0600u, st.st_mode & 0777);
}


TEST_F(Store, DamagedFileFallsBackToItsBackup)
{
	const std::string path = dir.file("s.json");
	int err;

	ASSERT_EQ(0, save("s.json", "{\"v\":\"old\"}"));
	ASSERT_EQ(0, save("s.json", "{\"v\":\"new\"}"));

	for (const char *damage : {"", "{\"v\":\"ne", "[1]"}) {
		write_text(path, damage);

		EXPECT_EQ("{\"v\":\"old\"}", load("s.json", &err)) << damage;
		EXPECT_EQ(0, err);
		/* the good copy is back in place */
		EXPECT_EQ("{\"v\":\"old\"}", read_text(path));
	}

	/* a missing file with a backup: the backup */
	ASSERT_EQ(0, unlink(path.c_str()));
	EXPECT_EQ("{\"v\":\"old\"}", load("s.json", &err));

	/* nothing usable */
	write_text(path, "");
	write_text(path + ".bak", "{");
	load("s.json", &err);
	EXPECT_EQ(EBADMSG, err);

	load("none.json", &err);
	EXPECT_EQ(ENOENT, err);
}


/* A file over the size limit is never parsed: it is set aside whole as
   "<file>.oversize", reported, and the backup is used when it is good */
TEST_F(Store, OversizedFileIsSetAsideUnread)
{
	const std::string path = dir.file("big.json");
	/* valid JSON, so only the size can refuse it */
	const std::string big = "{\"v\":\"" +
		std::string(STORE_FILE_MAX, 'x') + "\"}";
	int err;

	/* no backup: nothing loads, the name is free for the next save */
	write_text(path, big);
	events.clear();
	EXPECT_EQ("", load("big.json", &err));
	EXPECT_EQ(EFBIG, err);
	EXPECT_EQ(big, read_text(path + ".oversize"));
	EXPECT_NE(0, access(path.c_str(), F_OK));
	auto ev = events.named("store.error");
	ASSERT_EQ(1u, ev.size());
	EXPECT_NE(std::string::npos, ev[0].find("\"file\":\"big.json\""))
		<< ev[0];
	EXPECT_NE(std::string::npos, ev[0].find("too large")) << ev[0];
	ASSERT_EQ(0, save("big.json", "{\"v\":\"fresh\"}"));
	EXPECT_EQ("{\"v\":\"fresh\"}", load("big.json", &err));

	/* a good backup takes its place; the oversized file is kept aside */
	ASSERT_EQ(0, save("big.json", "{\"v\":\"newer\"}"));
	write_text(path, big + " ");
	EXPECT_EQ("{\"v\":\"fresh\"}", load("big.json", &err));
	EXPECT_EQ(0, err);
	EXPECT_EQ("{\"v\":\"fresh\"}", read_text(path));
	EXPECT_EQ(big + " ", read_text(path + ".oversize"));

	/* an oversized backup is no good copy either */
	write_text(path, "{");
	write_text(path + ".bak", big);
	load("big.json", &err);
	EXPECT_EQ(EBADMSG, err);

	/* exactly the limit still loads */
	const std::string edge = std::string(STORE_FILE_MAX - 9, ' ') +
		"{\"v\":\"y\"}";
	ASSERT_EQ((size_t)STORE_FILE_MAX, edge.size());
	write_text(path, edge);
	EXPECT_EQ("{\"v\":\"y\"}", load("big.json", &err));
	EXPECT_EQ(0, err);
}


/* No save makes a file over the limit: the save fails and is reported, the
   file on disk stays as it was */
TEST_F(Store, SaveOverTheLimitFailsAndKeepsTheFile)
{
	const std::string path = dir.file("s.json");
	int err;

	ASSERT_EQ(0, save("s.json", "{\"v\":\"small\"}"));
	events.clear();
	struct odict *o = NULL;
	ASSERT_EQ(0, odict_alloc(&o, 4));
	ASSERT_EQ(0, odict_entry_add(o, "v", ODICT_STRING,
				     std::string(STORE_FILE_MAX, 'z').c_str()));
	EXPECT_EQ(EFBIG, store_save("s.json", o));
	mem_deref(o);
	EXPECT_EQ("{\"v\":\"small\"}", read_text(path));
	EXPECT_EQ("{\"v\":\"small\"}", load("s.json", &err));
	EXPECT_EQ(1u, events.named("store.error").size());
}


/* A store that gives its own bound saves and loads past the default one;
   the default bound still holds for every other file */
TEST_F(Store, OwnBoundAndUnboundedFiles)
{
	const std::string big(STORE_FILE_MAX + 1024, 'u');
	struct odict *o = NULL, *back = NULL;

	ASSERT_EQ(0, odict_alloc(&o, 4));
	ASSERT_EQ(0, odict_entry_add(o, "v", ODICT_STRING, big.c_str()));
	events.clear();
	EXPECT_EQ(0, store_save_max("u.json", o, STORE_UNBOUNDED));
	ASSERT_EQ(0, store_load_max("u.json", &back, STORE_UNBOUNDED));
	EXPECT_EQ(big, odict_string(back, "v"));
	mem_deref(back);
	EXPECT_TRUE(events.named("store.error").empty());

	/* a bound of its own: over it, the save fails like the default */
	EXPECT_EQ(EFBIG, store_save_max("small.json", o, 1024));
	EXPECT_EQ(ENOENT, store_load_max("small.json", &back, 1024));
	mem_deref(o);
}


/* Unsent operations in their own file: the revision rises only with new
   content, and at load the file is used only when it is newer than the
   copy of the large file */
TEST_F(Store, QueueFileRevisions)
{
	struct StoreQueue q = {};
	struct odict *o = NULL;
	auto qsave = [&](const char *text) {
		struct odict *c = obj(text);
		int err = store_queue_save(&q, "q.json", c);

		mem_deref(c);
		return err;
	};

	ASSERT_EQ(0, qsave("{\"version\":1,\"ops\":[1]}"));
	EXPECT_EQ(1u, q.rev);
	ASSERT_EQ(0, qsave("{\"version\":1,\"ops\":[1]}"));
	EXPECT_EQ(1u, q.rev);
	ASSERT_EQ(0, qsave("{\"version\":1,\"ops\":[1,2]}"));
	EXPECT_EQ(2u, q.rev);
	EXPECT_EQ("{\"version\":1,\"ops\":[1,2],\"rev\":2}", load("q.json"));

	const struct {
		int64_t main_rev;
		int err;
		uint64_t rev;
	} rows[] = {
		{STORE_NO_MAIN, 0, 2},  /* no large file: the file */
		{1, 0, 2},          /* the large file could not be written */
		{2, ESTALE, 2},     /* the same queue: the large file's */
		{3, ESTALE, 3},     /* the small file could not be written */
	};
	for (const auto &r : rows) {
		struct StoreQueue l = {};

		EXPECT_EQ(r.err, store_queue_load(&l, "q.json", 1, "main.json",
						  r.main_rev, &o))
			<< r.main_rev;
		EXPECT_EQ(r.rev, l.rev) << r.main_rev;
		EXPECT_EQ(!r.err, o != nullptr) << r.main_rev;
		o = (struct odict *)mem_deref(o);
	}

	struct StoreQueue none = {};
	EXPECT_EQ(ENOENT, store_queue_load(&none, "missing.json", 1,
					   "main.json", 4, &o));
	EXPECT_EQ(4u, none.rev);

	/* another version is not read, but its revision is passed */
	struct StoreQueue other = {};
	EXPECT_EQ(EPROTO, store_queue_load(&other, "q.json", 2, "main.json",
					   STORE_NO_MAIN, &o));
	EXPECT_EQ(nullptr, o);
	EXPECT_EQ(2u, other.rev);
}


/* A large file without a revision was written by an older version that
   knew nothing of the queue file: whatever the files' times say (a
   restore, a copy of the profile, a touched file), the queue file is
   handed to its module, which lays over the large file what it does not
   show done; the times decide nothing */
TEST_F(Store, QueueFileAndALargeFileOfAnOlderVersion)
{
	struct StoreQueue q = {};
	struct odict *o = NULL, *c = obj("{\"version\":1,\"ops\":[1]}");
	struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
	struct timespec future[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};

	ASSERT_EQ(0, save("main.json", "{\"ops\":[]}"));
	ASSERT_EQ(0, store_queue_save(&q, "q.json", c));
	mem_deref(c);

	for (bool main_later : {false, true}) {
		struct StoreQueue l = {};

		ASSERT_EQ(0, utimensat(AT_FDCWD,
				       dir.file(main_later ? "q.json" :
						"main.json").c_str(),
				       past, 0));
		ASSERT_EQ(0, utimensat(AT_FDCWD,
				       dir.file(main_later ? "main.json" :
						"q.json").c_str(),
				       future, 0));
		EXPECT_EQ(0, store_queue_load(&l, "q.json", 1, "main.json", 0,
					      &o)) << main_later;
		EXPECT_NE(nullptr, o);
		EXPECT_EQ(1u, l.rev);
		o = (struct odict *)mem_deref(o);
	}

	/* a large file of this version holding that revision: not read */
	struct StoreQueue d = {};
	EXPECT_EQ(ESTALE, store_queue_load(&d, "q.json", 1, "main.json", 1,
					   &o));
	EXPECT_EQ(nullptr, o);
	EXPECT_EQ(1u, d.rev);
}


/* The revision is read from the queue file's end: a queue the large file
   outranks is not parsed, so a large one costs the start nothing; a file
   whose end is not a revision is read whole */
TEST_F(Store, QueueFileRevisionReadFromItsEnd)
{
	struct odict *o = NULL;
	struct StoreQueue l = {};

	write_text(dir.file("q.json"), "{\"version\":1,\"ops\":[!damaged!],\"rev\":7}");
	EXPECT_EQ(ESTALE, store_queue_load(&l, "q.json", 1, "main.json", 7,
					   &o));
	EXPECT_EQ(7u, l.rev);

	/* newer: parsed, and a damaged file without a backup fails */
	EXPECT_NE(0, store_queue_load(&l, "q.json", 1, "main.json", 6, &o));
	EXPECT_EQ(nullptr, o);

	/* no revision at its end: the whole file decides */
	write_text(dir.file("q.json"), "{\"rev\":9,\"version\":1,\"ops\":[]}");
	EXPECT_EQ(ESTALE, store_queue_load(&l, "q.json", 1, "main.json", 9,
					   &o));
	EXPECT_EQ(0, store_queue_load(&l, "q.json", 1, "main.json", 8, &o));
	EXPECT_NE(nullptr, o);
	mem_deref(o);
}


/* A large file written by the store's thread: the writes of one name keep
   their order and the latest text given is the one on disk once they are
   done; a removal drops a write still waiting */
TEST_F(Store, WriterThreadKeepsTheLatestText)
{
	const size_t big = STORE_ASYNC_MIN + 1000;
	auto text = [&](char c) {
		return "{\"v\":\"" + std::string(big, c) + "\"}";
	};
	auto pieces = [&](char c) {
		StorePieces p;
		const std::string t = text(c);

		/* in three pieces, shared as a module keeps them */
		p.push_back(std::make_shared<const std::string>(t.substr(0, 7)));
		p.push_back(std::make_shared<const std::string>(
			t.substr(7, t.size() - 9)));
		p.push_back(std::make_shared<const std::string>(
			t.substr(t.size() - 2)));
		return p;
	};

	for (char c : {'a', 'b', 'c', 'd'})
		ASSERT_EQ(0, store_save_pieces_async("big.json", pieces(c),
						     STORE_UNBOUNDED));
	store_flush("big.json");
	EXPECT_EQ(text('d'), read_text(dir.file("big.json")));
	EXPECT_NE(0, access(dir.file("big.json.tmp").c_str(), F_OK));

	/* a small text goes after the writes before it */
	ASSERT_EQ(0, store_save_pieces_async("big.json", pieces('e'),
					     STORE_UNBOUNDED));
	std::string small = "{\"v\":1}";
	ASSERT_EQ(0, store_save_text_async("big.json", std::move(small),
					   STORE_UNBOUNDED));
	store_flush(NULL);
	EXPECT_EQ("{\"v\":1}", read_text(dir.file("big.json")));

	/* removed: nothing given before brings it back */
	ASSERT_EQ(0, store_save_pieces_async("big.json", pieces('f'),
					     STORE_UNBOUNDED));
	ASSERT_EQ(0, store_remove("big.json"));
	store_flush(NULL);
	EXPECT_NE(0, access(dir.file("big.json").c_str(), F_OK));
}


/* A small text saved while the writer's write of a large one has ended
   but not yet been told to the core thread (its loop has not run) is
   written, not skipped as equal to the text saved before the large one:
   the latest text given is the one on disk */
TEST_F(Store, SmallSaveAfterALargeWriteIsNeverSkipped)
{
	const std::string big = "{\"v\":\"" +
		std::string(STORE_ASYNC_MIN + 1000, 'b') + "\"}";
	std::string small = "{\"v\":1}", again = small, text = big;

	ASSERT_EQ(0, store_save_text_async("f.json", std::move(small),
					   STORE_UNBOUNDED));
	ASSERT_EQ(0, store_save_text_async("f.json", std::move(text),
					   STORE_UNBOUNDED));
	store_flush("f.json");
	ASSERT_EQ(big, read_text(dir.file("f.json")));

	ASSERT_EQ(0, store_save_text_async("f.json", std::move(again),
					   STORE_UNBOUNDED));
	EXPECT_EQ("{\"v\":1}", read_text(dir.file("f.json")));
}


static std::vector<std::string> written_names;

static void written_h(const char *name, void *arg)
{
	(void)arg;
	written_names.push_back(name);
}


/* A journal given in pieces gets its revision after them, moves it only
   when its module says the content changed, and is written by the writer
   thread whatever its size: its module learns when the write of the text
   it gave has ended, and until then store_ended() says it has not */
TEST_F(Store, QueueFileFromPiecesWrittenByTheWriter)
{
	struct StoreQueue q = {0, 0, 0};
	const std::string body(STORE_ASYNC_MIN + 1000, 'j');
	auto pieces = [&](const std::string &v) {
		StorePieces p;

		p.push_back(std::make_shared<const std::string>(
			"{\"version\":1,\"ops\":[\""));
		p.push_back(std::make_shared<const std::string>(v));
		p.push_back(std::make_shared<const std::string>("\"]"));
		return p;
	};
	struct odict *o = NULL;

	written_names.clear();
	store_written_add(written_h, NULL);

	/* small: by the writer too */
	ASSERT_EQ(0, store_queue_save_pieces(&q, "q.json", pieces("a"), true));
	EXPECT_EQ(1u, q.rev);
	store_flush("q.json");
	for (int i = 0; i < 200 && store_ended("q.json") < store_given("q.json");
	     i++)
		loop_spin();
	EXPECT_EQ("{\"version\":1,\"ops\":[\"a\"],\"rev\":1}",
		  read_text(dir.file("q.json")));
	EXPECT_EQ(store_given("q.json"), store_ended("q.json"));
	EXPECT_EQ(store_given("q.json"), store_written("q.json"));

	/* the same content keeps its revision */
	ASSERT_EQ(0, store_queue_save_pieces(&q, "q.json", pieces("a"),
					     false));
	EXPECT_EQ(1u, q.rev);

	/* large: on its way until the writer tells */
	ASSERT_EQ(0, store_queue_save_pieces(&q, "q.json", pieces(body),
					     true));
	EXPECT_EQ(2u, q.rev);
	const uint64_t gen = store_given("q.json");
	EXPECT_LT(store_ended("q.json"), gen);
	store_flush("q.json");
	for (int i = 0; i < 200 && store_ended("q.json") < gen; i++)
		loop_spin();
	EXPECT_EQ(gen, store_ended("q.json"));
	EXPECT_EQ(gen, store_written("q.json"));
	EXPECT_NE(written_names.end(), std::find(written_names.begin(),
						 written_names.end(),
						 std::string("q.json")));
	EXPECT_EQ("{\"version\":1,\"ops\":[\"" + body + "\"],\"rev\":2}",
		  read_text(dir.file("q.json")));

	/* read back as the journal of a large file of revision 1 */
	EXPECT_EQ(0, store_queue_load(&q, "q.json", 1, "main.json", 1, &o));
	EXPECT_EQ(2u, q.rev);
	mem_deref(o);

	store_written_remove(written_h, NULL);
}


/* The writer's write of a large file held until the test lets it go */
static struct {
	std::mutex mtx;
	std::condition_variable cv;
	std::string file;        /* held: a path ending so */
	bool held, go;
} hold;

static void hold_h(const char *path, const char *event, const char *text,
		   size_t len)
{
	const std::string p(path);
	(void)text;
	(void)len;

	if (strcmp(event, "write") || p.size() < hold.file.size() ||
	    p.compare(p.size() - hold.file.size(), hold.file.size(),
		      hold.file))
		return;

	std::unique_lock<std::mutex> lock(hold.mtx);
	hold.held = true;
	hold.cv.notify_all();
	hold.cv.wait(lock, [] { return hold.go; });
}


/* A save that brings a large file back under the writer's size while the
   writer still writes the large text does not wait for that write: it
   goes after it, and the latest text is the one on disk. A file the
   writer does not hold is written at once meanwhile. */
TEST_F(Store, SmallSaveNeverWaitsForTheWriter)
{
	const std::string big = "{\"v\":\"" +
		std::string(STORE_ASYNC_MIN + 1000, 'b') + "\"}";
	std::string text = big, small = "{\"v\":1}";
	bool let_go_by_watchdog = false;

	hold.file = "/f.json";
	hold.held = hold.go = false;
	store_set_hold_handler(hold_h);
	ASSERT_EQ(0, store_save_text_async("f.json", std::move(text),
					   STORE_UNBOUNDED));
	{
		std::unique_lock<std::mutex> lock(hold.mtx);
		ASSERT_TRUE(hold.cv.wait_for(lock, std::chrono::seconds(10),
					     [] { return hold.held; }));
	}

	/* a save that waited for the held write would be let go only by
	   the watchdog */
	std::thread watchdog([&] {
		std::unique_lock<std::mutex> lock(hold.mtx);
		if (!hold.cv.wait_for(lock, std::chrono::seconds(5),
				      [] { return hold.go; })) {
			let_go_by_watchdog = true;
			hold.go = true;
			hold.cv.notify_all();
		}
	});
	EXPECT_EQ(0, store_save_text_async("f.json", std::move(small),
					   STORE_UNBOUNDED));
	EXPECT_EQ(0, save("other.json", "{\"o\":1}"));
	EXPECT_EQ("{\"o\":1}", read_text(dir.file("other.json")));
	{
		std::lock_guard<std::mutex> lock(hold.mtx);
		EXPECT_FALSE(let_go_by_watchdog);
		hold.go = true;
		hold.cv.notify_all();
	}
	watchdog.join();
	store_set_hold_handler(NULL);

	store_flush("f.json");
	EXPECT_EQ("{\"v\":1}", read_text(dir.file("f.json")));
	EXPECT_EQ(big, read_text(dir.file("f.json.bak")));
	EXPECT_EQ(store_given("f.json"), store_written("f.json"));
	EXPECT_EQ(0, store_state("f.json"));
}


/* A text that cannot be written is owed: the store writes it by itself
   once the folder takes it, a newer text of its name replaces it, and the
   application hears of the failure and, once, of the file written again.
   A large text the writer could not write is owed the same way. */
TEST_F(Store, OwedTextIsWrittenOnceTheFolderTakesIt)
{
	const std::string blocker = dir.file("s.json.tmp");
	const std::string big = "{\"v\":\"" +
		std::string(STORE_ASYNC_MIN + 10, 'g') + "\"}";
	auto saved_events = [&] { return events.named("store.saved"); };

	ASSERT_EQ(0, mkdir(blocker.c_str(), 0700));
	EXPECT_EQ(EISDIR, save("s.json", "{\"a\":1}"));
	EXPECT_EQ(EISDIR, store_state("s.json"));
	EXPECT_EQ(EISDIR, save("s.json", "{\"a\":2}"));
	const auto errs = events.named("store.error");
	ASSERT_EQ(1u, errs.size());
	EXPECT_NE(std::string::npos, errs[0].find("\"op\":\"save\""))
		<< errs[0];
	EXPECT_NE(std::string::npos, errs[0].find("\"what\":\"other\""))
		<< errs[0];

	/* nothing is tried while the folder refuses */
	ASSERT_EQ(0, rmdir(blocker.c_str()));
	for (int i = 0; i < 250 && saved_events().empty(); i++)
		loop_spin();
	ASSERT_EQ(1u, saved_events().size());
	EXPECT_EQ("{\"ev\":\"store.saved\",\"file\":\"s.json\","
		  "\"what\":\"other\"}", saved_events()[0]);
	EXPECT_EQ("{\"a\":2}", read_text(dir.file("s.json")));
	EXPECT_EQ(0, store_state("s.json"));

	/* by the writer: the same */
	ASSERT_EQ(0, mkdir(dir.file("g.json.tmp").c_str(), 0700));
	std::string text = big;
	ASSERT_EQ(0, store_save_text_async("g.json", std::move(text),
					   STORE_UNBOUNDED));
	store_flush("g.json");
	EXPECT_EQ(EISDIR, store_state("g.json"));
	ASSERT_EQ(0, rmdir(dir.file("g.json.tmp").c_str()));
	EXPECT_EQ(0, store_settle("g.json"));
	EXPECT_EQ(big, read_text(dir.file("g.json")));
	EXPECT_EQ(2u, saved_events().size());

	/* a text saved again as it is, after a failure, is written: what
	   failed is not taken for what is on disk */
	ASSERT_EQ(0, mkdir(blocker.c_str(), 0700));
	EXPECT_EQ(EISDIR, save("s.json", "{\"a\":3}"));
	ASSERT_EQ(0, rmdir(blocker.c_str()));
	EXPECT_EQ(0, save("s.json", "{\"a\":3}"));
	EXPECT_EQ("{\"a\":3}", read_text(dir.file("s.json")));
}


/* At quit every owed text is tried once more; a file that still cannot
   be written is said lost, whatever the report's interval */
TEST_F(Store, QuitWritesOwedTextsOrSaysWhichAreLost)
{
	ASSERT_EQ(0, mkdir(dir.file("a.json.tmp").c_str(), 0700));
	ASSERT_EQ(0, mkdir(dir.file("b.json.tmp").c_str(), 0700));
	EXPECT_NE(0, save("a.json", "{\"a\":1}"));
	EXPECT_NE(0, save("b.json", "{\"b\":1}"));
	ASSERT_EQ(0, rmdir(dir.file("a.json.tmp").c_str()));
	events.clear();

	store_quit();
	EXPECT_EQ("{\"a\":1}", read_text(dir.file("a.json")));
	EXPECT_NE(0, access(dir.file("b.json").c_str(), F_OK));
	const auto errs = events.named("store.error");
	ASSERT_EQ(1u, errs.size());
	EXPECT_NE(std::string::npos, errs[0].find("\"file\":\"b.json\""));
	EXPECT_EQ(1u, events.named("store.saved").size());
}


/* A file found damaged at load, whose latest changes may be lost, is told
   once a start, after the core is ready; a missing file is no damage. The
   first save that works tells the file written again. */
TEST_F(Store, DamagedFilesAreToldOnceTheCoreIsReady)
{
	ASSERT_EQ(0, save("s.json", "{\"v\":1}"));
	ASSERT_EQ(0, save("s.json", "{\"v\":2}"));
	write_text(dir.file("s.json"), "{\"v\":");
	write_text(dir.file("t.json"), "");
	events.clear();
	store_reset();

	store_set_ready(false);
	EXPECT_EQ("{\"v\":1}", load("s.json"));
	int err = 0;
	load("t.json", &err);
	EXPECT_EQ(EBADMSG, err);
	load("none.json", &err);
	EXPECT_EQ(ENOENT, err);
	EXPECT_TRUE(events.named("store.error").empty());

	store_set_ready(true);
	auto errs = events.named("store.error");
	ASSERT_EQ(2u, errs.size());
	for (const std::string &e : errs)
		EXPECT_NE(std::string::npos, e.find("\"op\":\"load\"")) << e;
	EXPECT_NE(std::string::npos, errs[0].find("\"file\":\"s.json\""));
	EXPECT_NE(std::string::npos, errs[1].find("\"file\":\"t.json\""));

	/* once a start */
	write_text(dir.file("s.json"), "{");
	load("s.json");
	EXPECT_EQ(2u, events.named("store.error").size());

	EXPECT_EQ(0, save("t.json", "{\"t\":1}"));
	const auto saved = events.named("store.saved");
	ASSERT_EQ(1u, saved.size());
	EXPECT_NE(std::string::npos, saved[0].find("\"file\":\"t.json\""));
}


TEST_F(Store, NamesAndFolders)
{
	struct odict *o = NULL;
	int err;

	ASSERT_EQ(0, save("prov/config.json", "{\"r\":1}"));
	EXPECT_EQ("{\"r\":1}", load("prov/config.json"));

	struct stat st;
	ASSERT_EQ(0, stat(dir.file("prov").c_str(), &st));
	EXPECT_EQ(0700u, st.st_mode & 0777);

	for (const char *bad : {"", "../x.json", "a/../../x.json", ".."}) {
		EXPECT_EQ(ENOENT, save(bad, "{}")) << bad;
		EXPECT_EQ(ENOENT, store_load(bad, &o)) << bad;
		EXPECT_EQ(ENOENT, store_remove(bad)) << bad;
	}

	const std::string longname(1100, 'n');
	EXPECT_EQ(ENAMETOOLONG, save(longname.c_str(), "{}"));

	store_set_dir("");
	EXPECT_EQ(ENOENT, save("x.json", "{}"));
	store_set_dir(dir.path().c_str());

	ASSERT_EQ(0, save("gone.json", "{\"a\":1}"));
	ASSERT_EQ(0, save("gone.json", "{\"a\":2}"));
	EXPECT_EQ(0, store_remove("gone.json"));
	EXPECT_NE(0, access(dir.file("gone.json").c_str(), F_OK));
	EXPECT_NE(0, access(dir.file("gone.json.bak").c_str(), F_OK));
	EXPECT_EQ(0, store_remove("gone.json"));
	load("gone.json", &err);
	EXPECT_EQ(ENOENT, err);
}


TEST_F(Store, FailedSavesAreReportedAtMostEvery30Seconds)
{
	/* a folder where the temporary file should go makes every write
	   fail, also for root */
	ASSERT_EQ(0, mkdir(dir.file("s.json.tmp").c_str(), 0700));

	EXPECT_NE(0, save("s.json", "{\"a\":1}"));
	EXPECT_NE(0, save("s.json", "{\"a\":2}"));

	const auto errs = events.named("store.error");
	ASSERT_EQ(1u, errs.size());
	EXPECT_NE(std::string::npos, errs[0].find("\"file\":\"s.json\""));
	EXPECT_NE(std::string::npos, errs[0].find("\"message\":\""));
	EXPECT_NE(0, access(dir.file("s.json").c_str(), F_OK));

	/* the limit is per file: another failing file is reported at once */
	ASSERT_EQ(0, mkdir(dir.file("t.json.tmp").c_str(), 0700));
	EXPECT_NE(0, save("t.json", "{\"a\":1}"));
	EXPECT_NE(0, save("s.json", "{\"a\":3}"));
	const auto all = events.named("store.error");
	ASSERT_EQ(2u, all.size());
	EXPECT_NE(std::string::npos, all[1].find("\"file\":\"t.json\""));

	/* on a clock of our own: quiet for 30 s, then reported again */
	static uint64_t now;
	now = 1000000;
	store_set_clock([]() -> uint64_t { return now; });
	store_reset();
	const size_t n0 = events.named("store.error").size();
	struct { uint64_t at; size_t reports; } steps[] = {
		{1000000, 1}, {1029999, 1}, {1030000, 2}, {1040000, 2},
		{1060000, 3},
	};
	for (const auto &st : steps) {
		now = st.at;
		EXPECT_NE(0, save("s.json", "{\"a\":3}"));
		EXPECT_EQ(n0 + st.reports, events.named("store.error").size())
			<< "at " << st.at;
	}
	store_set_clock(nullptr);
}


/* A writer saving ever-changing content is killed at random points; the
   state file must parse every time. */
TEST_F(Store, KilledWriterNeverLeavesABrokenFile)
{
	std::mt19937 rng(1234);
	const std::string path = dir.file("crash.json");
	unsigned kills = 0;

	ASSERT_EQ(0, save("crash.json", "{\"n\":0}"));

	while (kills < 200) {
		const unsigned delay = rng() % 3000;  /* [us] */
		pid_t pid = fork();

		ASSERT_GE(pid, 0);
		if (pid == 0) {
			store_reset();
			for (unsigned n = 1;; n++) {
				std::string text = "{\"n\":" +
					std::to_string(n) + ",\"pad\":\"" +
					std::string(n % 5000, 'x') + "\"}";
				save("crash.json", text);
			}
		}

		usleep(delay);
		kill(pid, SIGKILL);
		waitpid(pid, NULL, 0);
		++kills;

		struct odict *o = NULL;
		const std::string text = read_text(path);
		ASSERT_EQ(0, json_decode_object(&o, text.data(), text.size(),
						32, 16))
			<< "after kill " << kills << ": " << text.substr(0, 80);
		mem_deref(o);
	}
}
