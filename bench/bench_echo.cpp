// links: orkiv_core_internal
/**
 * @file bench_echo.cpp  CPU of the echo glue per 10 ms block at 48 kHz,
 * mono and stereo: one far-end block rendered and one near-end block
 * processed with echo cancellation, noise suppression and automatic gain;
 * and the near user talking alone with the gain off and on (the gain and
 * its voice decision: the library's older voice detector, the noise floor
 * and the canceller's state).
 */
#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "echo/echo.h"
#include "../tests/sipmedia/speech_synth.h"

namespace {

void BM_EchoBlock10ms(benchmark::State &state)
{
	const uint8_t ch = (uint8_t)state.range(0);
	const size_t n = 480 * ch;
	(void)libre_init();
	echo_enable(true, true, true);
	echo_set_levels(2, true);
	void *st = nullptr;
	(void)echo_alloc(&st, nullptr);

	auto far = synth::speech(48000, 48000 * 2, 1);
	std::vector<int16_t> farv(far.size() * ch), mic(far.size() * ch);
	for (size_t i = 0; i < far.size(); i++)
		for (size_t c = 0; c < ch; c++) {
			farv[i * ch + c] = far[i];
			mic[i * ch + c] = i >= 1920 ? far[i - 1920] / 2 : 0;
		}

	size_t off = 0;
	std::vector<int16_t> blk(n), ren(n);
	for (auto _ : state) {
		if (off + n > mic.size())
			off = 0;
		memcpy(ren.data(), &farv[off], n * 2);
		memcpy(blk.data(), &mic[off], n * 2);
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, ren.data(), n, 48000, ch);
		echo_render(st, &af);
		auframe_init(&af, AUFMT_S16LE, blk.data(), n, 48000, ch);
		echo_capture(st, &af);
		off += n;
	}
	mem_deref(st);
	echo_disable();
	libre_close();
}
BENCHMARK(BM_EchoBlock10ms)->Arg(1)->Arg(2)->ArgName("channels")
	->Unit(benchmark::kMicrosecond);

void BM_EchoNearSpeech10ms(benchmark::State &state)
{
	const bool gain = state.range(0) != 0;
	const size_t n = 480;
	(void)libre_init();
	echo_enable(true, true, true);
	echo_set_levels(1, gain);
	void *st = nullptr;
	(void)echo_alloc(&st, nullptr);

	auto near = synth::speech(48000, 48000 * 4, 5);
	std::vector<int16_t> silent(n, 0), blk(n);
	size_t off = 0;
	for (auto _ : state) {
		if (off + n > near.size())
			off = 0;
		memcpy(blk.data(), &near[off], n * 2);
		for (auto &v : blk)
			v = (int16_t)(v / 10);
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, silent.data(), n, 48000, 1);
		echo_render(st, &af);
		auframe_init(&af, AUFMT_S16LE, blk.data(), n, 48000, 1);
		echo_capture(st, &af);
		off += n;
	}
	mem_deref(st);
	echo_disable();
	libre_close();
}
BENCHMARK(BM_EchoNearSpeech10ms)->Arg(0)->Arg(1)->ArgName("gain")
	->Unit(benchmark::kMicrosecond);

}
