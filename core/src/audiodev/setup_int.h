/**
 * @file setup_int.h  Internals of the audio setup assistant: block
 *                    measures, the voice detector and the command handlers
 *
 * The measures are pure (any thread); the rest runs on the core thread.
 */
#pragma once

#include <stdint.h>
#include <stddef.h>
#include "runtime/cmd.h"

enum {
	SETUP_RATE = 48000,           /* capture rate asked for [Hz] */
	SETUP_PTIME = 20,             /* default packet time [ms] */
	SETUP_PTIME_MAX = 100,        /* [ms] */
	SETUP_BLOCK_MAX = 1920,       /* longest 20 ms block [samples] */
	VOICE_WINDOW = 25,            /* blocks the detector needs, + 1 */
};

/** Block level: 10 log10(mean square / 2^30) [dB], at least -90 */
double setup_block_level(const int16_t *v, size_t n);

/** Block peak: the largest magnitude, -x - 1 for a negative x */
int setup_block_peak(const int16_t *v, size_t n);

/**
 * Whether a run of 20 ms block levels holds speech: more than 24 levels,
 * the loudest at least -55 dB, and a standard deviation of at least 5 dB
 * (speech varies in level, steady noise does not)
 *
 * @param levels  Block levels [dB]
 * @param n       Their count
 */
bool voice_detect(const double *levels, size_t n);

/** x rounded to 1 or 2 decimals, halves upward */
double setup_round(double x, int decimals);

/* The ptime of a command: 1-100 [ms], SETUP_PTIME when absent; false for
   any other value */
bool setup_ptime(const struct odict *params, uint32_t *ptimep);

/* Microphone monitor (setup_monitor.cpp) */
cmd_h setup_cmd_mic_monitor;
void setup_monitor_stop(void);

/* Voice test (setup_voice.cpp) */
cmd_h setup_cmd_voice_test;
cmd_h setup_cmd_voice_replay;
cmd_h setup_cmd_voice_stop;
int  setup_voice_init(void);
void setup_voice_close(void);
