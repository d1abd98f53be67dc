/**
 * @file echo_step.cpp  Echo glue: a change of the echo path's gain, found
 *                      from the levels of what is played and what the
 *                      microphone hears
 *
 * When the echo path's gain steps (the speaker turned up, a sound server's
 * loop-back volume raised), the canceller keeps what it learnt of the old
 * path: its filter is too weak for the new echo and it still credits the
 * filter with the cancellation it did, so it lets the echo through for
 * 2-3 s: a step from -20 to 0 dB in the middle of a phrase left the
 * second 2 s after it 31 dB down. Told of the change, it forgets that
 * credit and has the new path within a second (87 dB down 2 s after that
 * step; through a PulseAudio loop-back the second after a step was 51-76
 * dB down in 5 of 7 calls, against 17-35 dB in 6 of 7 before). The
 * library hears of such a change only from the analog microphone level it
 * is given, which this glue does not set; so the glue looks for it
 * itself:
 *
 * - every CHECK_BLOCKS blocks while the far end talks, the microphone's
 *   block levels of the last WIN blocks are set beside what was played
 *   0..MAX_LAG blocks before each of them (block levels, so the sample
 *   clocks of the two sides need not agree);
 * - at the lag where the two go together best, with a correlation of
 *   ECHO_RHO or more, the microphone holds the echo alone (a near voice
 *   of any weight over it follows the far end's levels no longer), and
 *   the difference of the levels is the path's gain;
 * - a gain STEP_DB or more away from the one found before, at much the
 *   same delay, is a change of the path, and the canceller is told with
 *   the next block.
 *
 * Double talk leaves the path alone: the near voice breaks the
 * correlation, so no gain is taken from those blocks. Not always: a near
 * voice whose syllables come in a rhythm like the far end's can follow
 * its levels at some other delay for a second, and a near voice over a
 * quieter echo makes the window read a higher gain; the old watch took
 * both for steps of the path and told the canceller so in the middle of
 * double talk. So a path unlike the known one in both its delay and its
 * gain is taken only once it holds for RENEW_CHECKS checks in a row (a
 * new device's path, say), and the gain follows slowly upwards.
 *
 * What the watch knows also tells how loud the echo of each block can be
 * (echo_level(), for echo_leak.cpp), and when the microphone has gone its
 * own way at the echo's delay, the near user talking (`apart`).
 */
#include <math.h>
#include <stdlib.h>

#include <re.h>
#include "audio/audio.h"
#include "echo.h"
#include "echo_int.h"

/* Levels under this count as this [dBFS]: pauses of either side are
   alike, whatever noise or silence fills them */
static const float LEVEL_FLOOR_DBFS = -70.0f;

/* The microphone follows the far end's levels this well: echo alone */
static const float ECHO_RHO = 0.8f;

/* The path's gain moved this much: the canceller is told [dB] */
static const float STEP_DB = 10.0f;

/* The gain followed between changes, per check: slow drifts of the path
   are no step */
static const float TRACK = 0.1f;

/* ... and more slowly up than down, per check */
static const float TRACK_UP = 0.02f;

/* The same path: its delay within this many blocks of the one known, or
   its gain within this many dB of it */
static const int SAME_LAG = 2;
static const float SAME_GAIN_DB = 3.0f;

/* A path unlike the known one is taken when found in this many checks in
   a row (its first in FIRST_CHECKS) */
static const unsigned FIRST_CHECKS = 3;
static const unsigned RENEW_CHECKS = 20;

/* The microphone's levels follow the far end's at the known delay no
   better than this: something else is heard, the near user */
static const float APART_RHO = 0.5f;

/* The far end's levels must vary this much in the window [dB] to tell
   anything (a steady tone matches any lag) */
static const float FAR_SPREAD_DB = 3.0f;

/**
 * One captured block (capture thread)
 *
 * @param in_db  The microphone's block [dBFS]
 * @param ren    The render levels' ring (ECHO_LEVELS blocks)
 * @param ren_n  Render blocks written to it so far
 * @param far    Far-end state
 *
 * @return true when the echo path's gain changed
 */
bool PathWatch::update(float in_db, const std::atomic<float> *ren,
		       uint32_t ren_n, const struct echo_far &far)
{
	apart = false;
	mic[pos] = in_db < LEVEL_FLOOR_DBFS ? LEVEL_FLOOR_DBFS : in_db;
	rc[pos] = ren_n;
	pos = (pos + 1) % WIN;
	if (fill < WIN)
		fill++;

	if (!far.recent || fill < WIN || ++tick < CHECK_BLOCKS)
		return false;
	tick = 0;

	/* the window's oldest block needs MAX_LAG render blocks before it,
	   all still in the ring */
	const uint32_t oldest = rc[pos];
	if (oldest < (uint32_t)MAX_LAG + 1 ||
	    ren_n - (oldest - MAX_LAG - 1) > (uint32_t)ECHO_LEVELS)
		return false;

	/* the far end's levels the window meets, newest first: played[k]
	   is render block ren_n - 1 - k, so the microphone's block h meets
	   at lag d the level played[ren_n - rc[h] + d] */
	const uint32_t played_n = ren_n - (oldest - MAX_LAG - 1);
	float played[ECHO_LEVELS];
	for (uint32_t k = 0; k < played_n; k++) {
		const float y = ren[(ren_n - 1 - k) % ECHO_LEVELS].load(
			std::memory_order_relaxed);
		played[k] = y < LEVEL_FLOOR_DBFS ? LEVEL_FLOOR_DBFS : y;
	}

	/* every lag's sums at once, each over the window's blocks in the
	   same order as one lag at a time (so the same to the last bit):
	   the sums of one lag no longer wait on each other's adds, the
	   microphone's side is summed once, not once a lag, and each level
	   is read from the ring once */
	double sx = 0, sxx = 0;
	double sy[MAX_LAG + 1] = {}, syy[MAX_LAG + 1] = {};
	double sxy[MAX_LAG + 1] = {}, sg[MAX_LAG + 1] = {};
	int active[MAX_LAG + 1] = {};
	for (size_t h = 0; h < WIN; h++) {
		const float x = mic[h];
		const float *y = &played[ren_n - rc[h]];

		sx += x;
		sxx += (double)x * x;
		for (int d = 0; d <= MAX_LAG; d++) {
			sy[d] += y[d];
			syy[d] += (double)y[d] * y[d];
			sxy[d] += (double)x * y[d];
			if (y[d] > FAR_ACTIVE_DBFS) {
				sg[d] += x - y[d];
				active[d]++;
			}
		}
	}

	const double n = WIN;
	const double vx = sxx - sx * sx / n;
	float best_rho = -1, best_gain = 0, lag_rho = 1;
	int best_lag = -1;
	for (int d = 0; d <= MAX_LAG; d++) {
		const double vy = syy[d] - sy[d] * sy[d] / n;
		if (active[d] < WIN / 3 ||
		    vy < n * FAR_SPREAD_DB * FAR_SPREAD_DB || vx <= 0)
			continue;
		const float rho = (float)((sxy[d] - sx * sy[d] / n) /
					  sqrt(vx * vy));
		if (d == lag)
			lag_rho = rho;
		if (rho > best_rho) {
			best_rho = rho;
			best_gain = (float)(sg[d] / active[d]);
			best_lag = d;
		}
	}
	/* the microphone went its own way: the near user talks */
	if (gain_set && lag_rho < APART_RHO)
		apart = true;
	if (best_rho < ECHO_RHO)
		return false;

	const bool same_lag = gain_set && abs(best_lag - lag) <= SAME_LAG;
	const bool same_gain = gain_set &&
		fabsf(best_gain - gain_db) < SAME_GAIN_DB;
	if (!same_lag && !same_gain) {
		/* a path not known yet, or one unlike the known in both its
		   delay and its gain: taken once it holds for a while, so a
		   near voice that follows the far end's rhythm by chance is
		   not taken for the echo */
		if (cand_n && abs(best_lag - cand_lag) <= SAME_LAG &&
		    fabsf(best_gain - cand_gain) < SAME_GAIN_DB) {
			cand_n++;
			cand_lag = best_lag;
			cand_gain += (best_gain - cand_gain) / (float)cand_n;
		}
		else {
			cand_lag = best_lag;
			cand_gain = best_gain;
			cand_n = 1;
		}
		if (cand_n < (gain_set ? RENEW_CHECKS : FIRST_CHECKS))
			return false;
		cand_n = 0;
		lag = best_lag;
		gain_db = best_gain;
		gain_set = true;
		hold = 0;
		return false;
	}
	cand_n = 0;
	lag = best_lag;
	if (!same_lag) {
		/* the same gain a little later or earlier: the delay moved
		   (a sound server's latency) */
		return false;
	}

	/* the window that saw the step may hold both gains: the rest of
	   the step, found while it passes, is the same change */
	if (hold) {
		hold--;
		gain_db = best_gain;
		return false;
	}
	if (fabsf(best_gain - gain_db) >= STEP_DB) {
		gain_db = best_gain;
		hold = WIN / CHECK_BLOCKS;
		return true;
	}
	/* a near voice in a window that still passes for the echo makes
	   the gain read high, never low: followed up more slowly */
	gain_db += (best_gain > gain_db ? TRACK_UP : TRACK) *
		(best_gain - gain_db);
	return false;
}


/**
 * The level the echo of what was played lately has in the microphone:
 * the loudest of the played blocks around the echo's delay, with the
 * path's gain (the delay wanders by a block or two as the two sides'
 * blocks are delivered, so the loudest stands for all of them)
 *
 * @param db     Set to the echo's level [dBFS]
 * @param ren    The render levels' ring (ECHO_LEVELS blocks)
 * @param ren_n  Render blocks written to it so far
 *
 * @return false while the path is not known, or just changed
 */
bool PathWatch::echo_level(float *db, const std::atomic<float> *ren,
			   uint32_t ren_n) const
{
	if (!gain_set || lag < 0 || hold)
		return false;

	float loudest = LEVEL_FLOOR_DBFS;
	for (int d = lag - LAG_SPREAD; d <= lag + LAG_SPREAD; d++) {
		if (d < 0 || (uint32_t)d >= ren_n)
			continue;
		const float y = ren[(ren_n - 1 - (uint32_t)d) % ECHO_LEVELS]
					.load(std::memory_order_relaxed);
		if (y > loudest)
			loudest = y;
	}
	*db = loudest + gain_db;
	return true;
}
