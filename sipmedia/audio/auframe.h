/**
 * @file auframe.h  Audio frames and sample formats of the media path
 *
 * These are the media library's own frame and format types. Their numbering
 * is ours and stable: it may be written to disk. Do not include <rem.h> in a
 * file that includes this header (librem has a type of the same name).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

/** Sample formats; the values are stable and may be stored */
enum aufmt {
	AUFMT_S16LE = 0,  /**< Signed 16-bit PCM, interleaved     */
	AUFMT_FLOAT = 1,  /**< 32-bit float, CPU endian, [-1, 1]   */
	AUFMT_S24_3LE = 2,/**< Signed 24-bit little endian in 3 bytes */
};

enum { AULEVEL_NONE = -128 };

/** One block of audio samples */
struct auframe {
	enum aufmt fmt;      /**< Sample format                       */
	uint32_t srate;      /**< Sample rate [Hz]                    */
	uint8_t ch;          /**< Channel count                       */
	size_t sampc;        /**< Sample count (all channels)         */
	void *sampv;         /**< Samples                             */
	uint64_t timestamp;  /**< Timestamp [us]                      */
	double level;        /**< Level [dB], AULEVEL_NONE for none   */
};

const char *aufmt_name(enum aufmt fmt);
size_t aufmt_sample_size(enum aufmt fmt);
void auframe_init(struct auframe *af, enum aufmt fmt, void *sampv,
		  size_t sampc, uint32_t srate, uint8_t ch);
size_t auframe_size(const struct auframe *af);
void auframe_mute(struct auframe *af);
double auframe_level(const struct auframe *af);

/* Sample conversion helpers */
void auconv_s16_to_float(float *dst, const int16_t *src, size_t n);
void auconv_float_to_s16(int16_t *dst, const float *src, size_t n);
