// links: orkiv_sipmedia
/**
 * @file bench_menc_stream.cpp  CPU of one Opus stream pair per second of
 * audio (50 frames: source path, encode, RTP over UDP on 127.0.0.1,
 * reception, decode, 50 played frames), in plain RTP and with SRTP
 * (AES_CM_128_HMAC_SHA1_80 both ways); the secure run reports its ratio to
 * the plain one as "x_plain".
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <math.h>
#include <string.h>
#include <time.h>
#include <string>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "bench_audio_util.h"
#include "menc/menc.h"

namespace {

using namespace bench;

// Packets that reached the receiving side in the current iteration. BM_OpusPairPerSecond clears it
// before each send and tap_rx counts it up to FRAMES.
std::atomic<int> g_rx;
int tap_alloc(void **stp, struct audio *, void *)
{
	*stp = mem_zalloc(1, NULL);
	return 0;
}
// Ends re_main once all packets of the iteration are in. The test is >= so that a packet beyond
// the count still cancels the loop.
void tap_rx(void *, const struct rtp_header *, const uint8_t *, size_t)
{
	if (++g_rx >= FRAMES)
		re_cancel();
}
const struct AudioTapHook counter = {tap_alloc, tap_rx, nullptr, nullptr,
				     nullptr, nullptr, nullptr};

// Carries SDP crypto attributes from one side to the other: h collects them as the encoder's
// handler, and rsdp presents them as what the peer received.
struct Attrs {
	std::vector<std::string> crypto;
	std::vector<const char *> cv;
	struct menc_rsdp r;
	static int h(const char *name, const char *value, void *arg)
	{
		if (!strcmp(name, "crypto"))
			((Attrs *)arg)->crypto.push_back(value);
		return 0;
	}
	const struct menc_rsdp *rsdp(const char *proto)
	{
		// Rebuilt on each call because growing or resizing crypto can move the strings. The
		// returned r points into cv and crypto, so it holds only while this object lives and stays
		// unchanged.
		cv.clear();
		for (auto &c : crypto)
			cv.push_back(c.c_str());
		r = {proto, cv.data(), cv.size(), nullptr, nullptr};
		return &r;
	}
};

// CPU time per iteration of the plain run, kept for the secure run. It stays 0 when the secure run
// is selected alone, and x_plain is then left out.
double g_plain_ns;

void BM_OpusPairPerSecond(benchmark::State &state)
{
	const bool secure = state.range(0) != 0;
	libre_init();
	if (audio_media_load_all(nullptr)) {
		state.SkipWithError("media modules");
		return;
	}
	// All 50 frames are sent before the first one is played, so the receive buffer has to hold 50
	// x 20 ms = 1000 ms at once.
	audio_config()->buf_max_ms = 2000;
	tap_set_consumer(0, &counter);

	struct audio *a = nullptr, *b = nullptr;
	struct menc_media *ma = nullptr, *mb = nullptr;
	struct audio_prm prm;
	memset(&prm, 0, sizeof(prm));
	sa_set_str(&prm.laddr, "127.0.0.1", 0);
	prm.rtcp_mux = true;
	audio_alloc(&a, &prm, nullptr, nullptr, nullptr);
	audio_alloc(&b, &prm, nullptr, nullptr, nullptr);
	const aucodec *ac = aucodec_find("opus", 0, 0);
	if (!ac) {
		state.SkipWithError("no opus");
		return;
	}
	for (audio *x : {a, b}) {
		audio_encoder_set(x, ac, 111, nullptr);
		audio_decoder_set(x, ac, 111, nullptr);
	}
	audio_set_raddr(a, stream_local(audio_strm(b)), nullptr);

	if (secure) {
		Attrs off, ans;
		menc_media_alloc(&ma, MENC_SRTP_MAND, audio_strm(a), true,
				 nullptr, nullptr);
		menc_media_alloc(&mb, MENC_SRTP_MAND, audio_strm(b), true,
				 nullptr, nullptr);
		menc_media_offer(ma, Attrs::h, &off);
		// Leaves only the first offered suite, so the answer cannot settle on another one.
		off.crypto.resize(1);
		menc_media_answer(mb, off.rsdp("RTP/SAVP"), Attrs::h, &ans);
		menc_media_answered(ma, ans.rsdp("RTP/SAVP"));
		menc_media_start(ma, stream_local(audio_strm(b)), nullptr);
		menc_media_start(mb, stream_local(audio_strm(a)), nullptr);
	}

	auto v = voice();
	std::vector<int16_t> frame(FRAME), out(FRAME);
	double total = 0;
	int64_t n = 0;
	for (auto _ : state) {
		// Cleared before sending, or packets of the previous iteration would end the wait early.
		g_rx = 0;
		double t0 = thread_cpu_ns();
		send_frames(a, v, frame);
		struct tmr guard;   /* a lost packet must not hang the run */
		tmr_init(&guard);
		tmr_start(&guard, 2000, [](void *) { re_cancel(); }, nullptr);
		re_main(nullptr);   /* until the 50 packets are in */
		tmr_cancel(&guard);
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
	if (!secure)
		g_plain_ns = total / n;
	else if (g_plain_ns > 0)
		state.counters["x_plain"] = total / n / g_plain_ns;
	if (secure) {
		struct menc_stats st;
		menc_media_stats(mb, &st);
		state.counters["rx_unprotected"] = st.rx_unprotected;
	}

	// Both are still null after a plain run, which mem_deref accepts. They go before the audio
	// objects whose streams they were set up on.
	mem_deref(ma);
	mem_deref(mb);
	mem_deref(a);
	mem_deref(b);
	tap_set_consumer(0, nullptr);
	audio_media_unload_all();
	libre_close();
}
// Arg 0 runs first so that g_plain_ns is set when the secure run divides by it.
BENCHMARK(BM_OpusPairPerSecond)->Arg(0)->Arg(1)
	->Unit(benchmark::kMillisecond)->Iterations(60);

}
