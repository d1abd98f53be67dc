/* Codec registry, G.711 laws and the Opus module */
#include <gtest/gtest.h>

#include <math.h>
#include <opus.h>

#include <re.h>
#include "audio/aucodec.h"
#include "audio/g711.h"
#include "audio_fixture.h"

// Lets a test read back what the encoder really uses. Results that are not wanted are passed as
// nullptr.
int opus_mod_encoder_get(const struct auenc_state *aes, int *bitrate,
			 int *loss, int *dred);
void opus_mod_config_get(int *decoder_complexity, uint32_t *dred_duration,
			 uint32_t *packet_loss);

namespace {

// Registers both codec modules for each test and removes them in reverse order, so no registration
// or setting carries over to the next test.
struct Codecs : ::testing::Test {
	void SetUp() override
	{
		ASSERT_EQ(0, g711_mod_init());
		ASSERT_EQ(0, opus_mod_init(nullptr));
	}
	void TearDown() override
	{
		opus_mod_close();
		g711_mod_close();
	}
};

TEST_F(Codecs, LookupByNameAtAnyRateAndChannels)
{
	// Zero for the rate or the channels matches any value, and the name is compared without regard
	// to case. Both spellings must give the same registry entry, so the pointers themselves are
	// compared.
	const aucodec *ac = aucodec_find("OPUS", 0, 0);
	ASSERT_NE(nullptr, ac);
	EXPECT_EQ(48000u, ac->srate);
	EXPECT_EQ(ac, aucodec_find("opus", 48000, 2));
	EXPECT_EQ(nullptr, aucodec_find("opus", 8000, 0));
	ASSERT_NE(nullptr, aucodec_find("pcmu", 8000, 1));
	EXPECT_STREQ("0", aucodec_find("PCMU", 0, 0)->pt);
	EXPECT_STREQ("8", aucodec_find("PCMA", 0, 0)->pt);
	EXPECT_EQ(nullptr, aucodec_find("G722", 0, 0));
	EXPECT_EQ(nullptr, aucodec_find(nullptr, 0, 0));
}

TEST(G711, KnownCodesAndRoundTripError)
{
	/* reference points of both laws */
	EXPECT_EQ(0xff, g711_ulaw_enc(0));
	EXPECT_EQ(0x80, g711_ulaw_enc(32767));
	EXPECT_EQ(0x00, g711_ulaw_enc(-32768));
	EXPECT_EQ(0xd5, g711_alaw_enc(0));
	EXPECT_EQ(0, g711_ulaw_dec(0xff));
	// A-law has no code for zero: the smallest positive step decodes to 8, so silence comes back
	// as 8, while mu-law returns exactly 0.
	EXPECT_EQ(8, g711_alaw_dec(0xd5));

	for (int v = -32768; v <= 32767; v += 7) {
		int u = g711_ulaw_dec(g711_ulaw_enc((int16_t)v));
		int a = g711_alaw_dec(g711_alaw_enc((int16_t)v));
		// Both laws use steps that grow with the amplitude, so the allowed error does too: 40 near
		// zero and 2040 at 32000.
		int tol = abs(v) / 16 + 40;
		ASSERT_LE(abs(u - v), tol) << v;
		ASSERT_LE(abs(a - v), tol) << v;
		/* sign is kept */
		if (abs(v) > 100) {
			// Values close to zero are left out because they may decode to 0, which has no sign.
			ASSERT_EQ(v < 0, u < 0) << v;
			ASSERT_EQ(v < 0, a < 0) << v;
		}
	}
}

TEST_F(Codecs, OpusRoundTripKeepsTone)
{
	const aucodec *ac = aucodec_find("opus", 0, 0);
	auenc_state *enc = nullptr;
	audec_state *dec = nullptr;
	ASSERT_EQ(0, ac->encupdh(&enc, ac, nullptr, ""));
	ASSERT_EQ(0, ac->decupdh(&dec, ac, nullptr));

	auto tone = make_tone(440, 48000, 48000, 8000);
	std::vector<int16_t> out;
	// 960 samples are 20 ms at 48 kHz, so the second of tone makes 50 packets.
	for (size_t off = 0; off + 960 <= tone.size(); off += 960) {
		uint8_t pkt[1500];
		size_t len = sizeof(pkt);
		bool m = false;
		ASSERT_EQ(0, ac->ench(enc, &m, pkt, &len, AUFMT_S16LE,
				      &tone[off], 960));
		// 5760 samples are 120 ms at 48 kHz, the longest duration an Opus packet can have. The
		// count goes in as the buffer's capacity and comes back as the number of samples written,
		// so it is set anew before each call.
		int16_t pcm[5760];
		size_t n = 5760;
		ASSERT_EQ(0, ac->dech(dec, AUFMT_S16LE, pcm, &n, false, pkt,
				      len));
		ASSERT_EQ(960u, n);
		out.insert(out.end(), pcm, pcm + n);
	}
	// The first 200 ms are skipped to let the codec settle. Its delay shifts the signal, so
	// frequency and level are compared instead of single samples.
	EXPECT_NEAR(440, tone_frequency(&out[9600], out.size() - 9600, 48000),
		    3);
	EXPECT_NEAR(tone_level_db(&tone[9600], 38400),
		    tone_level_db(&out[9600], 38400), 1.5);

	/* plain concealment gives one frame of the last packet's duration */
	int16_t pcm[5760];
	size_t n = 5760;
	EXPECT_EQ(0, ac->plch(dec, AUFMT_S16LE, pcm, &n, nullptr, 0));
	EXPECT_EQ(960u, n);
	n = 5760;
	// Without a following packet there is nothing to rebuild from, so a frame at distance 2 is
	// concealed like any other and has the same length.
	EXPECT_EQ(0, ac->plc_distance(dec, AUFMT_S16LE, pcm, &n, nullptr, 0,
				      2));
	EXPECT_EQ(960u, n);
	/* a too small buffer shrinks the frame */
	n = 480;
	EXPECT_EQ(0, ac->plch(dec, AUFMT_S16LE, pcm, &n, nullptr, 0));
	EXPECT_EQ(480u, n);

	mem_deref(enc);
	mem_deref(dec);
}

TEST_F(Codecs, PendingParametersApplyBeforeNextEncodeAsOneSet)
{
	const aucodec *ac = aucodec_find("opus", 0, 0);
	auenc_state *enc = nullptr;
	ASSERT_EQ(0, ac->encupdh(&enc, ac, nullptr, "maxaveragebitrate=32000"));
	// The loss starts at -1, so the 0 expected below proves that the call filled it in.
	int br = 0, loss = -1, dred = -1;
	opus_mod_encoder_get(enc, &br, &loss, nullptr);
	EXPECT_EQ(32000, br);

	/* bitrate 0 keeps, loss 5 is taken, DRED 0 ms */
	EncoderParams p{0, 5, 0};
	// Called with an existing encoder and a parameter set, this stores the set without touching
	// the encoder; the next encode applies it.
	ASSERT_EQ(0, ac->encupdh(&enc, ac, &p, nullptr));
	opus_mod_encoder_get(enc, &br, &loss, nullptr);
	EXPECT_EQ(0, loss) << "nothing applied before the next encode";

	auto tone = make_tone(300, 48000, 960, 4000);
	uint8_t pkt[1500];
	size_t len = sizeof(pkt);
	bool m = false;
	ASSERT_EQ(0, ac->ench(enc, &m, pkt, &len, AUFMT_S16LE, tone.data(),
			      960));
	opus_mod_encoder_get(enc, &br, &loss, &dred);
	// The bitrate is still the 32000 of the format parameters, as the 0 in the set means no
	// change.
	EXPECT_EQ(32000, br);
	EXPECT_EQ(5, loss);
#ifdef ORKIV_HAVE_DRED
	EXPECT_EQ(0, dred);
#endif

	/* a later set replaces an unapplied one wholesale; loss > 100 caps */
	EncoderParams q{24000, 250, -1};
	ASSERT_EQ(0, ac->encupdh(&enc, ac, &q, nullptr));
	// The length was overwritten with the size of the last packet and has to be put back to the
	// buffer's capacity.
	len = sizeof(pkt);
	ASSERT_EQ(0, ac->ench(enc, &m, pkt, &len, AUFMT_S16LE, tone.data(),
			      960));
	opus_mod_encoder_get(enc, &br, &loss, nullptr);
	EXPECT_EQ(24000, br);
	EXPECT_EQ(100, loss);

	/* unsupported format */
	len = sizeof(pkt);
	EXPECT_EQ(ENOTSUP, ac->ench(enc, &m, pkt, &len, AUFMT_S24_3LE,
				    tone.data(), 960));
	mem_deref(enc);
}

TEST(OpusConfig, ValuesAreCapped)
{
	const char text[] = "opus_decoder_complexity 15\n"
			    "opus_dred_duration 250\nopus_packet_loss 300\n";
	struct conf *conf = nullptr;
	// The terminating zero of the literal is not part of the configuration text, hence the size
	// less one.
	ASSERT_EQ(0, conf_alloc_buf(&conf, (const uint8_t *)text,
				    sizeof(text) - 1));
	ASSERT_EQ(0, opus_mod_init(conf));
	int dc = 0;
	uint32_t dred = 0, loss = 0;
	opus_mod_config_get(&dc, &dred, &loss);
	EXPECT_EQ(10, dc);
	EXPECT_EQ(100u, dred);
	EXPECT_EQ(100u, loss);
	opus_mod_close();
	mem_deref(conf);

	ASSERT_EQ(0, opus_mod_init(nullptr));
	opus_mod_config_get(&dc, &dred, &loss);
	// A start without configuration must not inherit the 10 of the previous run; the decoder
	// complexity reads -1 again.
	EXPECT_EQ(-1, dc);
	opus_mod_close();
}

}

namespace {

/* error energy of b against a, relative to a's energy [dB] */
double err_db(const int16_t *a, const int16_t *b, size_t n)
{
	double e = 0, s = 0;
	for (size_t i = 0; i < n; i++) {
		double d = (double)a[i] - b[i];
		e += d * d;
		s += (double)a[i] * a[i];
	}
	// A result of 0 dB means an error as strong as the signal, and lower is better. Adding 1 to
	// both sums avoids a division by zero and the logarithm of zero: two identical silent blocks
	// give 0 dB.
	return 10 * log10((e + 1) / (s + 1));
}

TEST(OpusLoss, FrameJustBeforeAPacketWithFecIsRebuiltFromIt)
{
	const char text[] = "opus_packet_loss 30\nopus_bitrate 16000\n";
	struct conf *conf = nullptr;
	ASSERT_EQ(0, conf_alloc_buf(&conf, (const uint8_t *)text,
				    sizeof(text) - 1));
	ASSERT_EQ(0, opus_mod_init(conf));
	const aucodec *ac = aucodec_find("opus", 0, 0);
	auenc_state *enc = nullptr;
	// Three decoders for one loss: ref receives the lost packet and supplies the true frame, dec
	// rebuilds it from the next packet, and dec2 has to conceal it without help.
	audec_state *ref = nullptr, *dec = nullptr, *dec2 = nullptr;
	ASSERT_EQ(0, ac->encupdh(&enc, ac, nullptr, "useinbandfec=1"));
	ASSERT_EQ(0, ac->decupdh(&ref, ac, nullptr));
	ASSERT_EQ(0, ac->decupdh(&dec, ac, nullptr));
	ASSERT_EQ(0, ac->decupdh(&dec2, ac, nullptr));

	/* a voiced, slowly changing signal that SILK codes with LBRR */
	std::vector<int16_t> in(960 * 30);
	for (size_t i = 0; i < in.size(); i++) {
		double t = i / 48000.0;
		in[i] = (int16_t)(6000 * sin(2 * M_PI * 180 * t) +
				  1500 * sin(2 * M_PI * 720 * t));
	}
	std::vector<std::vector<uint8_t>> pkts;
	for (size_t f = 0; f < 30; f++) {
		uint8_t buf[1500];
		size_t len = sizeof(buf);
		bool m;
		ASSERT_EQ(0, ac->ench(enc, &m, buf, &len, AUFMT_S16LE,
				      &in[f * 960], 960));
		pkts.emplace_back(buf, buf + len);
	}

	const size_t lost = 20;
	int16_t want[5760], fec[5760], plc[5760], tmp[5760];
	size_t n;
	// All three decode the same packets up to the loss. Their inner states are then alike, and
	// later differences come from the handling of the lost frame alone.
	for (size_t f = 0; f < lost; f++) {
		n = 5760;
		ac->dech(ref, AUFMT_S16LE, tmp, &n, false, pkts[f].data(),
			 pkts[f].size());
		n = 5760;
		ac->dech(dec, AUFMT_S16LE, tmp, &n, false, pkts[f].data(),
			 pkts[f].size());
		n = 5760;
		ac->dech(dec2, AUFMT_S16LE, tmp, &n, false, pkts[f].data(),
			 pkts[f].size());
	}
	n = 5760;
	ac->dech(ref, AUFMT_S16LE, want, &n, false, pkts[lost].data(),
		 pkts[lost].size());

	const auto &next = pkts[lost + 1];
	// Guards the comparison below: if the next packet carried no redundant copy, dec would have
	// nothing to rebuild from and the test would prove nothing about it.
	ASSERT_EQ(1, opus_packet_has_lbrr(next.data(), (int)next.size()));
	n = 5760;
	// Distance 1 means that the missing frame directly precedes the packet passed in, the one
	// frame its redundant copy describes.
	ASSERT_EQ(0, ac->plc_distance(dec, AUFMT_S16LE, fec, &n, next.data(),
				      next.size(), 1));
	EXPECT_EQ(960u, n);
	n = 5760;
	ASSERT_EQ(0, ac->plc_distance(dec2, AUFMT_S16LE, plc, &n, nullptr, 0,
				      1));
	EXPECT_EQ(960u, n);

	/* the rebuilt frame is closer to the real one than a guess */
	EXPECT_LT(err_db(want, fec, 960), err_db(want, plc, 960) - 3);

	/* "opus_packet_loss" 0: no FEC, the same frame as plain concealment */
	opus_mod_close();
	mem_deref(conf);
	const char text0[] = "opus_packet_loss 0\n";
	conf = nullptr;
	ASSERT_EQ(0, conf_alloc_buf(&conf, (const uint8_t *)text0,
				    sizeof(text0) - 1));
	ASSERT_EQ(0, opus_mod_init(conf));
	audec_state *d3 = nullptr, *d4 = nullptr;
	ASSERT_EQ(0, ac->decupdh(&d3, ac, nullptr));
	ASSERT_EQ(0, ac->decupdh(&d4, ac, nullptr));
	for (size_t f = 0; f < lost; f++) {
		// Equal history for both again, as concealment continues from what was decoded before.
		for (audec_state *d : {d3, d4}) {
			n = 5760;
			ac->dech(d, AUFMT_S16LE, tmp, &n, false,
				 pkts[f].data(), pkts[f].size());
		}
	}
	n = 5760;
	// The same packet as before, redundant copy included. With a configured loss of 0 it must be
	// ignored, so the result has to match plain concealment byte for byte over 960 samples of 2
	// bytes.
	ASSERT_EQ(0, ac->plc_distance(d3, AUFMT_S16LE, fec, &n, next.data(),
				      next.size(), 1));
	n = 5760;
	ASSERT_EQ(0, ac->plch(d4, AUFMT_S16LE, plc, &n, nullptr, 0));
	EXPECT_EQ(0, memcmp(fec, plc, 960 * 2));

	mem_deref(d3);
	mem_deref(d4);
	mem_deref(enc);
	mem_deref(ref);
	mem_deref(dec);
	mem_deref(dec2);
	opus_mod_close();
	mem_deref(conf);
}

}
