/**
 * @file packet_buffer.h  The packets of one stream awaiting decoding
 *
 * Ordered by timestamp with one packet per timestamp (the better-priority
 * copy wins) and a capacity in packets. A packet arriving at a full buffer
 * flushes it, or, with smart flushing, trims it down to the target delay.
 * Every discarded packet is counted by the statistics.
 */
#pragma once

#include "base/environment.h"
#include "neteq/packet.h"
#include "neteq/statistics_calculator.h"
#include "neteq/tick_timer.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orkiv::neteq
{

class DecoderDatabase;

class PacketBuffer
{
      public:
	enum BufferReturnCodes {
		kOK = 0,
		kFlushed = 1,
		kPartialFlush = 2,
		kNotFound = 3,
		kBufferEmpty = 4,
		kInvalidPacket = 5,
		kInvalidPointer = 6,
	};

	struct SmartFlushingConfig {
		int target_level_threshold_ms = 600;
		double target_level_multiplier = 1.0;
	};

	/** Reads the smart-flushing trial from @p field_trials. */
	PacketBuffer(const FieldTrialsView &field_trials,
		     size_t max_number_of_packets, const TickTimer *tick_timer,
		     StatisticsCalculator *stats);
	virtual ~PacketBuffer();
	PacketBuffer(const PacketBuffer &) = delete;
	PacketBuffer &operator=(const PacketBuffer &) = delete;

	/** Discards every packet and counts one flush. */
	virtual void Flush();
	virtual void PartialFlush(int target_level_ms, size_t sample_rate,
				  size_t last_decoded_length);
	virtual void SetMaxPacketsInBuffer(size_t max_packets);
	virtual bool Empty() const
	{
		return buffer_.empty();
	}
	virtual int InsertPacket(Packet &&packet, size_t last_decoded_length,
				 size_t sample_rate, int target_level_ms);
	virtual int NextTimestamp(uint32_t *next_timestamp) const;
	/** First packet whose timestamp >= @p timestamp (plain compare). */
	virtual int NextHigherTimestamp(uint32_t timestamp,
					uint32_t *next_timestamp) const;
	virtual const Packet *PeekNextPacket() const;
	virtual std::optional<Packet> GetNextPacket();
	virtual int DiscardNextPacket();
	/**
	 * Discards packets older than @p timestamp_limit; with a horizon,
	 * only those newer than limit - horizon (older ones are taken as
	 * wrapped future timestamps).
	 */
	virtual void DiscardOldPackets(uint32_t timestamp_limit,
				       uint32_t horizon_samples);
	virtual void DiscardAllOldPackets(uint32_t timestamp_limit)
	{
		DiscardOldPackets(timestamp_limit, 0);
	}
	virtual void DiscardPacketsWithPayloadType(uint8_t payload_type);
	virtual size_t NumPacketsInBuffer() const
	{
		return buffer_.size();
	}
	virtual size_t NumSamplesInBuffer(size_t last_decoded_length) const;
	virtual size_t GetSpanSamples(size_t last_decoded_length,
				      size_t sample_rate,
				      bool count_waiting_time) const;
	virtual bool
	ContainsDtxOrCngPacket(const DecoderDatabase *decoder_database) const;

	const std::optional<SmartFlushingConfig> &smart_flushing_config() const
	{
		return smart_flushing_config_;
	}
	size_t max_number_of_packets() const
	{
		return max_number_of_packets_;
	}

      private:
	void LogPacketDiscarded(int codec_level);
	void DiscardFront();

	std::optional<SmartFlushingConfig> smart_flushing_config_;
	size_t max_number_of_packets_;
	PacketList buffer_;
	const TickTimer *tick_timer_;
	StatisticsCalculator *stats_;
};

} // namespace orkiv::neteq
