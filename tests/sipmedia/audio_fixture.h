/* Helpers shared by the media tests */
#pragma once

#include <stdint.h>
#include <stddef.h>
#include <vector>

#include <re.h>
#include "audio/audio.h"

/* Frequency from zero crossings of the loud part, and RMS level [dBFS] */
double tone_frequency(const int16_t *v, size_t n, uint32_t srate,
		      unsigned ch = 1);
double tone_level_db(const int16_t *v, size_t n);
std::vector<int16_t> make_tone(double hz, uint32_t srate, size_t frames,
			       double amplitude, unsigned ch = 1);
/* Longest run of near-silent samples (|v| < thr) [samples per channel] */
size_t longest_silence(const int16_t *v, size_t n, int thr, unsigned ch = 1);
/* Median of the frequencies of 50 ms windows: robust to a glitch */
double tone_frequency_median(const int16_t *v, size_t n, uint32_t srate,
			     unsigned ch = 1);

/* The core thread's loop for ms */
void loop_run_ms(unsigned ms);

/* An audio object on 127.0.0.1 sending PCMU to a far end of its own (a UDP
 * socket whose datagrams go to recvh) */
int audio_pcmu_to_far(struct audio **ap, struct udp_sock **farp,
		      udp_recv_h *recvh, audio_event_h *eventh, void *arg);

/* One hand-made RTP packet of len zero bytes of payload */
void send_raw_rtp(struct udp_sock *us, const struct sa *dst, uint32_t ssrc,
		  uint16_t seq, uint32_t ts, bool m, size_t len);
