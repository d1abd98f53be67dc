/**
 * @file statistics_calculator.h  What the jitter buffer did
 *
 * Interval ("network") statistics, read and reset by the owner; lifetime
 * statistics that only grow; the operations-and-state record; and a few
 * usage histograms, some reported once a minute or every 10 s of output.
 * Concealment, stretching, noise and output counting wait until the first
 * decoded audio was played.
 */
#pragma once

#include "neteq/tick_timer.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace orkiv::neteq
{

/** Cumulative values; never reset. */
struct NetEqLifetimeStats {
	uint64_t total_samples_received = 0;
	uint64_t concealed_samples = 0;
	uint64_t concealment_events = 0;
	uint64_t jitter_buffer_delay_ms = 0;
	uint64_t jitter_buffer_emitted_count = 0;
	uint64_t jitter_buffer_target_delay_ms = 0;
	uint64_t jitter_buffer_minimum_delay_ms = 0;
	uint64_t inserted_samples_for_deceleration = 0;
	uint64_t removed_samples_for_acceleration = 0;
	uint64_t silent_concealed_samples = 0;
	uint64_t fec_packets_received = 0;
	uint64_t fec_packets_discarded = 0;
	uint64_t packets_discarded = 0;
	uint64_t delayed_packet_outage_samples = 0;
	uint64_t delayed_packet_outage_events = 0;
	uint64_t relative_packet_arrival_delay_ms = 0;
	uint64_t jitter_buffer_packets_received = 0;
	int32_t interruption_count = 0;
	int32_t total_interruption_duration_ms = 0;
	uint64_t generated_noise_samples = 0;
	uint64_t total_processing_delay_us = 0;
};

struct NetEqOperationsState {
	uint64_t preemptive_samples = 0;
	uint64_t accelerate_samples = 0;
	uint64_t packet_buffer_flushes = 0;
	uint64_t last_waiting_time_ms = 0;
	uint64_t current_buffer_size_ms = 0;
	uint64_t current_frame_size_ms = 0;
	bool next_packet_available = false;
};

/** Interval values; rates are Q14 fractions (16384 = 100 %). */
struct NetEqNetworkStats {
	uint16_t current_buffer_size_ms = 0;
	uint16_t preferred_buffer_size_ms = 0;
	uint16_t jitter_peaks_found = 0;
	uint16_t expand_rate = 0;
	uint16_t speech_expand_rate = 0;
	uint16_t preemptive_rate = 0;
	uint16_t accelerate_rate = 0;
	uint16_t secondary_decoded_rate = 0;
	uint16_t secondary_discarded_rate = 0;
	int mean_waiting_time_ms = -1;
	int median_waiting_time_ms = -1;
	int min_waiting_time_ms = -1;
	int max_waiting_time_ms = -1;
};

class StatisticsCalculator
{
      public:
	static constexpr size_t kLenWaitingTimes = 100;

	explicit StatisticsCalculator(const TickTimer *tick_timer);
	virtual ~StatisticsCalculator();
	StatisticsCalculator(const StatisticsCalculator &) = delete;
	StatisticsCalculator &operator=(const StatisticsCalculator &) = delete;

	/** Decoded audio was output: counting starts. */
	void MarkOutputPlayed()
	{
		output_played_ = true;
	}

	void CountVoiceConcealment(size_t num_samples, bool is_new_event);
	void CountNoiseConcealment(size_t num_samples, bool is_new_event);
	void CorrectVoiceConcealment(int num_samples);
	void CorrectNoiseConcealment(int num_samples);
	/** A concealment ended; 150 ms or more counts as an interruption. */
	void EndConcealmentEvent(int fs_hz);
	void CountPreemptiveSamples(size_t num_samples);
	void CountAcceleratedSamples(size_t num_samples);
	void CountGeneratedNoise(size_t num_samples);
	/** One output block of @p num_samples at @p fs_hz (whole ms). */
	void AdvanceOutput(size_t num_samples, int fs_hz);
	void AddBufferDelay(size_t num_samples, uint64_t waiting_time_ms,
			    uint64_t target_delay_ms,
			    uint64_t unlimited_target_delay_ms,
			    uint64_t processing_delay_us);

	virtual void CountDiscardedPackets(size_t num_packets);
	virtual void CountDiscardedSecondary(size_t num_packets);
	virtual void CountReceivedSecondary(size_t num_packets);
	void CountSecondaryDecoded(int num_samples);
	void CountBufferFlush();
	void CountReceivedPacket();
	virtual void AddArrivalDelay(int arrival_delay_ms);
	virtual void LogOutageEvent(int num_samples, int fs_hz);
	void RecordWaitingTime(int waiting_time_ms);
	void ResetReportClock()
	{
		timestamps_since_last_report_ = 0;
	}

	/** Fills @p stats from the interval counters and resets them. */
	void TakeNetworkStats(size_t samples_per_packet,
			      NetEqNetworkStats *stats);

	NetEqLifetimeStats LifetimeStats() const
	{
		return lifetime_stats_;
	}
	NetEqOperationsState OperationsState() const
	{
		return operations_and_state_;
	}

	/** Q14 ratio: 0 for no numerator, 16384 when it reaches the
	 * denominator. */
	static uint16_t CalculateQ14Ratio(size_t numerator,
					  uint32_t denominator);

	/** Base of the loggers that report one value per period. */
	class PeriodicUmaLogger
	{
	      public:
		PeriodicUmaLogger(std::string uma_name, int report_interval_ms,
				  int max_value);
		virtual ~PeriodicUmaLogger();
		void AdvanceClock(int step_ms);

	      protected:
		void LogToUma(int value) const;
		virtual int Metric() const = 0;
		virtual void Reset() = 0;

		const std::string uma_name_;
		const int report_interval_ms_;
		const int max_value_;
		int timer_ = 0;
	};

	class PeriodicUmaCount final : public PeriodicUmaLogger
	{
	      public:
		PeriodicUmaCount(std::string uma_name, int report_interval_ms,
				 int max_value);
		~PeriodicUmaCount() override;
		void RegisterSample()
		{
			++counter_;
		}

	      protected:
		int Metric() const override
		{
			return counter_;
		}
		void Reset() override
		{
			counter_ = 0;
		}

	      private:
		int counter_ = 0;
	};

	class PeriodicUmaAverage final : public PeriodicUmaLogger
	{
	      public:
		PeriodicUmaAverage(std::string uma_name, int report_interval_ms,
				   int max_value);
		~PeriodicUmaAverage() override;
		void RegisterSample(int value)
		{
			sum_ += value;
			++counter_;
		}

	      protected:
		int Metric() const override;
		void Reset() override
		{
			sum_ = 0.0;
			counter_ = 0;
		}

	      private:
		double sum_ = 0.0;
		int counter_ = 0;
	};

      private:
	/** Percentage of concealed samples per 10 s period. */
	class ExpandRateLogger
	{
	      public:
		ExpandRateLogger(std::string uma_name,
				 const TickTimer *tick_timer);
		void UpdateCounter(uint64_t samples, int sample_rate_hz);

	      private:
		const std::string uma_name_;
		const int logging_period_s_ = 10;
		const TickTimer *tick_timer_;
		std::unique_ptr<TickTimer::Countdown> countdown_;
		std::optional<uint64_t> last_logged_value_;
		uint64_t last_value_ = 0;
		int sample_rate_hz_ = 0;
	};

	void ConcealedSamplesCorrection(int num_samples, bool is_voice);

	NetEqLifetimeStats lifetime_stats_;
	NetEqOperationsState operations_and_state_;
	size_t concealed_samples_correction_ = 0;
	size_t silent_concealed_samples_correction_ = 0;
	size_t preemptive_samples_ = 0;
	size_t accelerate_samples_ = 0;
	size_t expanded_speech_samples_ = 0;
	size_t expanded_noise_samples_ = 0;
	size_t concealed_samples_at_event_end_ = 0;
	uint32_t timestamps_since_last_report_ = 0;
	std::deque<int> waiting_times_;
	uint32_t secondary_decoded_samples_ = 0;
	size_t discarded_secondary_packets_ = 0;
	PeriodicUmaCount delayed_packet_outage_counter_;
	PeriodicUmaAverage excess_buffer_delay_;
	PeriodicUmaCount buffer_full_counter_;
	bool output_played_ = false;
	ExpandRateLogger expand_rate_logger_;
	ExpandRateLogger speech_expand_rate_logger_;
};

} // namespace orkiv::neteq
