/**
 * @file nq.h  Jitter-buffer glue: one adaptive NetEq buffer behind plain
 *             functions with errno results
 *
 * The glue gives the buffer its environment (field trials, a real-time
 * clock, no task queues) and its decoders (Opus at 48 kHz mono, G.711 at
 * 8 kHz mono). The buffer takes no lock: the owner serialises every call on
 * one handle (the receiver's buffer mutex does it for the receive engine).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

struct nq;

/** What one buffer is made with */
struct NqConfig {
	int min_delay_ms;     /**< Minimum delay [ms], 0 = none          */
	int max_delay_ms;     /**< Maximum delay [ms], 0 = none          */
	int start_delay_ms;   /**< Start delay [ms], 0 = the default     */
	int opus_complexity;  /**< Opus decoder complexity, <0 = default */
	uint8_t dred;         /**< Decode Opus deep redundancy (DRED)    */
};

/** The buffer's statistics, as "call.stats" shows them */
struct NqStats {
	uint32_t current_buffer_ms;
	uint32_t preferred_buffer_ms;
	/* share of the output since the previous read [%] */
	double expand_pct;
	double speech_expand_pct;
	double accelerate_pct;
	double preemptive_pct;
	double fec_pct;
	/* lifetime counters */
	uint64_t concealed_samples;
	uint64_t concealment_events;
	uint64_t samples_received;
	uint64_t fec_packets;
	uint64_t packets_discarded;
	uint64_t accelerate_samples;
	uint64_t decelerate_samples;
	int32_t interruptions;       /**< Concealments of 150 ms or more  */
	int32_t interruption_ms;
	double mean_delay_ms;        /**< Mean delay of emitted audio [ms] */
};

enum {
	NQ_RATE = 48000,          /* the buffer's own rate [Hz]            */
	NQ_MAX_PACKETS = 200,
};

int  nq_alloc(struct nq **nqp, const struct NqConfig *cfg);
void nq_free(struct nq *nq);
int  nq_register(struct nq *nq, uint8_t pt, const char *name,
		 uint32_t clock_rate, uint8_t channels);
int  nq_put(struct nq *nq, uint8_t pt, uint16_t seq, uint32_t ts,
	    uint32_t ssrc, bool marker, const uint8_t *payload, size_t len);
int  nq_get(struct nq *nq, int16_t *sampv, size_t *sampc, uint32_t *srate,
	    uint8_t *ch);
int  nq_delay_ms(const struct nq *nq);
int  nq_stats(struct nq *nq, struct NqStats *st);
void nq_flush(struct nq *nq);
int  nq_format(const struct nq *nq, uint8_t pt, uint32_t *srate,
	       uint8_t *ch);

/** NetEq's Q14 share (16384 = 1) in percent */
double nq_q14_pct(uint16_t q14);
