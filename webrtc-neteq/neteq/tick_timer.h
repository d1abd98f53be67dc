/**
 * @file tick_timer.h  The jitter buffer's clock of 10 ms output blocks
 *
 * The owner increments the tick count once at the start of every output
 * call; stopwatches and countdowns read it and never advance it.
 */
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

namespace orkiv::neteq
{

class TickTimer
{
      public:
	/** Ticks since its creation. */
	class Stopwatch
	{
	      public:
		explicit Stopwatch(const TickTimer &timer)
		    : timer_(timer), start_tick_(timer.ticks())
		{
		}
		uint64_t ElapsedTicks() const
		{
			return timer_.ticks() - start_tick_;
		}
		/** Elapsed ms, saturating at the largest 64-bit value. */
		uint64_t ElapsedMs() const
		{
			uint64_t ticks = ElapsedTicks();
			uint64_t ms =
			    static_cast<uint64_t>(timer_.ms_per_tick());
			if (ms != 0 &&
			    ticks > std::numeric_limits<uint64_t>::max() / ms)
				return std::numeric_limits<uint64_t>::max();
			return ticks * ms;
		}

	      private:
		const TickTimer &timer_;
		const uint64_t start_tick_;
	};

	/** Finished once a given number of ticks has elapsed. */
	class Countdown
	{
	      public:
		Countdown(const TickTimer &timer, uint64_t ticks_to_count)
		    : stopwatch_(timer), ticks_to_count_(ticks_to_count)
		{
		}
		bool Finished() const
		{
			return stopwatch_.ElapsedTicks() >= ticks_to_count_;
		}

	      private:
		const Stopwatch stopwatch_;
		const uint64_t ticks_to_count_;
	};

	explicit TickTimer(int ms_per_tick = 10) : ms_per_tick_(ms_per_tick) {}
	TickTimer(const TickTimer &) = delete;
	TickTimer &operator=(const TickTimer &) = delete;

	void Increment()
	{
		++ticks_;
	}
	/** Test helper: moves the count by @p n ticks at once. */
	void Increment(uint64_t n)
	{
		ticks_ += n;
	}

	uint64_t ticks() const
	{
		return ticks_;
	}
	int ms_per_tick() const
	{
		return ms_per_tick_;
	}

	std::unique_ptr<Stopwatch> GetNewStopwatch() const
	{
		return std::make_unique<Stopwatch>(*this);
	}
	std::unique_ptr<Countdown> GetNewCountdown(uint64_t ticks) const
	{
		return std::make_unique<Countdown>(*this, ticks);
	}

      private:
	uint64_t ticks_ = 0;
	const int ms_per_tick_;
};

using Stopwatch = TickTimer::Stopwatch;
using Countdown = TickTimer::Countdown;

} // namespace orkiv::neteq
