/**
 * @file echo_int.h  Echo glue internals: the processing instance of one
 * stream and its block paths
 */
#pragma once

#include <atomic>
#include <mutex>

/* WebRTC's audio processing module: AEC3, AGC2, noise suppression */
#include <modules/audio_processing/include/audio_processing.h>

enum {
	ECHO_BLOCK_MAX = 960,     /* 10 ms at 48 kHz stereo [samples] */
	ECHO_FIFO = 6720,         /* capture FIFOs [samples] */
	ECHO_FIFO_FRAME_MAX = 5760,
	ECHO_DELAY_MS = 40,       /* stream delay told before each block */
};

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

	std::atomic<bool> render_seen{false};
	std::atomic<size_t> cap_frame{0}, ren_frame{0};
	std::atomic<uint64_t> cap_frames{0}, fifo_frames{0}, resets{0};
	std::atomic<bool> logged{false};

	/* echo_apm.cpp: the library's side */
	bool create(void);
	void configure(const struct echo_flags &f);
	int process_mono(int16_t *mono, uint32_t srate, size_t n,
			 bool render);
	int add_metrics(struct odict *o);

	int process_block(int16_t *v, const struct echo_side &s, bool render);
};

/* The memory object the audio object owns */
struct echo_st {
	EchoProc *proc;
};

/* echo_apm.cpp */
void echo_library_init(void);

/* echo_path.cpp */
bool echo_format_ok(EchoProc *p, const struct auframe *af,
		    const char *side);
