/**
 * @file neteq_dsp_test.cc  Concealment, background noise, merge, time
 * stretching, comfort noise and telephone events
 */
#include "neteq/comfort_noise.h"
#include "neteq/decoder_database.h"
#include "neteq/dtmf.h"
#include "neteq/expand.h"
#include "neteq/merge.h"
#include "neteq/pcm_codecs.h"
#include "neteq/sid_noise_decoder.h"
#include "neteq/time_stretch.h"
#include "neteq_driver_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace orkiv::neteq
{
namespace
{

using test::Goertzel;

/* A periodic signal of exactly @p period samples. */
std::vector<int16_t> Periodic(size_t n, size_t period, double amp = 8000)
{
	std::vector<int16_t> x(n);
	const double pi = 3.14159265358979323846;
	for (size_t i = 0; i < n; i++) {
		// The phase comes from i % period, so each period repeats bit for bit. A period of 40
		// samples is 200 Hz at 8 kHz.
		double ph = 2 * pi * static_cast<double>(i % period) / period;
		// The weights 0.6, 0.3 and 0.1 add up to 1, so no sample exceeds amp.
		x[i] = static_cast<int16_t>(
		    amp * (0.6 * std::sin(ph) + 0.3 * std::sin(2 * ph + 1) +
			   0.1 * std::sin(3 * ph + 2)));
	}
	return x;
}

// A concealment processor with everything it depends on, and a history to conceal from. The
// members are constructed in declaration order: timer comes before stats, and expand comes last
// because it is handed pointers to the others.
struct ExpandRig {
	ExpandRig(int fs, const std::vector<int16_t> &history)
	    : bgn(1), sync(1, static_cast<size_t>(8640 * fs / 8000)),
	      stats(&timer), expand(&bgn, &sync, &rng, &stats, fs, 1)
	{
		sync.AppendInterleaved(history.data(), history.size());
	}
	TickTimer timer;
	BackgroundNoise bgn;
	SyncBuffer sync;
	RandomNoise rng;
	StatisticsCalculator stats;
	Expand expand;
};

TEST(Expand, PeriodicSignalGivesItsLagAndTheLagWalk)
{
	// Lengths are written for 8 kHz and scaled by m. At 48 kHz m is 6, so the period is 240
	// samples and the 100 ms history of 4800 samples holds 20 whole periods.
	for (int fs : {8000, 16000, 32000, 48000}) {
		const int m = fs / 8000;
		const size_t period = static_cast<size_t>(40 * m);
		ExpandRig rig(fs, Periodic(static_cast<size_t>(fs / 10), period));
		std::vector<int> walk;
		std::vector<int16_t> mutes;
		for (int i = 0; i < 12; i++) {
			AudioMultiVector out(1);
			ASSERT_EQ(rig.expand.Process(&out), 0);
			walk.push_back(rig.expand.current_lag_index());
			mutes.push_back(rig.expand.MuteFactor(0));
			// Only the first call is checked for length, since later calls walk to other lag
			// indices. It must give one pitch period, within m samples.
			if (i == 0) {
				EXPECT_NEAR(static_cast<double>(out.Size()),
					    static_cast<double>(period), m)
				    << fs;
				EXPECT_EQ(rig.expand.overlap_length(),
					  static_cast<size_t>(5 * m));
			}
		}
		// The lag index goes up to 2 and back down, a cycle of four calls: 0, 1, 2, 1. Twelve
		// calls cover it three times.
		EXPECT_EQ(walk, (std::vector<int>{0, 1, 2, 1, 0, 1, 2, 1, 0, 1, 2, 1}))
		    << fs;
		// Equal neighbours pass here, so a factor that stayed constant would too; the bound after
		// the loop is what proves that fading has begun.
		for (size_t i = 1; i < mutes.size(); i++)
			EXPECT_LE(mutes[i], mutes[i - 1]) << fs;
		EXPECT_LT(mutes.back(), 16384);
	}
}

TEST(Expand, MutesToSilenceOverALongLoss)
{
	// Random history has no real pitch period, unlike the periodic signal above. The fixed seed
	// makes the run repeatable with a given standard library.
	std::mt19937 gen(3);
	std::normal_distribution<double> nd(0, 3000);
	std::vector<int16_t> noise(800);
	for (auto &s : noise)
		s = static_cast<int16_t>(nd(gen));
	ExpandRig rig(8000, noise);
	int calls = 0;
	// The limit of 500 calls ends the loop if muting is never reached, so the test fails instead
	// of hanging.
	while (!rig.expand.Muted() && calls < 500) {
		AudioMultiVector out(1);
		rig.expand.Process(&out);
		calls++;
	}
	EXPECT_TRUE(rig.expand.Muted());
	EXPECT_LT(calls, 200);
	// The counter is expected to follow the calls and stop at 200. The cap matters only if the
	// previous expectation has already failed.
	EXPECT_EQ(rig.expand.consecutive_expands(), std::min(calls, 200));
	/* After a prepare operation the processor no longer counts as muted
	 * and stops muting. */
	rig.expand.PrepareNormalAfterConcealment();
	EXPECT_FALSE(rig.expand.Muted());
}

TEST(Expand, SilenceBeforeTheLossGivesSilence)
{
	ExpandRig rig(16000, std::vector<int16_t>(3200, 0));
	AudioMultiVector out(1);
	rig.expand.Process(&out);
	// An empty output would let the loop below pass without checking anything.
	ASSERT_GT(out.Size(), 0u);
	for (size_t i = 0; i < out.Size(); i++)
		ASSERT_EQ(out[0][i], 0);
}

TEST(RandomNoise, SequenceAndSeedStep)
{
	// A fresh generator first returns table entry 10 and then moves on by one entry per sample, so
	// the second value is entry 11.
	RandomNoise rng;
	int16_t v[3];
	rng.Generate(3, v);
	EXPECT_EQ(v[0], RandomNoise::kRandomTable[10]);
	EXPECT_EQ(v[1], RandomNoise::kRandomTable[11]);
	// The step starts at 1, so adding 2 gives 3.
	rng.IncreaseSeedIncrement(2);
	EXPECT_EQ(rng.seed_increment(), 3);
	// Fixed entries guard the table itself; the comparisons above would still pass if the table
	// and the generator read the same wrong values.
	EXPECT_EQ(RandomNoise::kRandomTable[0], 2680);
	EXPECT_EQ(RandomNoise::kRandomTable[15], -1522);
}

// Feeds ten blocks of 256 samples to the noise estimator. Quiet white noise must be learnt, while
// a loud periodic signal must leave the model uninitialised.
TEST(BackgroundNoise, LearnsFlatQuietNoiseOnly)
{
	struct Case {
		const char *name;
		double noise_rms;
		bool periodic_loud;
		bool expect_initialized;
	} cases[] = {
	    {"quiet white noise", 30, false, true},
	    {"loud voiced speech", 0, true, false},
	};
	for (const Case &c : cases) {
		BackgroundNoise bgn(1);
		AudioMultiVector buf(1);
		std::mt19937 gen(7);
		// The distribution requires a positive deviation, so the periodic case gets 1 although it
		// draws nothing from it.
		std::normal_distribution<double> nd(0, c.noise_rms > 0 ? c.noise_rms : 1);
		std::vector<int16_t> x =
		    c.periodic_loud ? Periodic(2560, 40, 12000)
				    : std::vector<int16_t>(2560);
		if (!c.periodic_loud)
			for (auto &s : x)
				s = static_cast<int16_t>(nd(gen));
		// Any of the ten blocks may be the one that is saved, so the results are combined. The |=
		// operator doesn't short-circuit, so Update still runs for every block after a success.
		bool saved = false;
		for (size_t f = 0; f < 10; f++) {
			buf.Clear();
			buf.AppendInterleaved(&x[f * 256], 256);
			saved |= bgn.Update(buf);
		}
		EXPECT_EQ(bgn.initialized(), c.expect_initialized) << c.name;
		EXPECT_EQ(saved, c.expect_initialized) << c.name;
		if (c.expect_initialized) {
			/* The model's energy is close to the noise power. */
			double e = bgn.Energy(0);
			// A factor of three either way: for an RMS of 30 the noise power is 900 and the
			// accepted range is 300 to 2700.
			EXPECT_GT(e, c.noise_rms * c.noise_rms / 3) << c.name;
			EXPECT_LT(e, c.noise_rms * c.noise_rms * 3) << c.name;
		}
	}
}

TEST(Merge, SeamIsContinuousAndLengthsAddUp)
{
	for (int fs : {8000, 16000, 32000, 48000}) {
		const int m = fs / 8000;
		const size_t period = static_cast<size_t>(40 * m);
		std::vector<int16_t> x = Periodic(static_cast<size_t>(fs / 5), period);
		// The history is the first 100 ms of x and the later input starts right after it. As 100
		// ms is 20 whole periods, the input continues the history in phase, and a jump in the
		// result comes from the merge, not from the material.
		ExpandRig rig(fs, std::vector<int16_t>(x.begin(), x.begin() + fs / 10));
		/* Leave 5 ms unplayed, conceal once. */
		rig.sync.set_next_index(rig.sync.Size() - static_cast<size_t>(5 * m));
		AudioMultiVector out(1);
		rig.expand.Process(&out);
		// The concealment has to be in the sync buffer before the merge, as it is audio still
		// waiting to be played. Together with the 5 ms left above, about 45 * m samples are then
		// unplayed.
		rig.sync.PushBack(out);
		Merge merge(fs, 1, &rig.expand, &rig.sync);
		AudioMultiVector merged(1);
		// Empty input adds nothing and must not disturb the real merge that follows.
		EXPECT_EQ(merge.Process(nullptr, 0, &merged), 0u);
		const size_t n = static_cast<size_t>(160 * m);
		std::vector<int16_t> input(x.begin() + fs / 10, x.begin() + fs / 10 + n);
		// Read before the merge, because Process may shorten the unplayed part of the buffer.
		const size_t old_length = rig.sync.UnplayedLength();
		size_t added = merge.Process(input.data(), n, &merged);
		EXPECT_EQ(added, merged.Size()) << fs;
		// Samples borrowed from the buffer come back in the merged output, so old and added
		// samples together must cover at least the 20 ms of new input.
		EXPECT_GE(added + old_length, n) << fs;
		/* Continuity: no jump at the seam larger than the signal's own
		 * largest step. */
		int max_step = 0;
		for (size_t i = 1; i < x.size(); i++)
			max_step = std::max(max_step, std::abs(x[i] - x[i - 1]));
		// Rebuilds what a listener would hear: first what the merge left unplayed in the sync
		// buffer, then the merged block. The seam lies between the two.
		std::vector<int16_t> played;
		for (size_t i = rig.sync.next_index(); i < rig.sync.Size(); i++)
			played.push_back(rig.sync[0][i]);
		for (size_t i = 0; i < merged.Size(); i++)
			played.push_back(merged[0][i]);
		int worst = 0;
		for (size_t i = 1; i < played.size(); i++)
			worst = std::max(worst, std::abs(played[i] - played[i - 1]));
		// Cross-fading and gain changes may steepen the waveform a little, hence the allowance of
		// twice the signal's own largest step.
		EXPECT_LE(worst, max_step * 2) << fs;
	}
}

TEST(Merge, ManyUnplayedSamplesAreCutToTheBorrowLimit)
{
	ExpandRig rig(48000, Periodic(4800, 240));
	// 2000 unplayed samples exceed the 48 kHz limit of 1260. The concealment below isn't pushed
	// into the buffer, so the count is still 2000 when the merge starts.
	rig.sync.set_next_index(rig.sync.Size() - 2000);
	AudioMultiVector out(1);
	rig.expand.Process(&out);
	Merge merge(48000, 1, &rig.expand, &rig.sync);
	// The limit is 210 samples at 8 kHz and grows with the rate: 6 * 210 = 1260 at 48 kHz.
	EXPECT_EQ(merge.MaxBorrowed(), 1260u);
	EXPECT_EQ(Merge(8000, 1, &rig.expand, &rig.sync).MaxBorrowed(), 210u);
	std::vector<int16_t> input = Periodic(960, 240);
	AudioMultiVector merged(1);
	merge.Process(input.data(), input.size(), &merged);
	// The surplus of 740 samples has left the unplayed part, which now holds exactly the limit.
	EXPECT_EQ(rig.sync.UnplayedLength(), 1260u);
}

TEST(Normal, GainAfterConcealmentFollowsTheNoiseLevel)
{
	/* Learn a quiet noise, conceal until muted, then play new audio of
	 * 100 times the noise power, or of the noise power itself. */
	struct Case {
		// The expected first gain is the square root of noise power over signal power. A ratio of
		// 100 gives 0.1, inside 0.07 to 0.14; a ratio of 1 gives 1, so equally loud audio is not
		// attenuated.
		double power_ratio;
		double first_gain_min, first_gain_max;
	} cases[] = {{100.0, 0.07, 0.14}, {1.0, 0.97, 1.03}};
	for (const Case &c : cases) {
		std::mt19937 gen(11);
		std::normal_distribution<double> nd(0, 30);
		std::vector<int16_t> noise(1600);
		for (auto &v : noise)
			v = static_cast<int16_t>(nd(gen));
		ExpandRig rig(8000, noise);
		AudioMultiVector tail(1);
		// Only whole blocks are fed: six of 256 samples, leaving the last 64 of the 1600 unused.
		for (size_t f = 0; f + 256 <= noise.size(); f += 256) {
			tail.Clear();
			tail.AppendInterleaved(&noise[f], 256);
			rig.bgn.Update(tail);
		}
		ASSERT_TRUE(rig.bgn.initialized());
		// The gain is applied to audio that follows a fully faded concealment, so the processor
		// has to be muted first.
		while (!rig.expand.Muted()) {
			AudioMultiVector out(1);
			rig.expand.Process(&out);
		}
		// A sine of amplitude A has power A * A / 2, hence the factor 2. For a learnt energy of
		// 900 and a ratio of 100 the amplitude is about 424.
		const double amp = std::sqrt(rig.bgn.Energy(0) * c.power_ratio * 2);
		std::vector<int16_t> input(160);
		for (size_t i = 0; i < input.size(); i++)
			input[i] = static_cast<int16_t>(
			    amp * std::sin(2 * 3.14159265358979 * 500 * i / 8000.0));
		Normal normal(8000, nullptr, rig.bgn, &rig.expand, &rig.stats);
		AudioMultiVector out(1);
		// The mode argument is that of the previous output. kExpand makes this block the first
		// after concealment, which is what triggers the cross-fade and the ramp.
		ASSERT_EQ(normal.Process(input.data(), input.size(),
					 NetEqMode::kExpand, &out),
			  160);
		/* After the 1 ms cross-fade the gain ramps linearly from its
		 * start to full level at the end of the block: measure around
		 * sample 9.5 and go back to the start. */
		double num = 0, den = 0;
		for (size_t i = 8; i < 12; i++) {
			// Summing products and squares gives a least-squares gain over four samples, in which
			// input samples near zero carry little weight.
			num += double(out[0][i]) * input[i];
			den += double(input[i]) * input[i];
		}
		const double g = num / den;
		// With a linear ramp the gain at position p is g = gain + (1 - gain) * p, where p = 9.5 /
		// 160. Solving for the start value, a measured 0.153 gives about 0.1.
		const double gain = (g - 9.5 / 160) / (1 - 9.5 / 160);
		EXPECT_GT(gain, c.first_gain_min) << c.power_ratio;
		EXPECT_LT(gain, c.first_gain_max) << c.power_ratio;
		// The ramp has not quite ended here: from 0.1, sample 156 has a gain of about 0.978. The
		// tolerance of 3 percent plus one rounding step covers that.
		for (size_t i = 156; i < 160; i++)
			EXPECT_NEAR(out[0][i], input[i], amp * 0.03 + 1)
			    << c.power_ratio;
	}
	/* Wrongly sized input: nothing. */
	TickTimer timer;
	BackgroundNoise bgn(2);
	SyncBuffer sync(2, 1000);
	RandomNoise rng;
	StatisticsCalculator stats(&timer);
	Expand expand(&bgn, &sync, &rng, &stats, 8000, 2);
	Normal normal(8000, nullptr, bgn, &expand, &stats);
	AudioMultiVector out(2);
	// Seven interleaved samples can't be divided between two channels.
	int16_t seven[7] = {0};
	EXPECT_EQ(normal.Process(seven, 7, NetEqMode::kNormal, &out), 0);
	EXPECT_EQ(out.Size(), 0u);
}

TEST(TimeStretch, RemovesOrInsertsExactlyOnePitchPeriod)
{
	for (int fs : {8000, 16000, 32000, 48000}) {
		const int m = fs / 8000;
		const size_t period = static_cast<size_t>(40 * m);
		BackgroundNoise bgn(1);
		// 30 ms of signal, which is six whole periods.
		std::vector<int16_t> x = Periodic(static_cast<size_t>(240 * m), period);
		Accelerate acc(fs, 1, bgn);
		AudioMultiVector out(1);
		size_t change = 0;
		EXPECT_EQ(acc.Process(x.data(), x.size(), false, &out, &change),
			  TimeStretch::kSuccess)
		    << fs;
		// The waveform repeats exactly, so a correct pitch search must find the period to the
		// sample, and the output is shorter by just that amount.
		EXPECT_EQ(change, period) << fs;
		EXPECT_EQ(out.Size(), x.size() - period) << fs;

		AudioMultiVector fast_out(1);
		EXPECT_EQ(acc.Process(x.data(), x.size(), true, &fast_out, &change),
			  TimeStretch::kSuccess);
		// Fast mode removes as many whole periods as fit into 15 ms. The integer division gives
		// 120 / 40 = 3 at 8 kHz, so 120 of the 240 samples go.
		EXPECT_EQ(change, (120 * m / period) * period) << fs;
		EXPECT_EQ(fast_out.Size(), x.size() - change) << fs;

		// Stretching is the opposite of accelerating: one period is inserted. The overlap of 5 * m
		// samples matches that of the concealment, and no sample counts as already played.
		PreemptiveExpand pe(fs, 1, bgn, static_cast<size_t>(5 * m));
		AudioMultiVector pe_out(1);
		EXPECT_EQ(pe.Process(x.data(), x.size(), 0, &pe_out, &change),
			  TimeStretch::kSuccess)
		    << fs;
		EXPECT_EQ(change, period) << fs;
		EXPECT_EQ(pe_out.Size(), x.size() + period) << fs;
	}
}

TEST(TimeStretch, FastModeStaysInsideAShortInput)
{
	/* 239 per 8 kHz samples with a 40-sample lag: three periods (120)
	 * would read one sample past the input after its first 15 ms. */
	for (int fs : {8000, 48000}) {
		const int m = fs / 8000;
		const size_t len = static_cast<size_t>(239 * m);
		const size_t period = static_cast<size_t>(40 * m);
		BackgroundNoise bgn(1);
		std::vector<int16_t> x = Periodic(len, period);
		Accelerate acc(fs, 1, bgn);
		AudioMultiVector out(1);
		size_t change = 0;
		TimeStretch::ReturnCodes r =
		    acc.Process(x.data(), x.size(), true, &out, &change);
		EXPECT_EQ(r, TimeStretch::kSuccess);
		// Three periods would need 120 + 120 = 240 samples where 239 exist, so only two are
		// removed: 120 + 80 = 200 fits. At 48 kHz the same sum is 720 + 480 = 1200 of 1434.
		EXPECT_EQ(change, 2 * period) << fs;
		EXPECT_LE(static_cast<size_t>(120 * m) + change, len) << fs;
		EXPECT_EQ(out.Size() + change, len) << fs;
	}
}

TEST(TimeStretch, RefusalsAndLowEnergy)
{
	BackgroundNoise bgn(1);
	Accelerate acc(8000, 1, bgn);
	// One sample shorter than the 239 that the previous test shows to be enough.
	std::vector<int16_t> x = Periodic(238, 40);
	AudioMultiVector out(1);
	size_t change = 0;
	EXPECT_EQ(acc.Process(x.data(), x.size(), false, &out, &change),
		  TimeStretch::kError);
	// A refusal still hands over the input at full length, so no audio is lost when stretching
	// isn't possible.
	EXPECT_EQ(out.Size(), 238u);
	/* Quiet noise is stretched whatever its correlation. */
	std::mt19937 gen(1);
	std::normal_distribution<double> nd(0, 20);
	std::vector<int16_t> quiet(240);
	for (auto &s : quiet)
		s = static_cast<int16_t>(nd(gen));
	AudioMultiVector q(1);
	// The separate return code distinguishes this from a stretch justified by a good pitch match.
	EXPECT_EQ(acc.Process(quiet.data(), quiet.size(), false, &q, &change),
		  TimeStretch::kSuccessLowEnergy);
	/* Old data up to the overlap: refused. */
	PreemptiveExpand pe(8000, 1, bgn, 5);
	// With 235 old samples and an overlap of 5, all 240 samples are taken and nothing is left to
	// stretch.
	std::vector<int16_t> y = Periodic(240, 40);
	AudioMultiVector p(1);
	EXPECT_EQ(pe.Process(y.data(), y.size(), 235, &p, &change),
		  TimeStretch::kError);
	AudioMultiVector p2(1);
	// The same signal is stretched when no samples are old, so the 150 old samples decide this
	// result, not the correlation. It is reported as no stretch rather than as an error.
	EXPECT_EQ(pe.Process(y.data(), y.size(), 150, &p2, &change),
		  TimeStretch::kNoStretch);
}

// Root of the mean square. x must not be empty, because the sum is divided by its size.
double Rms(const std::vector<int16_t> &x)
{
	double e = 0;
	for (int16_t s : x)
		e += static_cast<double>(s) * s;
	return std::sqrt(e / x.size());
}

TEST(ComfortNoise, LevelFollowsTheDescriptor)
{
	std::vector<double> levels;
	// The first descriptor byte is the noise level in dB below overload, so a larger value means
	// quieter noise.
	for (uint8_t dbov : {30, 40, 50}) {
		SidNoiseDecoder dec;
		const uint8_t sid[] = {dbov, 127, 127, 127};
		dec.UpdateSid(sid);
		std::vector<int16_t> all;
		for (int i = 0; i < 50; i++) {
			std::vector<int16_t> block(160);
			ASSERT_TRUE(dec.Generate(block, i == 0));
			// The first ten blocks are left out so that the start of the noise doesn't affect the
			// level; the remaining 40 give 6400 samples.
			if (i >= 10)
				all.insert(all.end(), block.begin(), block.end());
		}
		// The small constant keeps the logarithm finite if the noise were all zeros.
		levels.push_back(20 * std::log10(Rms(all) + 1e-9));
	}
	EXPECT_NEAR(levels[0] - levels[1], 10.0, 2.0);
	EXPECT_NEAR(levels[1] - levels[2], 10.0, 2.0);
}

TEST(ComfortNoise, DescriptorParsing)
{
	SidNoiseDecoder dec;
	// A descriptor with only the level byte has no spectral coefficients, so the order is 0.
	const uint8_t one[] = {0};
	dec.UpdateSid(one);
	EXPECT_EQ(dec.order, 0);
	int32_t e = SidNoiseDecoder::kLevelTable[0] >> 1;
	// The target is half the table entry plus a quarter of that half, with shifts that round down;
	// it must be computed the same way here to match exactly.
	EXPECT_EQ(dec.target_energy, e + (e >> 2));
	uint8_t full[16];
	// Level 120 lies beyond the table and is treated as 93, as the energy check below shows. The
	// fifteen coefficients that follow are cut to twelve.
	for (int i = 0; i < 16; i++)
		full[i] = static_cast<uint8_t>(i == 0 ? 120 : 1);
	dec.UpdateSid(full);
	EXPECT_EQ(dec.order, 12);
	EXPECT_EQ(dec.target_reflection[11], 256);
	int32_t e93 = SidNoiseDecoder::kLevelTable[93] >> 1;
	EXPECT_EQ(dec.target_energy, e93 + (e93 >> 2));
	// A shorter descriptor after a longer one. Ten coefficients are taken, and the eleventh, which
	// the previous descriptor had filled, must be back at 0. In this form a byte of 128 gives 256,
	// whereas the full-order form gives 256 for a byte of 1.
	const uint8_t eleven[] = {20, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
	dec.UpdateSid(eleven);
	EXPECT_EQ(dec.order, 10);
	EXPECT_EQ(dec.target_reflection[9], 256);
	EXPECT_EQ(dec.target_reflection[10], 0);
	// 640 samples is the largest block accepted; one more is refused.
	std::vector<int16_t> big(641), ok(640);
	EXPECT_FALSE(dec.Generate(big, false));
	EXPECT_TRUE(dec.Generate(ok, false));
	EXPECT_EQ(SidNoiseDecoder::kLevelTable[3], 541838517);
	EXPECT_EQ(SidNoiseDecoder::kLevelTable[10], 108110997);
}

TEST(ComfortNoise, StageOverlapsTheFirstBlock)
{
	DecoderDatabase db(Environment::Default(),
			   MakeRefCounted<PcmDecoderFactory>());
	// The stage finds the noise decoder through the payload type, so 13 has to be registered
	// before a descriptor with that type arrives.
	db.RegisterFormat(13, AudioFormatSpec("CN", 8000, 1));
	SyncBuffer sync(1, 1000);
	ComfortNoiseStage stage(8000, &db, &sync);
	AudioMultiVector out(1);
	// Without a descriptor there is no decoder to generate from.
	EXPECT_EQ(stage.Generate(80, &out), ComfortNoiseStage::kUnknownPayloadType);
	Packet sid;
	sid.payload_type = 13;
	sid.payload = {30};
	EXPECT_EQ(stage.UpdateParameters(sid), ComfortNoiseStage::kOK);
	AudioMultiVector out1(1);
	EXPECT_EQ(stage.Generate(80, &out1), ComfortNoiseStage::kOK);
	// The first block also needs samples for the overlap with the sync buffer, yet the caller must
	// still get exactly the 80 it asked for.
	EXPECT_EQ(out1.Size(), 80u);
	AudioMultiVector out2(1);
	EXPECT_EQ(stage.Generate(80, &out2), ComfortNoiseStage::kOK);
	EXPECT_EQ(out2.Size(), 80u);
	AudioMultiVector stereo(2);
	EXPECT_EQ(stage.Generate(80, &stereo),
		  ComfortNoiseStage::kMultiChannelNotSupported);
}

TEST(DtmfTones, GoertzelAtEveryRate)
{
	// Tone pairs indexed by event number: 0 to 9 are the digits, then star, hash and A to D. Event
	// 1, for example, is 697 Hz with 1209 Hz.
	const int low[16] = {941, 697, 697, 697, 770, 770, 770, 852,
			     852, 852, 941, 941, 697, 770, 852, 941};
	const int high[16] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209,
			      1336, 1477, 1209, 1477, 1633, 1633, 1633, 1633};
	const int all[8] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
	for (int fs : {8000, 16000, 32000, 48000}) {
		for (int ev = 0; ev < 16; ev++) {
			DtmfToneGenerator gen;
			ASSERT_EQ(gen.Start(fs, ev, 10), 0);
			AudioMultiVector out(2);
			// 40 ms gives a frequency resolution of about 25 Hz, which separates the closest
			// tones, 697 and 770 Hz.
			const size_t n = static_cast<size_t>(fs / 25); /* 40 ms */
			ASSERT_EQ(gen.Generate(n, &out), static_cast<int>(n));
			std::vector<int16_t> x(n);
			out[0].CopyTo(n, 0, x.data());
			double pl = Goertzel(x.data(), n, fs, low[ev]);
			double ph = Goertzel(x.data(), n, fs, high[ev]);
			EXPECT_GT(ph, pl) << fs << " " << ev; /* low is 3 dB under */
			for (int f : all) {
				if (f == low[ev] || f == high[ev])
					continue;
				// The other six tones must be at least 13 dB below the weaker tone of the pair.
				EXPECT_LT(Goertzel(x.data(), n, fs, f), pl / 20)
				    << fs << " " << ev << " " << f;
			}
			for (size_t i = 0; i < n; i++)
				ASSERT_EQ(out[0][i], out[1][i]);
		}
	}
	DtmfToneGenerator gen;
	// Events end at 15 and attenuations at 63, so both calls are just out of range.
	EXPECT_EQ(gen.Start(8000, 16, 0), DtmfToneGenerator::kParameterError);
	EXPECT_EQ(gen.Start(8000, 1, 64), DtmfToneGenerator::kParameterError);
	AudioMultiVector out(1);
	// A failed start leaves the generator unusable, so it refuses instead of producing a tone from
	// rejected parameters.
	EXPECT_EQ(gen.Generate(80, &out), DtmfToneGenerator::kNotInitialized);
	EXPECT_EQ(gen.Start(44100, 1, 0), 0); /* uses the 16 kHz table */
}

TEST(DtmfBuffer, MergingOrderAndExtrapolation)
{
	DtmfBuffer buf(8000);
	// Updates of one event share its timestamp and carry a growing duration, so they merge into a
	// single entry.
	for (int d : {400, 800, 1200})
		ASSERT_EQ(buf.AddEvent(DtmfEvent(1000, 5, 10, d, d == 1200)), 0);
	// This update comes after the end bit. The event is already complete, so its duration stays
	// 1200 rather than growing to 1600.
	ASSERT_EQ(buf.AddEvent(DtmfEvent(1000, 5, 10, 1600, false)), 0);
	EXPECT_EQ(buf.Length(), 1u);
	DtmfEvent e;
	ASSERT_TRUE(buf.EventAt(1000, &e));
	EXPECT_EQ(e.duration, 1200);
	EXPECT_TRUE(e.end_bit);
	/* Its end (2200) is within the frame at 2150: reported and gone. */
	EXPECT_TRUE(buf.EventAt(2150, &e));
	EXPECT_TRUE(buf.Empty());

	// One parameter at a time is out of range: event 16, volume 64 and then duration 0.
	EXPECT_EQ(buf.AddEvent(DtmfEvent(1000, 16, 10, 400, false)),
		  DtmfBuffer::kInvalidEventParameters);
	EXPECT_EQ(buf.AddEvent(DtmfEvent(1000, 1, 64, 400, false)),
		  DtmfBuffer::kInvalidEventParameters);
	EXPECT_EQ(buf.AddEvent(DtmfEvent(1000, 1, 10, 0, false)),
		  DtmfBuffer::kInvalidEventParameters);
	const uint8_t short_payload[3] = {1, 2, 3};
	EXPECT_EQ(DtmfBuffer::ParseEvent(0, short_payload, 3, &e),
		  DtmfBuffer::kPayloadTooShort);

	/* Extrapolated by 70 ms without an end bit. */
	ASSERT_EQ(buf.AddEvent(DtmfEvent(1000, 3, 10, 400, false)), 0);
	// 70 ms are 560 samples at 8 kHz, so the event lasts until 1000 + 400 + 560 = 1960. A null
	// event pointer asks only whether an event is active.
	EXPECT_FALSE(buf.EventAt(999, nullptr));
	EXPECT_TRUE(buf.EventAt(1000, nullptr));
	EXPECT_TRUE(buf.EventAt(1960, nullptr));
	EXPECT_TRUE(buf.EventAt(1961, nullptr)); /* once more, then removed */
	EXPECT_TRUE(buf.Empty());
}

TEST(DtmfBuffer, EventsAcrossTheTimestampWrap)
{
	DtmfBuffer buf(8000);
	// Added in reverse order: this event starts 100 samples after the wrap, the next one 296
	// samples before it. Plain unsigned comparison would put them the wrong way round.
	ASSERT_EQ(buf.AddEvent(DtmfEvent(100, 2, 10, 400, false)), 0);
	ASSERT_EQ(buf.AddEvent(DtmfEvent(0xFFFFFFFFu - 295, 1, 10, 800, false)), 0);
	DtmfEvent e;
	ASSERT_TRUE(buf.EventAt(0xFFFFFFFFu - 295, &e));
	EXPECT_EQ(e.event_no, 1); /* ordered before the one after the wrap */
	/* Still sounding just after the wrap (its end is cut at the next
	 * event's start, 100). */
	ASSERT_TRUE(buf.EventAt(50, &e));
	EXPECT_EQ(e.event_no, 1);
	ASSERT_TRUE(buf.EventAt(150, &e));
	EXPECT_EQ(e.event_no, 2);

	/* A lone event straddling the wrap lasts its full duration. */
	DtmfBuffer lone(8000);
	// Starts 256 samples before the wrap and ends at 544 after it. At 300 there are 244 samples
	// left, more than one frame, so the event stays in the buffer.
	ASSERT_EQ(lone.AddEvent(DtmfEvent(0xFFFFFF00u, 7, 10, 800, true)), 0);
	EXPECT_TRUE(lone.EventAt(0xFFFFFF00u + 100, &e));
	EXPECT_TRUE(lone.EventAt(300, &e)); /* 556 samples in */
	EXPECT_EQ(e.event_no, 7);
	EXPECT_FALSE(lone.Empty());
}

} // namespace
} // namespace orkiv::neteq
