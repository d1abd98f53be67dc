/**
 * @file echo_int.h  Echo glue internals: the processing instance of one
 * stream and its block paths
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

/* WebRTC's audio processing module: AEC3, AGC2, noise suppression */
#include <modules/audio_processing/include/audio_processing.h>
#include <modules/audio_processing/audio_buffer.h>
#include <modules/audio_processing/gain_controller2.h>
#include <common_audio/vad/include/webrtc_vad.h>

enum {
	ECHO_BLOCK_MAX = 960,     /* 10 ms at 48 kHz stereo [samples] */
	ECHO_FIFO = 6720,         /* capture FIFOs [samples] */
	ECHO_FIFO_FRAME_MAX = 5760,
	ECHO_DELAY_MS = 40,       /* stream delay told before each block */
	ECHO_HANG_BLOCKS = 80,    /* far end heard this recently: its echo
				     may still come [10 ms blocks] */
	ECHO_LEVELS = 256,        /* the render levels kept [blocks], a
				     power of two */
};

static const float FAR_ACTIVE_DBFS = -55.0f;  /* the far end is heard */

/* What the configuration is built from (process-wide) */
struct echo_flags {
	bool aec, ns, agc;
	int ns_level;             /* 0 off, 1 moderate, 2 strong, 3 max */
	bool agc_on;              /* the gain switch */
};

/* One direction's 10 ms block geometry */
struct echo_side {
	uint32_t srate;
	uint8_t ch;
	size_t block;             /* ch x srate / 100 [samples] */
};

/* What the capture side knows of the far end */
struct echo_far {
	bool recent;              /* heard in the last blocks */
	uint32_t heard;           /* blocks heard since the start */
};

/* The near end's automatic gain (echo_gain.cpp): AGC2 adapting only on
   the near user's voice. Capture thread only. */
class NearGain {
public:
	~NearGain();
	bool process(int16_t *mono, uint32_t rate, size_t n, float in_db,
		     const struct echo_far &far, bool aec,
		     const webrtc::AudioProcessing::Config::GainController2
		     &cfg);
	void release(void);
	bool is_voice(bool voice, float in_db, float out_db,
		      const struct echo_far &far, bool aec);

	enum {
		VALLEY_BLOCKS = 100, /* the span a syllable's dip is
					looked for in [10 ms blocks] */
		CONVERGE_SPAN = 30,  /* the span the canceller's grip is
					judged over [far-end blocks]: short,
					so a path lost is seen at once */
		PITCH_HIST = 528,    /* the pitch's window at 8 kHz: 66 ms */
		BEAT_BURSTS = 4,     /* bursts on a steady beat: music */
	};

private:
	bool setup(uint32_t rate, const webrtc::AudioProcessing::Config::
		   GainController2 &cfg);
	bool speech_like(float in_db);
	bool music_heard(const int16_t *w, size_t m, bool loud);
	bool beat_heard(bool cand);
	bool converged(float in_db, float out_db, const struct echo_far &far,
		       bool aec);

	/* the gain's share in what leaves: 1 AGC2's output, 0 the
	   processed block as it is (lowered while the far end talks) */
	float share = 1.0f;

	/* the microphone's levels of the last blocks, for the dips
	   between syllables [dBFS] */
	float levels[VALLEY_BLOCKS];
	size_t level_pos = 0, level_fill = 0;

	/* far-end blocks of the last span where the canceller took the
	   echo well down (1) or not (0) */
	uint8_t grip[CONVERGE_SPAN];
	size_t grip_pos = 0, grip_fill = 0, grip_count = 0;

	/* held notes: the block at 8 kHz with the ones before it, the
	   last pitch period [samples], loud blocks in a row that kept it,
	   blocks the room still counts as music */
	float pitch_hist[PITCH_HIST];
	size_t pitch_fill = 0;
	float last_period = 0;
	unsigned held_run = 0, music_left = 0;

	/* the starts of the last bursts that passed for voice [blocks
	   counted from the stream's start] */
	uint32_t blocks = 0, burst_start = 0;
	unsigned burst_len = 0;
	uint32_t bursts[BEAT_BURSTS];
	size_t burst_fill = 0;

	std::unique_ptr<webrtc::GainController2> gc;
	std::unique_ptr<webrtc::AudioBuffer> ab;
	VadInst *vad = nullptr;
	uint32_t srate = 0;       /* the stream's, 0 before the first */
	uint32_t wrate = 0;       /* the gain's and the detector's */
	float floor_db = 0;
	bool floor_set = false;
};

/* A change of the echo path's gain (echo_step.cpp). Capture thread
   only. */
class PathWatch {
public:
	bool update(float in_db, const std::atomic<float> *ren,
		    uint32_t ren_n, const struct echo_far &far);
	bool echo_level(float *db, const std::atomic<float> *ren,
			uint32_t ren_n) const;
	bool apart = false;       /* this block's check found the
				     microphone apart from the far end */

	enum {
		WIN = 50,          /* the microphone's blocks compared */
		MAX_LAG = 50,      /* the echo's delay looked for up to
				      [blocks]: 500 ms */
		CHECK_BLOCKS = 5,  /* compared every [blocks] */
		LAG_SPREAD = 4,    /* the echo's delay wanders this far
				      around the one found [blocks] */
	};

private:
	float mic[WIN];           /* the microphone's levels [dBFS] */
	uint32_t rc[WIN];         /* render blocks written before each */
	size_t pos = 0, fill = 0;
	unsigned tick = 0;
	float gain_db = 0;        /* the path's gain found [dB] */
	bool gain_set = false;
	int lag = -1;             /* the echo's delay found [blocks] */
	int cand_lag = 0;         /* a path unlike the known one, and the */
	float cand_gain = 0;      /* checks in a row that found it */
	unsigned cand_n = 0;
	unsigned hold = 0;        /* checks after a change that only
				     follow the gain */
};

/* The microphone's floor: the room's own level (echo_gate.cpp) */
class RoomFloor {
public:
	void follow(float in_db, const struct echo_far &far);
	void reset(void) { set = false; }
	float db = 0;             /* [dBFS] */

private:
	bool set = false;
};

class EchoLeak;

/* The canceller's lowest band (0-8 kHz) of the block just processed, as
   it came in and after its linear filter alone (echo_apm.cpp), judged by
   the glue's EchoLeak inside the canceller's call, between its filter
   and its suppressor's output going on. Capture thread only. */
struct echo_linear {
	bool valid = false;       /* filled for this block */
	float in_db = 0;          /* [dBFS] */
	float lin_db = 0;         /* [dBFS] */
	EchoLeak *leak = nullptr; /* the judge, set once */
	struct echo_far far = {false, 0};  /* set before each block */
	bool judged = false;      /* the judge heard this block */
	bool near = false;        /* ... and what it made of it */
};

/* What the canceller lets through of the echo while the near user is
   silent (echo_leak.cpp). Capture thread only. */
class EchoLeak {
public:
	bool listen(const struct echo_linear &lin, const struct echo_far &far);
	bool lin_less = false;    /* this block's filter output held more
				     than the echo it misses */
	bool hear(float in_db, bool known, float echo_db, bool apart,
		  const struct echo_far &far);
	float judge(float in_db, float out_db, bool known, bool lin_near,
		    const struct echo_far &far);
	void apply(int16_t *v, size_t n, float to);
	float onset(float lin_db, float out_db);
	void mix(float *band, const float *lin, size_t n, float to);
	void reset(void);
	void path_changed(void);
	void reference_gap(void);

private:

	RoomFloor room;
	unsigned near_left = 0;   /* blocks the near user still counts as
				     talking */
	float lin_taken = 0;      /* what the linear filter takes off the
				     echo alone, as learnt [dB] */
	bool lin_learnt = false;
	unsigned lin_run = 0;     /* blocks in a row it heard more */
	unsigned lin_wait = 0;    /* blocks before it judges again, after
				     a change of the path */
	unsigned lin_left = 0;    /* blocks the linear filter's output
				     still counts as the near user's */
	unsigned onset_left = 0;  /* blocks of a phrase's start the
				     filter's output may stand in for */
	unsigned over_left = 0;   /* blocks the microphone still counts as
				     over the echo */
	unsigned over_gap = 0;    /* blocks since it last was, at most
				     the gap that makes a phrase's start */
	unsigned onset_hold = 0;  /* blocks no phrase's start is taken,
				     after the far end's blocks came late */
	float lin_share = 0.0f;   /* the last block's share of it */
	float gain = 1.0f;        /* the last block's, for the fade */
};

/* The canceller's output while the far end talks alone, with noise
   reduction off (echo_gate.cpp). Capture thread only. */
class EchoGate {
public:
	~EchoGate();
	float judge(const int16_t *v, size_t n, uint32_t rate, float in_db,
		    float out_db, bool near, const struct echo_far &far);
	void apply(int16_t *v, size_t n, float to);
	void reset(void);

private:
	bool voice(const int16_t *v, size_t n, uint32_t rate);

	RoomFloor room;
	float gain = 1.0f;        /* the last block's, for the fade */
	VadInst *vad = nullptr;   /* hears the near voice in the output */
	uint32_t vad_rate = 0;    /* the rate it was set up for, 0 none */
};

/* The far end's blocks against the microphone's (echo_pace.cpp). The
   library pairs each microphone block with the far-end block as many
   blocks back as the echo's delay, by their counts; a microphone block
   that finds no far-end block left makes it restart its delay search,
   and the echo comes back for seconds. A player late on a busy machine
   does that: the sound server plays silence meanwhile and drops the late
   blocks' audio, which come in a burst. So such a microphone block is
   given a block of silence first, and as many late blocks of the burst
   are left out: the counts stay paired as the loudspeaker played them. */
class RenderPace {
public:
	/* capture thread, before each block: the blocks of silence to
	   give first */
	unsigned before_capture(void);
	/* player thread, a block to give: false to leave it out; `late`
	   when it came in the burst after a wait */
	bool take_render(bool late);
	void filled(unsigned n) { fed += n; filled_n += n; }

	std::atomic<uint64_t> fed{0};      /* far-end blocks given, the
					      silence included */
	std::atomic<uint64_t> filled_n{0}, dropped_n{0};
	std::atomic<bool> started{false};  /* the far end's blocks come */
	/* player thread: the last frame's time [us], and whether the
	   frames come in a burst after a wait */
	uint64_t last_ts = 0;
	bool burst = false;

	enum {
		WINDOW = 50,        /* the usual lead is learnt over a
				       window [microphone blocks] */
		FILL_MAX = 50,      /* silence given in a row at most: a
				       player away longer stopped, it is
				       not late [blocks] */
		OWED_SPAN = 100,    /* a burst comes this soon after the
				       silence or not at all [blocks] */
		SLACK = 2,          /* the lead under its floor the library
				       rides out [blocks] */
	};

private:
	std::atomic<uint64_t> cap{0};     /* microphone blocks */
	std::atomic<unsigned> owed{0};    /* late blocks to leave out */
	std::atomic<int64_t> high{INT64_MAX}; /* the usual lead at most */
	/* capture thread: the least lead of this window, the most of this
	   one and the one before, and the floor learnt [blocks] */
	int64_t lo_cur = INT64_MAX;
	int64_t hi_cur = INT64_MIN, hi_prev = INT64_MIN;
	int64_t floor_lead = 0;          /* the usual lead at least */
	bool floor_set = false;
	unsigned win_n = 0, windows = 0, fill_run = 0, since_fill = 0;
};

class EchoProc {
public:
	rtc::scoped_refptr<webrtc::AudioProcessing> apm;

	/* render (player thread) */
	struct echo_side ren = {0, 0, 0};
	int16_t ren_buf[ECHO_BLOCK_MAX];
	size_t ren_fill = 0;

	/* capture (source thread) */
	struct echo_side cap = {0, 0, 0};
	int16_t fifo_in[ECHO_FIFO];
	int16_t fifo_out[ECHO_FIFO];
	size_t in_fill = 0, out_fill = 0;

	/* far-end activity: blocks heard (player thread), and what the
	   capture side made of it */
	std::atomic<uint32_t> far_blocks{0};
	uint32_t far_last = 0;
	int far_hang = 0;

	/* the near end's gain (capture thread; the switch from the core
	   thread) */
	std::atomic<bool> agc_on{false};
	std::atomic<bool> aec_on{false};
	NearGain gain;
	std::atomic<uint64_t> voice_blocks{0}, cap_blocks{0};

	/* the canceller's output held to the room's floor while the far
	   end talks alone: with noise reduction off (capture thread; the
	   switch from the core thread) */
	std::atomic<bool> gate_on{false};
	EchoGate gate;

	/* the levels of the far end's blocks (player thread), for the
	   watch on the echo path's gain (capture thread); a change found
	   is told the canceller with the next block */
	std::atomic<float> ren_levels[ECHO_LEVELS];
	std::atomic<uint32_t> ren_levels_n{0};
	PathWatch path;
	std::shared_ptr<std::atomic<bool>> gain_changed =
		std::make_shared<std::atomic<bool>>(false);
	std::atomic<uint64_t> path_changes{0};

	/* the canceller's output held down where the far end's echo
	   explains the whole microphone (capture thread) */
	EchoLeak leak;
	std::shared_ptr<struct echo_linear> linear =
		std::make_shared<struct echo_linear>();

	/* the far end's blocks given from both threads (silence from the
	   capture side), one at a time */
	RenderPace pace;
	std::mutex ren_mtx;
	std::atomic<uint32_t> ren_rate{0};
	void fill_render(unsigned n);

	std::atomic<bool> render_seen{false};
	std::atomic<size_t> cap_frame{0}, ren_frame{0};
	std::atomic<uint64_t> cap_frames{0}, fifo_frames{0}, resets{0};
	std::atomic<bool> logged{false};

	/* echo_apm.cpp: the library's side */
	bool create(bool aec);
	void configure(const struct echo_flags &f);
	int process_mono(int16_t *mono, uint32_t srate, size_t n,
			 bool render);
	int add_metrics(struct odict *o);

	int process_block(int16_t *v, const struct echo_side &s, bool render);
	struct echo_far far_state(void);
};

/* The memory object the audio object owns */
struct echo_st {
	EchoProc *proc;
};

/* echo_apm.cpp */
void echo_library_init(void);

/* echo_gain.cpp */
float echo_level_dbfs(const int16_t *v, size_t n);
void echo_fade(int16_t *v, size_t n, float from, float to);
float echo_gain_under(float out_db, float cap_db);

/* echo_pitch.cpp */
float echo_pitch_period(const float *x, size_t n);

/* echo_path.cpp */
bool echo_format_ok(EchoProc *p, const struct auframe *af,
		    const char *side);
