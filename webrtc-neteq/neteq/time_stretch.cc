/**
 * @file time_stretch.cc  Removing or inserting one pitch period
 */
#include "neteq/time_stretch.h"

#include "neteq/signal_helpers.h"
#include "spl/signal_processing.h"

#include <algorithm>
#include <limits>

namespace orkiv::neteq
{

// The multiplier relates the rate to 8000 Hz: 1 at 8000 Hz, 6 at 48000 Hz. Lengths given for 8 kHz
// are scaled by it.
TimeStretch::TimeStretch(int sample_rate_hz, size_t num_channels,
			 const BackgroundNoise &background_noise)
    : sample_rate_hz_(sample_rate_hz), fs_mult_(sample_rate_hz / 8000),
      num_channels_(num_channels), background_noise_(background_noise)
{
	std::fill(std::begin(downsampled_input_), std::end(downsampled_input_),
		  int16_t{0});
	std::fill(std::begin(auto_correlation_), std::end(auto_correlation_),
		  int16_t{0});
}

// Finds the pitch period of the signal, rates how alike two neighbouring periods are, and leaves
// the splice to CheckCriteriaAndStretch() of the derived class. The output should be empty on
// entry, since the length change is computed from its total size.
TimeStretch::ReturnCodes TimeStretch::Process(const int16_t *input,
					      size_t input_len, bool fast_mode,
					      AudioMultiVector *output,
					      size_t *length_change_samples)
{
	// 15 ms per channel: 120 samples at 8000 Hz, 720 at 48000 Hz. The splice is made around this
	// point.
	const size_t fs_mult_120 = static_cast<size_t>(fs_mult_ * 120);
	const int16_t *signal;
	int16_t signal_storage[240 * 6 * 2];
	size_t signal_len;
	if (num_channels_ == 1) {
		signal = input;
		signal_len = input_len;
	} else {
		signal_len = input_len / num_channels_;
		// Dividing by 2 turns bytes into 16-bit samples, so the copy stops at the 2880 the array
		// holds.
		signal_len = std::min(signal_len, sizeof(signal_storage) / 2);
		// The first channel alone is analysed; the period found there is applied to all channels,
		// which keeps them aligned.
		for (size_t i = 0; i < signal_len; ++i)
			signal_storage[i] = input[i * num_channels_];
		signal = signal_storage;
	}

	max_input_value_ = spl::MaxAbsValueW16(signal, signal_len);

	SignalHelpers::Downsample4kHz(signal, signal_len, kDownsampledLen,
				      sample_rate_hz_, true,
				      downsampled_input_);
	AutoCorrelation();

	size_t peak_index;
	int16_t peak_value;
	SignalHelpers::FindPeaks(auto_correlation_, kCorrelationLen, 1,
				 fs_mult_, &peak_index, &peak_value);
	// The correlation starts at the shortest lag, so that lag is added back. One step at 4 kHz is
	// twice the multiplier in full-rate samples, 12 at 48000 Hz.
	peak_index += kMinLag * static_cast<size_t>(fs_mult_) * 2;

	// Chooses the right shift that lets a sum of peak_index squared samples fit in 32 bits. For a
	// peak value of 32767 and 100 samples it is 31 - 1 - 24 = 6, and 100 * 2^30 / 2^6 stays below
	// 2^31.
	int scaling = 31 - spl::NormW32(max_input_value_ * max_input_value_) -
		      spl::NormW32(static_cast<int32_t>(peak_index));
	scaling = std::max(0, scaling);

	// Two adjacent stretches of one period each, the first ending and the second starting at the
	// 15 ms mark. Their likeness decides whether one can be blended into the other.
	const int16_t *vec1 = &signal[fs_mult_120 - peak_index];
	const int16_t *vec2 = &signal[fs_mult_120];
	int32_t vec1_energy =
	    spl::DotProductWithScale(vec1, vec1, peak_index, scaling);
	int32_t vec2_energy =
	    spl::DotProductWithScale(vec2, vec2, peak_index, scaling);
	int32_t cross_corr =
	    spl::DotProductWithScale(vec1, vec2, peak_index, scaling);

	bool active_speech =
	    SpeechDetection(vec1_energy, vec2_energy, peak_index, scaling);

	int16_t best_correlation;
	if (!active_speech) {
		SetParametersForPassiveSpeech(signal_len, &best_correlation,
					      &peak_index);
	} else {
		// Brings each energy down to 16 bits so that their product fits in 32. An energy of 2^20
		// is shifted by 6 and becomes 16384.
		int energy1_scale = std::max(0, 16 - spl::NormW32(vec1_energy));
		int energy2_scale = std::max(0, 16 - spl::NormW32(vec2_energy));
		// The square root halves the combined shift, so the sum has to be even for line-up with
		// the cross-correlation.
		if ((energy1_scale + energy2_scale) & 1)
			energy1_scale += 1;
		int16_t vec1_energy_int16 =
		    static_cast<int16_t>(vec1_energy >> energy1_scale);
		int16_t vec2_energy_int16 =
		    static_cast<int16_t>(vec2_energy >> energy2_scale);
		int16_t sqrt_energy_prod = static_cast<int16_t>(
		    spl::SqrtFloor(vec1_energy_int16 * vec2_energy_int16));
		// Converts to Q14 and makes up for half the energy shifts. With both energies and the
		// cross-correlation at 2^20, the shift is 14 - 6 = 8, and 2^28 / 16384 gives 16384, a
		// correlation of 1.0.
		int temp_scale = 14 - (energy1_scale + energy2_scale) / 2;
		if (temp_scale >= 0)
			cross_corr = static_cast<int32_t>(
			    static_cast<uint32_t>(cross_corr) << temp_scale);
		else
			cross_corr >>= -temp_scale;
		// Opposed signals count as uncorrelated, and rounding can't push the result above 1.0.
		cross_corr = std::max(0, cross_corr);
		best_correlation = static_cast<int16_t>(std::min<int32_t>(
		    16384, spl::DivW32W16(cross_corr, sqrt_energy_prod)));
	}

	ReturnCodes return_value =
	    CheckCriteriaAndStretch(input, input_len, peak_index,
				    best_correlation, active_speech, fast_mode,
				    output);
	(void)peak_value;
	// The change is a per-channel amount without a sign, as the same code serves removal and
	// insertion.
	switch (return_value) {
	case kSuccess:
	case kSuccessLowEnergy:
		*length_change_samples =
		    (input_len / num_channels_ > output->Size())
			? input_len / num_channels_ - output->Size()
			: output->Size() - input_len / num_channels_;
		break;
	default:
		*length_change_samples = 0;
		break;
	}
	return return_value;
}

void TimeStretch::AutoCorrelation()
{
	int32_t auto_corr[kCorrelationLen];
	// Compares the newer part of the signal with stretches that start ever further back, hence the
	// step of -1. Entry 0 belongs to the shortest lag.
	SignalHelpers::CrossCorrelationAutoShift(
	    &downsampled_input_[kMaxLag], &downsampled_input_[kMaxLag - kMinLag],
	    kCorrelationLen, kMaxLag - kMinLag, -1, auto_corr);
	int32_t max_corr = spl::MaxAbsValueW32(auto_corr, kCorrelationLen);
	// Shifts the largest value below 2^14, which leaves headroom in the 16-bit result.
	int scaling = std::max(0, 17 - spl::NormW32(max_corr));
	spl::VectorBitShiftW32ToW16(auto_correlation_, kCorrelationLen,
				    auto_corr, scaling);
}

// Speech is assumed when the mean energy per sample of the two periods exceeds eight times the
// background noise energy. The test is rearranged to (energy1 + energy2) / 16 > peak_index * noise
// to avoid a division by the period.
bool TimeStretch::SpeechDetection(int32_t vec1_energy, int32_t vec2_energy,
				  size_t peak_index, int scaling) const
{
	// Two 32-bit energies can overflow when added, hence the 64-bit sum.
	int64_t left_side = (static_cast<int64_t>(vec1_energy) + vec2_energy) / 16;
	int32_t left_side_int = static_cast<int32_t>(std::clamp<int64_t>(
	    left_side, std::numeric_limits<int32_t>::min(),
	    std::numeric_limits<int32_t>::max()));
	int32_t right_side;
	if (background_noise_.initialized())
		right_side = background_noise_.Energy(0);
	else
		right_side = 75000;
	// Reduces the noise energy to 15 bits before it is multiplied by the period; the left side
	// takes the same shift. The default of 75000 is shifted by 2 to 18750.
	int right_scale = 16 - spl::NormW32(right_side);
	right_scale = std::max(0, right_scale);
	left_side_int = left_side_int >> right_scale;
	right_side = static_cast<int32_t>(peak_index) * (right_side >> right_scale);

	// The left side has to rise by 2 * scaling bits relative to the right. If it lacks the
	// headroom, it takes what it has and the right side is lowered by the rest: with scaling 3 and
	// 4 free bits, left goes up 4 and right down 2.
	if (spl::NormW32(left_side_int) < 2 * scaling) {
		int temp_scale = spl::NormW32(left_side_int);
		left_side_int = static_cast<int32_t>(
		    static_cast<uint32_t>(left_side_int) << temp_scale);
		right_side = right_side >> (2 * scaling - temp_scale);
	} else {
		left_side_int = static_cast<int32_t>(
		    static_cast<uint32_t>(left_side_int) << 2 * scaling);
	}
	return left_side_int > right_side;
}

/* Accelerate */

TimeStretch::ReturnCodes Accelerate::Process(const int16_t *input,
					     size_t input_length,
					     bool fast_accelerate,
					     AudioMultiVector *output,
					     size_t *length_change_samples)
{
	static const size_t k15ms = 120;
	// The channel test comes first because it guards the division. The minimum is just under 30
	// ms, 1434 samples per channel at 48000 Hz; shorter input is passed through unchanged.
	if (num_channels_ == 0 ||
	    input_length / num_channels_ < (2 * k15ms - 1) * fs_mult_) {
		output->AppendInterleaved(input, input_length);
		return kError;
	}
	return TimeStretch::Process(input, input_length, fast_accelerate,
				    output, length_change_samples);
}

void Accelerate::SetParametersForPassiveSpeech(size_t, int16_t *best_correlation,
					       size_t *) const
{
	*best_correlation = 0;
}

TimeStretch::ReturnCodes Accelerate::CheckCriteriaAndStretch(
    const int16_t *input, size_t input_length, size_t peak_index,
    int16_t best_correlation, bool active_speech, bool fast_mode,
    AudioMultiVector *output) const
{
	const size_t fs_mult_120 = static_cast<size_t>(fs_mult_ * 120);
	// Thresholds are Q14, so fast mode accepts a correlation above 0.5. Passive signals are
	// stretched whatever their correlation.
	const int correlation_threshold =
	    fast_mode ? 8192 : kCorrelationThreshold;
	const size_t per_channel = input_length / num_channels_;
	if ((best_correlation > correlation_threshold) || !active_speech) {
		if (fast_mode) {
			/* Whole periods that fit in 15 ms, and no more than
			 * the input holds after its first 15 ms. */
			const size_t lag = peak_index;
			// At 48000 Hz a lag of 240 first gives 720. An input of 1434 samples holds just 714
			// after the first 720, so one lag is taken off and 480 are removed.
			peak_index = (fs_mult_120 / lag) * lag;
			while (peak_index > lag &&
			       fs_mult_120 + peak_index > per_channel)
				peak_index -= lag;
		}
		if (fs_mult_120 + peak_index > per_channel ||
		    peak_index > fs_mult_120) {
			output->AppendInterleaved(input, input_length);
			return kNoStretch;
		}
		// The period after the 15 ms mark is faded into the end of the copied part and then
		// skipped. At 8000 Hz, 240 samples with a period of 50 become 120 + 70 = 190.
		output->AppendInterleaved(input, fs_mult_120 * num_channels_);
		AudioMultiVector temp_vector(num_channels_);
		temp_vector.AppendInterleaved(
		    &input[fs_mult_120 * num_channels_],
		    peak_index * num_channels_);
		output->CrossFade(temp_vector, peak_index);
		output->AppendInterleaved(
		    &input[(fs_mult_120 + peak_index) * num_channels_],
		    input_length - (fs_mult_120 + peak_index) * num_channels_);
		return active_speech ? kSuccess : kSuccessLowEnergy;
	}
	output->AppendInterleaved(input, input_length);
	return kNoStretch;
}

/* PreemptiveExpand */

TimeStretch::ReturnCodes
PreemptiveExpand::Process(const int16_t *input, size_t input_length,
			  size_t old_data_length, AudioMultiVector *output,
			  size_t *length_change_samples)
{
	// Stored before the base Process() runs, because both overrides called from there read it.
	old_data_length_per_channel_ = old_data_length;
	static const size_t k15ms = 120;
	if (num_channels_ == 0 ||
	    input_length / num_channels_ < (2 * k15ms - 1) * fs_mult_ ||
	    old_data_length + overlap_samples_ >=
		input_length / num_channels_) {
		output->AppendInterleaved(input, input_length);
		return kError;
	}
	return TimeStretch::Process(input, input_length, false, output,
				    length_change_samples);
}

void PreemptiveExpand::SetParametersForPassiveSpeech(
    size_t len, int16_t *best_correlation, size_t *peak_index) const
{
	*best_correlation = 0;
	*peak_index = std::min(*peak_index, len - old_data_length_per_channel_);
}

TimeStretch::ReturnCodes PreemptiveExpand::CheckCriteriaAndStretch(
    const int16_t *input, size_t input_length, size_t peak_index,
    int16_t best_correlation, bool active_speech, bool,
    AudioMultiVector *output) const
{
	const size_t fs_mult_120 = static_cast<size_t>(fs_mult_ * 120);
	const size_t per_channel = input_length / num_channels_;
	if (((best_correlation > kCorrelationThreshold) &&
	     (old_data_length_per_channel_ <= fs_mult_120)) ||
	    !active_speech) {
		// The splice lies behind the old data and at least 15 ms into the input.
		size_t unmodified_length =
		    std::max(old_data_length_per_channel_, fs_mult_120);
		// A period must exist, must fit before the splice point, since it is read from there, and
		// must fit behind it too.
		if (peak_index == 0 || peak_index > unmodified_length ||
		    unmodified_length + peak_index > per_channel) {
			output->AppendInterleaved(input, input_length);
			return kNoStretch;
		}
		// Copies one period past the splice point, fades that into the period before the point,
		// then continues from the point itself, so one period is heard twice. At 8000 Hz, 240
		// samples with a period of 50 become 170 + 120 = 290.
		output->AppendInterleaved(
		    input, (unmodified_length + peak_index) * num_channels_);
		AudioMultiVector temp_vector(num_channels_);
		temp_vector.AppendInterleaved(
		    &input[(unmodified_length - peak_index) * num_channels_],
		    peak_index * num_channels_);
		output->CrossFade(temp_vector, peak_index);
		output->AppendInterleaved(
		    &input[unmodified_length * num_channels_],
		    input_length - unmodified_length * num_channels_);
		return active_speech ? kSuccess : kSuccessLowEnergy;
	}
	output->AppendInterleaved(input, input_length);
	return kNoStretch;
}

} // namespace orkiv::neteq
