/**
 * @file resamp.h  Sample rate and channel conversion of 16-bit audio
 *
 * One object per direction, used on one thread at a time. Linear
 * interpolation between frames, with a short moving average in front when
 * the rate goes down.
 */
#pragma once

#include <stdint.h>
#include <stddef.h>

struct resamp {
	uint32_t irate, orate;
	uint8_t ich, och;
	uint64_t step;      /* input frames per output frame, Q32 */
	uint64_t pos;       /* position after last[], Q32          */
	int16_t last[8];    /* last input frame of the previous call */
	int32_t avg[8][4];  /* moving-average history (down only)    */
	unsigned avgn;      /* taps of the moving average (1-4)      */
	unsigned avgi;
};

int resamp_setup(struct resamp *rs, uint32_t irate, uint8_t ich,
		 uint32_t orate, uint8_t och);
bool resamp_needed(const struct resamp *rs);
/**
 * Convert a block
 *
 * @param outc In: capacity [samples]; out: samples written
 *
 * @return 0, EINVAL or ENOMEM (output too small)
 */
int resamp_process(struct resamp *rs, int16_t *outv, size_t *outc,
		   const int16_t *inv, size_t inc);
/** Output samples produced at most for inc input samples */
size_t resamp_max_out(const struct resamp *rs, size_t inc);
