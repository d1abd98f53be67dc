/**
 * @file auframe.cpp  Audio frames and sample formats
 */
#include <string.h>
#include <math.h>

#include "audio/auframe.h"


// Describes blocks of audio samples, and measures, silences and converts them. Byte sizes come
// from the per-format sample size, so an unknown format gives size 0 and muting such a frame
// writes nothing. Sample counts cover all channels together.
const char *aufmt_name(enum aufmt fmt)
{
	switch (fmt) {

	case AUFMT_S16LE:   return "S16LE";
	case AUFMT_FLOAT:   return "FLOAT";
	case AUFMT_S24_3LE: return "S24_3LE";
	default:            return "???";
	}
}


size_t aufmt_sample_size(enum aufmt fmt)
{
	switch (fmt) {

	case AUFMT_S16LE:   return 2;
	case AUFMT_FLOAT:   return 4;
	case AUFMT_S24_3LE: return 3;
	default:            return 0;
	}
}


// Stores the sampv pointer without copying, so the buffer must outlive the frame's use; the
// timestamp starts at 0.
void auframe_init(struct auframe *af, enum aufmt fmt, void *sampv,
		  size_t sampc, uint32_t srate, uint8_t ch)
{
	if (!af)
		return;

	memset(af, 0, sizeof(*af));
	af->fmt   = fmt;
	af->sampv = sampv;
	af->sampc = sampc;
	af->srate = srate;
	af->ch    = ch;
	af->level = AULEVEL_NONE;
}


size_t auframe_size(const struct auframe *af)
{
	return af ? af->sampc * aufmt_sample_size(af->fmt) : 0;
}


void auframe_mute(struct auframe *af)
{
	// Zero bytes are silence in all three formats.
	if (af && af->sampv)
		memset(af->sampv, 0, auframe_size(af));
}


/**
 * RMS level of a frame
 *
 * @return Level [dB] relative to full scale, AULEVEL_NONE when empty
 */
double auframe_level(const struct auframe *af)
{
	if (!af || !af->sampv || !af->sampc)
		return AULEVEL_NONE;

	double sum = 0;
	if (af->fmt == AUFMT_S16LE) {
		/* exact in integers, scaled once: this runs on every frame
		   a tap consumer sees, on the media threads */
		const int16_t *v = (const int16_t *)af->sampv;
		// One square can reach 2^30, so two full-scale samples would already overflow a signed
		// 32-bit sum.
		int64_t sq = 0;
		for (size_t i = 0; i < af->sampc; i++)
			sq += (int32_t)v[i] * v[i];
		sum = (double)sq / (32768.0 * 32768.0);
	}
	else if (af->fmt == AUFMT_FLOAT) {
		const float *v = (const float *)af->sampv;
		for (size_t i = 0; i < af->sampc; i++)
			sum += (double)v[i] * v[i];
	}
	else
		return AULEVEL_NONE;

	double rms = sqrt(sum / af->sampc);
	// Digital silence leaves here, before log10(0) would give minus infinity.
	if (rms <= 0)
		return AULEVEL_NONE;
	// A constant amplitude of 0.5 gives about -6 dB.
	double db = 20 * log10(rms);
	return db < (double)AULEVEL_NONE ? (double)AULEVEL_NONE : db;
}


void auconv_s16_to_float(float *dst, const int16_t *src, size_t n)
{
	for (size_t i = 0; i < n; i++)
		dst[i] = (float)src[i] / 32768.0f;
}


void auconv_float_to_s16(int16_t *dst, const float *src, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		// 1.0 scales to 32768, one above the int16_t range, and is clamped to 32767; -1.0 fits
		// exactly.
		float v = src[i] * 32768.0f;
		if (v > 32767.0f)
			v = 32767.0f;
		else if (v < -32768.0f)
			v = -32768.0f;
		dst[i] = (int16_t)v;
	}
}
