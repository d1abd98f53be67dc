/**
 * @file echo_gain.cpp  Echo glue: the automatic gain of the near end and
 *                      the voice decision it adapts on
 *
 * The gain is the library's AGC2 (its fixed stage, adaptive digital
 * controller and limiter) with the configured parameters. The library's
 * own voice detector, which AGC2 adapts on when it runs inside the
 * processing module, is compiled out of Debian's build: it reports every
 * block that is not digital silence as speech, so the gain rose on the
 * echo, on the canceller's residual and on room noise. Here AGC2 runs on
 * the processed block instead and is told whether the near user speaks:
 *
 * - the library's older voice detector (Gaussian mixtures on sub-band
 *   energies, which learns steady noise) hears voice in the block, and
 *   the block stands well above the noise floor tracked here;
 * - it sounds like speech, not like music, which that detector takes
 *   for voice as well: speech falls between syllables and words, music
 *   holds its notes, so a block counts only when a block of the last
 *   second was VALLEY_DB below it; and a voice's pitch glides all the
 *   time while an instrument's note keeps its pitch, even as it decays
 *   (plucked strings, a bass under drums) or when the next note comes
 *   soon (a fast melody): once HELD_BLOCKS blocks in a row, each well
 *   over the room's floor, kept one pitch, the room counts as music and
 *   no block is voice for MUSIC_HOLD_BLOCKS (notes come again well
 *   within that, and a beat's held notes may be heard only now and
 *   then); the room counts as music as well once the bursts that pass
 *   for voice start on a steady beat (a kick drum's pitch glides as a
 *   voice's does);
 * - and it is not echo: while the far end was heard in the last
 *   ECHO_HANG_BLOCKS blocks, a block counts only when the canceller has
 *   the echo path (it took the echo GRIP_DB down in enough far-end
 *   blocks of the last span) and took little off this block (what it
 *   takes off is echo, what it lets through is the near voice). After
 *   the echo path changed, the canceller takes little off the echo as
 *   well, until it has the new path again: its output is then not
 *   voice.
 *
 * Only such blocks raise the gain. While the far end talks and the
 * block is not the near user's voice, the gain AGC2 reached is not
 * applied either: the block leaves as the canceller left it, so the far
 * end never hears its own echo raised (the gain came up on the near
 * user's voice before and stays up in AGC2). The gain's share fades in
 * and out over a few blocks, so nothing clicks.
 */
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <new>

#include <re.h>
#include "audio/audio.h"
#include "echo.h"
#include "echo_int.h"

/* The library's classes are used as its own module makes them: the build
   must see them as the archive was compiled (sizes from its objects) */
static_assert(sizeof(webrtc::GainController2) == 2176,
	      "GainController2 differs from libtg_owt.a's");
static_assert(sizeof(webrtc::AudioBuffer) == 168,
	      "AudioBuffer differs from libtg_owt.a's");

enum {
	VAD_MODE = 2,		    /* the detector's aggressiveness 0-3 */
	ECHO_CONVERGE_BLOCKS = 200, /* far-end blocks the canceller gets
				       before its output is trusted */
	PITCH_RATE = 8000,	    /* the pitch is looked for at [Hz]
				       (echo_pitch.cpp) */
	HELD_BLOCKS = 15,	    /* a note: its pitch kept 150 ms */
	MUSIC_HOLD_BLOCKS = 1000,   /* 10 s */
	BEAT_BURST_MIN = 8,	    /* a burst that passes for voice this
				       long counts for the beat [blocks] */
	BEAT_MIN = 30,		    /* a beat's period: 0.3-2 s [blocks] */
	BEAT_MAX = 200,
	BEAT_JITTER = 2,	    /* bursts on the beat within [blocks] */
};

static const float NEAR_MIN_DBFS = -72.0f; /* quieter is no voice */
static const float OVER_FLOOR_DB = 12.0f;  /* voice over the floor */
static const float FLOOR_RISE_DB = 0.05f;  /* per block, 5 dB/s */
static const float ECHO_TAKEN_DB = 6.0f;   /* canceller took this
					      much: echo, not voice */
static const float VALLEY_DB = 15.0f;      /* speech dips this far
					      within a second */
static const float ECHO_HEARD_DBFS = -60.0f; /* a far-end block whose
						echo the microphone
						hears */
static const float GRIP_DB = 20.0f;        /* the canceller has the
					      path: echo this far down */
static const unsigned GRIP_MIN = 3;        /* such blocks in the span */
static const float SHARE_DOWN = 0.25f;     /* per block: 40 ms */
static const float SHARE_UP = 0.05f;       /* per block: 200 ms */
static const float SHARE_UP_FAR = 0.02f;   /* while the far end talks:
					      500 ms */
static const float NOTE_OVER_FLOOR_DB = 6.0f; /* a note over the floor */
static const float HELD_DRIFT = 0.005f;    /* a held note's pitch moves
					      less per block */

/** Level of n samples [dBFS]; -100 for silence */
float echo_level_dbfs(const int16_t *v, size_t n)
{
	/* the squares are whole numbers (2^30 at most), and so is their
	   sum, exact in a double as in an integer: summed as integers, in
	   whatever order the processor likes, it is the very sum one
	   running double held, at a fraction of the time (up to four levels
	   a block) */
	uint64_t q = 0;

	for (size_t i = 0; i < n; i++)
		q += (uint32_t)((int32_t)v[i] * v[i]);
	const double s = (double)q;
	if (!n || s <= 0)
		return -100.0f;
	return (float)(10 * log10(s / n / (32768.0 * 32768.0)));
}

/** The gain that takes a block at out_db no higher than cap_db (1 when it
    is not higher) */
float echo_gain_under(float out_db, float cap_db)
{
	if (out_db <= cap_db)
		return 1.0f;
	return powf(10.0f, (cap_db - out_db) / 20.0f);
}

/**
 * Scale a block by a gain going from one block's to the next's per
 * sample, so that nothing clicks
 *
 * @param v     Mono block, in place
 * @param n     Samples
 * @param from  The last block's gain
 * @param to    This block's gain
 */
void echo_fade(int16_t *v, size_t n, float from, float to)
{
	if (from == 1.0f && to == 1.0f)
		return;
	/* an int counter: the same ramp (a block is far under 2^24
	   samples), which the processor converts four at a time */
	for (int i = 0; i < (int)n; i++) {
		const float g = from + (to - from) * (float)(i + 1) / (float)n;
		v[i] = (int16_t)((float)v[i] * g);
	}
}

/* The rate the gain and the detector work at: the stream's when the
   detector takes it, else the next one up it takes */
static uint32_t work_rate(uint32_t srate)
{
	static const uint32_t rates[] = {8000, 16000, 32000, 48000};

	for (uint32_t r : rates)
		if (srate <= r)
			return r;
	return 48000;
}

NearGain::~NearGain()
{
	release();
}

void NearGain::release(void)
{
	gc.reset();
	ab.reset();
	if (vad)
		WebRtcVad_Free(vad);
	vad = NULL;
	srate = 0;
}

bool NearGain::setup(
    uint32_t rate, const webrtc::AudioProcessing::Config::GainController2 &cfg)
{
	release();
	wrate = work_rate(rate);
	gc.reset(new (std::nothrow)
		     webrtc::GainController2(cfg, (int)wrate, 1, false));
	ab.reset(new (std::nothrow)
		     webrtc::AudioBuffer(rate, 1, wrate, 1, rate, 1));
	vad = WebRtcVad_Create();
	if (!gc || !ab || !vad || WebRtcVad_Init(vad) ||
	    WebRtcVad_set_mode(vad, VAD_MODE) ||
	    WebRtcVad_ValidRateAndFrameLength((int)wrate, wrate / 100)) {
		release();
		return false;
	}
	srate = rate;
	floor_db = 0;
	floor_set = false;
	share = 1.0f;
	level_pos = level_fill = 0;
	grip_pos = grip_fill = grip_count = 0;
	pitch_fill = 0;
	last_period = 0;
	held_run = music_left = 0;
	blocks = burst_start = 0;
	burst_len = 0;
	burst_fill = 0;
	return true;
}

/* Whether the microphone's block stands VALLEY_DB over its quietest block
   of the last second (the dips of speech), then remember its level. The
   microphone's own level: noise suppression takes steady notes for noise
   and would carve dips into music. */
bool NearGain::speech_like(float in_db)
{
	float low = in_db;

	for (size_t i = 0; i < level_fill; i++)
		low = levels[i] < low ? levels[i] : low;

	levels[level_pos] = in_db;
	level_pos = (level_pos + 1) % VALLEY_BLOCKS;
	if (level_fill < VALLEY_BLOCKS)
		level_fill++;

	return level_fill > 1 && in_db >= low + VALLEY_DB;
}

/* Whether the room plays music: the block (m samples at the working
   rate) joins the history at PITCH_RATE; a block well over the floor
   (loud) whose pitch is the last one's counts towards a held note */
bool NearGain::music_heard(const int16_t *w, size_t m, bool loud)
{
	const size_t d = wrate / PITCH_RATE, k = m / d;

	if (k && k <= PITCH_HIST) {
		memmove(pitch_hist, pitch_hist + k,
			(PITCH_HIST - k) * sizeof(float));
		for (size_t i = 0; i < k; i++) {
			float v = 0;
			for (size_t j = 0; j < d; j++)
				v += w[i * d + j];
			pitch_hist[PITCH_HIST - k + i] = v / (float)d;
		}
		pitch_fill = pitch_fill + k < (size_t)PITCH_HIST
			? pitch_fill + k : (size_t)PITCH_HIST;
	}
	if (music_left)
		music_left--;

	const float period = loud && pitch_fill == PITCH_HIST
		? echo_pitch_period(pitch_hist, PITCH_HIST) : 0.0f;
	if (period > 0 && last_period > 0 &&
	    fabsf(period - last_period) < HELD_DRIFT * last_period) {
		if (++held_run >= HELD_BLOCKS)
			music_left = MUSIC_HOLD_BLOCKS;
	}
	else {
		held_run = 0;
	}
	last_period = period;
	return music_left > 0;
}

/* Whether what passes for voice comes in a steady beat: a kick drum's
   gliding pitch sounds like a voice's, and one at -55 dBFS under a bass
   line passed for one now and then, but its bursts start on the beat,
   which a talker's never keep for BEAT_BURSTS in a row. Then the room
   counts as music (MUSIC_HOLD_BLOCKS). Follows the voice candidates of
   every block, the ones the music already vetoes too, so that a beat
   heard keeps the room music. */
bool NearGain::beat_heard(bool cand)
{
	blocks++;
	if (cand) {
		if (!burst_len++)
			burst_start = blocks;
		return false;
	}
	const unsigned len = burst_len;
	burst_len = 0;
	if (len < BEAT_BURST_MIN)
		return false;

	memmove(bursts, bursts + 1, (BEAT_BURSTS - 1) * sizeof(bursts[0]));
	bursts[BEAT_BURSTS - 1] = burst_start;
	if (burst_fill < BEAT_BURSTS) {
		burst_fill++;
		return false;
	}
	const uint32_t period = bursts[BEAT_BURSTS - 1] -
		bursts[BEAT_BURSTS - 2];
	if (period < BEAT_MIN || period > BEAT_MAX)
		return false;
	for (size_t i = 1; i < BEAT_BURSTS; i++) {
		const uint32_t d = bursts[i] - bursts[i - 1];
		if (d + BEAT_JITTER < period || d > period + BEAT_JITTER)
			return false;
	}
	music_left = MUSIC_HOLD_BLOCKS;
	return true;
}

/* Whether the canceller has the echo path: in enough of the last
   far-end blocks whose echo the microphone heard it took that echo
   GRIP_DB down. Counted while the far end talks. */
bool NearGain::converged(float in_db, float out_db,
			 const struct echo_far &far, bool aec)
{
	if (!aec || !far.recent)
		return false;

	if (in_db > ECHO_HEARD_DBFS) {
		const uint8_t got = in_db - out_db >= GRIP_DB;

		if (grip_fill == CONVERGE_SPAN)
			grip_count -= grip[grip_pos];
		else
			grip_fill++;
		grip[grip_pos] = got;
		grip_count += got;
		grip_pos = (grip_pos + 1) % CONVERGE_SPAN;
	}

	return far.heard >= ECHO_CONVERGE_BLOCKS && grip_count >= GRIP_MIN;
}

/**
 * Whether the block is the near user's voice
 *
 * @param voice   The detector heard voice
 * @param in_db   The microphone's block before processing [dBFS]
 * @param out_db  The block after echo cancellation and noise
 *                suppression [dBFS]
 * @param far     Far-end state: heard recently, blocks heard so far
 * @param aec     The canceller runs
 */
bool NearGain::is_voice(bool voice, float in_db, float out_db,
			const struct echo_far &far, bool aec)
{
	/* the floor: falls to every quieter block, rises slowly */
	if (!floor_set || out_db < floor_db) {
		floor_db = out_db;
		floor_set = true;
	} else {
		floor_db += FLOOR_RISE_DB;
	}

	const bool speech = speech_like(in_db);
	const bool grip = converged(in_db, out_db, far, aec);

	if (!voice || !speech || out_db < NEAR_MIN_DBFS ||
	    out_db < floor_db + OVER_FLOOR_DB)
		return false;
	if (!far.recent)
		return true;

	/* the far end talks: what comes in may be its echo */
	if (!grip)
		return false;
	return in_db - out_db < ECHO_TAKEN_DB;
}

/**
 * The gain on one processed mono block (capture thread)
 *
 * @param mono   Block, in place
 * @param rate   Sample rate [Hz]
 * @param n      Samples (10 ms)
 * @param in_db  The block's level before processing [dBFS]
 * @param far    Far-end state
 * @param aec    The canceller runs
 * @param cfg    AGC2's configuration
 *
 * @return true when the block was judged the near user's voice
 */
bool NearGain::process(
    int16_t *mono, uint32_t rate, size_t n, float in_db,
    const struct echo_far &far, bool aec,
    const webrtc::AudioProcessing::Config::GainController2 &cfg)
{
	float f[480];
	float *fp = f;
	int16_t w[480];

	if (n > 480 || (srate != rate && !setup(rate, cfg)))
		return false;

	for (size_t i = 0; i < n; i++)
		f[i] = (float)mono[i] / 32768.0f;
	const webrtc::StreamConfig sc((int)rate, 1);
	ab->CopyFrom(&fp, sc);

	/* the detector hears the block at the working rate (the buffer
	   holds it in 16-bit range) */
	const float *x = ab->channels()[0];
	const size_t m = ab->num_frames();
	for (size_t i = 0; i < m; i++) {
		const float v = x[i];
		w[i] = (int16_t)(v > 32767.0f	 ? 32767.0f
				 : v < -32768.0f ? -32768.0f
						 : v);
	}
	const bool voice = WebRtcVad_Process(vad, (int)wrate, w, m) == 1;
	const float out_db = echo_level_dbfs(w, m);
	const bool cand = is_voice(voice, in_db, out_db, far, aec);
	const bool loud = out_db >= NEAR_MIN_DBFS &&
		out_db >= floor_db + NOTE_OVER_FLOOR_DB;
	const bool beat = beat_heard(cand);
	const bool notes = music_heard(w, m, loud);
	const bool near = !beat && !notes && cand;

	gc->Process(near ? 1.0f : 0.0f, false, ab.get());

	/* the gain's share: none while the far end talks and this is not
	   the near voice, faded per sample from the last block's */
	const float from = share;
	const float to = far.recent && !near ? 0.0f : 1.0f;
	const float up = far.recent ? SHARE_UP_FAR : SHARE_UP;
	share = to < share ? (share - SHARE_DOWN > to ? share - SHARE_DOWN
			      : to)
		: (share + up < to ? share + up : to);

	ab->CopyTo(sc, &fp);
	for (int i = 0; i < (int)n; i++) {
		const float w = from + (share - from) * (float)(i + 1) /
			(float)n;
		const float dry = (float)mono[i];
		const float v = dry + (f[i] * 32768.0f - dry) * w;
		mono[i] = (int16_t)(v > 32767.0f    ? 32767.0f
				    : v < -32768.0f ? -32768.0f
						    : v);
	}
	return near;
}
