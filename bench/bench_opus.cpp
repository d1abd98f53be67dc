// links: orkiv_opus
/**
 * @file bench_opus.cpp  Opus encode and decode cost of one 20 ms frame at
 * 48 kHz mono, the unit of work of every call's send and receive paths.
 *
 * BM_CallFrame/N is the codec work of one end of a call per 20 ms of
 * speech with the settings of the call-cost benchmark (32 kbit/s, voip,
 * in-band FEC for 10 % loss, encoder complexity 10) and decoder complexity
 * N: 0 is plain decoding, 5 adds deep concealment (idle without losses), 7
 * (our default) adds the neural enhancement of every SILK frame. The
 * counter "core_pct" is that work as a share of one core in a call.
 */
#include <opus.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "../tests/sipmedia/speech_synth.h"

namespace {

std::vector<opus_int16> speechLikeFrame()
{
	std::vector<opus_int16> pcm(960);
	for (size_t i = 0; i < pcm.size(); i++) {
		double t = (double)i / 48000.0;
		pcm[i] = (opus_int16)(6000.0 * std::sin(2 * M_PI * 220 * t) +
				      2000.0 * std::sin(2 * M_PI * 1330 * t));
	}
	return pcm;
}

void BM_OpusEncode(benchmark::State &state)
{
	int err = 0;
	OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
	opus_encoder_ctl(enc, OPUS_SET_BITRATE(48000));
	opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
	opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(10));
	auto pcm = speechLikeFrame();
	unsigned char pkt[1500];
	for (auto _ : state)
		benchmark::DoNotOptimize(opus_encode(enc, pcm.data(), 960, pkt, sizeof(pkt)));
	opus_encoder_destroy(enc);
}
BENCHMARK(BM_OpusEncode);

void BM_OpusDecode(benchmark::State &state)
{
	int err = 0;
	OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
	OpusDecoder *dec = opus_decoder_create(48000, 1, &err);
	auto pcm = speechLikeFrame();
	unsigned char pkt[1500];
	opus_int32 len = opus_encode(enc, pcm.data(), 960, pkt, sizeof(pkt));
	std::vector<opus_int16> out(960);
	for (auto _ : state)
		benchmark::DoNotOptimize(opus_decode(dec, pkt, len, out.data(), 960, 0));
	opus_decoder_destroy(dec);
	opus_encoder_destroy(enc);
}
BENCHMARK(BM_OpusDecode);


void BM_CallFrame(benchmark::State &state)
{
	enum { FRAME = 960, FRAMES = 250 };
	int err = 0;
	OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
	OpusDecoder *dec = opus_decoder_create(48000, 1, &err);
	opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
	opus_encoder_ctl(enc, OPUS_SET_VBR(1));
	opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
	opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(10));
	opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(10));
	opus_decoder_ctl(dec, OPUS_SET_COMPLEXITY((int)state.range(0)));

	const std::vector<int16_t> pcm = synth::speech(48000, (size_t)FRAME * FRAMES);
	std::vector<opus_int16> out(FRAME);
	unsigned char pkt[1500];
	size_t i = 0;

	double busy = 0;

	for (auto _ : state) {
		const opus_int16 *in = pcm.data() + (i++ % FRAMES) * FRAME;
		const auto t0 = std::chrono::steady_clock::now();
		const opus_int32 len = opus_encode(enc, in, FRAME, pkt, sizeof(pkt));
		benchmark::DoNotOptimize(opus_decode(dec, pkt, len, out.data(), FRAME, 0));
		busy += std::chrono::duration<double>(
			std::chrono::steady_clock::now() - t0).count();
	}
	/* the work of one 20 ms frame as a share of one core */
	state.counters["core_pct"] = busy / (double)state.iterations() / 0.020 * 100.0;
	opus_decoder_destroy(dec);
	opus_encoder_destroy(enc);
}
BENCHMARK(BM_CallFrame)->Arg(0)->Arg(5)->Arg(7);

}
