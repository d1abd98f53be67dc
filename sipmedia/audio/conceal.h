/**
 * @file conceal.h  Underrun concealment of the player side
 *
 * When the receive buffer runs dry the frame is replaced by a pitch-
 * synchronous repetition of the last audio played, faded out over 60 ms;
 * real audio is cross-faded back in. Interleaved 16-bit samples, any rate
 * and channel count. Allocation only in conceal_alloc: fill, feed and reset
 * run on the player thread (under the receiver's buffer mutex).
 */
#pragma once

#include <stdint.h>
#include <stddef.h>

struct conceal;

int  conceal_alloc(struct conceal **cp, uint32_t srate, uint8_t ch);
void conceal_fill(struct conceal *c, int16_t *sampv, size_t sampc);
void conceal_feed(struct conceal *c, int16_t *sampv, size_t sampc);
void conceal_reset(struct conceal *c);

uint32_t conceal_srate(const struct conceal *c);
uint8_t  conceal_channels(const struct conceal *c);
uint64_t conceal_total_frames(const struct conceal *c);

/* Inspection, for tests and benchmarks */
uint32_t conceal_pitch_period(const struct conceal *c);
uint32_t conceal_pitch(struct conceal *c);
unsigned conceal_loop_periods(const struct conceal *c);
bool     conceal_active(const struct conceal *c);
bool     conceal_silent(const struct conceal *c);
size_t   conceal_last_xfade(const struct conceal *c);
