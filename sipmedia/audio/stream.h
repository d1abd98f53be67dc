/**
 * @file stream.h  One RTP/RTCP media stream over libre's RTP socket
 *
 * Core thread: allocation, addresses, reception (RTP and RTCP handlers),
 * the RTCP timer (every 1000 ms) with the watch on the peer, statistics.
 * Transmit cycle: stream_send() only, from one thread at a time (the
 * socket is written with sendto; the RTP sequence state belongs to the
 * sending thread, so its owner lets one sender in at a time).
 */
#pragma once

#include <re.h>

struct stream;

/** RTP/RTCP statistics of a stream */
struct stream_stats {
	uint32_t tx_packets;
	uint64_t tx_bytes;
	uint32_t rx_packets;
	uint64_t rx_bytes;
	int32_t  rx_lost;        /**< Packets lost on receive           */
	uint32_t rx_jitter_us;   /**< Interarrival jitter [us]          */
	int32_t  tx_lost;        /**< Lost as the peer reports it       */
	uint32_t tx_jitter_us;   /**< Jitter as the peer reports it     */
	uint32_t rtt_us;         /**< Round-trip time [us], 0 = unknown */
	uint32_t rtcp_sent;
	uint32_t rtcp_received;
};

/* Core thread: one accepted RTP packet (lost = packets missing before it;
 * restart = first packet of a new source) */
typedef void (stream_rtp_h)(const struct rtp_header *hdr, struct mbuf *mb,
			    unsigned lost, bool restart, void *arg);
typedef void (stream_rtcp_h)(struct rtcp_msg *msg, void *arg);

/* What the watch on the peer found (core thread) */
enum stream_peer {
	STREAM_PEER_GONE = 0,  /* it sent, then fell silent in RTP and RTCP */
	STREAM_PEER_QUIET,     /* nothing came to watch for the time-out:
				  only the dialog can tell whether it is
				  there (stream_peer_alive() when it is)  */
};
typedef void (stream_timeout_h)(enum stream_peer verdict, void *arg);

int  stream_alloc(struct stream **sp, const struct sa *laddr,
		  uint16_t port_min, uint16_t port_max, bool rtcp_mux,
		  stream_rtp_h *rtph, stream_rtcp_h *rtcph, void *arg);
int  stream_set_raddr(struct stream *s, const struct sa *rtp,
		      const struct sa *rtcp);
const struct sa *stream_local(const struct stream *s);
const struct sa *stream_local_rtcp(const struct stream *s);
void stream_set_srate(struct stream *s, uint32_t tx_srate,
		      uint32_t rx_srate);
void stream_enable_rx(struct stream *s, bool enable);
void stream_stop(struct stream *s);
void stream_set_rtp_timeout(struct stream *s, uint32_t timeout_s,
			    stream_timeout_h *th);
void stream_set_rtp_due(struct stream *s, bool due);
void stream_peer_alive(struct stream *s);
void stream_set_cname(struct stream *s, const char *cname);

/* The UDP socket of RTP (rtcp false) or of RTCP (NULL with rtcp-mux).
 * Media encryption registers its protect/unprotect filter on it as a UDP
 * helper before the stream starts: the send path (rtp_send, RTCP reports)
 * and the receive path both pass through it. */
struct udp_sock *stream_udp(const struct stream *s, bool rtcp);
bool stream_rtcp_mux(const struct stream *s);
void stream_set_rtcp_mux_agreed(struct stream *s, bool agreed);
bool stream_rtcp_mux_agreed(struct stream *s);

/* sending (source) thread */
int  stream_send(struct stream *s, bool marker, uint8_t pt, uint32_t ts,
		 struct mbuf *mb);

void stream_stats_get(struct stream *s, struct stream_stats *st);
uint32_t stream_take_rx_gap_ms(struct stream *s);
uint32_t rtprecv_take_gap_ms(struct stream *s);
uint32_t stream_rx_ssrc(const struct stream *s);
uint32_t stream_tx_ssrc(const struct stream *s);
uint32_t stream_rx_foreign(const struct stream *s);
int  stream_rtcp_send_now(struct stream *s);
/* Test seam: drop the next n received RTP packets before accounting */
void stream_drop_rx(struct stream *s, unsigned n);
