/**
 * @file quality.h  Quality control: once a second every established Opus
 * call's encoder is told the bitrate, expected loss and deep-redundancy
 * (DRED) duration that suit the loss measured from RTCP; each change is
 * reported as "call.quality"
 *
 * Core thread only. The encoder takes the parameters on its own thread.
 */
#pragma once

#include <re.h>

struct audio;
struct EncoderParams;

/** One call as quality control sees it at a tick */
struct quality_sample {
	const char *id;          /**< Call id                               */
	bool opus;               /**< Established, with a stream, on Opus   */
	bool has_stats;          /**< RTCP statistics exist                 */
	uint32_t tx_packets;
	int32_t tx_lost;         /**< Lost as the peer reports it           */
	uint32_t rx_packets;
	int32_t rx_lost;
	uint32_t rtt_us;         /**< Round-trip time [us]                  */
	uint32_t rx_jitter_us;   /**< Interarrival jitter [us]              */
	uint32_t peer_max_bitrate; /**< Peer's maxaveragebitrate, 0 = none  */
};

typedef void (quality_call_h)(void *call, void *arg);

/** Where the calls and their statistics come from (tests swap it) */
struct quality_src {
	void (*foreach)(quality_call_h *h, void *arg);
	bool (*exists)(const char *id);
	int  (*sample)(void *call, struct quality_sample *s);
	int  (*apply)(void *call, const struct EncoderParams *prm);
};

int  quality_init(bool adaptive, bool dred_allowed, uint32_t bitrate);
void quality_close(void);
bool quality_active(void);
void quality_tick(void *arg);
void quality_update_call(void *call);
uint32_t quality_peer_max_bitrate(const struct audio *a);
uint32_t quality_fmtp_max_bitrate(const char *fmtp);

/* Tests: replace the call source (NULL restores the calls of the user
 * agents) */
void quality_set_src(const struct quality_src *src);
