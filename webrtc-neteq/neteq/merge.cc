/**
 * @file merge.cc  Joining decoded audio to concealment, and normal output
 */
#include "neteq/merge.h"

#include "base/checks.h"
#include "neteq/decoder_database.h"
#include "neteq/signal_helpers.h"
#include "spl/signal_processing.h"

#include <algorithm>
#include <cstring>

namespace orkiv::neteq
{

namespace
{
// Shifts left for s >= 0 and right otherwise, so (1000, -3) gives 125. The left shift goes through
// uint32_t because shifting a negative signed value is undefined in older C++ standards. The size
// of s must stay below 32.
int32_t ShiftSigned(int32_t v, int s)
{
	if (s >= 0)
		return static_cast<int32_t>(static_cast<uint32_t>(v) << s);
	return v >> -s;
}
} // namespace

// Several initialisers read the members fs_hz_ and num_channels_ rather than the parameters, so
// those two must be declared before the members that use them. At 48 kHz fs_mult_ is 6 and
// timestamps_per_call_ is 480.
Merge::Merge(int fs_hz, size_t num_channels, Expand *expand,
	     SyncBuffer *sync_buffer)
    : fs_hz_(fs_hz), num_channels_(num_channels), fs_mult_(fs_hz_ / 8000),
      timestamps_per_call_(static_cast<size_t>(fs_hz_ / 100)),
      expand_(expand), sync_buffer_(sync_buffer), expanded_(num_channels_),
      expand_temp_(num_channels_)
{
	NQ_CHECK_GT(num_channels_, static_cast<size_t>(0));
	std::fill(std::begin(expanded_downsampled_),
		  std::end(expanded_downsampled_), int16_t{0});
	std::fill(std::begin(input_downsampled_), std::end(input_downsampled_),
		  int16_t{0});
	// The reserves only spare allocations; Process resizes these buffers to what each call needs.
	temp_data_.reserve(static_cast<size_t>(fs_mult_) * 600);
	input_channel_.reserve(5760);
	expanded_channel_.reserve(static_cast<size_t>(fs_mult_) * 600);
}

Merge::~Merge() = default;

// Ten milliseconds counted over all channels: 480 * 2 = 960 for stereo at 48 kHz.
size_t Merge::RequiredFutureSamples()
{
	return static_cast<size_t>(fs_hz_ / 100) * num_channels_;
}

// Builds the signal that the decoded audio is aligned with: the unplayed tail of the sync buffer,
// followed by one concealment period repeated up to 202 samples per 8 kHz. At 8 kHz a tail of 50
// and a period of 80 grow to 130 and 210, and the last 8 samples are dropped.
size_t Merge::GetExpandedSignal(size_t *old_length, size_t *expand_period)
{
	*old_length = sync_buffer_->UnplayedLength();
	expand_->PrepareMergeAfterConcealment();
	/* Borrow at most 210 samples per 8 kHz (1260 at 48 kHz): more would
	 * not fit in the continuation built below. */
	const size_t max_borrowed = MaxBorrowed();
	if (*old_length >= max_borrowed) {
		sync_buffer_->ShiftInZeros(*old_length - max_borrowed,
					   sync_buffer_->next_index());
		*old_length = max_borrowed;
	}
	expand_temp_.Clear();
	expand_->Process(&expand_temp_);
	*expand_period = expand_temp_.Size();

	expanded_.Clear();
	if (*old_length > 0)
		expanded_.AppendFrom(*sync_buffer_, sync_buffer_->next_index());
	const size_t required_length = static_cast<size_t>(202 * fs_mult_);
	// An empty period would add nothing and the loop would not end, so that case is left to GrowTo
	// below.
	while (expanded_.Size() < required_length && *expand_period > 0)
		expanded_.PushBack(expand_temp_);
	if (expanded_.Size() < required_length)
		expanded_.GrowTo(required_length);
	// The size is at least required_length here, so the unsigned subtraction cannot wrap.
	expanded_.PopBack(expanded_.Size() - required_length);
	return required_length;
}

// Returns a Q14 gain, the square root of expanded energy over input energy, that brings louder
// input down to the level of the continuation. Input that is not louder gets 16384, or 1.0. Only
// the first 8 ms are measured, and expanded_signal must hold at least as many samples as are
// measured.
int16_t Merge::SignalScaling(const int16_t *input, size_t input_length,
			     const int16_t *expanded_signal) const
{
	const size_t mod_input_length =
	    std::min(static_cast<size_t>(64 * fs_mult_), input_length);
	// The length is a divisor in energy_of, so an empty input has to leave here.
	if (mod_input_length == 0)
		return 16384;
	auto energy_of = [&](const int16_t *x, int *shift) {
		int16_t peak = spl::MaxAbsValueW16(x, mod_input_length);
		// Finds the smallest shift that keeps the sum of squares within 32 bits. With a peak of
		// 32767 over 64 samples f is 31, NormW32 gives 26 and the shift is 5; a peak of 1000 gives
		// f = 0 and no shift.
		int32_t f = (peak * peak) /
			    (spl::kWord32Max / static_cast<int32_t>(mod_input_length));
		*shift = f == 0 ? 0 : 31 - spl::NormW32(f);
		return spl::DotProductWithScale(x, x, mod_input_length, *shift);
	};
	int expanded_shift = 0, input_shift = 0;
	int32_t energy_expanded = energy_of(expanded_signal, &expanded_shift);
	int32_t energy_input = energy_of(input, &input_shift);
	// The energies can carry different shifts, so the one shifted less is brought to the larger
	// shift before they are compared.
	if (input_shift > expanded_shift)
		energy_expanded >>= (input_shift - expanded_shift);
	else
		energy_input >>= (expanded_shift - input_shift);

	if (energy_input > energy_expanded) {
		// Scales the input energy to 14 bits so that it fits the 16-bit divisor, and gives the
		// other energy 14 extra bits so that the quotient is in Q14. For energies 40000 and 10000
		// the shift is -2: 10000 << 12 divided by 10000 is 4096, or 0.25, and the root is 8192, or
		// 0.5.
		int16_t temp_shift =
		    static_cast<int16_t>(spl::NormW32(energy_input) - 17);
		energy_input = ShiftSigned(energy_input, temp_shift);
		energy_expanded = ShiftSigned(energy_expanded, temp_shift + 14);
		int16_t den = static_cast<int16_t>(energy_input);
		if (den == 0)
			return 16384;
		int32_t ratio = spl::DivW32W16(energy_expanded, den);
		return static_cast<int16_t>(
		    std::min<int32_t>(16384, spl::SqrtFloor(ratio << 14)));
	}
	return 16384;
}

void Merge::Downsample(const int16_t *input, size_t input_length,
		       const int16_t *expanded_signal, size_t expanded_length)
{
	const int16_t *filter_coefficients;
	size_t num_coefficients;
	// Both signals are brought to 4 kHz, so the factor is 2, 4, 8 or 12 for the four rates Process
	// accepts, and the search cost does not grow with the rate.
	int decimation_factor = fs_hz_ / 4000;
	static const size_t kCompensateDelay = 0;
	size_t length_limit = static_cast<size_t>(fs_hz_ / 100);
	if (fs_hz_ == 8000) {
		filter_coefficients = SignalHelpers::kDownsample8kHzTbl;
		num_coefficients = 3;
	} else if (fs_hz_ == 16000) {
		filter_coefficients = SignalHelpers::kDownsample16kHzTbl;
		num_coefficients = 5;
	} else if (fs_hz_ == 32000) {
		filter_coefficients = SignalHelpers::kDownsample32kHzTbl;
		num_coefficients = 7;
	} else {
		filter_coefficients = SignalHelpers::kDownsample48kHzTbl;
		num_coefficients = 7;
	}
	// The filter reads num_coefficients - 1 samples before the current one, so starting at this
	// offset keeps those reads inside the buffer.
	size_t signal_offset = num_coefficients - 1;
	spl::DownsampleFast(&expanded_signal[signal_offset],
			    expanded_length - signal_offset,
			    expanded_downsampled_, kExpandDownsampLength,
			    filter_coefficients, num_coefficients,
			    decimation_factor, kCompensateDelay);
	// A block of at most 10 ms may not fill the downsampled buffer. At 8 kHz, 80 samples less an
	// offset of 2 give 78 / 2 = 39 values.
	if (input_length <= length_limit) {
		size_t temp_len =
		    input_length > signal_offset ? input_length - signal_offset
						 : 0;
		size_t downsamp_temp_len = temp_len / decimation_factor;
		downsamp_temp_len =
		    std::min(downsamp_temp_len, kInputDownsampLength);
		if (downsamp_temp_len > 0)
			spl::DownsampleFast(&input[signal_offset], temp_len,
					    input_downsampled_,
					    downsamp_temp_len,
					    filter_coefficients,
					    num_coefficients, decimation_factor,
					    kCompensateDelay);
		// Clears what an earlier, longer block may have left, since the correlation reads the full
		// kInputDownsampLength.
		std::fill(input_downsampled_ + downsamp_temp_len,
			  input_downsampled_ + kInputDownsampLength,
			  int16_t{0});
	} else {
		spl::DownsampleFast(&input[signal_offset],
				    input_length - signal_offset,
				    input_downsampled_, kInputDownsampLength,
				    filter_coefficients, num_coefficients,
				    decimation_factor, kCompensateDelay);
	}
}

// Returns the offset into the continuation, in full-rate samples, at which the decoded audio
// should start. The search runs on the 4 kHz signals filled by Downsample, which must therefore be
// called first.
size_t Merge::CorrelateAndSearch(size_t start_position, size_t input_length,
				 size_t expand_period) const
{
	int32_t correlation[kMaxCorrelationLength];
	const size_t max_corr_length = kMaxCorrelationLength;
	// One candidate stands for fs_mult_ * 2 full-rate samples: at 16 kHz a max_lag of 200 gives
	// 200 / 4 + 1 = 51 candidates.
	size_t stop_position_downsamp = std::min(
	    max_corr_length, expand_->max_lag() / (fs_mult_ * 2) + 1);
	SignalHelpers::CrossCorrelationAutoShift(
	    input_downsampled_, expanded_downsampled_, kInputDownsampLength,
	    stop_position_downsamp, 1, correlation);

	// Zeros on both sides of the correlation let the search window extend past the computed values
	// without leaving the array. The check below ties the pad to the 29 entries reserved for each
	// side.
	const size_t pad_length = expand_->overlap_length() - 1;
	const size_t correlation_buffer_size = 2 * pad_length + kMaxCorrelationLength + 1;
	int16_t correlation16[2 * 29 + kMaxCorrelationLength + 1] = {0};
	NQ_CHECK_LE(correlation_buffer_size, sizeof(correlation16) / 2);
	int16_t *correlation_ptr = &correlation16[pad_length];
	int32_t max_correlation =
	    spl::MaxAbsValueW32(correlation, stop_position_downsamp);
	// Brings the largest value down to 14 bits so that all fit 16 bits: a maximum of 100000 needs
	// a shift of 3 and becomes 12500. Smaller maxima are not scaled up.
	int norm_shift = std::max(0, 17 - spl::NormW32(max_correlation));
	spl::VectorBitShiftW32ToW16(correlation_ptr, stop_position_downsamp,
				    correlation, norm_shift);

	// The result must cover 10 ms plus the overlap, and also the borrowed tail. With an overlap of
	// 5 at 8 kHz the first limit is 85; a tail of 100 raises it to 100, and 80 input samples leave
	// a smallest lag of 20, which is index 10 at 4 kHz.
	size_t start_index = timestamps_per_call_ + expand_->overlap_length();
	start_index = std::max(start_position, start_index);
	start_index = (input_length > start_index) ? 0
						   : (start_index - input_length);
	size_t start_index_downsamp = start_index / (fs_mult_ * 2);

	size_t best_correlation_index = 0;
	int16_t best_correlation;
	// Keeps the window within the padded array. When the start lies beyond it no peak is sought,
	// and the smallest allowed lag is used.
	if (start_index_downsamp < max_corr_length + pad_length) {
		size_t modified_stop_pos = std::min(
		    stop_position_downsamp,
		    max_corr_length + pad_length - start_index_downsamp);
		if (modified_stop_pos > 0)
			SignalHelpers::FindPeaks(
			    &correlation_ptr[start_index_downsamp],
			    modified_stop_pos, 1, fs_mult_,
			    &best_correlation_index, &best_correlation);
	}
	// start_index is at the full rate, so the peak position from FindPeaks has to be at that rate
	// too, which is why it receives fs_mult_.
	best_correlation_index += start_index;

	// Whole periods keep the waveform in phase with the continuation. A period of zero would make
	// no progress, hence the first test.
	while (expand_period > 0 &&
	       ((best_correlation_index + input_length) <
		    (timestamps_per_call_ + expand_->overlap_length()) ||
		(best_correlation_index + input_length) < start_position))
		best_correlation_index += expand_period;
	return best_correlation_index;
}

// Takes interleaved input and writes per-channel output: continuation up to the chosen lag, a
// cross-fade, then the decoded audio with its gain rising to 1.0. The part that overlaps the
// unplayed tail goes back into the sync buffer, and the return value counts only the new samples
// of one channel.
size_t Merge::Process(int16_t *input, size_t input_length,
		      AudioMultiVector *output)
{
	NQ_CHECK(fs_hz_ == 8000 || fs_hz_ == 16000 || fs_hz_ == 32000 ||
		 fs_hz_ == 48000);
	NQ_CHECK_LE(fs_hz_, kMaxSampleRate);
	if (input_length == 0)
		return 0;

	size_t old_length;
	size_t expand_period;
	size_t expanded_length = GetExpandedSignal(&old_length, &expand_period);

	AudioMultiVector input_vector(num_channels_);
	input_vector.AppendInterleaved(input, input_length);
	size_t input_length_per_channel = input_vector.Size();
	if (input_length_per_channel == 0)
		return 0;

	/* The lag is found on channel 0 and applied to every channel. */
	input_channel_.resize(input_length_per_channel);
	expanded_channel_.resize(expanded_length);
	input_vector[0].CopyTo(input_length_per_channel, 0,
			       input_channel_.data());
	expanded_[0].CopyTo(expanded_length, 0, expanded_channel_.data());
	Downsample(input_channel_.data(), input_length_per_channel,
		   expanded_channel_.data(), expanded_length);
	size_t best_correlation_index = CorrelateAndSearch(
	    old_length, input_length_per_channel, expand_period);

	/* The continuation must reach the lag plus the cross-fade. */
	size_t needed = best_correlation_index +
			std::min(static_cast<size_t>(60 * fs_mult_),
				 input_length_per_channel);
	if (expanded_length < needed) {
		while (expanded_.Size() < needed && expand_period > 0)
			expanded_.PushBack(expand_temp_);
		expanded_.GrowTo(needed);
		expanded_length = expanded_.Size();
	}

	size_t output_length = 0;
	for (size_t channel = 0; channel < num_channels_; ++channel) {
		input_vector[channel].CopyTo(input_length_per_channel, 0,
					     input_channel_.data());
		expanded_channel_.resize(expanded_length);
		expanded_[channel].CopyTo(expanded_length, 0,
					  expanded_channel_.data());

		const int16_t new_mute_factor = std::min<int16_t>(
		    16384, SignalScaling(input_channel_.data(),
					 input_length_per_channel,
					 expanded_channel_.data()));

		// The resize may move the storage, so decoded_output has to be taken after it.
		temp_data_.resize(input_length_per_channel +
				  best_correlation_index);
		int16_t *decoded_output = temp_data_.data() + best_correlation_index;

		// The fade lasts at most 7.5 ms (60 samples at 8 kHz) and is cut to what both the
		// continuation and the input can supply.
		size_t interpolation_length =
		    std::min({static_cast<size_t>(60 * fs_mult_),
			      expanded_length - best_correlation_index,
			      input_length_per_channel});

		int16_t mute_factor =
		    std::max(expand_->MuteFactor(channel), new_mute_factor);
		if (mute_factor < 16384) {
			// The step has six more fractional bits than the Q14 gain. It reaches 1.0 by the end
			// of the block or sooner: at 8 kHz, a gain of 8192 over 160 samples would need 3276,
			// so the floor of 4194 applies and full level comes after about 125 samples.
			int increment = std::max(
			    4194 / fs_mult_,
			    static_cast<int>(((16384 - mute_factor) << 6) /
					     input_length_per_channel));
			// Scales the cross-fade part in place and hands its final gain to UnmuteRamp, which
			// continues without a jump. This must precede DspCrossFade, which reads the scaled
			// samples.
			mute_factor = static_cast<int16_t>(SignalHelpers::RampGain(
			    input_channel_.data(), interpolation_length,
			    mute_factor, increment));
			SignalHelpers::UnmuteRamp(
			    &input_channel_[interpolation_length],
			    input_length_per_channel - interpolation_length,
			    &mute_factor, increment,
			    &decoded_output[interpolation_length]);
		} else {
			memmove(&decoded_output[interpolation_length],
				&input_channel_[interpolation_length],
				sizeof(int16_t) * (input_length_per_channel -
						   interpolation_length));
		}

		// Dividing by the length plus one keeps the fade-out weight above zero: for 60 samples the
		// step is 268 and the weight runs from 16116 down to 304.
		int16_t increment =
		    static_cast<int16_t>(16384 / (interpolation_length + 1));
		int16_t local_mute_factor = static_cast<int16_t>(16384 - increment);
		memmove(temp_data_.data(), expanded_channel_.data(),
			sizeof(int16_t) * best_correlation_index);
		SignalHelpers::DspCrossFade(
		    &expanded_channel_[best_correlation_index],
		    input_channel_.data(), interpolation_length,
		    &local_mute_factor, increment, decoded_output);

		output_length = best_correlation_index + input_length_per_channel;
		// The lag and input length are shared by the channels, so growing the output once is
		// enough.
		if (channel == 0)
			output->GrowTo(output_length);
		(*output)[channel].Overwrite(temp_data_.data(), output_length,
					     0);
	}

	// The borrowed samples have been blended and must replace the unplayed ones in the sync
	// buffer. Copying has to come before PopFront, which then removes them from the output so that
	// they are not delivered twice.
	sync_buffer_->OverwriteWithin(*output, old_length,
				      sync_buffer_->next_index());
	output->PopFront(old_length);
	// CorrelateAndSearch makes the lag plus the input length reach at least old_length, so this
	// cannot wrap.
	return output_length - old_length;
}

/* Normal */

Normal::Normal(int fs_hz, DecoderDatabase *decoder_database,
	       const BackgroundNoise &background_noise, Expand *expand,
	       StatisticsCalculator *statistics)
    : fs_hz_(fs_hz), decoder_database_(decoder_database),
      background_noise_(background_noise), expand_(expand),
      samples_per_ms_(static_cast<size_t>(fs_hz_ / 1000)),
      statistics_(statistics), expanded_(expand->Channels())
{
}

Normal::~Normal() = default;

// Appends the decoded block and smooths its start according to the mode that came before; modes
// without a branch here leave the block as decoded. The return value counts samples over all
// channels, unlike that of Merge::Process.
int Normal::Process(const int16_t *input, size_t length, NetEqMode last_mode,
		    AudioMultiVector *output)
{
	// The channel count is tested before it is used as a divisor. A block that does not divide
	// evenly among the channels is refused, and the output is emptied as well.
	if (length == 0 || output->Channels() == 0 ||
	    length % output->Channels() != 0) {
		output->Clear();
		return 0;
	}
	// The output may already hold audio. Gain changes begin at this index, and the cross-fades run
	// only when it is 0, where the block itself opens the output.
	const size_t start = output->Size();
	output->AppendInterleaved(input, length);

	const int fs_mult = fs_hz_ / 8000;
	// The whole part of log2(fs_mult): 0, 1, 2 and 2 for 8, 16, 32 and 48 kHz.
	const int fs_shift = 30 - spl::NormW32(fs_mult);

	if (last_mode == NetEqMode::kCodecPlc) {
		statistics_->EndConcealmentEvent(fs_hz_);
	} else if (last_mode == NetEqMode::kExpand) {
		// The order matters: the preparation shapes the period that Process produces, and Reset
		// ends the concealment run afterwards. The gains read in the loop are those that stand
		// after Reset.
		expand_->PrepareNormalAfterConcealment();
		expanded_.Clear();
		expand_->Process(&expanded_);
		expand_->Reset();

		size_t length_per_channel = length / output->Channels();
		std::vector<int16_t> signal(length_per_channel);
		for (size_t ch = 0; ch < output->Channels(); ++ch) {
			int16_t mute_factor = expand_->MuteFactor(ch);
			(*output)[ch].CopyTo(length_per_channel, start,
					     signal.data());
			int16_t peak = spl::MaxAbsValueW16(signal.data(),
							   length_per_channel);
			size_t energy_length = std::min(
			    static_cast<size_t>(fs_mult * 64), length_per_channel);
			// Summing 64 * fs_mult squares adds about 6 + fs_shift bits, less the headroom of the
			// squared peak. For a peak of 20000 at 16 kHz this is 6 + 1 - 2 = 5.
			int scaling = 6 + fs_shift -
				      spl::NormW32(peak * peak);
			scaling = std::max(scaling, 0);
			int32_t energy = spl::DotProductWithScale(
			    signal.data(), signal.data(), energy_length, scaling);
			// Shifting the length like the sum makes the quotient a mean per sample: 128 >> 5 is
			// 4. A very short block can shift to 0, and its energy then counts as 0.
			int32_t scaled_energy_length =
			    static_cast<int32_t>(energy_length >> scaling);
			if (scaled_energy_length > 0)
				energy = energy / scaled_energy_length;
			else
				energy = 0;

			int local_mute_factor = 16384;
			if ((energy != 0) &&
			    (energy > background_noise_.Energy(ch))) {
				// Scales the block energy to 15 bits for the 16-bit divisor and the noise energy
				// by 14 bits more, for a Q14 ratio. Energy 40000 against noise 2500 gives 20480000
				// / 20000 = 1024, whose root is 4096: the block starts at a quarter of its level,
				// near the noise.
				int scale_shift = spl::NormW32(energy) - 16;
				int32_t bgn_energy = ShiftSigned(
				    background_noise_.Energy(ch),
				    scale_shift + 14);
				int16_t energy_scaled = static_cast<int16_t>(
				    ShiftSigned(energy, scale_shift));
				if (energy_scaled != 0) {
					int32_t ratio = spl::DivW32W16(
					    bgn_energy, energy_scaled);
					local_mute_factor = std::min(
					    local_mute_factor,
					    static_cast<int>(spl::SqrtFloor(
						ratio << 14)));
				}
			}
			int mf = std::max<int>(mute_factor, local_mute_factor);
			// Reaches full gain by the end of the block, or faster through the floor: from 4096
			// over 80 samples the step is 153, above the floor of 64 at 8 kHz.
			int increment = std::max(
			    64 / fs_mult,
			    static_cast<int>((16384 - mf) /
					     static_cast<int>(length_per_channel)));
			for (size_t i = 0; i < length_per_channel; i++) {
				// Adding 8192, half of 1.0 in Q14, rounds to nearest. The gain is capped at 16384,
				// so the product shifted back still fits 16 bits.
				signal[i] = static_cast<int16_t>(
				    (signal[i] * mf + 8192) >> 14);
				mf = std::min(16384, mf + increment);
			}
			(*output)[ch].Overwrite(signal.data(), length_per_channel,
						start);
			if (start == 0)
				expanded_[ch].CrossFadeInto((*output)[ch],
							    samples_per_ms_);
		}
	} else if (last_mode == NetEqMode::kRfc3389Cng) {
		// Holds one millisecond at 48 kHz, the longest fade that samples_per_ms_ gives at the
		// rates Merge accepts.
		int16_t cng_output[48] = {0};
		SidNoiseDecoder *cng = decoder_database_
					   ? decoder_database_->ActiveNoiseDecoder()
					   : nullptr;
		if (cng) {
			// If noise generation fails, the block fades in from silence rather than from partly
			// written samples.
			if (!cng->Generate(std::span<int16_t>(cng_output, 48),
					   false))
				std::fill(cng_output, cng_output + 48,
					  int16_t{0});
		} else {
			// With no noise decoder the fade source is the start of the block itself, so there is
			// no other signal to blend in. The count is also bounded by the samples just appended.
			size_t n = std::min<size_t>(
			    static_cast<size_t>(8 * fs_mult),
			    (*output)[0].Size() - start);
			(*output)[0].CopyTo(n, start, cng_output);
		}
		if (start == 0) {
			SampleRing cng_ring(0);
			cng_ring.PushBack(cng_output, 48);
			cng_ring.CrossFadeInto((*output)[0], samples_per_ms_);
		}
	}
	return static_cast<int>(length);
}

} // namespace orkiv::neteq
