/**
 * @file hooks.h  Hook tables of the audio path
 *
 * Three process-wide tables let the core process captured and played audio
 * (EchoHook), observe a call's media (AudioTapHook) and replace the
 * receiver's decoding and buffering (RecvEngineHook).
 *
 * Publication: the setters run on the core thread and publish the pointer
 * atomically (release); an audio object or decoder reads it once when it is
 * made (acquire) and keeps what it saw. Quiescence rule on close: a table
 * and the code behind it must stay usable until audio_hook_users() for its
 * kind is 0, i.e. until every audio object that adopted it is gone. The tap
 * consumer slots are read at every call on the media threads;
 * tap_set_consumer() waits until no media thread is inside a call through
 * that slot, so when it returns the old consumer table is no longer entered.
 * It must not be called while holding a lock that a consumer's handlers
 * take (they would never return), nor from a consumer's handler.
 *
 * Hook states are memory objects owned by the audio object (released with
 * mem_deref on the core thread). A consumer that shares its state with
 * threads of its own uses aref.h for an atomic count.
 */
#pragma once

#include <re.h>

#include "audio/auframe.h"

struct audio;
struct aucodec;

struct EchoHook {
	int  (*alloc)(void **statep, void *arg);
	void (*render)(void *state, struct auframe *af);   /* player thr. */
	void (*capture)(void *state, struct auframe *af);  /* source thr. */
	void *arg;
};

struct AudioTapHook {
	int  (*alloc)(void **statep, struct audio *a, void *arg);
	void (*rx_rtp)(void *state, const struct rtp_header *hdr,
		       const uint8_t *payload, size_t len);
	void (*tx_rtp)(void *state, uint8_t pt, uint32_t ts, bool marker,
		       const uint8_t *payload, size_t len);
	void (*rtcp)(void *state, const struct rtcp_msg *msg);
	void (*played)(void *state, const struct auframe *af);
	void (*captured)(void *state, struct auframe *af,
			 bool after_processing);
	void *arg;
};

struct RecvEngineHook {
	int  (*alloc)(void **enginep, const struct aucodec *ac, uint8_t pt,
		      void *arg);
	void (*free)(void *engine);
	int  (*insert)(void *engine, const struct rtp_header *hdr,
		       const uint8_t *payload, size_t len);
	int  (*read)(void *engine, int16_t *sampv, size_t *sampc,
		     uint32_t *srate, uint8_t *ch);
	void (*flush)(void *engine);
	unsigned (*delay_ms)(void *engine);
	void *arg;
	/* optional: the format the engine plays in; the player is opened in
	 * it (the driver resamples), since engine blocks are not converted */
	int  (*format)(void *engine, uint32_t *srate, uint8_t *ch);
};

enum audio_hook_kind {
	AUDIO_HOOK_ECHO = 0,
	AUDIO_HOOK_TAP,
	AUDIO_HOOK_ENGINE,
};

/* Core thread */
void audio_set_echo_hook(const struct EchoHook *h);
void audio_set_tap_hook(const struct AudioTapHook *h);
void aurecv_set_engine_hook(const struct RecvEngineHook *h);
const struct EchoHook *audio_echo_hook(void);
const struct AudioTapHook *audio_tap_hook(void);
const struct RecvEngineHook *aurecv_engine_hook(void);
unsigned audio_hook_users(enum audio_hook_kind kind);
void audio_hook_adopt(enum audio_hook_kind kind);
void audio_hook_release(enum audio_hook_kind kind);

/* Tap fan-out to the consumers: 0 call recorder, 1 voice clips,
 * 2 delay probe (core thread) */
enum { TAP_SLOTS = 3 };
void tap_set_consumer(unsigned slot, const struct AudioTapHook *h);
void *tap_consumer_state(const struct audio *a, unsigned slot);
const struct AudioTapHook *tap_fanout_table(void);
