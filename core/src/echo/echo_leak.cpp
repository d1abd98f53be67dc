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

void EchoLeak::reset(void)
{
	room.reset();
	near_left = 0;
	gain = 1.0f;
}

/**
 * The gain for one processed block
 *
 * @param in_db    The microphone's block [dBFS]
 * @param out_db   The processed block [dBFS]
 * @param known    Whether the echo's level is known
 * @param echo_db  The echo's level in the microphone, if known [dBFS]
 * @param apart    Whether the microphone was just found not to follow the
 *                 far end's levels at the echo's delay
 * @param far      Far-end state
 *
 * @return The block's gain, 1 to leave it as it is
 */
float EchoLeak::judge(float in_db, float out_db, bool known, float echo_db,
		      bool apart, const struct echo_far &far)
{
	room.follow(in_db, far);

	/* the echo and the room together, as powers */
	const float explained = known
		? 10.0f * log10f(powf(10.0f, echo_db / 10.0f) +
				 powf(10.0f, room.db / 10.0f))
		: room.db;
	if (apart || in_db > explained + LEAK_NEAR_DB)
		near_left = LEAK_HANG_BLOCKS;
	else if (near_left)
		near_left--;

	if (!far.recent || !known || near_left)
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
