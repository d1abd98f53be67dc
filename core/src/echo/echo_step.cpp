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
 * - a gain STEP_DB or more away from the one found before is a change of
 *   the path, and the canceller is told with the next block.
 *
 * Double talk leaves the path alone: the near voice breaks the
 * correlation, so no gain is taken from those blocks.
 */
#include <math.h>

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

	float best_rho = -1, best_gain = 0;
	for (int d = 0; d <= MAX_LAG; d++) {
		double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, sg = 0;
		int active = 0;
		for (size_t h = 0; h < WIN; h++) {
			const float x = mic[h];
			float y = ren[(rc[h] - 1 - (uint32_t)d) % ECHO_LEVELS]
					  .load(std::memory_order_relaxed);
			if (y < LEVEL_FLOOR_DBFS)
				y = LEVEL_FLOOR_DBFS;
			sx += x;
			sy += y;
			sxx += (double)x * x;
			syy += (double)y * y;
			sxy += (double)x * y;
			if (y > FAR_ACTIVE_DBFS) {
				sg += x - y;
				active++;
			}
		}
		const double n = WIN;
		const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
		if (active < WIN / 3 || vy < n * FAR_SPREAD_DB * FAR_SPREAD_DB ||
		    vx <= 0)
			continue;
		const float rho = (float)((sxy - sx * sy / n) / sqrt(vx * vy));
		if (rho > best_rho) {
			best_rho = rho;
			best_gain = (float)(sg / active);
		}
	}
	if (best_rho < ECHO_RHO)
		return false;

	if (!gain_set) {
		gain_db = best_gain;
		gain_set = true;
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
	gain_db += TRACK * (best_gain - gain_db);
	return false;
}
