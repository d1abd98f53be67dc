/**
 * @file mixminus.h  Mix-minus of the local conference
 *
 * Every member (the audio object of a call marked as a conference call)
 * sends the local capture plus what every other member received, and keeps
 * its own player, so the local user hears all of them. What a member's
 * player played is copied into one ring per other member, converted there
 * to that member's source format; the other member's source thread adds its
 * rings into the captured frame with saturation.
 *
 * Threads: join and leave on the core thread; mixminus_played() on the
 * member's player thread, mixminus_mix() on its source thread. The media
 * threads never wait for the core thread: while a join or leave holds the
 * member table they skip that one frame.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

struct auframe;

enum {
	MIXMINUS_MAX = 16,       /**< members at most                    */
	MIXMINUS_RING_MS = 200,  /**< what a ring holds at most [ms]     */
};

/* Core thread */
int  mixminus_enable(void);
void mixminus_disable(void);
bool mixminus_enabled(void);
int  mixminus_join(const void *key, uint32_t srate, uint8_t ch);
void mixminus_leave(const void *key);
size_t mixminus_count(void);

/* Player thread of the member: the frame it is about to play */
void mixminus_played(const void *key, const struct auframe *af);

/* Source thread of the member: add the other members to the frame */
void mixminus_mix(const void *key, struct auframe *af);

/* Saturating sum of two blocks: dst[i] += src[i] */
void mixminus_add(int16_t *dst, const int16_t *src, size_t n);
