/**
 * @file neteq_interface_test.cc  Configuration, delay settings, statistics
 * calls and insertion refusals of the jitter buffer
 */
#include "neteq_driver_fixture.h"

#include <gtest/gtest.h>

namespace orkiv::neteq::test
{
namespace
{

// Runs the jitter buffer through NetEqDriver, whose insert calls feed packets and whose Pull
// fetches output, and checks return codes and reported state. Every test builds its own driver, so
// nothing carries over between them. In the first, 44100 Hz is not taken and output comes at 8000
// Hz, where 80 samples are 10 ms.
TEST(NetEqInterface, UnsupportedRateFallsBackTo8kHz)
{
	NetEqConfig config;
	config.sample_rate_hz = 44100;
	NetEqDriver d(config);
	ASSERT_EQ(d.Pull(), 0);
	EXPECT_EQ(d.frame.sample_rate_hz_, 8000);
	EXPECT_EQ(d.frame.samples_per_channel_, 80u);
	EXPECT_EQ(d.neteq().last_output_sample_rate_hz(), 8000);
}

TEST(NetEqInterface, DelaySettings)
{
	NetEqDriver d;
	EXPECT_FALSE(d.neteq().SetMinimumDelay(-1));
	EXPECT_FALSE(d.neteq().SetMinimumDelay(10001));
	EXPECT_TRUE(d.neteq().SetMinimumDelay(10000));
	EXPECT_TRUE(d.neteq().SetMinimumDelay(0));
	EXPECT_FALSE(d.neteq().SetMaximumDelay(10001));
	EXPECT_TRUE(d.neteq().SetBaseMinimumDelayMs(100));
	EXPECT_EQ(d.neteq().GetBaseMinimumDelayMs(), 100);
	// The base minimum acts as a floor: with the other minimum at 0 the target reads 100, and a
	// minimum of 150 then lifts it to 150.
	EXPECT_EQ(d.neteq().TargetDelayMs(), 100);
	EXPECT_TRUE(d.neteq().SetMinimumDelay(150));
	EXPECT_EQ(d.neteq().TargetDelayMs(), 150);
	// A maximum below the minimum in force, 120 against 150, is refused, so this must come after
	// the 150 is set.
	EXPECT_TRUE(d.neteq().SetMaximumDelay(120) == false);
}

TEST(NetEqInterface, StatisticsCalls)
{
	NetEqDriver d;
	NetEqNetworkStats a = d.neteq().CurrentNetworkStatistics();
	NetEqNetworkStats b = d.neteq().CurrentNetworkStatistics();
	EXPECT_EQ(a.preferred_buffer_size_ms, b.preferred_buffer_size_ms);
	EXPECT_EQ(a.current_buffer_size_ms, b.current_buffer_size_ms);
	EXPECT_EQ(a.expand_rate, 0);
	NetEqNetworkStats s;
	ASSERT_EQ(d.neteq().NetworkStats(&s), 0);
	// With no packet inserted yet there is no waiting time to average, and -1 says so; 0 would be
	// a real measurement.
	EXPECT_EQ(s.mean_waiting_time_ms, -1);
	EXPECT_EQ(s.max_waiting_time_ms, -1);
	EXPECT_EQ(s.preferred_buffer_size_ms, 80);
	for (uint32_t p = 0; p < 10; p++) {
		// A packet holds 20 ms and a pull takes 10 ms, so two pulls per packet keep the buffer
		// level steady.
		d.InsertPcmu(p);
		d.Pull();
		d.Pull();
	}
	ASSERT_EQ(d.neteq().NetworkStats(&s), 0);
	EXPECT_GE(s.mean_waiting_time_ms, 0);
	NetEqOperationsState ops = d.neteq().GetOperationsAndState();
	EXPECT_EQ(ops.current_frame_size_ms, 20u);
	EXPECT_GE(d.neteq().CurrentDelayMs(), 0);
	EXPECT_GE(d.neteq().SyncBufferSizeMs(), 0);
}

TEST(NetEqInterface, InsertionRefusals)
{
	NetEqDriver d;
	EXPECT_EQ(d.Insert(0, 1, 160, {}), -1);		 /* empty payload */
	EXPECT_EQ(d.Insert(55, 1, 160, {1, 2, 3}), -1); /* unknown type */
	EXPECT_EQ(d.Insert(101, 1, 160, {1, 2, 3}), -1); /* short event */
	EXPECT_EQ(d.Insert(101, 1, 160, {1, 10, 0, 0}), -1); /* duration 0 */
	EXPECT_FALSE(d.neteq().PlayoutTimestamp().has_value());
	/* A telephone event never reaches the packet buffer. */
	EXPECT_EQ(d.Insert(101, 1, 160, {1, 10, 0, 160}), 0);
	EXPECT_EQ(d.impl().packet_buffer().NumPacketsInBuffer(), 0u);
	/* Payload types can be removed; their packets go with them. */
	d.InsertPcmu(2);
	EXPECT_EQ(d.neteq().RemovePayloadType(0), 0);
	EXPECT_EQ(d.impl().packet_buffer().NumPacketsInBuffer(), 0u);
	EXPECT_EQ(d.neteq().RemovePayloadType(0), 0); /* unknown: still 0 */
	// With payload type 0 gone, the kind of packet accepted above is refused.
	EXPECT_EQ(d.InsertPcmu(3), -1);
}

TEST(NetEqInterface, CapacityOfZeroKeepsOnePacket)
{
	NetEqDriver d;
	d.neteq().SetMaxPacketsInBuffer(0);
	for (uint32_t p = 0; p < 5; p++) {
		EXPECT_EQ(d.InsertPcmu(p), 0);
		EXPECT_LE(d.impl().packet_buffer().NumPacketsInBuffer(), 1u);
	}
	for (int i = 0; i < 10; i++)
		d.Pull();
	EXPECT_EQ(d.invariant_violations, 0);
}

} // namespace
} // namespace orkiv::neteq::test
