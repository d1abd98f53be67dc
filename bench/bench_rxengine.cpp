/* Benchmarks of the NetEq receive engine (orkiv_core_internal): the cost
 * of one 10 ms pull at 48 kHz in a call, and the longest wait of the player
 * on the receiver's buffer mutex while RTP and statistics reads come in */
#include <benchmark/benchmark.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include <opus.h>

#include "audio/aucodec.h"
#include "audio/aurecv.h"
#include "neteq/nq.h"
#include "neteq/rxengine.h"

namespace {

enum { RATE = 48000, F = 960, PT = 111 };

using clk = std::chrono::steady_clock;

/* 10 s of speech-like Opus at 32 kbit/s with in-band FEC */
const std::vector<std::vector<uint8_t>> &packets()
{
	static std::vector<std::vector<uint8_t>> pk;
	if (!pk.empty())
		return pk;
	int err;
	OpusEncoder *enc = opus_encoder_create(RATE, 1, OPUS_APPLICATION_VOIP,
					       &err);
	(void)opus_encoder_ctl(enc, OPUS_SET_BITRATE(32000));
	(void)opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
	(void)opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(10));
	int16_t pcm[F];
	for (int k = 0; k < 500; k++) {
		for (int i = 0; i < F; i++) {
			const double t = (k * F + i) / (double)RATE;
			pcm[i] = (int16_t)(8000 * (0.5 + 0.5 * sin(6 * t)) *
					   sin(2 * M_PI * 200 * t * (1 + 0.1 * sin(t))));
		}
		uint8_t buf[1500];
		const int n = opus_encode(enc, pcm, F, buf, sizeof(buf));
		pk.emplace_back(buf, buf + (n > 0 ? n : 0));
	}
	opus_encoder_destroy(enc);
	return pk;
}

double pct(std::vector<double> v, double p)
{
	std::sort(v.begin(), v.end());
	return v.empty() ? 0 : v[(size_t)(p * (v.size() - 1))];
}


/* A call's pattern: one packet every second pull, 2 % lost, 5 % a packet
 * late by one; every nq_get timed (decoding happens inside it) */
void BM_NqGetPer10ms(benchmark::State &state)
{
	const auto &pk = packets();
	const NqConfig cfg = {0, 0, 0, 7, 0};
	std::mt19937 rng(1);
	std::vector<double> us;
	int16_t out[1920];

	for (auto _ : state) {
		struct nq *nq = NULL;
		(void)nq_alloc(&nq, &cfg);
		(void)nq_register(nq, PT, "opus", RATE, 2);
		size_t held = SIZE_MAX;
		for (size_t k = 0; k < pk.size(); k++) {
			const bool lost = rng() % 100 < 2;
			const bool late = rng() % 100 < 5;
			auto put = [&](size_t i) {
				(void)nq_put(nq, PT, (uint16_t)i, (uint32_t)(i * F),
					     1, false, pk[i].data(), pk[i].size());
			};
			if (!lost && !late)
				put(k);
			if (held != SIZE_MAX) {
				put(held);
				held = SIZE_MAX;
			}
			if (late && !lost)
				held = k;
			for (int j = 0; j < 2; j++) {
				size_t n = 1920;
				uint32_t sr;
				uint8_t ch;
				const auto t0 = clk::now();
				(void)nq_get(nq, out, &n, &sr, &ch);
				us.push_back(std::chrono::duration<double, std::micro>(
					clk::now() - t0).count());
			}
		}
		nq_free(nq);
	}
	state.counters["p50_us"] = pct(us, 0.5);
	state.counters["p99_us"] = pct(us, 0.99);
	state.counters["max_us"] = pct(us, 1.0);
}
BENCHMARK(BM_NqGetPer10ms)->Iterations(3)->Unit(benchmark::kMillisecond);



/* Real time: RTP every 20 ms, statistics every 100 ms (ten times the
 * core's rate), the player pulls 10 ms frames; how long does the player
 * wait for the buffer mutex and the engine's work? */
void BM_PlayerWaitOnTheEngine(benchmark::State &state)
{
	static struct aucodec opus = {LE_INIT, NULL, "opus", 48000, 48000, 2, 1,
				      NULL, NULL, NULL, NULL, NULL, NULL,
				      NULL, NULL};
	const auto &pk = packets();
	std::vector<double> us;

	for (auto _ : state) {
		struct aurecv *rx = nullptr;
		struct aurecv_prm prm = {RATE, 1, 20, 20, 160, 0, 0};
		(void)aurecv_alloc(&rx, &prm);
		rxengine_enable(0, 0, 0, 7);
		(void)aurecv_decoder_set(rx, &opus, PT, nullptr);
		rxengine_disable();

		std::atomic<bool> run{true};
		std::thread rtp([&]() {
			struct rtp_header hdr;
			memset(&hdr, 0, sizeof(hdr));
			hdr.pt = PT;
			auto next = clk::now();
			for (size_t k = 0; run && k < 150; k++) {
				struct mbuf *mb = mbuf_alloc(pk[k].size());
				(void)mbuf_write_mem(mb, pk[k].data(), pk[k].size());
				mb->pos = 0;
				hdr.seq = (uint16_t)k;
				hdr.ts = (uint32_t)(k * F);
				(void)aurecv_receive(rx, &hdr, mb, 0);
				mem_deref(mb);
				next += std::chrono::milliseconds(20);
				std::this_thread::sleep_until(next);
			}
		});
		std::thread stats([&]() {
			struct NqStats st;
			while (run) {
				(void)rxengine_read_stats(rx, &st);
				std::this_thread::sleep_for(
					std::chrono::milliseconds(100));
			}
		});
		std::vector<int16_t> buf(480);
		auto next = clk::now();
		for (int i = 0; i < 300; i++) {
			struct auframe af;
			auframe_init(&af, AUFMT_S16LE, buf.data(), 480, RATE, 1);
			const auto t0 = clk::now();
			aurecv_fill_frame(rx, &af);
			us.push_back(std::chrono::duration<double, std::micro>(
				clk::now() - t0).count());
			next += std::chrono::milliseconds(10);
			std::this_thread::sleep_until(next);
		}
		run = false;
		rtp.join();
		stats.join();
		aurecv_deref(rx);
	}
	state.counters["p50_us"] = pct(us, 0.5);
	state.counters["p99_us"] = pct(us, 0.99);
	state.counters["max_us"] = pct(us, 1.0);
}
BENCHMARK(BM_PlayerWaitOnTheEngine)->Iterations(2)->UseRealTime()
	->Unit(benchmark::kMillisecond);

} // namespace
