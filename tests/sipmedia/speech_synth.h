/**
 * @file speech_synth.h  A speech-like test signal (header-only): a glottal
 * pulse train with a wandering pitch through vowel formants that change
 * every syllable, syllable envelopes with short pauses and noisy
 * consonants. Codecs treat it as voice (SILK and DRED engage), unlike a
 * steady tone. Shared by the media tests and benchmarks.
 */
#pragma once

#include <math.h>
#include <stdint.h>
#include <stddef.h>
#include <vector>

namespace synth {

/* Two-pole resonator at a centre frequency with a bandwidth [Hz] */
struct Resonator {
	double a1 = 0, a2 = 0, g = 0, y1 = 0, y2 = 0;

	void set(double hz, double bw, double srate)
	{
		double r = exp(-M_PI * bw / srate);
		a1 = 2 * r * cos(2 * M_PI * hz / srate);
		a2 = -r * r;
		g = 1 - r;
	}
	double step(double x)
	{
		double y = g * x + a1 * y1 + a2 * y2;
		y2 = y1;
		y1 = y;
		return y;
	}
};

/**
 * Speech-like mono samples
 *
 * @param srate  Sample rate [Hz]
 * @param n      Sample count
 * @param seed   Seed of the syllable sequence and the noise
 * @param peak   Approximate peak amplitude
 */
inline std::vector<int16_t> speech(uint32_t srate, size_t n,
				   uint32_t seed = 1, double peak = 12000)
{
	static const double vowels[][3] = {
		{730, 1090, 2440}, {270, 2290, 3010}, {300, 870, 2240},
		{530, 1840, 2480}, {570, 840, 2410}, {640, 1190, 2390},
	};
	std::vector<int16_t> out(n);
	Resonator f[3];
	uint32_t rnd = seed * 2654435761u + 1;
	auto next = [&rnd]() {
		rnd = rnd * 1664525u + 1013904223u;
		return (double)(rnd >> 8) / (double)(1u << 24);
	};
	const size_t syl = srate * 180 / 1000;   /* syllable length */
	double phase = 0, env = 0, y = 0;
	size_t vowel = 0;
	bool pause = false, fricative = false;

	for (size_t i = 0; i < n; i++) {
		size_t pos = i % syl;
		if (pos == 0) {
			vowel = (size_t)(next() * 6) % 6;
			pause = next() < 0.15;
			fricative = next() < 0.3;
			for (int k = 0; k < 3; k++)
				f[k].set(vowels[vowel][k], 60 + 40 * k, srate);
		}
		double t = (double)i / srate;
		double pitch = 130 + 35 * sin(2 * M_PI * 0.7 * t) +
			       15 * sin(2 * M_PI * 3.1 * t);
		phase += pitch / srate;
		double src = 0;
		if (phase >= 1) {
			phase -= 1;
			src = 1;
		}
		double noise = next() - 0.5;
		double target = pause ? 0 :
			sin(M_PI * (double)pos / (double)syl);
		env += (target - env) * 0.002;
		double v = f[0].step(src * 40) * 1.0 +
			   f[1].step(src * 40) * 0.5 +
			   f[2].step(src * 40) * 0.25;
		if (fricative && pos < syl / 4)
			v = v * 0.3 + noise * 0.6;
		y = 0.7 * y + 0.3 * v;   /* gentle low-pass of the sum */
		double s = peak * env * y;
		out[i] = (int16_t)(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
	}
	return out;
}

/** Segmental SNR of b against a over frames of len samples [dB],
 *  frames where a is near silent are skipped, each frame clamped to
 *  -10..35 dB */
inline double seg_snr(const int16_t *a, const int16_t *b, size_t n,
		      size_t len)
{
	double sum = 0;
	size_t frames = 0;
	for (size_t off = 0; off + len <= n; off += len) {
		double s = 0, e = 0;
		for (size_t i = 0; i < len; i++) {
			double d = (double)a[off + i] - b[off + i];
			s += (double)a[off + i] * a[off + i];
			e += d * d;
		}
		if (s / len < 100 * 100)
			continue;
		double snr = 10 * log10(s / (e + 1));
		sum += snr < -10 ? -10 : snr > 35 ? 35 : snr;
		frames++;
	}
	return frames ? sum / frames : 0;
}

/** Normalised cross-correlation of two equal-length stretches */
inline double correlation(const int16_t *a, const int16_t *b, size_t n)
{
	double ab = 0, aa = 0, bb = 0;
	for (size_t i = 0; i < n; i++) {
		ab += (double)a[i] * b[i];
		aa += (double)a[i] * a[i];
		bb += (double)b[i] * b[i];
	}
	return aa > 0 && bb > 0 ? ab / sqrt(aa * bb) : 0;
}

}
