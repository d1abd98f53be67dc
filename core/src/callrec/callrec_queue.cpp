/**
 * @file callrec_queue.cpp  The recorder's queue and its writer thread
 *
 * Producers (media threads and the core thread) allocate one item, copy
 * their data and push it; the writer thread "callrec" takes the items in
 * order and does every file, Opus and cipher operation. At most 4000 items
 * wait; an item over that is dropped and counted for its recording. The
 * last item of a recorder closes its file, so closing never happens on a
 * media or core thread either.
 *
 * The writer works in batches, at a low priority: a call queues some 400
 * items a second, and waking the writer for each would cost a call more
 * than the encoding itself. A push wakes it only when a batch is full
 * (CR_BATCH items), when the queue was empty while the writer slept
 * without a time limit, or for a recorder's close; otherwise it looks
 * again at most 500 ms after it went to sleep. With nothing queued it
 * sleeps until the next item: no call recorded, no wake-up.
 */
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <re.h>
#include "baresip.h"

#include "audio/aref.h"
#include "callrec/callrec.h"
#include "callrec/callrec_int.h"

static struct {
	std::mutex mtx;
	std::condition_variable cv;     /* items for the writer */
	std::condition_variable idle;   /* the writer has nothing to do */
	std::thread thr;
	struct callrec_item *head;
	struct callrec_item *tail;
	unsigned count;
	bool started;
	bool run;
	bool hold;
	bool busy;
	bool parked;                    /* the writer sleeps with no limit */
	bool flush;                     /* take the queue now, full or not */
	uint64_t dropped;               /* since the start, all recordings */
} q;

enum {
	CR_BATCH = 128,                 /* items that wake the writer */
	CR_WRITER_NICE = 10,            /* the writer's nice value */
};


/** Microseconds of the monotonic clock; any thread */
uint64_t callrec_now_us(void)
{
	struct timespec ts;

	(void)clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}


/**
 * Allocate an item with room for its payload; it holds a reference to
 * the recorder. Any thread.
 *
 * @return The item, or NULL without memory (the item is lost)
 */
struct callrec_item *callrec_item_new(struct recorder *rec, uint16_t kind,
				      uint8_t sub, uint64_t t, size_t len)
{
	struct callrec_item *it;

	if (!rec)
		return NULL;

	it = (struct callrec_item *)malloc(sizeof(*it) + len);
	if (!it)
		return NULL;

	memset(it, 0, sizeof(*it));
	it->rec = (struct recorder *)aref_ref(rec);
	it->kind = kind;
	it->sub = sub;
	it->t = t;
	it->len = len;
	it->data = (uint8_t *)(it + 1);
	return it;
}


static void item_free(struct callrec_item *it)
{
	if (!it)
		return;
	aref_deref(it->rec);
	free(it);
}


/* mutex held: queue an item; wake the writer when it slept without a
 * limit (the first item after a quiet spell), for a full batch, or for
 * an item that must not wait (urgent) */
static void append(struct callrec_item *it, bool urgent)
{
	it->next = NULL;
	if (q.tail)
		q.tail->next = it;
	else
		q.head = it;
	q.tail = it;
	q.count++;
	if (urgent)
		q.flush = true;
	if (urgent || q.parked || q.count == CR_BATCH)
		q.cv.notify_one();
}


/**
 * Queue an item, or drop it and count the drop for its recording when
 * 4000 items wait. Any thread; never waits for the writer.
 */
void callrec_push(struct callrec_item *it)
{
	bool drop = false;

	if (!it)
		return;

	{
		std::lock_guard<std::mutex> lk(q.mtx);

		if (!q.started || q.count >= CR_QUEUE_MAX) {
			it->rec->drops++;
			q.dropped++;
			drop = true;
		}
		else {
			append(it, false);
		}
	}

	if (drop)
		item_free(it);
}


/**
 * Queue the recorder's close with the reference its tap state held.
 * Never dropped: the item was made with the recorder. Core thread.
 */
void callrec_push_close(struct recorder *rec)
{
	struct callrec_item *it;

	if (!rec)
		return;

	it = rec->close_item;
	rec->close_item = NULL;
	if (!it) {
		aref_deref(rec);
		return;
	}

	it->t = callrec_now_us();
	{
		std::lock_guard<std::mutex> lk(q.mtx);

		if (q.started) {
			/* the file is closed soon after its call */
			append(it, true);
			return;
		}
	}

	/* no writer (the recorder stopped first): close here */
	callrec_writer_close_now(rec);
	item_free(it);
}


/* Writer thread from here on */

void callrec_chunk(struct recorder *rec)
{
	int err;

	rec->last_write = callrec_now_us();
	if (rec->stopped || !rec->file.f)
		return;

	err = callrec_file_flush(&rec->file);
	if (err) {
		if (err != EPROTO)
			warning("callrec: write failed, recording stopped\n");
		rec->stopped = true;
	}
}


void callrec_record(struct recorder *rec, uint8_t kind, uint8_t sub,
		    uint64_t t, const uint8_t *p, size_t n)
{
	if (rec->stopped || !rec->file.f)
		return;

	if (callrec_file_append(&rec->file, kind, sub, t, p, n, NULL, 0))
		return;
	if (kind == CR_OPUS || kind == CR_RTP_RX || kind == CR_RTP_TX)
		rec->media = true;
	if (rec->file.len >= CR_CHUNK_BYTES)
		callrec_chunk(rec);
}


/**
 * Close a recording: end record and last chunk, close the file, delete
 * it when no media was ever written
 */
void callrec_writer_close_now(struct recorder *rec)
{
	if (rec->file.f && !rec->stopped) {
		callrec_record(rec, CR_END, 0, callrec_now_us(), NULL, 0);
		callrec_chunk(rec);
	}

	callrec_file_close(&rec->file);
	if (rec->tried && !rec->media)
		(void)unlink(rec->path);
	callrec_opus_free(rec);
	callrec_live_remove(rec->path);
}


static void open_file(struct recorder *rec)
{
	rec->tried = true;
	if (callrec_file_open(&rec->file, rec->path, callrec_key())) {
		warning("callrec: cannot start %s\n", rec->path);
		rec->stopped = true;
	}

	callrec_retain(rec->path);
}


static void process(struct callrec_item *it, uint32_t drops)
{
	struct recorder *rec = it->rec;

	if (!rec->tried && !rec->stopped && it->kind != CR_ITEM_CLOSE)
		open_file(rec);

	if (drops) {
		uint8_t b[4];

		callrec_put32(b, drops);
		callrec_record(rec, CR_DROPS, 0, it->t, b, sizeof(b));
	}

	if (it->kind == CR_ITEM_CLOSE) {
		callrec_writer_close_now(rec);
		return;
	}

	if (it->kind == CR_ITEM_AUDIO)
		callrec_opus_stage(rec, it);
	else
		callrec_record(rec, (uint8_t)it->kind, it->sub, it->t,
			       it->data, it->len);

	if (callrec_now_us() - rec->last_write > CR_CHUNK_US)
		callrec_chunk(rec);
}


/* The writer yields to every thread of normal priority: the media
 * threads and the core thread come first; the queue holds 10 s of a call */
static void lower_priority(void)
{
	struct sched_param sp;

	memset(&sp, 0, sizeof(sp));
	(void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &sp);
	(void)setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid),
			  CR_WRITER_NICE);
}


static void writer(void)
{
	std::unique_lock<std::mutex> lk(q.mtx);

	(void)pthread_setname_np(pthread_self(), "callrec");
	lower_priority();

	for (;;) {
		if (q.head && !q.hold &&
		    (q.count >= CR_BATCH || q.flush || !q.run)) {
			/* the whole queue as one batch */
			struct callrec_item *it = q.head;

			q.head = q.tail = NULL;
			q.count = 0;
			q.flush = false;
			q.busy = true;

			while (it) {
				struct callrec_item *next = it->next;
				/* drops are counted under the mutex */
				uint32_t drops = it->rec->drops;

				it->rec->drops = 0;
				lk.unlock();
				process(it, drops);
				item_free(it);
				lk.lock();
				it = next;
			}

			q.busy = false;
			if (!q.head)
				q.idle.notify_all();
			continue;
		}

		if (!q.run && !q.head)
			break;

		if (q.head || q.hold) {
			/* a batch is filling: take it in 500 ms at the latest */
			if (q.cv.wait_for(lk, std::chrono::milliseconds(
				    CR_WAIT_MS)) == std::cv_status::timeout)
				q.flush = true;
		}
		else {
			q.parked = true;
			q.cv.wait(lk);
			q.parked = false;
		}
	}
}


/** Start the writer thread; ENOMEM when it cannot be created */
int callrec_writer_start(void)
{
	std::lock_guard<std::mutex> lk(q.mtx);

	if (q.started)
		return 0;

	q.run = true;
	q.hold = false;
	try {
		q.thr = std::thread(writer);
	}
	catch (...) {
		q.run = false;
		return ENOMEM;
	}
	q.started = true;
	return 0;
}


/** Stop the writer: it writes out every queued item first, then ends */
void callrec_writer_stop(void)
{
	{
		std::lock_guard<std::mutex> lk(q.mtx);

		if (!q.started)
			return;
		q.run = false;
		q.hold = false;
		q.cv.notify_all();
	}

	q.thr.join();

	std::lock_guard<std::mutex> lk(q.mtx);
	q.started = false;
}


void callrec_hold_writer(bool hold)
{
	std::lock_guard<std::mutex> lk(q.mtx);

	q.hold = hold;
	q.cv.notify_all();
}


uint64_t callrec_dropped(void)
{
	std::lock_guard<std::mutex> lk(q.mtx);

	return q.dropped;
}


bool callrec_wait_idle(int timeout_ms)
{
	std::unique_lock<std::mutex> lk(q.mtx);

	/* the partial batch goes now */
	if (q.head) {
		q.flush = true;
		q.cv.notify_all();
	}

	return q.idle.wait_for(lk, std::chrono::milliseconds(timeout_ms),
			       [] { return !q.head && !q.busy; });
}
