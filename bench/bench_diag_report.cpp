// links: orkiv_core_internal
/**
 * @file bench_diag_report.cpp  Report bundles: the redaction filter's
 * speed, and the event-loop stall of the core thread while "diag.report"
 * bundles three 32 MiB logs (ZIP and gzip) during an established call
 * (bench/stall_harness.h). The report is built on a thread of its own; the
 * stall row shows what is left on the core thread. "Idle" gives the floor
 * of the same call with nothing else to do. The support report's own case:
 * the seven log files the application bundles, each at its rotation size
 * (8 MiB), written as a ZIP and as a gzip bundle, timed from the command
 * to its result.
 *
 * Counters: MB/s of the redaction (bytes_per_second); stall_max_ms,
 * stall_p99_ms, stall_mean_ms of the stall rows; zip_mib and gz_mib, the
 * sizes of the two bundles of the seven-file report.
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "core_int.h"
#include "runtime/logfile.h"
#include "stall_harness.h"


namespace {

std::string dir_path;
std::string report_cmd;
std::string seven_cmd;

/* Log-like text: SIP trace lines, now and then a secret */
std::string log_text(size_t size)
{
	static const char *const lines[] = {
		"2026-12-14 02:11:38.120 info sip: REGISTER sip:orkiv.test "
		"SIP/2.0 Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK77\n",
		"2026-12-14 02:11:38.121 debug audio: rx 50 packets, jitter "
		"3 ms, lost 0, buffer 60 ms (2 underruns)\n",
		"2026-12-14 02:11:38.122 info prov: config r42 applied "
		"{\"password\":\"abc123\",\"user\":\"alice\"}\n",
		"Authorization: Digest username=\"alice\", response=\"ff00\"\n",
	};
	std::string s;

	s.reserve(size);
	for (size_t i = 0; s.size() < size; i++)
		s += lines[i % 7 == 6 ? 2 + i % 2 : i % 2];
	s.resize(size);
	return s;
}


void prepare(const std::string &dir)
{
	const std::string text = log_text(32u << 20);
	std::string files;

	dir_path = dir;
	for (int i = 0; i < 3; i++) {
		const std::string path = dir + "/core" + std::to_string(i) +
			".log";
		FILE *f = fopen(path.c_str(), "wb");

		if (!f || fwrite(text.data(), 1, text.size(), f) !=
		    text.size())
			abort();
		fclose(f);
		files += (i ? ",\"" : "\"") + path + "\"";
	}

	report_cmd = "{\"cmd\":\"diag.report\",\"files\":[" + files +
		"],\"info\":{\"app_version\":\"1.0\"},\"zip\":\"" + dir +
		"/r.zip\",\"gz\":\"" + dir + "/r.gz\"}";

	/* The support report: every log file at its rotation size */
	static const char *const names[] = {
		"orkiv.log", "orkiv.log.1", "core.log", "core.log.1",
		"core.log.2", "sip-trace.log", "sip-trace.log.1"};
	const std::string limit = log_text(LOGFILE_DEFAULT_MAX);
	files.clear();
	for (const char *name : names) {
		const std::string path = dir + "/" + name;
		FILE *f = fopen(path.c_str(), "wb");

		if (!f || fwrite(limit.data(), 1, limit.size(), f) !=
		    limit.size())
			abort();
		fclose(f);
		files += (files.empty() ? "\"" : ",\"") + path + "\"";
	}
	seven_cmd = "{\"cmd\":\"diag.report\",\"files\":[" + files +
		"],\"info\":{\"app_version\":\"1.0\",\"note\":\"bench\"},"
		"\"zip\":\"" + dir + "/s.zip\",\"gz\":\"" + dir + "/s.gz\"}";
}


double mib_of(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) ? -1.0 : (double)st.st_size / 1048576.0;
}


StallHarness &harness()
{
	return StallHarness::get(prepare);
}


void BM_Redact8MiB(benchmark::State &state)
{
	const std::string text = log_text(8u << 20);
	struct pl pl;

	pl.p = text.data();
	pl.l = text.size();
	for (auto _ : state) {
		struct mbuf *mb = mbuf_alloc(text.size() + 4096);

		if (!mb || mbuf_printf(mb, "%H", log_redact_pl_handler, &pl))
			state.SkipWithError("redaction failed");
		benchmark::DoNotOptimize(mb ? mb->end : 0);
		mem_deref(mb);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * text.size());
}


void BM_StallIdleCall(benchmark::State &state)
{
	harness().measure(state, "{\"cmd\":\"log.level\",\"level\":\"warn\"}");
}


void BM_StallReport3x32MiB(benchmark::State &state)
{
	harness();
	harness().measure(state, report_cmd);
}

void BM_Report7LogsAtLimit(benchmark::State &state)
{
	for (auto _ : state)
		harness().run(seven_cmd);
	state.counters["zip_mib"] = mib_of(dir_path + "/s.zip");
	state.counters["gz_mib"] = mib_of(dir_path + "/s.gz");
	state.SetBytesProcessed((int64_t)state.iterations() * 7 *
				LOGFILE_DEFAULT_MAX);
}

}  // namespace

BENCHMARK(BM_Redact8MiB)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallIdleCall)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallReport3x32MiB)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report7LogsAtLimit)->Iterations(3)->UseRealTime()
	->Unit(benchmark::kMillisecond);
