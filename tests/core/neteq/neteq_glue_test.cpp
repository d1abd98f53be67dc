/* The jitter-buffer glue: field trials, the decoder factory, the Opus
 * decoder's payload parsing (FEC and deep redundancy) and concealment, the
 * G.711 decoder and the nq_* functions over a real buffer */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <opus.h>

#include "audio/g711.h"
#include "neteq/nq.h"
#include "neteq/nq_int.h"

using namespace nqglue;

namespace {

const char TRIAL[] = "WebRTC-Audio-NetEqDelayManagerConfig";
enum { F = 960 };   /* 20 ms at 48 kHz */


TEST(NqGlue, FieldTrialTextFromTheStartDelay)
{
	const struct {
		int start;
		const char *text;
	} cases[] = {
		{0, ""}, {-5, ""}, {120, "start_delay_ms:120"},
		{1, "start_delay_ms:1"},
	};
	for (const auto &c : cases) {
		NqFieldTrials t(c.start);
		EXPECT_EQ(t.Lookup(TRIAL), c.text) << c.start;
		/* only the exact key answers */
		EXPECT_EQ(t.Lookup("WebRTC-Audio-NetEqSmartFlushing"), "");
		EXPECT_EQ(t.Lookup(std::string(TRIAL) + "X"), "");
		EXPECT_EQ(t.Lookup(std::string(TRIAL, 35)), "");
	}
}


TEST(NqGlue, FactoryFormats)
{
	NqConfig cfg = {0, 0, 0, -1, 0};
	RefPtr<NqDecoderFactory> f(new RefCounted<NqDecoderFactory>(cfg));
	const Environment env = Environment::Default();

	const struct {
		const char *name;
		int clock;
		size_t ch;
		int rate;        /* 0: not supported */
	} cases[] = {
		{"opus", 48000, 2, 48000}, {"OPUS", 48000, 2, 48000},
		{"pcma", 8000, 1, 8000}, {"PCMA", 8000, 1, 8000},
		{"PcMu", 8000, 1, 8000}, {"G722", 8000, 1, 0},
		{"L16", 48000, 1, 0}, {"", 8000, 1, 0},
	};
	for (const auto &c : cases) {
		AudioFormatSpec fmt(c.name, c.clock, c.ch);
		EXPECT_EQ(f->IsSupportedDecoder(fmt), c.rate != 0) << c.name;
		auto dec = f->Create(env, fmt, std::nullopt);
		ASSERT_EQ(dec != nullptr, c.rate != 0) << c.name;
		if (!dec)
			continue;
		EXPECT_EQ(dec->SampleRateHz(), c.rate) << c.name;
		EXPECT_EQ(dec->Channels(), 1u) << c.name;
	}

	const auto sup = f->GetSupportedDecoders();
	ASSERT_EQ(sup.size(), 3u);
	EXPECT_EQ(sup[0].format, AudioFormatSpec("opus", 48000, 2));
	EXPECT_EQ(sup[0].info.num_channels, 1u);
	EXPECT_EQ(sup[0].info.default_bitrate_bps, 48000);
	EXPECT_EQ(sup[2].info.sample_rate_hz, 8000);
	EXPECT_EQ(sup[2].info.default_bitrate_bps, 64000);
}


/* Speech-like test signal: a gliding tone with a syllable envelope */
void signal(int16_t *pcm, size_t n, size_t at)
{
	for (size_t i = 0; i < n; i++) {
		const double t = (double)(at + i) / 48000.0;
		const double env = 0.5 + 0.5 * sin(2 * M_PI * 3 * t);
		pcm[i] = (int16_t)(9000 * env *
				   sin(2 * M_PI * (220 + 80 * sin(t)) * t));
	}
}


/* Packets of real Opus 1.5 (or the system's) encoder: 20 ms, in-band FEC
 * for the expected loss [%], 1 s of deep redundancy when asked for */
std::vector<std::vector<uint8_t>> encode(int count, int bitrate, bool dred,
					 int loss = 20)
{
	int err = 0;
	OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP,
					       &err);
	EXPECT_TRUE(enc);
	(void)opus_encoder_ctl(enc, OPUS_SET_BITRATE(bitrate));
	(void)opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
	(void)opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(loss));
#ifdef ORKIV_HAVE_DRED
	if (dred)
		(void)opus_encoder_ctl(enc, OPUS_SET_DRED_DURATION(100));
#else
	(void)dred;
#endif
	std::vector<std::vector<uint8_t>> out;
	int16_t pcm[F];
	for (int k = 0; k < count; k++) {
		uint8_t buf[1500];
		signal(pcm, F, (size_t)k * F);
		const int n = opus_encode(enc, pcm, F, buf, sizeof(buf));
		EXPECT_GT(n, 0);
		out.emplace_back(buf, buf + (n > 0 ? n : 0));
	}
	opus_encoder_destroy(enc);
	return out;
}


struct Got {
	uint32_t ts;
	int prio;
	size_t dur;
};

std::vector<Got> parse(OpusNqDecoder &d, const std::vector<uint8_t> &p,
		       uint32_t ts)
{
	std::vector<Got> g;
	for (auto &r : d.ParsePayload(std::vector<uint8_t>(p), ts))
		g.push_back({r.timestamp, r.priority, r.frame->Duration()});
	return g;
}


TEST(NqGlue, LbrrGivesAFecFrameOneFrameBefore)
{
	const auto pkts = encode(50, 24000, false);
	OpusNqDecoder d(-1, false);
	int with_fec = 0;

	for (size_t k = 0; k < pkts.size(); k++) {
		const auto &p = pkts[k];
		const bool lbrr = opus_lbrr(p.data(), p.size());
#ifdef ORKIV_HAVE_DRED
		/* our reading of the flag agrees with the library's */
		EXPECT_EQ(lbrr, opus_packet_has_lbrr(p.data(),
						     (opus_int32)p.size()) > 0)
			<< k;
#endif
		const uint32_t ts = 1000 + (uint32_t)(k * F);
		const auto g = parse(d, p, ts);
		if (!lbrr) {
			ASSERT_EQ(g.size(), 1u);
			continue;
		}
		with_fec++;
		ASSERT_EQ(g.size(), 2u) << k;
		EXPECT_EQ(g[0].ts, ts - F);
		EXPECT_EQ(g[0].prio, 1);
		EXPECT_EQ(g[0].dur, (size_t)F);
		EXPECT_EQ(d.RedundantPacketDuration(p.data(), p.size()), F);
		EXPECT_EQ(g[1].ts, ts);
		EXPECT_EQ(g[1].prio, 0);
	}
	EXPECT_GT(with_fec, 30);

	/* the FEC frame decodes a frame's worth */
	auto r = d.ParsePayload(std::vector<uint8_t>(pkts[40]), 5000);
	ASSERT_EQ(r.size(), 2u);
	std::vector<int16_t> out(5760);
	auto res = r[0].frame->Decode(out);
	ASSERT_TRUE(res);
	EXPECT_EQ(res->num_decoded_samples, (size_t)F);
}


TEST(NqGlue, ShortAndBrokenPayloads)
{
	OpusNqDecoder d(-1, true);

	/* TOC of a 20 ms SILK frame plus one byte: DTX, never FEC */
	auto r = d.ParsePayload({0x08, 0x00}, 100);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_TRUE(r[0].frame->IsDtx());
	EXPECT_EQ(r[0].frame->Duration(), (size_t)F);
	EXPECT_FALSE(d.PacketHasFec((const uint8_t *)"\x08\xff", 2));

	/* empty, or a duration Opus cannot read: one normal 20 ms frame */
	for (auto p : {std::vector<uint8_t>{}, std::vector<uint8_t>{0x0b}}) {
		r = d.ParsePayload(std::move(p), 200);
		ASSERT_EQ(r.size(), 1u);
		EXPECT_EQ(r[0].timestamp, 200u);
		EXPECT_EQ(r[0].priority, 0);
		EXPECT_EQ(r[0].frame->Duration(), (size_t)F);
	}
	EXPECT_FALSE(opus_lbrr(NULL, 0));
}


#ifdef ORKIV_HAVE_DRED
/* test only: the engine itself never decodes DRED */
TEST(NqGlue, DredFramesForTheLostBeforeAPacket)
{
	/* at 48 kbit/s and 40 % the encoder sends about 400 ms of it */
	const auto pkts = encode(90, 48000, true, 40);
	size_t j = 60;
	while (j < pkts.size() && !opus_lbrr(pkts[j].data(), pkts[j].size()))
		j++;
	ASSERT_LT(j, pkts.size());
	const struct {
		const char *depth;
		int gap;                     /* T - L [frames] */
		std::vector<int> dred;       /* frames back */
	} cases[] = {
		{nullptr, 4, {2, 3}},
		{nullptr, 8, {2, 3}},        /* the default depth is 3 */
		{"5", 6, {2, 3, 4, 5}},
		{"5", 2, {}},                /* one lost: FEC alone */
	};

	for (const auto &c : cases) {
		if (c.depth)
			setenv("NETEQ_DRED_DEPTH", c.depth, 1);
		else
			unsetenv("NETEQ_DRED_DEPTH");
		OpusNqDecoder d(-1, true);
		const uint32_t l = 48000;
		(void)parse(d, pkts[j - c.gap], l);
		const auto &p = pkts[j];
		const uint32_t t = l + (uint32_t)(c.gap * F);
		const auto g = parse(d, p, t);

		ASSERT_EQ(g.size(), c.dred.size() + 2) << c.gap;
		for (size_t i = 0; i < c.dred.size(); i++) {
			EXPECT_EQ(g[i].ts, t - (uint32_t)(c.dred[i] * F));
			EXPECT_EQ(g[i].prio, 2);
			EXPECT_EQ(g[i].dur, (size_t)F);
		}
		EXPECT_EQ(g[c.dred.size()].ts, t - F);
		EXPECT_EQ(g[c.dred.size()].prio, 1);
		EXPECT_EQ(g.back().ts, t);

		if (!c.dred.empty()) {
			auto r = d.ParsePayload(std::vector<uint8_t>(p), t + 10 * F);
			std::vector<int16_t> out(5760);
			auto res = r[0].frame->Decode(out);
			ASSERT_TRUE(res);
			EXPECT_EQ(res->num_decoded_samples, (size_t)F);
		}
	}
	unsetenv("NETEQ_DRED_DEPTH");

	/* without the flag: no DRED frames however many were lost */
	OpusNqDecoder plain(-1, false);
	(void)parse(plain, pkts[j - 6], 0);
	EXPECT_EQ(parse(plain, pkts[j], 6 * F).size(), 2u);
}
#endif


TEST(NqGlue, ConcealmentCoversEveryRequest)
{
	const auto pkts = encode(5, 24000, false);
	OpusNqDecoder d(7, false);
	std::vector<int16_t> out(5760);
	AudioDecoder::SpeechType type;
	for (const auto &p : pkts)
		ASSERT_EQ(d.Decode(p.data(), p.size(), 48000, out.size() * 2,
				   out.data(), &type), F);

	for (size_t want = 1; want <= 480; want++) {
		std::vector<int16_t> audio;
		d.GenerateConcealment(want, audio);
		ASSERT_GE(audio.size(), want) << want;
		EXPECT_EQ(audio.size() % OpusNqDecoder::PLC_STEP, 0u) << want;
		EXPECT_LT(audio.size(), want + OpusNqDecoder::PLC_STEP) << want;
	}
}


/* ITU-T G.711 decoding, from its definition: A-law inverts the even bits,
 * then sign, 3-bit segment and 4-bit step; mu-law is biased by 33 */
int ref_alaw(uint8_t a)
{
	a ^= 0x55;
	const int seg = (a >> 4) & 7;
	int v = ((a & 0x0f) << 4) + 8;
	if (seg)
		v = (v + 0x100) << (seg - 1);
	return (a & 0x80) ? v : -v;
}

int ref_ulaw(uint8_t u)
{
	u = (uint8_t)~u;
	const int seg = (u >> 4) & 7;
	const int v = ((((u & 0x0f) << 3) + 0x84) << seg) - 0x84;
	return (u & 0x80) ? -v : v;
}


TEST(NqGlue, G711AgainstTheRecommendation)
{
	G711NqDecoder alaw(true), ulaw(false);
	uint8_t codes[256];
	int16_t a[256], u[256];
	AudioDecoder::SpeechType type;

	for (int i = 0; i < 256; i++)
		codes[i] = (uint8_t)i;
	ASSERT_EQ(alaw.Decode(codes, 256, 8000, sizeof(a), a, &type), 256);
	ASSERT_EQ(ulaw.Decode(codes, 256, 8000, sizeof(u), u, &type), 256);
	for (int i = 0; i < 256; i++) {
		EXPECT_EQ(a[i], ref_alaw((uint8_t)i)) << i;
		EXPECT_EQ(u[i], ref_ulaw((uint8_t)i)) << i;
	}
	/* anchors from the recommendation's tables */
	EXPECT_EQ(a[0xd5], 8);
	EXPECT_EQ(a[0x55], -8);
	EXPECT_EQ(a[0xaa], 32256);
	EXPECT_EQ(u[0xff], 0);
	EXPECT_EQ(u[0x80], 32124);
	EXPECT_EQ(u[0x00], -32124);
	EXPECT_EQ(alaw.PacketDuration(codes, 160), 160);
}


/* 20 ms A-law packets of a 1 kHz tone */
std::vector<uint8_t> alaw_packet(int k)
{
	std::vector<uint8_t> p(160);
	for (int i = 0; i < 160; i++)
		p[i] = g711_alaw_enc((int16_t)(8000 * sin(2 * M_PI * 1000 *
						       (k * 160 + i) / 8000.0)));
	return p;
}


TEST(NqGlue, BufferRoundTripAndErrors)
{
	struct nq *nq = NULL;
	const NqConfig cfg = {0, 0, 0, -1, 0};

	EXPECT_EQ(nq_alloc(NULL, &cfg), EINVAL);
	EXPECT_EQ(nq_alloc(&nq, NULL), EINVAL);
	ASSERT_EQ(nq_alloc(&nq, &cfg), 0);

	EXPECT_EQ(nq_register(nq, 9, "G722", 8000, 1), ENOTSUP);
	EXPECT_EQ(nq_register(nq, 8, NULL, 8000, 1), EINVAL);
	ASSERT_EQ(nq_register(nq, 8, "pcma", 8000, 0), 0);
	uint32_t srate = 0;
	uint8_t ch = 0;
	ASSERT_EQ(nq_format(nq, 8, &srate, &ch), 0);
	EXPECT_EQ(srate, 8000u);
	EXPECT_EQ(ch, 1);
	EXPECT_EQ(nq_format(nq, 9, &srate, &ch), ENOENT);

	EXPECT_EQ(nq_put(nq, 8, 1, 0, 7, false, NULL, 160), EINVAL);
	EXPECT_EQ(nq_put(NULL, 8, 1, 0, 7, false, NULL, 0), EINVAL);
	/* a payload type it does not know is refused */
	const auto p0 = alaw_packet(0);
	EXPECT_EQ(nq_put(nq, 0, 1, 0, 7, false, p0.data(), p0.size()),
		  EBADMSG);

	int16_t out[1920];
	size_t n;
	int loud = 0;
	int lost = 0;
	for (int k = 0; k < 150; k++) {
		/* every 20th packet is lost */
		if (k % 20 == 10)
			lost++;
		else {
			const auto p = alaw_packet(k);
			ASSERT_EQ(nq_put(nq, 8, (uint16_t)k, (uint32_t)k * 160, 7,
					 k == 0, p.data(), p.size()), 0);
		}
		for (int j = 0; j < 2; j++) {
			n = 1920;
			ASSERT_EQ(nq_get(nq, out, &n, &srate, &ch), 0);
			EXPECT_EQ(n, 80u);
			EXPECT_EQ(srate, 8000u);
			EXPECT_EQ(ch, 1);
			int peak = 0;
			for (size_t i = 0; i < n; i++)
				peak = std::max(peak, abs(out[i]));
			loud += peak > 4000;
		}
	}
	EXPECT_GT(loud, 250);

	n = 40;
	EXPECT_EQ(nq_get(nq, out, &n, &srate, &ch), ENOMEM);

	struct NqStats st;
	EXPECT_EQ(nq_stats(NULL, &st), EINVAL);
	ASSERT_EQ(nq_stats(nq, &st), 0);
	/* 7 of 150 packets lost: about 5 % of the output concealed */
	EXPECT_GT(st.expand_pct, 2.0);
	EXPECT_LT(st.expand_pct, 10.0);
	EXPECT_GT(st.concealed_samples, 0u);
	EXPECT_GT(st.mean_delay_ms, 0.0);
	EXPECT_GE(st.samples_received, 140u * 160);
	/* the shares restart with each read */
	ASSERT_EQ(nq_stats(nq, &st), 0);
	EXPECT_EQ(st.expand_pct, 0.0);

	/* after a flush the buffer holds nothing and starts again */
	nq_flush(nq);
	n = 1920;
	ASSERT_EQ(nq_get(nq, out, &n, &srate, &ch), 0);
	ASSERT_EQ(nq_stats(nq, &st), 0);
	EXPECT_EQ(st.current_buffer_ms, 0u);
	const auto p = alaw_packet(200);
	EXPECT_EQ(nq_put(nq, 8, 200, 200 * 160, 7, false, p.data(), p.size()),
		  0);
	nq_free(nq);
	nq_free(NULL);
}


TEST(NqGlue, Q14Shares)
{
	const struct {
		uint16_t q14;
		double pct;
	} cases[] = {{0, 0.0}, {16384, 100.0}, {8192, 50.0}, {164, 1.0009765625}};
	for (const auto &c : cases)
		EXPECT_DOUBLE_EQ(nq_q14_pct(c.q14), c.pct);
}

} // namespace
