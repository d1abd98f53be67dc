/**
 * @file packet.h  One parsed packet of the stream
 *
 * Packets are ordered by timestamp (wrap-aware), then sequence number
 * (wrap-aware), then priority (primary before redundant). They are moved,
 * never copied.
 */
#pragma once

#include "neteq/audio_decoder.h"
#include "neteq/neteq_types.h"
#include "neteq/tick_timer.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace orkiv::neteq
{

struct Packet {
	/** Lower is better: codec level first, then RED level. */
	struct Priority {
		Priority() = default;
		Priority(int codec, int red)
		    : codec_level(codec), red_level(red)
		{
		}
		bool operator==(const Priority &b) const = default;
		bool operator<(const Priority &b) const
		{
			return codec_level != b.codec_level
				   ? codec_level < b.codec_level
				   : red_level < b.red_level;
		}
		int codec_level = 0;
		int red_level = 0;
	};

	Packet() = default;
	Packet(Packet &&) = default;
	Packet &operator=(Packet &&) = default;
	Packet(const Packet &) = delete;
	Packet &operator=(const Packet &) = delete;
	~Packet() = default;

	/** True when a comes before b in the buffer's order. */
	static bool Before(const Packet &a, const Packet &b);
	bool operator<(const Packet &b) const
	{
		return Before(*this, b);
	}
	bool operator==(const Packet &b) const
	{
		return timestamp == b.timestamp &&
		       sequence_number == b.sequence_number &&
		       priority == b.priority;
	}

	/** Neither frame nor payload bytes. */
	bool empty() const
	{
		return !frame && payload.empty();
	}

	uint32_t timestamp = 0;
	uint16_t sequence_number = 0;
	uint8_t payload_type = 0;
	std::vector<uint8_t> payload;
	Priority priority;
	std::optional<PacketInfoRecord> packet_info;
	std::unique_ptr<TickTimer::Stopwatch> waiting_time;
	std::unique_ptr<AudioDecoder::EncodedAudioFrame> frame;
};

using PacketList = std::list<Packet>;

/** a is newer than b, wrap-aware (a - b below 2^31, a != b). */
inline bool IsNewerTimestamp(uint32_t a, uint32_t b)
{
	if (a - b == 0x80000000u)
		return a > b;
	return a != b && static_cast<uint32_t>(a - b) < 0x80000000u;
}

} // namespace orkiv::neteq
