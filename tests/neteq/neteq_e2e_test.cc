/**
 * @file neteq_e2e_test.cc  The whole jitter buffer through insertion and
 * output: start, clean streams, loss, codec change, telephone events,
 * comfort noise, muted state and flushing
 */
#include "neteq_driver_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace orkiv::neteq::test
{
namespace
{

// Sum of squares over n samples from the given position. A range reaching past the end is cut
// short, so the result then covers fewer samples.
int64_t Energy(const std::vector<int16_t> &x, size_t from, size_t n)
{
	int64_t e = 0;
	for (size_t i = from; i < from + n && i < x.size(); i++)
		e += static_cast<int64_t>(x[i]) * x[i];
	return e;
}

TEST(NetEqEndToEnd, BeforeAnyPacketEveryPullConceals)
{
	NetEqDriver d;
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(d.Pull(), 0);
		EXPECT_EQ(d.impl().last_mode(), NetEqMode::kExpand);
		EXPECT_EQ(d.frame.timestamp_, 0u);
		// Both kinds count as concealment: the type can change to the background noise variant
		// once the concealment has faded.
		EXPECT_TRUE(d.frame.speech_type_ == AudioFrame::kPLC ||
			    d.frame.speech_type_ == AudioFrame::kPLCCNG);
		// With no packet to set the rate, output runs at the default rate, where 10 ms are 480
		// samples.
		EXPECT_EQ(d.frame.samples_per_channel_, 480u);
	}
	EXPECT_FALSE(d.neteq().PlayoutTimestamp().has_value());
}

TEST(NetEqEndToEnd, FirstPacketPlaysFromItsTimestamp)
{
	NetEqDriver d;
	ASSERT_EQ(d.InsertPcmu(0, 1000), 0);
	ASSERT_EQ(d.Pull(), 0);
	EXPECT_EQ(d.operations.back(), NetEqOperation::kNormal);
	EXPECT_EQ(d.frame.sample_rate_hz_, 8000);
	EXPECT_EQ(d.frame.samples_per_channel_, 80u);
	/* The decoded audio follows the 5-sample overlap of look-ahead. */
	std::vector<uint8_t> coded = EncodeMuLaw(d.source.data(), 160);
	for (size_t i = 0; i < 5; i++)
		EXPECT_EQ(d.frame.data()[i], 0);
	for (size_t i = 5; i < 80; i++)
		ASSERT_EQ(d.frame.data()[i], MuLawToLinear(coded[i - 5])) << i;
	ASSERT_TRUE(d.neteq().PlayoutTimestamp().has_value());
	// Of the 80 samples, 5 are overlap and 75 are decoded audio, so playout stands at 1075. The
	// frame timestamp is that of its first sample: 1075 - 80 = 995.
	EXPECT_EQ(*d.neteq().PlayoutTimestamp(), 1000u + 75u);
	EXPECT_EQ(d.frame.timestamp_, 1000u + 75u - 80u);
}

TEST(NetEqEndToEnd, CleanStreamSettlesWithoutConcealment)
{
	NetEqDriver d;
	EXPECT_EQ(d.neteq().TargetDelayMs(), 80);
	for (uint32_t p = 0; p < 150; p++) { /* 3 s */
		ASSERT_EQ(d.InsertPcmu(p), 0);
		// Two pulls of 10 ms consume one 20 ms packet, so the buffer neither fills nor drains on
		// average.
		d.Pull();
		d.Pull();
		// One second in, the start-up is over; reading the statistics here keeps it out of the
		// rate checked at the end.
		if (p == 50) {
			NetEqNetworkStats s;
			d.neteq().NetworkStats(&s); /* starts a new interval */
		}
	}
	NetEqNetworkStats stats;
	ASSERT_EQ(d.neteq().NetworkStats(&stats), 0);
	EXPECT_EQ(stats.expand_rate, 0);
	// Without jitter the target falls from its initial 80 ms to the length of one packet.
	EXPECT_EQ(d.neteq().TargetDelayMs(), 20);
	EXPECT_EQ(d.failed_pulls, 0);
	EXPECT_EQ(d.invariant_violations, 0);
	/* The pulls before the first packet are the only concealment. */
	EXPECT_EQ(std::count(d.operations.begin() + 20, d.operations.end(),
			     NetEqOperation::kExpand),
		  0);
}

TEST(NetEqEndToEnd, OneLossGivesConcealmentThenMerge)
{
	NetEqDriver d;
	for (uint32_t p = 0; p < 100; p++) {
		// Packet 60 is left out while its sequence number and timestamp are skipped, which is how
		// a network loss looks to the buffer.
		if (p != 60)
			ASSERT_EQ(d.InsertPcmu(p), 0);
		d.Pull();
		d.Pull();
	}
	// The first ten pulls are skipped so that start-up concealment isn't taken for the loss.
	auto first_expand = std::find(d.operations.begin() + 10,
				      d.operations.end(), NetEqOperation::kExpand);
	ASSERT_NE(first_expand, d.operations.end());
	auto merge = std::find(first_expand, d.operations.end(),
			       NetEqOperation::kMerge);
	ASSERT_NE(merge, d.operations.end());
	// The lost 20 ms take two pulls, and one more is allowed before the next packet is merged.
	EXPECT_LE(merge - first_expand, 3);
	EXPECT_EQ(std::count(d.operations.begin() + 10, d.operations.end(),
			     NetEqOperation::kMerge),
		  1);
	NetEqLifetimeStats life = d.neteq().LifetimeStats();
	EXPECT_EQ(life.concealment_events, 1u);
	EXPECT_GT(life.concealed_samples, 0u);
	// 320 samples are 40 ms, twice the audio that was lost.
	EXPECT_LE(life.concealed_samples, 320u);
	EXPECT_EQ(d.invariant_violations, 0);
	/* Concealment keeps the level: no silent gap at the loss. */
	size_t at = static_cast<size_t>(first_expand - d.operations.begin()) * 80;
	// The reference frame lies 100 ms earlier, which is 20 whole periods of the 200 Hz signal. The
	// concealed frame may be at most 13 dB weaker.
	EXPECT_GT(Energy(d.output, at, 80), Energy(d.output, at - 800, 80) / 20);
}

TEST(NetEqEndToEnd, CodecChangeFlushesOldPackets)
{
	NetEqDriver d;
	for (uint32_t p = 0; p < 20; p++) {
		d.InsertPcmu(p);
		d.Pull();
		d.Pull();
	}
	// Two packets go in without a pull, so old-codec audio is certain to be waiting when the codec
	// changes.
	d.InsertPcmu(20);
	d.InsertPcmu(21);
	EXPECT_GE(d.impl().packet_buffer().NumPacketsInBuffer(), 2u);
	const uint64_t flushes = d.neteq().GetOperationsAndState().packet_buffer_flushes;
	ASSERT_EQ(d.Insert(8, 22, 22 * 160,
			   EncodeALaw(d.source.data(), 160)),
		  0);
	// Only the new A-law packet is left, although its sequence number and timestamp continue the
	// old stream.
	EXPECT_EQ(d.impl().packet_buffer().NumPacketsInBuffer(), 1u);
	EXPECT_EQ(d.neteq().GetOperationsAndState().packet_buffer_flushes,
		  flushes + 1);
	for (uint32_t p = 23; p < 40; p++) {
		d.Insert(8, static_cast<uint16_t>(p), p * 160,
			 EncodeALaw(&d.source[p * 160], 160));
		d.Pull();
		d.Pull();
	}
	ASSERT_TRUE(d.neteq().CurrentDecoderFormat().has_value());
	EXPECT_EQ(d.neteq().CurrentDecoderFormat()->payload_type, 8);
	EXPECT_EQ(d.impl().last_mode(), NetEqMode::kNormal);
	EXPECT_EQ(d.invariant_violations, 0);
}

// Builds the four-byte telephone-event payload: event, end bit with volume, and the duration in
// network byte order. Event 1 at volume 10 with its end at 1600 becomes 1, 0x8A, 0x06, 0x40. The
// volume must stay below 64 to leave the upper bits alone.
std::vector<uint8_t> EventPayload(int event, int volume, int duration, bool end)
{
	return {static_cast<uint8_t>(event),
		static_cast<uint8_t>((end ? 0x80 : 0) | volume),
		static_cast<uint8_t>(duration >> 8),
		static_cast<uint8_t>(duration & 0xff)};
}

TEST(NetEqEndToEnd, TelephoneEventOverdubsSpeech)
{
	NetEqDriver d;
	for (uint32_t p = 0; p < 30; p++) {
		d.InsertPcmu(p);
		d.Pull();
		d.Pull();
	}
	/* Digit 1 (697 + 1209 Hz) over 200 ms of speech. */
	const uint32_t event_ts = 30 * 160;
	for (uint32_t p = 30; p < 60; p++) {
		d.InsertPcmu(p);
		if (p >= 30 && p < 40) {
			// Each packet repeats the start timestamp and reports the duration so far, from 160 at
			// packet 30 to 1600 at packet 39, which carries the end bit.
			int duration = static_cast<int>((p - 29) * 160);
			ASSERT_EQ(d.Insert(101, static_cast<uint16_t>(1000 + p),
					   event_ts,
					   EventPayload(1, 10, duration, p == 39)),
				  0);
		}
		d.Pull();
		d.Pull();
	}
	/* Find a frame in the middle of the event. */
	size_t best = 0;
	double best_ratio = 0;
	// Playout lags insertion by the buffer delay, so the event's position in the output isn't
	// fixed. The search starts at 600 ms, when its first packet was inserted, and keeps the frame
	// with the strongest tone.
	for (size_t f = 60; f + 1 < d.output.size() / 80; f++) {
		const int16_t *x = &d.output[f * 80];
		double tone = Goertzel(x, 80, 8000, 697) + Goertzel(x, 80, 8000, 1209);
		double speech = Goertzel(x, 80, 8000, 200) + Goertzel(x, 80, 8000, 400);
		// Adding 1 avoids a division by zero in a frame without speech energy.
		double ratio = tone / (speech + 1);
		if (ratio > best_ratio) {
			best_ratio = ratio;
			best = f;
		}
	}
	EXPECT_GT(best_ratio, 100.0) << best;
	/* The tone ends: the last frames are speech again. */
	const int16_t *tail = &d.output[d.output.size() - 80];
	EXPECT_GT(Goertzel(tail, 80, 8000, 200), Goertzel(tail, 80, 8000, 1209));
	EXPECT_EQ(d.invariant_violations, 0);
}

TEST(NetEqEndToEnd, ComfortNoiseDuringSilenceThenSpeechResumes)
{
	NetEqDriver d;
	for (uint32_t p = 0; p < 30; p++) {
		d.InsertPcmu(p);
		d.Pull();
		d.Pull();
	}
	/* One descriptor at level 40 dBov, then 1 s without packets. */
	ASSERT_EQ(d.Insert(13, 30, 30 * 160, {40}), 0);
	int cng_frames = 0;
	size_t cng_start = d.output.size();
	for (int i = 0; i < 100; i++) {
		d.Pull();
		if (d.frame.speech_type_ == AudioFrame::kCNG)
			cng_frames++;
	}
	// Up to five frames may still play buffered speech before the noise starts.
	EXPECT_GE(cng_frames, 95);
	// Generated noise has no position in the RTP stream, so no playout timestamp is offered.
	EXPECT_FALSE(d.neteq().PlayoutTimestamp().has_value());
	// The first 50 ms are skipped as they may hold speech or the transition, then 500 ms are
	// measured.
	double rms = std::sqrt(static_cast<double>(
				   Energy(d.output, cng_start + 400, 4000)) /
			       4000);
	EXPECT_GT(rms, 5.0);
	EXPECT_LT(rms, 1000.0);
	/* Speech resumes 1 s later in RTP time. */
	for (uint32_t p = 80; p < 110; p++) {
		d.InsertPcmu(p);
		d.Pull();
		d.Pull();
	}
	EXPECT_EQ(d.impl().last_mode(), NetEqMode::kNormal);
	EXPECT_EQ(d.frame.speech_type_, AudioFrame::kNormalSpeech);
	EXPECT_EQ(d.invariant_violations, 0);
}

TEST(NetEqEndToEnd, SpeechAfterComfortNoiseIsNeverDiscardedAsOldNoise)
{
	/* Table: the stream starts near the timestamp wrap or not. */
	for (uint32_t offset : {0u, 0xFFFFFFFFu - 30 * 160 - 400}) {
		NetEqDriver d;
		for (uint32_t p = 0; p < 30; p++) {
			d.InsertPcmu(p, offset);
			d.Pull();
			d.Pull();
		}
		// In the second case this is 401 samples before the wrap, so the later descriptor at
		// sid_ts + 800 lands at 399 on the other side.
		const uint32_t sid_ts = offset + 30 * 160;
		ASSERT_EQ(d.Insert(13, 30, sid_ts, {40}), 0);
		for (int i = 0; i < 50; i++) /* 500 ms of noise */
			d.Pull();
		/* A second descriptor across the wrap is taken, not dropped. */
		ASSERT_EQ(d.Insert(13, 31, sid_ts + 800, {45}), 0);
		// Counted before speech resumes, so the limit below applies only to the packets that
		// follow.
		const uint64_t discarded =
		    d.neteq().LifetimeStats().packets_discarded;
		/* Speech resumes at timestamps the noise has already covered:
		 * these speech packets must play, not be dropped as noise. */
		for (uint32_t p = 31; p < 60; p++) {
			d.InsertPcmu(p, offset);
			d.Pull();
			d.Pull();
		}
		EXPECT_EQ(d.impl().last_mode(), NetEqMode::kNormal) << offset;
		// Packet 31 lies 160 samples after the first descriptor while 4000 samples of noise have
		// been played. Dropping speech by that measure would discard many packets; one is
		// tolerated.
		EXPECT_LE(d.neteq().LifetimeStats().packets_discarded,
			  discarded + 1)
		    << offset;
		EXPECT_EQ(d.invariant_violations, 0) << offset;
	}
}

TEST(NetEqEndToEnd, MutedStateAfterLongConcealment)
{
	NetEqConfig config;
	config.enable_muted_state = true;
	NetEqDriver d(config);
	for (uint32_t p = 0; p < 30; p++) {
		d.InsertPcmu(p);
		d.Pull();
		d.Pull();
	}
	bool muted = false;
	int muted_pulls = 0;
	std::optional<uint32_t> prev;
	for (int i = 0; i < 300; i++) {
		// Calls GetAudio directly to receive the muted flag, which Pull keeps to itself. The
		// output and counters of the driver therefore don't advance here.
		ASSERT_EQ(d.neteq().GetAudio(&d.frame, &muted), 0);
		if (muted) {
			muted_pulls++;
			EXPECT_TRUE(d.frame.muted());
			EXPECT_EQ(d.frame.samples_per_channel_, 80u);
			// Time goes on while muted: each muted frame is 80 samples after the previous one.
			if (prev)
				EXPECT_EQ(d.frame.timestamp_ - *prev, 80u);
			prev = d.frame.timestamp_;
		}
	}
	EXPECT_GT(muted_pulls, 200);
	/* A new packet ends the muted state. */
	d.InsertPcmu(330);
	ASSERT_EQ(d.neteq().GetAudio(&d.frame, &muted), 0);
	EXPECT_FALSE(muted);
}

TEST(NetEqEndToEnd, FlushRestartsTheStream)
{
	NetEqDriver d;
	for (uint32_t p = 0; p < 20; p++) {
		d.InsertPcmu(p);
		d.Pull();
		d.Pull();
	}
	// Leaves a packet in the buffer, so the flush has something to remove.
	d.InsertPcmu(20);
	d.neteq().Flush();
	EXPECT_FALSE(d.neteq().PlayoutTimestamp().has_value());
	EXPECT_EQ(d.impl().packet_buffer().NumPacketsInBuffer(), 0u);
	/* A stream restarting far away in RTP time plays at once. */
	ASSERT_EQ(d.InsertPcmu(0, 900000), 0);
	ASSERT_EQ(d.Pull(), 0);
	EXPECT_EQ(d.operations.back(), NetEqOperation::kNormal);
	ASSERT_TRUE(d.neteq().PlayoutTimestamp().has_value());
	// Same arithmetic as for a first packet: 5 samples of overlap and 75 decoded. Nothing of the
	// old timeline remains.
	EXPECT_EQ(*d.neteq().PlayoutTimestamp(), 900000u + 75u);
}

TEST(NetEqEndToEnd, WidebandStreamAt48kHz)
{
	NetEqDriver d;
	// Three seconds at 48 kHz are 144000 samples, exactly 150 packets of 960.
	std::vector<int16_t> src = VoicedSignal(48000, 48000 * 3, 150.0);
	for (uint32_t p = 0; p < 150; p++) {
		// Two packets in a row are lost, a gap of 40 ms that has to be concealed and then merged.
		if (p != 70 && p != 71)
			ASSERT_EQ(d.Insert(96, static_cast<uint16_t>(p), p * 960,
					   EncodeL16(&src[p * 960], 960)),
				  0);
		d.Pull();
		d.Pull();
		EXPECT_EQ(d.frame.samples_per_channel_, 480u);
	}
	EXPECT_GT(std::count(d.operations.begin(), d.operations.end(),
			     NetEqOperation::kMerge),
		  0);
	EXPECT_EQ(d.invariant_violations, 0);
	EXPECT_EQ(d.failed_pulls, 0);
}

} // namespace
} // namespace orkiv::neteq::test
