// links: orkiv_core_internal
/**
 * @file bench_redact_line.cpp  The redaction filter on one long line: the
 * SIP trace writes a whole message as one text, and a stranger's OPTIONS
 * over TCP can be a line of tens of kilobytes full of the word "response".
 * Lines of 64 KiB, 256 KiB and 1 MiB, each of two kinds:
 *
 *  - words: "response " over and over, no Digest credentials (nothing to
 *    redact; each word makes the filter ask whether the line holds them);
 *  - digest: "Digest username="a", " and then response="0123abcd", over
 *    and over (every value is redacted).
 *
 * The time of one line is the figure (ms); bytes_per_second follows it.
 * A filter that is linear in the line's length keeps the MB/s of the three
 * sizes alike.
 */
#include <benchmark/benchmark.h>
#include <string>
#include "runtime/logfile.h"


namespace {

std::string line_of(size_t size, bool digest)
{
	const char *const unit = digest ? "response=\"0123abcd\", " :
		"response ";
	std::string s;

	s.reserve(size + 64);
	if (digest)
		s = "Digest username=\"a\", ";
	while (s.size() < size)
		s += unit;
	s.resize(size);
	return s;
}


void BM_RedactLine(benchmark::State &state)
{
	const size_t size = (size_t)state.range(0) << 10;
	const bool digest = state.range(1) != 0;
	const std::string text = line_of(size, digest);
	struct pl pl;

	pl.p = text.data();
	pl.l = text.size();
	for (auto _ : state) {
		struct mbuf *mb = mbuf_alloc(text.size() * 2 + 4096);

		if (!mb || mbuf_printf(mb, "%H", log_redact_pl_handler, &pl))
			state.SkipWithError("redaction failed");
		benchmark::DoNotOptimize(mb ? mb->end : 0);
		mem_deref(mb);
	}
	state.SetLabel(digest ? "digest" : "words");
	state.SetBytesProcessed((int64_t)state.iterations() * text.size());
}

}


/* (KiB, kind): kind 0 = words, 1 = digest */
BENCHMARK(BM_RedactLine)
	->Args({64, 0})->Args({256, 0})->Args({1024, 0})
	->Args({64, 1})->Args({256, 1})->Args({1024, 1})
	->Unit(benchmark::kMillisecond);
