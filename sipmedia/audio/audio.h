/**
 * @file audio.h  The media path the core calls: configuration, the audio
 *                object of a call (RTP stream, source and its transmit cycle,
 *                receiver and player, hook tables), codecs, drivers, tones
 *
 * Unless a function says otherwise it runs on the core thread (the thread
 * that runs libre's loop and created the object). Do not include <rem.h>
 * in a file that includes this header.
 *
 * A call's audio, in order: audio_media_init(conf) once; audio_alloc();
 * audio_encoder_set() / audio_decoder_set() with the negotiated codec and
 * payload types (audio_set_telev_pt() for RFC 4733); audio_set_raddr()
 * (starts RTCP every 1000 ms); audio_start() (player; source, which sends);
 * mem_deref() stops the threads, then releases the echo and tap states.
 * Hook tables (hooks.h) are installed before the audio objects that should
 * use them are made.
 */
#pragma once

#include <re.h>

#include "audio/auframe.h"
#include "audio/aucodec.h"
#include "audio/audrv.h"
#include "audio/hooks.h"
#include "audio/aurecv.h"
#include "audio/stream.h"
#include "audio/aref.h"
#include "audio/alog.h"
#include "audio/tones.h"
#include "audio/endtone.h"

/** Media settings of the configuration text */
struct audio_conf {
	char src_mod[32];        /**< "audio_source" driver             */
	char src_dev[128];       /**< "audio_source" device             */
	char play_mod[32];       /**< "audio_player" driver             */
	char play_dev[128];      /**< "audio_player" device             */
	char alert_mod[32];      /**< "audio_alert" driver              */
	char alert_dev[128];     /**< "audio_alert" device              */
	uint32_t srate;          /**< Source and player rate [Hz]       */
	uint8_t ch;              /**< Source and player channels        */
	uint32_t ptime;          /**< Packet time [ms]                  */
	uint32_t buf_min_ms;     /**< "audio_buffer" lower bound [ms]   */
	uint32_t buf_max_ms;     /**< "audio_buffer" upper bound [ms]   */
	char jbuf_type[16];      /**< "audio_jitter_buffer_type"        */
	uint32_t jbuf_min_ms;    /**< "audio_jitter_buffer_ms" lower    */
	uint32_t jbuf_max_ms;    /**< "audio_jitter_buffer_ms" upper    */
	uint32_t tx_prime;       /**< "audio_tx_prime" [packets], 1-10  */
	bool rtp_stats;          /**< "rtp_stats"                       */
	uint32_t rtp_timeout;    /**< "rtp_timeout" [s], 0 = off        */
};

int  audio_conf_apply(const struct conf *conf);
bool audio_jb_packets(const struct audio_conf *cfg);
struct audio_conf *audio_config(void);
int  audio_media_init(const struct conf *conf);
const struct conf *audio_media_conf(void);
void audio_media_close(void);
int  audio_media_load_all(const struct conf *conf);
void audio_media_unload_all(void);

struct audio;

/** Parameters of a new audio object */
struct audio_prm {
	struct sa laddr;         /**< Local address for RTP             */
	uint16_t port_min;       /**< RTP port range, 0 = any           */
	uint16_t port_max;
	bool rtcp_mux;           /**< RTCP on the RTP port              */
	const char *cname;       /**< RTCP CNAME, or NULL               */
};

enum audio_event {
	AUDIO_EVENT_SRC_ERROR = 0,   /**< Source failed (text)          */
	AUDIO_EVENT_RTP_TIMEOUT,     /**< The peer sent, then nothing for
					  "rtp_timeout" s (or the reports
					  it missed at its pace)         */
	AUDIO_EVENT_PLAY_ERROR,      /**< Player failed (text)          */
	AUDIO_EVENT_SRC_BACK,        /**< The failed source works again */
	AUDIO_EVENT_PLAY_BACK,       /**< The failed player works again */
	AUDIO_EVENT_PEER_QUIET,      /**< Nothing came from the peer for
					  "rtp_timeout" s, nothing showed
					  it sends: ask the dialog, then
					  audio_peer_alive() or the end */
};

/* Core thread (source errors are handed over through the mqueue) */
typedef void (audio_event_h)(enum audio_event ev, int err, const char *text,
			     void *arg);
typedef void (audio_telev_h)(int event, bool end, void *arg);

int  audio_alloc(struct audio **ap, const struct audio_prm *prm,
		 audio_event_h *eventh, audio_telev_h *televh, void *arg);
int  audio_set_raddr(struct audio *a, const struct sa *rtp,
		     const struct sa *rtcp);
int  audio_encoder_set(struct audio *a, const struct aucodec *ac, int pt,
		       const char *fmtp);
int  audio_decoder_set(struct audio *a, const struct aucodec *ac, int pt,
		       const char *fmtp);
void audio_set_telev_pt(struct audio *a, int pt);
void audio_set_telev(struct audio *a, int pt_tx, int pt_rx, uint32_t srate);
void audio_set_sending(struct audio *a, bool send);
bool audio_is_sending(const struct audio *a);
void audio_set_rtp_due(struct audio *a, bool due);
void audio_peer_alive(struct audio *a);
int  audio_start(struct audio *a);
void audio_stop(struct audio *a);
int  audio_set_source(struct audio *a, const char *mod, const char *dev);
int  audio_set_player(struct audio *a, const char *mod, const char *dev);
void audio_mute(struct audio *a, bool muted);
bool audio_ismuted(const struct audio *a);
int  audio_set_conference(struct audio *a, bool on);
bool audio_is_conference(const struct audio *a);
int  audio_send_telev(struct audio *a, int event, bool end);
int  audio_send_digit(struct audio *a, char key);
int  audio_set_encoder_param(struct audio *a,
			     const struct EncoderParams *prm);

/* Media threads */
void audio_src_read(struct auframe *af, void *arg);  /* source thread */
int  audio_encode_send(struct audio *a);             /* source thread */

/* RTP and RTCP from the stream (core thread) */
void audio_rtp_handler(const struct rtp_header *hdr, struct mbuf *mb,
		       unsigned lost, bool restart, void *arg);
void audio_rtcp_handler(struct rtcp_msg *msg, void *arg);

/* Getters: NULL or 0 for a NULL audio object */
void *audio_echo_state(const struct audio *a);
const struct EchoHook *audio_echo_table(const struct audio *a);
void *audio_tap_state(const struct audio *a);
const struct AudioTapHook *audio_tap_table(const struct audio *a);
void *audio_rx_engine(const struct audio *a);
void audio_take_rx_stats(const struct audio *a, struct RecvJitterStats *st);
uint64_t audio_rx_buffer_ms(const struct audio *a);
uint64_t audio_tx_buffer_ms(struct audio *a);
struct stream *audio_strm(const struct audio *a);
struct aurecv *audio_rx(const struct audio *a);
const struct aucodec *audio_codec_tx(const struct audio *a);
const char *audio_fmtp_tx(const struct audio *a);
uint64_t audio_tx_overruns(const struct audio *a);
int  audio_jb_stats(const struct audio *a, struct aurecv_jb_stats *st);
