/**
 * @file neteq_types.cc  Packet information from an RTP header
 */
#include "neteq/neteq_types.h"

#include <algorithm>

namespace orkiv::neteq
{

// Copies the kept fields out of a header; num_csrcs is capped at the array's 15 entries, so a
// larger count cannot read past its end.
PacketInfoRecord::PacketInfoRecord(const RtpHeaderRecord &header,
				   int64_t receive_time)
    : sequence_number(header.sequence_number), ssrc(header.ssrc),
      csrcs(header.csrcs.begin(),
	    header.csrcs.begin() +
		std::min<size_t>(header.num_csrcs, kRtpCsrcSize)),
      rtp_timestamp(header.timestamp), receive_time_us(receive_time),
      absolute_capture_time(header.extension.absolute_capture_time)
{
	// Without the extension audio_level stays empty, distinct from a level of 0.
	if (header.extension.has_audio_level)
		audio_level = header.extension.audio_level;
}

} // namespace orkiv::neteq
