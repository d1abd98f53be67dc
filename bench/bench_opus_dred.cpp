// links: orkiv_sipmedia orkiv_opus
/**
 * @file bench_opus_dred.cpp  The Opus module's loss tools: encode cost per
 * 20 ms frame with and without deep redundancy (DRED), the DRED parse and
 * decode of a burst, and the segmental SNR of 1-5 lost frames before a
 * packet for plain concealment, in-band FEC and DRED (reported as the
 * counters "snr_db").
 */
#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

#include <re.h>
#include "audio/aucodec.h"
#include "../tests/sipmedia/speech_synth.h"

namespace {

enum { FRAME = 960, MAXS = 5760, FRAMES = 150 };

typedef std::vector<uint8_t> Packet;

const aucodec *start(const char *text)
{
	static struct conf *conf;
	conf = (struct conf *)mem_deref(conf);
	(void)conf_alloc_buf(&conf, (const uint8_t *)text, strlen(text));
	(void)opus_mod_init(conf);
	return aucodec_find("opus", 0, 0);
}

std::vector<Packet> encode_all(const aucodec *ac, const char *fmtp,
			       const std::vector<int16_t> &pcm)
{
	auenc_state *enc = nullptr;
	std::vector<Packet> out;
	(void)ac->encupdh(&enc, ac, nullptr, fmtp);
	for (size_t off = 0; off + FRAME <= pcm.size(); off += FRAME) {
		uint8_t b[1500];
		size_t len = sizeof(b);
		bool m;
		(void)ac->ench(enc, &m, b, &len, AUFMT_S16LE, &pcm[off],
			       FRAME);
		out.emplace_back(b, b + len);
	}
	mem_deref(enc);
	return out;
}

void BM_OpusEncode20ms(benchmark::State &state)
{
	const bool dred = state.range(0);
	const aucodec *ac = start(dred ?
		"opus_packet_loss 20\nopus_dred_duration 50\n"
		"opus_bitrate 48000\n" :
		"opus_packet_loss 20\nopus_bitrate 48000\n");
	auto pcm = synth::speech(48000, FRAME * 50, 1);
	auenc_state *enc = nullptr;
	(void)ac->encupdh(&enc, ac, nullptr, "useinbandfec=1");
	size_t f = 0, bytes = 0;
	for (auto _ : state) {
		uint8_t b[1500];
		size_t len = sizeof(b);
		bool m;
		(void)ac->ench(enc, &m, b, &len, AUFMT_S16LE,
			       &pcm[(f++ % 50) * FRAME], FRAME);
		bytes += len;
	}
	state.counters["bytes_per_frame"] = (double)bytes / (double)f;
	mem_deref(enc);
	opus_mod_close();
}
BENCHMARK(BM_OpusEncode20ms)->Arg(0)->Arg(1)->ArgName("dred");

/* Concealment of n frames lost before packet k: mode 0 plain, 1 the
 * module's choice (FEC at distance 1, DRED further back) */
double burst_snr(const aucodec *ac, const std::vector<Packet> &pkts,
		 const std::vector<int16_t> &pcm, unsigned n, bool tools)
{
	double sum = 0;
	unsigned bursts = 0;
	for (size_t k = 20; k + n + 1 < pkts.size(); k += 12) {
		audec_state *d = nullptr;
		(void)ac->decupdh(&d, ac, nullptr);
		int16_t tmp[MAXS];
		for (size_t f = 0; f < k; f++) {
			size_t c = MAXS;
			(void)ac->dech(d, AUFMT_S16LE, tmp, &c, false,
				       pkts[f].data(), pkts[f].size());
		}
		std::vector<int16_t> got;
		const Packet &next = pkts[k + n];
		for (unsigned dist = n; dist >= 1; dist--) {
			size_t c = MAXS;
			(void)ac->plc_distance(d, AUFMT_S16LE, tmp, &c,
					       tools ? next.data() : nullptr,
					       tools ? next.size() : 0, dist);
			got.insert(got.end(), tmp, tmp + FRAME);
		}
		/* the decoder's output lags its input by the codec delay */
		const size_t lag = 312;
		sum += synth::seg_snr(&pcm[k * FRAME - lag], got.data(),
				      got.size(), 480);
		bursts++;
		mem_deref(d);
	}
	return bursts ? sum / bursts : 0;
}

void BM_ConcealBurstSnr(benchmark::State &state)
{
	const unsigned n = (unsigned)state.range(0);
	const int mode = (int)state.range(1);   /* 0 plain, 1 FEC, 2 DRED */
	const aucodec *ac = start(mode == 2 ?
		"opus_packet_loss 20\nopus_dred_duration 100\n"
		"opus_bitrate 48000\nopus_decoder_complexity 7\n" :
		"opus_packet_loss 20\nopus_bitrate 48000\n"
		"opus_decoder_complexity 7\n");
	auto pcm = synth::speech(48000, FRAME * FRAMES, 9);
	auto pkts = encode_all(ac, mode ? "useinbandfec=1" : "useinbandfec=0",
			       pcm);
	double snr = 0;
	for (auto _ : state)
		snr = burst_snr(ac, pkts, pcm, n, mode != 0);
	state.counters["snr_db"] = snr;
	opus_mod_close();
}
BENCHMARK(BM_ConcealBurstSnr)
	->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1, 2}})
	->ArgNames({"lost", "mode"})->Iterations(1)
	->Unit(benchmark::kMillisecond);

#ifdef ORKIV_HAVE_DRED
void BM_DredParseAndDecodeBurst(benchmark::State &state)
{
	const unsigned n = (unsigned)state.range(0);
	const aucodec *ac = start("opus_packet_loss 20\nopus_dred_duration 100\n"
				  "opus_bitrate 48000\n");
	auto pcm = synth::speech(48000, FRAME * 60, 4);
	auto pkts = encode_all(ac, "useinbandfec=1", pcm);
	audec_state *d = nullptr;
	(void)ac->decupdh(&d, ac, nullptr);
	int16_t tmp[MAXS];
	for (size_t f = 0; f < 40; f++) {
		size_t c = MAXS;
		(void)ac->dech(d, AUFMT_S16LE, tmp, &c, false, pkts[f].data(),
			       pkts[f].size());
	}
	/* a fresh copy each time: the parse is redone per burst */
	Packet next = pkts[50];
	for (auto _ : state) {
		Packet p = next;
		for (unsigned dist = n; dist >= 2; dist--) {
			size_t c = MAXS;
			(void)ac->plc_distance(d, AUFMT_S16LE, tmp, &c,
					       p.data(), p.size(), dist);
		}
		size_t c = MAXS;
		(void)ac->dech(d, AUFMT_S16LE, tmp, &c, false, p.data(),
			       p.size());
	}
	mem_deref(d);
	opus_mod_close();
}
BENCHMARK(BM_DredParseAndDecodeBurst)->Arg(3)->Arg(5)->ArgName("lost");
#endif

}
