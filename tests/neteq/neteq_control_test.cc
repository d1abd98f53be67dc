/**
 * @file neteq_control_test.cc  Delay manager, arrival history, buffer-level
 * filter, delay bounds and the decision logic
 */
#include "base/environment.h"
#include "neteq/decision_logic.h"
#include "neteq/delay_manager.h"

#include <gtest/gtest.h>

#include <memory>

namespace orkiv::neteq
{
namespace
{

// A tick is 10 ms, so Increment(2) spaces the packets 20 ms apart. The start delay of 80 still
// holds after 21 packets; by 100 packets the measured delays have taken over, and the target is
// the upper edge of the first 20 ms bucket.
TEST(DelayManager, StartsAtStartDelayThenSettlesOnOnePacket)
{
	TickTimer timer;
	DelayManager dm(DelayManager::Config(), &timer);
	EXPECT_EQ(dm.TargetDelayMs(), 80);
	int target_after_400ms = 0;
	for (int p = 0; p < 100; p++) { /* 20 ms packets on time */
		dm.Update(0, false);
		timer.Increment(2);
		if (p == 20)
			target_after_400ms = dm.TargetDelayMs();
	}
	EXPECT_EQ(target_after_400ms, 80);
	EXPECT_EQ(dm.TargetDelayMs(), 20);
}

TEST(DelayManager, FieldTrialStartDelay)
{
	// Answers each lookup with the same text, so the test does not depend on the name of the trial
	// that the config asks for.
	class Trials : public FieldTrialsView
	{
		std::string Lookup(std::string_view) const override
		{
			return "start_delay_ms:150";
		}
	};
	TickTimer timer;
	DelayManager dm(DelayManager::Config(Trials()), &timer);
	EXPECT_EQ(dm.TargetDelayMs(), 150);
}

TEST(DelayManager, TargetCoversJitterQuantile)
{
	TickTimer timer;
	DelayManager::Config config;
	// Leaves the target to the quantile alone, without the reordering estimate.
	config.use_reorder_optimizer = false;
	DelayManager dm(config, &timer);
	/* Every fifth packet 100 ms late: the 95 % quantile covers it. */
	for (int p = 0; p < 500; p++) {
		// A fifth of the packets are late, far more than the 5 % the quantile may leave out. A
		// delay of 100 ms falls in bucket 5 (100 to 119 ms), whose upper edge is 120.
		dm.Update(p % 5 == 0 ? 100 : 0, false);
		timer.Increment(2);
	}
	EXPECT_EQ(dm.TargetDelayMs(), 120);
}

// Bucket values are Q30 shares that must add up to exactly 1 << 30. The first value takes the
// whole share, so even the median is bucket 99. Later additions shrink the old shares and must not
// lose anything to rounding.
TEST(Histogram, BucketRangeAndForgetting)
{
	Histogram h(100, 32210, 2.0);
	h.Add(99);
	EXPECT_EQ(h.buckets()[99], 1 << 30); /* first value: nothing kept */
	EXPECT_EQ(h.Quantile((1 << 30) / 2), 99);
	h.Add(0);
	EXPECT_GT(h.forget_factor(), 0);
	int64_t sum = 0;
	for (int b : h.buckets())
		sum += b;
	EXPECT_EQ(sum, 1 << 30);
	/* 1990 ms lands in bucket 99; 2000 ms is not recorded. */
	TickTimer timer;
	DelayManager::Config config;
	// Without a resample interval a single Update is enough to move the target.
	config.resample_interval_ms.reset();
	config.use_reorder_optimizer = false;
	DelayManager dm(config, &timer);
	dm.Update(1990, false);
	EXPECT_EQ(dm.TargetDelayMs(), 2000);
	DelayManager dm2(config, &timer);
	// 2000 / 20 would be bucket 100, one past the last index of 99, so the target stays below
	// 2000.
	dm2.Update(2000, false);
	EXPECT_LT(dm2.TargetDelayMs(), 2000);
}

TEST(PacketArrivalHistory, DelaysCoverageAndWrap)
{
	TickTimer timer;
	PacketArrivalHistory h(&timer, 2000);
	// The rate is given in kHz: at 8 samples per millisecond, a packet of 160 samples is 20 ms
	// long.
	h.set_sample_rate(8);
	EXPECT_TRUE(h.Insert(0xFFFFFF00u, 160));
	EXPECT_FALSE(h.Insert(0xFFFFFF00u, 160)); /* covered */
	timer.Increment(2);
	EXPECT_TRUE(h.Insert(0xFFFFFF00u + 160, 160)); /* across the wrap */
	EXPECT_TRUE(h.IsNewestRtpTimestamp(0xFFFFFF00u + 160));
	EXPECT_EQ(h.GetDelayMs(0xFFFFFF00u + 160), 0);
	timer.Increment(10); /* 100 ms late */
	EXPECT_TRUE(h.Insert(0xFFFFFF00u + 320, 160));
	// The clock moved on 100 ms since the previous packet but the timestamp only 20 ms, which
	// leaves a delay of 80.
	EXPECT_EQ(h.GetDelayMs(0xFFFFFF00u + 320), 80);
	EXPECT_EQ(h.GetMaxDelayMs(), 80);
	/* Never negative, even for an early packet. */
	EXPECT_EQ(h.GetDelayMs(0xFFFFFF00u + 8000), 0);
	/* A reordered packet is accepted but not the newest. */
	EXPECT_FALSE(h.Insert(0xFFFFFF00u + 240, 40)); /* covered */
	// Coverage is judged against single packets. Samples 240 to 440 cross the border at 320, so
	// the packet counts as new although two earlier ones together hold that range.
	EXPECT_TRUE(h.Insert(0xFFFFFF00u + 240, 200));
	EXPECT_FALSE(h.IsNewestRtpTimestamp(0xFFFFFF00u + 240));
}

TEST(BufferLevelFilter, SetAndSmooth)
{
	BufferLevelFilter f;
	f.SetFilteredBufferLevel(960);
	EXPECT_EQ(f.filtered_current_level(), 960);
	f.SetTargetBufferLevel(20); /* factor 251 */
	f.Update(0, 0);
	// The weight is 251 / 256 with rounding: (960 * 251 + 128) / 256 = 941, so the level falls
	// slowly towards the new value of 0.
	EXPECT_EQ(f.filtered_current_level(), (960 * 251 + 128) / 256);
	f.Update(0, 100000); /* stretched more than held: floor at 0 */
	EXPECT_EQ(f.filtered_current_level(), 0);
}

// The constructor takes the packet limit of the buffer. With 20 ms packets, 200 of them hold 4000
// ms and the target is capped at 3000, three quarters of that. The cap also beats a base minimum
// of 5000. A zero in a row means that the setting is not made.
TEST(DelayBounds, Clamps)
{
	struct Case {
		int min, max, base, packet_ms, raw, expected;
	} cases[] = {
	    {0, 0, 0, 0, 80, 80},	  {100, 0, 0, 0, 80, 100},
	    {0, 60, 0, 0, 80, 60},	  {0, 0, 200, 20, 80, 200},
	    {0, 0, 0, 20, 5000, 3000},	  {0, 0, 5000, 20, 80, 3000},
	    {100, 150, 0, 20, 400, 150},
	};
	for (const Case &c : cases) {
		DelayBounds b(200, c.base);
		if (c.packet_ms)
			b.SetPacketAudioLength(c.packet_ms);
		b.SetBaseMinimumDelay(c.base);
		if (c.min)
			ASSERT_TRUE(b.SetMinimumDelay(c.min));
		if (c.max)
			ASSERT_TRUE(b.SetMaximumDelay(c.max));
		EXPECT_EQ(b.Clamp(c.raw), c.expected)
		    << c.min << " " << c.max << " " << c.base;
	}
	// With a minimum of 100 in force, a maximum of 50 is refused. Zero is still accepted, as it
	// stands for no maximum.
	DelayBounds b(200, 0);
	b.SetPacketAudioLength(20);
	EXPECT_TRUE(b.SetMinimumDelay(3000));
	EXPECT_FALSE(b.SetMinimumDelay(3001));
	EXPECT_TRUE(b.SetMinimumDelay(100));
	EXPECT_FALSE(b.SetMaximumDelay(50));
	EXPECT_TRUE(b.SetMaximumDelay(0));
	EXPECT_FALSE(b.SetBaseMinimumDelay(10001));
	EXPECT_FALSE(b.SetMinimumDelay(-1));
}

// timer_ is declared before logic_ so that it is destroyed after it: the decision logic and its
// delay manager are both given a pointer to the timer.
class DecisionLogicTest : public ::testing::Test
{
      protected:
	DecisionLogicTest()
	{
		NetEqControllerConfig config;
		config.max_packets_in_buffer = 200;
		config.tick_timer = &timer_;
		logic_ = std::make_unique<DecisionLogic>(
		    Environment::Default(), config,
		    std::make_unique<DelayManager>(DelayManager::Config(),
						   &timer_));
		// 80 samples at 8000 Hz make each output block 10 ms, the length of one tick.
		logic_->SetSampleRate(8000, 80);
	}
	void Arrive(uint32_t ts)
	{
		NetEqController::PacketArrivedInfo info;
		info.packet_length_samples = 160;
		info.main_timestamp = ts;
		logic_->PacketArrived(8000, true, info);
	}
	// The common starting state is one 160-sample packet in the buffer and no muting. Tests change
	// single fields afterwards to reach the case they need.
	NetEqController::NetEqStatus Status(uint32_t target, uint32_t next,
					    NetEqMode mode)
	{
		NetEqController::NetEqStatus s;
		s.target_timestamp = target;
		s.expand_mutefactor = 16384;
		s.last_packet_samples = 160;
		s.next_packet = NetEqController::PacketInfo{next, false, false};
		s.last_mode = mode;
		s.packet_buffer_info.span_samples = 160;
		s.packet_buffer_info.span_samples_wait_time = 160;
		s.packet_buffer_info.num_packets = 1;
		return s;
	}
	NetEqOperation Decide(const NetEqController::NetEqStatus &s)
	{
		bool reset = false;
		return logic_->GetDecision(s, &reset);
	}

	TickTimer timer_;
	std::unique_ptr<DecisionLogic> logic_;
};

TEST_F(DecisionLogicTest, ErrorModeAndOldPackets)
{
	// In error mode a waiting packet gives kUndefined, and without one the gap is concealed.
	EXPECT_EQ(Decide(Status(1000, 1000, NetEqMode::kError)),
		  NetEqOperation::kUndefined);
	auto s = Status(1000, 1000, NetEqMode::kError);
	s.next_packet.reset();
	EXPECT_EQ(Decide(s), NetEqOperation::kExpand);
	const uint32_t target = 100000;
	// How old the packet is matters: 3 s behind the target gives kUndefined, while 6 s behind is
	// no longer treated that way.
	EXPECT_EQ(Decide(Status(target, target - 3 * 8000, NetEqMode::kNormal)),
		  NetEqOperation::kUndefined);
	EXPECT_NE(Decide(Status(target, target - 6 * 8000, NetEqMode::kNormal)),
		  NetEqOperation::kUndefined);
	/* A later packet after concealment merges; after comfort noise it
	 * plays normally. */
	auto late = Status(target, target + 160, NetEqMode::kExpand);
	late.packet_buffer_info.span_samples_wait_time = 8000;
	late.generated_noise_samples = 160;
	EXPECT_EQ(Decide(late), NetEqOperation::kMerge);
	late.last_mode = NetEqMode::kCodecInternalCng;
	EXPECT_EQ(Decide(late), NetEqOperation::kNormal);
}

TEST_F(DecisionLogicTest, StretchesAreSpacedAndFastAccelerateIsNot)
{
	Arrive(0);
	Arrive(160);
	timer_.Increment(20); /* 200 ms of playout delay, high limit 120 */
	int accelerates = 0;
	// Starts far in the past so that the first stretch does not count as closely spaced.
	int last_at = -100;
	int min_spacing = 1000;
	NetEqMode mode = NetEqMode::kNormal;
	for (int tick = 0; tick < 60; tick++) {
		timer_.Increment();
		// Playout advances 80 samples per 10 ms tick, in step with the clock. The delay thus stays
		// at its high level, and only the spacing rule decides when to stretch.
		const uint32_t ts = 160 + 80 * static_cast<uint32_t>(tick + 1);
		NetEqOperation op = Decide(Status(ts, ts, mode));
		EXPECT_NE(op, NetEqOperation::kFastAccelerate);
		if (op == NetEqOperation::kAccelerate) {
			accelerates++;
			min_spacing = std::min(min_spacing, tick - last_at);
			last_at = tick;
			// Reports the stretch as done, as the caller would after a successful accelerate; the
			// spacing of the next one depends on it.
			logic_->set_prev_time_scale(true);
			mode = NetEqMode::kAccelerateSuccess;
		} else {
			mode = NetEqMode::kNormal;
		}
	}
	EXPECT_GE(accelerates, 8);
	EXPECT_GE(min_spacing, 5);
	/* Far too much delay: fast accelerate right after a stretch. */
	timer_.Increment(60);
	// Sixty ticks pass while the timestamp moves on by only one block, so the delay grows by 590
	// ms. The spacing rule that held back plain stretches does not apply to the fast one.
	logic_->set_prev_time_scale(true);
	const uint32_t ts = 160 + 80 * 61;
	EXPECT_EQ(Decide(Status(ts, ts, NetEqMode::kAccelerateSuccess)),
		  NetEqOperation::kFastAccelerate);
}

TEST_F(DecisionLogicTest, PreemptiveExpandWhenBelowTarget)
{
	Arrive(0);
	Arrive(160);
	// 100 ms pass while the target timestamp runs to 960, also 100 ms past the newest packet at
	// 160. The playout delay is therefore 0, below the start target of 80.
	timer_.Increment(10);
	/* Playout delay 0 (target timestamp = sync samples away). */
	auto s = Status(160 * 6, 160 * 6, NetEqMode::kNormal);
	s.sync_buffer_samples = 0;
	NetEqOperation op = Decide(s);
	EXPECT_EQ(op, NetEqOperation::kPreemptiveExpand);
}

// Without a packet, RFC 3389 noise simply continues. Codec noise may run for 8000 samples, one
// second at this rate; one sample more and concealment takes over.
TEST_F(DecisionLogicTest, ComfortNoiseAndCodecNoise)
{
	auto s = Status(1000, 1000, NetEqMode::kRfc3389Cng);
	s.next_packet.reset();
	EXPECT_EQ(Decide(s), NetEqOperation::kRfc3389CngNoPacket);
	s.last_mode = NetEqMode::kCodecInternalCng;
	s.generated_noise_samples = 8000;
	EXPECT_EQ(Decide(s), NetEqOperation::kCodecInternalCng);
	s.generated_noise_samples = 8001;
	EXPECT_EQ(Decide(s), NetEqOperation::kExpand);
	/* A descriptor due now is decoded. */
	auto c = Status(1000, 1000, NetEqMode::kNormal);
	c.next_packet->is_cng = true;
	EXPECT_EQ(Decide(c), NetEqOperation::kRfc3389Cng);
}

} // namespace
} // namespace orkiv::neteq
