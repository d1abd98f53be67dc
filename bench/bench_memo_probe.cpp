/* Layer: orkiv_core_internal. Voice clips and the delay probe: time to
   write and read back a 15 s clip, and the cost per 20 ms frame of the
   clip and probe tap members on the media threads.

     build/bin/bench_memo_probe
*/
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "memo/memo_int.h"
#include "probe/probe_int.h"

namespace {

std::vector<int16_t> voices(size_t frames)
{
	std::vector<int16_t> v(frames * 2);
	for (size_t i = 0; i < frames; i++) {
		v[2 * i] = (int16_t)(6000 * sin(2 * M_PI * 500 * i / 16000.0) +
				     (int)(i * 7919 % 800) - 400);
		v[2 * i + 1] = (int16_t)(6000 * sin(2 * M_PI * 700 * i /
						    16000.0));
	}
	return v;
}

std::string tmp_path()
{
	return "/tmp/bench-memo-" + std::to_string(getpid()) + ".opus";
}

} // namespace


/* Encode and write a full clip (240000 stereo frames at 16 kHz) */
static void BM_MemoWriteClip15s(benchmark::State &state)
{
	auto v = voices(MEMO_CLIP_FRAMES);
	std::string path = tmp_path();

	for (auto _ : state) {
		if (memo_write_clip(path.c_str(), v.data(), MEMO_CLIP_FRAMES))
			state.SkipWithError("write failed");
	}
	(void)remove(path.c_str());
}
BENCHMARK(BM_MemoWriteClip15s)->Unit(benchmark::kMillisecond);


/* Read a full clip back as one voice */
static void BM_MemoReadClip15s(benchmark::State &state)
{
	auto v = voices(MEMO_CLIP_FRAMES);
	std::string path = tmp_path();
	std::vector<int16_t> out;

	(void)memo_write_clip(path.c_str(), v.data(), MEMO_CLIP_FRAMES);
	for (auto _ : state) {
		if (memo_read_clip(path.c_str(), "them", out))
			state.SkipWithError("read failed");
	}
	(void)remove(path.c_str());
}
BENCHMARK(BM_MemoReadClip15s)->Unit(benchmark::kMillisecond);


/* Resample and interleave one direction of 15 s at 48 kHz */
static void BM_MemoResample15s(benchmark::State &state)
{
	std::vector<int16_t> in(MEMO_CAPTURE_MAX, 1000);
	std::vector<int16_t> out(MEMO_CLIP_FRAMES);

	for (auto _ : state)
		benchmark::DoNotOptimize(memo_resample(in, 48000, out.data()));
}
BENCHMARK(BM_MemoResample15s)->Unit(benchmark::kMicrosecond);


/* One 20 ms 48 kHz mono frame through the clip tap: captured after
   processing and played, while a capture runs (arg 1) or not (arg 0) */
static void BM_MemoTapPerFrame(benchmark::State &state)
{
	void *st = NULL;
	std::vector<int16_t> v(960, 1234);
	struct auframe af;

	(void)memo_tap_alloc(&st, NULL, NULL);
	struct memo_stream *ms = (struct memo_stream *)st;
	auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), 48000, 1);
	size_t n = 0;

	for (auto _ : state) {
		/* restart before the 15 s buffers fill */
		if (state.range(0) && n++ % 700 == 0) {
			std::vector<int16_t> a, b;
			uint32_t ra, rb;
			state.PauseTiming();
			memo_stream_take(ms, a, &ra, b, &rb);
			(void)memo_stream_start(ms);
			state.ResumeTiming();
		}
		memo_tap_captured(ms, &af, true);
		memo_tap_played(ms, &af);
	}
	mem_deref(ms);
}
BENCHMARK(BM_MemoTapPerFrame)->Arg(0)->Arg(1);


/* One 20 ms 48 kHz mono frame through the probe tap: the beep written
   into the capture and the Goertzel detector on the played frame */
static void BM_ProbeTapPerFrame(benchmark::State &state)
{
	void *st = NULL;
	std::vector<int16_t> cap(960, 0), play(960);
	struct auframe ac, ap;

	for (size_t i = 0; i < play.size(); i++)
		play[i] = (int16_t)(3000 * sin(2 * M_PI * 700 * i / 48000.0));
	(void)probe_tap_alloc(&st, NULL, NULL);
	struct probe_stream *ps = (struct probe_stream *)st;
	probe_stream_start(ps);
	auframe_init(&ac, AUFMT_S16LE, cap.data(), cap.size(), 48000, 1);
	auframe_init(&ap, AUFMT_S16LE, play.data(), play.size(), 48000, 1);

	for (auto _ : state) {
		probe_tap_captured(ps, &ac, true);
		probe_tap_played(ps, &ap);
	}
	mem_deref(ps);
}
BENCHMARK(BM_ProbeTapPerFrame);
