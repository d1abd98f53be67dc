/* Opus loss concealment by distance (DRED, in-band FEC, plain) and the
 * hand-over of run-time encoder parameters to the transmit thread */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <atomic>
#include <string>
#include <vector>
#include <thread>
#include <opus.h>

#include <re.h>
#include "audio/aucodec.h"
#include "audio/alog.h"
#include "speech_synth.h"

int opus_mod_encoder_get(const struct auenc_state *aes, int *bitrate,
			 int *loss, int *dred);
bool opus_packet_has_dred(const uint8_t *p, size_t n);

namespace {

enum { FRAME = 960, MAXS = 5760 };

typedef std::vector<uint8_t> Packet;

/* The Opus module started with a configuration text */
struct OpusMod {
	struct conf *conf = nullptr;
	const aucodec *ac = nullptr;

	explicit OpusMod(const char *text)
	{
		EXPECT_EQ(0, conf_alloc_buf(&conf, (const uint8_t *)text,
					    strlen(text)));
		EXPECT_EQ(0, opus_mod_init(conf));
		ac = aucodec_find("opus", 0, 0);
	}
	~OpusMod()
	{
		opus_mod_close();
		mem_deref(conf);
	}

	/* packets of pcm; run-time parameters, when given, before the
	   first frame */
	std::vector<Packet> encode(const std::vector<int16_t> &pcm,
				   const char *fmtp,
				   const EncoderParams *prm = nullptr)
	{
		auenc_state *enc = nullptr;
		std::vector<Packet> out;
		EXPECT_EQ(0, ac->encupdh(&enc, ac, nullptr, fmtp));
		if (prm) {
			EXPECT_EQ(0, ac->encupdh(&enc, ac, prm, nullptr));
		}
		for (size_t off = 0; off + FRAME <= pcm.size(); off += FRAME) {
			uint8_t buf[1500];
			size_t len = sizeof(buf);
			bool m = false;
			EXPECT_EQ(0, ac->ench(enc, &m, buf, &len, AUFMT_S16LE,
					      &pcm[off], FRAME));
			out.emplace_back(buf, buf + len);
		}
		mem_deref(enc);
		return out;
	}

	audec_state *decoder()
	{
		audec_state *d = nullptr;
		EXPECT_EQ(0, ac->decupdh(&d, ac, nullptr));
		return d;
	}

	/* a decoder that has decoded the first n packets */
	audec_state *decoder_after(const std::vector<Packet> &pkts, size_t n)
	{
		audec_state *d = decoder();
		for (size_t f = 0; f < n; f++)
			decode(d, pkts[f]);
		return d;
	}

	void decode(audec_state *d, const Packet &p, int16_t *pcm = nullptr)
	{
		int16_t tmp[MAXS];
		size_t n = MAXS;
		ASSERT_EQ(0, ac->dech(d, AUFMT_S16LE, pcm ? pcm : tmp, &n,
				      false, p.data(), p.size()));
	}

	std::vector<int16_t> conceal(audec_state *d, const uint8_t *buf,
				     size_t len, unsigned distance)
	{
		std::vector<int16_t> pcm(MAXS);
		size_t n = MAXS;
		EXPECT_EQ(0, ac->plc_distance(d, AUFMT_S16LE, pcm.data(), &n,
					      buf, len, distance));
		EXPECT_EQ((size_t)FRAME, n);
		pcm.resize(FRAME);
		return pcm;
	}
};

/* Level of 2.5 ms pieces [dB]: the envelope of a frame */
std::vector<double> envelope(const int16_t *v, size_t n)
{
	std::vector<double> e;
	for (size_t off = 0; off + 120 <= n; off += 120) {
		double s = 0;
		for (size_t i = 0; i < 120; i++)
			s += (double)v[off + i] * v[off + i];
		e.push_back(10 * log10(s / 120 + 1));
	}
	return e;
}

double rms(const int16_t *v, size_t n)
{
	double s = 0;
	for (size_t i = 0; i < n; i++)
		s += (double)v[i] * v[i];
	return sqrt(s / n);
}

#ifdef ORKIV_HAVE_DRED

const char DRED_CONF[] = "opus_packet_loss 20\nopus_dred_duration 100\n"
			 "opus_bitrate 48000\nopus_decoder_complexity 7\n";

/* The first frame index k >= from where frames k, k+1, k+2 may be lost:
 * packet k+3 carries LBRR and DRED reaching back three frames */
size_t find_gap(const std::vector<Packet> &pkts, size_t from)
{
	int err = 0;
	OpusDREDDecoder *dd = opus_dred_decoder_create(&err);
	OpusDRED *dred = opus_dred_alloc(&err);
	size_t k = from;
	for (; k + 3 < pkts.size(); k++) {
		const Packet &p = pkts[k + 3];
		int end = 0;
		if (opus_packet_has_lbrr(p.data(), (int)p.size()) != 1)
			continue;
		int s = opus_dred_parse(dd, dred, p.data(), (int)p.size(),
					48000, 48000, &end, 0);
		if (s >= 3 * FRAME)
			break;
	}
	opus_dred_free(dred);
	opus_dred_decoder_destroy(dd);
	return k;
}

/* The module with DRED 1 s and 20 % loss, and 3 s of speech encoded */
struct OpusDred : ::testing::Test {
	OpusMod mod{DRED_CONF};
	std::vector<int16_t> pcm;
	std::vector<Packet> pkts;
	size_t k = 0;   /* the first three-frame gap from frame 40 on */

	void speak(uint32_t seed, const char *fmtp)
	{
		pcm = synth::speech(48000, 48000 * 3, seed);
		pkts = mod.encode(pcm, fmtp);
		k = find_gap(pkts, 40);
		ASSERT_LT(k + 3, pkts.size())
			<< "no packet with LBRR and 60 ms DRED";
	}
};

TEST_F(OpusDred, FramesBeforeAPacketComeFromDredThenFec)
{
	ASSERT_NO_FATAL_FAILURE(speak(7, "useinbandfec=1"));
	const Packet &next = pkts[k + 3];

	/* the module's decoder and one driven through the library directly */
	audec_state *d = mod.decoder();
	int err = 0;
	OpusDecoder *ref = opus_decoder_create(48000, 1, &err);
	opus_decoder_ctl(ref, OPUS_SET_COMPLEXITY(7));
	OpusDREDDecoder *dd = opus_dred_decoder_create(&err);
	OpusDRED *dred = opus_dred_alloc(&err);
	int16_t tmp[MAXS];
	for (size_t f = 0; f < k; f++) {
		mod.decode(d, pkts[f]);
		ASSERT_EQ(FRAME, opus_decode(ref, pkts[f].data(),
					     (int)pkts[f].size(), tmp, MAXS,
					     0));
	}

	int end = 0;
	ASSERT_GE(opus_dred_parse(dd, dred, next.data(), (int)next.size(),
				  48000, 48000, &end, 0), 3 * FRAME);
	for (unsigned dist = 3; dist >= 1; dist--) {
		auto got = mod.conceal(d, next.data(), next.size(), dist);
		int16_t want[MAXS];
		int n = dist > 1 ?
			opus_decoder_dred_decode(ref, dred, dist * FRAME,
						 want, FRAME) :
			opus_decode(ref, next.data(), (int)next.size(), want,
				    FRAME, 1);
		ASSERT_EQ(FRAME, n);
		EXPECT_EQ(0, memcmp(want, got.data(), FRAME * 2))
			<< "distance " << dist;

		/* close to the lost original, not silence */
		const int16_t *orig = &pcm[(k + 3 - dist) * FRAME];
		auto eo = envelope(orig, FRAME), eg = envelope(got.data(),
							       FRAME);
		double mo = 0, mg = 0;
		for (size_t i = 0; i < eo.size(); i++) {
			mo += eo[i] / eo.size();
			mg += eg[i] / eg.size();
		}
		EXPECT_GT(rms(got.data(), FRAME), rms(orig, FRAME) * 0.2)
			<< "distance " << dist;
		EXPECT_NEAR(mo, mg, 8) << "distance " << dist;
	}

	opus_dred_free(dred);
	opus_dred_decoder_destroy(dd);
	opus_decoder_destroy(ref);
	mem_deref(d);
}

TEST_F(OpusDred, TwoPacketsAtOneAddressWithEqualLengthsGiveTheirOwnAudio)
{
	/* constant bitrate: every packet has the same length */
	ASSERT_NO_FATAL_FAILURE(speak(11, "cbr=1"));
	size_t k2 = find_gap(pkts, k + 8);
	ASSERT_LT(k2 + 3, pkts.size());
	ASSERT_EQ(pkts[k + 3].size(), pkts[k2 + 3].size());

	/* a receiver that reuses one buffer, and one that does not */
	audec_state *d = mod.decoder(), *fresh = mod.decoder();
	uint8_t buf[1500];
	for (size_t f = 0; f < k2 + 3; f++) {
		bool lost = (f >= k && f < k + 3) || f >= k2;
		if (lost) {
			unsigned dist = (unsigned)(f < k2 ? k + 3 - f
						       : k2 + 3 - f);
			const Packet &p = pkts[f < k2 ? k + 3 : k2 + 3];
			memcpy(buf, p.data(), p.size());
			auto a = mod.conceal(d, buf, p.size(), dist);
			auto b = mod.conceal(fresh, p.data(), p.size(), dist);
			ASSERT_EQ(0, memcmp(a.data(), b.data(), FRAME * 2))
				<< "frame " << f << " distance " << dist;
			continue;
		}
		memcpy(buf, pkts[f].data(), pkts[f].size());
		mod.decode(d, Packet(buf, buf + pkts[f].size()));
		mod.decode(fresh, pkts[f]);
	}
	mem_deref(d);
	mem_deref(fresh);
}

TEST(OpusConceal, NoDredAndNoFecIsPlainConcealment)
{
	/* an encoder without DRED, FEC or expected loss */
	OpusMod mod("opus_packet_loss 20\nopus_inbandfec no\n");
	auto pcm = synth::speech(48000, 48000, 3);
	EncoderParams off{0, 0, 0};
	auto pkts = mod.encode(pcm, "useinbandfec=0", &off);

	audec_state *d = mod.decoder_after(pkts, 30);
	audec_state *p = mod.decoder_after(pkts, 30);
	const Packet &next = pkts[32];
	ASSERT_EQ(0, opus_packet_has_lbrr(next.data(), (int)next.size()));
	for (unsigned dist = 2; dist >= 1; dist--) {
		auto a = mod.conceal(d, next.data(), next.size(), dist);
		auto b = mod.conceal(p, nullptr, 0, dist);
		EXPECT_EQ(0, memcmp(a.data(), b.data(), FRAME * 2)) << dist;
	}
	mem_deref(d);
	mem_deref(p);
}

TEST_F(OpusDred, TooSmallBufferIsRefusedBeforeDecoding)
{
	ASSERT_NO_FATAL_FAILURE(speak(7, "useinbandfec=1"));
	audec_state *d = mod.decoder_after(pkts, k);

	/* guard samples after a half-frame buffer stay untouched */
	std::vector<int16_t> buf(FRAME, 0x5a5a);
	size_t n = FRAME / 2;
	EXPECT_EQ(ENOMEM, mod.ac->plc_distance(d, AUFMT_S16LE, buf.data(), &n,
					       pkts[k + 3].data(),
					       pkts[k + 3].size(), 3));
	for (size_t i = FRAME / 2; i < FRAME; i++)
		ASSERT_EQ(0x5a5a, buf[i]) << i;
	mem_deref(d);
}

std::vector<std::string> g_warn;
void warn_h(int level, const char *text)
{
	(void)level;
	g_warn.push_back(text);
}

size_t dred_warnings()
{
	size_t n = 0;
	for (auto &l : g_warn)
		n += l.rfind("opus: DRED of ", 0) == 0;
	return n;
}

/* DRED asked for at start: the packets either carry it, or one line says
 * why none does (at 10 % expected loss the encoder has no room for it) */
TEST(OpusDredWire, AskedForDredIsSentOrSaidToBeMissing)
{
	struct Case { const char *conf; bool sent; };
	const Case cases[] = {
		{"opus_packet_loss 10\nopus_dred_duration 50\n"
		 "opus_bitrate 48000\n", false},
		{"opus_packet_loss 25\nopus_dred_duration 50\n"
		 "opus_bitrate 48000\n", true},
	};
	auto pcm = synth::speech(48000, 48000 * 3, 9);
	for (const Case &c : cases) {
		g_warn.clear();
		audio_set_log_handler(warn_h);
		size_t with = 0, n = 0;
		{
			OpusMod mod(c.conf);
			for (const Packet &p : mod.encode(pcm, "")) {
				n++;
				int err = 0, end = 0;
				OpusDREDDecoder *dd = opus_dred_decoder_create(&err);
				OpusDRED *dred = opus_dred_alloc(&err);
				with += opus_packet_has_dred(p.data(), p.size());
				/* the library's own parser agrees */
				const int got = opus_dred_parse(dd, dred, p.data(),
					(int)p.size(), 48000, 48000, &end, 0);
				EXPECT_EQ(opus_packet_has_dred(p.data(), p.size()),
					  got > 0) << c.conf;
				opus_dred_free(dred);
				opus_dred_decoder_destroy(dd);
			}
		}
		audio_set_log_handler(nullptr);
		if (c.sent) {
			EXPECT_GT(with, n / 2) << c.conf;
			EXPECT_EQ(0u, dred_warnings()) << c.conf;
		}
		else {
			EXPECT_EQ(0u, with) << c.conf;
			EXPECT_EQ(1u, dred_warnings()) << c.conf;
		}
	}
}

#endif

TEST(OpusParams, TransmitThreadNeverSeesAMixedSet)
{
	OpusMod mod("opus_packet_loss 10\n");
	auenc_state *enc = nullptr;
	ASSERT_EQ(0, mod.ac->encupdh(&enc, mod.ac, nullptr, ""));
	auto pcm = synth::speech(48000, FRAME * 4, 5);
	std::atomic<bool> stop{false};
	std::atomic<int> mixed{0}, applied{0}, seen{-1};

	/* set k: bitrate 8000 + 100 k, loss k, DRED 10 k ms */
	std::thread tx([&] {
		int last = -1;
		size_t f = 0;
		while (!stop) {
			uint8_t b[1500];
			size_t len = sizeof(b);
			bool m;
			(void)mod.ac->ench(enc, &m, b, &len, AUFMT_S16LE,
					   &pcm[(f++ % 4) * FRAME], FRAME);
			int br = 0, loss = 0, dred = 0;
			opus_mod_encoder_get(enc, &br, &loss, &dred);
			if (loss == 10)
				continue;   /* nothing applied yet */
			if (br != 8000 + 100 * loss)
				mixed++;
#ifdef ORKIV_HAVE_DRED
			if (dred != loss)
				mixed++;
#endif
			if (loss != last)
				applied++;
			last = loss;
			seen = loss;
		}
	});
	for (int i = 0; i < 20000; i++) {
		int k = 11 + i % 89;
		EncoderParams p{8000 + 100 * k, k, 10 * k};
		ASSERT_EQ(0, mod.ac->encupdh(&enc, mod.ac, &p, nullptr));
		if (i % 64 == 0)
			std::this_thread::yield();
	}
	/* let the last set land: the encoding thread may not have run at all
	 * while the sets were given (a loaded machine), so wait for the last
	 * one itself rather than for a count of changes */
	const int last_k = 11 + 19999 % 89;
	while (seen != last_k)
		std::this_thread::yield();
	stop = true;
	tx.join();
	EXPECT_EQ(0, mixed.load());
	mem_deref(enc);
}

}
