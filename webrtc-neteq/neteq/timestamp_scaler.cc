/**
 * @file timestamp_scaler.cc  RTP timestamps to the internal sample clock
 */
#include "neteq/timestamp_scaler.h"

#include "neteq/decoder_database.h"

namespace orkiv::neteq
{

void TimestampScaler::ExternalToInternal(PacketList *packet_list)
{
	for (Packet &p : *packet_list)
		ExternalToInternal(&p);
}

void TimestampScaler::ExternalToInternal(Packet *packet)
{
	packet->timestamp =
	    ExternalToInternal(packet->timestamp, packet->payload_type);
}

uint32_t TimestampScaler::ExternalToInternal(uint32_t external_timestamp,
					     uint8_t rtp_payload_type)
{
	const DecoderEntry *info =
	    decoder_database_.FindEntry(rtp_payload_type);
	if (!info)
		return external_timestamp;
	if (!(info->IsComfortNoise() || info->IsDtmf())) {
		numerator_ = info->SampleRateHz();
		int clockrate = info->GetFormat().clockrate_hz;
		denominator_ = clockrate == 0 ? numerator_ : clockrate;
		/* No decoder, no rate: leave its timestamps as they are rather
		 * than scaling them all onto one. */
		if (numerator_ <= 0)
			numerator_ = denominator_;
	}
	if (numerator_ == denominator_ || denominator_ == 0)
		return external_timestamp;
	if (!first_packet_received_) {
		external_ref_ = external_timestamp;
		internal_ref_ = external_timestamp;
		first_packet_received_ = true;
	}
	/* The signed difference of the two unsigned timestamps. */
	const int64_t external_diff =
	    int64_t{external_timestamp} - int64_t{external_ref_};
	internal_ref_ +=
	    static_cast<uint32_t>((external_diff * numerator_) / denominator_);
	external_ref_ = external_timestamp;
	return internal_ref_;
}

uint32_t TimestampScaler::InternalToExternal(uint32_t internal_timestamp) const
{
	/* A codec without a decoder has no rate to scale back from. */
	if (!first_packet_received_ || numerator_ == denominator_ ||
	    numerator_ == 0)
		return internal_timestamp;
	const int64_t internal_diff =
	    int64_t{internal_timestamp} - int64_t{internal_ref_};
	return external_ref_ + static_cast<uint32_t>(
				   (internal_diff * denominator_) / numerator_);
}

} // namespace orkiv::neteq
