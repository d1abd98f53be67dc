/**
 * @file setup_measure.cpp  Block measures and the voice detector of the
 *                          audio setup assistant
 */
#include <math.h>
#include <re.h>
#include "setup_int.h"


// Turns 16-bit samples into levels and peaks, and a run of levels into a yes or no on speech; the
// rounding and the ptime check serve the command handlers. Nothing is kept between calls, so
// capture threads can measure without a lock as long as the samples stay put.
enum { VOICE_MIN_LEVELS = 25 };

#define VOICE_LOUDEST_DB  -55.0
#define VOICE_SPREAD_DB   5.0
#define LEVEL_FLOOR_DB    -90.0


double setup_block_level(const int16_t *v, size_t n)
{
	double sum = 0;
	double db;

	if (!v || !n)
		return LEVEL_FLOOR_DB;

	for (size_t i = 0; i < n; i++)
		sum += (double)v[i] * v[i];

	if (sum <= 0)
		return LEVEL_FLOOR_DB;

	// A block of constant 1000 has a mean square of 1000000 and gives about -30.3 dB.
	db = 10 * log10(sum / (double)n / 1073741824.0);

	return db < LEVEL_FLOOR_DB ? LEVEL_FLOOR_DB : db;
}


int setup_block_peak(const int16_t *v, size_t n)
{
	int peak = 0;

	for (size_t i = 0; v && i < n; i++) {
		// The - 1 maps -32768 to 32767, the same top value as positive samples; a sample of -1
		// counts as 0.
		const int m = v[i] < 0 ? -v[i] - 1 : v[i];

		if (m > peak)
			peak = m;
	}

	return peak;
}


bool voice_detect(const double *levels, size_t n)
{
	double loudest = -HUGE_VAL, mean = 0, var = 0;

	if (!levels || n < VOICE_MIN_LEVELS)
		return false;

	for (size_t i = 0; i < n; i++) {
		if (levels[i] > loudest)
			loudest = levels[i];
		mean += levels[i];
	}
	if (loudest < VOICE_LOUDEST_DB)
		return false;

	mean /= (double)n;
	for (size_t i = 0; i < n; i++)
		var += (levels[i] - mean) * (levels[i] - mean);

	// Twenty levels of -60 and five of -40 have mean -56 and deviation 8, so they pass.
	return sqrt(var / (double)n) >= VOICE_SPREAD_DB;
}


double setup_round(double x, int decimals)
{
	const double k = decimals >= 2 ? 100.0 : 10.0;

	return floor(x * k + 0.5) / k;
}


bool setup_ptime(const struct odict *params, uint32_t *ptimep)
{
	const struct odict_entry *e = odict_lookup(params, "ptime");

	if (!e) {
		*ptimep = SETUP_PTIME;
		return true;
	}
	if (e->type != ODICT_INT || e->u.integer < 1 ||
	    e->u.integer > SETUP_PTIME_MAX)
		return false;

	*ptimep = (uint32_t)e->u.integer;
	return true;
}
