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
 */
int play_tone(struct play **playp, const int16_t *sampv, size_t sampc,
	      uint32_t srate, uint8_t ch, unsigned repeat,
	      const char *module, const char *device,
	      play_finish_h *fh, void *arg);
int play_file(struct play **playp, const char *path, unsigned repeat,
	      const char *module, const char *device,
	      play_finish_h *fh, void *arg);
bool play_finished(const struct play *play);
int  play_init(void);
void play_close(void);
