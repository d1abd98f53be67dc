/**
 * @file expand.cc  Loss concealment, the background-noise model and the
 * random excitation
 */
#include "neteq/expand.h"

#include "base/checks.h"
#include "neteq/signal_helpers.h"
#include "spl/signal_processing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace orkiv::neteq
{

/* RandomNoise */

const int16_t RandomNoise::kRandomTable[256] = {
	2680, 5532, 441, 5520, 16170, -5146, -1024, -8733,
	3115, 9598, -10380, -4959, -1280, -21716, 7133, -1522,
	-1208, 5617, -7791, -1229, 2730, -13936, -2942, -1958,
	-2678, 3981, 704, -3385, 2388, 133, 8612, 6482,
	3405, -3393, 1616, -991, 391, -2597, 13001, 925,
	2175, -6930, -2716, 4250, 4535, 429, 880, 3343,
	1312, -267, 16924, 6959, 1329, -16340, -538, 9359,
	3162, 85, 1429, -2155, 12438, 7494, 6093, -4138,
	1134, -4497, -12247, -2993, -1914, 831, -10139, 2576,
	2109, -4720, -2579, -8104, -10299, -9897, -4433, -3227,
	-16173, 2528, -6536, 227, 2585, -2094, -7488, -1757,
	7452, 17294, 363, 3061, -921, 3828, 1072, 3028,
	2692, -128, -3204, -10280, -22969, 6568, 387, 251,
	-5083, -4510, 902, -3489, 904, -10479, 280, 2981,
	4876, 10081, 419, 3149, 5530, -7709, 6592, -3843,
	5902, 360, 4461, -5915, 6270, -17597, -12736, 7184,
	-5590, -12931, -395, -5110, 6368, -571, 9158, -11253,
	-5927, -2143, 3274, 4771, -865, 1041, -3171, 7633,
	-3292, 1484, -9741, 9941, 3170, 10449, -3582, 4041,
	15158, -7558, 4795, 15373, -6889, 169, 5198, 4278,
	12337, -783, -2546, 4409, -7060, 13765, 5301, 8365,
	7454, -3550, 16620, 1117, -4403, -1131, -5442, 1362,
	-4070, 2688, -346, -2067, 2969, 4325, 2846, 159,
	-7475, 10609, 2319, 4675, 5588, 6264, 17915, 9153,
	7320, 7414, 1911, -4118, 9859, -971, -12221, 13394,
	24340, -9070, 9345, -12124, 4725, 3599, 3270, 7531,
	-11795, -4611, -4635, 2939, 2023, 1220, -6534, -4679,
	-3045, 1344, 1161, -10639, 8991, 5902, 5677, 7295,
	-7803, 14740, 6839, 12531, 6044, 267, 5930, -4588,
	5494, 1722, 2559, -3136, -14371, -3231, -2815, -10453,
	2329, -5938, -11609, 5400, 2497, -7703, 5577, -9081,
	-201, 8779, 4241, 3407, 265, -7018, 4785, 11471,
};

// Steps through the table by seed_increment_, moving the seed before each read, so the entry at
// the old seed is not the first one returned. The seed carries over between calls, which makes
// consecutive blocks continue the sequence instead of restarting it.
void RandomNoise::Generate(size_t length, int16_t *output)
{
	for (size_t i = 0; i < length; i++) {
		seed_ += seed_increment_;
		// The mask keeps the index within the 256 entries whatever the seed has grown to; a seed
		// of 260 reads entry 4.
		output[i] = kRandomTable[seed_ & 255];
	}
}

/* BackgroundNoise */

void BackgroundNoise::ChannelParameters::Reset()
{
	energy = 2500;
	max_energy = 0;
	energy_update_threshold = 500000;
	low_energy_update_threshold = 0;
	std::fill(filter_state, filter_state + kMaxLpcOrder, int16_t{0});
	std::fill(filter, filter + kMaxLpcOrder + 1, int16_t{0});
	// Filter taps are in Q12, so 4096 is 1.0. With the other taps at zero the filter passes its
	// input through unchanged.
	filter[0] = 4096;
	mute_factor = 0;
	scale = 20000;
	scale_shift = 24;
}

BackgroundNoise::BackgroundNoise(size_t num_channels)
    : num_channels_(num_channels),
      channel_parameters_(new ChannelParameters[num_channels])
{
	Reset();
}

BackgroundNoise::~BackgroundNoise() = default;

void BackgroundNoise::Reset()
{
	// While this is false, GenerateBackgroundNoise writes zeros. Only SaveParameters sets it, so
	// at least one channel has to be accepted by Update first.
	initialized_ = false;
	for (size_t ch = 0; ch < num_channels_; ++ch)
		channel_parameters_[ch].Reset();
}

// Looks at the newest kVecLen samples of each channel and stores them as the noise model when they
// are quieter than the current threshold and flat enough in spectrum. Returns true if at least one
// channel was saved. Louder input only lets the threshold creep upwards.
bool BackgroundNoise::Update(const AudioMultiVector &input)
{
	bool filter_params_saved = false;
	int32_t auto_correlation[kMaxLpcOrder + 1];
	int16_t fiter_output[kMaxLpcOrder + kResidualLength];
	int16_t reflection_coefficients[kMaxLpcOrder];
	int16_t lpc_coefficients[kMaxLpcOrder + 1];

	for (size_t ch = 0; ch < num_channels_ && ch < input.Channels(); ++ch) {
		ChannelParameters &p = channel_parameters_[ch];
		// The kMaxLpcOrder zeros in front of temp_signal give the correlation at negative lags
		// something defined to read before the first real sample.
		int16_t temp_signal_array[kVecLen + kMaxLpcOrder] = {0};
		int16_t *temp_signal = &temp_signal_array[kMaxLpcOrder];
		if (input[ch].Size() < kVecLen)
			continue;
		input[ch].CopyTo(kVecLen, input[ch].Size() - kVecLen,
				 temp_signal);
		int scale = SignalHelpers::CrossCorrelationAutoShift(
		    temp_signal, temp_signal, kVecLen, kMaxLpcOrder + 1, -1,
		    auto_correlation);
		int32_t sample_energy = auto_correlation[0] >> (8 - scale);
		if (8 - scale < 0)
			sample_energy = auto_correlation[0] << (scale - 8);

		if (sample_energy < p.energy_update_threshold) {
			// An all-zero block has no spectrum to model, so it must not pull the threshold down.
			// The return ends the whole call, and later channels are not examined in this round.
			if (auto_correlation[0] <= 0)
				return filter_params_saved;
			// The threshold drops to the new minimum even if the block is then rejected as
			// unstable or too tonal. The floor of 1 keeps it above zero.
			p.energy_update_threshold = std::max(sample_energy, 1);
			p.low_energy_update_threshold = 0;
			if (spl::LevinsonDurbin(auto_correlation,
						lpc_coefficients,
						reflection_coefficients,
						kMaxLpcOrder) != 1)
				return filter_params_saved;
			spl::FilterMAFastQ12(temp_signal + kVecLen -
						 kResidualLength,
					     fiter_output, lpc_coefficients,
					     kMaxLpcOrder + 1, kResidualLength);
			int32_t residual_energy = spl::DotProductWithScale(
			    fiter_output, fiter_output, kResidualLength, 0);
			// A strongly predictable signal leaves little residual and is more likely tone or
			// speech than noise. The residual must be at least 3.2 times sample_energy in these
			// units: with sample_energy 1000, 3200 passes because 5 * 3200 equals 16 * 1000. The
			// products are 64-bit since either could overflow 32 bits.
			if (sample_energy > 0 &&
			    static_cast<int64_t>(5) * residual_energy >=
				static_cast<int64_t>(16) * sample_energy) {
				SaveParameters(ch, lpc_coefficients,
					       temp_signal + kVecLen -
						   kMaxLpcOrder,
					       sample_energy, residual_energy);
				filter_params_saved = true;
			}
		} else {
			IncrementEnergyThreshold(ch, sample_energy);
		}
	}
	return filter_params_saved;
}

// Raises the channel's threshold by the fraction kThresholdIncrement / 65536 of itself, so that
// the model can adapt when the noise floor rises. The threshold is a fixed-point number in two
// parts: whole units in energy_update_threshold and a 16-bit fraction in
// low_energy_update_threshold.
void BackgroundNoise::IncrementEnergyThreshold(size_t channel,
					       int32_t sample_energy)
{
	ChannelParameters &p = channel_parameters_[channel];
	// The multiplication is done piece by piece, on the fraction, the two low bytes and the upper
	// half, because the threshold times the increment in one step could exceed 32 bits.
	int32_t temp_energy =
	    (kThresholdIncrement * p.low_energy_update_threshold) >> 16;
	temp_energy += kThresholdIncrement * (p.energy_update_threshold & 0xFF);
	temp_energy +=
	    (kThresholdIncrement * ((p.energy_update_threshold >> 8) & 0xFF))
	    << 8;
	p.low_energy_update_threshold += temp_energy;
	p.energy_update_threshold +=
	    kThresholdIncrement * (p.energy_update_threshold >> 16);
	// Carries whole units out of the fraction, then the mask keeps the remaining 16 bits for the
	// next call. Without the carry, small thresholds would never grow.
	p.energy_update_threshold += p.low_energy_update_threshold >> 16;
	p.low_energy_update_threshold &= 0x0FFFF;
	// The remembered peak decays by 1/1024 per call, so an old loud passage loses its influence
	// slowly.
	p.max_energy -= p.max_energy >> 10;
	if (sample_energy > p.max_energy)
		p.max_energy = sample_energy;
	// Keeps the threshold from staying more than about 60 dB below the peak. 524288 is half of
	// 2^20 and rounds the division: a peak of 2000000000 gives a lower limit of 1907.
	int32_t energy_update_threshold = (p.max_energy + 524288) >> 20;
	if (energy_update_threshold > p.energy_update_threshold)
		p.energy_update_threshold = energy_update_threshold;
}

// Stores the filter, its state and a gain taken from the residual energy, then marks the model
// usable. The gain is split into scale and scale_shift so that a 16-bit factor keeps its precision
// at both low and high energies.
void BackgroundNoise::SaveParameters(size_t channel,
				     const int16_t *lpc_coefficients,
				     const int16_t *filter_state,
				     int32_t sample_energy,
				     int32_t residual_energy)
{
	ChannelParameters &p = channel_parameters_[channel];
	memcpy(p.filter, lpc_coefficients,
	       (kMaxLpcOrder + 1) * sizeof(int16_t));
	memcpy(p.filter_state, filter_state, kMaxLpcOrder * sizeof(int16_t));
	p.energy = std::max(sample_energy, 1);
	p.energy_update_threshold = p.energy;
	p.low_energy_update_threshold = 0;
	// One bit of headroom keeps the shifted energy below 2^30, so its square root fits in 16 bits.
	// The shift is then made even because the root halves it: an odd 13 becomes 12, and an odd -1
	// becomes -2.
	int norm_shift = spl::NormW32(residual_energy) - 1;
	if (norm_shift & 0x1)
		norm_shift -= 1;
	if (norm_shift >= 0)
		residual_energy = static_cast<int32_t>(
		    static_cast<uint32_t>(residual_energy) << norm_shift);
	else
		residual_energy >>= -norm_shift;
	p.scale = static_cast<int16_t>(spl::SqrtFloor(residual_energy));
	// Undoes half of norm_shift, and the 6 divides the energy by 64 under the root. For a residual
	// energy of 100000, norm_shift is 12, scale is 20238 and scale_shift is 22, which equals
	// sqrt(100000 / 64) / 8192.
	p.scale_shift = static_cast<int16_t>(13 + ((6 + norm_shift) / 2));
	initialized_ = true;
}

// Shapes the random vector with the stored gain and all-pole filter. The samples start at
// buffer[kMaxLpcOrder], so buffer must hold kMaxLpcOrder + num_noise_samples values; the front
// part carries the filter history.
void BackgroundNoise::GenerateBackgroundNoise(
    const int16_t *random_vector, size_t channel, int, bool,
    size_t num_noise_samples, int16_t *buffer)
{
	constexpr size_t kNoiseLpcOrder = kMaxLpcOrder;
	NQ_CHECK_LE(num_noise_samples, static_cast<size_t>(750));
	int16_t scaled_random_vector[750];
	int16_t *noise_samples = &buffer[kNoiseLpcOrder];
	if (initialized()) {
		// The recursive filter reads its past outputs from just before noise_samples, so the state
		// has to be in place before filtering or each block would start with a discontinuity.
		memcpy(buffer, FilterState(channel),
		       sizeof(int16_t) * kNoiseLpcOrder);
		// Half of the final divisor, which turns the truncating right shift into rounding.
		int dc_offset = 0;
		if (ScaleShift(channel) > 1)
			dc_offset = 1 << (ScaleShift(channel) - 1);
		spl::AffineTransformVector(scaled_random_vector, random_vector,
					   Scale(channel), dc_offset,
					   ScaleShift(channel),
					   num_noise_samples);
		spl::FilterARFastQ12(scaled_random_vector, noise_samples,
				     Filter(channel), kNoiseLpcOrder + 1,
				     num_noise_samples);
		// The state is saved before the mute factor is applied. Saving muted samples would feed
		// the attenuation back into the recursion and change the noise itself.
		SetFilterState(channel,
			       &noise_samples[num_noise_samples -
					      kNoiseLpcOrder],
			       kNoiseLpcOrder);
		int16_t bgn_mute_factor = MuteFactor(channel);
		// The factor is in Q14, so 16384 is unity and needs no scaling pass. 8192 is the rounding
		// term for the shift by 14.
		if (bgn_mute_factor < 16384) {
			spl::AffineTransformVector(noise_samples, noise_samples,
						   bgn_mute_factor, 8192, 14,
						   num_noise_samples);
		}
		SetMuteFactor(channel, bgn_mute_factor);
	} else {
		memset(noise_samples, 0, num_noise_samples * sizeof(int16_t));
	}
}

int32_t BackgroundNoise::Energy(size_t channel) const
{
	return channel_parameters_[channel].energy;
}
void BackgroundNoise::SetMuteFactor(size_t channel, int16_t value)
{
	channel_parameters_[channel].mute_factor = value;
}
int16_t BackgroundNoise::MuteFactor(size_t channel) const
{
	return channel_parameters_[channel].mute_factor;
}
const int16_t *BackgroundNoise::Filter(size_t channel) const
{
	return channel_parameters_[channel].filter;
}
const int16_t *BackgroundNoise::FilterState(size_t channel) const
{
	return channel_parameters_[channel].filter_state;
}
void BackgroundNoise::SetFilterState(size_t channel, const int16_t *input,
				     size_t length)
{
	// Clamps to the size of the state array, so a longer input cannot write past it; only its
	// first kMaxLpcOrder values are taken.
	length = std::min(length, kMaxLpcOrder);
	memcpy(channel_parameters_[channel].filter_state, input,
	       length * sizeof(int16_t));
}
int16_t BackgroundNoise::Scale(size_t channel) const
{
	return channel_parameters_[channel].scale;
}
int16_t BackgroundNoise::ScaleShift(size_t channel) const
{
	return channel_parameters_[channel].scale_shift;
}

/* Expand */

Expand::ChannelParameters::ChannelParameters()
    : mute_factor(16384), ar_gain(0), ar_gain_scale(0), voice_mix_factor(0),
      current_voice_mix_factor(0), onset(false), mute_slope(0)
{
	std::fill(ar_filter, ar_filter + kUnvoicedLpcOrder + 1, int16_t{0});
	std::fill(ar_filter_state, ar_filter_state + kUnvoicedLpcOrder,
		  int16_t{0});
}

// Stores the collaborators as plain pointers, so they must outlive this object; the statistics
// pointer may be null. The overlap scales with the rate, from 5 samples at 8000 Hz to 30 at 48000
// Hz. The first Process call does the signal analysis.
Expand::Expand(BackgroundNoise *background_noise, SyncBuffer *sync_buffer,
	       RandomNoise *random_noise, StatisticsCalculator *statistics,
	       int fs, size_t num_channels)
    : random_noise_(random_noise), sync_buffer_(sync_buffer),
      first_expand_(true), fs_hz_(fs), num_channels_(num_channels),
      consecutive_expands_(0), background_noise_(background_noise),
      statistics_(statistics), overlap_length_(5 * fs / 8000), max_lag_(0),
      expand_lags_{0, 0, 0}, lag_index_direction_(0), current_lag_index_(0),
      stop_muting_(false), expand_duration_samples_(0),
      channel_parameters_(new ChannelParameters[num_channels])
{
	NQ_CHECK(fs == 8000 || fs == 16000 || fs == 32000 || fs == 48000);
	NQ_CHECK_LE(fs, static_cast<int>(kMaxSampleRate));
	NQ_CHECK_GT(num_channels, static_cast<size_t>(0));
}

Expand::~Expand() = default;

void Expand::Reset()
{
	// Makes the next Process call analyse the sync buffer again. That analysis refills the
	// remaining per-channel parameters, which is why they are not cleared here.
	first_expand_ = true;
	consecutive_expands_ = 0;
	max_lag_ = 0;
	for (size_t ix = 0; ix < num_channels_; ix++) {
		channel_parameters_[ix].expand_vector0.Clear();
		channel_parameters_[ix].expand_vector1.Clear();
	}
}

// Fills the vector in blocks no longer than the noise table and changes the step before each one,
// so that a long vector does not just repeat one pass. A length of 300 is made from blocks of 256
// and 44.
void Expand::GenerateRandomVector(int16_t seed_increment, size_t length,
				  int16_t *random_vector)
{
	size_t samples_generated = 0;
	const size_t kMaxRandSamples = 256;
	while (samples_generated < length) {
		size_t rand_length =
		    std::min(length - samples_generated, kMaxRandSamples);
		random_noise_->IncreaseSeedIncrement(seed_increment);
		random_noise_->Generate(rand_length,
					&random_vector[samples_generated]);
		samples_generated += rand_length;
	}
}

// Moves the index back and forth across the lags: starting from -1 with direction 1, three lags
// give 0, 1, 2, 1, 0, 1. Varying the period this way makes a long concealment sound less like a
// buzz. The direction turns at an end, after the index has moved.
void Expand::UpdateLagIndex()
{
	current_lag_index_ = current_lag_index_ + lag_index_direction_;
	if (current_lag_index_ <= 0)
		lag_index_direction_ = 1;
	if (current_lag_index_ >= static_cast<int>(kNumLags) - 1)
		lag_index_direction_ = -1;
}

// Produces one lag of replacement audio per call. Each channel mixes a repeated pitch period with
// filtered noise, fades it by the mute factor and adds background noise. It also rewrites the last
// overlap_length_ samples of the sync buffer when the seam is smoothed, and returns 0.
int Expand::Process(AudioMultiVector *output)
{
	int16_t random_vector[kMaxSampleRate / 8000 * 120 + 30];
	int16_t scaled_random_vector[kMaxSampleRate / 8000 * 125];
	static const int kTempDataSize = 3600;
	int16_t temp_data[kTempDataSize];
	// The voiced input and the mixed output share temp_data. Output goes to index i while input is
	// read from i + overlap_length_, so the mixing has to run in ascending order or it would
	// overwrite samples not yet read.
	int16_t *voiced_vector_storage = temp_data;
	int16_t *voiced_vector = &voiced_vector_storage[overlap_length_];
	static const size_t kNoiseLpcOrder = BackgroundNoise::kMaxLpcOrder;
	int16_t unvoiced_array_memory[kNoiseLpcOrder + kMaxSampleRate / 8000 * 125];
	// The unvoiced signal and the background noise also share one array. This works because the
	// unvoiced samples are already mixed into temp_data before the noise is generated over them.
	int16_t *unvoiced_vector = unvoiced_array_memory + kUnvoicedLpcOrder;
	int16_t *noise_vector = unvoiced_array_memory + kNoiseLpcOrder;

	int fs_mult = fs_hz_ / 8000;

	if (first_expand_) {
		// AnalyzeSignal sets max_lag_ and the lags used below and fills random_vector itself, so
		// it must run before anything else on the first call of a loss.
		AnalyzeSignal(random_vector);
		first_expand_ = false;
		expand_duration_samples_ = 0;
	} else {
		GenerateRandomVector(2, max_lag_, random_vector);
	}

	UpdateLagIndex();

	size_t current_lag = expand_lags_[current_lag_index_];
	size_t expansion_vector_length = max_lag_ + overlap_length_;
	// Aligns the read with the end of the expansion vector, so a shorter lag skips the oldest
	// samples. With max_lag_ 80, lag 78 and overlap 5, it reads 83 samples from position 2 of an
	// 85-sample vector. No lag exceeds max_lag_, so this cannot wrap.
	size_t expansion_vector_position = max_lag_ - current_lag;
	size_t temp_length = current_lag + overlap_length_;
	NQ_CHECK_LE(temp_length, static_cast<size_t>(kTempDataSize));
	(void)expansion_vector_length;

	for (size_t channel_ix = 0; channel_ix < num_channels_; ++channel_ix) {
		ChannelParameters &parameters = channel_parameters_[channel_ix];
		if (current_lag_index_ == 0) {
			parameters.expand_vector0.CopyTo(
			    temp_length, expansion_vector_position,
			    voiced_vector_storage);
		} else if (current_lag_index_ == 1) {
			int16_t temp_0[kTempDataSize];
			parameters.expand_vector0.CopyTo(
			    temp_length, expansion_vector_position,
			    temp_0);
			int16_t temp_1[kTempDataSize];
			parameters.expand_vector1.CopyTo(
			    temp_length, expansion_vector_position,
			    temp_1);
			// Weights of 3 and 1 with a shift of 2 give three quarters of the newest period and
			// one quarter of the older one. Index 2 uses equal halves, so successive periods
			// differ slightly.
			spl::ScaleAndAddVectorsWithRound(
			    temp_0, 3, temp_1, 1, 2,
			    voiced_vector_storage, temp_length);
		} else if (current_lag_index_ == 2) {
			NQ_CHECK_GE(parameters.expand_vector0.Size(),
				    temp_length + expansion_vector_position);
			NQ_CHECK_GE(parameters.expand_vector1.Size(),
				    temp_length + expansion_vector_position);
			int16_t temp_0[kTempDataSize];
			parameters.expand_vector0.CopyTo(
			    temp_length, expansion_vector_position,
			    temp_0);
			int16_t temp_1[kTempDataSize];
			parameters.expand_vector1.CopyTo(
			    temp_length, expansion_vector_position,
			    temp_1);
			spl::ScaleAndAddVectorsWithRound(
			    temp_0, 1, temp_1, 1, 1,
			    voiced_vector_storage, temp_length);
		}

		/* Smooth the seam into the past. */
		if (parameters.mute_factor > 819 &&
		    parameters.current_voice_mix_factor > 8192) {
			// Cross-fades the end of the existing audio into the start of the voiced vector,
			// already scaled by the mute factor. It is skipped once the gain is at or below about
			// 5 percent, or voicing at or below half, where a seam would hardly be heard. The
			// caller's sync buffer is changed in place.
			size_t start_ix =
			    (*sync_buffer_)[channel_ix].Size() - overlap_length_;
			SignalHelpers::OverlapWindows w =
			    SignalHelpers::OverlapWindowsFor(fs_hz_);
			int muting_window = w.mute_start;
			int unmuting_window = w.unmute_start;
			for (size_t i = 0; i < overlap_length_; i++) {
				int16_t &s = (*sync_buffer_)[channel_ix][start_ix + i];
				s = static_cast<int16_t>(
				    (s * muting_window +
				     ((parameters.mute_factor *
				       voiced_vector_storage[i]) >>
				      14) * unmuting_window +
				     16384) >>
				    15);
				muting_window += w.mute_step;
				unmuting_window += w.unmute_step;
			}
		}

		/* Unvoiced part. */
		memcpy(unvoiced_vector - kUnvoicedLpcOrder,
		       parameters.ar_filter_state,
		       sizeof(int16_t) * kUnvoicedLpcOrder);
		// Rounding term of half the divisor. It stays zero for a scale of zero or less, where the
		// shift count would be negative.
		int32_t add_constant = 0;
		if (parameters.ar_gain_scale > 0)
			add_constant = 1 << (parameters.ar_gain_scale - 1);
		spl::AffineTransformVector(scaled_random_vector, random_vector,
					   parameters.ar_gain, add_constant,
					   parameters.ar_gain_scale,
					   current_lag);
		spl::FilterARFastQ12(scaled_random_vector, unvoiced_vector,
				     parameters.ar_filter,
				     kUnvoicedLpcOrder + 1, current_lag);
		// Keeps the last outputs as history, so that the next call continues the same filter
		// without a jump.
		memcpy(parameters.ar_filter_state,
		       &(unvoiced_vector[current_lag - kUnvoicedLpcOrder]),
		       sizeof(int16_t) * kUnvoicedLpcOrder);

		/* Mix voiced and unvoiced. */
		int temp_shift =
		    (31 - spl::NormW32(static_cast<int32_t>(max_lag_))) - 5;
		if (temp_shift < 0)
			temp_shift = 0;
		// The voiced share changes by this amount per sample, and longer lags use smaller steps. A
		// max_lag_ of 80 has 7 bits, so temp_shift is 2 and the step is 64 in Q14.
		int16_t mix_factor_increment = static_cast<int16_t>(256 >> temp_shift);
		if (stop_muting_)
			mix_factor_increment = 0;
		// Number of samples needed to reach the target share. Going from 16384 to 12288 in steps
		// of 64 takes 4096 >> 6, or 64 samples. If the share is already at or below its target,
		// the fade length is zero.
		size_t temp_length2 = static_cast<size_t>(std::max(
		    0, (parameters.current_voice_mix_factor -
			parameters.voice_mix_factor) >>
			   (8 - std::min(temp_shift, 8))));
		temp_length2 = std::min(temp_length2, current_lag);
		SignalHelpers::DspCrossFade(
		    voiced_vector, unvoiced_vector, temp_length2,
		    &parameters.current_voice_mix_factor, mix_factor_increment,
		    temp_data);
		if (temp_length2 < current_lag) {
			// With muting stopped the step is zero, so the current share is held rather than
			// jumping to the target.
			if (mix_factor_increment != 0)
				parameters.current_voice_mix_factor =
				    parameters.voice_mix_factor;
			// The two weights add up to 16384, so the mix keeps unity gain for the rest of the
			// lag.
			int16_t temp_scale =
			    static_cast<int16_t>(16384 -
						 parameters.current_voice_mix_factor);
			spl::ScaleAndAddVectorsWithRound(
			    voiced_vector + temp_length2,
			    parameters.current_voice_mix_factor,
			    unvoiced_vector + temp_length2, temp_scale, 14,
			    temp_data + temp_length2, current_lag - temp_length2);
		}

		// Long losses must fade even if the analysis chose a slope of zero. The slope is in Q20
		// per sample, so 1049 is about 0.001 at 8000 Hz, and the division by fs_mult keeps the
		// fade equally fast in time at higher rates.
		if (consecutive_expands_ == 3)
			parameters.mute_slope = std::max(parameters.mute_slope,
							 1049 / fs_mult);
		if (consecutive_expands_ == 7)
			parameters.mute_slope = std::max(parameters.mute_slope,
							 2097 / fs_mult);

		// After an onset, the first concealment period is left at full level; fading starts with
		// the second.
		if ((consecutive_expands_ != 0) || !parameters.onset) {
			spl::AffineTransformVector(temp_data, temp_data,
						   parameters.mute_factor, 8192,
						   14, current_lag);
			if (!stop_muting_) {
				SignalHelpers::ApplyMuteSlope(
				    temp_data, parameters.mute_slope,
				    current_lag);
				// Gain left at the end of this lag, moved from Q20 to Q14. With lag 80 and slope
				// 1049, the drop is (83920 + 8192) >> 6 = 1439, leaving 14945, or about 0.91. This
				// is then multiplied into the running mute factor.
				int16_t gain = static_cast<int16_t>(
				    16384 - (((current_lag * parameters.mute_slope) +
					      8192) >>
					     6));
				gain = static_cast<int16_t>(
				    ((gain * parameters.mute_factor) + 8192) >> 14);
				// Rounding can stop the factor from falling: 5 times a gain of 16350 rounds back
				// to 5. Forcing zero here lets the fade finish, which Muted() depends on.
				if (consecutive_expands_ > 3 &&
				    gain >= parameters.mute_factor)
					parameters.mute_factor = 0;
				else
					parameters.mute_factor = gain;
			}
		}

		background_noise_->GenerateBackgroundNoise(
		    random_vector, channel_ix, channel_parameters_[channel_ix].mute_slope,
		    consecutive_expands_ >= kMaxConsecutiveExpands, current_lag,
		    unvoiced_array_memory);
		for (size_t i = 0; i < current_lag; i++)
			temp_data[i] = static_cast<int16_t>(temp_data[i] +
							    noise_vector[i]);
		// Growing the output once, before the first channel is written, gives the following
		// channels room as well.
		if (channel_ix == 0)
			output->GrowTo(current_lag);
		(*output)[channel_ix].Overwrite(temp_data, current_lag, 0);
	}

	// The counter saturates at its limit, so a very long loss cannot overflow it.
	consecutive_expands_ = consecutive_expands_ >= kMaxConsecutiveExpands
				   ? kMaxConsecutiveExpands
				   : consecutive_expands_ + 1;
	expand_duration_samples_ += output->Size();
	// The length reported as an outage is limited to two seconds of samples.
	expand_duration_samples_ = std::min(
	    expand_duration_samples_, static_cast<size_t>(fs_hz_ * 2));
	return 0;
}

// Prepares one more Process call whose output will be blended with newly decoded audio. Direction
// 0 keeps the index at 0, so the plain newest period is used, and stop_muting_ freezes the gain.
// The outage length is logged here but not in the merge variant.
void Expand::SetParametersForNormalAfterExpand()
{
	current_lag_index_ = 0;
	lag_index_direction_ = 0;
	stop_muting_ = true;
	if (statistics_) {
		statistics_->LogOutageEvent(
		    static_cast<int>(expand_duration_samples_), fs_hz_);
		statistics_->EndConcealmentEvent(fs_hz_);
	}
}

void Expand::SetParametersForMergeAfterExpand()
{
	// The next UpdateLagIndex call raises this to 0, so the merge also starts from the newest
	// pitch period.
	current_lag_index_ = -1;
	lag_index_direction_ = 1;
	stop_muting_ = true;
	if (statistics_)
		statistics_->EndConcealmentEvent(fs_hz_);
}

// True only when every channel has faded to exactly zero. It is false before the first analysis
// and while muting is stopped, since the output must then be treated as audible.
bool Expand::Muted() const
{
	if (first_expand_ || stop_muting_)
		return false;
	for (size_t ch = 0; ch < num_channels_; ch++) {
		if (channel_parameters_[ch].mute_factor != 0)
			return false;
	}
	return true;
}

// Correlates the newest 60 samples at 4 kHz with earlier ones at lags 10 to 63, which is 2.5 to
// 15.75 ms. The reduced rate makes this coarse search cheap; AnalyzeSignal refines the result at
// full rate. The return value is the right shift applied to the output.
int16_t Expand::Correlation(const int16_t *input, size_t input_length,
			    int16_t *output) const
{
	const int16_t *filter_coefficients;
	size_t num_coefficients;
	int16_t downsampling_factor;
	if (fs_hz_ == 8000) {
		num_coefficients = 3;
		// The factor is the input rate divided by 4000, so 8000 Hz uses 2 and 48000 Hz uses 12.
		downsampling_factor = 2;
		filter_coefficients = SignalHelpers::kDownsample8kHzTbl;
	} else if (fs_hz_ == 16000) {
		num_coefficients = 5;
		downsampling_factor = 4;
		filter_coefficients = SignalHelpers::kDownsample16kHzTbl;
	} else if (fs_hz_ == 32000) {
		num_coefficients = 7;
		downsampling_factor = 8;
		filter_coefficients = SignalHelpers::kDownsample32kHzTbl;
	} else {
		num_coefficients = 7;
		downsampling_factor = 12;
		filter_coefficients = SignalHelpers::kDownsample48kHzTbl;
	}

	const size_t kCorrelationStartLag = 10;
	const size_t kNumCorrelationLags = 54;
	const size_t kCorrelationLength = 60;
	const size_t kDownsampledLength = kCorrelationStartLag +
					  kNumCorrelationLags +
					  kCorrelationLength;
	int16_t downsampled_input[kDownsampledLength];
	const size_t kFilterDelay = 0;
	// Takes the newest 124 output samples' worth of input. At 48000 Hz this is 1488 samples, which
	// fits in the 1536 of history that AnalyzeSignal passes.
	spl::DownsampleFast(
	    input + input_length - kDownsampledLength * downsampling_factor,
	    kDownsampledLength * downsampling_factor, downsampled_input,
	    kDownsampledLength, filter_coefficients, num_coefficients,
	    downsampling_factor, kFilterDelay);

	int16_t max_value =
	    spl::MaxAbsValueW16(downsampled_input, kDownsampledLength);
	// A negative value shifts left, so quiet input uses the full 16-bit range before correlation.
	// A peak of 1000 gives -5 and becomes 32000.
	int16_t norm_shift =
	    static_cast<int16_t>(16 - spl::NormW32(max_value));
	spl::VectorBitShiftW16(downsampled_input, kDownsampledLength,
			       downsampled_input, norm_shift);

	int32_t correlation[kNumCorrelationLags];
	SignalHelpers::CrossCorrelationAutoShift(
	    &downsampled_input[kDownsampledLength - kCorrelationLength],
	    &downsampled_input[kDownsampledLength - kCorrelationLength -
			       kCorrelationStartLag],
	    kCorrelationLength, kNumCorrelationLags, -1, correlation);

	int32_t max_correlation =
	    spl::MaxAbsValueW32(correlation, kNumCorrelationLags);
	// Brings the largest value down to 13 bits and never scales up. A maximum of 1000000 needs a
	// shift of 7 and becomes 7812. AnalyzeSignal ignores the returned shift because it compares
	// peaks of the same vector only.
	int16_t norm_shift2 = static_cast<int16_t>(
	    std::max(18 - spl::NormW32(max_correlation), 0));
	spl::VectorBitShiftW32ToW16(output, kNumCorrelationLags, correlation,
				    norm_shift2);
	return norm_shift2;
}

// Derives everything Process needs from the newest 32 ms of the sync buffer: pitch lags, expansion
// vectors, noise filter and gain, voiced share and fade slope. The lags come from channel 0 and
// are shared; the remaining parameters are computed per channel.
void Expand::AnalyzeSignal(int16_t *random_vector)
{
	int32_t auto_correlation[kUnvoicedLpcOrder + 1];
	int16_t reflection_coeff[kUnvoicedLpcOrder];
	int16_t correlation_vector[kMaxSampleRate / 8000 * 102];
	size_t best_correlation_index[kNumCorrelationCandidates];
	int16_t best_correlation[kNumCorrelationCandidates];
	size_t best_distortion_index[kNumCorrelationCandidates];
	int16_t best_distortion[kNumCorrelationCandidates];
	int32_t correlation_vector2[(99 * kMaxSampleRate / 8000) + 1];
	int32_t best_distortion_w32[kNumCorrelationCandidates];
	static const size_t kNoiseLpcOrder = BackgroundNoise::kMaxLpcOrder;
	int16_t unvoiced_array_memory[kNoiseLpcOrder + kMaxSampleRate / 8000 * 125];
	int16_t *unvoiced_vector = unvoiced_array_memory + kUnvoicedLpcOrder;

	int fs_mult = fs_hz_ / 8000;

	const size_t signal_length = static_cast<size_t>(256 * fs_mult);
	// The sync buffer must hold at least signal_length samples, or this unsigned subtraction
	// wraps.
	const size_t audio_history_position =
	    sync_buffer_->Size() - signal_length;
	int16_t audio_history[256 * kMaxSampleRate / 8000];
	(*sync_buffer_)[0].CopyTo(signal_length, audio_history_position,
				  audio_history);

	// Starting at -1 with direction 1 makes the UpdateLagIndex call that follows in Process select
	// lag 0.
	lag_index_direction_ = 1;
	current_lag_index_ = -1;
	stop_muting_ = false;
	random_noise_->set_seed_increment(1);
	consecutive_expands_ = 0;
	for (size_t ix = 0; ix < num_channels_; ++ix) {
		channel_parameters_[ix].current_voice_mix_factor = 16384;
		channel_parameters_[ix].mute_factor = 16384;
		background_noise_->SetMuteFactor(ix, 0);
	}

	/* Pitch candidates at 4 kHz. */
	Correlation(audio_history, signal_length, correlation_vector);
	SignalHelpers::FindPeaks(correlation_vector, 51, kNumCorrelationCandidates,
				 fs_mult, best_correlation_index,
				 best_correlation);
	// Correlation starts at lag 10 in 4 kHz samples, which is 20 at 8000 Hz and 120 at 48000 Hz.
	// Adding it turns peak positions into real lags.
	for (size_t i = 0; i < kNumCorrelationCandidates; ++i)
		best_correlation_index[i] += static_cast<size_t>(20 * fs_mult);

	/* Refine by the smallest distortion. */
	int32_t distortion_scale = 0;
	for (size_t i = 0; i < kNumCorrelationCandidates; i++) {
		// The search covers 4 * fs_mult samples on each side of the peak, held between 20 *
		// fs_mult and 120 * fs_mult - 1. At 16000 Hz, a candidate of 100 is tried from 92 to 108.
		size_t min_index = std::max(static_cast<size_t>(20 * fs_mult),
					    best_correlation_index[i] -
						static_cast<size_t>(4 * fs_mult));
		if (best_correlation_index[i] < static_cast<size_t>(4 * fs_mult))
			min_index = static_cast<size_t>(20 * fs_mult);
		size_t max_index =
		    std::min(static_cast<size_t>(120 * fs_mult - 1),
			     best_correlation_index[i] +
				 static_cast<size_t>(4 * fs_mult));
		if (max_index < min_index)
			max_index = min_index;
		best_distortion_index[i] = SignalHelpers::MinDistortionLag(
		    &(audio_history[signal_length - fs_mult * kDistortionLength]),
		    min_index, max_index, fs_mult * kDistortionLength,
		    &best_distortion_w32[i]);
		// The largest shift needed by any candidate is applied to them all, since distortions
		// scaled differently could not be compared.
		distortion_scale = std::max(
		    16 - spl::NormW32(best_distortion_w32[i]), distortion_scale);
	}
	spl::VectorBitShiftW32ToW16(best_distortion, kNumCorrelationCandidates,
				    best_distortion_w32, distortion_scale);

	int32_t best_ratio = std::numeric_limits<int32_t>::min();
	size_t best_index = std::numeric_limits<size_t>::max();
	for (size_t i = 0; i < kNumCorrelationCandidates; ++i) {
		int32_t ratio;
		// Correlation over distortion in Q16 favours lags that are both similar and close in
		// waveform. Zero distortion would divide by zero, so it counts as the best possible ratio
		// unless the correlation is zero too. On a tie, the earlier candidate wins.
		if (best_distortion[i] > 0)
			ratio = (best_correlation[i] * (1 << 16)) /
				best_distortion[i];
		else if (best_correlation[i] == 0)
			ratio = 0;
		else
			ratio = std::numeric_limits<int32_t>::max();
		if (ratio > best_ratio) {
			best_index = i;
			best_ratio = ratio;
		}
	}

	size_t distortion_lag = best_distortion_index[best_index];
	size_t correlation_lag = best_correlation_index[best_index];
	max_lag_ = std::max(distortion_lag, correlation_lag);

	// The window is a little longer than one pitch period but stays between 60 and 120 * fs_mult.
	// At 8000 Hz, a lag of 80 gives 90 samples and a lag of 40 gives 60.
	size_t correlation_length =
	    std::max(std::min(distortion_lag + 10,
			      static_cast<size_t>(fs_mult * 120)),
		     static_cast<size_t>(60 * fs_mult));

	// The fine search spans both lag estimates inclusively. Lags 80 and 84 give a start of 80 and
	// 5 lags to test.
	size_t start_index = std::min(distortion_lag, correlation_lag);
	size_t correlation_lags = static_cast<size_t>(
	    std::abs(static_cast<int>(distortion_lag) -
		     static_cast<int>(correlation_lag)) +
	    1);
	NQ_CHECK_LE(correlation_lags,
		    static_cast<size_t>(99 * fs_mult + 1));

	for (size_t channel_ix = 0; channel_ix < num_channels_; ++channel_ix) {
		ChannelParameters &parameters = channel_parameters_[channel_ix];
		if (channel_ix > 0)
			(*sync_buffer_)[channel_ix].CopyTo(
			    signal_length, audio_history_position,
			    audio_history);

		/* Scale so that the correlation cannot overflow. */
		int16_t signal_max = spl::MaxAbsValueW16(
		    &audio_history[signal_length - correlation_length -
				   start_index - correlation_lags],
		    correlation_length + start_index + correlation_lags - 1);
		// Adds the bit widths of the squared peak and of the length, then takes off the 31 bits
		// available. A peak of 20000 needs 29 bits and a length of 90 needs 7, so the shift is 5.
		// The same shift is used for the energies, which keeps the quotient below consistent.
		int correlation_scale =
		    (31 - spl::NormW32(signal_max * signal_max)) +
		    (31 - spl::NormW32(static_cast<int32_t>(correlation_length))) -
		    31;
		correlation_scale = std::max(0, correlation_scale);

		spl::CrossCorrelation(
		    correlation_vector2,
		    &(audio_history[signal_length - correlation_length]),
		    &(audio_history[signal_length - correlation_length -
				    start_index]),
		    correlation_length, correlation_lags, correlation_scale,
		    -1);

		size_t best_index2 =
		    spl::MaxIndexW32(correlation_vector2, correlation_lags);
		int32_t max_correlation = correlation_vector2[best_index2];
		// The index was relative to the first tested lag; adding start_index makes it a real lag
		// for the energy calculation.
		best_index2 += start_index;

		int32_t energy1 = spl::DotProductWithScale(
		    &(audio_history[signal_length - correlation_length]),
		    &(audio_history[signal_length - correlation_length]),
		    correlation_length, correlation_scale);
		int32_t energy2 = spl::DotProductWithScale(
		    &(audio_history[signal_length - correlation_length -
				    best_index2]),
		    &(audio_history[signal_length - correlation_length -
				    best_index2]),
		    correlation_length, correlation_scale);

		int16_t corr_coefficient;
		if ((energy1 > 0) && (energy2 > 0)) {
			int energy1_scale =
			    std::max(16 - spl::NormW32(energy1), 0);
			int energy2_scale =
			    std::max(16 - spl::NormW32(energy2), 0);
			// The square root halves the combined shift, so the sum must be even to be undone
			// exactly.
			if ((energy1_scale + energy2_scale) & 1)
				energy1_scale += 1;
			int32_t scaled_energy1 = energy1 >> energy1_scale;
			int32_t scaled_energy2 = energy2 >> energy2_scale;
			int16_t sqrt_energy_product = static_cast<int16_t>(
			    spl::SqrtFloor(scaled_energy1 * scaled_energy2));
			// Combines the Q14 target format with the undone energy shifts. With both energies
			// 1000000 and a correlation of 900000, each shift is 5, the root is 31250 and cc_shift
			// is 9, which gives 14745, or 0.9.
			int cc_shift =
			    14 - (energy1_scale + energy2_scale) / 2;
			if (cc_shift >= 0)
				max_correlation = static_cast<int32_t>(
				    static_cast<uint32_t>(max_correlation)
				    << cc_shift);
			else
				max_correlation >>= -cc_shift;
			corr_coefficient = static_cast<int16_t>(std::min(
			    16384, spl::DivW32W16(max_correlation,
						  sqrt_energy_product)));
		} else {
			corr_coefficient = 0;
		}

		/* The two expansion vectors. */
		size_t expansion_length = max_lag_ + overlap_length_;
		const int16_t *vector1 =
		    &(audio_history[signal_length - expansion_length]);
		const int16_t *vector2 = vector1 - distortion_lag;
		energy1 = spl::DotProductWithScale(vector1, vector1,
						   expansion_length,
						   correlation_scale);
		energy2 = spl::DotProductWithScale(vector2, vector2,
						   expansion_length,
						   correlation_scale);
		int16_t amplitude_ratio;
		// Both periods must be within a factor of four in energy, or scaling one to the other
		// would amplify noise or hide a real level change.
		if ((energy1 / 4 < energy2) && (energy1 > energy2 / 4)) {
			int32_t scaled_energy2 =
			    std::max(16 - spl::NormW32(energy2), 0);
			// Keeping 13 more bits in energy1 makes the quotient Q13. The later shift by 13 gives
			// Q26, whose root is again Q13, so equal energies produce exactly 8192.
			int32_t scaled_energy1 = scaled_energy2 - 13;
			int32_t e1 = scaled_energy1 >= 0
					 ? (energy1 >> scaled_energy1)
					 : static_cast<int32_t>(
					       static_cast<uint32_t>(energy1)
					       << -scaled_energy1);
			int16_t d = static_cast<int16_t>(energy2 >> scaled_energy2);
			int32_t ratio = spl::DivW32W16(e1, d == 0 ? 1 : d);
			amplitude_ratio = static_cast<int16_t>(spl::SqrtFloor(
			    static_cast<int32_t>(static_cast<uint32_t>(ratio)
						 << 13)));
			parameters.expand_vector0.Clear();
			parameters.expand_vector0.PushBack(vector1,
							   expansion_length);
			parameters.expand_vector1.Clear();
			if (parameters.expand_vector1.Size() < expansion_length)
				parameters.expand_vector1.Extend(
				    expansion_length -
				    parameters.expand_vector1.Size());
			int16_t temp[kMaxSampleRate / 8000 * 130];
			// Brings the older period to the level of the newer one, so mixing the two in Process
			// does not make the volume waver.
			spl::AffineTransformVector(temp, vector2,
						   amplitude_ratio, 4096, 13,
						   expansion_length);
			parameters.expand_vector1.Overwrite(temp,
							    expansion_length, 0);
		} else {
			parameters.expand_vector0.Clear();
			parameters.expand_vector0.PushBack(vector1,
							   expansion_length);
			parameters.expand_vector0.CopyTo(
			    &parameters.expand_vector1);
			// The energies are too far apart here, so the ratio is pinned to the edge of the
			// normal range: 0.5 for a decaying signal or a silent older period, and 2.0 for a
			// rising one. Both vectors are then equal, and mixing them changes nothing.
			if ((energy1 / 4 < energy2) || (energy2 == 0))
				amplitude_ratio = 4096;
			else
				amplitude_ratio = 16384;
		}

		/* Three lags around the pitch. */
		if (distortion_lag == correlation_lag) {
			expand_lags_[0] = distortion_lag;
			expand_lags_[1] = distortion_lag;
			expand_lags_[2] = distortion_lag;
		} else {
			// The first lag is the distortion lag and the others lie about halfway to the
			// correlation lag. Lags of 80 and 83 give 80, 81 and 82, while 83 and 80 give 83, 81
			// and 81.
			expand_lags_[0] = distortion_lag;
			expand_lags_[1] = (distortion_lag + correlation_lag) / 2;
			if (distortion_lag > correlation_lag)
				expand_lags_[2] =
				    (distortion_lag + correlation_lag - 1) / 2;
			else
				expand_lags_[2] =
				    (distortion_lag + correlation_lag + 1) / 2;
		}

		/* AR model of the unvoiced part. */
		int16_t unvoiced_vector_storage[kMaxSampleRate / 8000 *
							kLpcAnalysisLength +
						kUnvoicedLpcOrder];
		// The correlation at negative lags reads up to kUnvoicedLpcOrder samples before the
		// window; zeros there keep older audio out of the model.
		std::fill(unvoiced_vector_storage,
			  unvoiced_vector_storage + kUnvoicedLpcOrder,
			  int16_t{0});
		const size_t lpc_length = fs_mult * kLpcAnalysisLength;
		memcpy(unvoiced_vector_storage + kUnvoicedLpcOrder,
		       &audio_history[signal_length - lpc_length],
		       sizeof(int16_t) * lpc_length);
		SignalHelpers::CrossCorrelationAutoShift(
		    unvoiced_vector_storage + kUnvoicedLpcOrder,
		    unvoiced_vector_storage + kUnvoicedLpcOrder, lpc_length,
		    kUnvoicedLpcOrder + 1, -1, auto_correlation);
		// With a silent window the filter keeps the values it already had.
		if (auto_correlation[0] > 0) {
			int16_t stability = spl::LevinsonDurbin(
			    auto_correlation, parameters.ar_filter,
			    reflection_coeff, kUnvoicedLpcOrder);
			if (stability != 1) {
				// An unstable all-pole filter could grow without limit, so it is replaced by 1.0
				// in Q12, which passes the noise through unshaped.
				parameters.ar_filter[0] = 4096;
				spl::MemSetW16(parameters.ar_filter + 1, 0,
					       kUnvoicedLpcOrder);
			}
		}

		// The random vector is built once and shared by the channels. It must cover current_lag,
		// which can be longer than distortion_lag; the extra 30 samples provide for that. A lag of
		// 300 asks for 330 values, 256 from the table and 74 generated.
		if (channel_ix == 0) {
			size_t noise_length;
			if (distortion_lag < 40)
				noise_length = 2 * distortion_lag + 30;
			else
				noise_length = distortion_lag + 30;
			if (noise_length <= 256) {
				memcpy(random_vector, RandomNoise::kRandomTable,
				       sizeof(int16_t) * noise_length);
			} else {
				memcpy(random_vector, RandomNoise::kRandomTable,
				       sizeof(int16_t) * 256);
				random_noise_->IncreaseSeedIncrement(2);
				random_noise_->Generate(noise_length - 256,
							&random_vector[256]);
			}
		}

		/* AR gain from the residual of the newest 128 samples. */
		memcpy(parameters.ar_filter_state,
		       &(audio_history[signal_length - kUnvoicedLpcOrder]),
		       sizeof(int16_t) * kUnvoicedLpcOrder);
		const size_t kResidualLength = 128;
		spl::FilterMAFastQ12(
		    &(audio_history[signal_length - kResidualLength]),
		    unvoiced_vector, parameters.ar_filter,
		    kUnvoicedLpcOrder + 1, kResidualLength);
		int16_t unvoiced_max_abs = spl::MaxAbsValueW16(
		    unvoiced_vector, kResidualLength);
		if (unvoiced_max_abs == 32767)
			unvoiced_max_abs = 32767; /* +1 taken below */
		// A clipped peak of 32767 may stand for -32768, so it is counted as 32768, which needs one
		// more bit.
		int32_t peak_plus =
		    unvoiced_max_abs == 32767 ? 32768 : unvoiced_max_abs;
		// Summing 128 products adds 7 bits, so each product may use at most 24. A peak of 20000
		// has 15 bits and needs a shift of 6.
		int unvoiced_prescale = std::max(
		    0, 2 * spl::GetSizeInBits(static_cast<uint32_t>(peak_plus)) -
			   24);
		int32_t unvoiced_energy = spl::DotProductWithScale(
		    unvoiced_vector, unvoiced_vector, kResidualLength,
		    unvoiced_prescale);
		int16_t unvoiced_scale =
		    unvoiced_energy == 0
			? static_cast<int16_t>(-3)
			: static_cast<int16_t>(spl::NormW32(unvoiced_energy) - 3);
		// The scale must be odd so that adding the 7 from 128 samples gives an even number. The
		// prescale is even as well, so the halving below is exact.
		if (unvoiced_scale % 2 == 0)
			unvoiced_scale = static_cast<int16_t>(unvoiced_scale + 1);
		if (unvoiced_scale >= 0)
			unvoiced_energy = static_cast<int32_t>(
			    static_cast<uint32_t>(unvoiced_energy)
			    << unvoiced_scale);
		else
			unvoiced_energy >>= -unvoiced_scale;
		int16_t unvoiced_gain =
		    static_cast<int16_t>(spl::SqrtFloor(unvoiced_energy));
		// A constant residual of 100 has energy 1280000 and scale 7, so the gain is 12800 with a
		// shift of 20. That equals 100 / 8192, the residual's RMS level in the form applied to the
		// noise table.
		parameters.ar_gain_scale = static_cast<int16_t>(
		    13 + (unvoiced_scale + 7 - unvoiced_prescale) / 2);
		parameters.ar_gain = unvoiced_gain;

		/* Voiced share from the correlation coefficient. */
		if (corr_coefficient > 7875) {
			int16_t x1 = corr_coefficient;
			int16_t x2 = static_cast<int16_t>((x1 * x1) >> 14);
			int16_t x3 = static_cast<int16_t>((x1 * x2) >> 14);
			static const int kCoefficients[4] = {-5179, 19931,
							     -16422, 5776};
			int32_t temp_sum = kCoefficients[0] * 16384;
			temp_sum += kCoefficients[1] * x1;
			temp_sum += kCoefficients[2] * x2;
			temp_sum += kCoefficients[3] * x3;
			parameters.voice_mix_factor = static_cast<int16_t>(
			    std::clamp(temp_sum / 4096, 0, 16384));
		} else {
			parameters.voice_mix_factor = 0;
		}

		/* Muting slope from the amplitude ratio. */
		int16_t slope = amplitude_ratio;
		// The newest period is more than 1.5 times as strong as the one before, so this is treated
		// as an onset. With ratio 16384 and lag 80 the denominator is 5120, the quotient 6553 and
		// the slope 3277, a fall of about a quarter over one lag.
		if (slope > 12288) {
			int32_t den =
			    (static_cast<int32_t>(distortion_lag) * slope) >> 8;
			int16_t denominator = spl::SatW32ToW16(den);
			if (denominator == 0)
				denominator = 1;
			int32_t temp_ratio = spl::DivW32W16(
			    (slope - 8192) << 12, denominator);
			if (slope > 14746)
				parameters.mute_slope = (temp_ratio + 1) / 2;
			else
				parameters.mute_slope = (temp_ratio + 4) / 8;
			parameters.onset = true;
		} else {
			// Continues the decay that was measured. A ratio of 4096 at lag 80 gives 6553 in Q20,
			// or half the level over one lag. Ratios above 8192 give a negative slope, which one
			// of the two branches below always replaces.
			parameters.mute_slope = spl::DivW32W16(
			    (8192 - slope) * 128,
			    static_cast<int16_t>(distortion_lag));
			if (parameters.voice_mix_factor <= 13107) {
				// Weakly voiced sound, with a share up to about 0.8, always fades at a minimum
				// rate. A strongly voiced one with nearly constant level does not fade until
				// Process raises the slope for a long loss.
				parameters.mute_slope = std::max(
				    5243 / fs_mult, parameters.mute_slope);
			} else if (slope > 8028) {
				parameters.mute_slope = 0;
			}
			parameters.onset = false;
		}
	}
}

// Returns a raw pointer that the caller owns and must delete. A derived factory can supply a
// different Expand.
Expand *ExpandFactory::Create(BackgroundNoise *background_noise,
			      SyncBuffer *sync_buffer,
			      RandomNoise *random_noise,
			      StatisticsCalculator *statistics, int fs,
			      size_t num_channels) const
{
	return new Expand(background_noise, sync_buffer, random_noise,
			  statistics, fs, num_channels);
}

} // namespace orkiv::neteq
