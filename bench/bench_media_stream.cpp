// links: orkiv_sipmedia
/**
 * @file bench_media_stream.cpp  CPU of one Opus stream pair per second of
 * audio: 50 captured frames through the source path, the transmit cycle
 * (encode, RTP over UDP on 127.0.0.1), reception and decoding on the libre
 * loop and 50 played frames; reported beside plain opus_encode +
 * opus_decode of the same audio (the codec floor) as the ratio "x_floor".
 * Also the longest time the player thread spends in its fill while the
 * core thread writes into the receive buffer as fast as it can.
 */
#include <benchmark/benchmark.h>

#include <opus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <math.h>
#include <thread>
#include <time.h>
#include <string.h>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "bench_audio_util.h"

namespace {

using namespace bench;

double g_floor_ns;   /* plain codec per second of audio */

void BM_OpusFloorPerSecond(benchmark::State &state)
{
	int err;
	OpusEncoder *enc = opus_encoder_create(RATE, 1,
					       OPUS_APPLICATION_VOIP, &err);
	OpusDecoder *dec = opus_decoder_create(RATE, 1, &err);
	opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
	auto v = voice();
	unsigned char pkt[1500];
	opus_int16 pcm[5760];
	double total = 0;
	int64_t n = 0;
	for (auto _ : state) {
		double t0 = thread_cpu_ns();
		for (int f = 0; f < FRAMES; f++) {
			int len = opus_encode(enc, &v[f * FRAME], FRAME, pkt,
					      sizeof(pkt));
			benchmark::DoNotOptimize(opus_decode(dec, pkt, len, pcm,
							     5760, 0));
		}
		total += thread_cpu_ns() - t0;
		n++;
	}
	g_floor_ns = total / n;
	opus_encoder_destroy(enc);
	opus_decoder_destroy(dec);
}
BENCHMARK(BM_OpusFloorPerSecond)->Unit(benchmark::kMillisecond);

std::atomic<int> g_rx;
int tap_alloc(void **stp, struct audio *, void *)
{
	*stp = mem_zalloc(1, NULL);
	return 0;
}
void tap_rx(void *, const struct rtp_header *, const uint8_t *, size_t)
{
	if (++g_rx >= FRAMES)
		re_cancel();
}
const struct AudioTapHook counter = {tap_alloc, tap_rx, nullptr, nullptr,
				     nullptr, nullptr, nullptr};

void BM_OpusStreamPairPerSecond(benchmark::State &state)
{
	libre_init();
	(void)audio_media_load_all(nullptr);
	audio_config()->buf_max_ms = 2000;
	tap_set_consumer(0, &counter);

	struct audio *a = nullptr, *b = nullptr;
	struct audio_prm prm;
	memset(&prm, 0, sizeof(prm));
	sa_set_str(&prm.laddr, "127.0.0.1", 0);
	prm.rtcp_mux = true;
	audio_alloc(&a, &prm, nullptr, nullptr, nullptr);
	audio_alloc(&b, &prm, nullptr, nullptr, nullptr);
	const aucodec *ac = aucodec_find("opus", 0, 0);
	for (audio *x : {a, b}) {
		audio_encoder_set(x, ac, 111, nullptr);
		audio_decoder_set(x, ac, 111, nullptr);
	}
	audio_set_raddr(a, stream_local(audio_strm(b)), nullptr);

	auto v = voice();
	std::vector<int16_t> frame(FRAME), out(FRAME);
	double total = 0;
	int64_t n = 0;
	for (auto _ : state) {
		g_rx = 0;
		double t0 = thread_cpu_ns();
		send_frames(a, v, frame);
		re_main(nullptr);   /* until the 50 packets are in */
		for (int f = 0; f < FRAMES; f++) {
			struct auframe af;
			auframe_init(&af, AUFMT_S16LE, out.data(), FRAME,
				     RATE, 1);
			aurecv_player_write(&af, audio_rx(b));
		}
		total += thread_cpu_ns() - t0;
		n++;
	}
	state.counters["cpu_ms"] = total / n / 1e6;
	if (g_floor_ns > 0)
		state.counters["x_floor"] = total / n / g_floor_ns;

	mem_deref(a);
	mem_deref(b);
	tap_set_consumer(0, nullptr);
	audio_media_unload_all();
	libre_close();
}
BENCHMARK(BM_OpusStreamPairPerSecond)->Unit(benchmark::kMillisecond)
	->Iterations(40);

void BM_PlayerLongestLockWait(benchmark::State &state)
{
	struct aurecv *rx = nullptr;
	struct aurecv_prm prm = {RATE, 1, 20, 20, 400};
	aurecv_alloc(&rx, &prm);
	auto v = voice();
	double worst_us = 0;

	for (auto _ : state) {
		std::atomic<bool> run{true};
		std::thread core([&]() {
			size_t f = 0;
			while (run) {
				aurecv_push_pcm(rx, &v[(f % FRAMES) * FRAME],
						FRAME, RATE, 1);
				f++;
			}
		});
		std::vector<int16_t> out(FRAME);
		for (int i = 0; i < 2000; i++) {
			struct auframe af;
			auframe_init(&af, AUFMT_S16LE, out.data(), FRAME,
				     RATE, 1);
			auto t0 = std::chrono::steady_clock::now();
			aurecv_fill_frame(rx, &af);
			auto dt = std::chrono::duration<double, std::micro>(
				std::chrono::steady_clock::now() - t0).count();
			worst_us = std::max(worst_us, dt);
		}
		run = false;
		core.join();
	}
	state.counters["max_fill_us"] = worst_us;
	aurecv_deref(rx);
}
BENCHMARK(BM_PlayerLongestLockWait)->Iterations(5)->UseRealTime();

/* With a receive engine the player takes the buffer mutex waiting, while
 * the core thread inserts packets under it */
int eng_alloc(void **ep, const struct aucodec *, uint8_t, void *)
{
	static int e;
	*ep = &e;
	return 0;
}
void eng_free(void *) {}
int eng_insert(void *, const struct rtp_header *, const uint8_t *p,
	       size_t len)
{
	/* about the work of a jitter-buffer insert */
	volatile uint32_t h = 0;
	for (size_t i = 0; i < 2000; i++)
		h = h * 31 + (uint32_t)i;
	return 0;
}
int eng_read(void *, int16_t *v, size_t *n, uint32_t *srate, uint8_t *ch)
{
	memset(v, 0, 480 * 2);
	*n = 480;
	*srate = RATE;
	*ch = 1;
	return 0;
}
const struct RecvEngineHook eng = {eng_alloc, eng_free, eng_insert,
				   eng_read, nullptr, nullptr, nullptr};

void BM_PlayerLongestLockWaitWithEngine(benchmark::State &state)
{
	static struct aucodec fake = {LE_INIT, NULL, "X", 48000, 48000, 1, 1,
				      NULL, NULL, NULL, NULL, NULL, NULL,
				      NULL, NULL};
	struct aurecv *rx = nullptr;
	struct aurecv_prm prm = {RATE, 1, 20, 20, 400};
	aurecv_alloc(&rx, &prm);
	aurecv_set_engine_hook(&eng);
	aurecv_decoder_set(rx, &fake, 96, nullptr);
	aurecv_set_engine_hook(nullptr);
	double worst_us = 0;

	for (auto _ : state) {
		std::atomic<bool> run{true};
		std::thread core([&]() {
			struct rtp_header hdr;
			memset(&hdr, 0, sizeof(hdr));
			hdr.pt = 96;
			while (run) {
				hdr.ts += 960;
				aurecv_receive(rx, &hdr, nullptr, 0);
			}
		});
		std::vector<int16_t> out(FRAME);
		for (int i = 0; i < 2000; i++) {
			struct auframe af;
			auframe_init(&af, AUFMT_S16LE, out.data(), FRAME,
				     RATE, 1);
			auto t0 = std::chrono::steady_clock::now();
			aurecv_fill_frame(rx, &af);
			auto dt = std::chrono::duration<double, std::micro>(
				std::chrono::steady_clock::now() - t0).count();
			worst_us = std::max(worst_us, dt);
		}
		run = false;
		core.join();
	}
	state.counters["max_fill_us"] = worst_us;
	aurecv_deref(rx);
}
BENCHMARK(BM_PlayerLongestLockWaitWithEngine)->Iterations(5)->UseRealTime();

}
