/**
 * @file signal_processing.cc  Fixed-point signal-processing kernel
 *
 * Built with wrapping signed arithmetic (-fwrapv): the 32-bit accumulators
 * are meant to wrap like the hardware's, never to trap or be optimised on
 * the assumption that they cannot overflow.
 */
#include "spl/signal_processing.h"

#include <cstdlib>

namespace orkiv::neteq::spl
{

namespace
{

/* Splits a Q31 value into a high word and a 15-bit low word. */
inline void SplitHiLow(int32_t v, int16_t &hi, int16_t &low)
{
	// The shift rounds down, so the remainder is never negative and low lies in 0..32767. For v =
	// -1, hi is -1 and low is 65535 >> 1 = 32767.
	hi = static_cast<int16_t>(v >> 16);
	low = static_cast<int16_t>((v - (static_cast<int32_t>(hi) << 16)) >> 1);
}

// Undoes SplitHiLow except for bit 0, which the split drops: -1 comes back as -2.
inline int32_t JoinHiLow(int16_t hi, int16_t low)
{
	return (static_cast<int32_t>(hi) << 16) +
	       (static_cast<int32_t>(low) << 1);
}

// With wrapping arithmetic kWord32Min maps to itself and stays negative.
inline int32_t AbsW32(int32_t v)
{
	return v >= 0 ? v : -v;
}

// The upper bound comes first and the lower bound last.
inline int32_t Sat(int32_t hi, int32_t v, int32_t low)
{
	return v > hi ? hi : (v < low ? low : v);
}

} // namespace

void MemSetW16(int16_t *vector, int16_t value, size_t length)
{
	for (size_t i = 0; i < length; i++)
		vector[i] = value;
}

int16_t MaxAbsValueW16(const int16_t *vector, size_t length)
{
	if (!vector || length == 0)
		return 0;
	int maximum = 0;
	for (size_t i = 0; i < length; i++) {
		// Widened to int, so that -32768 gives 32768 instead of wrapping.
		int a = std::abs(static_cast<int>(vector[i]));
		if (a > maximum)
			maximum = a;
	}
	// Reached only when the vector contains -32768.
	if (maximum > kWord16Max)
		maximum = kWord16Max;
	return static_cast<int16_t>(maximum);
}

int32_t MaxAbsValueW32(const int32_t *vector, size_t length)
{
	if (!vector || length == 0)
		return 0;
	uint32_t maximum = 0;
	for (size_t i = 0; i < length; i++) {
		// 64 bits are needed to negate -2^31; the result, 2^31, still fits the unsigned maximum.
		int64_t v = vector[i];
		uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v);
		if (a > maximum)
			maximum = a;
	}
	if (maximum > static_cast<uint32_t>(kWord32Max))
		maximum = kWord32Max;
	return static_cast<int32_t>(maximum);
}

int16_t MaxAbsElementW16(const int16_t *vector, size_t length)
{
	if (!vector || length == 0)
		return 0;
	// The element of largest magnitude is one of the two extremes, so one pass tracks both. For
	// {-7, 5}, -7 < -5 holds and -7 is returned.
	int minimum = vector[0];
	int maximum = vector[0];
	for (size_t i = 1; i < length; i++) {
		if (vector[i] < minimum)
			minimum = vector[i];
		if (vector[i] > maximum)
			maximum = vector[i];
	}
	/* On equal magnitudes the positive element wins. */
	return static_cast<int16_t>(minimum < -maximum ? minimum : maximum);
}

size_t MaxIndexW16(const int16_t *vector, size_t length)
{
	if (!vector || length == 0)
		return 0; /* as the reference library does */
	size_t index = 0;
	int16_t maximum = vector[0];
	for (size_t i = 1; i < length; i++) {
		// The strict comparison keeps the earliest of equal maxima: {3, 9, 9} gives 1.
		if (vector[i] > maximum) {
			maximum = vector[i];
			index = i;
		}
	}
	return index;
}

size_t MaxIndexW32(const int32_t *vector, size_t length)
{
	if (!vector || length == 0)
		return 0; /* as the reference library does */
	size_t index = 0;
	int32_t maximum = vector[0];
	for (size_t i = 1; i < length; i++) {
		if (vector[i] > maximum) {
			maximum = vector[i];
			index = i;
		}
	}
	return index;
}

size_t MaxAbsIndexW16(const int16_t *vector, size_t length)
{
	if (!vector || length == 0)
		return 0; /* as the reference library does */
	size_t index = 0;
	// Starting from 0 makes an all-zero vector return index 0.
	int maximum = 0;
	for (size_t i = 0; i < length; i++) {
		int a = std::abs(static_cast<int>(vector[i]));
		if (a > maximum) {
			maximum = a;
			index = i;
		}
	}
	return index;
}

void VectorBitShiftW16(int16_t *out, size_t length, const int16_t *in,
		       int16_t right_shifts)
{
	if (right_shifts > 0) {
		for (size_t i = 0; i < length; i++)
			out[i] = static_cast<int16_t>(in[i] >> right_shifts);
	} else {
		// A shift of 0 also lands here and multiplies by 1, which is a plain copy.
		for (size_t i = 0; i < length; i++)
			out[i] =
			    static_cast<int16_t>(in[i] * (1 << -right_shifts));
	}
}

void VectorBitShiftW32ToW16(int16_t *out, size_t length, const int32_t *in,
			    int right_shifts)
{
	if (right_shifts >= 0) {
		for (size_t i = 0; i < length; i++)
			out[i] = SatW32ToW16(in[i] >> right_shifts);
	} else {
		// The left shift wraps at 32 bits before saturation is applied, so the shift must leave
		// the value within 32 bits for the clamp to work on it.
		int left = -right_shifts;
		for (size_t i = 0; i < length; i++)
			out[i] = SatW32ToW16(static_cast<int32_t>(
			    static_cast<uint32_t>(in[i]) << left));
	}
}

void ScaleVector(const int16_t *in, int16_t *out, int16_t gain, size_t length,
		 int16_t right_shifts)
{
	// A product of two 16-bit values fits in 32 bits; the narrowing afterwards keeps the low 16
	// bits. Each output depends on its own input alone, so in and out may be the same vector.
	for (size_t i = 0; i < length; i++)
		out[i] = static_cast<int16_t>((in[i] * gain) >> right_shifts);
}

int ScaleAndAddVectorsWithRound(const int16_t *in1, int16_t scale1,
				const int16_t *in2, int16_t scale2,
				int right_shifts, int16_t *out, size_t length)
{
	if (!in1 || !in2 || !out || length == 0 || right_shifts < 0)
		return -1;
	// Half of the divisor: a shift of 3 gives 8 >> 1 = 4, and a shift of 0 gives 1 >> 1 = 0, so no
	// rounding is added.
	int round = (1 << right_shifts) >> 1;
	for (size_t i = 0; i < length; i++)
		out[i] = static_cast<int16_t>(
		    (in1[i] * scale1 + in2[i] * scale2 + round) >>
		    right_shifts);
	return 0;
}

void AffineTransformVector(int16_t *out, const int16_t *in, int16_t gain,
			   int32_t add, int16_t right_shifts, size_t length)
{
	// The offset is added before the shift, so it must be in the scale of in * gain. With a shift
	// of 6, an add of 32 rounds to nearest.
	for (size_t i = 0; i < length; i++)
		out[i] =
		    static_cast<int16_t>((in[i] * gain + add) >> right_shifts);
}

int32_t DotProductWithScale(const int16_t *v1, const int16_t *v2, size_t length,
			    int scaling)
{
	// Each product is shifted before it is summed, which gains headroom but loses low bits: two
	// products of 3 with scaling 1 give 1 + 1 = 2, not 3.
	int32_t sum = 0;
	for (size_t i = 0; i < length; i++)
		sum += (v1[i] * v2[i]) >> scaling;
	return sum;
}

void CrossCorrelation(int32_t *cc, const int16_t *seq1, const int16_t *seq2,
		      size_t n, size_t lags, int right_shifts, int step)
{
	for (size_t k = 0; k < lags; k++) {
		int32_t corr = 0;
		for (size_t i = 0; i < n; i++)
			corr += (seq1[i] * seq2[i]) >> right_shifts;
		// A negative step slides seq2 back in time. With step -1 and 3 lags, the windows start at
		// seq2, seq2 - 1 and seq2 - 2.
		seq2 += step;
		cc[k] = corr;
	}
}

int DownsampleFast(const int16_t *in, size_t in_length, int16_t *out,
		   size_t out_length, const int16_t *coefficients,
		   size_t coefficients_length, int factor, size_t delay)
{
	if (out_length == 0 || coefficients_length == 0)
		return -1;
	// One past the newest sample read. Delay 3, factor 4 and 5 outputs give 3 + 16 + 1 = 20, so
	// the input needs 20 samples. The check comes before the first write.
	size_t endpos =
	    delay + static_cast<size_t>(factor) * (out_length - 1) + 1;
	if (in_length < endpos)
		return -1;
	for (size_t i = delay; i < endpos; i += static_cast<size_t>(factor)) {
		int32_t acc = 2048; /* 0.5 in Q12 */
		// The index is signed because j may exceed i, which reads the history before in.
		for (size_t j = 0; j < coefficients_length; j++)
			acc += coefficients[j] * in[static_cast<ptrdiff_t>(i) -
						    static_cast<ptrdiff_t>(j)];
		*out++ = SatW32ToW16(acc >> 12);
	}
	return 0;
}

void FilterMAFastQ12(const int16_t *in, int16_t *out,
		     const int16_t *coefficients, size_t coefficients_length,
		     size_t length)
{
	// Later outputs still read earlier inputs, so with more than one coefficient out must not
	// overwrite in.
	for (size_t i = 0; i < length; i++) {
		int32_t o = 0;
		for (size_t j = 0; j < coefficients_length; j++)
			o += coefficients[j] * in[static_cast<ptrdiff_t>(i) -
						  static_cast<ptrdiff_t>(j)];
		/* 2^27 is 32768 in Q12: keep the result in 16 bits. */
		o = Sat(134215679, o, -134217728);
		out[i] = static_cast<int16_t>((o + 2048) >> 12);
	}
}

void FilterARFastQ12(const int16_t *in, int16_t *out,
		     const int16_t *coefficients, size_t coefficients_length,
		     size_t length)
{
	for (size_t i = 0; i < length; i++) {
		int32_t sum = 0;
		// Feedback from earlier outputs; coefficients[0] is left for the input below. The count
		// must be at least 1, since the unsigned subtraction would wrap at 0.
		for (size_t j = coefficients_length - 1; j > 0; j--)
			sum += coefficients[j] * out[static_cast<ptrdiff_t>(i) -
						     static_cast<ptrdiff_t>(j)];
		int32_t o = coefficients[0] * in[i];
		o -= sum;
		// The upper limit leaves room for rounding: 134215679 + 2048 is 2^27 - 1, which shifts
		// down to 32767.
		o = Sat(134215679, o, -134217728);
		out[i] = static_cast<int16_t>((o + 2048) >> 12);
	}
}

size_t FilterAR(const int16_t *a, size_t a_length, const int16_t *in,
		size_t in_length, int16_t *state, size_t state_length,
		int16_t *state_low, size_t state_low_length, int16_t *out,
		int16_t *out_low, size_t out_low_length)
{
	for (size_t i = 0; i < in_length; i++) {
		// Raising the input to Q12 amounts to a leading coefficient of 4096; a[0] itself is not
		// read.
		int32_t o = static_cast<int32_t>(in[i]) * (1 << 12);
		int32_t o_low = 0;
		// Splits the taps between this call's outputs and the saved state. With a_length 11 and i
		// = 2, taps 1 and 2 use out and taps 3 to 10 use state.
		size_t stop = i < a_length ? i + 1 : a_length;
		size_t j = 1;
		/* Earlier outputs of this call first, newest first... */
		for (; j < stop; j++) {
			o -= a[j] * out[i - j];
			o_low -= a[j] * out_low[i - j];
		}
		/* ...then the state, newest first. */
		for (size_t s = state_length; j < a_length; j++) {
			// Decremented before use, since the newest entry is the last one. The first sample
			// reads a_length - 1 entries, so the state must hold at least that many.
			s--;
			o -= a[j] * state[s];
			o_low -= a[j] * state_low[s];
		}
		// The low parts are Q12 fractions, so their products are in Q24 and need 12 shifts to join
		// the Q12 sum.
		o += o_low >> 12;
		out[i] = static_cast<int16_t>((o + 2048) >> 12);
		// Keeps what rounding took away: for o = 10000, out is 2 and the low part is 10000 - 8192
		// = 1808.
		out_low[i] = static_cast<int16_t>(
		    o - (static_cast<int32_t>(out[i]) << 12));
	}

	if (in_length >= state_length) {
		/* The state keeps the last a_length - 1 outputs. */
		size_t keep = a_length - 1;
		// Writes from index 0, while the filter loop reads back from state_length - 1. The two
		// line up when state_length equals a_length - 1.
		for (size_t k = 0; k < keep; k++) {
			state[k] = out[in_length - keep + k];
			state_low[k] = out_low[in_length - keep + k];
		}
	} else {
		/* Fewer new outputs than state entries: shift the state and
		 * append the new outputs to both parts. */
		for (size_t k = 0; k < state_length - in_length; k++) {
			// Copying upwards reads each entry before it is overwritten. With 10 entries and 4 new
			// outputs, entries 4..9 move to 0..5 and the outputs fill 6..9.
			state[k] = state[k + in_length];
			state_low[k] = state_low[k + in_length];
		}
		for (size_t k = 0; k < in_length; k++) {
			state[state_length - in_length + k] = out[k];
			state_low[state_length - in_length + k] = out_low[k];
		}
	}
	(void)state_low_length;
	(void)out_low_length;
	return in_length;
}

int32_t DivW32W16(int32_t num, int16_t den)
{
	// Division truncates toward zero, unlike the right shifts used elsewhere: -7 / 2 is -3, but -7
	// >> 1 is -4.
	if (den != 0)
		return num / den;
	return kWord32Max;
}

int16_t DivW32W16ResW16(int32_t num, int16_t den)
{
	// The cast keeps the low 16 bits, so the quotient has to fit an int16_t.
	if (den != 0)
		return static_cast<int16_t>(num / den);
	return kWord16Max;
}

int32_t DivW32HiLow(int32_t num, int16_t den_hi, int16_t den_low)
{
	/* Q14 first guess of 1 / den, refined once by Newton-Raphson. */
	int16_t approx = static_cast<int16_t>(DivW32W16(0x1FFFFFFF, den_hi));
	// den must be normalised: with den_hi at least 16384 the guess is at most 0x1FFFFFFF / 16384 =
	// 32767 and fits 16 bits.
	int32_t t = (den_hi * approx << 1) + ((den_low * approx >> 15) << 1);
	t = kWord32Max - t; /* 2.0 - den * approx, Q30 */
	int16_t t_hi, t_low;
	SplitHiLow(t, t_hi, t_low);
	t = (t_hi * approx + (t_low * approx >> 15)) << 1; /* 1 / den, Q29 */
	SplitHiLow(t, t_hi, t_low);
	int16_t num_hi, num_low;
	SplitHiLow(num, num_hi, num_low);
	// A Q15 word times a Q13 word gives Q28, and the final shift by 3 makes it Q31. num must be
	// smaller than den for the quotient to fit.
	t = num_hi * t_hi + (num_hi * t_low >> 15) + (num_low * t_hi >> 15);
	return static_cast<int32_t>(static_cast<uint32_t>(t) << 3);
}

int16_t LevinsonDurbin(const int32_t *r, int16_t *lpc, int16_t *refl,
		       size_t order)
{
	constexpr size_t kMaxOrder = 20;
	// Values are kept as high and low halves for extra precision from 16-bit multiplies. The order
	// must be at least 1, because r[1] and refl[0] are used before the loop.
	int16_t r_hi[kMaxOrder + 1], r_low[kMaxOrder + 1];
	int16_t a_hi[kMaxOrder + 1], a_low[kMaxOrder + 1];
	int16_t upd_hi[kMaxOrder + 1], upd_low[kMaxOrder + 1];
	int16_t k_hi, k_low, alpha_hi, alpha_low, alpha_exp, t_hi, t_low;
	int32_t t1, t2, t3;

	// r[0] is the largest magnitude of an autocorrelation, so its shift suits the other lags too.
	// The common scale cancels in the divisions.
	int16_t norm = NormW32(r[0]);
	for (size_t i = 0; i <= order; i++)
		SplitHiLow(
		    static_cast<int32_t>(static_cast<uint32_t>(r[i]) << norm),
		    r_hi[i], r_low[i]);

	/* First reflection coefficient: -r[1] / r[0]. */
	t2 = JoinHiLow(r_hi[1], r_low[1]);
	t3 = AbsW32(t2);
	t1 = DivW32HiLow(t3, r_hi[0], r_low[0]);
	// The division works on magnitudes, so the sign is put back here, opposite to that of r[1].
	if (t2 > 0)
		t1 = -t1;
	SplitHiLow(t1, k_hi, k_low);
	refl[0] = k_hi;
	// Q27 leaves room for predictor coefficients up to a magnitude of 16.
	t1 >>= 4; /* Q27 */
	SplitHiLow(t1, a_hi[1], a_low[1]);

	/* Prediction error alpha = r[0] * (1 - k^2). */
	t1 = ((k_hi * k_low >> 14) + k_hi * k_hi) << 1;
	// Rounding down can make a tiny square negative: k_hi = -1 and k_low = 32767 give -2 + 1 = -1
	// before doubling.
	t1 = AbsW32(t1);
	t1 = kWord32Max - t1;
	SplitHiLow(t1, t_hi, t_low);
	t1 =
	    (r_hi[0] * t_hi + (r_hi[0] * t_low >> 15) + (r_low[0] * t_hi >> 15))
	    << 1;
	// alpha is normalised for the next division, and alpha_exp remembers by how much.
	alpha_exp = NormW32(t1);
	t1 = static_cast<int32_t>(static_cast<uint32_t>(t1) << alpha_exp);
	SplitHiLow(t1, alpha_hi, alpha_low);

	for (size_t i = 2; i <= order; i++) {
		t1 = 0;
		for (size_t j = 1; j < i; j++)
			t1 += (r_hi[j] * a_hi[i - j] << 1) +
			      (((r_hi[j] * a_low[i - j] >> 15) +
				(r_low[j] * a_hi[i - j] >> 15))
			       << 1);
		// The sum of Q31 and Q27 products is in Q27; it must return to Q31 before r[i], whose
		// coefficient is 1, is added.
		t1 = static_cast<int32_t>(static_cast<uint32_t>(t1) << 4);
		t1 += JoinHiLow(r_hi[i], r_low[i]);

		/* k = -t1 / alpha */
		t2 = AbsW32(t1);
		t3 = DivW32HiLow(t2, alpha_hi, alpha_low);
		if (t1 > 0)
			t3 = -t3;
		// Dividing by the scaled-up alpha made the quotient 2^alpha_exp too small. It is shifted
		// back if the headroom allows, else saturated by sign. Zero is tested separately because
		// NormW32 returns 0 for it.
		norm = NormW32(t3);
		if (alpha_exp <= norm || t3 == 0)
			t3 = static_cast<int32_t>(static_cast<uint32_t>(t3)
						  << alpha_exp);
		else
			t3 = t3 > 0 ? kWord32Max : kWord32Min;
		SplitHiLow(t3, k_hi, k_low);
		refl[i - 1] = k_hi;

		// A reflection coefficient this close to 1 in Q15 ends the recursion. lpc is not written
		// in that case, so callers must check the return value.
		if (std::abs(static_cast<int32_t>(k_hi)) > 32750)
			return 0; /* unstable */

		// Each new coefficient combines old entries j and i - j, so results go to upd first;
		// updating in place would mix old and new values.
		for (size_t j = 1; j < i; j++) {
			t1 = JoinHiLow(a_hi[j], a_low[j]);
			t1 +=
			    (k_hi * a_hi[i - j] + (k_hi * a_low[i - j] >> 15) +
			     (k_low * a_hi[i - j] >> 15))
			    << 1;
			SplitHiLow(t1, upd_hi[j], upd_low[j]);
		}
		// The newest coefficient is k itself, taken from Q31 to Q27.
		t3 >>= 4;
		SplitHiLow(t3, upd_hi[i], upd_low[i]);

		t1 = ((k_hi * k_low >> 14) + k_hi * k_hi) << 1;
		t1 = AbsW32(t1);
		t1 = kWord32Max - t1;
		SplitHiLow(t1, t_hi, t_low);
		t1 = (alpha_hi * t_hi + (alpha_hi * t_low >> 15) +
		      (alpha_low * t_hi >> 15))
		     << 1;
		norm = NormW32(t1);
		t1 = static_cast<int32_t>(static_cast<uint32_t>(t1) << norm);
		SplitHiLow(t1, alpha_hi, alpha_low);
		// Accumulates the shifts of all rounds, since k must be corrected for the total.
		alpha_exp = static_cast<int16_t>(alpha_exp + norm);

		for (size_t j = 1; j <= i; j++) {
			a_hi[j] = upd_hi[j];
			a_low[j] = upd_low[j];
		}
	}

	lpc[0] = 4096;
	for (size_t i = 1; i <= order; i++) {
		t1 = JoinHiLow(a_hi[i], a_low[i]); /* Q27 */
		// Goes from Q27 to Q12 with rounding: 1.0 is 2^27, doubled to 2^28, and shifts down to
		// 4096.
		lpc[i] = static_cast<int16_t>(((t1 << 1) + 32768) >> 16);
	}
	return 1;
}

int32_t SqrtFloor(int32_t value)
{
	// Holds twice the root found so far, so t << n is what the square grows by when bit n is
	// added. For 10, bit 1 takes 4 and leaves 6, bit 0 takes 5 and leaves 1; root is 6 and the
	// result 3.
	int32_t root = 0;
	for (int n = 15; n >= 0; n--) {
		int32_t t = root + (1 << n);
		if (value >= (t << n)) {
			value -= t << n;
			root |= 2 << n;
		}
	}
	return root >> 1;
}

namespace
{

/* sqrt(in) for in in [0.5, 1) in Q31 by a fifth-order expansion around 1. */
int32_t SqrtPoly(int32_t in)
{
	// b becomes x / 2 in Q31, where x = in - 1 is negative.
	int32_t b = in / 2;
	b -= 0x40000000;
	int16_t x_half = static_cast<int16_t>(b >> 16);
	b += 0x40000000;
	// 1.0 does not fit in a Q31 int32_t, so it is added as two halves, giving 1 + x / 2.
	b += 0x40000000;

	int32_t x2 = static_cast<int32_t>(x_half) * x_half * 2;
	int32_t a = -x2;
	// The -x^2 / 8 term, which is half of (x / 2)^2.
	b += a >> 1;

	a >>= 16;
	a = a * a * 2;
	int16_t t16 = static_cast<int16_t>(a >> 16);
	// -0.625 in Q15: the series factor -5/128 for x^4, times 16 because the power is taken of x /
	// 2.
	b += -20480 * t16 * 2;

	a = x_half * t16 * 2;
	t16 = static_cast<int16_t>(a >> 16);
	// 0.875 in Q15: 7/256 for x^5, times 32 for the same reason.
	b += 28672 * t16 * 2;

	t16 = static_cast<int16_t>(x2 >> 16);
	a = x_half * t16 * 2;
	b += a >> 1;

	// Half a unit of the top word, so that taking the upper 16 bits rounds.
	b += 32768;
	return b;
}

} // namespace

int32_t Sqrt(int32_t value)
{
	const int16_t k_inv_sqrt2 = 23170; /* 1/sqrt(2) in Q15 */
	int32_t a = value;
	if (a == 0)
		return 0;
	/* A negative value is normalised as it is; only its top word is
	 * made positive below. Callers pass energies, which are never
	 * negative. */

	int16_t sh = NormW32(a);
	a = static_cast<int32_t>(static_cast<uint32_t>(a) << sh);
	// Rounds to the top word, and clamps where adding the half would wrap to a negative value.
	if (a < kWord32Max - 32767)
		a += 32768;
	else
		a = kWord32Max;

	int16_t x_norm = static_cast<int16_t>(a >> 16);
	int16_t nshift = static_cast<int16_t>(sh / 2);

	a = static_cast<int32_t>(static_cast<uint32_t>(x_norm) << 16);
	a = AbsW32(a);
	a = SqrtPoly(a);

	// Halving the shift count is exact only for an even sh. That case needs an extra sqrt(2), made
	// from 1/sqrt(2) and a shift of 15 instead of 16. For 16, sh is 26 and nshift 13; the scaled
	// root is just above 32768, and 32768 >> 13 = 4.
	if (2 * nshift == sh) {
		int16_t t16 = static_cast<int16_t>(a >> 16);
		a = k_inv_sqrt2 * t16 * 2;
		a += 32768;
		a &= 0x7fff0000;
		a >>= 15;
	} else {
		a >>= 16;
	}
	a &= 0x0000ffff;
	a >>= nshift;
	return a;
}

uint32_t IncreaseSeed(uint32_t *seed)
{
	// Unsigned arithmetic wraps by definition, and the mask keeps a 31-bit state. A seed of 0
	// moves on to 1.
	seed[0] = (seed[0] * 69069u + 1u) & 0x7fffffffu;
	return seed[0];
}

int16_t RandN(uint32_t *seed)
{
	// The top 8 bits of the 31-bit state give an index of 0..255, inside the table.
	return kRandNTable[IncreaseSeed(seed) >> 23];
}

int16_t RandU(uint32_t *seed)
{
	// Shifting 31 bits by 16 leaves 15, so the result is never negative.
	return static_cast<int16_t>(IncreaseSeed(seed) >> 16);
}

} // namespace orkiv::neteq::spl
