// links: orkiv_opus
/**
 * @file bench_opus.cpp  Opus encode and decode cost of one 20 ms frame at
 * 48 kHz mono, the unit of work of every call's send and receive paths.
 */
#include <opus.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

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

}
