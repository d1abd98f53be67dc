/**
 * @file spl_differential_test.cc  Our fixed-point kernel against the
 * audio-processing library's routines of the same names
 *
 * Random inputs go to both; the outputs must be identical bit for bit.
 * The library is only called here, through prototypes declared below.
 */
#include "spl/signal_processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" {
/* Routines the library selects at start-up are exported as pointers. */
typedef void (*LibCrossCorrelationFn)(int32_t *, const int16_t *,
				      const int16_t *, size_t, size_t, int,
				      int);
typedef int (*LibDownsampleFastFn)(const int16_t *, size_t, int16_t *, size_t,
				   const int16_t *, size_t, int, size_t);
typedef int16_t (*LibMaxAbsValueW16Fn)(const int16_t *, size_t);
typedef int32_t (*LibMaxAbsValueW32Fn)(const int32_t *, size_t);
typedef int (*LibScaleAndAddFn)(const int16_t *, int16_t, const int16_t *,
				int16_t, int, int16_t *, size_t);

// Variables of pointer type, not functions. C linkage carries no type information, so a plain
// function prototype here would still link, and a call would then jump into the bytes of the
// pointer itself.
extern LibCrossCorrelationFn WebRtcSpl_CrossCorrelation;
extern LibDownsampleFastFn WebRtcSpl_DownsampleFast;
extern LibMaxAbsValueW16Fn WebRtcSpl_MaxAbsValueW16;
extern LibMaxAbsValueW32Fn WebRtcSpl_MaxAbsValueW32;
extern LibScaleAndAddFn WebRtcSpl_ScaleAndAddVectorsWithRound;

// These prototypes must be kept in step with the library by hand, since names with C linkage say
// nothing about parameters. A wrong width or order would still link and show up as odd results or
// a crash.
void WebRtcSpl_Init(void);
size_t WebRtcSpl_MaxIndexW16(const int16_t *, size_t);
size_t WebRtcSpl_MaxIndexW32(const int32_t *, size_t);
size_t WebRtcSpl_MaxAbsIndexW16(const int16_t *, size_t);
void WebRtcSpl_MemSetW16(int16_t *, int16_t, size_t);
void WebRtcSpl_VectorBitShiftW16(int16_t *, size_t, const int16_t *, int16_t);
void WebRtcSpl_VectorBitShiftW32ToW16(int16_t *, size_t, const int32_t *, int);
void WebRtcSpl_ScaleVector(const int16_t *, int16_t *, int16_t, size_t,
			   int16_t);
void WebRtcSpl_AffineTransformVector(int16_t *, int16_t *, int16_t, int32_t,
				     int16_t, size_t);
int32_t WebRtcSpl_DotProductWithScale(const int16_t *, const int16_t *, size_t,
				      int);
void WebRtcSpl_FilterMAFastQ12(const int16_t *, int16_t *, const int16_t *,
			       size_t, size_t);
void WebRtcSpl_FilterARFastQ12(const int16_t *, int16_t *, const int16_t *,
			       size_t, size_t);
size_t WebRtcSpl_FilterAR(const int16_t *, size_t, const int16_t *, size_t,
			  int16_t *, size_t, int16_t *, size_t, int16_t *,
			  int16_t *, size_t);
int16_t WebRtcSpl_LevinsonDurbin(const int32_t *, int16_t *, int16_t *, size_t);
int32_t WebRtcSpl_DivW32W16(int32_t, int16_t);
int16_t WebRtcSpl_DivW32W16ResW16(int32_t, int16_t);
int32_t WebRtcSpl_DivW32HiLow(int32_t, int16_t, int16_t);
int32_t WebRtcSpl_SqrtFloor(int32_t);
int32_t WebRtcSpl_Sqrt(int32_t);
int16_t WebRtcSpl_RandN(uint32_t *);
int16_t WebRtcSpl_RandU(uint32_t *);
}

namespace spl = orkiv::neteq::spl;

namespace
{

// GoogleTest builds a new fixture object for each test, so each test starts from a freshly seeded
// generator and draws the same inputs whether it runs alone or with the others.
class SplDifferential : public ::testing::Test
{
      protected:
	// Runs once, ahead of the first test of the suite, so that the library has made its start-up
	// selection before a call goes through one of the pointers above.
	static void SetUpTestSuite()
	{
		WebRtcSpl_Init();
	}

	// The fixed seed makes a failure repeatable. The engine's sequence is laid down by the C++
	// standard but the distribution's mapping is not, so another standard library may give other
	// inputs. An extra draw shifts the inputs of all later steps in the same test.
	std::mt19937 rng{20261213};

	// Both ends are included: Uniform(0, 1) is a coin toss, and Uniform(1, 300) cannot give an
	// empty length.
	int Uniform(int lo, int hi)
	{
		return std::uniform_int_distribution<int>(lo, hi)(rng);
	}

	/* Samples of one of several shapes: full scale, quiet, extremes, ramps.
	 */
	std::vector<int16_t> Samples(size_t n)
	{
		std::vector<int16_t> v(n);
		// Drawn once per vector, so one vector has a single shape from start to end and sums over
		// it can build up to the extremes.
		int kind = Uniform(0, 4);
		for (size_t i = 0; i < n; i++) {
			switch (kind) {
			case 0:
				v[i] = static_cast<int16_t>(
				    Uniform(-32768, 32767));
				break;
			case 1:
				v[i] = static_cast<int16_t>(Uniform(-300, 300));
				break;
			case 2:
				// The two ends of the range are not symmetric: 32768 has no 16-bit representation,
				// so negation, absolute value and products of -32768 are where two implementations
				// most easily part.
				v[i] = Uniform(0, 1) ? 32767 : -32768;
				break;
			case 3:
				// A sawtooth: index 0 gives -32768, index 67 gives 65459 - 32768 = 32691, and
				// index 68 wraps to 900 - 32768 = -31868.
				v[i] = static_cast<int16_t>(
				    (static_cast<int>(i) * 977) % 65536 -
				    32768);
				break;
			default:
				// The comparison yields 1 about one time in ten and 0 otherwise, which leaves
				// mostly zeros with a few isolated pulses.
				v[i] =
				    static_cast<int16_t>(Uniform(-8000, 8000) *
							 (Uniform(0, 9) == 0));
			}
		}
		return v;
	}

	// Raw generator output reinterpreted as signed, so the whole 32-bit range occurs, negative
	// values included.
	std::vector<int32_t> Words(size_t n)
	{
		std::vector<int32_t> v(n);
		for (auto &x : v)
			x = static_cast<int32_t>(rng());
		return v;
	}
};

constexpr int kRounds = 2000;

TEST_F(SplDifferential, MaxAndIndexSearches)
{
	for (int r = 0; r < kRounds; r++) {
		// Lengths from 1 to 300 are mostly not multiples of 4, 8 or 16, so a vectorised routine
		// also has to get its leftover elements right.
		size_t n = static_cast<size_t>(Uniform(1, 300));
		auto v = Samples(n);
		auto w = Words(n);
		// ASSERT leaves the test at the first mismatch and so avoids thousands of repeated
		// failures; the single cases after the loop use EXPECT and are all reported.
		ASSERT_EQ(spl::MaxAbsValueW16(v.data(), n),
			  WebRtcSpl_MaxAbsValueW16(v.data(), n));
		ASSERT_EQ(spl::MaxAbsValueW32(w.data(), n),
			  WebRtcSpl_MaxAbsValueW32(w.data(), n));
		ASSERT_EQ(spl::MaxIndexW16(v.data(), n),
			  WebRtcSpl_MaxIndexW16(v.data(), n));
		ASSERT_EQ(spl::MaxIndexW32(w.data(), n),
			  WebRtcSpl_MaxIndexW32(w.data(), n));
		ASSERT_EQ(spl::MaxAbsIndexW16(v.data(), n),
			  WebRtcSpl_MaxAbsIndexW16(v.data(), n));
	}
	// The magnitude of -32768 does not fit the 16-bit result, so both sides must settle it the
	// same way. With a length of 0 the pointer stays valid, and the results for an empty input
	// must agree too.
	int16_t one = -32768;
	EXPECT_EQ(spl::MaxAbsValueW16(&one, 1),
		  WebRtcSpl_MaxAbsValueW16(&one, 1));
	EXPECT_EQ(spl::MaxAbsValueW16(&one, 0),
		  WebRtcSpl_MaxAbsValueW16(&one, 0));
	EXPECT_EQ(spl::MaxIndexW16(&one, 0), WebRtcSpl_MaxIndexW16(&one, 0));
	int32_t wone = 5;
	EXPECT_EQ(spl::MaxAbsValueW32(&wone, 0),
		  WebRtcSpl_MaxAbsValueW32(&wone, 0));
}

TEST_F(SplDifferential, VectorShiftsAndScaling)
{
	for (int r = 0; r < kRounds; r++) {
		size_t n = static_cast<size_t>(Uniform(1, 200));
		auto v = Samples(n);
		auto v2 = Samples(n);
		auto w = Words(n);
		// The pair is reused by all checks of a round. Both start as zeros and are equal again
		// after each check, so an element that one side fails to write stands out as soon as the
		// other side's new value differs from the old one.
		std::vector<int16_t> ours(n), lib(n);

		int16_t sh16 = static_cast<int16_t>(Uniform(-15, 15));
		spl::VectorBitShiftW16(ours.data(), n, v.data(), sh16);
		WebRtcSpl_VectorBitShiftW16(lib.data(), n, v.data(), sh16);
		ASSERT_EQ(ours, lib) << "shift " << sh16;

		// Negative counts shift left here. The words are first cut to 16 bits of magnitude, so the
		// largest left shift gives at most 32768 * 256 = 8388608, well inside 32 bits.
		int sh32 = Uniform(-8, 31);
		if (sh32 < 0)
			for (auto &x : w)
				x >>= 16; /* keep left shifts defined */
		spl::VectorBitShiftW32ToW16(ours.data(), n, w.data(), sh32);
		WebRtcSpl_VectorBitShiftW32ToW16(lib.data(), n, w.data(), sh32);
		ASSERT_EQ(ours, lib) << "shift " << sh32;

		int16_t gain = static_cast<int16_t>(Uniform(-32768, 32767));
		int16_t rs = static_cast<int16_t>(Uniform(0, 20));
		spl::ScaleVector(v.data(), ours.data(), gain, n, rs);
		WebRtcSpl_ScaleVector(v.data(), lib.data(), gain, n, rs);
		ASSERT_EQ(ours, lib);

		// Weights stop at 16384 so that the sum fits 32 bits: two products of at most 32768 *
		// 16384 = 2^29 add up to 2^30, which leaves room for a rounding term. Full-scale weights
		// could reach 2^31.
		int16_t s1 = static_cast<int16_t>(Uniform(-16384, 16384));
		int16_t s2 = static_cast<int16_t>(Uniform(-16384, 16384));
		int shift = Uniform(0, 16);
		ASSERT_EQ(
		    spl::ScaleAndAddVectorsWithRound(v.data(), s1, v2.data(),
						     s2, shift, ours.data(), n),
		    WebRtcSpl_ScaleAndAddVectorsWithRound(
			v.data(), s1, v2.data(), s2, shift, lib.data(), n));
		ASSERT_EQ(ours, lib);

		// A sample times the gain is at most 2^30 in magnitude, so an offset of up to 2^20 cannot
		// overflow the 32-bit sum.
		int32_t add = Uniform(-(1 << 20), 1 << 20);
		spl::AffineTransformVector(ours.data(), v.data(), gain, add, rs,
					   n);
		WebRtcSpl_AffineTransformVector(lib.data(), v.data(), gain, add,
						rs, n);
		ASSERT_EQ(ours, lib);

		// The gain serves as an arbitrary fill value here.
		spl::MemSetW16(ours.data(), gain, n);
		WebRtcSpl_MemSetW16(lib.data(), gain, n);
		ASSERT_EQ(ours, lib);
	}
	/* A negative shift is refused by both. */
	int16_t a = 1, b = 2, o1 = 0, o2 = 0;
	EXPECT_EQ(
	    spl::ScaleAndAddVectorsWithRound(&a, 1, &b, 1, -1, &o1, 1),
	    WebRtcSpl_ScaleAndAddVectorsWithRound(&a, 1, &b, 1, -1, &o2, 1));
}

TEST_F(SplDifferential, DotProductAndCrossCorrelation)
{
	for (int r = 0; r < kRounds; r++) {
		size_t n = static_cast<size_t>(Uniform(1, 240));
		size_t lags = static_cast<size_t>(Uniform(1, 60));
		int step = Uniform(0, 1) ? 1 : -1;
		int shift = Uniform(0, 12);
		auto a = Samples(n);
		/* seq2 spans n + lags - 1 samples in the step direction. */
		auto b = Samples(n + lags);
		// For step -1 the first lag starts at index lags - 1 and the last at index 0, so the
		// pointer moves back without leaving the vector. With n = 3 and lags = 4, step -1 starts
		// at index 3, while step 1 ends by reading indices 3 to 5; both stay inside the 7 samples.
		const int16_t *s2 = step > 0 ? b.data() : b.data() + lags - 1;
		std::vector<int32_t> ours(lags), lib(lags);
		spl::CrossCorrelation(ours.data(), a.data(), s2, n, lags, shift,
				      step);
		WebRtcSpl_CrossCorrelation(lib.data(), a.data(), s2, n, lags,
					   shift, step);
		ASSERT_EQ(ours, lib) << "n " << n << " lags " << lags;
		ASSERT_EQ(
		    spl::DotProductWithScale(a.data(), b.data(), n, shift),
		    WebRtcSpl_DotProductWithScale(a.data(), b.data(), n,
						  shift));
	}
}

TEST_F(SplDifferential, DownsampleFast)
{
	static const int16_t k48[] = {1019, 390, 427, 440, 427, 390, 1019};
	static const int16_t k8[] = {1229, 1638, 1229};
	for (int r = 0; r < kRounds; r++) {
		/* The 4 kHz filters, and arbitrary filters and factors. */
		int kind = Uniform(0, 2);
		// Filled in each round, even when a fixed filter is chosen, so the sequence of draws does
		// not branch here and any.data() outlives the calls below.
		std::vector<int16_t> any(static_cast<size_t>(Uniform(1, 12)));
		for (auto &c : any)
			c = static_cast<int16_t>(Uniform(-32768, 32767));
		const int16_t *coef = kind == 0 ? k48 : kind == 1 ? k8 : any.data();
		size_t taps = kind == 0 ? 7 : kind == 1 ? 3 : any.size();
		// The fixed filters go with their own factors: 48 kHz / 12 and 8 kHz / 2 both give 4 kHz.
		int factor = kind == 0 ? 12 : kind == 1 ? 2 : Uniform(1, 12);
		// Input and output lengths are drawn independently, so many rounds ask for more output
		// than the input can supply: 130 outputs at factor 12 span over 1500 samples. Return codes
		// are therefore compared as well as samples.
		size_t in_len = static_cast<size_t>(Uniform(1, 1500));
		size_t out_len = static_cast<size_t>(Uniform(0, 130));
		size_t delay = static_cast<size_t>(Uniform(0, 4));
		auto in = Samples(in_len + taps);
		// A filter with this many taps looks back taps - 1 samples from its current position, so
		// that much history has to lie in front of the start pointer.
		const int16_t *start = in.data() + taps - 1;
		// One element more than requested, all preset to 7. The last one reveals a write past the
		// end, the preset makes untouched output comparable when a call is refused, and data()
		// points at real storage even for out_len 0.
		std::vector<int16_t> ours(out_len + 1, 7), lib(out_len + 1, 7);
		int ro =
		    spl::DownsampleFast(start, in_len, ours.data(), out_len,
					coef, taps, factor, delay);
		int rl =
		    WebRtcSpl_DownsampleFast(start, in_len, lib.data(), out_len,
					     coef, taps, factor, delay);
		ASSERT_EQ(ro, rl);
		ASSERT_EQ(ours, lib);
	}
}

TEST_F(SplDifferential, FirAndAllPoleFilters)
{
	for (int r = 0; r < kRounds; r++) {
		size_t order = static_cast<size_t>(Uniform(1, 12));
		size_t n = static_cast<size_t>(Uniform(1, 200));
		std::vector<int16_t> coef(order + 1);
		// 4096 is 1.0 in Q12.
		coef[0] = 4096;
		for (size_t i = 1; i <= order; i++)
			coef[i] = static_cast<int16_t>(Uniform(-3000, 3000));
		auto in = Samples(n + order);

		std::vector<int16_t> ours(n), lib(n);
		// The FIR filter reads up to order samples before its input pointer, hence the offset into
		// the longer vector.
		spl::FilterMAFastQ12(in.data() + order, ours.data(),
				     coef.data(), order + 1, n);
		WebRtcSpl_FilterMAFastQ12(in.data() + order, lib.data(),
					  coef.data(), order + 1, n);
		ASSERT_EQ(ours, lib);

		/* All-pole: history precedes the output pointer. */
		auto hist = Samples(order);
		// Copying the history first and growing afterwards puts order old samples in front and n
		// zeros behind. The recursion reads its earlier outputs from just before the output
		// pointer, and comparing whole vectors also shows that both sides treat the history alike.
		std::vector<int16_t> o1(hist), o2(hist);
		o1.resize(order + n);
		o2.resize(order + n);
		spl::FilterARFastQ12(in.data(), o1.data() + order, coef.data(),
				     order + 1, n);
		WebRtcSpl_FilterARFastQ12(in.data(), o2.data() + order,
					  coef.data(), order + 1, n);
		ASSERT_EQ(o1, o2);
	}
}

TEST_F(SplDifferential, FilterARWithLowState)
{
	for (int r = 0; r < kRounds; r++) {
		size_t a_len = static_cast<size_t>(Uniform(2, 13));
		// One past output is kept for each coefficient after the first.
		size_t state_len = a_len - 1;
		/* Inputs at least as long as the state (the library writes the
		 * low part over the high part of the state for shorter ones;
		 * see ShortInputKeepsBothStateParts). */
		size_t n = static_cast<size_t>(Uniform(int(state_len), 60));
		std::vector<int16_t> a(a_len);
		a[0] = 4096;
		for (size_t i = 1; i < a_len; i++)
			a[i] = static_cast<int16_t>(Uniform(-1500, 1500));
		auto in = Samples(n);
		for (auto &x : in)
			x = static_cast<int16_t>(x / 8);
		auto st = Samples(state_len);
		// The low parts cover what is left when a Q12 value is rounded: x - (((x + 2048) >> 12) <<
		// 12) lies between -2048 and 2047.
		std::vector<int16_t> st_low(state_len);
		for (auto &x : st_low)
			x = static_cast<int16_t>(Uniform(-2048, 2047));
		// Both state vectors are updated in place, so the library needs copies taken before our
		// call changes them.
		auto st2 = st, st_low2 = st_low;
		std::vector<int16_t> o1(n), l1(n), o2(n), l2(n);
		size_t r1 = spl::FilterAR(a.data(), a_len, in.data(), n,
					  st.data(), state_len, st_low.data(),
					  state_len, o1.data(), l1.data(), n);
		size_t r2 = WebRtcSpl_FilterAR(
		    a.data(), a_len, in.data(), n, st2.data(), state_len,
		    st_low2.data(), state_len, o2.data(), l2.data(), n);
		ASSERT_EQ(r1, r2);
		ASSERT_EQ(o1, o2);
		ASSERT_EQ(l1, l2);
		ASSERT_EQ(st, st2) << "n " << n << " state " << state_len;
		ASSERT_EQ(st_low, st_low2)
		    << "n " << n << " state " << state_len;
	}
}

TEST_F(SplDifferential, FilterARShortInputKeepsBothStateParts)
{
	/* Definition: the state holds the last outputs, oldest first, high
	 * part in the state, low part in the low state. */
	const int16_t a[] = {4096, -1000, 300, 200};
	int16_t state[3] = {100, 200, 300}, state_low[3] = {1, 2, 3};
	const int16_t in[2] = {1000, -1000};
	int16_t out[2], out_low[2];
	spl::FilterAR(a, 4, in, 2, state, 3, state_low, 3, out, out_low, 2);
	// Three places hold the last three outputs. Two new ones arrive, so the newest old value, 300,
	// moves from the last place to the first, and out[0] and out[1] follow it. The low parts move
	// the same way, with 3 in front.
	EXPECT_EQ(state[0], 300);
	EXPECT_EQ(state[1], out[0]);
	EXPECT_EQ(state[2], out[1]);
	EXPECT_EQ(state_low[0], 3);
	EXPECT_EQ(state_low[1], out_low[0]);
	EXPECT_EQ(state_low[2], out_low[1]);
	/* And the outputs are the library's. */
	int16_t s2[3] = {100, 200, 300}, sl2[3] = {1, 2, 3}, o2[2], ol2[2];
	WebRtcSpl_FilterAR(a, 4, in, 2, s2, 3, sl2, 3, o2, ol2, 2);
	// The library's states are left out here because its state handling differs for an input
	// shorter than the state; the outputs do not depend on that within a single call.
	EXPECT_EQ(out[0], o2[0]);
	EXPECT_EQ(out[1], o2[1]);
	EXPECT_EQ(out_low[0], ol2[0]);
	EXPECT_EQ(out_low[1], ol2[1]);
}

TEST_F(SplDifferential, LevinsonDurbin)
{
	int stable = 0, unstable = 0;
	for (int r = 0; r < kRounds; r++) {
		size_t order = static_cast<size_t>(Uniform(1, 12));
		/* Autocorrelation of a random signal: mostly stable... */
		auto x = Samples(160);
		std::vector<int32_t> ac(order + 1);
		for (size_t k = 0; k <= order; k++) {
			int64_t s = 0;
			for (size_t i = k; i < x.size(); i++)
				s += (x[i] * x[i - k]) >> 8;
			// With 160 samples the limit is not reached: each term is at most 2^30 >> 8 = 2^22,
			// and 160 of them make 671088640. It would matter from 512 full-scale samples on,
			// where the sum gets to 2^31.
			ac[k] = static_cast<int32_t>(std::clamp<int64_t>(
			    s, -(1ll << 31) + 1, (1ll << 31) - 1));
		}
		/* ...and sometimes arbitrary values that make it unstable. */
		if (Uniform(0, 3) == 0)
			for (size_t k = 1; k <= order; k++)
				ac[k] = static_cast<int32_t>(
				    Uniform(-(1 << 30), 1 << 30));
		// Quiet input can make the energy zero, since squares below 256 vanish in the shift by 8.
		// The recursion needs a positive energy at lag 0, so a fixed one is put in.
		if (ac[0] <= 0)
			ac[0] = 1 << 20;
		std::vector<int16_t> lpc1(order + 1), refl1(order);
		std::vector<int16_t> lpc2(order + 1), refl2(order);
		int16_t s1 = spl::LevinsonDurbin(ac.data(), lpc1.data(),
						 refl1.data(), order);
		int16_t s2 = WebRtcSpl_LevinsonDurbin(ac.data(), lpc2.data(),
						      refl2.data(), order);
		ASSERT_EQ(s1, s2);
		(s1 == 1 ? stable : unstable)++;
		ASSERT_EQ(refl1, refl2);
		// The prediction coefficients are compared just for a stable result. The reflection
		// coefficients are compared in both cases; the vectors start as zeros, so entries that
		// neither side reaches are equal.
		if (s1 == 1) {
			ASSERT_EQ(lpc1, lpc2);
		}
	}
	/* Both outcomes were compared. */
	EXPECT_GT(stable, 100);
	// These floors keep the test meaningful if the input generator is changed: agreement on stable
	// filters alone would say nothing about the early exit.
	EXPECT_GT(unstable, 10);
}

TEST_F(SplDifferential, DivisionAndSquareRoots)
{
	// Edges first: zero, both sides of powers of two, and the ends of the signed range. Negative
	// values go to the square roots too, where the two sides must agree on the result.
	std::vector<int32_t> values = {
	    0,		1,
	    2,		3,
	    4,		255,
	    65535,	65536,
	    0x3fffffff, 0x40000000,
	    0x7fffffff, -1,
	    -65536,	static_cast<int32_t>(0x80000000)};
	// The random right shift spreads the values over all magnitudes. Without it nearly all would
	// need 25 bits or more, and small numbers would hardly occur.
	for (int r = 0; r < 5000; r++)
		values.push_back(static_cast<int32_t>(rng()) >> Uniform(0, 31));
	for (int32_t v : values) {
		ASSERT_EQ(spl::SqrtFloor(v), WebRtcSpl_SqrtFloor(v)) << v;
		ASSERT_EQ(spl::Sqrt(v), WebRtcSpl_Sqrt(v)) << v;
		int16_t den = static_cast<int16_t>(Uniform(-32768, 32767));
		ASSERT_EQ(spl::DivW32W16(v, den), WebRtcSpl_DivW32W16(v, den));
		// Division by zero is tried with each numerator, as the random denominator is rarely 0.
		ASSERT_EQ(spl::DivW32W16(v, 0), WebRtcSpl_DivW32W16(v, 0));
		ASSERT_EQ(spl::DivW32W16ResW16(v, den),
			  WebRtcSpl_DivW32W16ResW16(v, den));
		/* Normalised positive denominators, as the recursion uses them.
		 */
		int16_t hi = static_cast<int16_t>(Uniform(16384, 32767));
		int16_t low = static_cast<int16_t>(Uniform(0, 32767));
		// INT32_MIN has no positive counterpart, so std::abs cannot take it and 0 is used instead.
		// The numerator is thus never negative.
		int32_t num = std::abs(v == INT32_MIN ? 0 : v) >> Uniform(0, 2);
		ASSERT_EQ(spl::DivW32HiLow(num, hi, low),
			  WebRtcSpl_DivW32HiLow(num, hi, low));
	}
}

TEST_F(SplDifferential, RandomGeneratorsShareTheSeedSequence)
{
	/* The Gaussian table is our own; the generator state and the uniform
	 * values must match the library's exactly. */
	for (int r = 0; r < 200; r++) {
		uint32_t s1 = rng(), s2 = s1;
		for (int i = 0; i < 50; i++) {
			ASSERT_EQ(spl::RandU(&s1), WebRtcSpl_RandU(&s2));
			// The returned value has 16 bits and the state 32, so equal values could hide states
			// that have already parted. Checking the state after each call catches that at once.
			ASSERT_EQ(s1, s2);
			(void)spl::RandN(&s1);
			(void)WebRtcSpl_RandN(&s2);
			ASSERT_EQ(s1, s2);
		}
	}
}

/* Routines the library does not export, against their definitions. */
TEST_F(SplDifferential, NormsAgainstDefinition)
{
	// Counts the left shifts that bring the highest significant bit to bit 30. Negative numbers
	// are inverted first: -1 becomes 0 and gives 31, and -0x40000000 becomes 0x3fffffff and gives
	// 1. Working in 64 bits keeps the shifts from overflowing.
	auto norm_ref = [](int64_t a) {
		if (a == 0)
			return 0;
		if (a < 0)
			a = ~a;
		if (a == 0)
			return 31;
		int n = 0;
		while (a < (1ll << 30)) {
			a <<= 1;
			n++;
		}
		return n;
	};
	std::vector<int32_t> values = {0,
				       1,
				       -1,
				       2,
				       -2,
				       0x7fffffff,
				       static_cast<int32_t>(0x80000000),
				       0x40000000,
				       0x3fffffff,
				       -0x40000000,
				       -0x40000001};
	for (int r = 0; r < 5000; r++)
		values.push_back(static_cast<int32_t>(rng()) >> Uniform(0, 31));
	for (int32_t v : values) {
		ASSERT_EQ(spl::NormW32(v), norm_ref(v)) << v;
		int16_t h = static_cast<int16_t>(v);
		// A 16-bit value has 16 fewer places to move: 1 gives 30 - 16 = 14, and 1 << 14 is 16384.
		// Zero is handled apart, as the subtraction would make it -16.
		int ref16 = h == 0 ? 0 : norm_ref(h) - 16;
		ASSERT_EQ(spl::NormW16(h), ref16) << h;
		uint32_t u = static_cast<uint32_t>(v);
		// Finds the position of the highest set bit, counted from 1: 255 gives 8, so its unsigned
		// norm is 24. The bound is tested first because shifting a 32-bit value by 32 is
		// undefined.
		int bits = 0;
		while (bits < 32 && (u >> bits) != 0)
			bits++;
		ASSERT_EQ(spl::GetSizeInBits(u), bits);
		ASSERT_EQ(spl::NormU32(u), u == 0 ? 0 : 32 - bits);
	}
}

TEST_F(SplDifferential, MaxAbsElementAgainstDefinition)
{
	for (int r = 0; r < kRounds; r++) {
		size_t n = static_cast<size_t>(Uniform(1, 100));
		auto v = Samples(n);
		/* Definition: the element of largest magnitude; the positive
		 * one of two with equal magnitude. */
		int best = v[0];
		for (int16_t x : v) {
			// The comparison runs in int, where the magnitude of -32768 is 32768 and beats 32767.
			// In the tie below, 5 replaces -5 because it is equal in magnitude and larger in
			// value.
			if (std::abs(x) > std::abs(best) ||
			    (std::abs(x) == std::abs(best) && x > best))
				best = x;
		}
		ASSERT_EQ(spl::MaxAbsElementW16(v.data(), n), best);
	}
	const int16_t tie[] = {-5, 3, 5};
	EXPECT_EQ(spl::MaxAbsElementW16(tie, 3), 5);
	const int16_t neg[] = {-32768, 32767};
	EXPECT_EQ(spl::MaxAbsElementW16(neg, 2), -32768);
}

} // namespace
