/* Opus encoders and decoders copied from templates behave exactly as the
 * ones the library creates, each on its own (what a copy saves in time is
 * measured by bench/bench_call_cost.py) */
#include <gtest/gtest.h>

#include <string.h>
#include <vector>
#include <opus.h>

#include "audio/opus_tmpl.h"
#include "speech_synth.h"

namespace {

enum { RATE = 48000, FRAME = 960, FRAMES = 150 };

typedef std::vector<uint8_t> Packet;

void setup_encoder(OpusEncoder *e)
{
	ASSERT_EQ(OPUS_OK, opus_encoder_ctl(e, OPUS_SET_BITRATE(32000)));
	ASSERT_EQ(OPUS_OK, opus_encoder_ctl(e, OPUS_SET_COMPLEXITY(10)));
	ASSERT_EQ(OPUS_OK, opus_encoder_ctl(e, OPUS_SET_INBAND_FEC(1)));
	ASSERT_EQ(OPUS_OK, opus_encoder_ctl(e, OPUS_SET_PACKET_LOSS_PERC(10)));
#ifdef ORKIV_HAVE_DRED
	ASSERT_EQ(OPUS_OK, opus_encoder_ctl(e, OPUS_SET_DRED_DURATION(50)));
#endif
}

Packet encode_one(OpusEncoder *e, const int16_t *pcm)
{
	uint8_t buf[1500];
	int n = opus_encode(e, pcm, FRAME, buf, sizeof(buf));
	EXPECT_GT(n, 0);
	return Packet(buf, buf + (n > 0 ? n : 0));
}

/* every 7th packet lost: concealment (deep PLC at complexity 7) runs */
std::vector<int16_t> decode_all(OpusDecoder *d, const std::vector<Packet> &pk)
{
	std::vector<int16_t> out;
	int16_t pcm[FRAME];

	EXPECT_EQ(OPUS_OK, opus_decoder_ctl(d, OPUS_SET_COMPLEXITY(7)));
	for (size_t i = 0; i < pk.size(); i++) {
		const bool lost = i % 7 == 6;
		int n = opus_decode(d, lost ? nullptr : pk[i].data(),
				    lost ? 0 : (opus_int32)pk[i].size(), pcm,
				    FRAME, 0);
		EXPECT_EQ(FRAME, n) << i;
		out.insert(out.end(), pcm, pcm + FRAME);
	}
	return out;
}

}  // namespace


/* Two copies run interleaved on different signals: each must give the
 * bytes of a created encoder alone on its signal, so no state is shared
 * with the template or the other copy */
TEST(OpusTmpl, EncoderCopiesAreExactAndIndependent)
{
	const std::vector<int16_t> s1 = synth::speech(RATE, FRAME * FRAMES, 1);
	const std::vector<int16_t> s2 = synth::speech(RATE, FRAME * FRAMES, 2);
	int err = -1;

	OpusEncoder *ref = opus_encoder_create(RATE, 1, OPUS_APPLICATION_VOIP,
					       &err);
	ASSERT_TRUE(ref);
	setup_encoder(ref);
	std::vector<Packet> want;
	for (int f = 0; f < FRAMES; f++)
		want.push_back(encode_one(ref, &s1[(size_t)f * FRAME]));
	opus_encoder_destroy(ref);

	OpusEncoder *a = opus_tmpl_encoder(RATE, 1, OPUS_APPLICATION_VOIP, &err);
	ASSERT_TRUE(a);
	EXPECT_EQ(OPUS_OK, err);
	OpusEncoder *b = opus_tmpl_encoder(RATE, 1, OPUS_APPLICATION_VOIP, &err);
	ASSERT_TRUE(b);
	ASSERT_NE(a, b);
	setup_encoder(a);
	setup_encoder(b);
	for (int f = 0; f < FRAMES; f++) {
		(void)encode_one(b, &s2[(size_t)f * FRAME]);
		ASSERT_EQ(want[f], encode_one(a, &s1[(size_t)f * FRAME]))
			<< "packet " << f;
	}
	opus_encoder_destroy(a);
	opus_encoder_destroy(b);

	/* a copy made after others were used is still the fresh state */
	OpusEncoder *c = opus_tmpl_encoder(RATE, 1, OPUS_APPLICATION_VOIP, &err);
	ASSERT_TRUE(c);
	setup_encoder(c);
	EXPECT_EQ(want[0], encode_one(c, &s1[0]));
	opus_encoder_destroy(c);
	opus_tmpl_close();
}


TEST(OpusTmpl, DecoderCopiesConcealExactlyAsCreatedOnes)
{
	const std::vector<int16_t> s = synth::speech(RATE, FRAME * FRAMES, 3);
	int err = -1;

	OpusEncoder *e = opus_encoder_create(RATE, 1, OPUS_APPLICATION_VOIP,
					     &err);
	ASSERT_TRUE(e);
	setup_encoder(e);
	std::vector<Packet> pk;
	for (int f = 0; f < FRAMES; f++)
		pk.push_back(encode_one(e, &s[(size_t)f * FRAME]));
	opus_encoder_destroy(e);

	OpusDecoder *ref = opus_decoder_create(RATE, 1, &err);
	ASSERT_TRUE(ref);
	const std::vector<int16_t> want = decode_all(ref, pk);
	opus_decoder_destroy(ref);

	OpusDecoder *a = opus_tmpl_decoder(RATE, 1, &err);
	OpusDecoder *b = opus_tmpl_decoder(RATE, 1, &err);
	ASSERT_TRUE(a && b);
	/* b runs first and changes whatever it shares */
	(void)decode_all(b, std::vector<Packet>(pk.rbegin(), pk.rend()));
	EXPECT_EQ(want, decode_all(a, pk));
	opus_decoder_destroy(a);
	opus_decoder_destroy(b);
	opus_tmpl_close();
}


TEST(OpusTmpl, BadFormatsAreRefusedAsTheLibraryRefusesThem)
{
	int err = OPUS_OK;

	EXPECT_EQ(nullptr, opus_tmpl_encoder(44100, 1, OPUS_APPLICATION_VOIP,
					     &err));
	EXPECT_EQ(OPUS_BAD_ARG, err);
	err = OPUS_OK;
	EXPECT_EQ(nullptr, opus_tmpl_decoder(48000, 3, &err));
	EXPECT_EQ(OPUS_BAD_ARG, err);
	err = OPUS_OK;
	EXPECT_EQ(nullptr, opus_tmpl_encoder(48000, 1, 12345, &err));
	EXPECT_NE(OPUS_OK, err);
	opus_tmpl_close();
}


/* More formats than templates are kept: every one still gets its state */
TEST(OpusTmpl, EveryValidFormatGetsAState)
{
	static const opus_int32 rates[] = {8000, 12000, 16000, 24000, 48000};
	static const int apps[] = {OPUS_APPLICATION_VOIP,
				   OPUS_APPLICATION_AUDIO};
	int n = 0;

	for (int app : apps) {
		for (opus_int32 r : rates) {
			for (int ch = 1; ch <= 2; ch++) {
				int err = -1;
				OpusEncoder *e = opus_tmpl_encoder(r, ch, app,
								   &err);
				EXPECT_TRUE(e) << r << " Hz " << ch << " ch";
				EXPECT_EQ(OPUS_OK, err);
				opus_int32 got = 0;
				if (e) {
					opus_encoder_ctl(e,
						OPUS_GET_SAMPLE_RATE(&got));
					n++;
				}
				EXPECT_EQ(r, got);
				opus_encoder_destroy(e);
			}
		}
	}
	EXPECT_EQ(20, n);
	opus_tmpl_close();
}
