/**
 * @file decision_logic.cc  The controller
 */
#include "neteq/decision_logic.h"

#include "base/checks.h"
#include "neteq/packet.h"

#include <algorithm>
#include <limits>

namespace orkiv::neteq
{

namespace
{
constexpr int kPostponeDecodingLevel = 50;
constexpr int kTargetLevelWindowMs = 100;
constexpr int kMaxDelayMs = 10000;
constexpr int kArrivalHistoryWindowMs = 2000;

bool IsTimestretch(NetEqMode mode)
{
	return mode == NetEqMode::kAccelerateSuccess ||
	       mode == NetEqMode::kAccelerateLowEnergy ||
	       mode == NetEqMode::kPreemptiveExpandSuccess ||
	       mode == NetEqMode::kPreemptiveExpandLowEnergy;
}
bool IsCng(NetEqMode mode)
{
	return mode == NetEqMode::kRfc3389Cng ||
	       mode == NetEqMode::kCodecInternalCng;
}
bool IsExpand(NetEqMode mode)
{
	return mode == NetEqMode::kExpand || mode == NetEqMode::kCodecPlc;
}
} // namespace

/* DelayBounds */

DelayBounds::DelayBounds(int max_packets_in_buffer, int base_minimum_delay_ms)
    : max_packets_in_buffer_(max_packets_in_buffer),
      base_minimum_delay_ms_(base_minimum_delay_ms),
      effective_minimum_delay_ms_(base_minimum_delay_ms)
{
}

// Highest minimum delay the packet buffer can sustain: three quarters of its capacity in time,
// further limited by a configured maximum. With 50 packets of 20 ms this is 750 ms. Before a
// packet length is known the product is 0, and 10000 ms is used instead.
int DelayBounds::MinimumDelayUpperBound() const
{
	int q75 = max_packets_in_buffer_ * packet_len_ms_ * 3 / 4;
	q75 = q75 > 0 ? q75 : kMaxDelayMs;
	int maximum = maximum_delay_ms_ > 0 ? maximum_delay_ms_ : kMaxDelayMs;
	return std::min(maximum, q75);
}

// The base minimum is limited to the upper bound, while the explicit minimum was checked when it
// was set. With base 900, bound 750 and minimum 100 the result is 750.
void DelayBounds::UpdateEffectiveMinimumDelay()
{
	int base = base_minimum_delay_ms_ > 0
		       ? std::min(base_minimum_delay_ms_,
				  MinimumDelayUpperBound())
		       : 0;
	effective_minimum_delay_ms_ = std::max(minimum_delay_ms_, base);
}

bool DelayBounds::SetPacketAudioLength(int length_ms)
{
	if (length_ms <= 0)
		return false;
	packet_len_ms_ = length_ms;
	return true;
}

bool DelayBounds::SetMinimumDelay(int delay_ms)
{
	if (delay_ms < 0 || delay_ms > MinimumDelayUpperBound())
		return false;
	minimum_delay_ms_ = delay_ms;
	UpdateEffectiveMinimumDelay();
	return true;
}

bool DelayBounds::SetMaximumDelay(int delay_ms)
{
	// Zero means no maximum and is accepted at any time. Other values may not fall below the
	// explicit minimum.
	if (delay_ms != 0 && delay_ms < minimum_delay_ms_)
		return false;
	maximum_delay_ms_ = delay_ms;
	UpdateEffectiveMinimumDelay();
	return true;
}

bool DelayBounds::SetBaseMinimumDelay(int delay_ms)
{
	// Checked against the fixed range only, because the buffer-dependent bound is applied when the
	// effective minimum is computed. GetBaseMinimumDelay() therefore returns the value as
	// requested.
	if (delay_ms < 0 || delay_ms > kMaxDelayMs)
		return false;
	base_minimum_delay_ms_ = delay_ms;
	UpdateEffectiveMinimumDelay();
	return true;
}

// The upper limits are applied after the minimum and so win any conflict: an effective minimum of
// 750 with a buffer of 20 packets of 20 ms yields 300.
int DelayBounds::Clamp(int delay_ms) const
{
	delay_ms = std::max(delay_ms, effective_minimum_delay_ms_);
	if (maximum_delay_ms_ > 0)
		delay_ms = std::min(delay_ms, maximum_delay_ms_);
	if (packet_len_ms_ > 0)
		delay_ms = std::min(delay_ms, 3 * max_packets_in_buffer_ *
						  packet_len_ms_ / 4);
	return delay_ms;
}

/* DecisionLogic */

DecisionLogic::DecisionLogic(
    const Environment &, const NetEqControllerConfig &config,
    std::unique_ptr<DelayManagerInterface> delay_manager,
    std::unique_ptr<BufferLevelFilter> filter,
    std::unique_ptr<PacketArrivalHistory> history)
    : delay_manager_(std::move(delay_manager)),
      bounds_(config.max_packets_in_buffer, config.base_min_delay_ms),
      buffer_level_filter_(filter ? std::move(filter)
				  : std::make_unique<BufferLevelFilter>()),
      packet_arrival_history_(
	  history ? std::move(history)
		  : std::make_unique<PacketArrivalHistory>(
			config.tick_timer, kArrivalHistoryWindowMs)),
      tick_timer_(config.tick_timer),
      disallow_time_stretching_(!config.allow_time_stretching),
      timescale_countdown_(tick_timer_->GetNewCountdown(6))
{
	NQ_CHECK(delay_manager_ != nullptr);
}

DecisionLogic::~DecisionLogic() = default;

// Returns the estimators and time-stretch state to their start. The delay bounds, the sample rate
// and a pending buffer flush are kept. Zeroing the packet length makes the next packet of known
// length report its duration to bounds_ again.
void DecisionLogic::SoftReset()
{
	packet_length_samples_ = 0;
	sample_memory_ = 0;
	prev_time_scale_ = false;
	timescale_countdown_ = tick_timer_->GetNewCountdown(6);
	time_stretched_cn_samples_ = 0;
	delay_manager_->Reset();
	buffer_level_filter_->Reset();
	packet_arrival_history_->Reset();
}

// Must run before the first decision, since the thresholds are scaled by sample_rate_khz_ and
// FuturePacketAvailable() divides by it.
void DecisionLogic::SetSampleRate(int fs_hz, size_t output_size_samples)
{
	NQ_CHECK(fs_hz == 8000 || fs_hz == 16000 || fs_hz == 32000 ||
		 fs_hz == 48000);
	sample_rate_khz_ = fs_hz / 1000;
	output_size_samples_ = output_size_samples;
	packet_arrival_history_->set_sample_rate(sample_rate_khz_);
}

int DecisionLogic::TargetLevelMs() const
{
	return bounds_.Clamp(delay_manager_->TargetDelayMs());
}

// Picks the operation in order of precedence: error recovery, comfort noise packets, an empty
// buffer, a postponed decode, and last the comparison of the next packet's timestamp with the one
// playout needs. The earlier tests matter to the later ones, which read next_packet without
// checking it.
NetEqOperation DecisionLogic::GetDecision(const NetEqStatus &status,
					  bool *reset_decoder)
{
	(void)reset_decoder;
	// A stretch counts only if the last mode confirms it took place. It then restarts the
	// countdown, which spaces out ordinary accelerate and preemptive expand operations.
	prev_time_scale_ = prev_time_scale_ && IsTimestretch(status.last_mode);
	if (prev_time_scale_)
		timescale_countdown_ = tick_timer_->GetNewCountdown(5);
	// The level is not filtered after noise or expansion. Stretch modes are in neither group, so a
	// set prev_time_scale_ is consumed by this same call.
	if (!IsCng(status.last_mode) && !IsExpand(status.last_mode))
		FilterBufferLevel(status.packet_buffer_info.span_samples);

	if (status.last_mode == NetEqMode::kError)
		return status.next_packet ? NetEqOperation::kUndefined
					  : NetEqOperation::kExpand;
	if (status.next_packet && status.next_packet->is_cng)
		return CngOperation(status);
	if (!status.next_packet)
		return NoPacket(status);
	if (PostponeDecode(status))
		return NoPacket(status);

	const uint32_t five_seconds_samples =
	    static_cast<uint32_t>(5000 * sample_rate_khz_);
	const uint32_t target_timestamp = status.target_timestamp;
	const uint32_t available_timestamp = status.next_packet->timestamp;
	if (available_timestamp == target_timestamp)
		return ExpectedPacketAvailable(status);
	// A packet behind the target by less than five seconds (80000 samples at 16 kHz) yields
	// kUndefined. One further back falls through and is handled as a future packet, since
	// timestamps wrap.
	if (!IsNewerTimestamp(available_timestamp, target_timestamp) &&
	    IsNewerTimestamp(available_timestamp,
			     target_timestamp - five_seconds_samples))
		return NetEqOperation::kUndefined;
	return FuturePacketAvailable(status);
}

void DecisionLogic::FilterBufferLevel(size_t buffer_size_samples)
{
	buffer_level_filter_->SetTargetBufferLevel(TargetLevelMs());
	int time_stretched_samples = time_stretched_cn_samples_;
	if (prev_time_scale_)
		time_stretched_samples += sample_memory_;
	// After a flush the old average no longer describes the buffer, so the filter jumps to the
	// current size instead of averaging towards it.
	if (buffer_flush_) {
		buffer_level_filter_->SetFilteredBufferLevel(
		    static_cast<int>(buffer_size_samples));
		buffer_flush_ = false;
	} else {
		buffer_level_filter_->Update(buffer_size_samples,
					     time_stretched_samples);
	}
	// Cleared so that the same stretched samples are not reported to the filter twice.
	prev_time_scale_ = false;
	time_stretched_cn_samples_ = 0;
}

// Holds back decoding after noise or a well-faded expansion until half the target delay has built
// up, which avoids resuming only to run dry again. A target of 80 ms at 16 kHz needs 640 samples.
// A DTX or noise packet in the buffer lifts the wait.
bool DecisionLogic::PostponeDecode(const NetEqStatus &status) const
{
	const size_t min_buffer_level_samples =
	    static_cast<size_t>(TargetLevelMs()) * sample_rate_khz_ *
	    kPostponeDecodingLevel / 100;
	if (status.packet_buffer_info.span_samples_wait_time >=
		min_buffer_level_samples ||
	    status.packet_buffer_info.dtx_or_cng)
		return false;
	if (IsCng(status.last_mode))
		return true;
	// A mute factor of half scale or more means the expansion has barely faded, so decoding may
	// resume at once.
	if (IsExpand(status.last_mode) && status.expand_mutefactor < 16384 / 2)
		return true;
	return false;
}

// Decides whether a received noise packet is due. A negative difference means its timestamp still
// lies ahead of the noise generated so far, so an ongoing noise period continues without it.
NetEqOperation DecisionLogic::CngOperation(const NetEqStatus &status)
{
	int32_t timestamp_diff = static_cast<int32_t>(
	    static_cast<uint32_t>(status.generated_noise_samples +
				  status.target_timestamp) -
	    status.next_packet->timestamp);
	int optimal_level_samp = TargetLevelMs() * sample_rate_khz_;
	const int64_t excess_waiting_time_samp =
	    -static_cast<int64_t>(timestamp_diff) - optimal_level_samp;
	// Skips ahead when the wait exceeds the target by more than half. At 16 kHz with an 80 ms
	// target (1280 samples), a packet 3200 samples ahead has an excess of 1920: that amount is
	// added to noise_fast_forward_ and the difference becomes -1280.
	if (excess_waiting_time_samp > optimal_level_samp / 2) {
		noise_fast_forward_ +=
		    static_cast<size_t>(excess_waiting_time_samp);
		int64_t d =
		    static_cast<int64_t>(timestamp_diff) +
		    excess_waiting_time_samp;
		d = std::clamp<int64_t>(d, std::numeric_limits<int32_t>::min(),
					std::numeric_limits<int32_t>::max());
		timestamp_diff = static_cast<int32_t>(d);
	}
	if (timestamp_diff < 0 && status.last_mode == NetEqMode::kRfc3389Cng)
		return NetEqOperation::kRfc3389CngNoPacket;
	// The packet is being used now, so the accumulated skip must not carry over into the next
	// wait.
	noise_fast_forward_ = 0;
	return NetEqOperation::kRfc3389Cng;
}

NetEqOperation DecisionLogic::NoPacket(const NetEqStatus &status)
{
	switch (status.last_mode) {
	case NetEqMode::kRfc3389Cng:
		return NetEqOperation::kRfc3389CngNoPacket;
	case NetEqMode::kCodecInternalCng:
		// Codec noise may run for one second without a packet, 16000 samples at 16 kHz, before
		// expansion takes over.
		if (status.generated_noise_samples >
		    static_cast<size_t>(sample_rate_khz_) * 1000)
			return NetEqOperation::kExpand;
		return NetEqOperation::kCodecInternalCng;
	default:
		return status.play_dtmf ? NetEqOperation::kDtmf
					: NetEqOperation::kExpand;
	}
}

// Compares the playout delay with a window above the target to choose between normal, faster and
// slower playout. With a target of 80 ms and a maximum arrival delay of 30 ms, the upper limit is
// 130 ms, and 520 ms triggers the fast variant.
NetEqOperation
DecisionLogic::ExpectedPacketAvailable(const NetEqStatus &status)
{
	if (disallow_time_stretching_ || status.last_mode == NetEqMode::kExpand ||
	    status.play_dtmf)
		return NetEqOperation::kNormal;
	// Samples still in the sync buffer have not been played, so the playout position lies that far
	// behind the target timestamp.
	const int playout_delay_ms = packet_arrival_history_->GetDelayMs(
	    status.target_timestamp -
	    static_cast<uint32_t>(status.sync_buffer_samples));
	const int low_limit = TargetLevelMs();
	const int high_limit =
	    low_limit + packet_arrival_history_->GetMaxDelayMs() +
	    kTargetLevelWindowMs / 5;
	// Tested before the countdown, so a very large delay is reduced without waiting for the
	// spacing between stretches. The wider type keeps the product from overflowing.
	if (static_cast<int64_t>(playout_delay_ms) >=
	    4 * static_cast<int64_t>(high_limit))
		return NetEqOperation::kFastAccelerate;
	if (!timescale_countdown_->Finished())
		return NetEqOperation::kNormal;
	if (playout_delay_ms >= high_limit)
		return NetEqOperation::kAccelerate;
	if (playout_delay_ms < low_limit)
		return NetEqOperation::kPreemptiveExpand;
	return NetEqOperation::kNormal;
}

NetEqOperation DecisionLogic::FuturePacketAvailable(const NetEqStatus &status)
{
	const size_t buffer_delay_ms =
	    status.packet_buffer_info.span_samples_wait_time /
	    static_cast<size_t>(sample_rate_khz_);
	const uint32_t timestamp_leap =
	    status.next_packet->timestamp - status.target_timestamp;
	// Concealment continues while the generated samples have not filled the gap and the buffered
	// delay is at most 50 ms above the target. With an 80 ms target a delay above 130 ms ends the
	// wait early.
	if (timestamp_leap > status.generated_noise_samples &&
	    buffer_delay_ms <= static_cast<size_t>(TargetLevelMs() + 50))
		return NoPacket(status);
	// The gap and the concealment differ in length, so playout jumps in time and the filtered
	// level is set anew from the buffer.
	if (timestamp_leap != status.generated_noise_samples)
		buffer_level_filter_->SetFilteredBufferLevel(static_cast<int>(
		    status.packet_buffer_info.span_samples_wait_time));
	switch (status.last_mode) {
	// Only an expansion leaves a signal to merge with. After plain decoded audio the default case
	// expands first, and a later call can then merge.
	case NetEqMode::kExpand:
		return NetEqOperation::kMerge;
	case NetEqMode::kRfc3389Cng:
	case NetEqMode::kCodecInternalCng:
	case NetEqMode::kCodecPlc:
		return NetEqOperation::kNormal;
	default:
		return status.play_dtmf ? NetEqOperation::kDtmf
					: NetEqOperation::kExpand;
	}
}

std::optional<int>
DecisionLogic::PacketArrived(int fs_hz, bool should_update_stats,
			     const PacketArrivedInfo &info)
{
	// Recorded before the early return, so a flush reported with a noise or DTMF packet is not
	// lost. It stays pending until FilterBufferLevel() consumes it.
	buffer_flush_ = buffer_flush_ || info.buffer_flush;
	if (!should_update_stats || info.is_cng_or_dtmf)
		return std::nullopt;
	// Runs only when the length changes; 320 samples at 16000 Hz are passed on as 20 ms. The rate
	// test also protects the division.
	if (info.packet_length_samples > 0 && fs_hz > 0 &&
	    info.packet_length_samples != packet_length_samples_) {
		packet_length_samples_ = info.packet_length_samples;
		bounds_.SetPacketAudioLength(static_cast<int>(
		    packet_length_samples_ * 1000 / static_cast<size_t>(fs_hz)));
	}
	bool inserted = packet_arrival_history_->Insert(
	    info.main_timestamp, static_cast<int>(info.packet_length_samples));
	// A delay is relative to other arrivals, so a single entry gives nothing to measure. Packets
	// the history did not take are left out of the estimate as well.
	if (!inserted || packet_arrival_history_->size() < 2)
		return std::nullopt;
	int arrival_delay_ms =
	    packet_arrival_history_->GetDelayMs(info.main_timestamp);
	bool reordered =
	    !packet_arrival_history_->IsNewestRtpTimestamp(info.main_timestamp);
	delay_manager_->Update(arrival_delay_ms, reordered);
	return arrival_delay_ms;
}

} // namespace orkiv::neteq
