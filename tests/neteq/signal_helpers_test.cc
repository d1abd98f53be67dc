/**
 * @file signal_helpers_test.cc  Auto-shifted correlation, fades and ramps,
 * down-sampling, lag and peak search
 */
#include "neteq/signal_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace orkiv::neteq
{
namespace
{

// Checks the fixed-point signal routines against values worked out by hand or by a plain 64-bit
// reference. Gains are integers with 16384 as 1.0, and many expected values include the rounding
// term 8192 before the shift by 14. The routines work on raw pointers, so each test sizes its
// buffers for the furthest sample read.
TEST(SignalHelpers, AutoShiftKeepsSumsIn32Bits)
{
	std::vector<int16_t> full(60 + 10, -32768);
	std::vector<int32_t> cc(10);
	// Each product of two -32768 samples is 2^30. Shifted by 5, sixty of them add up to
	// 2013265920, which fits in 32 bits; a shift of 4 would double that and overflow.
	EXPECT_EQ(SignalHelpers::CrossCorrelationAutoShift(
		      full.data(), full.data(), 60, 10, 1, cc.data()),
		  5);
	for (int32_t v : cc)
		EXPECT_EQ(v, 60 * ((int64_t{32768} * 32768) >> 5));
	std::vector<int16_t> silent(80, 0);
	EXPECT_EQ(SignalHelpers::CrossCorrelationAutoShift(
		      silent.data(), silent.data() + 20, 60, 10, -1, cc.data()),
		  0);
	/* Step -1 reads the second sequence backwards from its pointer. */
	std::vector<int16_t> a(4, 1), b(8, 0);
	b[0] = 3;
	SignalHelpers::CrossCorrelationAutoShift(a.data(), b.data() + 4, 4, 5,
						 -1, cc.data());
	EXPECT_EQ(cc[4], 3); /* lag 4 spans b[0..3] */
	EXPECT_EQ(cc[0], 0);
}

TEST(SignalHelpers, AutoShiftNeverOverflowsOnRandomSignals)
{
	std::mt19937 rng(11);
	for (int round = 0; round < 300; round++) {
		size_t n = std::uniform_int_distribution<size_t>(1, 400)(rng);
		size_t lags = std::uniform_int_distribution<size_t>(1, 60)(rng);
		int step = round % 2 ? 1 : -1;
		int amplitude =
		    std::uniform_int_distribution<int>(0, 32768)(rng);
		// The upper end stops at 32767 because int16_t has no 32768, while -32768 is valid and
		// gives the largest products.
		std::uniform_int_distribution<int> sample(
		    -amplitude, std::min(amplitude, 32767));
		std::vector<int16_t> a(n), b(n + lags);
		for (auto &x : a)
			x = static_cast<int16_t>(sample(rng));
		for (auto &x : b)
			x = static_cast<int16_t>(sample(rng));
		// With step -1 later lags read further back, so the pointer starts at lags - 1 and the
		// last lag begins exactly at b[0].
		const int16_t *s2 = step > 0 ? b.data() : b.data() + lags - 1;
		std::vector<int32_t> cc(lags);
		int shift = SignalHelpers::CrossCorrelationAutoShift(
		    a.data(), s2, n, lags, step, cc.data());
		for (size_t k = 0; k < lags; k++) {
			// The shift is applied to each product before adding. Shifting the finished sum would
			// round differently and the exact comparison would fail.
			int64_t exact = 0;
			for (size_t i = 0; i < n; i++)
				exact +=
				    (a[i] *
				     s2[static_cast<ptrdiff_t>(i) +
					static_cast<ptrdiff_t>(k) * step]) >>
				    shift;
			ASSERT_EQ(cc[k], exact)
			    << "n " << n << " shift " << shift;
		}
	}
}

TEST(SignalHelpers, CrossFade)
{
	const int16_t in1[] = {1000, -2000, 3000};
	const int16_t in2[] = {7, 7, 7};
	int16_t out[3];
	int16_t factor = 16384;
	SignalHelpers::DspCrossFade(in1, in2, 3, &factor, 0, out);
	EXPECT_EQ(std::vector<int16_t>(out, out + 3),
		  std::vector<int16_t>(in1, in1 + 3));
	EXPECT_EQ(factor, 16384);
	factor = 16384;
	// The weight of in1 falls from 16384 to 8192 to 0, so the second sample is an even mix, -996,
	// and the third is purely in2.
	SignalHelpers::DspCrossFade(in1, in2, 3, &factor, 8192, out);
	EXPECT_EQ(out[1], (8192 * -2000 + 8192 * 7 + 8192) >> 14);
	EXPECT_EQ(out[2], 7);
	// The factor is not held at zero: it comes back as -8192 after three steps.
	EXPECT_EQ(factor, 16384 - 3 * 8192);
}

TEST(SignalHelpers, Ramps)
{
	std::vector<int16_t> s = {1000, -1000, 2001, 30000};
	EXPECT_EQ(SignalHelpers::RampGain(s.data(), 4, 8192, 0), 8192);
	// A gain of 8192 is one half, and rounding turns 2001 into 1001.
	EXPECT_EQ(s, (std::vector<int16_t>{500, -500, 1001, 15000}));
	std::vector<int16_t> t(100, 10000);
	// The step has six more fractional bits than the gain, so 1 << 20 equals 1.0 and the gain is
	// used up after one sample. It then stays at 0 instead of turning negative.
	EXPECT_EQ(SignalHelpers::RampGain(t.data(), 100, 16384, -(1 << 20)), 0);
	EXPECT_EQ(t.back(), 0);
	/* Rising ramps stop at 1.0. */
	std::vector<int16_t> u(50, 10000), out(50);
	int16_t factor = 0;
	SignalHelpers::UnmuteRamp(u.data(), 50, &factor, 1 << 20, out.data());
	EXPECT_EQ(factor, 16384);
	EXPECT_EQ(out[0], 0);
	EXPECT_EQ(out[49], 10000);
	std::vector<int16_t> m(3, 16384);
	SignalHelpers::ApplyMuteSlope(m.data(), 1 << 16, 3);
	EXPECT_EQ(m[0], 16384);
	// The step of 1 << 16 lowers the gain by 1024 per sample, so the second sample comes out as
	// 15360.
	EXPECT_EQ(m[1],
		  ((((16384 << 6) + 32 - (1 << 16)) >> 6) * 16384 + 8192) >>
		      14);
}

TEST(SignalHelpers, Downsample4kHz)
{
	// A constant input makes the filter gain directly visible: the coefficients add up to 4112 of
	// 4096, so 1000 becomes about 1004.
	std::vector<int16_t> in(1200, 1000), out(100, 77);
	EXPECT_EQ(SignalHelpers::Downsample4kHz(in.data(), 1200, 100, 48000,
						true, out.data()),
		  0);
	/* The 48 kHz filter's gain is about 1.0. */
	EXPECT_NEAR(out[50], 1000 * (1019 * 2 + 390 * 2 + 427 * 2 + 440) / 4096,
		    1);
	std::vector<int16_t> untouched(10, 77);
	EXPECT_EQ(SignalHelpers::Downsample4kHz(in.data(), 1200, 10, 44100,
						true, untouched.data()),
		  -1);
	EXPECT_EQ(untouched, std::vector<int16_t>(10, 77));
	// 100 output samples at 4 kHz need about 200 input samples at 8 kHz, so 20 are too few and the
	// call fails.
	EXPECT_EQ(SignalHelpers::Downsample4kHz(in.data(), 20, 100, 8000, false,
						out.data()),
		  -1);
	for (int rate : {8000, 16000, 32000})
		EXPECT_EQ(SignalHelpers::Downsample4kHz(
			      in.data(), 1200, 100, rate, false, out.data()),
			  0);
}

TEST(SignalHelpers, MinDistortionPicksTheShortestPeriod)
{
	std::vector<int16_t> sig(400);
	for (size_t i = 0; i < sig.size(); i++)
		sig[i] = static_cast<int16_t>(
		    8000 * std::sin(2 * M_PI * double(i) / 40.0) +
		    (i % 40 == 3 ? 500 : 0));
	// Starting from -1 shows that the call really writes the 0. Lag 80 and lag 120 match just as
	// perfectly as 40, so the smallest lag must win the tie.
	int32_t distortion = -1;
	size_t lag = SignalHelpers::MinDistortionLag(sig.data() + 380, 20, 120,
						     20, &distortion);
	EXPECT_EQ(lag, 40u);
	EXPECT_EQ(distortion, 0);
}

TEST(SignalHelpers, ParabolicPeakFit)
{
	for (int m : {1, 2, 4, 6}) {
		const int16_t sym[] = {100, 500, 100};
		size_t index = 7;
		int16_t value = 0;
		SignalHelpers::ParabolicPeakFit(sym, m, &index, &value);
		EXPECT_EQ(value, 500);
		EXPECT_EQ(index, 7u * 2 * m);
		/* Leaning right moves the peak right, never by a whole input
		 * step. */
		const int16_t right[] = {100, 500, 480};
		// The call overwrites the index with the scaled result, so it must be set again before
		// each fit.
		index = 7;
		SignalHelpers::ParabolicPeakFit(right, m, &index, &value);
		EXPECT_GT(index, 7u * 2 * m);
		// One input step equals 2 * m output steps, so m limits the shift to half a step.
		EXPECT_LE(index, 7u * 2 * m + m);
		EXPECT_GE(value, 500);
		const int16_t left[] = {480, 500, 100};
		index = 7;
		SignalHelpers::ParabolicPeakFit(left, m, &index, &value);
		EXPECT_LT(index, 7u * 2 * m);
		EXPECT_GE(index, 7u * 2 * m - m);
	}
}

TEST(SignalHelpers, FindPeaks)
{
	/* One peak at the last index: fitted against a zero neighbour. */
	std::vector<int16_t> d = {0, 10, 20, 30, 40};
	size_t index[3];
	int16_t value[3];
	SignalHelpers::FindPeaks(d.data(), 5, 1, 1, index, value);
	// The same fit is done by hand with 0 in place of the sample past the end.
	const int16_t points[] = {30, 40, 0};
	size_t expect_index = 4;
	int16_t expect_value;
	SignalHelpers::ParabolicPeakFit(points, 1, &expect_index,
					&expect_value);
	EXPECT_EQ(index[0], expect_index);
	EXPECT_EQ(value[0], expect_value);

	/* Three peaks: each neighbourhood is cleared before the next search. */
	std::vector<int16_t> e(30, 0);
	e[5] = 900;
	e[6] = 890; /* would be found again if not cleared */
	e[15] = 500;
	e[24] = 300;
	SignalHelpers::FindPeaks(e.data(), 30, 3, 2, index, value);
	// The fourth argument is 2, so positions come out scaled by 4, and the fit may shift them by
	// up to 2.
	EXPECT_NEAR(static_cast<double>(index[0]), 5 * 4, 2);
	EXPECT_NEAR(static_cast<double>(index[1]), 15 * 4, 2);
	EXPECT_NEAR(static_cast<double>(index[2]), 24 * 4, 2);
	EXPECT_EQ(e[6], 0);
	EXPECT_EQ(e[24], 300); /* the last peak's neighbourhood stays */

	/* A peak at index 0. */
	std::vector<int16_t> f = {50, 1, 2};
	SignalHelpers::FindPeaks(f.data(), 3, 1, 1, index, value);
	EXPECT_EQ(index[0], 0u);
	EXPECT_EQ(value[0], 50);
}

TEST(SignalHelpers, OverlapWindowsSumToOne)
{
	for (int rate : {8000, 16000, 32000, 48000, 44100}) {
		auto w = SignalHelpers::OverlapWindowsFor(rate);
		// 32768 stands for 1.0 here. As the steps are equal and opposite, the two windows keep
		// adding up to 1.0 at every sample, which holds the level steady across the overlap.
		EXPECT_EQ(w.mute_start + w.unmute_start, 32768);
		EXPECT_EQ(w.mute_step, -w.unmute_step);
	}
	EXPECT_EQ(SignalHelpers::OverlapWindowsFor(44100).mute_start, 31711);
}

} // namespace
} // namespace orkiv::neteq
