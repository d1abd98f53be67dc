/**
 * @file tick_timer_test.cc  Tick timer, stopwatch and countdown
 */
#include "neteq/tick_timer.h"

#include <gtest/gtest.h>

#include <limits>

namespace orkiv::neteq
{
namespace
{

TEST(TickTimer, StopwatchCountsFromItsCreation)
{
	TickTimer timer;
	EXPECT_EQ(timer.ms_per_tick(), 10);
	// Moved on before the stopwatch exists, so that a stopwatch reading the timer's absolute count
	// would show 5 instead of 0.
	timer.Increment(5);
	auto sw = timer.GetNewStopwatch();
	EXPECT_EQ(sw->ElapsedTicks(), 0u);
	EXPECT_EQ(sw->ElapsedMs(), 0u);
	timer.Increment();
	EXPECT_EQ(sw->ElapsedTicks(), 1u);
	EXPECT_EQ(sw->ElapsedMs(), 10u);
	EXPECT_EQ(timer.ticks(), 6u);
}

TEST(TickTimer, CountdownFinishesOnTheSixthTick)
{
	TickTimer timer;
	timer.Increment(3);
	auto cd = timer.GetNewCountdown(6);
	for (int i = 1; i <= 5; i++) {
		timer.Increment();
		EXPECT_FALSE(cd->Finished()) << "after " << i << " ticks";
	}
	timer.Increment();
	EXPECT_TRUE(cd->Finished());
	// A countdown of zero ticks is finished at once, without an increment.
	EXPECT_TRUE(timer.GetNewCountdown(0)->Finished());
}

TEST(TickTimer, ElapsedMsSaturates)
{
	TickTimer timer;
	auto sw = timer.GetNewStopwatch();
	const uint64_t max = std::numeric_limits<uint64_t>::max();
	// The largest tick count whose milliseconds still fit: max ends in 5, so the product is max -
	// 5. One more tick of 10 ms would pass the limit, and from there the result stays at max
	// instead of wrapping.
	timer.Increment(max / 10);
	EXPECT_EQ(sw->ElapsedMs(), (max / 10) * 10);
	timer.Increment(1);
	EXPECT_EQ(sw->ElapsedMs(), max);
	timer.Increment(12345);
	EXPECT_EQ(sw->ElapsedMs(), max);
}

} // namespace
} // namespace orkiv::neteq
