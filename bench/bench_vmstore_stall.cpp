// links: orkiv_core_internal
/**
 * @file bench_vmstore_stall.cpp  Greeting drafts: the draft filter on 120 s
 * of 48 kHz voice and the import of a 240 s 96 kHz stereo WAV, alone and
 * as event-loop stall of the core thread during an established call
 * (bench/stall_harness.h). "DraftFilter" rows run the filter on the core
 * thread (what it would cost there); "DraftJob" and "Import" go the
 * product's way, on a job thread, and wait for its end.
 *
 * Counters of the stall rows: stall_max_ms, stall_p99_ms, stall_mean_ms
 * (lateness of the 10 ms probe timer while the command ran); "Idle" gives
 * the floor of the same call with nothing else to do.
 */
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <string>
#include <thread>
#include <vector>
#include "core_int.h"
#include "vmstore/vmstore.h"
#include "vmstore/vmstore_int.h"
#include "stall_harness.h"


namespace {

std::vector<int16_t> voice120;
std::string import_path;

/* Voice-like: two partials under a slow swell */
int16_t voice(size_t i, double rate)
{
	const double t = (double)i / rate;

	return (int16_t)(9000 * (0.6 + 0.4 * sin(2 * M_PI * 3 * t)) *
			 (0.7 * sin(2 * M_PI * 440 * t) +
			  0.3 * sin(2 * M_PI * 1250 * t)));
}

void make_voice(void)
{
	if (!voice120.empty())
		return;
	voice120.resize(120 * 48000);
	for (size_t i = 0; i < voice120.size(); i++)
		voice120[i] = voice(i, 48000);
}

/* 240 s at 96 kHz stereo: silence, 100 s of voice, silence */
void write_import(const std::string &path)
{
	const uint32_t rate = 96000, frames = 240 * rate;
	const uint32_t bytes = frames * 4;
	uint8_t h[44] = {0};
	auto put = [&h](int at, uint32_t v, int n) {
		for (int i = 0; i < n; i++)
			h[at + i] = (uint8_t)(v >> (8 * i));
	};
	FILE *f = fopen(path.c_str(), "wb");

	if (!f)
		abort();
	memcpy(h, "RIFF", 4);
	put(4, 36 + bytes, 4);
	memcpy(h + 8, "WAVEfmt ", 8);
	put(16, 16, 4);
	put(20, 1, 2);
	put(22, 2, 2);
	put(24, rate, 4);
	put(28, rate * 4, 4);
	put(32, 4, 2);
	put(34, 16, 2);
	memcpy(h + 36, "data", 4);
	put(40, bytes, 4);
	fwrite(h, 1, 44, f);

	std::vector<int16_t> sec(2 * rate);
	for (uint32_t s = 0; s < 240; s++) {
		for (uint32_t i = 0; i < rate; i++) {
			const int16_t v = s >= 70 && s < 170 ?
				voice((size_t)s * rate + i, rate) : 0;
			sec[2 * i] = v;
			sec[2 * i + 1] = (int16_t)(v / 2);
		}
		fwrite(sec.data(), 2, sec.size(), f);
	}
	fclose(f);
}

int cmd_filter(const struct odict *params, struct odict **resultp,
	       const char **codep)
{
	(void)params; (void)resultp; (void)codep;
	return vmstore_prepare_draft(voice120.data(), voice120.size(), 48000);
}

int64_t job_cmd;

void job_done(int err, int16_t *draft, size_t count, void *arg)
{
	(void)count; (void)arg;
	mem_deref(draft);
	core_result_emit(job_cmd, err, NULL, NULL);
}

/* The recording's path: the samples handed to a draft job */
int cmd_filter_job(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	int16_t *x = (int16_t *)mem_alloc(voice120.size() * 2, NULL);
	int err;
	(void)resultp; (void)codep;

	if (!x)
		return ENOMEM;
	memcpy(x, voice120.data(), voice120.size() * 2);
	err = vmstore_job_start(x, voice120.size(), 48000, NULL, 1, false,
				job_done, NULL);
	if (err) {
		mem_deref(x);
		return err;
	}
	job_cmd = cmd_id(params);
	return CMD_ANSWER_LATER;
}

const struct cmd_row rows[] = {
	{"bench.vm_filter", cmd_filter},
	{"bench.vm_filter_job", cmd_filter_job},
};
struct CommandTable tbl;

void prepare(const std::string &dir)
{
	make_voice();
	import_path = dir + "/import-240s-96k-stereo.wav";
	write_import(import_path);
}

StallHarness &harness()
{
	return StallHarness::get(prepare, &tbl, rows, 2);
}

void measure(benchmark::State &state, const std::string &cmd)
{
	harness().measure(state, cmd);
}

/* The filter alone, on this thread */
void BM_DraftFilter120s48k(benchmark::State &state)
{
	make_voice();
	for (auto _ : state) {
		if (vmstore_prepare_draft(voice120.data(), voice120.size(),
					  48000))
			state.SkipWithError("no draft");
	}
	state.counters["samples_in"] = (double)voice120.size();
}

void BM_StallIdleCall(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"log.level\",\"level\":\"warn\"}");
}

void BM_StallDraftFilter120s48k(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"bench.vm_filter\"}");
}

void BM_StallDraftJob120s48k(benchmark::State &state)
{
	measure(state, "{\"cmd\":\"bench.vm_filter_job\"}");
}

void BM_StallImport240s96kStereo(benchmark::State &state)
{
	harness();
	measure(state, "{\"cmd\":\"voicemail.greeting_import\",\"file\":\"" +
		import_path + "\"}");
}

}  // namespace

BENCHMARK(BM_DraftFilter120s48k)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallIdleCall)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallDraftFilter120s48k)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallDraftJob120s48k)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallImport240s96kStereo)->Iterations(5)->Unit(benchmark::kMillisecond);
