/**
 * @file callrec_opus.cpp  Opus stage of the recorder: 20 ms packets per
 *                         audio sub-stream (writer thread)
 */
#include <string.h>
#include <opus.h>
#include <re.h>
#include "baresip.h"
#include "audio/opus_tmpl.h"

#include "callrec/callrec_int.h"


static bool allowed(uint32_t srate, uint8_t ch)
{
	switch (srate) {
	case 8000: case 12000: case 16000: case 24000: case 48000:
		break;
	default:
		return false;
	}

	return (ch == 1 || ch == 2) && srate / 50 * ch <= CR_PCM_MAX;
}


static void adopt(struct callrec_sub *s, unsigned ix, uint32_t srate,
		  uint8_t ch)
{
	int err = OPUS_BAD_ARG;

	if (s->enc)
		opus_encoder_destroy(s->enc);
	s->enc = NULL;
	s->fill = 0;
	s->srate = srate;
	s->ch = ch;
	s->unusable = false;

	if (allowed(srate, ch)) {
		s->enc = opus_tmpl_encoder((opus_int32)srate, ch,
					   OPUS_APPLICATION_AUDIO, &err);
	}
	if (!s->enc) {
		warning("callrec: no Opus for %u Hz %u ch\n", srate,
			(unsigned)ch);
		s->unusable = true;
		return;
	}

	(void)opus_encoder_ctl(s->enc, OPUS_SET_BITRATE(
			(ix == 0 ? 64000 : 32000) * ch));
	(void)opus_encoder_ctl(s->enc, OPUS_SET_COMPLEXITY(5));
	(void)opus_encoder_ctl(s->enc, OPUS_SET_VBR(1));
}


static void encode(struct recorder *rec, struct callrec_sub *s,
		   unsigned ix)
{
	uint8_t pkt[8 + CR_OPUS_MAX];
	opus_int32 n;

	n = opus_encode(s->enc, s->pcm, (int)(s->fill / s->ch), pkt + 8,
			CR_OPUS_MAX);
	s->fill = 0;
	if (n <= 0 || rec->stopped)
		return;

	memset(pkt, 0, 8);
	callrec_put32(pkt, s->srate);
	pkt[4] = s->ch;
	callrec_record(rec, CR_OPUS, (uint8_t)ix, s->t0, pkt, 8 + (size_t)n);
}


/**
 * Feed one audio item (16-bit samples) to its sub-stream's encoder
 *
 * @param rec Recorder
 * @param it  Audio item: sub-stream, rate, channels, time and samples
 */
void callrec_opus_stage(struct recorder *rec, const struct callrec_item *it)
{
	const int16_t *pcm = (const int16_t *)it->data;
	size_t n = it->len / sizeof(int16_t);
	struct callrec_sub *s;
	size_t frame, off = 0;

	if (it->sub >= CR_SUBS || !it->ch || !it->srate)
		return;
	s = &rec->sub[it->sub];

	if (it->srate != s->srate || it->ch != s->ch)
		adopt(s, it->sub, it->srate, it->ch);
	if (s->unusable)
		return;

	frame = (size_t)s->srate / 50 * s->ch;
	while (off < n) {
		size_t take = frame - s->fill;

		if (take > n - off)
			take = n - off;
		if (s->fill == 0)
			s->t0 = it->t + (uint64_t)(off / s->ch) * 1000000u /
				s->srate;

		memcpy(s->pcm + s->fill, pcm + off, take * sizeof(int16_t));
		s->fill += take;
		off += take;

		if (s->fill == frame)
			encode(rec, s, it->sub);
	}
}


/** Free the encoders of every sub-stream */
void callrec_opus_free(struct recorder *rec)
{
	for (unsigned i = 0; i < CR_SUBS; i++) {
		if (rec->sub[i].enc)
			opus_encoder_destroy(rec->sub[i].enc);
		rec->sub[i].enc = NULL;
		rec->sub[i].fill = 0;
	}
}
