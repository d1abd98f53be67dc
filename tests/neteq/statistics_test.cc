/**
 * @file statistics_test.cc  Counters, interruptions, interval statistics
 * and the usage histograms
 */
#include "base/metrics.h"
#include "neteq/statistics_calculator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orkiv::neteq
{
namespace
{

/* Records every histogram sample while installed. */
class RecordingSink : public MetricsSink
{
      public:
	// One reported sample, whichever of the two calls delivered it.
	struct Sample {
		std::string name;
		int value;
		int min;
		int max;
	};
	RecordingSink()
	{
		// Installing hands back the sink that was active before, and the destructor puts it back.
		// Sinks therefore have to be destroyed in the reverse order of their creation, which local
		// variables do by themselves.
		previous_ = SetMetricsSink(this);
	}
	~RecordingSink() override
	{
		SetMetricsSink(previous_);
	}

	void AddCounts(const std::string &name, int sample, int min, int max,
		       int) override
	{
		samples.push_back({name, sample, min, max});
	}
	void AddEnumeration(const std::string &name, int sample,
			    int boundary) override
	{
		// An enumeration has no lower limit of its own, so it is stored with 0 as the minimum and
		// its boundary as the maximum.
		samples.push_back({name, sample, 0, boundary});
	}
	// Returns the values in the order they were reported. An empty result means that the histogram
	// got no sample, which several tests check for.
	std::vector<int> Values(const std::string &name) const
	{
		std::vector<int> v;
		for (const Sample &s : samples)
			if (s.name == name)
				v.push_back(s.value);
		return v;
	}

	std::vector<Sample> samples;

      private:
	MetricsSink *previous_;
};

class StatisticsTest : public ::testing::Test
{
      protected:
	// The timer has to be declared before the calculator, which takes its address: members are
	// built in this order and destroyed in reverse, so the timer outlives its user.
	TickTimer timer_;
	StatisticsCalculator stats_{&timer_};
};

TEST_F(StatisticsTest, NothingCountsBeforeOutputIsPlayed)
{
	// MarkOutputPlayed has not been called, so these counts must leave no trace, not even the
	// advance by 80 output samples.
	stats_.CountVoiceConcealment(100, true);
	stats_.CountNoiseConcealment(100, true);
	stats_.CountPreemptiveSamples(10);
	stats_.CountAcceleratedSamples(10);
	stats_.CountGeneratedNoise(10);
	stats_.AdvanceOutput(80, 8000);
	stats_.EndConcealmentEvent(8000);
	/* Packet counts already move. */
	stats_.CountReceivedPacket();
	stats_.CountDiscardedPackets(2);
	stats_.CountReceivedSecondary(3);
	NetEqLifetimeStats life = stats_.LifetimeStats();
	EXPECT_EQ(life.concealed_samples, 0u);
	EXPECT_EQ(life.concealment_events, 0u);
	EXPECT_EQ(life.inserted_samples_for_deceleration, 0u);
	EXPECT_EQ(life.removed_samples_for_acceleration, 0u);
	EXPECT_EQ(life.generated_noise_samples, 0u);
	EXPECT_EQ(life.total_samples_received, 0u);
	EXPECT_EQ(life.jitter_buffer_packets_received, 1u);
	EXPECT_EQ(life.packets_discarded, 2u);
	EXPECT_EQ(life.fec_packets_received, 3u);
}

TEST_F(StatisticsTest, NegativeCorrectionsAreHeldBack)
{
	stats_.MarkOutputPlayed();
	// The counter is unsigned and cannot go below zero, so a correction is kept back and worked
	// off by later counts: 300 - 100 leaves 200, in the concealed and the silent total alike.
	stats_.CorrectNoiseConcealment(-100);
	EXPECT_EQ(stats_.LifetimeStats().concealed_samples, 0u);
	stats_.CountNoiseConcealment(300, false);
	EXPECT_EQ(stats_.LifetimeStats().concealed_samples, 200u);
	EXPECT_EQ(stats_.LifetimeStats().silent_concealed_samples, 200u);
	/* A voice correction holds back only the concealed total. */
	stats_.CorrectVoiceConcealment(-50);
	// 30 samples against the 50 held back leave 20 outstanding and the total unchanged. The next
	// 30 cover those 20 and add 10, giving 210. Of all these calls just the last one passes true,
	// hence a single concealment event.
	stats_.CountVoiceConcealment(30, false);
	EXPECT_EQ(stats_.LifetimeStats().concealed_samples, 200u);
	stats_.CountVoiceConcealment(30, true);
	EXPECT_EQ(stats_.LifetimeStats().concealed_samples, 210u);
	EXPECT_EQ(stats_.LifetimeStats().silent_concealed_samples, 200u);
	EXPECT_EQ(stats_.LifetimeStats().concealment_events, 1u);
}

TEST_F(StatisticsTest, InterruptionsStartAt150Ms)
{
	// The sink dies at the end of the test body, before the fixture's calculator, so whatever that
	// reports on destruction goes to the previous sink.
	RecordingSink sink;
	stats_.MarkOutputPlayed();
	// 1199 samples at 8 kHz last 149.875 ms and stay below the limit; 1200 last exactly 150 ms and
	// count. The short event adds nothing to the total duration either.
	stats_.CountVoiceConcealment(1199, true);
	stats_.EndConcealmentEvent(8000);
	EXPECT_EQ(stats_.LifetimeStats().interruption_count, 0);
	stats_.CountVoiceConcealment(1200, true);
	stats_.EndConcealmentEvent(8000);
	EXPECT_EQ(stats_.LifetimeStats().interruption_count, 1);
	EXPECT_EQ(stats_.LifetimeStats().total_interruption_duration_ms, 150);
	EXPECT_EQ(sink.Values("WebRTC.Audio.AudioInterruptionMs"),
		  std::vector<int>{150});
}

TEST_F(StatisticsTest, NetworkStatsRatesAndWaitingTimes)
{
	NetEqNetworkStats ns;
	// No waiting time has been recorded yet, which is told by -1 rather than 0, as 0 is a possible
	// waiting time.
	stats_.TakeNetworkStats(160, &ns);
	EXPECT_EQ(ns.mean_waiting_time_ms, -1);
	EXPECT_EQ(ns.median_waiting_time_ms, -1);
	EXPECT_EQ(ns.min_waiting_time_ms, -1);
	EXPECT_EQ(ns.max_waiting_time_ms, -1);

	stats_.MarkOutputPlayed();
	// Deliberately out of order, as the median needs sorted values: with an even count it is the
	// mean of the middle two, (20 + 30) / 2 = 25. The last recorded value is still 30.
	for (int w : {10, 40, 20, 30})
		stats_.RecordWaitingTime(w);
	for (int i = 0; i < 10; i++)
		stats_.AdvanceOutput(80, 8000); /* 800 samples */
	stats_.CountVoiceConcealment(100, true);
	stats_.CountNoiseConcealment(100, false);
	stats_.CountAcceleratedSamples(800);
	stats_.CountPreemptiveSamples(2000); /* beyond the interval: 100 % */
	stats_.CountSecondaryDecoded(200);
	stats_.CountDiscardedSecondary(1);
	stats_.TakeNetworkStats(200, &ns);
	EXPECT_EQ(ns.median_waiting_time_ms, 25);
	EXPECT_EQ(ns.min_waiting_time_ms, 10);
	EXPECT_EQ(ns.max_waiting_time_ms, 40);
	EXPECT_EQ(ns.mean_waiting_time_ms, 25);
	// Rates are Q14 shares of the 800 samples played. Voice and noise concealment together make
	// 200, which gives 4096; voice alone makes 100, which gives 2048.
	EXPECT_EQ(ns.expand_rate, (200 << 14) / 800);
	EXPECT_EQ(ns.speech_expand_rate, (100 << 14) / 800);
	EXPECT_EQ(ns.accelerate_rate, 16384);
	EXPECT_EQ(ns.preemptive_rate, 16384);
	EXPECT_EQ(ns.secondary_decoded_rate, (200 << 14) / 800);
	// One discarded packet weighs as much as the packet size passed in, 200 samples. Set against
	// 200 discarded plus 200 decoded, the share is one half, or 8192.
	EXPECT_EQ(ns.secondary_discarded_rate, (200 << 14) / 400);
	EXPECT_EQ(stats_.OperationsState().last_waiting_time_ms, 30u);

	/* Everything of the interval was reset. */
	stats_.TakeNetworkStats(200, &ns);
	EXPECT_EQ(ns.expand_rate, 0);
	EXPECT_EQ(ns.accelerate_rate, 0);
	EXPECT_EQ(ns.mean_waiting_time_ms, -1);
}

TEST_F(StatisticsTest, WaitingTimesKeepTheLatest100)
{
	// One entry more than is kept, with the large value first, so it is the one that has to give
	// way.
	for (int i = 0; i < 101; i++)
		stats_.RecordWaitingTime(i == 0 ? 1000 : 5);
	NetEqNetworkStats ns;
	stats_.TakeNetworkStats(160, &ns);
	EXPECT_EQ(ns.max_waiting_time_ms, 5); /* the oldest was pushed out */
}

TEST_F(StatisticsTest, PerMinuteCountersReportOnceAMinute)
{
	RecordingSink sink;
	stats_.MarkOutputPlayed();
	stats_.CountBufferFlush();
	stats_.CountBufferFlush();
	stats_.LogOutageEvent(1600, 16000);
	// The mean of 40 and 61 is 50.5 and is reported as 50, so the fraction is dropped.
	stats_.RecordWaitingTime(40);
	stats_.RecordWaitingTime(61);
	// 5999 blocks of 10 ms make 59.99 s, one block short of the report.
	for (int i = 0; i < 5999; i++)
		stats_.AdvanceOutput(160, 16000);
	EXPECT_TRUE(
	    sink.Values("WebRTC.Audio.JitterBufferFullPerMinute").empty());
	stats_.AdvanceOutput(160, 16000); /* 60 s */
	EXPECT_EQ(sink.Values("WebRTC.Audio.JitterBufferFullPerMinute"),
		  std::vector<int>{2});
	EXPECT_EQ(
	    sink.Values("WebRTC.Audio.DelayedPacketOutageEventsPerMinute"),
	    std::vector<int>{1});
	EXPECT_EQ(sink.Values("WebRTC.Audio.AverageExcessBufferDelayMs"),
		  std::vector<int>{50});
	EXPECT_EQ(sink.Values("WebRTC.Audio.DelayedPacketOutageEventMs"),
		  std::vector<int>{100});
	EXPECT_EQ(stats_.LifetimeStats().delayed_packet_outage_events, 1u);
	EXPECT_EQ(stats_.LifetimeStats().delayed_packet_outage_samples, 1600u);
	EXPECT_EQ(stats_.OperationsState().packet_buffer_flushes, 2u);
	/* Restarted: the next minute counts from zero. */
	for (int i = 0; i < 6000; i++)
		stats_.AdvanceOutput(160, 16000);
	EXPECT_EQ(sink.Values("WebRTC.Audio.JitterBufferFullPerMinute"),
		  (std::vector<int>{2, 0}));
	// Lifetime totals run on across the minutes; just the per-minute counters start again.
	EXPECT_EQ(stats_.LifetimeStats().total_samples_received, 12000u * 160);
}

TEST(StatisticsLoggers, ReportThePartialIntervalOnDestruction)
{
	RecordingSink sink;
	TickTimer timer;
	{
		// The inner scope destroys the calculator while the sink is still installed. Its
		// destructor reports the unfinished minute, including an average of 0 when there were no
		// waiting times.
		StatisticsCalculator stats(&timer);
		stats.CountBufferFlush();
	}
	EXPECT_EQ(sink.Values("WebRTC.Audio.JitterBufferFullPerMinute"),
		  std::vector<int>{1});
	EXPECT_EQ(sink.Values("WebRTC.Audio.AverageExcessBufferDelayMs"),
		  std::vector<int>{0});
}

TEST(StatisticsLoggers, ExpandRateEveryTenSeconds)
{
	RecordingSink sink;
	TickTimer timer;
	StatisticsCalculator stats(&timer);
	stats.MarkOutputPlayed();
	/* One tick per 10 ms output block, as the owner counts them. */
	for (int block = 0; block < 999; block++) {
		timer.Increment();
		// Picks blocks 5, 15 and so on up to 995, 100 in all, so the concealment is complete
		// before the 1000th block. The first pick alone is marked as a new event.
		if (block % 10 == 5)
			stats.CountVoiceConcealment(80, block == 5);
		stats.AdvanceOutput(80, 8000);
	}
	EXPECT_TRUE(sink.Values("WebRTC.Audio.ExpandRatePercent").empty());
	timer.Increment(); /* the 1000th block: 10 s */
	stats.AdvanceOutput(80, 8000);
	/* 100 of 1000 blocks concealed: 10 %. */
	EXPECT_EQ(sink.Values("WebRTC.Audio.ExpandRatePercent"),
		  std::vector<int>{10});
	EXPECT_EQ(sink.Values("WebRTC.Audio.SpeechExpandRatePercent"),
		  std::vector<int>{10});
}

TEST(StatisticsRatio, Q14)
{
	EXPECT_EQ(StatisticsCalculator::CalculateQ14Ratio(0, 0), 0);
	// A zero denominator does not divide: with a non-zero numerator the ratio is full scale,
	// 16384, while 0 over 0 gives 0.
	EXPECT_EQ(StatisticsCalculator::CalculateQ14Ratio(5, 0), 16384);
	EXPECT_EQ(StatisticsCalculator::CalculateQ14Ratio(10, 10), 16384);
	EXPECT_EQ(StatisticsCalculator::CalculateQ14Ratio(1, 4), 4096);
}

TEST(StatisticsDeathTest, OutputStepMustBeWholeMilliseconds)
{
	TickTimer timer;
	StatisticsCalculator stats(&timer);
	stats.MarkOutputPlayed();
	// 81 samples at 8 kHz are 10.125 ms. The statement runs in a child process, so the abort does
	// not end the test program, and the parentheses are escaped because the expected message is a
	// regular expression.
	EXPECT_DEATH(stats.AdvanceOutput(81, 8000),
		     "Check failed: a % b == 0 \\(81000 is not evenly "
		     "divisible by 8000\\)");
}

} // namespace
} // namespace orkiv::neteq
