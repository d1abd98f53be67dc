/**
 * @file aurecv.h  Receive half of a call's audio: decoding, the receive
 *                 buffer, loss and underrun concealment, catch-up, the
 *                 optional receive engine, statistics
 *
 * Threads: RTP, decoder changes, flushes and statistics on the core thread;
 * the player write handler on the player thread. Without a packet buffer
 * the core thread decodes each packet as it comes (receive mutex) and the
 * player only reads the receive buffer (buffer mutex, tried without waiting
 * unless an engine is in use). With the packet buffer the core thread only
 * puts packets in (packet mutex) and the player takes out and decodes what
 * the frame it plays needs (receive mutex, tried without waiting).
 * Lock order: receive mutex, packet mutex, buffer mutex. The receiver carries an
 * atomic reference count (aref.h): release it with aurecv_deref().
 */
#pragma once

#include <re.h>

#include "audio/auframe.h"
#include "audio/audrv.h"
#include "audio/hooks.h"

struct aurecv;
struct aucodec;

/** Receive buffer statistics, reset at every take (five 32-bit values) */
struct RecvJitterStats {
	uint32_t min_ms;       /**< Minimum buffered [ms]            */
	uint32_t max_ms;       /**< Maximum buffered [ms]            */
	uint32_t underruns;    /**< Underruns                        */
	uint32_t underrun_ms;  /**< Length of the underruns [ms]     */
	uint32_t caught_up_ms; /**< Delay dropped by catch-up [ms]   */
};

/** Receiver parameters */
struct aurecv_prm {
	uint32_t srate;        /**< Player sample rate [Hz]          */
	uint8_t ch;            /**< Player channels                  */
	uint32_t ptime;        /**< Packet time [ms]                 */
	uint32_t buf_min_ms;   /**< Receive buffer minimum [ms]      */
	uint32_t buf_max_ms;   /**< Receive buffer maximum [ms]      */
	uint32_t jb_min_ms;    /**< Packet buffer delay [ms], 0 = none */
	uint32_t jb_max_ms;    /**< Packet buffer capacity [ms]      */
};

/** The packet jitter buffer as "call.stats" shows it */
struct aurecv_jb_stats {
	uint32_t delay_ms;     /**< Packets held plus the receive buffer [ms] */
	uint32_t packets;      /**< Packets held                     */
	uint32_t late;
	uint32_t lost;
	uint32_t oos;
	uint32_t overflow;
	uint32_t underflow;
	uint32_t underruns;    /**< Player underruns while packets waited */
};

typedef uint64_t (aurecv_clock_h)(void);

/* Decode filter: runs on each decoded or concealed frame at the codec's
 * format (the decoding thread: the player's with the packet buffer, else
 * the RTP receive thread); an error drops the frame */
typedef int (aufilt_dec_h)(struct auframe *af, void *arg);

struct aufilt_dec {
	struct le le;
	aufilt_dec_h *h;
	void *arg;
};

enum { AURECV_SAMPC = 5760 };

int  aurecv_alloc(struct aurecv **rxp, const struct aurecv_prm *prm);
struct aurecv *aurecv_deref(struct aurecv *rx);
void aurecv_set_clock(struct aurecv *rx, aurecv_clock_h *clock);

int  aurecv_decoder_set(struct aurecv *rx, const struct aucodec *ac,
			int pt, const char *fmtp);
const struct aucodec *aurecv_codec(const struct aurecv *rx);
int  aurecv_payload_type(const struct aurecv *rx);
void aurecv_filt_append(struct aurecv *rx, struct aufilt_dec *f);
void aurecv_filt_empty(struct aurecv *rx);
int  aurecv_set_module(struct aurecv *rx, const char *module);
int  aurecv_set_device(struct aurecv *rx, const char *device);
void aurecv_stop(struct aurecv *rx);
void aurecv_set_echo(struct aurecv *rx, const struct EchoHook *h,
		     void *state);
void aurecv_set_tap(struct aurecv *rx, const struct AudioTapHook *h,
		    void *state);

int  aurecv_receive(struct aurecv *rx, const struct rtp_header *hdr,
		    struct mbuf *mb, unsigned lost);
int  aurecv_push_pcm(struct aurecv *rx, const int16_t *sampv, size_t sampc,
		     uint32_t srate, uint8_t ch);
void aurecv_jbuf_reset(struct aurecv *rx);
bool aurecv_has_jb(const struct aurecv *rx);
int  aurecv_jb_stats(struct aurecv *rx, struct aurecv_jb_stats *st);
void aurecv_flush(struct aurecv *rx);

/* Core thread: the local conference member whose mix gets what the
 * player plays (NULL: none) */
void aurecv_set_mix_key(struct aurecv *rx, const void *key);

/* The player's failures, also an open that fails after the start (player
   thread: the handler hands them over to the core thread itself) */
void aurecv_set_play_error(struct aurecv *rx, auplay_error_h *errh,
			   void *arg);
int  aurecv_start_player(struct aurecv *rx, const char *module,
			 const char *device);
void aurecv_stop_player(struct aurecv *rx);
bool aurecv_player_started(const struct aurecv *rx);
uint64_t aurecv_played_frames(const struct aurecv *rx);

/* Player thread */
void aurecv_player_write(struct auframe *af, void *arg);
void aurecv_fill_frame(struct aurecv *rx, struct auframe *af);

void aurecv_take_stats(struct aurecv *rx, struct RecvJitterStats *st);
uint64_t aurecv_latency_ms(const struct aurecv *rx);
void *aurecv_engine(const struct aurecv *rx);
typedef int (aurecv_engine_h)(void *engine, void *arg);
int  aurecv_engine_call(struct aurecv *rx, aurecv_engine_h *fn, void *arg);
uint64_t aurecv_caught_up_ms(const struct aurecv *rx);
uint64_t aurecv_concealed_ms(const struct aurecv *rx);
size_t aurecv_buffered_bytes(struct aurecv *rx);
uint32_t aurecv_decode_errors(const struct aurecv *rx);
