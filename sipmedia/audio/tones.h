/**
 * @file tones.h  Tone buffers, the tone player and the file player
 *
 * Generators are plain functions (any thread). The players are created and
 * released on the core thread; they play on the driver's thread and report
 * the end through the mqueue on the core thread.
 */
#pragma once

#include <re.h>

#include "audio/auframe.h"

enum {
	TONE_SRATE = 16000,
	ENDTONE_SAMPC = 5600,
	KEYTONE_SAMPC = 1920,
	WAITTONE_SAMPC = 80000,
};

/* Fill a 16 kHz mono buffer; the sample counts are the enum values */
void tone_end_build(int16_t *sampv);
int  tone_key_build(int16_t *sampv, const char *key, const char *level);
void tone_wait_build(int16_t *sampv);
int  tone_key_freqs(char key, unsigned *low, unsigned *high);

/* What the players take: the rates and channel counts of recorded speech
   and music files; anything else is refused before a driver sees it */
enum {
	PLAY_SRATE_MIN = 8000,
	PLAY_SRATE_MAX = 96000,
	PLAY_CH_MAX = 2,
};

bool play_format_ok(uint32_t srate, unsigned ch);

struct play;
typedef void (play_finish_h)(struct play *play, void *arg);

/**
 * Play a sample buffer (16-bit mono or interleaved)
 *
 * @param playp  Player; release it to stop
 * @param sampv  Samples (copied)
 * @param sampc  Sample count
 * @param srate  Sample rate [Hz]
 * @param ch     Channels
 * @param repeat Times to play, 0 = endless
 * @param module Player driver
 * @param device Player device
 * @param fh     Finish handler (core thread), or NULL
 * @param arg    Handler argument
 *
 * @return 0, EINVAL (no whole frame of samples), ENOTSUP (a rate or a
 *         channel count the players do not take), or the driver's errno
 */
int play_tone(struct play **playp, const int16_t *sampv, size_t sampc,
	      uint32_t srate, uint8_t ch, unsigned repeat,
	      const char *module, const char *device,
	      play_finish_h *fh, void *arg);
/* As play_tone() with a 16-bit PCM WAV file; also the reader's errors */
int play_file(struct play **playp, const char *path, unsigned repeat,
	      const char *module, const char *device,
	      play_finish_h *fh, void *arg);
bool play_finished(const struct play *play);
int  play_init(void);
void play_close(void);
