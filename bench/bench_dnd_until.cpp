// orkiv_core_internal: the worst case of "dnd.get", the 8-day "until" search
/**
 * @file bench_dnd_until.cpp  "dnd.get" looks up to 8 days ahead minute by
 *                            minute for the next change of the schedule
 *
 * Worst case: schedule mode with a valid window but no day listed, so no
 * minute of the 8 days flips (11,520 local-time conversions). Also the
 * usual case, a weekday window a few hours ahead, for comparison.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include "dnd/dnd.h"


static void set_zone(void)
{
	setenv("TZ", "America/Toronto", 1);
	tzset();
}


static void BM_DndUntilNoChange(benchmark::State &state)
{
	struct dnd_sched s;
	time_t until = 0;
	const time_t now = 1765447200;

	set_zone();
	dnd_sched_read(&s, "schedule", "", "22:00", "07:00");
	for (auto _ : state)
		benchmark::DoNotOptimize(dnd_until(&s, now, &until));
}
BENCHMARK(BM_DndUntilNoChange)->Unit(benchmark::kMillisecond);


static void BM_DndUntilTonight(benchmark::State &state)
{
	struct dnd_sched s;
	time_t until = 0;
	const time_t now = 1765447200;

	set_zone();
	dnd_sched_read(&s, "schedule", "mon,tue,wed,thu,fri", "22:00",
		       "07:00");
	for (auto _ : state)
		benchmark::DoNotOptimize(dnd_until(&s, now, &until));
}
BENCHMARK(BM_DndUntilTonight)->Unit(benchmark::kMicrosecond);
