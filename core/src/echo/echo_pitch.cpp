/**
 * @file echo_pitch.cpp  Echo glue: the pitch of the near end's room, for
 *                       the music watch of the gain (echo_gain.cpp)
 *
 * The normalised autocorrelation of the last 40 ms at 8 kHz over the lags
 * of 40-400 Hz, every loud block of a call with the gain on: 183 sums of
 * 320 products each, in doubles. The sums are the costliest step of the
 * glue, so they run as wide as the processor allows; every way of running
 * them adds the same products in the same order (see dot_lags4_sse2()),
 * so the period found is the same to the last bit on any processor.
 */
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <re.h>
#include "audio/audio.h"
#include "echo.h"
#include "echo_int.h"

enum {
	PITCH_WIN = 320,	    /* the window: 40 ms at 8 kHz [samples] */
	LAG_MIN = 20,		    /* 400 Hz */
	LAG_MAX = 200,		    /* 40 Hz */
};

static_assert(NearGain::PITCH_HIST >= PITCH_WIN + LAG_MAX + 1,
	      "the pitch's history holds its window and longest lag");

static const float PITCHED = 0.8f;         /* the block repeats itself
					      this well at its period */

/* Two doubles, one to a lane: what one instruction multiplies or adds
   on every x86-64 */
typedef double lanes2 __attribute__((vector_size(2 * sizeof(double))));

/* The sums of a[i] * a[i - lag] over PITCH_WIN samples for four lags
   from lag on, into c[0..3]. Each lag's sum runs in four independent
   sums over every fourth sample (sum j adds the products of samples
   i + j; two sums to a pair of lanes) and ends as (s0 + s1) + (s2 + s3).
   One lag at a time, each add waited for the one before it in its sum;
   four lags side by side keep the processor's adders busy and read each
   window sample once for all four. Each lag still sees the same
   additions in the same order, so its sum is the same to the last bit. */
static void dot_lags4_sse2(const double *a, size_t lag, double *c)
{
	const double *b = a - lag;
	lanes2 lo0 = {}, hi0 = {}, lo1 = {}, hi1 = {};
	lanes2 lo2 = {}, hi2 = {}, lo3 = {}, hi3 = {};

	for (size_t i = 0; i < PITCH_WIN; i += 4) {
		lanes2 x0, x1, y0, y1, y2, y3, y4, y5;

		memcpy(&x0, a + i, sizeof(x0));
		memcpy(&x1, a + i + 2, sizeof(x1));
		/* b[i - 3 .. i + 3]: lag k reads the pairs at i - k and
		   i - k + 2 */
		memcpy(&y0, b + i - 3, sizeof(y0));
		memcpy(&y1, b + i - 2, sizeof(y1));
		memcpy(&y2, b + i - 1, sizeof(y2));
		memcpy(&y3, b + i, sizeof(y3));
		memcpy(&y4, b + i + 1, sizeof(y4));
		memcpy(&y5, b + i + 2, sizeof(y5));
		lo0 += x0 * y3;
		hi0 += x1 * y5;
		lo1 += x0 * y2;
		hi1 += x1 * y4;
		lo2 += x0 * y1;
		hi2 += x1 * y3;
		lo3 += x0 * y0;
		hi3 += x1 * y2;
	}
	c[0] = (lo0[0] + lo0[1]) + (hi0[0] + hi0[1]);
	c[1] = (lo1[0] + lo1[1]) + (hi1[0] + hi1[1]);
	c[2] = (lo2[0] + lo2[1]) + (hi2[0] + hi2[1]);
	c[3] = (lo3[0] + lo3[1]) + (hi3[0] + hi3[1]);
}

#if defined(__x86_64__)
/* Four doubles, one to a lane: one AVX instruction */
typedef double lanes4 __attribute__((vector_size(4 * sizeof(double))));

/* The same sums on processors with AVX, for eight lags from lag on: a
   lag's four sums in the four lanes of one register, so an instruction
   does twice the work, and eight lags to keep the adders busy (there are
   registers for them). The same products added in the same order: the
   same sums. The target has no fused multiply-add, so a product and its
   add stay two steps, as above. */
__attribute__((target("avx"))) static void
dot_lags8_avx(const double *a, size_t lag, double *c)
{
	const double *b = a - lag;
	lanes4 s[8] = {};

	for (size_t i = 0; i < PITCH_WIN; i += 4) {
		lanes4 x;

		memcpy(&x, a + i, sizeof(x));
#pragma GCC unroll 8
		for (size_t k = 0; k < 8; k++) {
			lanes4 y;

			memcpy(&y, b + i - k, sizeof(y));
			s[k] += x * y;
		}
	}
	for (size_t k = 0; k < 8; k++)
		c[k] = (s[k][0] + s[k][1]) + (s[k][2] + s[k][3]);
}
#endif

static void dot_lags8_sse2(const double *a, size_t lag, double *c)
{
	dot_lags4_sse2(a, lag, c);
	dot_lags4_sse2(a, lag + 4, c + 4);
}

typedef void (dot_lags8_h)(const double *a, size_t lag, double *c);

/* The sums for eight lags from lag on, as wide as this processor runs
   them */
static dot_lags8_h *dot_lags8(void)
{
#if defined(__x86_64__)
	if (__builtin_cpu_supports("avx"))
		return dot_lags8_avx;
#endif
	return dot_lags8_sse2;
}

static_assert(PITCH_WIN % 4 == 0, "the pitch's window is summed by four");

/**
 * The pitch period of the last 40 ms of a signal at 8 kHz: the shortest
 * lag that comes close to the best normalised autocorrelation, refined
 * between its neighbours
 *
 * @param x  Samples at 8 kHz
 * @param n  Samples in x, at least NearGain::PITCH_HIST
 *
 * @return The period [samples, fractional], 0 when the samples do not
 *         repeat themselves
 */
float echo_pitch_period(const float *x, size_t n)
{
	/* the lags from LAG_MIN - 1 to LAG_MAX + 1, summed eight at a
	   time: the last eight reach PAD lags past LAG_MAX + 1, into zeros
	   (sums no one reads) */
	enum {
		SPAN = PITCH_WIN + LAG_MAX + 1,
		LAGS = LAG_MAX + 3 - LAG_MIN,
		PAD = (8 - LAGS % 8) % 8,
	};
	double v[PAD + SPAN], c[LAG_MAX + 2 + PAD];
	float r[LAG_MAX + 2];

	for (size_t i = 0; i < PAD; i++)
		v[i] = 0;
	for (size_t i = 0; i < SPAN; i++)
		v[PAD + i] = x[n - SPAN + i];

	const double *a = v + PAD + SPAN - PITCH_WIN;
	double ea = 0, eb = 0;

	/* the window's energy, and that of the window LAG_MIN - 1 back
	   (slid one lag at a time below): two running sums in one loop,
	   which the processor adds side by side */
	for (size_t i = 0; i < PITCH_WIN; i++) {
		const double b = a[(ptrdiff_t)i - (LAG_MIN - 1)];

		ea += a[i] * a[i];
		eb += b * b;
	}
	if (ea <= 0)
		return 0;
	static dot_lags8_h *const dot = dot_lags8();
	for (size_t lag = LAG_MIN - 1; lag <= LAG_MAX + 1; lag += 8)
		dot(a, lag, &c[lag]);
	float best = 0;
	for (size_t lag = LAG_MIN - 1; lag <= LAG_MAX + 1; lag++) {
		if (lag > LAG_MIN - 1) {
			const double in = a[-(ptrdiff_t)lag];
			const double out = a[PITCH_WIN - lag];
			eb += in * in - out * out;
		}
		r[lag] = eb > 0 ? (float)(c[lag] / sqrt(ea * eb)) : 0.0f;
		if (lag >= LAG_MIN && lag <= LAG_MAX && r[lag] > best)
			best = r[lag];
	}
	if (best < PITCHED)
		return 0;
	for (size_t lag = LAG_MIN; lag <= LAG_MAX; lag++) {
		if (r[lag] < 0.9f * best || r[lag] < r[lag - 1] ||
		    r[lag] < r[lag + 1])
			continue;
		const float den = r[lag - 1] - 2 * r[lag] + r[lag + 1];
		const float d = den < 0 ? 0.5f * (r[lag - 1] - r[lag + 1]) / den
					: 0.0f;
		return (float)lag + d;
	}
	return 0;
}
