/**
 * @file vmstore_draft.cpp  The greeting draft filter: voice trimming,
 * 3400 Hz low-pass, resampling to 8 kHz and levelling
 *
 * All arithmetic on samples is in double precision. Any thread; pure.
 */
#include <math.h>
#include <new>
#include <vector>
#include "vmstore_int.h"


enum {
	TAPS = 63,                 /* low-pass length */
	TAP_MID = 31,              /* its centre */
	BLOCKS_PER_S = 50,         /* voice detection in 20 ms blocks */
	MARGIN_PCT = 15,           /* 150 ms kept around the voice [% of 1 s] */
};

static const double VOICE_RMS = 183.5008;     /* 0.0056 of full scale */
static const double CUTOFF_HZ = 3400.0;
static const double TARGET_PEAK = 23199.744;  /* 0.708 of full scale */
static const double MAX_GAIN = 15.85;


/**
 * Find the voiced part of a recording and the draft's length
 *
 * @param x     Samples
 * @param n     Sample count
 * @param rate  Sample rate [Hz]
 * @param span  Returned span and draft length (not cut to the maximum)
 *
 * @return 0 if success, EINVAL (no samples, no rate), ENODATA (no voice,
 *         or the voice with its margins lasts under half a second)
 */
int vmstore_draft_span(const int16_t *x, size_t n, uint32_t rate,
		       struct vm_span *span)
{
	const size_t blk = rate / BLOCKS_PER_S;
	const size_t margin = (size_t)rate * MARGIN_PCT / 100;
	size_t s = 0, e = 0;
	bool voiced = false;

	if (!x || !n || !rate || !blk || !span)
		return EINVAL;
	if (n < blk)
		return VM_NO_VOICE;

	/* whole blocks only: a trailing partial block is not scanned */
	for (size_t b = 0; b + blk <= n; b += blk) {
		double sum = 0;

		for (size_t i = b; i < b + blk; i++)
			sum += (double)x[i] * (double)x[i];

		if (!(sqrt(sum / (double)blk) > VOICE_RMS))
			continue;

		if (!voiced)
			s = b;
		e = b + blk;
		voiced = true;
	}

	if (!voiced)
		return VM_NO_VOICE;

	span->first = s > margin ? s - margin : 0;
	span->end = e + margin < n ? e + margin : n;
	span->outc = (size_t)((double)(span->end - span->first) /
			      ((double)rate / VM_DRAFT_RATE));

	return span->outc < VM_DRAFT_MIN ? VM_NO_VOICE : 0;
}


static void lowpass_taps(double *h, uint32_t rate)
{
	const double fc = CUTOFF_HZ / rate;
	double sum = 0;

	for (int i = 0; i < TAPS; i++) {
		const int m = i - TAP_MID;
		double v = m ? sin(2 * M_PI * fc * m) / (M_PI * m) : 2 * fc;

		v *= 0.54 - 0.46 * cos(2 * M_PI * i / (TAPS - 1));
		h[i] = v;
		sum += v;
	}

	for (int i = 0; i < TAPS; i++)
		h[i] /= sum;
}


/**
 * Filter, resample and level the span into a new draft
 *
 * @param x     Samples (the span must lie within them)
 * @param rate  Sample rate [Hz]
 * @param span  Span from vmstore_draft_span()
 * @param outc  Draft samples to make (at most span->outc)
 * @param outp  Returned draft, mem-allocated
 *
 * @return 0 if success, EINVAL, ENOMEM
 */
int vmstore_draft_filter(const int16_t *x, uint32_t rate,
			 const struct vm_span *span, size_t outc,
			 int16_t **outp)
{
	const double q = (double)rate / VM_DRAFT_RATE;
	double h[TAPS], peak = 0, gain = 1;
	std::vector<double> y;
	int16_t *out;

	if (!x || !rate || !span || !outp || !outc || outc > span->outc)
		return EINVAL;

	out = (int16_t *)mem_alloc(outc * sizeof(*out), NULL);
	if (!out)
		return ENOMEM;

	try {
		y.resize(outc);
	}
	catch (const std::bad_alloc &) {
		mem_deref(out);
		return ENOMEM;
	}

	lowpass_taps(h, rate);

	for (size_t j = 0; j < outc; j++) {
		const size_t d = (size_t)((double)j * q + (double)span->first);
		double acc = 0;
		int k0 = 0, k1 = TAPS;

		/* only the span's samples count */
		if (d < span->first + TAP_MID)
			k0 = (int)(span->first + TAP_MID - d);
		if (d + TAPS - TAP_MID > span->end)
			k1 = (int)(span->end + TAP_MID - d);

		for (int k = k0; k < k1; k++)
			acc += (double)x[d + k - TAP_MID] * h[k];

		y[j] = acc;
		if (fabs(acc) > peak)
			peak = fabs(acc);
	}

	if (peak > 0)
		gain = TARGET_PEAK / peak < MAX_GAIN ? TARGET_PEAK / peak
						     : MAX_GAIN;

	for (size_t j = 0; j < outc; j++) {
		double v = gain * y[j];

		if (v > 32767)
			v = 32767;
		else if (v < -32768)
			v = -32768;
		out[j] = (int16_t)v;
	}

	*outp = out;
	return 0;
}
