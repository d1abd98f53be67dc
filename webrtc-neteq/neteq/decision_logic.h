/**
 * @file decision_logic.h  The controller: which operation each output call
 * runs, and the delay estimation fed by every stored packet
 */
#pragma once

#include "base/environment.h"
#include "neteq/delay_manager.h"
#include "neteq/neteq_types.h"
#include "neteq/tick_timer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace orkiv::neteq
{

// Interface between the jitter buffer and its control policy. PacketArrived() feeds the delay
// estimate as packets come in, and GetDecision() turns a status snapshot into the operation for
// one output call. SetSampleRate() has to come before the first decision, and the stretch results
// of an operation are handed back through the sample memory and time scale setters, to be read by
// the next decision.
class NetEqController
{
      public:
	struct PacketInfo {
		uint32_t timestamp = 0;
		bool is_dtx = false;
		bool is_cng = false;
	};
	// Two measures of the buffered span with separate uses: span_samples feeds the level filter,
	// while span_samples_wait_time is compared with the target delay when deciding whether to
	// wait.
	struct PacketBufferInfo {
		bool dtx_or_cng = false;
		size_t num_samples = 0;
		size_t span_samples = 0;
		size_t span_samples_wait_time = 0;
		size_t num_packets = 0;
	};
	// Snapshot the caller fills before each decision. Timestamps and sample counts must use the
	// rate given to SetSampleRate(), as they are added to and compared with each other.
	struct NetEqStatus {
		uint32_t target_timestamp = 0;
		// DecisionLogic compares it with 8192, half of 16384; below that, decoding after an
		// expansion can be postponed.
		int16_t expand_mutefactor = 0;
		size_t last_packet_samples = 0;
		// Empty when no packet is available, which leads to concealment, continued noise or DTMF.
		std::optional<PacketInfo> next_packet;
		NetEqMode last_mode = NetEqMode::kNormal;
		bool play_dtmf = false;
		// Concealment or noise produced since target_timestamp. Their sum is the position the
		// output has reached, which is compared with the next packet.
		size_t generated_noise_samples = 0;
		PacketBufferInfo packet_buffer_info;
		// Used to step back from target_timestamp to the playout position.
		size_t sync_buffer_samples = 0;
	};
	struct PacketArrivedInfo {
		size_t packet_length_samples = 0;
		uint32_t main_timestamp = 0;
		uint16_t main_sequence_number = 0;
		bool is_cng_or_dtmf = false;
		bool is_dtx = false;
		// Makes the next level update restart from the actual buffer size.
		bool buffer_flush = false;
	};

	virtual ~NetEqController() = default;
	virtual void SoftReset() = 0;
	virtual NetEqOperation GetDecision(const NetEqStatus &status,
					   bool *reset_decoder) = 0;
	virtual void SetSampleRate(int fs_hz, size_t output_size_samples) = 0;
	virtual bool SetMaximumDelay(int delay_ms) = 0;
	virtual bool SetMinimumDelay(int delay_ms) = 0;
	virtual bool SetBaseMinimumDelay(int delay_ms) = 0;
	virtual int GetBaseMinimumDelay() const = 0;
	virtual void NoteOperation(NetEqOperation op) = 0;
	virtual void AddSampleMemory(int32_t value) = 0;
	// The target after the delay bounds are applied, whereas UnlimitedTargetLevelMs() gives the
	// estimate before them.
	virtual int TargetLevelMs() const = 0;
	virtual int UnlimitedTargetLevelMs() const = 0;
	virtual std::optional<int>
	PacketArrived(int fs_hz, bool should_update_stats,
		      const PacketArrivedInfo &info) = 0;
	virtual void NotifyMutedState() = 0;
	virtual bool PeakFound() const = 0;
	virtual int GetFilteredBufferLevel() const = 0;
	virtual void set_sample_memory(int32_t value) = 0;
	virtual size_t noise_fast_forward() const = 0;
	virtual size_t packet_length_samples() const = 0;
	virtual void set_packet_length_samples(size_t value) = 0;
	virtual void set_prev_time_scale(bool value) = 0;
};

/** Minimum, maximum and base minimum delay, and the clamp they give. */
class DelayBounds
{
      public:
	// The base minimum is taken as given and becomes the effective minimum until one of the delay
	// setters recomputes it.
	DelayBounds(int max_packets_in_buffer, int base_minimum_delay_ms);
	// Rejects lengths of zero or less and keeps the previous one. The setters below likewise
	// return false and change nothing when a value is out of range.
	bool SetPacketAudioLength(int length_ms);
	bool SetMinimumDelay(int delay_ms);
	bool SetMaximumDelay(int delay_ms);
	bool SetBaseMinimumDelay(int delay_ms);
	int GetBaseMinimumDelay() const
	{
		return base_minimum_delay_ms_;
	}
	int Clamp(int delay_ms) const;
	int effective_minimum_delay_ms() const
	{
		return effective_minimum_delay_ms_;
	}

      private:
	int MinimumDelayUpperBound() const;
	void UpdateEffectiveMinimumDelay();

	const int max_packets_in_buffer_;
	int base_minimum_delay_ms_;
	// Derived from the two minimums and the upper bound; each setter of a delay has to refresh it.
	int effective_minimum_delay_ms_;
	int minimum_delay_ms_ = 0;
	// Zero stands for no limit.
	int maximum_delay_ms_ = 0;
	// Zero until the first packet length is reported, and the buffer-based limit is skipped until
	// then.
	int packet_len_ms_ = 0;
};

// Controller that steers playout towards a target delay. Arrivals update the history and delay
// manager, whose target passes through bounds_ and then sets the thresholds used for each
// decision. Stretched samples are reported to the level filter so that it can account for them.
class DecisionLogic : public NetEqController
{
      public:
	// The delay manager is required, and a null one is fatal. A null filter or history is replaced
	// by a default. The tick timer in the config is used immediately and is not owned, so it must
	// outlive this object.
	DecisionLogic(const Environment &env,
		      const NetEqControllerConfig &config,
		      std::unique_ptr<DelayManagerInterface> delay_manager,
		      std::unique_ptr<BufferLevelFilter> filter = nullptr,
		      std::unique_ptr<PacketArrivalHistory> history = nullptr);
	~DecisionLogic() override;

	void SoftReset() override;
	NetEqOperation GetDecision(const NetEqStatus &status,
				   bool *reset_decoder) override;
	void SetSampleRate(int fs_hz, size_t output_size_samples) override;
	bool SetMaximumDelay(int delay_ms) override
	{
		return bounds_.SetMaximumDelay(delay_ms);
	}
	bool SetMinimumDelay(int delay_ms) override
	{
		return bounds_.SetMinimumDelay(delay_ms);
	}
	bool SetBaseMinimumDelay(int delay_ms) override
	{
		return bounds_.SetBaseMinimumDelay(delay_ms);
	}
	int GetBaseMinimumDelay() const override
	{
		return bounds_.GetBaseMinimumDelay();
	}
	void NoteOperation(NetEqOperation) override {}
	void AddSampleMemory(int32_t value) override
	{
		sample_memory_ += value;
	}
	int TargetLevelMs() const override;
	int UnlimitedTargetLevelMs() const override
	{
		return delay_manager_->TargetDelayMs();
	}
	std::optional<int> PacketArrived(int fs_hz, bool should_update_stats,
					 const PacketArrivedInfo &info) override;
	void NotifyMutedState() override {}
	bool PeakFound() const override
	{
		return false;
	}
	int GetFilteredBufferLevel() const override
	{
		return buffer_level_filter_->filtered_current_level();
	}
	void set_sample_memory(int32_t value) override
	{
		sample_memory_ = value;
	}
	size_t noise_fast_forward() const override
	{
		return noise_fast_forward_;
	}
	size_t packet_length_samples() const override
	{
		return packet_length_samples_;
	}
	void set_packet_length_samples(size_t value) override
	{
		packet_length_samples_ = value;
	}
	void set_prev_time_scale(bool value) override
	{
		prev_time_scale_ = value;
	}

	int sample_memory() const
	{
		return sample_memory_;
	}

      private:
	NetEqOperation CngOperation(const NetEqStatus &status);
	NetEqOperation NoPacket(const NetEqStatus &status);
	NetEqOperation ExpectedPacketAvailable(const NetEqStatus &status);
	NetEqOperation FuturePacketAvailable(const NetEqStatus &status);
	void FilterBufferLevel(size_t buffer_size_samples);
	bool UnderTargetLevel(const NetEqStatus &status) const;
	bool PostponeDecode(const NetEqStatus &status) const;
	bool ReinitAfterExpands(const NetEqStatus &status) const;
	bool PacketTooEarly(const NetEqStatus &status) const;

	std::unique_ptr<DelayManagerInterface> delay_manager_;
	DelayBounds bounds_;
	std::unique_ptr<BufferLevelFilter> buffer_level_filter_;
	std::unique_ptr<PacketArrivalHistory> packet_arrival_history_;
	// Must stay declared before timescale_countdown_, whose initialiser calls through this
	// pointer.
	const TickTimer *tick_timer_;
	int sample_rate_khz_ = 0;
	size_t output_size_samples_ = 0;
	// Grows over successive waits for one noise packet and returns to 0 once that packet is used.
	size_t noise_fast_forward_ = 0;
	size_t packet_length_samples_ = 0;
	// Length change from the last time stretch. It counts only while prev_time_scale_ is set, so
	// both have to be supplied before the next decision.
	int sample_memory_ = 0;
	bool prev_time_scale_ = false;
	bool disallow_time_stretching_;
	// Replaced with a new countdown after each confirmed stretch. Ordinary stretching is held off
	// until it finishes.
	std::unique_ptr<Countdown> timescale_countdown_;
	int time_stretched_cn_samples_ = 0;
	bool buffer_flush_ = false;
};

} // namespace orkiv::neteq
