/**
 * @file packet_buffer_test.cc  Ordering, replacement, flushing and
 * discarding of buffered packets
 */
#include "neteq/decoder_database.h"
#include "neteq/packet_buffer.h"

#include "test_codec_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orkiv::neteq
{
namespace
{

// Checks PacketBuffer directly: sort order, choice between copies, discarding, span calculation
// and flushing. MakePacket builds the input, and the fixture shares one TickTimer between the
// statistics and the buffer, so moving the timer changes waiting times and drops show up in the
// counters. Smart flushing is set up through field trial strings, which MapTrials serves from a
// map; those tests build their own buffer because the fixture uses empty trials.
class MapTrials : public FieldTrialsView
{
      public:
	explicit MapTrials(std::map<std::string, std::string> m)
	    : m_(std::move(m))
	{
	}
	std::string Lookup(std::string_view key) const override
	{
		// The key is copied into a std::string because this map's find takes no string_view. An
		// unknown key gives an empty string, not an error.
		auto it = m_.find(std::string(key));
		return it == m_.end() ? std::string() : it->second;
	}

      private:
	std::map<std::string, std::string> m_;
};

MapTrials Trial(const std::string &smart_flushing)
{
	return MapTrials({{"WebRTC-Audio-NetEqSmartFlushing", smart_flushing}});
}

// With frame_duration 0 the packet carries raw payload bytes and no frame; otherwise it carries a
// frame and no payload. The span and sample counts depend on this difference. The dtx flag has an
// effect only when a frame is made.
Packet MakePacket(uint32_t ts, uint16_t seq, int codec_level = 0,
		  int red_level = 0, size_t frame_duration = 0,
		  bool dtx = false)
{
	Packet p;
	p.timestamp = ts;
	p.sequence_number = seq;
	p.payload_type = 96;
	p.priority = Packet::Priority(codec_level, red_level);
	if (frame_duration > 0)
		p.frame =
		    std::make_unique<test::FakeFrame>(frame_duration, dtx);
	else
		p.payload = {1, 2, 3};
	return p;
}

class PacketBufferTest : public ::testing::Test
{
      protected:
	explicit PacketBufferTest(size_t capacity = 10)
	    : stats_(&timer_),
	      buffer_(EmptyFieldTrials(), capacity, &timer_, &stats_)
	{
	}

	// Reads packets out in buffer order until none is left, so the buffer is empty afterwards and
	// must be refilled before further checks.
	std::vector<uint32_t> DrainTimestamps()
	{
		std::vector<uint32_t> out;
		while (auto p = buffer_.GetNextPacket())
			out.push_back(p->timestamp);
		return out;
	}

	// Declaration order matters: stats_ takes the address of timer_, and buffer_ takes the
	// addresses of both, so the timer must be built first and destroyed last.
	TickTimer timer_;
	StatisticsCalculator stats_;
	PacketBuffer buffer_;
};

TEST_F(PacketBufferTest, EmptyPacketsAndEmptyBuffer)
{
	// Nothing is filled in here, so insertion answers kInvalidPacket. The packet is neither stored
	// nor counted as discarded, as the last check of this test confirms.
	Packet empty;
	EXPECT_EQ(buffer_.InsertPacket(std::move(empty), 160, 8000, 100),
		  PacketBuffer::kInvalidPacket);
	EXPECT_TRUE(buffer_.Empty());
	uint32_t ts;
	EXPECT_EQ(buffer_.NextTimestamp(&ts), PacketBuffer::kBufferEmpty);
	EXPECT_EQ(buffer_.NextHigherTimestamp(0, &ts),
		  PacketBuffer::kBufferEmpty);
	EXPECT_EQ(buffer_.DiscardNextPacket(), PacketBuffer::kBufferEmpty);
	EXPECT_EQ(buffer_.PeekNextPacket(), nullptr);
	EXPECT_FALSE(buffer_.GetNextPacket());
	EXPECT_EQ(buffer_.GetSpanSamples(160, 8000, true), 0u);
	// One packet has to be present for the next checks, so that kBufferEmpty cannot be the answer
	// to the null pointer.
	buffer_.InsertPacket(MakePacket(5, 1), 160, 8000, 100);
	EXPECT_EQ(buffer_.NextTimestamp(nullptr),
		  PacketBuffer::kInvalidPointer);
	EXPECT_EQ(buffer_.NextHigherTimestamp(6, &ts), PacketBuffer::kNotFound);
	// The search includes the given timestamp itself: 5 finds the packet at 5, while 6 finds
	// nothing.
	EXPECT_EQ(buffer_.NextHigherTimestamp(5, &ts), PacketBuffer::kOK);
	EXPECT_EQ(ts, 5u);
	EXPECT_EQ(stats_.LifetimeStats().packets_discarded, 0u);
}

TEST_F(PacketBufferTest, OrderAcrossTheTimestampWrap)
{
	// Packet 2 lands exactly on 0xFFFFFFFF and packet 3 on 159. The sequence numbers wrap at the
	// same place, from 65535 to 0. A plain numeric comparison would put packets 3 to 5 first.
	const uint32_t base = 0xFFFFFFFFu - 2 * 160;
	/* Out of order, crossing the wrap between the 3rd and 4th packet. */
	const int order[] = {3, 0, 5, 1, 4, 2};
	for (int i : order)
		ASSERT_EQ(buffer_.InsertPacket(
			      MakePacket(base + i * 160u, uint16_t(65533 + i)),
			      160, 8000, 100),
			  PacketBuffer::kOK);
	uint32_t next;
	ASSERT_EQ(buffer_.NextTimestamp(&next), PacketBuffer::kOK);
	EXPECT_EQ(next, base);
	std::vector<uint32_t> expected;
	for (int i = 0; i < 6; i++)
		expected.push_back(base + i * 160u);
	EXPECT_EQ(DrainTimestamps(), expected);
}

TEST_F(PacketBufferTest, SameTimestampOrderedBySequenceThenPriority)
{
	Packet a = MakePacket(1000, 65535);
	Packet b = MakePacket(1000, 0); /* sequence wrapped: after a */
	EXPECT_TRUE(a < b);
	EXPECT_FALSE(b < a);
	// Lower sorts first, and the codec level weighs more than the redundancy level: (0,0) comes
	// before (0,1), which comes before (1,0).
	Packet primary = MakePacket(2000, 5, 0, 0);
	Packet red = MakePacket(2000, 5, 0, 1);
	Packet fec = MakePacket(2000, 5, 1, 0);
	EXPECT_TRUE(primary < red);
	EXPECT_TRUE(red < fec);
}

TEST_F(PacketBufferTest, DuplicatesAndBetterCopies)
{
	buffer_.InsertPacket(MakePacket(1000, 1), 160, 8000, 100);
	/* An exact duplicate is dropped and counted. */
	EXPECT_EQ(buffer_.InsertPacket(MakePacket(1000, 1), 160, 8000, 100),
		  PacketBuffer::kOK);
	EXPECT_EQ(buffer_.NumPacketsInBuffer(), 1u);
	EXPECT_EQ(stats_.LifetimeStats().packets_discarded, 1u);

	/* A redundant copy first, then the primary: the primary replaces it. */
	buffer_.InsertPacket(MakePacket(2000, 2, 0, 1), 160, 8000, 100);
	buffer_.InsertPacket(MakePacket(2000, 2, 0, 0), 160, 8000, 100);
	EXPECT_EQ(buffer_.NumPacketsInBuffer(), 2u);
	// The replaced redundant copy counts as a discard as well, taking the total from 1 to 2 while
	// the number of stored packets stays the same.
	EXPECT_EQ(stats_.LifetimeStats().packets_discarded, 2u);

	/* A codec-level copy after the primary is the worse one: counted as
	 * a discarded secondary packet. */
	buffer_.InsertPacket(MakePacket(2000, 2, 1, 0), 160, 8000, 100);
	EXPECT_EQ(buffer_.NumPacketsInBuffer(), 2u);
	EXPECT_EQ(stats_.LifetimeStats().fec_packets_discarded, 1u);
	// Removes the packet at 1000 so that the peek below sees the one at 2000, whose priority shows
	// which copy survived.
	buffer_.GetNextPacket();
	const Packet *p = buffer_.PeekNextPacket();
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->priority, Packet::Priority(0, 0));
	// MakePacket sets no waiting time, so the buffer must have attached it on insertion.
	ASSERT_TRUE(p->waiting_time);
}

class PacketBufferCapacityTest : public PacketBufferTest
{
      protected:
	// TEST_F needs a fixture that can be built without arguments, so a different capacity takes a
	// subclass.
	PacketBufferCapacityTest() : PacketBufferTest(200) {}
};

TEST_F(PacketBufferCapacityTest, FullBufferIsFlushed)
{
	for (uint32_t i = 0; i < 200; i++)
		ASSERT_EQ(buffer_.InsertPacket(MakePacket(i * 160, uint16_t(i)),
					       160, 8000, 100),
			  PacketBuffer::kOK);
	// The 200 packets fill the buffer exactly. The next one empties it first and is then stored
	// itself, which leaves 1 packet, 200 discards and one counted flush.
	EXPECT_EQ(
	    buffer_.InsertPacket(MakePacket(200 * 160, 200), 160, 8000, 100),
	    PacketBuffer::kFlushed);
	EXPECT_EQ(buffer_.NumPacketsInBuffer(), 1u);
	uint32_t ts;
	buffer_.NextTimestamp(&ts);
	EXPECT_EQ(ts, 200u * 160);
	EXPECT_EQ(stats_.LifetimeStats().packets_discarded, 200u);
	EXPECT_EQ(stats_.OperationsState().packet_buffer_flushes, 1u);
}

TEST_F(PacketBufferTest, SetMaxPacketsDiscardsFromTheFront)
{
	for (uint32_t i = 0; i < 6; i++)
		buffer_.InsertPacket(MakePacket(i * 160, uint16_t(i)), 160,
				     8000, 100);
	// Lowering the limit takes effect at once: of the timestamps 0 to 800 the two oldest, 0 and
	// 160, are dropped, which leaves 320 in front.
	buffer_.SetMaxPacketsInBuffer(4);
	EXPECT_EQ(buffer_.NumPacketsInBuffer(), 4u);
	uint32_t ts;
	buffer_.NextTimestamp(&ts);
	EXPECT_EQ(ts, 320u);
	EXPECT_EQ(stats_.LifetimeStats().packets_discarded, 2u);
}

TEST_F(PacketBufferTest, DiscardOldPacketsWithAHorizon)
{
	const uint32_t limit = 1000000;
	const uint32_t rate = 8000;
	buffer_.InsertPacket(MakePacket(limit - 6 * rate, 1), 160, rate, 100);
	buffer_.InsertPacket(MakePacket(limit - 1 * rate, 2), 160, rate, 100);
	buffer_.InsertPacket(MakePacket(limit, 3), 160, rate, 100);
	buffer_.InsertPacket(MakePacket(limit + 160, 4), 160, rate, 100);
	// The horizon is 40000 samples, or 5 s. Only 992000 is older than the limit and within the
	// horizon, so it alone goes. The packet at 1000000 is not older than the limit and stays.
	buffer_.DiscardOldPackets(limit, 5 * rate);
	/* 6 s older counts as a wrapped future timestamp and stays. */
	EXPECT_EQ(
	    DrainTimestamps(),
	    (std::vector<uint32_t>{limit - 6 * rate, limit, limit + 160}));
	EXPECT_EQ(stats_.LifetimeStats().packets_discarded, 1u);

	buffer_.InsertPacket(MakePacket(limit - 6 * rate, 1), 160, rate, 100);
	buffer_.InsertPacket(MakePacket(limit, 3), 160, rate, 100);
	// Without a horizon the packet 6 s back goes too, while the one equal to the limit still
	// stays.
	buffer_.DiscardAllOldPackets(limit);
	EXPECT_EQ(DrainTimestamps(), (std::vector<uint32_t>{limit}));
}

TEST_F(PacketBufferTest, DiscardByPayloadTypeCountsEach)
{
	for (uint32_t i = 0; i < 4; i++) {
		Packet p = MakePacket(i * 160, uint16_t(i));
		p.payload_type = i % 2 ? 13 : 96;
		buffer_.InsertPacket(std::move(p), 160, 8000, 100);
	}
	buffer_.DiscardPacketsWithPayloadType(13);
	EXPECT_EQ(buffer_.NumPacketsInBuffer(), 2u);
	EXPECT_EQ(stats_.LifetimeStats().packets_discarded, 2u);
	// A flush counts each packet it removes: the two left over are added to the two discarded by
	// type, giving 4.
	buffer_.Flush();
	EXPECT_EQ(stats_.LifetimeStats().packets_discarded, 4u);
}

TEST_F(PacketBufferTest, SampleCountsAndSpans)
{
	/* Primary frames of 320, a redundant copy (ignored), a packet without
	 * frame (takes the running duration). */
	buffer_.InsertPacket(MakePacket(0, 1, 0, 0, 320), 160, 8000, 100);
	buffer_.InsertPacket(MakePacket(320, 2, 0, 1, 999), 160, 8000, 100);
	buffer_.InsertPacket(MakePacket(640, 3), 160, 8000, 100);
	// The first frame gives 320, the redundant copy adds nothing despite its 999, and the packet
	// without a frame repeats 320, so the sum is 640. The argument 160 is not used up here because
	// a real duration comes first.
	EXPECT_EQ(buffer_.NumSamplesInBuffer(160), 640u);
	/* Span: newest - oldest plus the last decoded length (no frame). */
	EXPECT_EQ(buffer_.GetSpanSamples(160, 8000, false), 640u + 160);
	timer_.Increment(3); /* 30 ms of waiting for the newest */
	// At 8000 Hz a 10 ms tick is 80 samples, so three ticks give 240, which take the place of the
	// 160 used above.
	EXPECT_EQ(buffer_.GetSpanSamples(160, 8000, true), 640u + 240);

	/* A DTX frame raises its duration to the waiting time. */
	buffer_.InsertPacket(MakePacket(960, 4, 0, 0, 80, true), 160, 8000,
			     100);
	timer_.Increment(5);
	// Five ticks are 400 samples, more than the frame's own 80, so 400 is added to the 960 between
	// oldest and newest.
	EXPECT_EQ(buffer_.GetSpanSamples(160, 8000, false), 960u + 400);
	EXPECT_TRUE(buffer_.ContainsDtxOrCngPacket(nullptr));
}

TEST_F(PacketBufferTest, ComfortNoisePacketsAreDetected)
{
	DecoderDatabase db(Environment::Default(),
			   RefPtr<AudioDecoderFactory>(
			       MakeRefCounted<test::TestDecoderFactory>()));
	db.RegisterFormat(13, AudioFormatSpec("CN", 8000, 1));
	// Type 96 is not registered as comfort noise, so this packet alone gives false. Type 13 is
	// recognised through its registration in the database, not from its content.
	buffer_.InsertPacket(MakePacket(0, 1), 160, 8000, 100);
	EXPECT_FALSE(buffer_.ContainsDtxOrCngPacket(&db));
	Packet cn = MakePacket(160, 2);
	cn.payload_type = 13;
	buffer_.InsertPacket(std::move(cn), 160, 8000, 100);
	EXPECT_TRUE(buffer_.ContainsDtxOrCngPacket(&db));
}

TEST(PacketBufferSmartFlushing, ReadFromTheTrial)
{
	TickTimer timer;
	StatisticsCalculator stats(&timer);
	EXPECT_FALSE(PacketBuffer(EmptyFieldTrials(), 200, &timer, &stats)
			 .smart_flushing_config());
	// A threshold by itself does not switch the feature on: without the enabled key there is no
	// configuration.
	EXPECT_FALSE(PacketBuffer(Trial("target_level_threshold_ms:100"), 200,
				  &timer, &stats)
			 .smart_flushing_config());
	PacketBuffer on(Trial("enabled:true,target_level_threshold_ms:300,"
			      "target_level_multiplier:2"),
			200, &timer, &stats);
	ASSERT_TRUE(on.smart_flushing_config());
	EXPECT_EQ(on.smart_flushing_config()->target_level_threshold_ms, 300);
	EXPECT_DOUBLE_EQ(on.smart_flushing_config()->target_level_multiplier,
			 2.0);
}

TEST(PacketBufferSmartFlushing, TrimsToTheThresholdInsteadOfEmptying)
{
	TickTimer timer;
	StatisticsCalculator stats(&timer);
	PacketBuffer buffer(Trial("enabled:1,target_level_threshold_ms:600,"
				  "target_level_multiplier:1.0"),
			    200, &timer, &stats);
	const size_t frame = 960; /* 20 ms at 48 kHz */
	for (uint32_t i = 0; i < 30; i++)
		ASSERT_EQ(buffer.InsertPacket(
			      MakePacket(i * 960, uint16_t(i), 0, 0, frame),
			      frame, 48000, 100),
			  PacketBuffer::kOK);
	/* The span is now 28800 samples (600 ms): partial flush, nothing
	 * above the threshold to drop. */
	EXPECT_EQ(buffer.InsertPacket(MakePacket(60 * 960, 60, 0, 0, frame),
				      frame, 48000, 100),
		  PacketBuffer::kPartialFlush);
	// The check runs before the new packet is stored. The 30 old ones span exactly 28800 samples,
	// which is not above the threshold, so all stay and the new one makes 31.
	EXPECT_EQ(buffer.NumPacketsInBuffer(), 31u);
	EXPECT_EQ(stats.LifetimeStats().packets_discarded, 0u);
	/* Now the oldest 30 must go for the span to reach 28800 or less. */
	EXPECT_EQ(buffer.InsertPacket(MakePacket(61 * 960, 61, 0, 0, frame),
				      frame, 48000, 100),
		  PacketBuffer::kPartialFlush);
	// The gap up to packet 60 now makes the span 58560. With 29 packets dropped, packet 29 is
	// still in front and the span is 57600 - 27840 + 960 = 30720, still too much. Dropping it as
	// well leaves packet 60, and the new one makes 2.
	EXPECT_EQ(buffer.NumPacketsInBuffer(), 2u);
	EXPECT_EQ(stats.LifetimeStats().packets_discarded, 30u);
	// A partial flush adds to the discarded packets but not to the flush counter, which a full
	// flush raises.
	EXPECT_EQ(stats.OperationsState().packet_buffer_flushes, 0u);
}

TEST(PacketBufferSmartFlushing, PartialFlushKeepsAtMostHalfTheCapacity)
{
	TickTimer timer;
	StatisticsCalculator stats(&timer);
	PacketBuffer buffer(Trial("enabled:1"), 200, &timer, &stats);
	/* Packets 1 sample apart: the span stays small, so only the count
	 * limit applies when the buffer is full. */
	for (uint32_t i = 0; i < 200; i++)
		ASSERT_EQ(
		    buffer.InsertPacket(MakePacket(i, uint16_t(i), 0, 0, 1), 1,
					48000, 100),
		    PacketBuffer::kOK);
	EXPECT_EQ(
	    buffer.InsertPacket(MakePacket(200, 200, 0, 0, 1), 1, 48000, 100),
	    PacketBuffer::kPartialFlush);
	// Half of the capacity of 200 is kept, and the new packet is added after the trimming: 100 +
	// 1.
	EXPECT_EQ(buffer.NumPacketsInBuffer(), 101u);
	EXPECT_EQ(stats.LifetimeStats().packets_discarded, 100u);
}

} // namespace
} // namespace orkiv::neteq
