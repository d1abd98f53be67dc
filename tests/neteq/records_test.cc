/**
 * @file records_test.cc  Packet information taken from an RTP header
 */
#include "neteq/neteq_types.h"

#include <gtest/gtest.h>

namespace orkiv::neteq
{
namespace
{

// Builds PacketInfoRecord from an RTP header and checks which fields are carried over, how the
// source list is cut to length and that optional values stay unset unless the header has them.
TEST(PacketInfoRecord, FromHeader)
{
	RtpHeaderRecord h;
	EXPECT_FALSE(h.marker);
	EXPECT_EQ(h.num_csrcs, 0);
	EXPECT_FALSE(h.extension.has_audio_level);
	h.sequence_number = 77;
	h.ssrc = 0xdeadbeef;
	h.timestamp = 123456;
	h.num_csrcs = 3;
	h.csrcs = {1, 2, 3, 4};
	PacketInfoRecord a(h, 5000);
	EXPECT_EQ(a.sequence_number, 77);
	EXPECT_EQ(a.ssrc, 0xdeadbeefu);
	// The count of 3 decides, not the array content, so the fourth value is left out.
	EXPECT_EQ(a.csrcs, (std::vector<uint32_t>{1, 2, 3}));
	EXPECT_EQ(a.rtp_timestamp, 123456u);
	EXPECT_EQ(a.receive_time_us, 5000);
	EXPECT_FALSE(a.audio_level);
	EXPECT_FALSE(a.local_capture_clock_offset);

	/* A count beyond the 15 slots takes the 15 there are. */
	h.num_csrcs = 200;
	h.extension.has_audio_level = true;
	h.extension.audio_level = 42;
	h.extension.absolute_capture_time = AbsoluteCaptureTime{99, 7};
	PacketInfoRecord b(h, PacketInfoRecord::kNoReceiveTime);
	EXPECT_EQ(b.csrcs.size(), 15u);
	EXPECT_EQ(b.audio_level, 42);
	ASSERT_TRUE(b.absolute_capture_time);
	EXPECT_EQ(b.absolute_capture_time->absolute_capture_timestamp, 99u);
	// The marker for a missing receive time is stored unchanged, so readers must compare against
	// it before calculating with the time.
	EXPECT_EQ(b.receive_time_us, INT64_MIN);
}

} // namespace
} // namespace orkiv::neteq
