/**
 * @file aucodec.h  Audio codecs and their registry
 *
 * Core thread: registration, lookup, the update handlers.
 * Transmit cycle (the source's thread): encode. RTP receive thread (core thread): decode, PLC.
 */
#pragma once

#include <re.h>

#include "audio/auframe.h"

struct auenc_state;
struct audec_state;
struct aucodec;

/** Run-time encoder parameters (each 32-bit) */
struct EncoderParams {
	int32_t bitrate;      /**< Bitrate [bit/s], 0 = leave             */
	int32_t packet_loss;  /**< Expected packet loss [%], <0 = leave   */
	int32_t dred_ms;      /**< DRED duration [ms], <0 = leave         */
};

/*
 * Encoder update: with fmtp (or NULL fmtp and no state) the encoder is
 * (re)configured; with a state, NULL fmtp and parameters, the parameters are
 * only stored as pending and applied before the next encode.
 */
typedef int (auenc_update_h)(struct auenc_state **aesp,
			     const struct aucodec *ac,
			     const struct EncoderParams *prm,
			     const char *fmtp);
typedef int (auenc_encode_h)(struct auenc_state *aes, bool *marker,
			     uint8_t *buf, size_t *len, enum aufmt fmt,
			     const void *sampv, size_t sampc);
typedef int (audec_update_h)(struct audec_state **adsp,
			     const struct aucodec *ac, const char *fmtp);
typedef int (audec_decode_h)(struct audec_state *ads, enum aufmt fmt,
			     void *sampv, size_t *sampc, bool marker,
			     const uint8_t *buf, size_t len);
typedef int (audec_plc_h)(struct audec_state *ads, enum aufmt fmt,
			  void *sampv, size_t *sampc,
			  const uint8_t *buf, size_t len);
typedef bool (aucodec_fmtp_cmp_h)(const char *lfmtp, const char *rfmtp,
				  void *arg);
/* Loss concealment of the frame at distance (1 = just before buf) */
typedef int (aucodec_plc_distance_h)(struct audec_state *ads,
				     enum aufmt fmt, void *sampv,
				     size_t *sampc, const uint8_t *buf,
				     size_t len, unsigned distance);

struct aucodec {
	struct le le;
	const char *pt;          /**< Static payload type, or NULL     */
	const char *name;        /**< Codec name ("opus", "PCMU", ...) */
	uint32_t srate;          /**< RTP clock rate [Hz]              */
	uint32_t crate;          /**< Codec sample rate [Hz]           */
	uint8_t ch;              /**< Channels in SDP                  */
	uint8_t pch;             /**< Channels of the PCM              */
	const char *fmtp;        /**< Local fmtp                       */
	auenc_update_h *encupdh;
	auenc_encode_h *ench;
	audec_update_h *decupdh;
	audec_decode_h *dech;
	audec_plc_h *plch;
	aucodec_fmtp_cmp_h *fmtp_ench;
	aucodec_plc_distance_h *plc_distance;
};

void aucodec_register(struct aucodec *ac);
void aucodec_unregister(struct aucodec *ac);
const struct aucodec *aucodec_find(const char *name, uint32_t srate,
				   uint8_t ch);
struct list *aucodec_list(void);

/* Modules */
int  g711_mod_init(void);
void g711_mod_close(void);
int  opus_mod_init(const struct conf *conf);
void opus_mod_close(void);

/* Opus module entry points (also reachable through the codec record) */
int opus_mod_encode_update(struct auenc_state **aesp,
			   const struct aucodec *ac,
			   const struct EncoderParams *prm, const char *fmtp);
int opus_mod_plc(struct audec_state *ads, enum aufmt fmt, void *sampv,
		 size_t *sampc, const uint8_t *buf, size_t len);
int opus_mod_plc_distance(struct audec_state *ads, enum aufmt fmt,
			  void *sampv, size_t *sampc, const uint8_t *buf,
			  size_t len, unsigned distance);
