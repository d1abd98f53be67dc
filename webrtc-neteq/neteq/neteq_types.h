/**
 * @file neteq_types.h  Numbered operations and modes, packet records and
 * the controller configuration
 *
 * The numbers are stored and compared across the jitter buffer's parts, so
 * their values are fixed.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace orkiv::neteq
{

class TickTimer;

/** What one output call does. */
enum class NetEqOperation : int {
	kNormal = 0,
	kMerge = 1,
	kExpand = 2,
	kAccelerate = 3,
	kFastAccelerate = 4,
	kPreemptiveExpand = 5,
	kRfc3389Cng = 6,
	kRfc3389CngNoPacket = 7,
	kCodecInternalCng = 8,
	kDtmf = 9,
	kUndefined = 10,
};

/** What the previous output call did. */
enum class NetEqMode : int {
	kNormal = 0,
	kExpand = 1,
	kMerge = 2,
	kAccelerateSuccess = 3,
	kAccelerateLowEnergy = 4,
	kAccelerateFail = 5,
	kPreemptiveExpandSuccess = 6,
	kPreemptiveExpandLowEnergy = 7,
	kPreemptiveExpandFail = 8,
	kRfc3389Cng = 9,
	kCodecInternalCng = 10,
	kCodecPlc = 11,
	kDtmf = 12,
	kError = 13,
};

/** The absolute capture time of an RTP header extension. */
struct AbsoluteCaptureTime {
	uint64_t absolute_capture_timestamp = 0;
	std::optional<int64_t> estimated_capture_clock_offset;
	bool operator==(const AbsoluteCaptureTime &) const = default;
};

/** Header-extension values the jitter buffer reads. */
struct RtpHeaderExtensionValues {
	bool has_audio_level = false;
	uint8_t audio_level = 0;
	std::optional<AbsoluteCaptureTime> absolute_capture_time;
};

constexpr size_t kRtpCsrcSize = 15;

/** The RTP header passed with each inserted packet. */
struct RtpHeaderRecord {
	bool marker = false;
	uint8_t payload_type = 0;
	uint16_t sequence_number = 0;
	uint32_t timestamp = 0;
	uint32_t ssrc = 0;
	uint8_t num_csrcs = 0;
	std::array<uint32_t, kRtpCsrcSize> csrcs{};
	size_t padding_length = 0;
	size_t header_length = 0;
	RtpHeaderExtensionValues extension;
};

/** What is kept about the packet a piece of audio came from. */
struct PacketInfoRecord {
	static constexpr int64_t kNoReceiveTime =
	    std::numeric_limits<int64_t>::min();

	PacketInfoRecord() = default;
	/** From a header and its receive time [us]. */
	PacketInfoRecord(const RtpHeaderRecord &header,
			 int64_t receive_time_us);

	uint16_t sequence_number = 0;
	uint32_t ssrc = 0;
	std::vector<uint32_t> csrcs;
	uint32_t rtp_timestamp = 0;
	int64_t receive_time_us = kNoReceiveTime;
	std::optional<uint8_t> audio_level;
	std::optional<AbsoluteCaptureTime> absolute_capture_time;
	std::optional<int64_t> local_capture_clock_offset;

	bool operator==(const PacketInfoRecord &) const = default;
};

/** What the controller factory receives. */
struct NetEqControllerConfig {
	bool allow_time_stretching = true;
	int max_packets_in_buffer = 0;
	int base_min_delay_ms = 0;
	const TickTimer *tick_timer = nullptr;
};

} // namespace orkiv::neteq
