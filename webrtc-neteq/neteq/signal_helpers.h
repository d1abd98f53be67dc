/**
 * @file signal_helpers.h  Fixed-point helpers of concealment, merge, time
 * stretching and comfort noise
 *
 * Stateless. Q14 gains have 16384 = 1.0, Q20 increments 1048576 = 1.0,
 * windows are Q15. Pointers given as a signal position may be read before
 * (history), as each function says.
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace orkiv::neteq
{

class SignalHelpers
{
      public:
	/* Down-sampling filters to 4 kHz, Q12 coefficients. */
	static const int16_t kDownsample8kHzTbl[3];
	static const int16_t kDownsample16kHzTbl[5];
	static const int16_t kDownsample32kHzTbl[7];
	static const int16_t kDownsample48kHzTbl[7];

	/* Parabolic fit table: 17 rows of three values. */
	static const int16_t kParabolaCoefficients[17][3];

	/* Overlap windows (Q15), per rate: muting start and step (the
	 * unmuting window starts at 32768 - muting start, steps opposite). */
	static const int kMuteFactorStart8kHz = 27307;
	static const int kMuteFactorIncrement8kHz = -5461;
	static const int kUnmuteFactorStart8kHz = 5461;
	static const int kUnmuteFactorIncrement8kHz = 5461;
	static const int kMuteFactorStart16kHz = 29789;
	static const int kMuteFactorIncrement16kHz = -2979;
	static const int kUnmuteFactorStart16kHz = 2979;
	static const int kUnmuteFactorIncrement16kHz = 2979;
	static const int kMuteFactorStart32kHz = 31208;
	static const int kMuteFactorIncrement32kHz = -1560;
	static const int kUnmuteFactorStart32kHz = 1560;
	static const int kUnmuteFactorIncrement32kHz = 1560;
	static const int kMuteFactorStart48kHz = 31711;
	static const int kMuteFactorIncrement48kHz = -1057;
	static const int kUnmuteFactorStart48kHz = 1057;
	static const int kUnmuteFactorIncrement48kHz = 1057;

	/** The overlap windows of a rate (48 kHz values for any other). */
	struct OverlapWindows {
		int mute_start;
		int mute_step;
		int unmute_start;
		int unmute_step;
	};
	static OverlapWindows OverlapWindowsFor(int fs_hz);

	/**
	 * Cross-correlation of @p sequence_1 with @p sequence_2 for
	 * @p cross_correlation_length lags, stepping @p step_seq_2 (+1 or -1)
	 * through the second sequence, down-shifted just enough that no sum
	 * overflows 32 bits. Returns the shift used.
	 */
	static int CrossCorrelationAutoShift(const int16_t *sequence_1,
					     const int16_t *sequence_2,
					     size_t sequence_1_length,
					     size_t cross_correlation_length,
					     int cross_correlation_step,
					     int32_t *cross_correlation);

	/**
	 * output = f x input1 + (1 - f) x input2 with f falling by
	 * @p factor_decrement per sample from *mix_factor (Q14); the final
	 * factor is written back.
	 */
	static void DspCrossFade(const int16_t *input1, const int16_t *input2,
				 size_t length, int16_t *mix_factor,
				 int16_t factor_decrement, int16_t *output);

	/** In-place gain ramp from @p factor (Q14) by @p increment (Q20). */
	static int RampGain(int16_t *signal, size_t length, int factor,
			    int increment);

	/** The same ramp from input to output; *factor is written back. */
	static void UnmuteRamp(const int16_t *input, size_t length,
			       int16_t *factor, int increment, int16_t *output);

	/** In-place fade from 1.0 down by @p mute_slope (Q20) per sample. */
	static void ApplyMuteSlope(int16_t *signal, int mute_slope,
				   size_t length);

	/**
	 * Low-pass filters and decimates @p input to 4 kHz. Reads no
	 * history: the first filter length - 1 samples only feed the filter.
	 * Returns 0, or -1 for an unsupported rate or too short an input.
	 */
	static int Downsample4kHz(const int16_t *input, size_t input_length,
				  size_t output_length, int input_rate_hz,
				  bool compensate_delay, int16_t *output);

	/**
	 * The lag in [min_lag, max_lag] with the smallest sum of absolute
	 * differences between @p length samples from @p signal and the same
	 * samples lag earlier (reads max_lag samples before @p signal).
	 */
	static size_t MinDistortionLag(const int16_t *signal, size_t min_lag,
				       size_t max_lag, size_t length,
				       int32_t *distortion_value);

	/**
	 * The @p num_peaks largest peaks of @p data (a 4 kHz signal), with
	 * positions at the full rate fs_mult x 8000 Hz. @p data is changed:
	 * the neighbourhood of each found peak is cleared before the next.
	 */
	static void FindPeaks(int16_t *data, size_t data_length,
			      size_t num_peaks, int fs_mult, size_t *peak_index,
			      int16_t *peak_value);

	/** Sub-sample peak of three points; *peak_index is scaled to full rate.
	 */
	static void ParabolicPeakFit(const int16_t *signal_points, int fs_mult,
				     size_t *peak_index, int16_t *peak_value);
};

} // namespace orkiv::neteq
