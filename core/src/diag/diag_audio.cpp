/**
 * @file diag_audio.cpp  Microphone meter, test tone and the ring player
 *
 * The meter's sums are written on the audio source's thread and taken
 * every 100 ms on the core thread, under the meter's mutex. A driver error
 * arrives on the source's thread too and is handed to the core thread
 * through the module's mqueue.
 */
#include <math.h>
#include <string.h>
#include <mutex>
#include <string>
#include "baresip.h"
#include "audio/audio.h"
#include "core_int.h"
#include "audiodev/audiodev.h"
#include "diag/diag_int.h"


// Measures the microphone level and plays the test tone and the ring. For the meter, src_read and
// src_error fill the shared sums while meter_tick empties them on a timer and emits
// "diag.mic_level"; an error sets a flag and queues a message, and diag_mic_error_deliver reports
// it. The callbacks use the sums without a null check, so diag_audio_init comes before a start,
// and diag_audio_close ends the source before it frees them. Tone and ring hold one player each,
// and a new command drops the old one first.
enum {
	METER_RATE = 48000,
	METER_PTIME = 20,          /* [ms] */
	METER_TICK = 100,          /* [ms] */
	TONE_RATE = 48000,
	TONE_FREQ = 1000,
	TONE_AMPLITUDE = 8192,
	TONE_FADE = 960,           /* [samples] */
	TONE_SECONDS_DEFAULT = 2,
	TONE_SECONDS_MAX = 10,
	MQ_MIC = 2,
};

static const double SILENCE_DB = -120;

/* Shared with the source thread */
struct meter_sums {
	std::mutex mtx;
	double sum;
	uint64_t count;
	uint32_t peak;
	bool failed;
	int err;
	std::string text;
};

static struct {
	struct ausrc_st *src;
	struct tmr tmr;
	struct play *tone;
	struct play *ring;
	struct mqueue *mq;
} au;

static meter_sums *sums;


// Levels are relative to 32768, and floor() rounds towards minus infinity: samples all of
// magnitude 16384 give -6.02 dB, times ten -60.2, floored -61, so -6.1.
void diag_meter_levels(double sum, uint64_t count, uint32_t peak,
		       double *rmsp, double *peakp)
{
	/* an all-zero period has no level: -120, as for no samples, so the
	   figure stays a number */
	if (count && sum > 0)
		*rmsp = floor(20 * log10(sqrt(sum / count) / 32768) * 10)
			/ 10;
	else
		*rmsp = SILENCE_DB;

	// log10(0) would be minus infinity, so a zero peak takes the fixed floor. The smallest peak,
	// 1, gives -90.4.
	if (peak)
		*peakp = floor(20 * log10(peak / 32768.0) * 10) / 10;
	else
		*peakp = SILENCE_DB;
}


/* Source thread */
static void src_read(struct auframe *af, void *arg)
{
	const int16_t *v = (const int16_t *)af->sampv;
	// Summed locally first, so the mutex is taken once per frame and not held during the loop.
	double sum = 0;
	uint32_t peak = 0;
	size_t n;
	(void)arg;

	// Frames in another format are dropped, as the loop reads 16-bit samples.
	if (af->fmt != AUFMT_S16LE || !v)
		return;

	n = af->sampc;
	for (size_t i = 0; i < n; i++) {
		// Widened before the negation: -32768 has no positive counterpart in 16 bits, but becomes
		// 32768 here.
		const int32_t x = v[i];
		const uint32_t m = (uint32_t)(x < 0 ? -x : x);

		sum += (double)x * x;
		if (m > peak)
			peak = m;
	}

	std::lock_guard<std::mutex> lock(sums->mtx);
	sums->sum += sum;
	sums->count += n;
	if (peak > sums->peak)
		sums->peak = peak;
}


/* Source thread */
static void src_error(int err, const char *str, void *arg)
{
	(void)arg;

	{
		std::lock_guard<std::mutex> lock(sums->mtx);
		sums->failed = true;
		sums->err = err;
		// Copying the text can throw, and the exception must not leave the driver's callback. The
		// flag and code are already set, so the error is still reported.
		try {
			sums->text = str ? str : "";
		}
		catch (...) {
		}
	}

	(void)mqueue_push(au.mq, MQ_MIC, NULL);
}


static void meter_tick(void *arg)
{
	struct odict *ev = NULL;
	double sum, rms, peak_db;
	uint64_t count;
	uint32_t peak;
	int err;
	(void)arg;

	{
		// Read and cleared under one lock, so a frame counts in exactly one period.
		std::lock_guard<std::mutex> lock(sums->mtx);
		sum = sums->sum;
		count = sums->count;
		peak = sums->peak;
		sums->sum = 0;
		sums->count = 0;
		sums->peak = 0;
	}

	// Rearmed before the event is built: a failed allocation costs one report, not the meter.
	tmr_start(&au.tmr, METER_TICK, meter_tick, NULL);

	diag_meter_levels(sum, count, peak, &rms, &peak_db);
	if (core_event_new(&ev, "diag.mic_level"))
		return;

	err  = odict_entry_add(ev, "rms_db", ODICT_DOUBLE, rms);
	err |= odict_entry_add(ev, "peak_db", ODICT_DOUBLE, peak_db);
	// About 4800 per period at 48 kHz. A 0 tells a source that delivers nothing from one that
	// delivers silence, as both show -120 dB.
	err |= odict_entry_add(ev, "samples", ODICT_INT, (int64_t)count);
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/* Core thread: a driver error of the meter's source */
void diag_mic_error_deliver(void)
{
	struct odict *ev = NULL;
	std::string text;
	int code;
	int err;

	{
		std::lock_guard<std::mutex> lock(sums->mtx);
		// The flag decides, not the message: errors raised before delivery merge into one report,
		// and a message left over from a stopped meter finds the flag cleared.
		if (!sums->failed)
			return;
		sums->failed = false;
		code = sums->err;
		text = sums->text;
	}

	if (core_event_new(&ev, "diag.mic_level"))
		return;

	err  = odict_entry_add(ev, "error", ODICT_STRING,
			       text.empty() ? "device_error" : text.c_str());
	err |= odict_entry_add(ev, "code", ODICT_INT, (int64_t)code);
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


static void meter_stop(void)
{
	tmr_cancel(&au.tmr);
	/* joins the source's thread */
	au.src = (struct ausrc_st *)mem_deref(au.src);

	// There are no sums when the close follows a failed init. Clearing them after the source has
	// gone keeps old samples and an old error out of the next run.
	if (sums) {
		std::lock_guard<std::mutex> lock(sums->mtx);
		sums->sum = 0;
		sums->count = 0;
		sums->peak = 0;
		sums->failed = false;
	}
}


int diag_cmd_mic_start(const struct odict *params, struct odict **resultp,
		       const char **codep)
{
	const struct audio_conf *cfg = audio_config();
	const char *driver = odict_string(params, "driver");
	const char *device = odict_string(params, "device");
	struct ausrc_prm prm;
	int err;
	(void)resultp;

	// A start while the meter runs replaces the source.
	meter_stop();

	// Only a missing name falls back to the configured source; an empty one is passed on as given.
	if (!driver)
		driver = cfg ? cfg->src_mod : "";
	if (!device)
		device = cfg ? cfg->src_dev : "";

	memset(&prm, 0, sizeof(prm));
	prm.srate = METER_RATE;
	prm.ch = 1;
	prm.ptime = METER_PTIME;
	prm.fmt = AUFMT_S16LE;

	err = ausrc_alloc(&au.src, driver, &prm, device, src_read, src_error,
			  NULL);
	if (err) {
		*codep = "device_error";
		return err;
	}

	// Started only once the source exists, so a failed start emits no levels.
	tmr_start(&au.tmr, METER_TICK, meter_tick, NULL);
	return 0;
}


int diag_cmd_mic_stop(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	meter_stop();
	return 0;
}


void diag_tone_build(int16_t *sampv, size_t sampc)
{
	for (size_t i = 0; i < sampc; i++) {
		double g = 1;

		if (i < TONE_FADE)
			g = (double)i / (double)TONE_FADE;
		// Distance to the last sample, which gets gain 0 like the first, so the tone starts and
		// ends without a click. Below 1920 samples the two ramps overlap and the smaller gain
		// wins.
		if (sampc - 1 - i < TONE_FADE) {
			const double out = (double)(sampc - 1 - i) /
				(double)TONE_FADE;
			if (out < g)
				g = out;
		}

		// One cycle is 48 samples. At i = 12 the sine is 1 and the gain 12/960, giving 102; at i =
		// 972 the gain is 1, giving 8192.
		sampv[i] = (int16_t)lrint(g * (double)TONE_AMPLITUDE *
					  sin(2 * M_PI * (double)TONE_FREQ * i /
					      (double)TONE_RATE));
	}
}


static void tone_done(struct play *play, void *arg)
{
	struct odict *ev = NULL;
	(void)arg;

	// A player that has been replaced must not release its successor or report it as done.
	if (play != au.tone)
		return;

	au.tone = (struct play *)mem_deref(au.tone);

	if (core_event_new(&ev, "diag.tone"))
		return;
	if (odict_entry_add(ev, "done", ODICT_BOOL, true))
		mem_deref(ev);
	else
		core_event_emit(ev);
}


int diag_cmd_tone(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	const struct audio_conf *cfg = audio_config();
	const char *target = odict_string(params, "target");
	const struct odict_entry *secs = odict_lookup(params, "seconds");
	const bool alert = target && !strcmp(target, "alert");
	int64_t seconds = TONE_SECONDS_DEFAULT;
	int16_t *sampv;
	size_t sampc;
	int err;
	(void)resultp;

	if (secs && secs->type == ODICT_INT)
		seconds = secs->u.integer;
	else if (secs && secs->type == ODICT_DOUBLE)
		seconds = (int64_t)secs->u.dbl;
	// Out of range means the default, not the nearest limit: 0 and 11 both give 2 seconds.
	// Fractions are cut before this, so 2.9 is 2. The check also bounds the buffer to 480000
	// samples.
	if (seconds < 1 || seconds > TONE_SECONDS_MAX)
		seconds = TONE_SECONDS_DEFAULT;

	sampc = (size_t)seconds * TONE_RATE;
	sampv = (int16_t *)mem_alloc(sampc * sizeof(*sampv), NULL);
	if (!sampv)
		return ENOMEM;
	diag_tone_build(sampv, sampc);

	au.tone = (struct play *)mem_deref(au.tone);

	err = play_tone(&au.tone, sampv, sampc, TONE_RATE, 1, 1,
			!cfg ? "" : alert ? cfg->alert_mod : cfg->play_mod,
			!cfg ? "" : alert ? cfg->alert_dev : cfg->play_dev,
			tone_done, NULL);
	mem_deref(sampv);
	if (err)
		*codep = "device_error";

	return err;
}


int diag_cmd_ring(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	const struct audio_conf *cfg = audio_config();
	const char *file = odict_string(params, "file");
	const struct odict_entry *stop = odict_lookup(params, "stop");
	const char *drv, *dev;
	int err;
	(void)resultp;

	// Done before the parameters are looked at, so a stop needs nothing more, and a request
	// without a file silences the current ring too.
	au.ring = (struct play *)mem_deref(au.ring);

	if (stop && stop->type == ODICT_BOOL && stop->u.boolean)
		return 0;

	if (!str_isset(file)) {
		*codep = "invalid";
		return EINVAL;
	}

	drv = cfg ? cfg->alert_mod : "";
	dev = cfg ? cfg->alert_dev : "";
	// No end handler is given, so au.ring stays set until the next ring command or the close.
	err = play_file(&au.ring, file, 0, drv, dev, NULL, NULL);

	/* a ring tone file that is missing or unreadable must not leave an
	   incoming call silent: the built-in ring plays instead (a device
	   that cannot play fails this as well) */
	if (err) {
		warning("diag: ring tone %s not played (%m): the built-in "
			"ring plays\n", file, err);
		err = audio_ring_builtin(&au.ring, 0, drv, dev, NULL, NULL);
	}
	if (err)
		*codep = "device_error";

	return err;
}


int diag_audio_init(struct mqueue *mq)
{
	au.mq = mq;
	if (!sums)
		sums = new (std::nothrow) meter_sums();

	return sums ? 0 : ENOMEM;
}


void diag_audio_close(void)
{
	// First, because the source's thread uses both the queue and the sums released below.
	meter_stop();
	au.tone = (struct play *)mem_deref(au.tone);
	au.ring = (struct play *)mem_deref(au.ring);
	au.mq = NULL;
	delete sums;
	sums = NULL;
}
