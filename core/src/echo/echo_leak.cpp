/**
 * @file echo_leak.cpp  Echo glue: the canceller's output held down where
 *                      the echo explains all the microphone hears
 *
 * Where the echo path is not a pure delay and gain (a sound server's
 * loop-back resampling with a rate it keeps readjusting, a loudspeaker
 * that distorts) the canceller's filter takes only 15-25 dB of the echo
 * and its suppressor must do the rest. It does most of the time, but now
 * and then it takes the echo left over for the near user's voice and
 * lets a burst of it through, 3-20 dB down for 50-100 ms: at the start of
 * a phrase after a pause and in the seconds after a change of the path.
 * Through a PulseAudio loop-back such bursts left whole seconds 22-38 dB
 * down, and the path's readjusting never lets the filter catch up.
 *
 * The glue knows more than the suppressor here: the watch on the path
 * (echo_step.cpp) has the echo's delay and gain from the stretches where
 * the microphone followed the far end's levels alone, so it knows how
 * loud the echo of each block can be. In a block the echo and the room's
 * floor explain (the microphone no more than LEAK_NEAR_DB over them),
 * when the near user has not talked for a while either, whatever the
 * canceller left is echo: it leaves at most LEAK_DOWN_DB under what came
 * in, or at the room's floor. A microphone louder than the echo explains,
 * or one whose levels stopped following the far end's at the echo's
 * delay, is the near user: from then on, and for LEAK_HANG_BLOCKS after,
 * every block passes as the canceller made it, so the near voice in
 * double talk keeps what the canceller leaves of it, its quieter
 * syllables too. While the path is not known, or just changed, nothing
 * is held.
 *
 * The microphone's level alone missed a near voice at or under the
 * echo's level (the first syllables of a phrase started over the far
 * end's talk, a softer phrase, a quiet talker): it was held as echo. The
 * canceller's linear filter tells them apart: its output is what it could
 * not take of the echo plus the near voice whole, so in a block where it
 * took much less than it takes off the echo alone (listen()), the near
 * user talks, and nothing is held for LIN_HANG_BLOCKS. The gate of
 * echo_gate.cpp keeps such blocks as well.
 *
 * The canceller's own suppressor takes the first 80-140 ms of a phrase
 * started over the far end's talk as well, before it finds the near user
 * dominant. Where both judges hear the near user at a phrase's start, the
 * filter's output stands in for what the suppressor held (onset(),
 * mix(), inside the canceller's call so that noise suppression follows).
 */
#include <math.h>

#include <re.h>
#include "audio/audio.h"
#include "echo.h"
#include "echo_int.h"

/* The microphone this much over the echo and the room: the near user
   talks. The echo's level is the loudest of the blocks around its delay,
   so the echo alone never came over it by 3 dB in PulseAudio loop-back
   calls (0 of some 3,000 blocks of three calls), a step of the path
   aside. */
static const float LEAK_NEAR_DB = 3.0f;

/* After the near user was heard, blocks pass as they are for this long:
   the quieter syllables of a near phrase over a loud echo, and the
   pauses between its words (held from 500 ms on, the near voice in
   double talk lost 6.9 dB instead of the canceller's 4.6) [10 ms blocks] */
static const unsigned LEAK_HANG_BLOCKS = 100;

/* What is left of the echo in a block it explains leaves this far under
   the microphone [dB] */
static const float LEAK_DOWN_DB = 45.0f;

/* The linear filter took less than this share of what it takes off the
   echo alone (in dB) off a block: the near user talks. Its output is the
   near voice as it came in plus what the filter missed of the echo, so a
   near voice shows there from its first syllable on, even one under the
   echo's level: a near voice as loud as the echo leaves the filter only
   3-5 dB to take, where it takes 15-25 dB of an echo through a sound
   server's loop-back and 30-50 dB of a pure delay. */
static const float LIN_NEAR_SHARE = 0.5f;

/* ... judged only where the filter takes at least this much off the echo
   alone [dB]: where it takes less (a loudspeaker that distorts and a
   delay that wanders left it 5-15 dB), the echo's bursts it misses look
   like a near voice in its output for 50-80 ms at a time */
static const float LIN_MIN_TAKEN_DB = 15.0f;

/* Blocks the linear filter's output judges: the microphone's lowest band
   at least this loud [dBFS] */
static const float LIN_HEARD_DBFS = -60.0f;

/* Far-end blocks before the filter's output is judged: it converges */
static const uint32_t LIN_CONVERGE_BLOCKS = 200;

/* What the filter takes off the echo alone is followed per block: up
   to a block that took more within a second or two */
static const float LIN_FOLLOW = 0.02f;

/* ... and down to one that took less only over some 20 s. In double talk
   the filter takes less of every block that holds the near voice, and
   most of them do not take less enough to be judged the near user's: the
   level followed at the rate up fell from 30 dB to 10 in three seconds of
   a near voice under the echo, under LIN_MIN_TAKEN_DB, and from then on
   the hold took the near voice whole where the canceller kept it (its
   quieter syllables came out as digital silence with noise reduction
   off). A filter that lost the path (a delay that stepped with no step of
   the gain to tell) takes little of the echo alone too: its blocks count
   as the near user's for those seconds, and the canceller's output passes
   as it made it, until the filter has the path again. */
static const float LIN_FOLLOW_DOWN = 0.0005f;

/* The filter took less in this many blocks in a row: its grip on the
   echo alone wavers from block to block (for up to 30-80 ms where it
   takes only 10 dB of it: a loudspeaker that distorts), a near voice's
   syllable holds. At once when it took less than this share: the first
   syllable of a phrase counts from its first block. */
static const unsigned LIN_RUN_BLOCKS = 5;
static const float LIN_SURE_SHARE = 0.25f;

/* After the linear filter heard the near user, blocks pass as they are
   for this long: the decay of a syllable [10 ms blocks] */
static const unsigned LIN_HANG_BLOCKS = 20;

/* After a change of the echo path the filter's output is learnt again
   but judges nothing for this many of the blocks it would judge (some
   8 s of the far end's talk). While the filter finds the new path its
   grip wavers from block to block: through a PulseAudio loop-back,
   after a step of the path from -20 to 0 dB, it took some 20 dB of the
   echo at best but 0-10 dB at many of the far end's syllables for up to
   8 s, and 55-85 blocks a second passed for the near user's with nobody
   talking near the phone. The hold then let through what the
   suppressor missed: seconds 20-38 dB down from 2 s after the step in 3
   of 5 calls. Meanwhile the near user is heard by the microphone's
   level, as before the filter was learnt. */
static const unsigned LIN_RELEARN_BLOCKS = 800;

/* At the start of a phrase over the far end's talk the filter's output
   stands in for the canceller's where the canceller's suppressor holds
   the near voice ONSET_HELD_DB or more under it. The suppressor opens for
   a near voice only once it finds the near user dominant: through a
   PulseAudio loop-back it held the first 80-140 ms of phrases started
   over the far end's talk 40-60 dB down, where the filter's output had
   the near voice from its first to its fifth block, with the echo it
   missed 10-20 dB under it. The filter's output alone does not tell a
   near voice from the echo it misses, though: through the same loop-back
   it took only 0-8 dB off many of the far end's syllables while the far
   end talked alone, 100-170 blocks of a 37 s call, and standing in there
   it let that echo through 0-12 dB down. So a block stands in only where
   both judges hear the near user: the filter's output (listen()) and the
   microphone over the echo the path explains within the last
   ONSET_OVER_BLOCKS (hear()), with the echo no more than ONSET_ECHO_DB
   under the microphone (so the far end's echo is there to be held: with
   the far end silent the suppressor holds nothing), in the ONSET_BLOCKS
   after the microphone first stood over the echo for ONSET_GAP_BLOCKS. */
static const float ONSET_HELD_DB = 10.0f;
static const unsigned ONSET_OVER_BLOCKS = 3;
static const float ONSET_ECHO_DB = 20.0f;
static const unsigned ONSET_BLOCKS = 30;
static const unsigned ONSET_GAP_BLOCKS = 30;

/* After the far end's blocks came late and the canceller was given
   silence in their place (echo_pace.cpp), no block stands in for this
   long: the speaker played what the canceller never saw, the filter's
   output holds that echo whole, and the microphone stands over the echo
   the played levels explain (a player 100 ms late let it through 12 dB
   down) */
static const unsigned ONSET_GAP_HOLD_BLOCKS = 200;

void EchoLeak::reset(void)
{
	room.reset();
	near_left = 0;
	gain = 1.0f;
	lin_learnt = false;
	lin_left = 0;
	lin_run = 0;
	lin_wait = 0;
	onset_left = 0;
	over_left = 0;
	over_gap = 0;
	onset_hold = 0;
	lin_share = 0.0f;
}

/* The echo path changed: what the filter takes is learnt again, and the
   microphone over the echo's old level was the new path, not the near
   user (held as such for LEAK_HANG_BLOCKS, it let the canceller's bursts
   of the new path through 1.5-2 s after a step) */
void EchoLeak::path_changed(void)
{
	lin_learnt = false;
	lin_run = 0;
	lin_left = 0;
	lin_wait = LIN_RELEARN_BLOCKS;
	near_left = 0;
	onset_left = 0;
}

/* The far end's blocks came late: the canceller was given silence for
   what the speaker played */
void EchoLeak::reference_gap(void)
{
	onset_left = 0;
	onset_hold = ONSET_GAP_HOLD_BLOCKS;
}

/**
 * Listen to the linear filter's output of one block: whether the near
 * user talks in it, or did in the last LIN_HANG_BLOCKS. Its output holds
 * more than the echo the filter misses when the near user talks.
 *
 * @param lin  The canceller's lowest band before and after its filter
 * @param far  Far-end state
 *
 * @return true while the near user is heard there
 */
bool EchoLeak::listen(const struct echo_linear &lin,
		      const struct echo_far &far)
{
	bool near = false;

	lin_less = false;
	if (lin.valid && far.recent && lin.in_db >= LIN_HEARD_DBFS &&
	    far.heard >= LIN_CONVERGE_BLOCKS) {
		const float taken = lin.in_db - lin.lin_db;
		const bool less = lin_learnt && !lin_wait &&
			lin_taken >= LIN_MIN_TAKEN_DB &&
			taken < LIN_NEAR_SHARE * lin_taken;

		lin_less = less;
		if (less)
			near = ++lin_run >= LIN_RUN_BLOCKS ||
				taken < LIN_SURE_SHARE * lin_taken;
		else
			lin_run = 0;
		if (lin_wait)
			lin_wait--;
		if (!lin_learnt) {
			lin_taken = taken;
			lin_learnt = true;
		}
		else {
			lin_taken += (taken > lin_taken ? LIN_FOLLOW
				      : LIN_FOLLOW_DOWN) * (taken - lin_taken);
		}
	}
	else {
		lin_run = 0;
	}
	if (near)
		lin_left = LIN_HANG_BLOCKS;
	else if (lin_left)
		lin_left--;
	return lin_left > 0;
}

/**
 * The share of the linear filter's output that stands in for the
 * canceller's in one block (after hear() and listen()): 1 in a phrase's
 * start where both judges hear the near user and the canceller's
 * suppressor holds the block ONSET_HELD_DB or more under the filter's
 * output, else 0
 *
 * @param lin_db  The filter's output of the lowest band [dBFS]
 * @param out_db  The canceller's output of it [dBFS]
 *
 * @return The share, 0 or 1
 */
float EchoLeak::onset(float lin_db, float out_db)
{
	if (!onset_left)
		return 0.0f;
	onset_left--;
	return lin_less && lin_left && over_left &&
		out_db < lin_db - ONSET_HELD_DB ? 1.0f : 0.0f;
}

/**
 * Mix the filter's output into the canceller's output of the lowest band
 * (in place), the share faded per sample from the last block's
 *
 * @param band  The canceller's output of the band
 * @param lin   The filter's output of it
 * @param n     Samples
 * @param to    The filter's share for this block
 */
void EchoLeak::mix(float *band, const float *lin, size_t n, float to)
{
	const float from = lin_share;

	lin_share = to;
	if (from <= 0.0f && to <= 0.0f)
		return;
	for (size_t i = 0; i < n; i++) {
		const float w = from + (to - from) * (float)(i + 1) / (float)n;

		band[i] += w * (lin[i] - band[i]);
	}
}

/**
 * Hear one block of the microphone against the echo the path explains:
 * whether the near user talks in it, or did in the last LEAK_HANG_BLOCKS
 *
 * @param in_db    The microphone's block [dBFS]
 * @param known    Whether the echo's level is known
 * @param echo_db  The echo's level in the microphone, if known [dBFS]
 * @param apart    Whether the microphone was just found not to follow the
 *                 far end's levels at the echo's delay
 * @param far      Far-end state
 *
 * @return true while the near user counts as talking
 */
bool EchoLeak::hear(float in_db, bool known, float echo_db, bool apart,
		    const struct echo_far &far)
{
	room.follow(in_db, far);

	/* the echo and the room together, as powers */
	const float explained = known
		? 10.0f * log10f(powf(10.0f, echo_db / 10.0f) +
				 powf(10.0f, room.db / 10.0f))
		: room.db;
	/* with no echo level to set it beside (the path not known yet, or
	   just changed) the microphone's level tells nothing of the near
	   user */
	const bool over = known && in_db > explained + LEAK_NEAR_DB;

	if (apart || over)
		near_left = LEAK_HANG_BLOCKS;
	else if (near_left)
		near_left--;

	/* a phrase's start over the far end's echo (onset()) */
	if (onset_hold)
		onset_hold--;
	if (over && in_db < echo_db + ONSET_ECHO_DB) {
		if (over_gap >= ONSET_GAP_BLOCKS && !onset_hold)
			onset_left = ONSET_BLOCKS;
		over_left = ONSET_OVER_BLOCKS;
		over_gap = 0;
	}
	else {
		if (over_left)
			over_left--;
		if (over_gap < ONSET_GAP_BLOCKS)
			over_gap++;
	}

	return near_left > 0;
}

/**
 * The gain for one processed block (after hear())
 *
 * @param in_db    The microphone's block [dBFS]
 * @param out_db   The processed block [dBFS]
 * @param known    Whether the echo's level is known
 * @param lin_near Whether the linear filter's output hears the near user
 *                 (listen())
 * @param far      Far-end state
 *
 * @return The block's gain, 1 to leave it as it is
 */
float EchoLeak::judge(float in_db, float out_db, bool known, bool lin_near,
		      const struct echo_far &far)
{
	if (!far.recent || !known || near_left || lin_near)
		return 1.0f;

	const float cap = in_db - LEAK_DOWN_DB > room.db
		? in_db - LEAK_DOWN_DB : room.db;
	return echo_gain_under(out_db, cap);
}

/* Apply a block's gain (mono, in place), faded from the last block's */
void EchoLeak::apply(int16_t *v, size_t n, float to)
{
	echo_fade(v, n, gain, to);
	gain = to;
}
