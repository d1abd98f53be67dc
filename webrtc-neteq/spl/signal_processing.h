/**
 * @file signal_processing.h  Fixed-point signal-processing kernel
 *
 * The integer routines the jitter buffer's concealment, merge, time
 * stretching and comfort noise are built from. Every routine is exact
 * integer arithmetic: 16-bit samples, 32-bit accumulators that wrap, and
 * right shifts that round toward minus infinity. Filters that look back
 * read history just before the pointer they are given, so callers pass a
 * pointer into a larger buffer.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace orkiv::neteq::spl
{

constexpr int16_t kWord16Max = 32767;
constexpr int16_t kWord16Min = -32768;
constexpr int32_t kWord32Max = 0x7fffffff;
constexpr int32_t kWord32Min = static_cast<int32_t>(0x80000000u);

/** 32-bit value saturated to 16 bits. */
inline int16_t SatW32ToW16(int32_t v)
{
	if (v > kWord16Max)
		return kWord16Max;
	if (v < kWord16Min)
		return kWord16Min;
	return static_cast<int16_t>(v);
}

/** Left shifts that normalise @p a (0 for 0; negatives by their complement). */
inline int16_t NormW32(int32_t a)
{
	if (a == 0)
		return 0;
	uint32_t v = static_cast<uint32_t>(a < 0 ? ~a : a);
	if (v == 0)
		return 31; /* -1 */
	return static_cast<int16_t>(__builtin_clz(v) - 1);
}

/** Left shifts that normalise an unsigned value (0 for 0). */
inline int16_t NormU32(uint32_t a)
{
	return a == 0 ? 0 : static_cast<int16_t>(__builtin_clz(a));
}

/** Left shifts that normalise a 16-bit value (0 for 0). */
inline int16_t NormW16(int16_t a)
{
	if (a == 0)
		return 0;
	int32_t v = a < 0 ? ~a : a;
	if (v == 0)
		return 15; /* -1 */
	return static_cast<int16_t>(__builtin_clz(static_cast<uint32_t>(v)) -
				    17);
}

/** Number of significant bits of @p n (0 for 0). */
inline int16_t GetSizeInBits(uint32_t n)
{
	return n == 0 ? 0 : static_cast<int16_t>(32 - __builtin_clz(n));
}

/** Sets @p length samples to @p value. */
void MemSetW16(int16_t *vector, int16_t value, size_t length);

/** Largest magnitude, saturated to 32767; 0 for an empty vector. */
int16_t MaxAbsValueW16(const int16_t *vector, size_t length);

/** Largest magnitude of 32-bit values, saturated to 2^31-1; 0 when empty. */
int32_t MaxAbsValueW32(const int32_t *vector, size_t length);

/**
 * The element of largest magnitude, with its sign. When the most negative
 * and the most positive value have the same magnitude, the positive one.
 * Empty vectors give 0.
 */
int16_t MaxAbsElementW16(const int16_t *vector, size_t length);

/** Index of the first maximum; 0 for an empty vector. */
size_t MaxIndexW16(const int16_t *vector, size_t length);
size_t MaxIndexW32(const int32_t *vector, size_t length);

/** Index of the first element of largest magnitude. */
size_t MaxAbsIndexW16(const int16_t *vector, size_t length);

/** out = in >> right_shifts (left for negative shifts, wrapping to 16 bits). */
void VectorBitShiftW16(int16_t *out, size_t length, const int16_t *in,
		       int16_t right_shifts);

/** out = saturate16(in >> right_shifts) (left for negative shifts). */
void VectorBitShiftW32ToW16(int16_t *out, size_t length, const int32_t *in,
			    int right_shifts);

/** out = (in * gain) >> right_shifts, truncated to 16 bits. */
void ScaleVector(const int16_t *in, int16_t *out, int16_t gain, size_t length,
		 int16_t right_shifts);

/**
 * out = (in1 * scale1 + in2 * scale2 + rounding) >> right_shifts, truncated
 * to 16 bits. Returns -1 (nothing written) for null vectors, an empty
 * length or a negative shift, else 0.
 */
int ScaleAndAddVectorsWithRound(const int16_t *in1, int16_t scale1,
				const int16_t *in2, int16_t scale2,
				int right_shifts, int16_t *out, size_t length);

/** out = (in * gain + add) >> right_shifts, truncated to 16 bits. */
void AffineTransformVector(int16_t *out, const int16_t *in, int16_t gain,
			   int32_t add, int16_t right_shifts, size_t length);

/** Sum of (v1[i] * v2[i]) >> scaling, wrapping at 32 bits. */
int32_t DotProductWithScale(const int16_t *v1, const int16_t *v2, size_t length,
			    int scaling);

/**
 * cc[k] = sum over i < n of (seq1[i] * seq2[i + k * step]) >> right_shifts
 * for k < lags.
 */
void CrossCorrelation(int32_t *cc, const int16_t *seq1, const int16_t *seq2,
		      size_t n, size_t lags, int right_shifts, int step);

/**
 * FIR filtering with decimation: out[k] = saturate16((2048 + sum over
 * j < coefficient count of coef[j] * in[delay + k * factor - j]) >> 12).
 * Reads up to coefficient count - 1 samples before @p in. Returns -1 when
 * the input is too short or a length is 0 (nothing written), else 0.
 */
int DownsampleFast(const int16_t *in, size_t in_length, int16_t *out,
		   size_t out_length, const int16_t *coefficients,
		   size_t coefficients_length, int factor, size_t delay);

/**
 * All-zero filter in Q12 with saturation: reads coefficients_length - 1
 * samples of history before @p in.
 */
void FilterMAFastQ12(const int16_t *in, int16_t *out,
		     const int16_t *coefficients, size_t coefficients_length,
		     size_t length);

/**
 * All-pole filter in Q12 with saturation: reads coefficients_length - 1
 * earlier outputs before @p out.
 */
void FilterARFastQ12(const int16_t *in, int16_t *out,
		     const int16_t *coefficients, size_t coefficients_length,
		     size_t length);

/**
 * All-pole filter in Q12 with a high and a low (fraction) part of the
 * state. @p state and @p state_low hold the last outputs (oldest first);
 * both are updated. Returns @p in_length.
 */
size_t FilterAR(const int16_t *a, size_t a_length, const int16_t *in,
		size_t in_length, int16_t *state, size_t state_length,
		int16_t *state_low, size_t state_low_length, int16_t *out,
		int16_t *out_low, size_t out_low_length);

/**
 * Levinson-Durbin recursion on @p order + 1 autocorrelation values:
 * @p lpc gets order + 1 Q12 coefficients (the first 4096), @p refl gets
 * @p order Q15 reflection coefficients. Returns 1 for a stable filter and
 * 0 as soon as a reflection coefficient reaches the stability limit.
 * @p order is at most 20.
 */
int16_t LevinsonDurbin(const int32_t *r, int16_t *lpc, int16_t *refl,
		       size_t order);

/** num / den truncated; 2^31-1 for den 0. */
int32_t DivW32W16(int32_t num, int16_t den);

/** num / den truncated as 16 bits; 32767 for den 0. */
int16_t DivW32W16ResW16(int32_t num, int16_t den);

/** num / (den_hi, den_low) with num and den in Q31; result in Q31. */
int32_t DivW32HiLow(int32_t num, int16_t den_hi, int16_t den_low);

/** Integer square root rounded down (0 for negatives). */
int32_t SqrtFloor(int32_t value);

/** Approximate square root of a non-negative value by a polynomial. */
int32_t Sqrt(int32_t value);

/** Next value of the Gaussian generator (Q13 standard deviation 1). */
int16_t RandN(uint32_t *seed);

/** Next value of the uniform generator, 0 .. 32767. */
int16_t RandU(uint32_t *seed);

/** The generator's state update (also used by RandN and RandU). */
uint32_t IncreaseSeed(uint32_t *seed);

extern const int16_t kRandNTable[512];

} // namespace orkiv::neteq::spl
