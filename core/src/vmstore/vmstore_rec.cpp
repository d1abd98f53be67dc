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
 * The draft of a recording or an import is made by a job off the core
 * thread (vmstore_work.cpp); an import's command is answered when its job
 * ends.
 *
 * States: idle -> recording -> idle (stop, the 120 s limit: "ready" or
 * "error" once the draft job ends; a source error: "error" with its
 * text).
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
	bool importing;              /* an import job runs */
	int64_t import_id;           /* its command, answered at its end */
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


/* A new draft replaces the old one */
static void set_draft(int16_t *draft, size_t count)
{
	mem_deref(rec.draft);
	rec.draft = draft;
	rec.draftc = count;
}


int vmstore_prepare_draft(const int16_t *x, size_t n, uint32_t rate)
{
	struct vm_span span;
	int16_t *out = NULL;
	size_t outc;
	int err;

	err = vmstore_draft_span(x, n, rate, &span);
	if (err)
		return err;

	outc = span.outc < VM_DRAFT_MAX ? span.outc : VM_DRAFT_MAX;
	err = vmstore_draft_filter(x, rate, &span, outc, &out);
	if (!err)
		set_draft(out, outc);

	return err;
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


/* Core thread: the draft of a recording is made */
static void recording_done(int err, int16_t *draft, size_t count, void *arg)
{
	(void)arg;

	if (err == VM_NO_VOICE) {
		emit_recording("error", "silence", 0, NULL, -1);
	}
	else if (err) {
		emit_recording("error", "failed", 0, NULL, -1);
	}
	else {
		set_draft(draft, count);
		emit_ready();
	}
}


/* Ends the source and hands the samples to a draft job */
static void finish_recording(void)
{
	int16_t *buf;
	size_t count;
	int err;

	tmr_cancel(&rec.tmr);
	rec.src = (struct ausrc_st *)mem_deref(rec.src);

	buf = rec.buf;
	count = rec.count;
	rec.buf = NULL;
	rec_release();

	err = count ? vmstore_job_start(buf, count, VM_REC_RATE, NULL, 1,
					false, recording_done, NULL)
		    : EINVAL;
	if (err) {
		mem_deref(buf);
		recording_done(err, NULL, 0, NULL);
	}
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


/* Core thread: an import's draft is made; its command is answered */
static void import_done(int err, int16_t *draft, size_t count, void *arg)
{
	const char *code = NULL;
	(void)arg;

	rec.importing = false;

	if (err == VM_NO_VOICE)
		code = "silence";
	else if (err == EFBIG)
		code = "too_long";
	if (code)
		err = EINVAL;

	if (!err) {
		set_draft(draft, count);
		emit_ready();
	}

	core_result_emit(rec.import_id, err, code, NULL);
}


int cmd_voicemail_greeting_import(const struct odict *params,
				  struct odict **resultp,
				  const char **codep)
{
	const char *file = odict_string(params, "file");
	struct wav_reader *r = NULL;
	struct wav_info info;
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

	if (rec.importing) {
		mem_deref(r);
		*codep = "busy";
		return EBUSY;
	}

	/* read and filtered off the core thread; answered at the end */
	err = vmstore_job_start(NULL, 0, info.srate, r, info.ch, true,
				import_done, NULL);
	if (err) {
		mem_deref(r);
		return err;
	}

	rec.importing = true;
	rec.import_id = cmd_id(params);
	return CMD_ANSWER_LATER;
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
	rec.importing = false;
	rec.draft = (int16_t *)mem_deref(rec.draft);
	rec.draftc = 0;
	delete rec.mtx;
	rec.mtx = NULL;
}
