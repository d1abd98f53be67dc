/**
 * @file resamp.cpp  Sample rate and channel conversion
 */
#include <errno.h>
#include <string.h>

#include "audio/resamp.h"


// Compares against the fields already in rs, so the caller must zero the object before the first
// call. Repeating the current format keeps phase and history, while a changed one wipes both.
int resamp_setup(struct resamp *rs, uint32_t irate, uint8_t ich,
		 uint32_t orate, uint8_t och)
{
	if (!rs || !irate || !orate || !ich || !och || ich > 8 || och > 8)
		return EINVAL;

	if (rs->irate == irate && rs->orate == orate && rs->ich == ich &&
	    rs->och == och)
		return 0;

	memset(rs, 0, sizeof(*rs));
	rs->irate = irate;
	rs->orate = orate;
	rs->ich = ich;
	rs->och = och;
	rs->step = ((uint64_t)irate << 32) / orate;
	// Position 1 is the first input frame, so output starts there and not on the zeroed last[].
	rs->pos = 1ULL << 32;
	rs->avgn = 1;
	if (irate > orate) {
		unsigned r = irate / orate;
		// Whole-number ratio, capped at the four history slots: 48000 to 8000 gives 6, cut to 4;
		// 48000 to 44100 gives 1, no smoothing.
		rs->avgn = r > 4 ? 4 : (r < 1 ? 1 : r);
	}
	return 0;
}


bool resamp_needed(const struct resamp *rs)
{
	return rs && (rs->irate != rs->orate || rs->ich != rs->och);
}


size_t resamp_max_out(const struct resamp *rs, size_t inc)
{
	if (!rs || !rs->ich || !rs->irate)
		return 0;
	size_t frames = inc / rs->ich;
	// The 2 spare frames cover the truncated division and the phase carried between calls.
	return ((size_t)((uint64_t)frames * rs->orate / rs->irate) + 2) *
		rs->och;
}


/* channel-map one input frame into the output layout */
static void map_frame(const struct resamp *rs, int32_t *dst,
		      const int16_t *src)
{
	if (rs->ich == rs->och) {
		for (unsigned c = 0; c < rs->och; c++)
			dst[c] = src[c];
	}
	else if (rs->och == 1) {
		int32_t s = 0;
		for (unsigned c = 0; c < rs->ich; c++)
			s += src[c];
		dst[0] = s / rs->ich;
	}
	else {
		for (unsigned c = 0; c < rs->och; c++)
			dst[c] = src[c % rs->ich];
	}
}


int resamp_process(struct resamp *rs, int16_t *outv, size_t *outc,
		   const int16_t *inv, size_t inc)
{
	if (!rs || !outv || !outc || (!inv && inc))
		return EINVAL;

	// Needs a successful resamp_setup() first, as ich divides here; samples beyond the last whole
	// frame are ignored.
	const size_t nin = inc / rs->ich;
	const unsigned och = rs->och;
	size_t n = 0;

	if (rs->irate == rs->orate) {
		if (*outc < nin * och)
			return ENOMEM;
		for (size_t i = 0; i < nin; i++) {
			int32_t f[8];
			map_frame(rs, f, inv + i * rs->ich);
			for (unsigned c = 0; c < och; c++)
				outv[i * och + c] = (int16_t)f[c];
		}
		*outc = nin * och;
		return 0;
	}

	/* frame j of the virtual input: j = 0 is last[], j >= 1 is inv[j-1],
	 * each passed through the moving average first */
	int32_t prev[8], cur[8];
	for (unsigned c = 0; c < och; c++)
		prev[c] = rs->last[c];

	size_t j = 0;   /* index of prev in the virtual input */
	for (size_t i = 0; i < nin; i++) {
		int32_t f[8];
		map_frame(rs, f, inv + i * rs->ich);
		for (unsigned c = 0; c < och; c++) {
			int32_t *h = rs->avg[c];
			h[rs->avgi] = f[c];
			int32_t s = 0;
			for (unsigned k = 0; k < rs->avgn; k++)
				s += h[k];
			cur[c] = s / (int32_t)rs->avgn;
		}
		// Advanced once per frame, after the loop, because all channels share this index.
		rs->avgi = (rs->avgi + 1) % rs->avgn;
		j++;

		/* emit every output point in [j-1, j) */
		const uint64_t lo = (uint64_t)(j - 1) << 32;
		const uint64_t hi = (uint64_t)j << 32;
		while (rs->pos >= lo && rs->pos < hi) {
			const uint64_t frac = rs->pos - lo;
			if (n + och > *outc)
				return ENOMEM;
			for (unsigned c = 0; c < och; c++) {
				// The 17-bit difference times a 32-bit fraction needs 64 bits; the result stays
				// between prev and cur, so it fits 16 bits.
				int64_t v = (int64_t)prev[c] +
					(((int64_t)(cur[c] - prev[c]) *
					  (int64_t)frac) >> 32);
				outv[n + c] = (int16_t)v;
			}
			n += och;
			rs->pos += rs->step;
		}
		for (unsigned c = 0; c < och; c++)
			prev[c] = cur[c];
	}

	/* rebase: the last frame becomes index 0 of the next call */
	for (unsigned c = 0; c < och; c++)
		rs->last[c] = (int16_t)prev[c];
	// Keeps the phase across blocks: 480 frames at 48000 to 16000 emit positions 1, 4 up to 478,
	// and 481 becomes 1 again.
	rs->pos -= (uint64_t)j << 32;

	*outc = n;
	return 0;
}
