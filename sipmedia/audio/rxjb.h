/**
 * @file rxjb.h  Packet jitter buffer of the receiver ("fixed" type): keeps
 *               received RTP payloads in sequence order until the
 *               receiver's playout asks for the next one
 *
 * Not thread-safe: the receiver calls it under its receive mutex (core
 * thread). All memory is taken by rxjb_alloc().
 */
#pragma once

#include <re.h>

struct rxjb;

/** Counters since the buffer was made (flushes keep them) */
struct rxjb_stats {
	uint32_t put;        /**< Packets taken                         */
	uint32_t late;       /**< Arrived after their turn had passed   */
	uint32_t lost;       /**< Never arrived in time                 */
	uint32_t oos;        /**< Arrived after a later packet          */
	uint32_t dups;       /**< Duplicates                            */
	uint32_t overflow;   /**< Dropped because the buffer was full   */
	uint32_t underflow;  /**< Playout found the buffer empty        */
	uint32_t flushes;    /**< Flushes (source changes)              */
};

enum { RXJB_PAYLOAD_MAX = 1500 };

int  rxjb_alloc(struct rxjb **jbp, uint32_t max_packets);
int  rxjb_put(struct rxjb *jb, const struct rtp_header *hdr,
	      const uint8_t *pl, size_t len);
bool rxjb_head(const struct rxjb *jb, uint16_t *seqp);
int  rxjb_pop(struct rxjb *jb, struct rtp_header *hdr, uint8_t *pl,
	      size_t *lenp, unsigned *lostp);
uint32_t rxjb_count(const struct rxjb *jb);
uint32_t rxjb_span(const struct rxjb *jb);
uint32_t rxjb_span_held(const struct rxjb *jb);
bool rxjb_next_is_head(const struct rxjb *jb);
void rxjb_flush(struct rxjb *jb);
void rxjb_underflow(struct rxjb *jb);
void rxjb_get_stats(const struct rxjb *jb, struct rxjb_stats *st);
