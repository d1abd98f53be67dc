/**
 * @file delay_manager.h  Target delay, arrival history and buffer-level
 * filter
 *
 * All three count time in ticks of the tick timer and in samples of the
 * current rate; none reads a wall clock.
 */
#pragma once

#include "base/environment.h"
#include "neteq/tick_timer.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orkiv::neteq
{

/** Probability histogram of delays in Q30 with exponential forgetting. */
class Histogram
{
      public:
	Histogram(size_t num_buckets, int forget_factor,
		  std::optional<double> start_forget_weight = std::nullopt);
	virtual ~Histogram();
	// Restores the falling start distribution and zeroes the forget factor, so the next value
	// added dominates.
	virtual void Reset();
	// The index must lie in 0 to NumBuckets() - 1; anything else fails a check.
	virtual void Add(int index);
	// Takes a Q30 probability and returns a bucket index, not milliseconds.
	virtual int Quantile(int probability);
	virtual int NumBuckets() const
	{
		return static_cast<int>(buckets_.size());
	}
	const std::vector<int> &buckets() const
	{
		return buckets_;
	}
	int forget_factor() const
	{
		return forget_factor_;
	}

      private:
	// Q30 shares that sum to 1 << 30; Quantile relies on that total.
	std::vector<int> buckets_;
	// Q15 factor now in use; it climbs from 0 towards base_forget_factor_ as values are added.
	int forget_factor_ = 0;
	const int base_forget_factor_;
	int add_count_ = 0;
	// When set, the climb depends on add_count_; when empty, it goes in quarter steps.
	const std::optional<double> start_forget_weight_;
};

class DelayManagerInterface
{
      public:
	virtual ~DelayManagerInterface() = default;
	virtual void Update(int arrival_delay_ms, bool reordered) = 0;
	virtual void Reset() = 0;
	virtual int TargetDelayMs() const = 0;
};

// Update recomputes the target on each call, and TargetDelayMs only returns the stored result.
class DelayManager : public DelayManagerInterface
{
      public:
	struct Config {
		/** Reads "WebRTC-Audio-NetEqDelayManagerConfig". */
		explicit Config(const FieldTrialsView &field_trials);
		Config() = default;
		double quantile = 0.95;
		double forget_factor = 0.983;
		std::optional<double> start_forget_weight = 2;
		// When empty, each delay goes into the histogram directly instead of the maximum per
		// interval.
		std::optional<int> resample_interval_ms = 500;
		bool use_reorder_optimizer = true;
		double reorder_forget_factor = 0.9993;
		// Exchange rate between loss and delay: at 20, avoiding one percent of loss is worth 20 ms
		// more delay.
		int ms_per_loss_percent = 20;
		// Target until the underrun optimizer has its first result, and again after Reset;
		// reordering may still raise it.
		int start_delay_ms = 80;
	};

	DelayManager(const Config &config, const TickTimer *tick_timer);
	~DelayManager() override;
	void Update(int arrival_delay_ms, bool reordered) override;
	void Reset() override;
	int TargetDelayMs() const override
	{
		return target_level_ms_;
	}

      private:
	class UnderrunOptimizer
	{
	      public:
		UnderrunOptimizer(const TickTimer *tick_timer,
				  int histogram_quantile, int forget_factor,
				  std::optional<int> start_forget_weight,
				  std::optional<int> resample_interval_ms);
		void Update(int relative_delay_ms);
		void Reset();
		std::optional<int> GetOptimalDelayMs() const
		{
			return optimal_delay_ms_;
		}

	      private:
		// Not owned; it has to outlive the optimizer.
		const TickTimer *tick_timer_;
		Histogram histogram_;
		const int histogram_quantile_;
		const std::optional<int> resample_interval_ms_;
		// Created by the first Update after construction or Reset, so the interval starts with the
		// first packet.
		std::unique_ptr<Stopwatch> resample_stopwatch_;
		int max_delay_in_interval_ms_ = 0;
		// Empty until a value has gone through the histogram.
		std::optional<int> optimal_delay_ms_;
	};
	class ReorderOptimizer
	{
	      public:
		ReorderOptimizer(int forget_factor, int ms_per_loss_percent,
				 std::optional<int> start_forget_weight);
		void Update(int relative_delay_ms, bool reordered,
			    int base_delay_ms);
		void Reset();
		std::optional<int> GetOptimalDelayMs() const
		{
			return optimal_delay_ms_;
		}

	      private:
		int MinimizeCostFunction(int base_delay_ms) const;
		Histogram histogram_;
		const int ms_per_loss_percent_;
		std::optional<int> optimal_delay_ms_;
	};

	UnderrunOptimizer underrun_optimizer_;
	// Null when the configuration turns reordering off; reordered packets then go to the underrun
	// optimizer.
	std::unique_ptr<ReorderOptimizer> reorder_optimizer_;
	const int start_delay_ms_;
	int target_level_ms_ = 0;
};

/** Delay of the packet to play relative to the best recent arrivals. */
class PacketArrivalHistory
{
      public:
		struct Arrival {
		int64_t rtp_timestamp;
		// Tick time converted to samples, so that it can be subtracted from the RTP timestamp.
		int64_t arrival_timestamp;
		int length_samples;
		// Only differences between keys mean something: the smallest key belongs to the packet
		// that arrived earliest for its timestamp.
		int64_t key() const
		{
			return arrival_timestamp - rtp_timestamp;
		}
		bool operator==(const Arrival &o) const = default;
	};

	PacketArrivalHistory(const TickTimer *tick_timer, int window_size_ms);
	virtual ~PacketArrivalHistory();
	// Returns false for a packet that is older than the window or covered by an earlier one, and
	// true for an accepted one, even if reordered.
	bool Insert(uint32_t rtp_timestamp, int length_samples);
	virtual int GetDelayMs(uint32_t rtp_timestamp) const;
	virtual int GetMaxDelayMs() const;
	bool IsNewestRtpTimestamp(uint32_t rtp_timestamp) const;
	void Reset();
	// Stored arrivals are not rescaled, so entries from another rate do not compare with new ones
	// until Reset clears them.
	void set_sample_rate(int sample_rate_khz)
	{
		sample_rate_khz_ = sample_rate_khz;
	}
	size_t size() const
	{
		return history_.size();
	}

      private:
	int64_t Unwrap(uint32_t ts) const;
	int64_t GetPacketArrivalDelayMs(const Arrival &a) const;
	bool IsObsolete(const Arrival &a) const;

	const TickTimer *tick_timer_;
	const int window_size_ms_;
	// Samples per millisecond; while it is 0, delays are reported as 0.
	int sample_rate_khz_ = 0;
	int64_t last_unwrapped_ = 0;
	uint32_t last_value_ = 0;
	bool have_last_ = false;
	// Keyed by unwrapped timestamp, so the last element is the newest packet even after a 32-bit
	// wrap.
	std::map<int64_t, Arrival> history_;
	// Only packets that were newest on arrival enter the queues; reordered ones stay in history_
	// alone.
	std::deque<Arrival> min_queue_;
	std::deque<Arrival> max_queue_;
};

/** Smoothed level of the packet buffer (Q8 internally). */
class BufferLevelFilter
{
      public:
	BufferLevelFilter();
	virtual ~BufferLevelFilter() = default;
	virtual void Reset();
	virtual void Update(size_t buffer_size_samples,
			    int time_stretched_samples);
	virtual void SetFilteredBufferLevel(int buffer_size_samples);
	virtual void SetTargetBufferLevel(int target_buffer_level_ms);
	virtual int filtered_current_level() const
	{
		// Adding half a unit before the shift rounds to the nearest sample.
		return (filtered_current_level_ + (1 << 7)) >> 8;
	}

      private:
	int level_factor_ = 253;
	int filtered_current_level_ = 0;
};

} // namespace orkiv::neteq
