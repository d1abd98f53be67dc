/**
 * @file echoloop.cpp  Loop-back audio driver for tests without sound hardware
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <mutex>
#include <new>

#include <re.h>

#include "audio/audio.h"
#include "audio/aurt.h"
#include "audio/authread.h"
#include "audio/wav.h"
#include "echoloop.h"

enum {
	LOOP_RATE = 48000,
	RING_SAMPC = 192000,           /* 4 s at 48 kHz */
	DEFAULT_DELAY_MS = 60,
	DEFAULT_PTIME = 20,
};

/* The shared loop; guarded by mtx */
static struct {
	std::mutex *mtx;
	int16_t *ring;
	uint64_t epoch_us;
	uint64_t delay;                /* [samples] */
	double gain;
	/* the echo path steps: from this many samples of a source on
	   (0: never), the gain is step_gain */
	uint64_t step_at;
	double step_gain;
	/* the player stalls once, this long into its play, for this long
	   (0: never): a thread a busy machine left waiting [us] */
	uint64_t stall_at, stall_for;
} loop;

static struct ausrc *src;
static struct auplay *play;

struct el_st {
	AuThread *thr;
	uint32_t ptime;
	size_t n;                      /* samples per period */
	int16_t *buf;
	struct wav_writer *wav;        /* player: what is played */
	int16_t *voice;                /* source: near-end voice */
	size_t voicec, voicepos;
	uint64_t srcpos;               /* source: samples delivered */
	ausrc_read_h *rh;
	auplay_write_h *wh;
	void *arg;

	/* the thread's clock: period k of the current grid starts at
	 * t0 + k x ptime; the paced thread restarts its grid (k = 0) when
	 * it fell far behind, and the loop then goes on from that time */
	uint64_t t0;                   /* [us] */
	uint64_t next;                 /* [us] end of the last period done */
	bool started;
	uint64_t first_us;             /* [us] the first period's start */
	bool stalled;                  /* the player's stall is done */
	/* how the machine served the thread */
	uint32_t periods, late;        /* late: over one period late */
	uint32_t restarts;
	uint64_t worst_late;           /* [us] */
	bool was_late;
	/* the period before: its wall time and the thread's processor
	 * time in it, so a late spell says whether the handlers worked
	 * (processor) or waited (a lock, a full queue) that long */
	uint64_t last_wall_us, last_cpu_us;
	const char *name;
};


static uint64_t thread_cpu_us(void)
{
	struct timespec ts;

	if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts))
		return 0;
	return (uint64_t)ts.tv_sec * 1000000 + (uint64_t)ts.tv_nsec / 1000;
}


/* ring position of a time [us] */
static uint64_t ring_pos(uint64_t t_us)
{
	return ((t_us - loop.epoch_us) * LOOP_RATE / 1000000) % RING_SAMPC;
}


static void destructor(void *arg)
{
	struct el_st *st = (struct el_st *)arg;

	delete st->thr;
	if (st->periods)
		au_info("echoloop: %s: %u periods, %u over %u ms late, "
			"at worst %llu ms; %u restarts\n",
			st->name, st->periods, st->late, st->ptime,
			(unsigned long long)(st->worst_late / 1000),
			st->restarts);
	mem_deref(st->buf);
	mem_deref(st->wav);
	mem_deref(st->voice);
}


static int st_alloc(struct el_st **stp, struct ausrc_prm *prm)
{
	struct el_st *st;

	if (prm->srate != LOOP_RATE || prm->ch != 1 ||
	    prm->fmt != AUFMT_S16LE)
		return ENOTSUP;

	{
		/* the loop's 4 s ring is taken when a stream first uses it */
		std::lock_guard<std::mutex> lk(*loop.mtx);
		if (!loop.ring)
			loop.ring = (int16_t *)mem_zalloc(RING_SAMPC * 2, NULL);
		if (!loop.ring)
			return ENOMEM;
	}

	st = (struct el_st *)mem_zalloc(sizeof(*st), destructor);
	if (!st)
		return ENOMEM;

	st->ptime = prm->ptime ? prm->ptime : (uint32_t)DEFAULT_PTIME;
	st->n = (size_t)st->ptime * LOOP_RATE / 1000;
	st->buf = (int16_t *)mem_zalloc(st->n * 2, NULL);
	st->thr = new (std::nothrow) AuThread();
	if (!st->buf || !st->thr) {
		mem_deref(st);
		return ENOMEM;
	}

	*stp = st;
	return 0;
}


/* "echoloop play": one period starting at t */
static bool play_period(struct el_st *st, uint64_t t_us)
{
	struct auframe af;

	auframe_init(&af, AUFMT_S16LE, st->buf, st->n, LOOP_RATE, 1);
	af.timestamp = t_us;
	st->wh(&af, st->arg);

	if (st->wav)
		(void)wav_writer_write(st->wav, st->buf, st->n);

	std::lock_guard<std::mutex> lk(*loop.mtx);
	const uint64_t p = ring_pos(t_us);
	for (size_t i = 0; i < st->n; i++)
		loop.ring[(p + i) % RING_SAMPC] = st->buf[i];
	return true;
}


/* "echoloop src": one period starting at t */
static bool src_period(struct el_st *st, uint64_t t_us)
{
	struct auframe af;

	{
		std::lock_guard<std::mutex> lk(*loop.mtx);
		const uint64_t p0 = (ring_pos(t_us) + 2 * RING_SAMPC -
				     loop.delay - st->n) % RING_SAMPC;

		for (size_t i = 0; i < st->n; i++) {
			const size_t p = (p0 + i) % RING_SAMPC;
			const bool stepped = loop.step_at &&
				st->srcpos++ >= loop.step_at;
			double v = loop.ring[p] * (stepped ? loop.step_gain
						   : loop.gain);
			if (st->voicepos < st->voicec)
				v += st->voice[st->voicepos++];
			if (v > 32767)
				v = 32767;
			else if (v < -32768)
				v = -32768;
			st->buf[i] = (int16_t)v;
			loop.ring[p] = 0;
		}
	}

	auframe_init(&af, AUFMT_S16LE, st->buf, st->n, LOOP_RATE, 1);
	af.timestamp = t_us;
	st->rh(&af, st->arg);
	return true;
}


/* silence the ring from a to b [us]: what the speaker did not play, or
 * what the microphone lost, while a thread was away (4 s at most) */
static void ring_clear(uint64_t a_us, uint64_t b_us)
{
	if (b_us <= a_us)
		return;
	uint64_t n = (b_us - a_us) * LOOP_RATE / 1000000;
	if (n > RING_SAMPC)
		n = RING_SAMPC;
	const uint64_t p = ring_pos(a_us);
	for (uint64_t i = 0; i < n; i++)
		loop.ring[(p + i) % RING_SAMPC] = 0;
}


static bool period(struct el_st *st, bool player, uint64_t k,
		   uint64_t period_us)
{
	uint64_t now = aumono_us();

	if (!st->started) {
		/* an audio thread like a sound card's: real-time priority
		 * or a raised nice level, as the desktop allows */
		aurt_request(st->name);
	}
	if (k == 0 && st->started) {
		/* the thread fell far behind and starts again now, as a
		 * sound card does after an underrun or overrun: the time
		 * it missed is silence for the speaker and lost for the
		 * microphone; the loop's delay stays what it is */
		st->restarts++;
		au_warning("echoloop: %s %llu ms behind, restarted at "
			   "%llu.%03llu s\n", st->name,
			   (unsigned long long)((now - st->next) / 1000),
			   (unsigned long long)(now / 1000000),
			   (unsigned long long)(now / 1000 % 1000));
		st->t0 = now;
		std::lock_guard<std::mutex> lk(*loop.mtx);
		if (player)
			ring_clear(st->next, now);
		else
			ring_clear(st->next - loop.delay * 1000 / 48 -
				       period_us,
				   now - loop.delay * 1000 / 48 - period_us);
	}
	if (!st->started)
		st->first_us = now;
	st->started = true;

	if (player && loop.stall_for && !st->stalled &&
	    now >= st->first_us + loop.stall_at) {
		st->stalled = true;
		sys_usleep((unsigned)loop.stall_for);
		now = aumono_us();
	}

	const uint64_t t = st->t0 + k * period_us;
	st->periods++;
	/* a period that starts more than one period late no longer plays
	 * or records at the time its frame says: told once per spell, with
	 * the monotonic clock, so a test can leave out what followed */
	const bool late = now > t + period_us;
	if (late && !st->was_late)
		au_info("echoloop: %s %llu ms late at %llu.%03llu s "
			"(the period before took %llu ms, %llu ms of it "
			"on a processor)\n",
			st->name, (unsigned long long)((now - t) / 1000),
			(unsigned long long)(now / 1000000),
			(unsigned long long)(now / 1000 % 1000),
			(unsigned long long)(st->last_wall_us / 1000),
			(unsigned long long)(st->last_cpu_us / 1000));
	st->was_late = late;
	if (now > t + period_us) {
		st->late++;
		if (now - t > st->worst_late)
			st->worst_late = now - t;
	}
	st->next = t + period_us;

	const uint64_t cpu0 = thread_cpu_us();
	const bool go = player ? play_period(st, t) : src_period(st, t);
	st->last_wall_us = aumono_us() - now;
	st->last_cpu_us = thread_cpu_us() - cpu0;
	return go;
}

static int start(struct el_st *st, const char *name, bool player)
{
	const uint64_t period_us = (uint64_t)st->ptime * 1000;

	st->name = name;
	st->t0 = aumono_us();
	return st->thr->start(name, period_us,
			      [st, player, period_us](uint64_t k) {
				      return period(st, player, k, period_us);
			      });
}

static int echoloop_play_alloc(struct auplay_st **stp,
			       const struct auplay *ap,
			       struct auplay_prm *prm, const char *device,
			       auplay_write_h *wh, auplay_error_h *errh,
			       void *arg)
{
	(void)errh;
	struct el_st *st = NULL;
	int err;

	(void)ap;
	err = st_alloc(&st, prm);
	if (err)
		return err;

	st->wh = wh;
	st->arg = arg;

	if (str_isset(device)) {
		err = wav_writer_open(&st->wav, device, LOOP_RATE, 1);
		if (err)
			goto out;
	}

	err = start(st, "echoloop play", true);

 out:
	if (err)
		mem_deref(st);
	else
		*stp = (struct auplay_st *)st;
	return err;
}


static int echoloop_src_alloc(struct ausrc_st **stp, const struct ausrc *as,
			      struct ausrc_prm *prm, const char *device,
			      ausrc_read_h *rh, ausrc_error_h *errh,
			      void *arg)
{
	struct el_st *st = NULL;
	int err;

	(void)as;
	(void)errh;
	err = st_alloc(&st, prm);
	if (err)
		return err;

	st->rh = rh;
	st->arg = arg;

	if (str_isset(device)) {
		uint32_t srate = 0;
		uint8_t ch = 0;
		int16_t *v = NULL;
		size_t c = 0;
		int rerr = wav_read(device, &v, &c, &srate, &ch);

		if (rerr == EBADMSG || rerr == ENOTSUP ||
		    (!rerr && (srate != LOOP_RATE || ch != 1))) {
			au_warning("echoloop: %s is not 48 kHz mono S16\n",
				   device);
			mem_deref(v);
			err = EINVAL;
			goto out;
		}
		/* a file that cannot be opened is ignored */
		st->voice = v;
		st->voicec = rerr ? 0 : c;
	}

	err = start(st, "echoloop src", false);

 out:
	if (err)
		mem_deref(st);
	else
		*stp = (struct ausrc_st *)st;
	return err;
}


/**
 * Read the environment and register "echoloop"
 *
 * @return 0 or errno
 */
int echoloop_init(void)
{
	const char *d = getenv("ORKIV_ECHOLOOP_DELAY_MS");
	const char *g = getenv("ORKIV_ECHOLOOP_GAIN_DB");
	/* "seconds:dB": the echo path changes after that long of a
	   source's audio (the benchmarks' path step) */
	const char *st = getenv("ORKIV_ECHOLOOP_GAIN_STEP");
	/* "seconds:ms": the player stalls once after that long of play */
	const char *sl = getenv("ORKIV_ECHOLOOP_PLAYER_STALL");
	long delay_ms = DEFAULT_DELAY_MS;
	double gain_db = -6, step_s = 0, step_db = 0;
	int err;

	if (loop.mtx)
		return EALREADY;

	if (d && *d) {
		char *end;
		long v = strtol(d, &end, 10);
		if (!*end && v >= 0 && v <= 3000)
			delay_ms = v;
	}
	if (g && *g) {
		char *end;
		double v = strtod(g, &end);
		if (!*end && isfinite(v))
			gain_db = v;
	}

	if (st && *st) {
		char *end;
		double a = strtod(st, &end);
		if (*end == ':') {
			double b = strtod(end + 1, &end);
			if (!*end && isfinite(a) && a > 0 && a < 86400 &&
			    isfinite(b)) {
				step_s = a;
				step_db = b;
			}
		}
	}

	loop.stall_at = loop.stall_for = 0;
	if (sl && *sl) {
		char *end;
		double a = strtod(sl, &end);
		if (*end == ':') {
			double b = strtod(end + 1, &end);
			if (!*end && isfinite(a) && a >= 0 && a < 86400 &&
			    isfinite(b) && b > 0 && b <= 4000) {
				loop.stall_at = (uint64_t)(a * 1e6);
				loop.stall_for = (uint64_t)(b * 1e3);
			}
		}
	}

	loop.mtx = new (std::nothrow) std::mutex();
	if (!loop.mtx) {
		echoloop_close();
		return ENOMEM;
	}
	loop.epoch_us = aumono_us();
	loop.delay = (uint64_t)delay_ms * 48;
	loop.gain = pow(10.0, gain_db / 20.0);
	loop.step_at = (uint64_t)(step_s * (double)LOOP_RATE);
	loop.step_gain = pow(10.0, step_db / 20.0);

	err  = ausrc_register(&src, "echoloop", echoloop_src_alloc, NULL);
	if (!err)
		err = auplay_register(&play, "echoloop", echoloop_play_alloc, NULL);
	if (err)
		echoloop_close();
	return err;
}


/**
 * Unregister "echoloop" and release the loop; sources and players of the
 * driver must have been released before
 */
void echoloop_close(void)
{
	src = (struct ausrc *)mem_deref(src);
	play = (struct auplay *)mem_deref(play);
	loop.ring = (int16_t *)mem_deref(loop.ring);
	delete loop.mtx;
	loop.mtx = NULL;
}
