// orkiv_core_internal: one endpoint listing on the core thread (PulseAudio, fake file)
/**
 * @file bench_audiodev_list.cpp  The core-thread stall of one endpoint
 *                                listing
 *
 * The device watcher reads the endpoint list every 1.2 s and the "auto"
 * noise-reduction rule at every established call, both on the core
 * thread. BM_PulseListing measures one whole listing (connect, server
 * info, sources, sinks, disconnect) against the server the environment
 * names; it is skipped when none answers. bench/bench_audio_devices.py
 * starts a private server with extra devices and runs this program.
 * p50_ms and p99_ms are the percentiles of the single listings.
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>
#include <re.h>
#include "audiodev/mixer.h"


static void percentiles(benchmark::State &state, std::vector<double> &ms)
{
	if (ms.empty())
		return;

	std::sort(ms.begin(), ms.end());
	state.counters["p50_ms"] = ms[ms.size() / 2];
	state.counters["p99_ms"] = ms[std::min(ms.size() - 1,
					       ms.size() * 99 / 100)];
}


static void run(benchmark::State &state, int (*list)(struct MixerList **))
{
	std::vector<double> ms;
	size_t endpoints = 0;

	(void)libre_init();

	for (auto _ : state) {
		struct MixerList *ml = NULL;
		const auto t0 = std::chrono::steady_clock::now();
		const int err = list(&ml);
		const auto t1 = std::chrono::steady_clock::now();

		if (err) {
			state.SkipWithError("no endpoint list (no PulseAudio "
					    "server: run bench/"
					    "bench_audio_devices.py)");
			break;
		}
		endpoints = list_count(&ml->endpoints);
		mem_deref(ml);
		ms.push_back(std::chrono::duration<double, std::milli>(
				     t1 - t0).count());
	}

	state.counters["endpoints"] = (double)endpoints;
	percentiles(state, ms);
	libre_close();
}


static void BM_PulseListing(benchmark::State &state)
{
	run(state, mixer_pulse_list);
}
BENCHMARK(BM_PulseListing)->Unit(benchmark::kMillisecond)->Iterations(200);


static std::string fake_path;

static int fake_list(struct MixerList **mlp)
{
	return mixer_fake_list(mlp, fake_path.c_str());
}


/* A fake file with 8 sources and 8 sinks, for comparison */
static void BM_FakeListing(benchmark::State &state)
{
	std::string text = "{\"driver\":\"fake\",\"default_source\":\"in0\","
		"\"sources\":[";
	FILE *f;

	for (int i = 0; i < 8; i++)
		text += std::string(i ? "," : "") + "{\"name\":\"in" +
			std::to_string(i) + "\",\"form_factor\":\"headset\","
			"\"bus\":\"usb\"}";
	text += "],\"sinks\":[";
	for (int i = 0; i < 8; i++)
		text += std::string(i ? "," : "") + "{\"name\":\"out" +
			std::to_string(i) + "\"}";
	text += "]}";

	fake_path = "/tmp/orkiv-bench-mixer-" + std::to_string(getpid()) +
		".json";
	f = fopen(fake_path.c_str(), "w");
	if (!f) {
		state.SkipWithError("cannot write the fake file");
		return;
	}
	fputs(text.c_str(), f);
	fclose(f);

	run(state, fake_list);
	remove(fake_path.c_str());
}
BENCHMARK(BM_FakeListing)->Unit(benchmark::kMicrosecond);
