/**
 * @file conceal.cpp  Underrun concealment of the player side
 *
 * All lengths are in frames (one sample per channel).
 */
#include <errno.h>
#include <math.h>
#include <string.h>

#include <re.h>

#include "audio/conceal.h"

struct conceal {
	uint32_t srate;
	uint8_t ch;

	int16_t *hist;       /* ring of the last 60 ms played, interleaved */
	size_t hcap;         /* capacity [frames]                          */
	size_t hfill;        /* frames in history; oldest at index 0       */

	bool active;
	bool silent;
	uint64_t pos;        /* frames since the concealment began         */
	uint32_t pitch;      /* [frames]                                   */

	int16_t *loop;       /* up to three periods                        */
	size_t lcap;
	unsigned lper;       /* periods in loop (1..3)                     */
	size_t llen;         /* loop length [frames]                       */

	int16_t *prev;       /* loop before the last rebuild               */
	size_t plen;         /* 0 = none                                   */
	uint64_t pswitch;    /* position at which loop replaced prev       */

	uint64_t total;      /* frames concealed                           */
	size_t last_xfade;   /* cross-fade length of the last feed         */
};


static void destructor(void *arg)
{
	struct conceal *c = (struct conceal *)arg;

	mem_deref(c->hist);
	mem_deref(c->loop);
	mem_deref(c->prev);
}


/**
 * Create a concealment state for one rate and channel count
 *
 * @return 0, EINVAL (rate or channels 0) or ENOMEM
 */
int conceal_alloc(struct conceal **cp, uint32_t srate, uint8_t ch)
{
	struct conceal *c;

	if (!cp || !srate || !ch)
		return EINVAL;

	c = (struct conceal *)mem_zalloc(sizeof(*c), destructor);
	if (!c)
		return ENOMEM;

	c->srate = srate;
	c->ch = ch;
	c->hcap = (size_t)srate * 60 / 1000;
	c->lcap = 3 * ((size_t)srate * 15 / 1000);
	c->hist = (int16_t *)mem_zalloc((c->hcap ? c->hcap : 1) * ch * 2,
					NULL);
	c->loop = (int16_t *)mem_zalloc((c->lcap ? c->lcap : 1) * ch * 2,
					NULL);
	c->prev = (int16_t *)mem_zalloc((c->lcap ? c->lcap : 1) * ch * 2,
					NULL);
	if (!c->hist || !c->loop || !c->prev) {
		mem_deref(c);
		return ENOMEM;
	}

	*cp = c;
	return 0;
}


static uint64_t ms_frames(const struct conceal *c, uint32_t ms)
{
	return (uint64_t)c->srate * ms / 1000;
}


/* straight line from 1.0 at 10 ms to 0 at 60 ms */
static double gain(const struct conceal *c, uint64_t p)
{
	const uint64_t g0 = ms_frames(c, 10);
	const uint64_t g1 = ms_frames(c, 60);

	if (p < g0)
		return 1.0;
	if (p >= g1)
		return 0.0;
	return 1.0 - (double)(p - g0) / (double)(g1 - g0);
}


/* mean of the channels of history frame i, truncated toward zero */
static int32_t hmean(const struct conceal *c, size_t i)
{
	int32_t s = 0;

	for (unsigned k = 0; k < c->ch; k++)
		s += c->hist[i * c->ch + k];
	return s / c->ch;
}


/**
 * Pitch search on decimated history (about 8 kHz)
 *
 * @return Pitch period [frames]
 */
uint32_t conceal_pitch(struct conceal *c)
{
	const uint32_t d = c->srate < 16000 ? 1 : c->srate / 8000;
	const size_t lmin = (size_t)c->srate * 5 / 1000 / d;
	const size_t lmax = (size_t)c->srate * 15 / 1000 / d;
	const size_t w = (size_t)c->srate * 20 / 1000 / d;
	double best = -2.0;
	size_t best_lag = lmax;

	if (c->hfill < d * w + d * lmax) {
		c->pitch = (uint32_t)(d * lmax);
		return c->pitch;
	}

	const size_t start = c->hfill - d * w;

	for (size_t lag = lmin; lag <= lmax; lag++) {
		int64_t xy = 0, xx = 0, yy = 0;

		for (size_t k = 0; k < w; k++) {
			const size_t i = start + k * d;
			const int64_t x = hmean(c, i);
			const int64_t y = hmean(c, i - d * lag);
			xy += x * y;
			xx += x * x;
			yy += y * y;
		}

		double score = 0;
		if (xx > 0 && yy > 0)
			score = (double)xy / sqrt((double)yy * (double)xx);

		if (score > best) {
			best = score;
			best_lag = lag;
		}
	}

	c->pitch = (uint32_t)(d * best_lag);
	return c->pitch;
}


static void build_loop(struct conceal *c, unsigned k)
{
	const size_t s = (size_t)k * c->pitch;
	const size_t q = c->pitch / 4;
	const unsigned ch = c->ch;

	/* last s frames of the history */
	memcpy(c->loop, c->hist + (c->hfill - s) * ch, s * ch * 2);

	/* blend the end of the loop into what preceded its start */
	for (size_t i = 1; i <= q; i++) {
		const double x = (double)i / (double)(q + 1);
		const size_t li = s - q + i - 1;
		const size_t hi = c->hfill - s - q + i - 1;

		for (unsigned n = 0; n < ch; n++) {
			double v = c->hist[hi * ch + n] * x +
				c->loop[li * ch + n] * (1.0 - x);
			c->loop[li * ch + n] = (int16_t)v;
		}
	}

	c->lper = k;
	c->llen = s;
}


/* loop value at position p, with the blend from the previous loop */
static double loop_value(const struct conceal *c, uint64_t p, unsigned n)
{
	double v = c->loop[(size_t)(p % c->llen) * c->ch + n];
	const uint64_t q = c->pitch / 4;

	if (c->plen && p >= c->pswitch && p < c->pswitch + q) {
		const double x = (double)(p - c->pswitch + 1) /
			(double)(q + 1);
		const double pv = c->prev[(size_t)(p % c->plen) * c->ch + n];
		v = pv * (1.0 - x) + v * x;
	}
	return v;
}


void conceal_fill(struct conceal *c, int16_t *sampv, size_t sampc)
{
	if (!c || !sampv)
		return;

	const size_t n = sampc / c->ch;

	if (!c->active) {
		const size_t need1 = (size_t)(ms_frames(c, 35));
		const size_t need2 = (size_t)c->srate * 15 / 4000 +
			3 * ((size_t)c->srate * 15 / 1000);
		const size_t need = (need1 > need2 ? need1 : need2) + 1;

		c->active = true;
		c->pos = 0;
		c->plen = 0;

		if (c->hfill < need) {
			c->silent = true;
		}
		else {
			c->silent = false;
			(void)conceal_pitch(c);
			build_loop(c, 1);
		}
	}

	if (c->silent) {
		memset(sampv, 0, sampc * 2);
		c->pos += n;
		c->total += n;
		return;
	}

	for (size_t i = 0; i < n; i++) {
		const uint64_t p = c->pos + i;
		unsigned want = p < ms_frames(c, 10) ? 1 :
			p < ms_frames(c, 20) ? 2 : 3;

		if (want > c->lper) {
			memcpy(c->prev, c->loop, c->llen * c->ch * 2);
			c->plen = c->llen;
			c->pswitch = p;
			build_loop(c, want);
		}

		const double g = gain(c, p);
		for (unsigned k = 0; k < c->ch; k++) {
			double v = loop_value(c, p, k) * g;
			sampv[i * c->ch + k] = (int16_t)v;
		}
	}

	c->pos += n;
	c->total += n;
	if (gain(c, c->pos) <= 0)
		c->silent = true;
}


static void hist_append(struct conceal *c, const int16_t *v, size_t n)
{
	const unsigned ch = c->ch;

	if (n >= c->hcap) {
		memcpy(c->hist, v + (n - c->hcap) * ch, c->hcap * ch * 2);
		c->hfill = c->hcap;
		return;
	}

	if (c->hfill + n > c->hcap) {
		const size_t drop = c->hfill + n - c->hcap;
		memmove(c->hist, c->hist + drop * ch,
			(c->hfill - drop) * ch * 2);
		c->hfill -= drop;
	}

	memcpy(c->hist + c->hfill * ch, v, n * ch * 2);
	c->hfill += n;
}


void conceal_feed(struct conceal *c, int16_t *sampv, size_t sampc)
{
	if (!c || !sampv)
		return;

	const size_t n = sampc / c->ch;

	if (c->active) {
		/* 4 ms plus 0.4 ms for every 10 ms concealed, at most 10 ms.
		 * 64-bit: after a long silence the position times the rate
		 * does not fit 32 bits. */
		const uint64_t r10 = ms_frames(c, 10);
		uint64_t xf = (uint64_t)c->srate *
			(c->pos / (r10 ? r10 : 1) + 10) * 4 / 10000;
		if (xf > r10)
			xf = r10;
		if (xf > n)
			xf = n;

		for (size_t i = 0; i < xf; i++) {
			const double w = (double)(i + 1) / (double)(xf + 1);
			const double g = c->silent || !c->llen ? 0.0 :
				gain(c, c->pos + i);

			for (unsigned k = 0; k < c->ch; k++) {
				double cv = 0;
				if (g != 0)
					cv = loop_value(c, c->pos + i, k) * g;
				double v = sampv[i * c->ch + k] * w +
					cv * (1.0 - w);
				sampv[i * c->ch + k] = (int16_t)v;
			}
		}

		c->last_xfade = (size_t)xf;
		c->active = false;
		c->silent = false;
	}

	hist_append(c, sampv, n);
}


void conceal_reset(struct conceal *c)
{
	if (!c)
		return;

	c->active = true;
	c->silent = true;
	c->pos = ms_frames(c, 60);
}


uint32_t conceal_srate(const struct conceal *c)
{
	return c ? c->srate : 0;
}


uint8_t conceal_channels(const struct conceal *c)
{
	return c ? c->ch : 0;
}


uint64_t conceal_total_frames(const struct conceal *c)
{
	return c ? c->total : 0;
}


uint32_t conceal_pitch_period(const struct conceal *c)
{
	return c ? c->pitch : 0;
}


unsigned conceal_loop_periods(const struct conceal *c)
{
	return c ? c->lper : 0;
}


bool conceal_active(const struct conceal *c)
{
	return c ? c->active : false;
}


bool conceal_silent(const struct conceal *c)
{
	return c ? c->silent : false;
}


size_t conceal_last_xfade(const struct conceal *c)
{
	return c ? c->last_xfade : 0;
}
