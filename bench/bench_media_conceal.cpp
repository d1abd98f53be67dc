// links: orkiv_sipmedia
/**
 * @file bench_media_conceal.cpp  CPU of the player side's underrun
 * concealment per 20 ms frame at 48 kHz mono: the first frame of an
 * underrun (pitch search and loop), a later frame, the feed of a real frame
 * with its cross-fade, and one pitch search alone.
 */
#include <benchmark/benchmark.h>

#include <math.h>
#include <vector>

#include <re.h>
#include "audio/conceal.h"

namespace {

enum { RATE = 48000, FRAME = 960 };

std::vector<int16_t> voice(size_t n)
{
	std::vector<int16_t> v(n);
	for (size_t i = 0; i < n; i++) {
		double t = (double)i / (double)RATE;
		v[i] = (int16_t)(5000 * sin(2 * M_PI * 140 * t) +
				 2500 * sin(2 * M_PI * 280 * t + 0.3) +
				 900 * sin(2 * M_PI * 1130 * t));
	}
	return v;
}

void BM_ConcealFirstFillFrame(benchmark::State &state)
{
	struct conceal *c = nullptr;
	conceal_alloc(&c, RATE, 1);
	auto v = voice(FRAME * 3);
	std::vector<int16_t> out(FRAME);
	for (auto _ : state) {
		state.PauseTiming();
		conceal_feed(c, v.data(), v.size());   /* ends any concealment */
		state.ResumeTiming();
		conceal_fill(c, out.data(), out.size());
		benchmark::DoNotOptimize(out.data());
	}
	mem_deref(c);
}
BENCHMARK(BM_ConcealFirstFillFrame);

void BM_ConcealLaterFillFrame(benchmark::State &state)
{
	struct conceal *c = nullptr;
	conceal_alloc(&c, RATE, 1);
	auto v = voice(FRAME * 3);
	std::vector<int16_t> out(FRAME);
	for (auto _ : state) {
		state.PauseTiming();
		conceal_feed(c, v.data(), v.size());
		conceal_fill(c, out.data(), out.size());
		state.ResumeTiming();
		/* 20-40 ms: three periods, fading */
		conceal_fill(c, out.data(), out.size());
		benchmark::DoNotOptimize(out.data());
	}
	mem_deref(c);
}
BENCHMARK(BM_ConcealLaterFillFrame);

void BM_ConcealFeedFrame(benchmark::State &state)
{
	struct conceal *c = nullptr;
	conceal_alloc(&c, RATE, 1);
	auto v = voice(FRAME * 3);
	std::vector<int16_t> out(FRAME), in(v.begin(), v.begin() + FRAME);
	conceal_feed(c, v.data(), v.size());
	for (auto _ : state) {
		state.PauseTiming();
		conceal_fill(c, out.data(), out.size());
		in.assign(v.begin(), v.begin() + FRAME);
		state.ResumeTiming();
		conceal_feed(c, in.data(), in.size());  /* with cross-fade */
		benchmark::DoNotOptimize(in.data());
	}
	mem_deref(c);
}
BENCHMARK(BM_ConcealFeedFrame);

void BM_ConcealSteadyFeedFrame(benchmark::State &state)
{
	struct conceal *c = nullptr;
	conceal_alloc(&c, RATE, 1);
	auto v = voice(FRAME);
	for (auto _ : state) {
		conceal_feed(c, v.data(), v.size());   /* history only */
		benchmark::DoNotOptimize(v.data());
	}
	mem_deref(c);
}
BENCHMARK(BM_ConcealSteadyFeedFrame);

void BM_ConcealPitchSearch(benchmark::State &state)
{
	struct conceal *c = nullptr;
	conceal_alloc(&c, RATE, 1);
	auto v = voice(FRAME * 3);
	conceal_feed(c, v.data(), v.size());
	for (auto _ : state)
		benchmark::DoNotOptimize(conceal_pitch(c));
	mem_deref(c);
}
BENCHMARK(BM_ConcealPitchSearch);

}
