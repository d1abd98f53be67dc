/**
 * @file vmstore_rec.cpp  Visual voicemail: the greeting recorder, WAV
 * import and the 8 kHz draft
 *
 * The recorder takes 48 kHz mono from the configured source into a buffer
 * allocated once per recording (120 s); the source's frame and error
 * callbacks run on its thread and share the buffer, count, peak and error
 * text with the core thread under the recorder mutex. The core thread
 * reads the buffer without the mutex only after releasing the source,
 * which joins its thread.
 *
 * States: idle -> recording -> idle (stop, the 120 s limit: "ready" or
 * "error"; a source error: "error" with its text).
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <mutex>
#include <new>
#include "baresip.h"
#include "audio/audio.h"
#include "audio/audrv.h"
#include "audio/wav.h"
#include "core_int.h"
#include "vmstore/vmstore.h"
#include "vmstore_int.h"


enum { IMPORT_PIECE = 8192 };   /* import reads [bytes] */

static struct {
	std::mutex *mtx;             /* the recorder mutex */
	struct ausrc_st *src;        /* "recording" while set */
	struct tmr tmr;
	/* shared with the source thread under mtx */
	int16_t *buf;
	size_t cap;
	size_t count;
	uint16_t peak;
	char error[VM_ERRTEXT_MAX + 1];
	/* the draft, 8000 Hz mono */
	int16_t *draft;
	size_t draftc;
} rec;


static void emit_recording(const char *state, const char *error,
			   int64_t ms, const char *ms_name, double level)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "voicemail.recording"))
		return;

	err = odict_entry_add(ev, "state", ODICT_STRING, state);
	if (error)
		err |= odict_entry_add(ev, "error", ODICT_STRING, error);
	if (ms_name)
		err |= odict_entry_add(ev, ms_name, ODICT_INT, ms);
	if (level >= 0)
		err |= odict_entry_add(ev, "level", ODICT_DOUBLE, level);

	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


static void emit_ready(void)
{
	emit_recording("ready", NULL,
		       (int64_t)(rec.draftc * 1000 / VM_DRAFT_RATE),
		       "duration_ms", -1);
}


/* Make the draft from a span found in x; the old draft stays on failure */
static int draft_from_span(const int16_t *x, uint32_t rate,
			   const struct vm_span *span)
{
	const size_t outc = span->outc < VM_DRAFT_MAX ? span->outc
						      : VM_DRAFT_MAX;
	int16_t *out = NULL;
	int err;

	err = vmstore_draft_filter(x, rate, span, outc, &out);
	if (err)
		return err;

	mem_deref(rec.draft);
	rec.draft = out;
	rec.draftc = outc;

	return 0;
}


int vmstore_prepare_draft(const int16_t *x, size_t n, uint32_t rate)
{
	struct vm_span span;
	int err;

	err = vmstore_draft_span(x, n, rate, &span);
	if (err)
		return err;

	return draft_from_span(x, rate, &span);
}


const int16_t *vmstore_draft(size_t *countp)
{
	if (countp)
		*countp = rec.draft ? rec.draftc : 0;

	return rec.draft;
}


bool vmstore_has_draft(void)
{
	return rec.draft != NULL;
}


/**
 * Write the draft to "draft.wav" (8000 Hz, mono, 16-bit)
 *
 * @param path  Returned path
 * @param size  Its size [bytes]
 *
 * @return 0 if success, ENOENT without a draft or a data folder, or the
 *         file's errno
 */
int vmstore_write_draft(char *path, size_t size)
{
	struct wav_writer *w = NULL;
	int err;

	if (!rec.draft)
		return ENOENT;

	err = vmstore_file_path(path, size, "draft.wav");
	if (!err)
		err = wav_writer_open(&w, path, VM_DRAFT_RATE, 1);
	if (!err)
		err = wav_writer_write(w, rec.draft, rec.draftc);
	mem_deref(w);

	return err;
}


/**
 * Write "draft.wav" and read it back whole, as it is uploaded
 *
 * @param bytesp  Returned bytes, mem-allocated
 * @param lenp    Their length [bytes]
 */
int vmstore_draft_bytes(uint8_t **bytesp, size_t *lenp)
{
	char path[VM_PATH_MAX];
	uint8_t *b = NULL;
	long len;
	FILE *f;
	int err;

	err = vmstore_write_draft(path, sizeof(path));
	if (err)
		return err;

	f = fopen(path, "rb");
	if (!f)
		return errno;

	if (fseek(f, 0, SEEK_END) || (len = ftell(f)) <= 0 ||
	    fseek(f, 0, SEEK_SET)) {
		err = EIO;
		goto out;
	}

	b = (uint8_t *)mem_alloc((size_t)len, NULL);
	if (!b) {
		err = ENOMEM;
		goto out;
	}
	if (fread(b, 1, (size_t)len, f) != (size_t)len) {
		err = EIO;
		goto out;
	}

	*bytesp = b;
	*lenp = (size_t)len;
	b = NULL;

 out:
	mem_deref(b);
	(void)fclose(f);
	return err;
}


/* Source thread: keep the first channel; no allocation here */
static void rec_frame(struct auframe *af, void *arg)
{
	const int16_t *v = (const int16_t *)af->sampv;
	const size_t step = af->ch ? af->ch : 1;
	(void)arg;

	if (af->fmt != AUFMT_S16LE || !v)
		return;

	std::lock_guard<std::mutex> lock(*rec.mtx);

	for (size_t i = 0; i < af->sampc; i += step) {
		const int16_t s = v[i];
		const uint16_t mag = (uint16_t)(s >= 0 ? s : -(s + 1));

		if (rec.count < rec.cap)
			rec.buf[rec.count++] = s;
		if (mag > rec.peak)
			rec.peak = mag;
	}
}


/* Source thread: the source failed and stopped */
static void rec_error(int err, const char *str, void *arg)
{
	(void)err;
	(void)arg;

	std::lock_guard<std::mutex> lock(*rec.mtx);

	str_ncpy(rec.error, str_isset(str) ? str : "device_error",
		 sizeof(rec.error));
}


/* Ends the source and frees the buffer (core thread) */
static void rec_release(void)
{
	tmr_cancel(&rec.tmr);
	/* joins the source thread: no callback runs after this */
	rec.src = (struct ausrc_st *)mem_deref(rec.src);
	rec.buf = (int16_t *)mem_deref(rec.buf);
	rec.cap = 0;
	rec.count = 0;
}


static void finish_recording(void)
{
	int err;

	tmr_cancel(&rec.tmr);
	rec.src = (struct ausrc_st *)mem_deref(rec.src);

	err = vmstore_prepare_draft(rec.buf, rec.count, VM_REC_RATE);
	rec_release();

	if (err == VM_NO_VOICE)
		emit_recording("error", "silence", 0, NULL, -1);
	else if (err)
		emit_recording("error", "failed", 0, NULL, -1);
	else
		emit_ready();
}


static void rec_tick(void *arg)
{
	char error[VM_ERRTEXT_MAX + 1];
	size_t count, cap;
	uint16_t peak;
	(void)arg;

	{
		std::lock_guard<std::mutex> lock(*rec.mtx);

		str_ncpy(error, rec.error, sizeof(error));
		peak = rec.peak;
		count = rec.count;
		cap = rec.cap;
		rec.peak = 0;
	}

	if (error[0]) {
		rec_release();
		emit_recording("error", error, 0, NULL, -1);
		return;
	}

	if (count < cap) {
		emit_recording("recording", NULL,
			       (int64_t)(count * 1000 / VM_REC_RATE),
			       "elapsed_ms", peak / 32768.0);
		tmr_start(&rec.tmr, VM_REC_TICK, rec_tick, NULL);
		return;
	}

	finish_recording();
}


int cmd_voicemail_greeting_record(const struct odict *params,
				  struct odict **resultp,
				  const char **codep)
{
	const struct odict_entry *stop =
		odict_get_type(params, ODICT_BOOL, "stop");
	const struct audio_conf *cfg = audio_config();
	struct ausrc_prm prm;
	int err;
	(void)resultp;

	if (stop && stop->u.boolean) {
		if (!rec.src) {
			*codep = "not_recording";
			return EINVAL;
		}
		finish_recording();
		return 0;
	}

	if (rec.src) {
		*codep = "busy";
		return EBUSY;
	}

	vmstore_stop_playback(true);

	rec.buf = (int16_t *)mem_alloc(VM_REC_CAP * sizeof(int16_t), NULL);
	if (!rec.buf)
		return ENOMEM;
	{
		std::lock_guard<std::mutex> lock(*rec.mtx);

		rec.cap = VM_REC_CAP;
		rec.count = 0;
		rec.peak = 0;
		rec.error[0] = '\0';
	}

	prm.srate = VM_REC_RATE;
	prm.ch = 1;
	prm.ptime = VM_REC_PTIME;
	prm.fmt = AUFMT_S16LE;

	err = ausrc_alloc(&rec.src, cfg ? cfg->src_mod : NULL, &prm,
			  cfg ? cfg->src_dev : NULL, rec_frame, rec_error,
			  NULL);
	if (err) {
		rec.src = NULL;
		rec_release();
		*codep = "device_error";
		return err;
	}

	emit_recording("recording", NULL, 0, NULL, -1);
	tmr_start(&rec.tmr, VM_REC_TICK, rec_tick, NULL);

	return 0;
}


/* Mono samples of a 16-bit WAV, at most room of them */
static size_t read_mono(struct wav_reader *r, uint16_t ch, int16_t *out,
			size_t room)
{
	int16_t piece[IMPORT_PIECE / sizeof(int16_t)];
	size_t count = 0, got;

	while (count < room &&
	       (got = wav_reader_read(r, piece, sizeof(piece))) > 0) {
		const size_t frames = got / (2u * ch);

		for (size_t i = 0; i < frames && count < room; i++) {
			out[count++] = ch == 2 ?
				(int16_t)(((int)piece[2 * i] +
					   (int)piece[2 * i + 1]) / 2) :
				piece[i];
		}
	}

	return count;
}


int cmd_voicemail_greeting_import(const struct odict *params,
				  struct odict **resultp,
				  const char **codep)
{
	const char *file = odict_string(params, "file");
	struct wav_reader *r = NULL;
	struct wav_info info;
	struct vm_span span;
	int16_t *x = NULL;
	size_t n;
	int err;
	(void)resultp;

	if (!str_isset(file) || wav_reader_open(&r, file, &info) ||
	    info.format != WAV_FORMAT_PCM || info.bits != 16 ||
	    info.ch < 1 || info.ch > 2 || info.srate < VM_RATE_MIN ||
	    info.srate > VM_RATE_MAX) {
		mem_deref(r);
		*codep = "unsupported";
		return EINVAL;
	}

	x = (int16_t *)mem_alloc((size_t)info.srate * VM_IMPORT_S *
				 sizeof(int16_t), NULL);
	if (!x) {
		mem_deref(r);
		return ENOMEM;
	}

	n = read_mono(r, info.ch, x, (size_t)info.srate * VM_IMPORT_S);
	mem_deref(r);

	err = vmstore_draft_span(x, n, info.srate, &span);
	if (err == VM_NO_VOICE) {
		*codep = "silence";
		err = EINVAL;
		goto out;
	}
	if (err)
		goto out;

	/* refused before the draft is touched: the old one stays */
	if (span.outc >= VM_DRAFT_MAX) {
		*codep = "too_long";
		err = EINVAL;
		goto out;
	}

	err = draft_from_span(x, info.srate, &span);
	if (!err)
		emit_ready();

 out:
	mem_deref(x);
	return err;
}


int cmd_voicemail_draft_play(const struct odict *params,
			     struct odict **resultp, const char **codep)
{
	char path[VM_PATH_MAX];
	(void)params;
	(void)resultp;

	if (!rec.draft) {
		*codep = "no_draft";
		return ENOENT;
	}

	if (vmstore_write_draft(path, sizeof(path))) {
		*codep = "no_storage";
		return EIO;
	}

	if (vmstore_play_file("draft", path)) {
		*codep = "device_error";
		return EIO;
	}

	return 0;
}


int vmstore_rec_init(void)
{
	rec.mtx = new (std::nothrow) std::mutex();
	if (!rec.mtx)
		return ENOMEM;

	tmr_init(&rec.tmr);
	return 0;
}


void vmstore_rec_close(void)
{
	rec_release();
	rec.draft = (int16_t *)mem_deref(rec.draft);
	rec.draftc = 0;
	delete rec.mtx;
	rec.mtx = NULL;
}
