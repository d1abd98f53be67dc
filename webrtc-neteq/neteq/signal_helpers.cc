/**
 * @file signal_helpers.cc  Fixed-point helpers of concealment, merge, time
 * stretching and comfort noise
 */
#include "neteq/signal_helpers.h"

#include "spl/signal_processing.h"

#include <algorithm>
#include <cstdlib>

namespace orkiv::neteq
{

const int16_t SignalHelpers::kDownsample8kHzTbl[3] = {1229, 1638, 1229};
const int16_t SignalHelpers::kDownsample16kHzTbl[5] = {614, 819, 1229, 819,
						       614};
const int16_t SignalHelpers::kDownsample32kHzTbl[7] = {584, 512, 625, 667,
						       625, 512, 584};
const int16_t SignalHelpers::kDownsample48kHzTbl[7] = {1019, 390, 427, 440,
						       427,  390, 1019};

const int16_t SignalHelpers::kParabolaCoefficients[17][3] = {
    {120, 32, 64},   {140, 44, 75},   {150, 50, 80},   {160, 57, 85},
    {180, 72, 96},   {200, 89, 107},  {210, 98, 112},  {220, 108, 117},
    {240, 128, 128}, {260, 150, 139}, {270, 162, 144}, {280, 174, 149},
    {300, 200, 160}, {320, 228, 171}, {330, 242, 176}, {340, 257, 181},
    {360, 288, 192}};

SignalHelpers::OverlapWindows SignalHelpers::OverlapWindowsFor(int fs_hz)
{
	switch (fs_hz) {
	case 8000:
		return {kMuteFactorStart8kHz, kMuteFactorIncrement8kHz,
			kUnmuteFactorStart8kHz, kUnmuteFactorIncrement8kHz};
	case 16000:
		return {kMuteFactorStart16kHz, kMuteFactorIncrement16kHz,
			kUnmuteFactorStart16kHz, kUnmuteFactorIncrement16kHz};
	case 32000:
		return {kMuteFactorStart32kHz, kMuteFactorIncrement32kHz,
			kUnmuteFactorStart32kHz, kUnmuteFactorIncrement32kHz};
	default:
		return {kMuteFactorStart48kHz, kMuteFactorIncrement48kHz,
			kUnmuteFactorStart48kHz, kUnmuteFactorIncrement48kHz};
	}
}

int SignalHelpers::CrossCorrelationAutoShift(const int16_t *sequence_1,
					     const int16_t *sequence_2,
					     size_t sequence_1_length,
					     size_t cross_correlation_length,
					     int cross_correlation_step,
					     int32_t *cross_correlation)
{
	int16_t max_1 = spl::MaxAbsElementW16(sequence_1, sequence_1_length);
	const ptrdiff_t sequence_2_shift =
	    cross_correlation_step *
	    (static_cast<ptrdiff_t>(cross_correlation_length) - 1);
	const int16_t *sequence_2_start =
	    sequence_2_shift >= 0 ? sequence_2 : sequence_2 + sequence_2_shift;
	const size_t sequence_2_length =
	    sequence_1_length + static_cast<size_t>(std::abs(sequence_2_shift));
	int16_t max_2 =
	    spl::MaxAbsElementW16(sequence_2_start, sequence_2_length);

	/* The largest possible sum of products must fit in 31 bits. */
	const int64_t max_value = std::abs(int64_t{max_1} * max_2) *
				  static_cast<int64_t>(sequence_1_length);
	const int32_t factor = static_cast<int32_t>(max_value >> 31);
	const int scaling = factor == 0 ? 0 : 31 - spl::NormW32(factor);

	spl::CrossCorrelation(cross_correlation, sequence_1, sequence_2,
			      sequence_1_length, cross_correlation_length,
			      scaling, cross_correlation_step);
	return scaling;
}

void SignalHelpers::DspCrossFade(const int16_t *input1, const int16_t *input2,
				 size_t length, int16_t *mix_factor,
				 int16_t factor_decrement, int16_t *output)
{
	int16_t factor = *mix_factor;
	int16_t complement = static_cast<int16_t>(16384 - factor);
	for (size_t i = 0; i < length; i++) {
		output[i] = static_cast<int16_t>(
		    (factor * input1[i] + complement * input2[i] + 8192) >> 14);
		factor = static_cast<int16_t>(factor - factor_decrement);
		complement =
		    static_cast<int16_t>(complement + factor_decrement);
	}
	*mix_factor = factor;
}

int SignalHelpers::RampGain(int16_t *signal, size_t length, int factor,
			    int increment)
{
	int factor_q20 = (factor << 6) + 32;
	for (size_t i = 0; i < length; i++) {
		signal[i] =
		    static_cast<int16_t>((factor * signal[i] + 8192) >> 14);
		factor_q20 = std::max(factor_q20 + increment, 0);
		factor = std::min(factor_q20 >> 6, 16384);
	}
	return factor;
}

void SignalHelpers::UnmuteRamp(const int16_t *input, size_t length,
			       int16_t *factor, int increment, int16_t *output)
{
	uint16_t f = static_cast<uint16_t>(*factor);
	int factor_q20 = (static_cast<int>(f) << 6) + 32;
	for (size_t i = 0; i < length; i++) {
		output[i] = static_cast<int16_t>((f * input[i] + 8192) >> 14);
		factor_q20 = std::max(factor_q20 + increment, 0);
		f = static_cast<uint16_t>(std::min(16384, factor_q20 >> 6));
	}
	*factor = static_cast<int16_t>(f);
}

void SignalHelpers::ApplyMuteSlope(int16_t *signal, int mute_slope,
				   size_t length)
{
	int32_t factor = (16384 << 6) + 32;
	for (size_t i = 0; i < length; i++) {
		signal[i] = static_cast<int16_t>(
		    ((factor >> 6) * signal[i] + 8192) >> 14);
		factor -= mute_slope;
	}
}

int SignalHelpers::Downsample4kHz(const int16_t *input, size_t input_length,
				  size_t output_length, int input_rate_hz,
				  bool compensate_delay, int16_t *output)
{
	const int16_t *filter;
	size_t filter_length;
	int factor;
	size_t delay;
	switch (input_rate_hz) {
	case 8000:
		filter = kDownsample8kHzTbl;
		filter_length = 3;
		factor = 2;
		delay = 2;
		break;
	case 16000:
		filter = kDownsample16kHzTbl;
		filter_length = 5;
		factor = 4;
		delay = 3;
		break;
	case 32000:
		filter = kDownsample32kHzTbl;
		filter_length = 7;
		factor = 8;
		delay = 4;
		break;
	case 48000:
		filter = kDownsample48kHzTbl;
		filter_length = 7;
		factor = 12;
		delay = 4;
		break;
	default:
		return -1;
	}
	if (!compensate_delay)
		delay = 0;
	/* The first filter_length - 1 samples serve as filter history. */
	if (input_length < filter_length - 1)
		return -1;
	return spl::DownsampleFast(
	    input + filter_length - 1, input_length - filter_length + 1, output,
	    output_length, filter, filter_length, factor, delay);
}

size_t SignalHelpers::MinDistortionLag(const int16_t *signal, size_t min_lag,
				       size_t max_lag, size_t length,
				       int32_t *distortion_value)
{
	size_t best_index = 0;
	int32_t min_distortion = spl::kWord32Max;
	for (size_t lag = min_lag; lag <= max_lag; lag++) {
		int32_t sum_diff = 0;
		const int16_t *data1 = signal;
		const int16_t *data2 = signal - lag;
		for (size_t j = 0; j < length; j++)
			sum_diff += std::abs(data1[j] - data2[j]);
		if (sum_diff < min_distortion) {
			min_distortion = sum_diff;
			best_index = lag;
		}
	}
	*distortion_value = min_distortion;
	return best_index;
}

void SignalHelpers::FindPeaks(int16_t *data, size_t data_length,
			      size_t num_peaks, int fs_mult, size_t *peak_index,
			      int16_t *peak_value)
{
	if (data_length == 0)
		return;
	for (size_t i = 0; i < num_peaks; i++) {
		size_t search_length =
		    num_peaks == 1 ? data_length : data_length - 1;
		if (search_length == 0)
			search_length = 1;
		size_t b = spl::MaxIndexW16(data, search_length);
		size_t end = num_peaks == 1
				 ? data_length - 1
				 : (data_length >= 2 ? data_length - 2 : 0);
		peak_index[i] = b;

		if (b == 0) {
			peak_value[i] = data[0];
			peak_index[i] = 0;
		} else if (b != end) {
			ParabolicPeakFit(&data[b - 1], fs_mult, &peak_index[i],
					 &peak_value[i]);
		} else {
			/* The peak is the last searched sample: fit against
			 * the next sample, or zero beyond the data. */
			int16_t next = (num_peaks == 1) ? 0 : data[b + 1];
			if (data[b] > next) {
				int16_t points[3] = {data[b - 1], data[b],
						     next};
				ParabolicPeakFit(points, fs_mult,
						 &peak_index[i],
						 &peak_value[i]);
			} else {
				peak_value[i] = static_cast<int16_t>(
				    data[b] + (next - data[b]) / 2);
				peak_index[i] =
				    (b * 2 + 1) * static_cast<size_t>(fs_mult);
			}
		}

		if (i != num_peaks - 1) {
			size_t from = b >= 2 ? b - 2 : 0;
			size_t to = std::min(b + 2, data_length - 1);
			std::fill(data + from, data + to + 1, int16_t{0});
		}
	}
}

void SignalHelpers::ParabolicPeakFit(const int16_t *signal_points, int fs_mult,
				     size_t *peak_index, int16_t *peak_value)
{
	static const uint8_t kRows1[] = {0, 8, 16};
	static const uint8_t kRows2[] = {0, 4, 8, 12, 16};
	static const uint8_t kRows4[] = {0, 2, 4, 6, 8, 10, 12, 14, 16};
	static const uint8_t kRows6[] = {0, 1,	3,  4,	5,  7, 8,
					 9, 11, 12, 13, 15, 16};
	const uint8_t *rows;
	switch (fs_mult) {
	case 1:
		rows = kRows1;
		break;
	case 2:
		rows = kRows2;
		break;
	case 4:
		rows = kRows4;
		break;
	default:
		rows = kRows6;
		fs_mult = 6;
	}
	const auto &T = kParabolaCoefficients;
	const int m = fs_mult;
	const int p0 = signal_points[0], p1 = signal_points[1],
		  p2 = signal_points[2];
	const int32_t num = 4 * p1 - 3 * p0 - p2;
	const int32_t den = p0 - 2 * p1 + p2;
	const int32_t temp = num * 120;
	const int32_t step = T[rows[m]][0] - T[rows[m - 1]][0];
	const int32_t start = (T[rows[m]][0] + T[rows[m - 1]][0]) / 2;
	const size_t base = *peak_index * 2 * static_cast<size_t>(m);

	auto value_at = [&](int row) {
		return static_cast<int16_t>(
		    (den * T[row][1] + num * T[row][2] + p0 * 256) / 256);
	};

	if (temp < -den * start) {
		int32_t limit = start - step;
		for (int k = 1; k <= m; k++) {
			if (k == m || temp > -den * limit) {
				*peak_value = value_at(rows[m - k]);
				*peak_index = base - static_cast<size_t>(k);
				return;
			}
			limit -= step;
		}
	} else if (temp > -den * (start + step)) {
		int32_t limit = start + 2 * step;
		for (int k = 1; k <= m; k++) {
			if (k == m || temp < -den * limit) {
				*peak_value = value_at(rows[m + k]);
				*peak_index = base + static_cast<size_t>(k);
				return;
			}
			limit += step;
		}
	}
	*peak_value = static_cast<int16_t>(p1);
	*peak_index = base;
}

} // namespace orkiv::neteq
