/**
 * @file bench_neteq_jitter_curve.cc  End-to-end delay of the jitter buffer
 * against uniform network jitter of 0, 20, 40, 80 and 160 ms (20 s of
 * simulated 8 kHz speech each, base network delay 30 ms).
 */
#include "neteq_sim.h"

#include <benchmark/benchmark.h>

using namespace orkiv::neteq::sim;

static void BM_DelayVsJitter(benchmark::State &state)
{
	Scenario s;
	s.name = "jitter";
	s.jitter_ms = static_cast<double>(state.range(0));
	s.jitter = s.jitter_ms > 0 ? Jitter::kUniform : Jitter::kNone;
	s.duration_s = 20;
	Report r;
	for (auto _ : state)
		r = Run(s);
	state.counters["mean_delay_ms"] = r.mean_delay_ms;
	state.counters["final_target_ms"] =
	    r.target_per_second.empty() ? -1 : r.target_per_second.back();
	state.counters["expand_pct"] = r.expand_pct;
	state.counters["accelerate_pct"] = r.accelerate_pct;
	state.counters["preemptive_pct"] = r.preemptive_pct;
	state.counters["mos"] = r.mos;
}
BENCHMARK(BM_DelayVsJitter)
    ->Arg(0)
    ->Arg(20)
    ->Arg(40)
    ->Arg(80)
    ->Arg(160)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
