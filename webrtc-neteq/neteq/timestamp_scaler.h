/**
 * @file timestamp_scaler.h  RTP timestamps to the internal sample clock
 *
 * When a codec's RTP clock rate differs from its decoder's sample rate,
 * timestamps are rescaled relative to the first packet seen. Comfort noise
 * and telephone events keep the ratio of the codec before them.
 */
#pragma once

#include "neteq/packet.h"

#include <cstdint>

namespace orkiv::neteq
{

class DecoderDatabase;

class TimestampScaler
{
      public:
	explicit TimestampScaler(const DecoderDatabase &decoder_database)
	    : decoder_database_(decoder_database)
	{
	}
	virtual ~TimestampScaler() = default;
	TimestampScaler(const TimestampScaler &) = delete;
	TimestampScaler &operator=(const TimestampScaler &) = delete;

	/** Forgets the references (a new stream). */
	virtual void Reset()
	{
		first_packet_received_ = false;
	}
	virtual uint32_t ExternalToInternal(uint32_t external_timestamp,
					    uint8_t rtp_payload_type);
	virtual void ExternalToInternal(PacketList *packet_list);
	virtual void ExternalToInternal(Packet *packet);
	virtual uint32_t InternalToExternal(uint32_t internal_timestamp) const;

      private:
	bool first_packet_received_ = false;
	int numerator_ = 1;
	int denominator_ = 1;
	uint32_t external_ref_ = 0;
	uint32_t internal_ref_ = 0;
	const DecoderDatabase &decoder_database_;
};

} // namespace orkiv::neteq
