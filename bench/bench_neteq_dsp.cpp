// links: orkiv_neteq
/**
 * @file bench_neteq_dsp.cpp  Cost of the jitter buffer's hot kernels at
 * 48 kHz: the auto-shifted cross-correlation and the 4 kHz down-sampling
 * used by concealment and time stretching, and packet-buffer insertion
 * with 200 packets held.
 */
#include "base/environment.h"
#include "neteq/signal_helpers.h"
#include "neteq/packet_buffer.h"
#include "neteq/statistics_calculator.h"
#include "neteq/tick_timer.h"
#include "spl/signal_processing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace orkiv::neteq;

namespace
{

std::vector<int16_t> Speechish(size_t n)
{
	std::vector<int16_t> v(n);
	std::mt19937 rng(3);
	std::normal_distribution<double> noise(0, 300);
	for (size_t i = 0; i < n; i++) {
		double t = double(i) / 48000.0;
		v[i] = static_cast<int16_t>(
		    6000 * std::sin(2 * M_PI * 180 * t) +
		    2500 * std::sin(2 * M_PI * 540 * t) + noise(rng));
	}
	return v;
}

/* Expand's pitch search at 48 kHz: 60 lags over a 256-sample window. */
void BM_CrossCorrelationAutoShift48k(benchmark::State &state)
{
	std::vector<int16_t> sig = Speechish(1536);
	std::vector<int32_t> cc(60);
	const int16_t *s1 = sig.data() + 1536 - 256;
	for (auto _ : state) {
		int shift = SignalHelpers::CrossCorrelationAutoShift(
		    s1, s1 - 60, 256, 60, -1, cc.data());
		benchmark::DoNotOptimize(shift);
		benchmark::DoNotOptimize(cc.data());
	}
}
BENCHMARK(BM_CrossCorrelationAutoShift48k);

/* The raw kernel on the same sizes. */
void BM_SplCrossCorrelation48k(benchmark::State &state)
{
	std::vector<int16_t> sig = Speechish(1536);
	std::vector<int32_t> cc(60);
	const int16_t *s1 = sig.data() + 1536 - 256;
	for (auto _ : state) {
		spl::CrossCorrelation(cc.data(), s1, s1 - 60, 256, 60, 4, -1);
		benchmark::DoNotOptimize(cc.data());
	}
}
BENCHMARK(BM_SplCrossCorrelation48k);

/* 30 ms at 48 kHz (1440 samples) down to 4 kHz (120 samples). */
void BM_Downsample4kHz48k(benchmark::State &state)
{
	std::vector<int16_t> sig = Speechish(1440);
	std::vector<int16_t> out(110);
	for (auto _ : state) {
		int r = SignalHelpers::Downsample4kHz(sig.data(), sig.size(),
						      out.size(), 48000, true,
						      out.data());
		benchmark::DoNotOptimize(r);
		benchmark::DoNotOptimize(out.data());
	}
}
BENCHMARK(BM_Downsample4kHz48k);

Packet MakePacket(uint32_t ts, uint16_t seq)
{
	Packet p;
	p.timestamp = ts;
	p.sequence_number = seq;
	p.payload_type = 111;
	p.payload.assign(80, 0x55);
	return p;
}

/* Steady state at 200 packets: one in-order insertion into a buffer that
 * holds 199 (capacity 200), then the oldest packet leaves for decoding.
 * The packet's construction (an 80-byte payload) is part of the cost. */
void BM_PacketBufferInsertAt200(benchmark::State &state)
{
	TickTimer timer;
	StatisticsCalculator stats(&timer);
	PacketBuffer buffer(EmptyFieldTrials(), 200, &timer, &stats);
	uint32_t ts = 0;
	uint16_t seq = 0;
	for (int i = 0; i < 199; i++, ts += 960, seq++)
		buffer.InsertPacket(MakePacket(ts, seq), 960, 48000, 100);
	for (auto _ : state) {
		int r =
		    buffer.InsertPacket(MakePacket(ts, seq), 960, 48000, 100);
		benchmark::DoNotOptimize(r);
		auto p = buffer.GetNextPacket();
		benchmark::DoNotOptimize(p);
		ts += 960;
		seq++;
	}
}
BENCHMARK(BM_PacketBufferInsertAt200);

/* Filling an empty buffer with 200 packets, 1 in 10 arriving late by
 * three packets; reported per insertion. */
void BM_PacketBufferFill200(benchmark::State &state)
{
	TickTimer timer;
	StatisticsCalculator stats(&timer);
	std::vector<uint32_t> order(200);
	for (uint32_t i = 0; i < 200; i++)
		order[i] = i;
	for (uint32_t i = 10; i < 200; i += 10)
		std::swap(order[i], order[i - 3]);
	for (auto _ : state) {
		PacketBuffer buffer(EmptyFieldTrials(), 200, &timer, &stats);
		for (uint32_t i : order)
			buffer.InsertPacket(MakePacket(i * 960, uint16_t(i)),
					    960, 48000, 100);
		benchmark::DoNotOptimize(buffer.NumPacketsInBuffer());
	}
	state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_PacketBufferFill200);

} // namespace
