/**
 * @file statistics_calculator.cc  What the jitter buffer did
 */
#include "neteq/statistics_calculator.h"

#include "base/checks.h"
#include "base/metrics.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace orkiv::neteq
{

/* --- periodic loggers --- */

StatisticsCalculator::PeriodicUmaLogger::PeriodicUmaLogger(
    std::string uma_name, int report_interval_ms, int max_value)
    : uma_name_(std::move(uma_name)), report_interval_ms_(report_interval_ms),
      max_value_(max_value)
{
}

// The closing report is left to the derived destructors: Metric() is pure virtual here, and the
// derived counters are already gone when this destructor runs.
StatisticsCalculator::PeriodicUmaLogger::~PeriodicUmaLogger() = default;

// Driven by AdvanceOutput(), so the interval is measured in played audio and not in wall-clock
// time. A call makes at most one report, however large the step.
void StatisticsCalculator::PeriodicUmaLogger::AdvanceClock(int step_ms)
{
	timer_ += step_ms;
	if (timer_ < report_interval_ms_)
		return;
	// Metric() has to be read before Reset() clears the counters it is computed from.
	LogToUma(Metric());
	Reset();
	// Subtracting the interval instead of zeroing the timer carries the surplus over, so reports
	// don't drift. With a 60000 ms interval, 59995 + 10 gives 60005: one report is made and 5 ms
	// count towards the next.
	timer_ -= report_interval_ms_;
}

void StatisticsCalculator::PeriodicUmaLogger::LogToUma(int value) const
{
	metrics::HistogramCounts(uma_name_, value, 1, max_value_, 50);
}

StatisticsCalculator::PeriodicUmaCount::PeriodicUmaCount(std::string uma_name,
							 int report_interval_ms,
							 int max_value)
    : PeriodicUmaLogger(std::move(uma_name), report_interval_ms, max_value)
{
}

StatisticsCalculator::PeriodicUmaCount::~PeriodicUmaCount()
{
	/* The interval in progress is reported once more. */
	LogToUma(Metric());
}

StatisticsCalculator::PeriodicUmaAverage::PeriodicUmaAverage(
    std::string uma_name, int report_interval_ms, int max_value)
    : PeriodicUmaLogger(std::move(uma_name), report_interval_ms, max_value)
{
}

// Must run in this class, while the override of Metric() and its sum still exist. An interval
// without samples is reported as 0.
StatisticsCalculator::PeriodicUmaAverage::~PeriodicUmaAverage()
{
	LogToUma(Metric());
}

int StatisticsCalculator::PeriodicUmaAverage::Metric() const
{
	// The zero test avoids dividing by an empty count. The cast drops the fraction: a sum of 25
	// over 2 samples gives 12.
	return counter_ == 0 ? 0 : static_cast<int>(sum_ / counter_);
}

/* --- expand-rate logger --- */

StatisticsCalculator::ExpandRateLogger::ExpandRateLogger(
    std::string uma_name, const TickTimer *tick_timer)
    : uma_name_(std::move(uma_name)), tick_timer_(tick_timer),
      countdown_(tick_timer->GetNewCountdown(static_cast<uint64_t>(
	  logging_period_s_ * 1000 / tick_timer->ms_per_tick())))
{
}

// Takes a cumulative count, not an increment. The difference to the value at the last report is
// what becomes a percentage, once the tick countdown of 10 s has run out.
void StatisticsCalculator::ExpandRateLogger::UpdateCounter(uint64_t samples,
							   int sample_rate_hz)
{
	// A count below the baseline or a new sample rate makes the old baseline useless, so the
	// current count replaces it below. The first call also takes this path unless the rate passed
	// is 0, because the stored rate starts at 0.
	if ((last_logged_value_ && *last_logged_value_ > samples) ||
	    sample_rate_hz_ != sample_rate_hz)
		last_logged_value_.reset();
	last_value_ = samples;
	sample_rate_hz_ = sample_rate_hz;
	if (!last_logged_value_)
		last_logged_value_ = samples;

	if (!countdown_->Finished())
		return;
	// Without a valid rate there is no divisor, so the report is skipped, but the baseline and the
	// countdown are still renewed.
	if (sample_rate_hz > 0) {
		int64_t num_samples = static_cast<int64_t>(samples) -
				      static_cast<int64_t>(*last_logged_value_);
		// The divisor is the number of samples in a full period. At 48000 Hz that is 480000, so
		// 24000 concealed samples give 5 %. The 64-bit type keeps the multiplication by 100 from
		// overflowing an int.
		int percentage = static_cast<int>(
		    num_samples * 100 /
		    (static_cast<int64_t>(sample_rate_hz) * logging_period_s_));
		metrics::HistogramPercentage(uma_name_, percentage);
	}
	last_logged_value_ = samples;
	countdown_ = tick_timer_->GetNewCountdown(static_cast<uint64_t>(
	    logging_period_s_ * 1000 / tick_timer_->ms_per_tick()));
}

/* --- calculator --- */

StatisticsCalculator::StatisticsCalculator(const TickTimer *tick_timer)
    : delayed_packet_outage_counter_(
	  "WebRTC.Audio.DelayedPacketOutageEventsPerMinute", 60000, 100),
      excess_buffer_delay_("WebRTC.Audio.AverageExcessBufferDelayMs", 60000,
			   1000),
      buffer_full_counter_("WebRTC.Audio.JitterBufferFullPerMinute", 60000,
			   100),
      expand_rate_logger_("WebRTC.Audio.ExpandRatePercent", tick_timer),
      speech_expand_rate_logger_("WebRTC.Audio.SpeechExpandRatePercent",
				 tick_timer)
{
}

StatisticsCalculator::~StatisticsCalculator() = default;

// Shared by the counting and the correcting methods. A negative number goes into a pending
// correction, a positive one first uses up what is pending and adds the rest to the lifetime
// counters.
void StatisticsCalculator::ConcealedSamplesCorrection(int num_samples,
						      bool is_voice)
{
	if (num_samples < 0) {
		/* Held back until later concealment cancels it: the lifetime
		 * counters never decrease. */
		concealed_samples_correction_ -=
		    static_cast<size_t>(num_samples);
		// The cast turns a negative number into a huge unsigned one, and subtracting that wraps
		// round to an addition: -30 raises the pending correction by 30.
		if (!is_voice)
			silent_concealed_samples_correction_ -=
			    static_cast<size_t>(num_samples);
		return;
	}
	size_t n = static_cast<size_t>(num_samples);
	// With 30 pending and 80 new samples, 30 are cancelled and the lifetime count grows by 50.
	// With 100 pending, the count stays put and 20 remain pending.
	size_t cancelled = std::min(n, concealed_samples_correction_);
	concealed_samples_correction_ -= cancelled;
	lifetime_stats_.concealed_samples += n - cancelled;
	if (!is_voice) {
		// The silent share has its own pending amount, since a voice correction lowers the total
		// but not the silent part. Noise that follows a voice correction can therefore add more to
		// the silent counter than to the total.
		size_t cancelled_silent =
		    std::min(n, silent_concealed_samples_correction_);
		silent_concealed_samples_correction_ -= cancelled_silent;
		lifetime_stats_.silent_concealed_samples +=
		    n - cancelled_silent;
	}
}

void StatisticsCalculator::CountVoiceConcealment(size_t num_samples,
						 bool is_new_event)
{
	if (!output_played_)
		return;
	// The interval counter takes the full number, while the lifetime counter may take less if a
	// correction is pending.
	expanded_speech_samples_ += num_samples;
	ConcealedSamplesCorrection(static_cast<int>(num_samples), true);
	// The bool adds 1 for a new event and 0 for the continuation of one.
	lifetime_stats_.concealment_events += is_new_event;
}

void StatisticsCalculator::CountNoiseConcealment(size_t num_samples,
						 bool is_new_event)
{
	if (!output_played_)
		return;
	expanded_noise_samples_ += num_samples;
	ConcealedSamplesCorrection(static_cast<int>(num_samples), false);
	lifetime_stats_.concealment_events += is_new_event;
}

void StatisticsCalculator::CorrectVoiceConcealment(int num_samples)
{
	if (!output_played_)
		return;
	// The interval counter may have been reset by TakeNetworkStats() since the samples were
	// counted, so a larger correction stops at 0 instead of wrapping. With 100 counted, -30 leaves
	// 70 and -130 leaves 0. Widening before the negation keeps the most negative int from
	// overflowing.
	if (num_samples < 0 && static_cast<size_t>(-static_cast<int64_t>(
				   num_samples)) > expanded_speech_samples_)
		expanded_speech_samples_ = 0;
	else
		expanded_speech_samples_ += num_samples;
	// The lifetime side gets the whole correction, even where the interval counter was cut off at
	// 0.
	ConcealedSamplesCorrection(num_samples, true);
}

void StatisticsCalculator::CorrectNoiseConcealment(int num_samples)
{
	if (!output_played_)
		return;
	// Same floor at 0 as for voice, applied to the noise counter.
	if (num_samples < 0 && static_cast<size_t>(-static_cast<int64_t>(
				   num_samples)) > expanded_noise_samples_)
		expanded_noise_samples_ = 0;
	else
		expanded_noise_samples_ += num_samples;
	ConcealedSamplesCorrection(num_samples, false);
}

void StatisticsCalculator::EndConcealmentEvent(int fs_hz)
{
	if (!output_played_ || fs_hz <= 0)
		return;
	// The length of the event is what the lifetime counter gained since the last event end. That
	// counter doesn't decrease, so the difference can't wrap.
	uint64_t concealed =
	    lifetime_stats_.concealed_samples - concealed_samples_at_event_end_;
	// 9600 samples at 48000 Hz are 200 ms and count as an interruption; 4800 samples are 100 ms
	// and don't.
	int duration_ms =
	    static_cast<int>(concealed * 1000 / static_cast<uint64_t>(fs_hz));
	if (duration_ms >= 150) {
		metrics::HistogramCounts("WebRTC.Audio.AudioInterruptionMs",
					 duration_ms, 150, 5000, 50);
		lifetime_stats_.interruption_count++;
		lifetime_stats_.total_interruption_duration_ms += duration_ms;
	}
	// Moved for short events too; otherwise several short ones would add up to a false
	// interruption.
	concealed_samples_at_event_end_ = lifetime_stats_.concealed_samples;
}

// Feeds three records with different lifetimes: the interval counter is cleared by
// TakeNetworkStats(), the other two keep growing.
void StatisticsCalculator::CountPreemptiveSamples(size_t num_samples)
{
	if (!output_played_)
		return;
	preemptive_samples_ += num_samples;
	operations_and_state_.preemptive_samples += num_samples;
	lifetime_stats_.inserted_samples_for_deceleration += num_samples;
}

void StatisticsCalculator::CountAcceleratedSamples(size_t num_samples)
{
	if (!output_played_)
		return;
	accelerate_samples_ += num_samples;
	operations_and_state_.accelerate_samples += num_samples;
	lifetime_stats_.removed_samples_for_acceleration += num_samples;
}

void StatisticsCalculator::CountGeneratedNoise(size_t num_samples)
{
	if (!output_played_)
		return;
	lifetime_stats_.generated_noise_samples += num_samples;
}

// Moves the clocks of the periodic loggers and the denominator of the interval rates. Call it once
// for each output block, or the rates and the per-minute values are scaled wrongly.
void StatisticsCalculator::AdvanceOutput(size_t num_samples, int fs_hz)
{
	if (!output_played_)
		return;
	const int ms_per_second = 1000;
	NQ_CHECK(fs_hz > 0);
	const int64_t product =
	    static_cast<int64_t>(num_samples) * ms_per_second;
	// The block must last a whole number of milliseconds, as the logger clocks hold no fractions:
	// 480 samples at 48000 Hz are exactly 10 ms.
	NQ_CHECK_DIVISIBLE(product, static_cast<int64_t>(fs_hz));
	const int time_step_ms = static_cast<int>(product / fs_hz);
	delayed_packet_outage_counter_.AdvanceClock(time_step_ms);
	excess_buffer_delay_.AdvanceClock(time_step_ms);
	buffer_full_counter_.AdvanceClock(time_step_ms);
	timestamps_since_last_report_ += static_cast<uint32_t>(num_samples);
	// More than 60 s without a report restarts the count at 0; at 48000 Hz that is above 2880000
	// samples.
	if (timestamps_since_last_report_ > static_cast<uint32_t>(fs_hz * 60))
		timestamps_since_last_report_ = 0;
	lifetime_stats_.total_samples_received += num_samples;
	expand_rate_logger_.UpdateCounter(lifetime_stats_.concealed_samples,
					  fs_hz);
	// The silent count can exceed the total when noise concealment used up a voice correction, so
	// the difference is floored at 0 rather than wrapped.
	uint64_t speech_concealed =
	    lifetime_stats_.concealed_samples >
		    lifetime_stats_.silent_concealed_samples
		? lifetime_stats_.concealed_samples -
		      lifetime_stats_.silent_concealed_samples
		: 0;
	speech_expand_rate_logger_.UpdateCounter(speech_concealed, fs_hz);
}

// Each delay is weighted by its sample count, so a sum divided by the emitted count gives the mean
// per sample. 480 samples that waited 20 ms and 480 that waited 40 ms give 28800 / 960 = 30 ms.
void StatisticsCalculator::AddBufferDelay(size_t num_samples,
					  uint64_t waiting_time_ms,
					  uint64_t target_delay_ms,
					  uint64_t unlimited_target_delay_ms,
					  uint64_t processing_delay_us)
{
	lifetime_stats_.jitter_buffer_delay_ms += waiting_time_ms * num_samples;
	lifetime_stats_.jitter_buffer_target_delay_ms +=
	    target_delay_ms * num_samples;
	lifetime_stats_.jitter_buffer_minimum_delay_ms +=
	    unlimited_target_delay_ms * num_samples;
	lifetime_stats_.jitter_buffer_emitted_count += num_samples;
	lifetime_stats_.total_processing_delay_us +=
	    processing_delay_us * num_samples;
}

void StatisticsCalculator::CountDiscardedPackets(size_t num_packets)
{
	lifetime_stats_.packets_discarded += num_packets;
}

void StatisticsCalculator::CountDiscardedSecondary(size_t num_packets)
{
	// Kept in packets here; TakeNetworkStats() converts it to samples.
	discarded_secondary_packets_ += num_packets;
	lifetime_stats_.fec_packets_discarded += num_packets;
}

void StatisticsCalculator::CountReceivedSecondary(size_t num_packets)
{
	lifetime_stats_.fec_packets_received += num_packets;
}

void StatisticsCalculator::CountSecondaryDecoded(int num_samples)
{
	secondary_decoded_samples_ += static_cast<uint32_t>(num_samples);
}

void StatisticsCalculator::CountBufferFlush()
{
	operations_and_state_.packet_buffer_flushes++;
	buffer_full_counter_.RegisterSample();
}

void StatisticsCalculator::CountReceivedPacket()
{
	lifetime_stats_.jitter_buffer_packets_received++;
}

void StatisticsCalculator::AddArrivalDelay(int arrival_delay_ms)
{
	lifetime_stats_.relative_packet_arrival_delay_ms +=
	    static_cast<uint64_t>(static_cast<int64_t>(arrival_delay_ms));
}

void StatisticsCalculator::LogOutageEvent(int num_samples, int fs_hz)
{
	int khz = fs_hz / 1000;
	// 960 samples at 48000 Hz are 960 / 48 = 20 ms. A rate below 1000 Hz gives 0 kHz, which would
	// otherwise be a division by zero.
	int outage_ms = khz > 0 ? num_samples / khz : 0;
	metrics::HistogramCounts("WebRTC.Audio.DelayedPacketOutageEventMs",
				 outage_ms, 1, 2000, 100);
	delayed_packet_outage_counter_.RegisterSample();
	lifetime_stats_.delayed_packet_outage_samples +=
	    static_cast<uint64_t>(static_cast<int64_t>(num_samples));
	lifetime_stats_.delayed_packet_outage_events++;
}

void StatisticsCalculator::RecordWaitingTime(int waiting_time_ms)
{
	excess_buffer_delay_.RegisterSample(waiting_time_ms);
	// Keeps the latest 100 values of the interval by dropping the oldest first.
	if (waiting_times_.size() == kLenWaitingTimes)
		waiting_times_.pop_front();
	waiting_times_.push_back(waiting_time_ms);
	operations_and_state_.last_waiting_time_ms =
	    static_cast<uint64_t>(static_cast<int64_t>(waiting_time_ms));
}

uint16_t StatisticsCalculator::CalculateQ14Ratio(size_t numerator,
						 uint32_t denominator)
{
	if (numerator == 0)
		return 0;
	// A numerator below the denominator implies a denominator above 0, so the division is defined;
	// a zero denominator ends at the cap below. The 64-bit shift avoids overflow: 480 of 4800
	// gives 1638, about 10 %.
	if (numerator < denominator)
		return static_cast<uint16_t>(
		    (static_cast<uint64_t>(numerator) << 14) / denominator);
	return 1 << 14;
}

// The buffer sizes and the peak count in the result are not written here. Reading has a side
// effect: a second call right after sees an empty interval.
void StatisticsCalculator::TakeNetworkStats(size_t samples_per_packet,
					    NetEqNetworkStats *stats)
{
	const uint32_t since = timestamps_since_last_report_;
	stats->accelerate_rate = CalculateQ14Ratio(accelerate_samples_, since);
	stats->preemptive_rate = CalculateQ14Ratio(preemptive_samples_, since);
	stats->expand_rate = CalculateQ14Ratio(
	    expanded_speech_samples_ + expanded_noise_samples_, since);
	stats->speech_expand_rate =
	    CalculateQ14Ratio(expanded_speech_samples_, since);
	stats->secondary_decoded_rate =
	    CalculateQ14Ratio(secondary_decoded_samples_, since);
	const size_t discarded_samples =
	    discarded_secondary_packets_ * samples_per_packet;
	// Measured against discarded plus decoded secondary samples, not against the elapsed time. Two
	// discarded packets of 960 samples and 960 decoded samples give 1920 of 2880, which is 10922.
	stats->secondary_discarded_rate = CalculateQ14Ratio(
	    discarded_samples,
	    static_cast<uint32_t>(discarded_samples +
				  secondary_decoded_samples_));

	// -1 tells "no packet waited" apart from a real waiting time of 0 ms.
	if (waiting_times_.empty()) {
		stats->mean_waiting_time_ms = -1;
		stats->median_waiting_time_ms = -1;
		stats->min_waiting_time_ms = -1;
		stats->max_waiting_time_ms = -1;
	} else {
		std::vector<int> sorted(waiting_times_.begin(),
					waiting_times_.end());
		std::sort(sorted.begin(), sorted.end());
		size_t n = sorted.size();
		// For an odd count both indices meet in the middle, for an even one they are the two
		// middle values: 5 entries use index 2 twice, 4 entries use 1 and 2.
		stats->median_waiting_time_ms =
		    (sorted[(n - 1) / 2] + sorted[n / 2]) / 2;
		stats->min_waiting_time_ms = sorted.front();
		stats->max_waiting_time_ms = sorted.back();
		// The 0.0 start value makes the sum a double; an int 0 would add up in int.
		double sum = std::accumulate(sorted.begin(), sorted.end(), 0.0);
		stats->mean_waiting_time_ms = static_cast<int>(sum / n);
	}

	// Numerators and denominator are cleared together so that the next rates cover one common
	// interval. Lifetime and operation records stay as they are.
	timestamps_since_last_report_ = 0;
	preemptive_samples_ = 0;
	accelerate_samples_ = 0;
	expanded_speech_samples_ = 0;
	expanded_noise_samples_ = 0;
	secondary_decoded_samples_ = 0;
	discarded_secondary_packets_ = 0;
	waiting_times_.clear();
}

} // namespace orkiv::neteq
