/**
 * @file tones.cpp  Tone buffers, the tone player and the file player
 */
#include <atomic>
#include <math.h>
#include <string.h>

#include <re.h>

#include "audio/tones.h"
#include "audio/audrv.h"
#include "audio/wav.h"
#include "audio/alog.h"

enum { PLAY_PTIME = 20, MQ_FINISHED = 1, MQ_FAILED };

static const char keys[] = "123456789*0#";


static double ramp_cos(size_t j, size_t len, size_t r)
{
	if (j < r)
		return 0.5 - 0.5 * cos(M_PI * (double)j / (double)r);
	if (len - j < r)
		return 0.5 - 0.5 * cos(M_PI * (double)(len - j) / (double)r);
	return 1.0;
}


static void burst(int16_t *v, double f)
{
	for (size_t j = 0; j < 2240; j++)
		v[j] = (int16_t)(ramp_cos(j, 2240, 240) * 4100.0 *
				 sin(2 * M_PI * f * (double)j / (double)TONE_SRATE));
}


/**
 * End-of-call tone: 140 ms at 620 Hz, 70 ms silence, 140 ms at 465 Hz
 *
 * @param sampv ENDTONE_SAMPC samples, 16 kHz mono
 */
void tone_end_build(int16_t *sampv)
{
	if (!sampv)
		return;

	burst(sampv, 620);
	memset(sampv + 2240, 0, 1120 * 2);
	burst(sampv + 3360, 465);
}


int tone_key_freqs(char key, unsigned *low, unsigned *high)
{
	static const unsigned lows[4] = {697, 770, 852, 941};
	static const unsigned highs[3] = {1209, 1336, 1477};
	const char *p = key ? strchr(keys, key) : NULL;

	if (!p)
		return EINVAL;

	const size_t k = (size_t)(p - keys);
	if (low)
		*low = lows[k / 3];
	if (high)
		*high = highs[k % 3];
	return 0;
}


/**
 * Keypad tone of 120 ms (DTMF pair)
 *
 * @param sampv KEYTONE_SAMPC samples, 16 kHz mono
 * @param key   Exactly one of "123456789*0#"
 * @param level "loud", "medium", anything else is soft
 *
 * @return 0 or EINVAL
 */
int tone_key_build(int16_t *sampv, const char *key, const char *level)
{
	unsigned fl, fh;
	double amp = 520;

	if (!sampv || !key || strlen(key) != 1 ||
	    tone_key_freqs(key[0], &fl, &fh))
		return EINVAL;

	if (level && !strcmp(level, "loud"))
		amp = 3270;
	else if (level && !strcmp(level, "medium"))
		amp = 1300;

	for (size_t i = 0; i < KEYTONE_SAMPC; i++) {
		double r = 1.0;
		if (i < 80)
			r = (double)i / 80.0;
		else if (KEYTONE_SAMPC - i < 80)
			r = (double)(KEYTONE_SAMPC - i) / 80.0;
		sampv[i] = (int16_t)(r * amp *
			(sin(2 * M_PI * fh * (double)i / (double)TONE_SRATE) +
			 sin(2 * M_PI * fl * (double)i / (double)TONE_SRATE)));
	}
	return 0;
}


/**
 * Call-waiting beeps: two 120 ms beeps at 440 Hz, 120 ms apart, in 5 s
 *
 * @param sampv WAITTONE_SAMPC samples, 16 kHz mono
 */
void tone_wait_build(int16_t *sampv)
{
	if (!sampv)
		return;

	memset(sampv, 0, WAITTONE_SAMPC * 2);
	for (size_t start : {(size_t)0, (size_t)3840}) {
		for (size_t c = 0; c < 1920; c++)
			sampv[start + c] = (int16_t)(ramp_cos(c, 1920, 160) *
				2050.0 * sin(2 * M_PI * 440 * (double)c /
					     (double)TONE_SRATE));
	}
}


/* --- players --- */

struct play {
	struct le le;
	int16_t *sampv;
	size_t sampc;
	size_t pos;
	unsigned repeat;          /* 0 = endless */
	unsigned played;
	std::atomic<bool> done;
	std::atomic<int> failed;  /* the device's error, 0 when none */
	bool reported;
	struct auplay_st *auplay;
	play_finish_h *fh;
	void *arg;
};

static struct list playl;
static struct mqueue *mq;


static void play_destructor(void *arg)
{
	struct play *p = (struct play *)arg;

	p->auplay = (struct auplay_st *)mem_deref(p->auplay);
	list_unlink(&p->le);
	mem_deref(p->sampv);
}


static void mq_handler(int id, void *data, void *arg)
{
	(void)arg;

	if (id != MQ_FINISHED && id != MQ_FAILED)
		return;

	/* the player may have been released meanwhile */
	for (struct le *le = playl.head; le; le = le->next) {
		struct play *p = (struct play *)le->data;
		if (p != data || p->reported)
			continue;
		p->reported = true;
		/* a device that failed ends the sound: it is over */
		if (id == MQ_FAILED)
			au_warning("play: the device failed (%m)\n",
				   p->failed.load());
		if (p->fh)
			p->fh(p, p->arg);
		return;
	}
}


/* player thread */
static void write_handler(struct auframe *af, void *arg)
{
	struct play *p = (struct play *)arg;
	int16_t *v = (int16_t *)af->sampv;
	size_t i = 0;

	while (i < af->sampc && !p->done.load()) {
		size_t n = af->sampc - i;
		if (n > p->sampc - p->pos)
			n = p->sampc - p->pos;
		memcpy(v + i, p->sampv + p->pos, n * 2);
		i += n;
		p->pos += n;
		if (p->pos >= p->sampc) {
			p->pos = 0;
			p->played++;
			if (p->repeat && p->played >= p->repeat) {
				p->done = true;
				if (mq)
					(void)mqueue_push(mq, MQ_FINISHED, p);
			}
		}
	}

	if (i < af->sampc)
		memset(v + i, 0, (af->sampc - i) * 2);
}


/* player thread: the device failed, or never opened */
static void error_handler(int err, const char *str, void *arg)
{
	struct play *p = (struct play *)arg;
	(void)str;

	if (p->done.exchange(true))
		return;
	p->failed = err ? err : EIO;
	if (mq)
		(void)mqueue_push(mq, MQ_FAILED, p);
}


/**
 * Whether the players take a rate and a channel count: 8 to 96 kHz, mono or
 * stereo. A file outside that is refused, whoever hands it over.
 */
bool play_format_ok(uint32_t srate, unsigned ch)
{
	return srate >= PLAY_SRATE_MIN && srate <= PLAY_SRATE_MAX &&
		ch >= 1 && ch <= PLAY_CH_MAX;
}


int play_tone(struct play **playp, const int16_t *sampv, size_t sampc,
	      uint32_t srate, uint8_t ch, unsigned repeat,
	      const char *module, const char *device,
	      play_finish_h *fh, void *arg)
{
	struct auplay_prm prm;
	struct play *p;
	int err;

	/* fewer samples than one frame would play as nothing, for ever when
	   endless */
	if (!playp || !sampv || !srate || !ch || sampc < ch)
		return EINVAL;
	if (!play_format_ok(srate, ch))
		return ENOTSUP;

	p = (struct play *)mem_zalloc(sizeof(*p), play_destructor);
	if (!p)
		return ENOMEM;

	p->sampv = (int16_t *)mem_alloc(sampc * 2, NULL);
	if (!p->sampv) {
		mem_deref(p);
		return ENOMEM;
	}
	memcpy(p->sampv, sampv, sampc * 2);
	p->sampc = sampc - sampc % ch;
	p->repeat = repeat;
	p->fh = fh;
	p->arg = arg;
	list_append(&playl, &p->le, p);

	prm.srate = srate;
	prm.ch = ch;
	prm.ptime = PLAY_PTIME;
	prm.fmt = AUFMT_S16LE;

	err = auplay_alloc(&p->auplay, module, &prm, device, write_handler,
			   error_handler, p);
	if (err) {
		au_warning("play: %s,%s: %m\n", module ? module : "",
			   device ? device : "", err);
		mem_deref(p);
		return err;
	}

	*playp = p;
	return 0;
}


/**
 * Play a 16-bit WAV file
 *
 * @param repeat Times to play, 0 = endless
 */
int play_file(struct play **playp, const char *path, unsigned repeat,
	      const char *module, const char *device,
	      play_finish_h *fh, void *arg)
{
	int16_t *v = NULL;
	size_t n = 0;
	uint32_t srate = 0;
	uint8_t ch = 0;
	int err;

	if (!playp || !path)
		return EINVAL;

	err = wav_read(path, &v, &n, &srate, &ch);
	if (err) {
		au_warning("play: %s: %m\n", path, err);
		return err;
	}
	if (!play_format_ok(srate, ch)) {
		au_warning("play: %s: %u Hz, %u channels: not playable "
			   "(%u to %u Hz, 1 or %u channels)\n", path, srate,
			   (unsigned)ch, (unsigned)PLAY_SRATE_MIN,
			   (unsigned)PLAY_SRATE_MAX, (unsigned)PLAY_CH_MAX);
		mem_deref(v);
		return ENOTSUP;
	}
	if (n < ch) {
		mem_deref(v);
		return EBADMSG;
	}

	err = play_tone(playp, v, n, srate, ch, repeat, module, device, fh,
			arg);
	mem_deref(v);
	return err;
}


bool play_finished(const struct play *p)
{
	return p ? p->done.load() : true;
}


int play_init(void)
{
	if (mq)
		return 0;
	return mqueue_alloc(&mq, mq_handler, NULL);
}


void play_close(void)
{
	mq = (struct mqueue *)mem_deref(mq);
}
