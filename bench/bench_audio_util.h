/**
 * @file bench_audio_util.h  Test audio, its sending and the CPU clock of
 *                           the media benchmarks (header-only)
 */
#pragma once

#include <algorithm>
#include <math.h>
#include <stdint.h>
#include <time.h>
#include <vector>

#include "audio/audio.h"

namespace bench {

enum { RATE = 48000, FRAME = 960, FRAMES = 50 };

/** One second of a voice-like signal at 48 kHz mono */
inline std::vector<int16_t> voice()
{
	std::vector<int16_t> v(FRAME * FRAMES);
	for (size_t i = 0; i < v.size(); i++) {
		double t = (double)i / (double)RATE;
		v[i] = (int16_t)(6000 * sin(2 * M_PI * 220 * t) *
				 (0.6 + 0.4 * sin(2 * M_PI * 3 * t)) +
				 2000 * sin(2 * M_PI * 1330 * t));
	}
	return v;
}

/** CPU time of the calling thread [ns] */
inline double thread_cpu_ns()
{
	struct timespec ts;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return ts.tv_sec * 1e9 + ts.tv_nsec;
}

/** Hands the test audio to an audio object frame by frame and sends each
    frame as the source thread would (frame: a FRAME-sample scratch) */
inline void send_frames(struct audio *a, const std::vector<int16_t> &v,
			std::vector<int16_t> &frame)
{
	for (int f = 0; f < FRAMES; f++) {
		std::copy(&v[f * FRAME], &v[(f + 1) * FRAME], frame.begin());
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, frame.data(), FRAME, RATE, 1);
		audio_src_read(&af, a);
		audio_encode_send(a);
	}
}

} // namespace bench
