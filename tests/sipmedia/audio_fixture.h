/* Helpers shared by the media tests */
#pragma once

#include <stdint.h>
#include <stddef.h>
#include <vector>

/* Frequency from zero crossings of the loud part, and RMS level [dBFS] */
double tone_frequency(const int16_t *v, size_t n, uint32_t srate,
		      unsigned ch = 1);
double tone_level_db(const int16_t *v, size_t n);
std::vector<int16_t> make_tone(double hz, uint32_t srate, size_t frames,
			       double amplitude, unsigned ch = 1);
/* Longest run of near-silent samples (|v| < thr) [samples per channel] */
size_t longest_silence(const int16_t *v, size_t n, int thr, unsigned ch = 1);
/* Median of the frequencies of 50 ms windows: robust to a glitch */
double tone_frequency_median(const int16_t *v, size_t n, uint32_t srate,
			     unsigned ch = 1);
