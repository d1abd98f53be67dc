/**
 * @file neteq.h  The jitter buffer's interface, configuration and factories
 *
 * One instance per received audio stream. It has no lock: the owner
 * serialises every call, statistics included. Insertion and output report
 * only 0 or -1.
 */
#pragma once

#include "base/environment.h"
#include "base/ref_count.h"
#include "neteq/audio_format.h"
#include "neteq/audio_frame.h"
#include "neteq/decision_logic.h"
#include "neteq/neteq_types.h"
#include "neteq/statistics_calculator.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace orkiv::neteq
{

// Settings read when an instance is built. A sample_rate_hz other than 8000, 16000, 32000 or 48000
// is replaced by 8000 in the NetEqImpl constructor, so 44100 starts the buffer at 8 kHz.
struct NetEqConfig {
	int sample_rate_hz = 48000;
	size_t max_packets_in_buffer = 200;
	int max_delay_ms = 0;
	// Becomes the controller's base minimum delay, the value SetBaseMinimumDelayMs changes later,
	// and not the one behind SetMinimumDelay.
	int min_delay_ms = 0;
	bool enable_fast_accelerate = false;
	bool enable_muted_state = false;
	bool reserved = false;
	// Reaches the controller inverted, as allow_time_stretching.
	bool for_test_no_time_stretching = false;
};

struct DecoderFormatRecord {
	uint8_t payload_type = 0;
	int sample_rate_hz = 0;
	// CurrentDecoderFormat reports 0 here when the database entry has no decoder object.
	size_t num_channels = 0;
	AudioFormatSpec sdp_format;
};

class NetEq
{
      public:
		virtual ~NetEq() = default;

	virtual int InsertPacket(const RtpHeaderRecord &rtp_header,
				 std::span<const uint8_t> payload,
				 const PacketInfoRecord &packet_info) = 0;
	// Wraps the header and arrival time in a PacketInfoRecord and calls the pure virtual overload,
	// so an implementation has one insertion method to write.
	virtual int InsertPacket(const RtpHeaderRecord &rtp_header,
				 std::span<const uint8_t> payload,
				 int64_t receive_time_us)
	{
		return InsertPacket(rtp_header, payload,
				    PacketInfoRecord(rtp_header, receive_time_us));
	}
	// Goes through the overload above, with kNoReceiveTime as the arrival time.
	virtual int InsertPacket(const RtpHeaderRecord &rtp_header,
				 std::span<const uint8_t> payload)
	{
		return InsertPacket(rtp_header, payload,
				    PacketInfoRecord::kNoReceiveTime);
	}
	// Default arguments of a virtual call come from the static type used by the caller, so an
	// override must repeat these defaults unchanged for calls through NetEq and through the
	// implementation to mean the same.
	virtual int GetAudio(AudioFrame *audio_frame, bool *muted = nullptr,
			     int *current_sample_rate_hz = nullptr,
			     std::optional<NetEqOperation> action_override =
				 std::nullopt) = 0;
	virtual void SetCodecs(const std::map<int, AudioFormatSpec> &codecs) = 0;
	virtual bool RegisterPayloadType(int rtp_payload_type,
					 const AudioFormatSpec &audio_format) = 0;
	virtual bool CreateDecoder(int rtp_payload_type) = 0;
	virtual int RemovePayloadType(uint8_t rtp_payload_type) = 0;
	virtual void SetMaxPacketsInBuffer(size_t count) = 0;
	virtual void SetFastAccelerate(bool enabled) = 0;
	virtual void RemoveAllPayloadTypes() = 0;
	virtual bool SetMinimumDelay(int delay_ms) = 0;
	virtual bool SetMaximumDelay(int delay_ms) = 0;
	virtual bool SetBaseMinimumDelayMs(int delay_ms) = 0;
	virtual int GetBaseMinimumDelayMs() const = 0;
	virtual int TargetDelayMs() const = 0;
	virtual int FilteredCurrentDelayMs() const = 0;
	virtual int NetworkStatistics(NetEqNetworkStats *stats) = 0;
	// Const counterpart of NetworkStatistics. In NetEqImpl it leaves the rates and waiting times
	// at 0 and reports just the buffer sizes.
	virtual NetEqNetworkStats CurrentNetworkStatistics() const = 0;
	virtual NetEqLifetimeStats GetLifetimeStatistics() const = 0;
	virtual NetEqOperationsState GetOperationsAndState() const = 0;
	virtual std::optional<uint32_t> GetPlayoutTimestamp() const = 0;
	virtual int last_output_sample_rate_hz() const = 0;
	// Not pure, so an implementation may leave it out. The base answer is nullopt whatever the
	// argument; NetEqImpl keeps that and describes the decoder in use through
	// CurrentDecoderFormat.
	virtual std::optional<DecoderFormatRecord> GetDecoderFormat(int) const
	{
		return std::nullopt;
	}
	virtual std::optional<DecoderFormatRecord> CurrentDecoderFormat() const = 0;
	virtual void FlushBuffers() = 0;
	virtual int SyncBufferSizeMs() const = 0;

	/* Shorter names used by this program. */
	int CurrentDelayMs() const
	{
		// The short names are non-virtual forwarders, so overriding the long-named method changes
		// the result for callers of either name.
		return FilteredCurrentDelayMs();
	}
	void Flush()
	{
		FlushBuffers();
	}
	std::optional<uint32_t> PlayoutTimestamp() const
	{
		return GetPlayoutTimestamp();
	}
	int NetworkStats(NetEqNetworkStats *stats)
	{
		return NetworkStatistics(stats);
	}
	NetEqLifetimeStats LifetimeStats() const
	{
		return GetLifetimeStatistics();
	}
};

class NetEqControllerFactory
{
      public:
	virtual ~NetEqControllerFactory() = default;
	// The config carries a raw tick_timer pointer, so the timer must outlive a controller that
	// keeps it. NetEqImpl owns both and declares the timer first.
	virtual std::unique_ptr<NetEqController>
	Create(const Environment &env,
	       const NetEqControllerConfig &config) const = 0;
};

class DefaultNetEqControllerFactory : public NetEqControllerFactory
{
      public:
	std::unique_ptr<NetEqController>
	Create(const Environment &env,
	       const NetEqControllerConfig &config) const override;
};

class NetEqFactory
{
      public:
	virtual ~NetEqFactory() = default;
	virtual std::unique_ptr<NetEq>
	Create(const Environment &env, const NetEqConfig &config,
	       RefPtr<AudioDecoderFactory> decoder_factory) const = 0;
};

class DefaultNetEqFactory : public NetEqFactory
{
      public:
	std::unique_ptr<NetEq>
	Create(const Environment &env, const NetEqConfig &config,
	       RefPtr<AudioDecoderFactory> decoder_factory) const override;

      private:
	// Needed just while Create runs: Dependencies calls it once to build the controller and keeps
	// no reference to it.
	DefaultNetEqControllerFactory controller_factory_;
};

} // namespace orkiv::neteq
