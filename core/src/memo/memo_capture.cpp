/**
 * @file memo_capture.cpp  Voice clips: "memo.capture" and the finishing of
 *                         a capture into a clip file and an index entry
 *
 * Core thread only.
 */
#include <errno.h>
#include <new>
#include <string.h>
#include <time.h>
#include "audio/audio.h"
#include "sip/call.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "runtime/settings.h"
#include "runtime/store.h"
#include "memo/memo_int.h"


// Records a call on request and turns the recording into a clip file with an index entry.
// cmd_memo_capture puts a pending capture on pendl and starts its timer; the timer or the closing
// of the call, whichever is first, leads through finish_now and finish_clip to make_clip. The
// destructor of the pending capture stops the stream, so releasing it is enough to abandon a
// capture, as memo_captures_drop does.
enum { CAPTURE_MS = MEMO_SECONDS * 1000 };

/* One call being captured; holds a reference to the stream's state, so
   the buffers outlive the call's audio object */
struct pending {
	struct le le;
	char call[MEMO_ID_MAX + 1];
	char number[64];
	bool outgoing;
	time_t at;               /* capture start [Unix s] */
	struct memo_stream *ms;
	struct tmr tmr;
};

// The list carries the one reference to each pending capture, given up by finish_now or
// list_flush.
static struct list pendl;


// Also runs for a capture that never reached the list or was already unlinked; cancelling and
// unlinking again does no harm.
static void pending_destructor(void *arg)
{
	struct pending *p = (struct pending *)arg;

	tmr_cancel(&p->tmr);
	list_unlink(&p->le);
	if (p->ms)
		memo_stream_stop(p->ms);
	mem_deref(p->ms);
}


static struct pending *pending_find(const char *call)
{
	for (struct le *le = pendl.head; le; le = le->next) {
		struct pending *p = (struct pending *)le->data;
		if (!str_cmp(p->call, call))
			return p;
	}

	return NULL;
}


// A missing setting or one that is not a boolean counts as false, so recording needs an explicit
// true.
static bool setting_true(const char *key)
{
	const struct odict_entry *e = settings_get(key);

	return e && e->type == ODICT_BOOL && e->u.boolean;
}


static int entry_new(struct odict **ep, const struct pending *p,
		     size_t frames, char *id, size_t idsz)
{
	struct odict *e = NULL;
	char file[MEMO_ID_MAX + 8];
	struct tm tm;
	int err;

	if (!gmtime_r(&p->at, &tm))
		return EINVAL;

	// UTC start time plus 32 random bits, so that clips begun in the same second get different
	// ids; at 24 characters it fits MEMO_ID_MAX.
	re_snprintf(id, idsz, "%04d%02d%02d-%02d%02d%02d-%08x",
		    tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
		    tm.tm_min, tm.tm_sec, rand_u32());
	re_snprintf(file, sizeof(file), "%s.opus", id);

	err = odict_alloc(&e, 8);
	if (err)
		return err;
	err |= odict_entry_add(e, "id", ODICT_STRING, id);
	err |= odict_entry_add(e, "call", ODICT_STRING, p->call);
	err |= odict_entry_add(e, "number", ODICT_STRING, p->number);
	err |= odict_entry_add(e, "dir", ODICT_STRING,
			       p->outgoing ? "out" : "in");
	err |= odict_entry_add(e, "at", ODICT_INT, (int64_t)p->at);
	// Rounds to the nearest second: 8000 frames give 1, 23999 give 1 and 24000 give 2.
	err |= odict_entry_add(e, "seconds", ODICT_INT,
			       (int64_t)((frames + MEMO_RATE / 2) / MEMO_RATE));
	err |= odict_entry_add(e, "file", ODICT_STRING, file);
	if (err)
		mem_deref(e);
	else
		*ep = e;

	return err;
}


static void emit_clip(struct odict *entry, const char *path)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "memo.clip"))
		return;
	err  = odict_entry_add(ev, "clip", ODICT_OBJECT, entry);
	err |= odict_entry_add(ev, "path", ODICT_STRING, path);
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/* Interleave, write the file and add the entry; buffers already taken */
static void make_clip(const struct pending *p, const int16_t *stereo,
		      size_t frames)
{
	char path[STORE_PATH_MAX + 1], id[MEMO_ID_MAX + 1];
	struct odict *entry = NULL;
	int err;

	err = entry_new(&entry, p, frames, id, sizeof(id));
	if (err)
		return;

	re_snprintf(path, sizeof(path), "%s/%s.opus", memo_dir(), id);
	// The file is written before the index changes, so a failed write leaves no entry without a
	// file.
	err = memo_write_clip(path, stereo, frames);
	if (err) {
		warning("memo: %s: %m\n", path, err);
		mem_deref(entry);
		return;
	}

	info("memo: %s: clip %s (%zu ms)\n", p->call, id,
	     frames * 1000 / MEMO_RATE);

	(void)memo_index_rebuild(NULL, entry, NULL, NULL);
	// The index already holds the clip here, so whoever receives the link or the event can look it
	// up by id.
	calllog_clip(entry);
	emit_clip(entry, path);
	mem_deref(entry);
}


/* Stop the capture and turn both directions into a clip */
static void finish_clip(struct pending *p)
{
	std::vector<int16_t> near, far, stereo;
	uint32_t near_rate = 0, far_rate = 0;
	size_t nn, nf, n;

	try {
		// memo_resample is given only a bare pointer, so both buffers have the length of the
		// longest clip beforehand.
		std::vector<int16_t> l(MEMO_CLIP_FRAMES), r(MEMO_CLIP_FRAMES);

		memo_stream_take(p->ms, near, &near_rate, far, &far_rate);
		nn = memo_resample(near, near_rate, l.data());
		nf = memo_resample(far, far_rate, r.data());

		// One direction of at least half a second is enough; the clip is dropped only when both
		// are shorter.
		if (nn < MEMO_MIN_FRAMES && nf < MEMO_MIN_FRAMES) {
			info("memo: %s: too short for a clip\n", p->call);
			return;
		}

		// The longer direction sets the length and zeros fill the other. With 240000 near and
		// 100000 far frames, stereo gets 480000 values and the right channel is silent from frame
		// 100000 on.
		n = nn > nf ? nn : nf;
		stereo.assign(2 * n, 0);
		for (size_t i = 0; i < nn; i++)
			stereo[2 * i] = l[i];
		for (size_t i = 0; i < nf; i++)
			stereo[2 * i + 1] = r[i];
	}
	catch (const std::bad_alloc &) {
		warning("memo: %s: %m\n", p->call, ENOMEM);
		return;
	}

	make_clip(p, stereo.data(), n);
}


static void finish_now(struct pending *p)
{
	tmr_cancel(&p->tmr);
	// Taken off the list before the clip is made, so pending_find cannot return this capture while
	// the events sent on the way are handled.
	list_unlink(&p->le);
	finish_clip(p);
	mem_deref(p);
}


static void tmr_handler(void *arg)
{
	finish_now((struct pending *)arg);
}


int cmd_memo_capture(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	const char *number = odict_string(params, "number");
	struct memo_stream *ms;
	struct pending *p;
	struct call *call;
	int err;
	(void)resultp;

	if (!setting_true("calls.memo_allowed") ||
	    !setting_true("calls.memo_record")) {
		*codep = "off";
		return EPERM;
	}

	call = uag_call_find(odict_string(params, "call"));
	if (!call || call_state(call) == CALL_STATE_TERMINATED) {
		*codep = "no_call";
		return ENOENT;
	}

	ms = (struct memo_stream *)tap_consumer_state(call_audio(call), 1);
	if (!ms) {
		*codep = "no_audio";
		return ENOENT;
	}

	// A repeated request for a call already being captured succeeds without restarting it or
	// extending its time.
	if (pending_find(call_id(call)))
		return 0;

	p = (struct pending *)mem_zalloc(sizeof(*p), pending_destructor);
	if (!p)
		return ENOMEM;

	// Call id and number are copied, since the capture is finished without going back to the call
	// object.
	str_ncpy(p->call, call_id(call), sizeof(p->call));
	str_ncpy(p->number, str_isset(number) ? number :
		 call_peeruri(call), sizeof(p->number));
	p->outgoing = call_is_outgoing(call);
	p->at = time(NULL);
	// This reference belongs to the pending capture and is dropped by its destructor.
	p->ms = (struct memo_stream *)mem_ref(ms);
	tmr_init(&p->tmr);

	err = memo_stream_start(ms);
	if (err) {
		// The destructor cancels the timer and stops the stream, which is why both fields are set
		// up before the start is tried.
		mem_deref(p);
		return err;
	}

	list_append(&pendl, &p->le, p);
	tmr_start(&p->tmr, CAPTURE_MS, tmr_handler, p);
	info("memo: %s: capturing %d s\n", p->call, MEMO_SECONDS);

	return 0;
}


/**
 * The media library's event handler: a call that closes while captured
 * is finished at once
 */
void memo_call_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	struct pending *p;
	(void)arg;

	if (ev != BEVENT_CALL_CLOSED)
		return;

	// Calls without a capture find nothing here and are ignored.
	p = pending_find(call_id(bevent_get_call(event)));
	if (p)
		finish_now(p);
}


/** Drop every capture without making clips (module close) */
void memo_captures_drop(void)
{
	// list_flush releases each element, whose destructor cancels the timer and stops the stream;
	// the recorded audio is discarded.
	list_flush(&pendl);
}
