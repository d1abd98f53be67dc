/**
 * @file opus.cpp  Opus codec module: encode, decode, loss concealment with
 *                 in-band FEC (and DRED when the library has it), run-time
 *                 encoder parameters handed to the transmit cycle
 */
#include <re.h>
#include <opus.h>
#include <string.h>

#include "audio/aucodec.h"
#include "audio/alog.h"
#include "audio/opus_tmpl.h"



/* Module configuration, read once at module start (core thread) */
static struct {
	int application;
	bool stereo;
	bool sprop_stereo;
	uint32_t bitrate;
	bool inbandfec;
	bool dtx;
	uint32_t packet_loss;    /* 0..100 */
	int decoder_complexity;  /* -1 = Opus default */
	uint32_t dred_duration;  /* units of 10 ms, 0..100 */
	uint32_t complexity;
	char fmtp[256];
} cfg = {OPUS_APPLICATION_VOIP, false, false, 0, true, false, 0, -1, 0, 10,
	 ""};


/*
 * Pending run-time parameters are packed into one 64-bit word so that the
 * transmit thread takes the whole set and clears it in one atomic exchange:
 * bit 63 set = pending; bits 0-31 bitrate (0 = leave); bits 32-47 loss + 1
 * (0 = leave); bits 48-62 DRED 10 ms units + 1 (0 = leave).
 */
enum { PEND_FLAG_SHIFT = 63 };

struct auenc_state {
	OpusEncoder *enc;
	uint8_t ch;
	uint64_t pending;   /* accessed with __atomic builtins only */
	/* transmit thread: packets still to look at for the DRED asked
	   for (0 = not watching); the encoder leaves DRED out when the
	   expected loss and bitrate leave it too few bits */
	unsigned dred_watch;
	int dred_ms;
};

enum {
	DRED_EXTENSION_ID = 126,   /* Opus 1.5's packet extension */
	DRED_WATCH_PACKETS = 100,
};

static void dred_watch_start(struct auenc_state *aes, int dred_10ms);

struct audec_state {
	OpusDecoder *dec;
	uint8_t ch;
	uint32_t srate;
#ifdef ORKIV_HAVE_DRED
	OpusDREDDecoder *dred_dec;
	OpusDRED *dred;
	/* the DRED parse of the next packet, kept for the frames lost
	   before it and dropped once that packet is decoded: a later packet
	   may arrive at the same address with the same length */
	const uint8_t *dred_pl;
	size_t dred_len;
	int dred_samples;
#endif
};


static uint64_t pend_pack(const struct EncoderParams *prm)
{
	uint64_t br = prm->bitrate > 0 ? (uint32_t)prm->bitrate : 0;
	uint64_t loss = prm->packet_loss >= 0 ?
		(uint64_t)(prm->packet_loss > 100 ? 100 : prm->packet_loss)
		+ 1 : 0;
	uint64_t dred = 0;
	if (prm->dred_ms >= 0) {
		int32_t u = prm->dred_ms / 10;
		dred = (uint64_t)(u > 100 ? 100 : u) + 1;
	}

	return (1ULL << PEND_FLAG_SHIFT) | br | (loss << 32) | (dred << 48);
}


static void enc_destructor(void *arg)
{
	struct auenc_state *aes = (struct auenc_state *)arg;

	if (aes->enc)
		opus_encoder_destroy(aes->enc);
}


static void dec_destructor(void *arg)
{
	struct audec_state *ads = (struct audec_state *)arg;

#ifdef ORKIV_HAVE_DRED
	if (ads->dred)
		opus_dred_free(ads->dred);
	if (ads->dred_dec)
		opus_dred_decoder_destroy(ads->dred_dec);
#endif
	if (ads->dec)
		opus_decoder_destroy(ads->dec);
}


static bool fmtp_bool(const struct pl *params, const char *name, bool *val)
{
	struct pl v;

	if (!fmt_param_get(params, name, &v))
		return false;
	*val = pl_u32(&v) != 0;
	return true;
}


static void apply_fmtp(struct auenc_state *aes, const char *fmtp)
{
	struct pl params, v;
	bool b;

	if (!fmtp || !*fmtp)
		return;

	pl_set_str(&params, fmtp);

	if (fmt_param_get(&params, "maxaveragebitrate", &v)) {
		int32_t br = (int32_t)pl_u32(&v);
		if (br >= 6000 && br <= 510000 &&
		    (cfg.bitrate == 0 || (uint32_t)br < cfg.bitrate))
			(void)opus_encoder_ctl(aes->enc, OPUS_SET_BITRATE(br));
	}
	if (fmt_param_get(&params, "maxplaybackrate", &v)) {
		uint32_t r = pl_u32(&v);
		int bw = OPUS_BANDWIDTH_FULLBAND;
		if (r <= 8000)
			bw = OPUS_BANDWIDTH_NARROWBAND;
		else if (r <= 12000)
			bw = OPUS_BANDWIDTH_MEDIUMBAND;
		else if (r <= 16000)
			bw = OPUS_BANDWIDTH_WIDEBAND;
		else if (r <= 24000)
			bw = OPUS_BANDWIDTH_SUPERWIDEBAND;
		(void)opus_encoder_ctl(aes->enc, OPUS_SET_MAX_BANDWIDTH(bw));
	}
	if (fmtp_bool(&params, "useinbandfec", &b))
		(void)opus_encoder_ctl(aes->enc, OPUS_SET_INBAND_FEC(b));
	if (fmtp_bool(&params, "usedtx", &b))
		(void)opus_encoder_ctl(aes->enc, OPUS_SET_DTX(b));
	if (fmtp_bool(&params, "cbr", &b))
		(void)opus_encoder_ctl(aes->enc, OPUS_SET_VBR(!b));
}


/**
 * Create or update an Opus encoder (core thread)
 *
 * @param aesp  Encoder state (created when *aesp is NULL)
 * @param ac    Codec
 * @param prm   Run-time parameters, or NULL
 * @param fmtp  Peer's fmtp, or NULL for a run-time parameter change
 *
 * @return 0 or errno
 */
int opus_mod_encode_update(struct auenc_state **aesp,
			   const struct aucodec *ac,
			   const struct EncoderParams *prm, const char *fmtp)
{
	struct auenc_state *aes;
	int oerr = 0;

	if (!aesp || !ac)
		return EINVAL;

	aes = *aesp;

	/* run-time path: store, apply on the transmit thread */
	if (aes && !fmtp && prm) {
		__atomic_store_n(&aes->pending, pend_pack(prm),
				 __ATOMIC_RELEASE);
		return 0;
	}

	if (!aes) {
		aes = (struct auenc_state *)mem_zalloc(sizeof(*aes),
						       enc_destructor);
		if (!aes)
			return ENOMEM;

		aes->ch = ac->pch;
		aes->enc = opus_tmpl_encoder(ac->crate, aes->ch,
					     cfg.application, &oerr);
		if (!aes->enc) {
			au_warning("opus: encoder create: %s\n",
				opus_strerror(oerr));
			mem_deref(aes);
			return ENOMEM;
		}
		*aesp = aes;
	}

	au_debug("opus: encoder fmtp (%s)\n", fmtp ? fmtp : "");

	(void)opus_encoder_ctl(aes->enc,
			       OPUS_SET_COMPLEXITY((int)cfg.complexity));
	if (cfg.bitrate)
		(void)opus_encoder_ctl(aes->enc,
				       OPUS_SET_BITRATE((int)cfg.bitrate));
	(void)opus_encoder_ctl(aes->enc, OPUS_SET_INBAND_FEC(cfg.inbandfec));
	(void)opus_encoder_ctl(aes->enc, OPUS_SET_DTX(cfg.dtx));

	apply_fmtp(aes, fmtp);

	if (cfg.packet_loss)
		(void)opus_encoder_ctl(aes->enc,
			OPUS_SET_PACKET_LOSS_PERC((int)cfg.packet_loss));
#ifdef ORKIV_HAVE_DRED
	if (cfg.dred_duration)
		(void)opus_encoder_ctl(aes->enc,
			OPUS_SET_DRED_DURATION((int)cfg.dred_duration));
	/* the first packets say whether it reaches the wire */
	dred_watch_start(aes, (int)cfg.dred_duration);
#endif

	return 0;
}


/*
 * Does an Opus packet carry DRED? It travels as an extension in the
 * padding of a code 3 packet: a header byte (id << 1 | L) per extension;
 * ids 2-31 carry L bytes, ids 32-127 run to the end (L 0) or give their
 * length first (L 1, in bytes of 255 and a last one below it).
 */
bool opus_packet_has_dred(const uint8_t *p, size_t n)
{
	size_t i = 2, pad = 0;

	if (!p || n < 2 || (p[0] & 3) != 3 || !(p[1] & 0x40))
		return false;
	while (i < n) {
		const uint8_t b = p[i++];
		pad += b == 255 ? 254 : b;
		if (b != 255)
			break;
	}
	if (!pad || pad > n - i)
		return false;

	const uint8_t *d = p + n - pad;
	size_t j = 0;
	while (j < pad) {
		const uint8_t h = d[j++];
		const unsigned id = h >> 1, L = h & 1;
		if (id == 0) {
			if (!L)
				break;
			j++;
		}
		else if (id < 32) {
			j += L;
		}
		else {
			if (id == DRED_EXTENSION_ID)
				return true;
			if (!L)
				break;
			size_t len = 0;
			while (j < pad) {
				const uint8_t b = d[j++];
				len += b;
				if (b != 255)
					break;
			}
			j += len;
		}
	}
	return false;
}


static void dred_watch_start(struct auenc_state *aes, int dred_10ms)
{
	aes->dred_ms = dred_10ms * 10;
	aes->dred_watch = dred_10ms > 0 ? DRED_WATCH_PACKETS : 0;
}


/* Transmit thread: DRED asked for but none in two seconds of packets is
 * said once, with what keeps the encoder from sending it */
static void dred_watch(struct auenc_state *aes, const uint8_t *buf,
		       size_t len)
{
	if (!aes->dred_watch)
		return;
	if (opus_packet_has_dred(buf, len)) {
		aes->dred_watch = 0;
		return;
	}
	if (--aes->dred_watch)
		return;

	opus_int32 loss = 0, br = 0;
	(void)opus_encoder_ctl(aes->enc, OPUS_GET_PACKET_LOSS_PERC(&loss));
	(void)opus_encoder_ctl(aes->enc, OPUS_GET_BITRATE(&br));
	au_warning("opus: DRED of %d ms asked for, none sent: at %d %% "
		   "expected loss and %d bit/s the encoder has no room for "
		   "it (more expected loss or adaptive quality sends it)\n",
		   aes->dred_ms, (int)loss, (int)br);
}


/* Transmit thread: take the pending set as one unit and apply it */
static void apply_pending(struct auenc_state *aes)
{
	uint64_t p = __atomic_exchange_n(&aes->pending, 0, __ATOMIC_ACQ_REL);

	if (!(p >> PEND_FLAG_SHIFT))
		return;

	uint32_t br = (uint32_t)(p & 0xffffffffu);
	uint32_t loss = (uint32_t)((p >> 32) & 0xffff);
	uint32_t dred = (uint32_t)((p >> 48) & 0x7fff);

	if (br)
		(void)opus_encoder_ctl(aes->enc, OPUS_SET_BITRATE((int)br));
	if (loss)
		(void)opus_encoder_ctl(aes->enc,
				       OPUS_SET_PACKET_LOSS_PERC((int)loss - 1));
#ifdef ORKIV_HAVE_DRED
	if (dred) {
		(void)opus_encoder_ctl(aes->enc,
				       OPUS_SET_DRED_DURATION((int)dred - 1));
		dred_watch_start(aes, (int)dred - 1);
	}
#else
	(void)dred;
#endif
}


static int opus_mod_encode(struct auenc_state *aes, bool *marker,
			   uint8_t *buf, size_t *len, enum aufmt fmt,
			   const void *sampv, size_t sampc)
{
	opus_int32 n;

	if (!aes || !buf || !len || !sampv)
		return EINVAL;

	apply_pending(aes);

	switch (fmt) {

	case AUFMT_S16LE:
		n = opus_encode(aes->enc, (const opus_int16 *)sampv,
				(int)(sampc / aes->ch), buf, (opus_int32)*len);
		if (n < 0) {
			au_warning("opus: encode error: %s\n",
				opus_strerror((int)n));
			return EPROTO;
		}
		break;

	case AUFMT_FLOAT:
		n = opus_encode_float(aes->enc, (const float *)sampv,
				      (int)(sampc / aes->ch), buf,
				      (opus_int32)*len);
		if (n < 0) {
			au_warning("opus: float encode error: %s\n",
				opus_strerror((int)n));
			return EPROTO;
		}
		break;

	default:
		return ENOTSUP;
	}

	*len = (size_t)n;
	dred_watch(aes, buf, *len);
	return 0;
}


/* Test seam: the bitrate and loss an encoder currently uses */
int opus_mod_encoder_get(const struct auenc_state *aes, int *bitrate,
			 int *loss, int *dred)
{
	if (!aes)
		return EINVAL;
	if (bitrate)
		(void)opus_encoder_ctl(aes->enc, OPUS_GET_BITRATE(bitrate));
	if (loss)
		(void)opus_encoder_ctl(aes->enc,
				       OPUS_GET_PACKET_LOSS_PERC(loss));
	if (dred) {
		*dred = -1;
#ifdef ORKIV_HAVE_DRED
		(void)opus_encoder_ctl(aes->enc, OPUS_GET_DRED_DURATION(dred));
#endif
	}
	return 0;
}


static int opus_mod_decode_update(struct audec_state **adsp,
				  const struct aucodec *ac, const char *fmtp)
{
	struct audec_state *ads;
	int oerr = 0;

	if (!adsp || !ac)
		return EINVAL;
	if (*adsp)
		return 0;

	ads = (struct audec_state *)mem_zalloc(sizeof(*ads), dec_destructor);
	if (!ads)
		return ENOMEM;

	ads->ch = ac->pch;
	ads->srate = ac->crate;
	ads->dec = opus_tmpl_decoder((opus_int32)ads->srate, ads->ch, &oerr);
	if (!ads->dec) {
		au_warning("opus: decoder create: %s\n", opus_strerror(oerr));
		mem_deref(ads);
		return ENOMEM;
	}

	if (cfg.decoder_complexity >= 0)
		(void)opus_decoder_ctl(ads->dec,
			OPUS_SET_COMPLEXITY(cfg.decoder_complexity));

#ifdef ORKIV_HAVE_DRED
	ads->dred_dec = opus_tmpl_dred_decoder(&oerr);
	if (ads->dred_dec) {
		ads->dred = opus_dred_alloc(&oerr);
		if (!ads->dred) {
			opus_dred_decoder_destroy(ads->dred_dec);
			ads->dred_dec = NULL;
		}
	}
#endif

	*adsp = ads;
	return 0;
}


static int opus_mod_decode(struct audec_state *ads, enum aufmt fmt,
			   void *sampv, size_t *sampc, bool marker,
			   const uint8_t *buf, size_t len)
{
	int n;

	if (!ads || !sampv || !sampc)
		return EINVAL;

#ifdef ORKIV_HAVE_DRED
	ads->dred_pl = NULL;
	ads->dred_len = 0;
#endif

	switch (fmt) {

	case AUFMT_S16LE:
		n = opus_decode(ads->dec, buf, (opus_int32)len,
				(opus_int16 *)sampv, (int)(*sampc / ads->ch),
				0);
		if (n < 0) {
			au_warning("opus: decode error: %s\n", opus_strerror(n));
			return EPROTO;
		}
		break;

	case AUFMT_FLOAT:
		n = opus_decode_float(ads->dec, buf, (opus_int32)len,
				      (float *)sampv,
				      (int)(*sampc / ads->ch), 0);
		if (n < 0) {
			au_warning("opus: float decode error: %s\n",
				opus_strerror(n));
			return EPROTO;
		}
		break;

	default:
		return ENOTSUP;
	}

	*sampc = (size_t)n * ads->ch;
	return 0;
}


/**
 * Plain loss concealment, with in-band FEC when a next packet is given and
 * a packet loss is configured (RTP receive thread)
 */
int opus_mod_plc(struct audec_state *ads, enum aufmt fmt, void *sampv,
		 size_t *sampc, const uint8_t *buf, size_t len)
{
	opus_int32 fs = 0;
	bool fec;
	int n;

	if (!ads || !sampv || !sampc)
		return EINVAL;

	fec = buf && len && cfg.packet_loss > 0;

	(void)opus_decoder_ctl(ads->dec, OPUS_GET_LAST_PACKET_DURATION(&fs));
	if (fs <= 0 && fec)
		fs = opus_packet_get_samples_per_frame(buf,
						       (opus_int32)ads->srate);
	if (fs <= 0)
		fs = (opus_int32)ads->srate / 50;

	if (*sampc < (size_t)fs * ads->ch)
		fs = (opus_int32)(*sampc / ads->ch);

	if (fmt == AUFMT_FLOAT)
		n = opus_decode_float(ads->dec, fec ? buf : NULL,
				      fec ? (opus_int32)len : 0,
				      (float *)sampv, fs, fec);
	else if (fmt == AUFMT_S16LE)
		n = opus_decode(ads->dec, fec ? buf : NULL,
				fec ? (opus_int32)len : 0,
				(opus_int16 *)sampv, fs, fec);
	else
		return ENOTSUP;

	if (n < 0) {
		au_warning("opus: decode error: %s\n", opus_strerror(n));
		return EPROTO;
	}
	if ((size_t)n * ads->ch > *sampc) {
		au_warning("opus: pkloss: buffer too small.\n");
		return ENOMEM;
	}

	*sampc = (size_t)n * ads->ch;
	return 0;
}


static bool has_lbrr(const uint8_t *buf, size_t len)
{
	if (!buf || !len)
		return false;
#ifdef ORKIV_HAVE_DRED
	return opus_packet_has_lbrr(buf, (opus_int32)len) > 0;
#else
	/* Without the inspection call: SILK and hybrid frames may carry it */
	return (buf[0] >> 3) < 16;
#endif
}


/**
 * Concealment of the frame at a distance before the received packet
 * (1 = just before it); FEC at distance 1, DRED further back
 */
int opus_mod_plc_distance(struct audec_state *ads, enum aufmt fmt,
			  void *sampv, size_t *sampc, const uint8_t *buf,
			  size_t len, unsigned distance)
{
	if (!ads || !sampv || !sampc)
		return EINVAL;

	if (distance == 1 && buf && len && has_lbrr(buf, len))
		return opus_mod_plc(ads, fmt, sampv, sampc, buf, len);

#ifdef ORKIV_HAVE_DRED
	opus_int32 frame = 0;
	(void)opus_decoder_ctl(ads->dec,
			       OPUS_GET_LAST_PACKET_DURATION(&frame));

	if (frame > 0 && distance > 0 && ads->dred_dec && buf && len) {

		if (buf != ads->dred_pl || len != ads->dred_len) {
			int dred_end = 0;
			ads->dred_samples = opus_dred_parse(ads->dred_dec,
				ads->dred, buf, (opus_int32)len, 48000, 48000,
				&dred_end, 0);
			ads->dred_pl = buf;
			ads->dred_len = len;
		}

		if (ads->dred_samples >= (int)(distance * frame)) {
			int n;

			/* the library writes a whole frame */
			if ((size_t)frame * ads->ch > *sampc) {
				au_warning("opus: pkloss: buffer too small.\n");
				return ENOMEM;
			}
			if (fmt == AUFMT_FLOAT)
				n = opus_decoder_dred_decode_float(ads->dec,
					ads->dred, (opus_int32)distance * frame,
					(float *)sampv, frame);
			else
				n = opus_decoder_dred_decode(ads->dec,
					ads->dred, (opus_int32)distance * frame,
					(opus_int16 *)sampv, frame);
			if (n > 0) {
				*sampc = (size_t)n * ads->ch;
				return 0;
			}
		}
	}
#endif

	return opus_mod_plc(ads, fmt, sampv, sampc, NULL, 0);
}


static struct aucodec opus = {
	LE_INIT, NULL, "opus", 48000, 48000, 2, 1, NULL,
	opus_mod_encode_update, opus_mod_encode, opus_mod_decode_update,
	opus_mod_decode, opus_mod_plc, NULL, opus_mod_plc_distance
};


static uint32_t conf_u32(const struct conf *conf, const char *key,
			 uint32_t def)
{
	uint32_t v;

	if (conf && 0 == conf_get_u32(conf, key, &v))
		return v;
	return def;
}


static bool conf_yes(const struct conf *conf, const char *key, bool def)
{
	bool v;

	if (conf && 0 == conf_get_bool(conf, key, &v))
		return v;
	return def;
}


/**
 * Start the Opus module (core thread)
 *
 * @param conf Configuration, or NULL for the defaults
 *
 * @return 0 or errno
 */
int opus_mod_init(const struct conf *conf)
{
	struct pl pl;
	uint32_t v;

	cfg.application = OPUS_APPLICATION_VOIP;
	if (conf && 0 == conf_get(conf, "opus_application", &pl) &&
	    0 == pl_strcasecmp(&pl, "audio"))
		cfg.application = OPUS_APPLICATION_AUDIO;

	cfg.stereo = conf_yes(conf, "opus_stereo", false);
	cfg.sprop_stereo = conf_yes(conf, "opus_sprop_stereo", false);
	cfg.bitrate = conf_u32(conf, "opus_bitrate", 0);
	cfg.inbandfec = conf_yes(conf, "opus_inbandfec", true);
	cfg.dtx = conf_yes(conf, "opus_dtx", false);
	cfg.complexity = conf_u32(conf, "opus_complexity", 10);
	if (cfg.complexity > 10)
		cfg.complexity = 10;

	v = conf_u32(conf, "opus_packet_loss", 0);
	cfg.packet_loss = v > 100 ? 100 : v;

	cfg.decoder_complexity = -1;
	if (conf && 0 == conf_get_u32(conf, "opus_decoder_complexity", &v))
		cfg.decoder_complexity = v > 10 ? 10 : (int)v;

	v = conf_u32(conf, "opus_dred_duration", 0);
	cfg.dred_duration = v > 100 ? 100 : v;

	(void)re_snprintf(cfg.fmtp, sizeof(cfg.fmtp),
			  "stereo=%d;sprop-stereo=%d;useinbandfec=%d"
			  "%s%s",
			  cfg.stereo, cfg.sprop_stereo, cfg.inbandfec,
			  cfg.dtx ? ";usedtx=1" : "",
			  "");
	if (cfg.bitrate) {
		size_t n = strlen(cfg.fmtp);
		(void)re_snprintf(cfg.fmtp + n, sizeof(cfg.fmtp) - n,
				  ";maxaveragebitrate=%u", cfg.bitrate);
	}

	opus.pch = cfg.stereo ? 2 : 1;
	opus.fmtp = cfg.fmtp;

	au_debug("opus: fmtp=\"%s\"\n", cfg.fmtp);

	aucodec_register(&opus);

	/* a call's encoder and decoder are then copies, ready at once */
	opus_tmpl_warm(48000, opus.pch, cfg.application);
	return 0;
}


void opus_mod_close(void)
{
	aucodec_unregister(&opus);
	opus_tmpl_close();
}


/* Test seam: the configured values */
void opus_mod_config_get(int *decoder_complexity, uint32_t *dred_duration,
			 uint32_t *packet_loss)
{
	if (decoder_complexity)
		*decoder_complexity = cfg.decoder_complexity;
	if (dred_duration)
		*dred_duration = cfg.dred_duration;
	if (packet_loss)
		*packet_loss = cfg.packet_loss;
}
