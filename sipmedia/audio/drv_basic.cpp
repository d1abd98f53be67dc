/**
 * @file drv_basic.cpp  Audio drivers without hardware: "null" (silence in,
 *                      nothing out), "ausine" (sine source, device =
 *                      frequency [Hz]) and "aufile" (WAV source read in a loop,
 *                      WAV player written), all paced in real time
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <new>

#include <re.h>

#include "audio/audrv.h"
#include "audio/authread.h"
#include "audio/aurt.h"
#include "audio/resamp.h"
#include "audio/wav.h"
#include "audio/alog.h"

// Builds software sources and players around one drvst each, ticked by an AuThread once per packet
// time. A source tick fills buf and passes it to the read handler; a player tick has the write
// handler fill buf and may then store it in a WAV file. The alloc functions tell the drivers apart
// by comparing the registered pointers, and start the thread last, when all it reads is set.
enum { DEFAULT_SINE_HZ = 1000, SINE_AMPLITUDE = 16384 };

enum drv_kind { DRV_NULL, DRV_SINE, DRV_FILE };

/* One running source or player; the thread is the only user of the buffers
 * while it runs, the core thread releases them after joining it. */
struct drvst {
	AuThread *thr;
	struct ausrc_prm prm;
	enum drv_kind kind;
	int16_t *buf;          /* one period, interleaved          */
	size_t sampc;          /* samples per period               */
	ausrc_read_h *rh;
	ausrc_error_h *errh;
	auplay_write_h *wh;
	void *arg;
	double phase;          /* ausine: radians                  */
	double freq;           /* ausine: [Hz]                     */
	int16_t *filev;        /* aufile source: converted samples */
	size_t filec;
	size_t filepos;
	struct wav_writer *wav;/* aufile player                    */
	bool rt_asked;         /* thread: scheduling asked for     */
};


static struct ausrc *src_null, *src_sine, *src_file;
static struct auplay *play_null, *play_file;


static void drv_destructor(void *arg)
{
	struct drvst *st = (struct drvst *)arg;

	// Has to come first, since a tick in progress may still use buf, filev and wav. If the thread
	// was never started there is nothing to join.
	delete st->thr;           /* stops and joins */
	mem_deref(st->buf);
	mem_deref(st->filev);
	mem_deref(st->wav);
}


// Checks the parameters and makes the state both directions share, with the thread created but not
// started. On an error *stp is left alone; on success the caller owns the reference, and dropping
// it undoes everything.
static int drv_alloc(struct drvst **stp, struct ausrc_prm *prm)
{
	struct drvst *st;

	/* no whole frame per period: nothing could ever be played */
	if (!audrv_period_sampc(prm))
		return EINVAL;
	if (prm->fmt != AUFMT_S16LE)
		return ENOTSUP;

	st = (struct drvst *)mem_zalloc(sizeof(*st), drv_destructor);
	if (!st)
		return ENOMEM;

	st->prm = *prm;
	// The default goes into the private copy, and sampc is computed from that copy afterwards. The
	// thread period uses the same ptime, so buffer length and pace agree.
	if (!st->prm.ptime)
		st->prm.ptime = AUDRV_PTIME_DEFAULT;
	st->sampc = audrv_period_sampc(&st->prm);
	st->buf = (int16_t *)mem_zalloc(st->sampc * 2, NULL);
	st->thr = new (std::nothrow) AuThread();
	if (!st->buf || !st->thr) {
		mem_deref(st);
		return ENOMEM;
	}

	*stp = st;
	return 0;
}


static bool src_tick(struct drvst *st)
{
	struct auframe af;

	// Asked from the tick because aurt_request takes the id of the calling thread; the flag limits
	// it to the first tick.
	if (!st->rt_asked) {
		st->rt_asked = true;
		aurt_request(st->kind == DRV_FILE ? "aufile src" :
			     st->kind == DRV_SINE ? "ausine src" : "null src");
	}

	switch (st->kind) {

	case DRV_NULL:
		memset(st->buf, 0, st->sampc * 2);
		break;

	case DRV_SINE: {
		// Phase step per frame: 1000 Hz at 48000 Hz gives 2 pi / 48, a cycle of 48 frames. The
		// phase is kept in st, so the wave runs on across periods without a click.
		const double w = 2 * M_PI * st->freq / st->prm.srate;
		for (size_t i = 0; i < st->sampc; i += st->prm.ch) {
			int16_t v = (int16_t)((double)SINE_AMPLITUDE * sin(st->phase));
			for (unsigned c = 0; c < st->prm.ch; c++)
				st->buf[i + c] = v;
			st->phase += w;
			// One subtraction is enough, as src_alloc keeps freq below half the rate and so w
			// below pi.
			if (st->phase > 2 * M_PI)
				st->phase -= 2 * M_PI;
		}
		break;
	}

	case DRV_FILE:
		// Besides giving silence, this keeps an empty file out of the loop below, where run would
		// stay 0 and i would never advance.
		if (!st->filec) {
			memset(st->buf, 0, st->sampc * 2);
			break;
		}
		/* the file in a loop, in runs up to its end */
		for (size_t i = 0; i < st->sampc;) {
			// With filec 1000, filepos 900 and sampc 320, the first run copies 100 samples and
			// wraps, the second copies 220 and leaves filepos at 220.
			size_t run = st->filec - st->filepos;
			if (run > st->sampc - i)
				run = st->sampc - i;
			memcpy(st->buf + i, st->filev + st->filepos, run * 2);
			i += run;
			st->filepos += run;
			if (st->filepos >= st->filec)
				st->filepos = 0;
		}
		break;
	}

	auframe_init(&af, AUFMT_S16LE, st->buf, st->sampc, st->prm.srate,
		     st->prm.ch);
	af.timestamp = aumono_us();
	st->rh(&af, st->arg);
	return true;
}


static bool play_tick(struct drvst *st)
{
	struct auframe af;

	if (!st->rt_asked) {
		st->rt_asked = true;
		aurt_request(st->kind == DRV_FILE ? "aufile play" :
			     "null play");
	}

	auframe_init(&af, AUFMT_S16LE, st->buf, st->sampc, st->prm.srate,
		     st->prm.ch);
	af.timestamp = aumono_us();
	// buf is not cleared between ticks, so the handler has to fill the whole frame; what it leaves
	// out repeats the last period.
	st->wh(&af, st->arg);

	if (st->wav) {
		int err = wav_writer_write(st->wav, st->buf, st->sampc);
		if (err) {
			au_warning("aufile: write error: %m\n", err);
			// Dropping the writer ends the recording and limits the warning to one, while the
			// player keeps ticking and pulling audio.
			st->wav = (struct wav_writer *)mem_deref(st->wav);
		}
	}
	return true;
}


// Reads and converts the whole file to the source's rate and channels before the thread starts, so
// that a tick only copies memory.
static int load_file(struct drvst *st, const char *path)
{
	int16_t *v = NULL;
	size_t c = 0;
	uint32_t srate;
	uint8_t ch;
	int err;

	err = wav_read(path, &v, &c, &srate, &ch);
	if (err) {
		au_warning("aufile: %s: %m\n", path, err);
		return err;
	}

	struct resamp rs;
	memset(&rs, 0, sizeof(rs));
	err = resamp_setup(&rs, srate, ch, st->prm.srate, st->prm.ch);
	if (err)
		goto out;

	if (!resamp_needed(&rs)) {
		st->filev = v;
		// Cut to whole frames, so that each wrap starts on the first channel again: 7 samples in
		// stereo become 6.
		st->filec = c - c % st->prm.ch;
		// st owns the samples now; clearing v keeps the mem_deref at the end from freeing them.
		v = NULL;
		goto out;
	}

	{
		size_t n = resamp_max_out(&rs, c);
		st->filev = (int16_t *)mem_alloc((n ? n : 1) * 2, NULL);
		if (!st->filev) {
			err = ENOMEM;
			goto out;
		}
		// n goes in as the room in filev and comes back as the samples written. On failure filev
		// stays in st and is freed with it by src_alloc.
		err = resamp_process(&rs, st->filev, &n, v, c);
		st->filec = n;
	}

 out:
	mem_deref(v);
	return err;
}


static int src_alloc(struct ausrc_st **stp, const struct ausrc *as,
		     struct ausrc_prm *prm, const char *device,
		     ausrc_read_h *rh, ausrc_error_h *errh, void *arg)
{
	struct drvst *st = NULL;
	int err;

	err = drv_alloc(&st, prm);
	if (err)
		return err;

	st->rh = rh;
	st->errh = errh;
	st->arg = arg;

	if (as == src_sine) {
		st->kind = DRV_SINE;
		st->freq = str_isset(device) ? atof(device) : (double)DEFAULT_SINE_HZ;
		// The negated test also refuses NaN, and text that atof reads as 0. At 8000 Hz, 3999 is
		// accepted and 4000 is not.
		if (!(st->freq > 0) || st->freq >= st->prm.srate / 2.0) {
			err = EINVAL;
			goto out;
		}
	}
	else if (as == src_file) {
		st->kind = DRV_FILE;
		if (!str_isset(device)) {
			err = EINVAL;
			goto out;
		}
		err = load_file(st, device);
		if (err)
			goto out;
	}
	else
		st->kind = DRV_NULL;

	// The first tick is due at once, so the read handler can run before *stp is set and before
	// this function returns.
	err = st->thr->start(as == src_sine ? "ausine src" :
			     as == src_file ? "aufile src" : "null src",
			     (uint64_t)st->prm.ptime * 1000,
			     [st](uint64_t) { return src_tick(st); });

 out:
	if (err)
		mem_deref(st);
	else
		*stp = (struct ausrc_st *)st;
	return err;
}


static int play_alloc(struct auplay_st **stp, const struct auplay *ap,
		      struct auplay_prm *prm, const char *device,
		      auplay_write_h *wh, auplay_error_h *errh,
		      void *arg)
{
	(void)errh;
	struct drvst *st = NULL;
	int err;

	err = drv_alloc(&st, prm);
	if (err)
		return err;

	st->wh = wh;
	st->arg = arg;
	st->kind = ap == play_file ? DRV_FILE : DRV_NULL;

	if (ap == play_file) {
		if (!str_isset(device)) {
			err = EINVAL;
			goto out;
		}
		// Opened before the thread starts, so a bad path fails the call and the tick can use
		// st->wav without a lock.
		err = wav_writer_open(&st->wav, device, st->prm.srate,
				      st->prm.ch);
		if (err) {
			au_warning("aufile: %s: %m\n", device, err);
			goto out;
		}
	}

	err = st->thr->start(ap == play_file ? "aufile play" : "null play",
			     (uint64_t)st->prm.ptime * 1000,
			     [st](uint64_t) { return play_tick(st); });

 out:
	if (err)
		mem_deref(st);
	else
		*stp = (struct auplay_st *)st;
	return err;
}


static int null_list(struct list *devl)
{
	return mediadev_add(devl, "", "No audio", true);
}


static int sine_list(struct list *devl)
{
	return mediadev_add(devl, "1000", "Sine 1000 Hz", true);
}


int audrv_null_init(void)
{
	int err = ausrc_register(&src_null, "null", src_alloc, null_list);
	// If the player cannot be registered, the source stays so until audrv_null_close, which copes
	// with a NULL pointer.
	if (!err)
		err = auplay_register(&play_null, "null", play_alloc, null_list);
	return err;
}


void audrv_null_close(void)
{
	src_null = (struct ausrc *)mem_deref(src_null);
	play_null = (struct auplay *)mem_deref(play_null);
}


int audrv_ausine_init(void)
{
	return ausrc_register(&src_sine, "ausine", src_alloc, sine_list);
}


void audrv_ausine_close(void)
{
	src_sine = (struct ausrc *)mem_deref(src_sine);
}


int audrv_aufile_init(void)
{
	// No list handler is given, since the device is a file path.
	int err = ausrc_register(&src_file, "aufile", src_alloc, NULL);
	if (!err)
		err = auplay_register(&play_file, "aufile", play_alloc, NULL);
	return err;
}


void audrv_aufile_close(void)
{
	src_file = (struct ausrc *)mem_deref(src_file);
	play_file = (struct auplay *)mem_deref(play_file);
}
