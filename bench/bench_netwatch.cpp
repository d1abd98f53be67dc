// links: orkiv_app fakecore
/**
 * @file bench_netwatch.cpp  Cost of one network-watcher tick
 *
 * A tick lists the interfaces and builds the address snapshot. Run it on its
 * own for this machine's interfaces, or through bench/bench_netwatch.sh,
 * which runs it in a private network namespace holding 20 interfaces.
 */
#include "desktop/NetWatch.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

static void BM_NetWatchTick(benchmark::State &state)
{
	int argc = 1;
	char name[] = "bench_netwatch";
	char *argv[] = {name, nullptr};
	QCoreApplication app(argc, argv);
	NetWatch w;
	w.start();
	for (auto _ : state)
		w.tick();
	state.counters["entries"] = double(NetWatch::interfaceSnapshot().count(QLatin1Char('=')));
	w.stop();
}
BENCHMARK(BM_NetWatchTick)->Unit(benchmark::kMicrosecond);
