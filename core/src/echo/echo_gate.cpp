/**
 * @file echo_gate.cpp  Echo glue: the canceller's output held to the
 *                      room's own floor while the far end talks alone
 *
 * With noise reduction off the canceller runs alone, and what it leaves
 * of the echo once its filter has the path is mostly noise of its own:
 * where it suppresses the echo it fills in comfort noise at the level it
 * estimates from the microphone, and with the echo in the microphone
 * that estimate is the echo's quiet stretches, not the room (a pure delay
 * and gain in a silent room came back 37-40 dB down with a steady -56
 * dBFS of that noise; the linear filter alone was 40-47 dB down). Noise
 * suppression takes it away at the other levels; at level 0 the glue
 * does: a block the canceller took GATE_TAKEN_DB or more off while the
 * far end was heard is echo, unless the voice detector hears voice in
 * what is left and the canceller took less than GATE_VOICE_TAKEN_DB;
 * such a block leaves no louder than the room's floor, the microphone's
 * quietest level of late. A block the canceller let through (the near
 * user talking, over the echo or not) is left as it is, and so is one
 * in which the glue hears the near user (the canceller's linear filter
 * took less than it takes of the echo alone, or the microphone stood over
 * the echo the path explains or stopped following the far end): in long
 * double talk the canceller's suppressor may take a near syllable 40-50
 * dB down, and held to the room's floor it became digital silence. Either
 * such block leaves as the canceller made it, unless the
 * canceller made it much louder than it came in (its noise in the echo's
 * pauses); every block while the far end is silent is left as it is, so
 * the room keeps its own sound.
 */
#include <math.h>

#include <re.h>
#include "audio/audio.h"
#include "echo.h"
#include "echo_int.h"

/* The canceller took this much off the block: it is echo. Near voice
   over the echo costs the block a few dB only (AEC3 takes about 4 dB of a
   near voice as loud as the echo); a near voice 20 dB under a loud echo
   is not heard over it anyway. */
static const float GATE_TAKEN_DB = 20.0f;

/* The room's floor falls to every quieter block of the microphone and
   rises this much per block: 5 dB/s while the far end is silent (a room
   that became louder is followed within seconds), 0.5 dB/s while it talks
   (the echo's short pauses pull it back to the room; in 2 dB/s it rose
   5 dB over the room during a few seconds of speech without a pause) */
static const float ROOM_RISE_DB = 0.05f;
static const float ROOM_RISE_FAR_DB = 0.005f;

/* What the detector takes for voice is kept unless the canceller took
   this much off it: while the canceller converges (the first seconds) its
   residual sounds like the far end's speech, 30-40 dB under the echo */
static const float GATE_VOICE_TAKEN_DB = 30.0f;

/* Any other block leaves no more than this over what came in: in the
   echo's pauses the canceller adds its noise as well (8-10 dB over a room
   at -75 dBFS), while a near voice over the echo may leave a little louder
   than the microphone held the two, where they partly cancelled (held to
   the microphone's level, the near voice in double talk lost more) */
static const float OVER_INPUT_DB = 6.0f;

/* The voice detector's aggressiveness 0-3: the most. Less aggressive, it
   took the residual of the first seconds for voice (the echo 36-38 dB
   down at 2 s with a loop at -10 dB, against 43 dB); the near voice over
   the echo it still hears (the near voice in double talk lost 4.6 dB
   against 4.2 dB without the gate and 4.8 dB with no detector). */
static const int GATE_VAD_MODE = 3;

/**
 * Follow the room's floor with one block of the microphone
 *
 * @param in_db  The microphone's block [dBFS]
 * @param far    Far-end state
 */
void RoomFloor::follow(float in_db, const struct echo_far &far)
{
	if (!set || in_db < db) {
		db = in_db;
		set = true;
	}
	else {
		db += far.recent ? ROOM_RISE_FAR_DB : ROOM_RISE_DB;
	}
}

EchoGate::~EchoGate()
{
	reset();
}

void EchoGate::reset(void)
{
	room.reset();
	gain = 1.0f;
	if (vad)
		WebRtcVad_Free(vad);
	vad = nullptr;
	vad_rate = 0;
}

/* Whether the detector hears voice in the canceller's output (false at
   rates it does not take: 44.1 kHz) */
bool EchoGate::voice(const int16_t *v, size_t n, uint32_t rate)
{
	if (rate != vad_rate) {
		if (vad)
			WebRtcVad_Free(vad);
		vad = nullptr;
		vad_rate = rate;
		if (WebRtcVad_ValidRateAndFrameLength((int)rate, n))
			return false;
		vad = WebRtcVad_Create();
		if (vad && (WebRtcVad_Init(vad) ||
			    WebRtcVad_set_mode(vad, GATE_VAD_MODE))) {
			WebRtcVad_Free(vad);
			vad = nullptr;
		}
	}
	return vad && WebRtcVad_Process(vad, (int)rate, v, n) == 1;
}

/**
 * The gain for one processed block
 *
 * @param v       The canceller's output of the block
 * @param n       Samples (10 ms)
 * @param rate    Sample rate [Hz]
 * @param in_db   The microphone's block [dBFS]
 * @param out_db  The canceller's output of it [dBFS]
 * @param near    The near user is heard (the linear filter's output or
 *                the microphone against the echo the path explains)
 * @param far     Far-end state
 *
 * @return The block's gain, 1 to leave it as it is
 */
float EchoGate::judge(const int16_t *v, size_t n, uint32_t rate, float in_db,
		      float out_db, bool near, const struct echo_far &far)
{
	const bool talk = voice(v, n, rate);

	room.follow(in_db, far);

	if (!far.recent)
		return 1.0f;

	/* echo: the room's level; anything else: no more than
	   OVER_INPUT_DB over what came in */
	const float taken = in_db - out_db;
	const bool echo = !near && taken >= GATE_TAKEN_DB &&
		!(talk && taken < GATE_VOICE_TAKEN_DB);
	const float cap = echo ? room.db
		: in_db + OVER_INPUT_DB > room.db ? in_db + OVER_INPUT_DB
		: room.db;
	return echo_gain_under(out_db, cap);
}

/**
 * Apply a block's gain, faded per sample from the last block's so that
 * nothing clicks
 *
 * @param v   Mono block, in place
 * @param n   Samples
 * @param to  The block's gain
 */
void EchoGate::apply(int16_t *v, size_t n, float to)
{
	echo_fade(v, n, gain, to);
	gain = to;
}
