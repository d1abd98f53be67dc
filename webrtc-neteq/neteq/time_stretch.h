/**
 * @file time_stretch.h  Removing or inserting one pitch period
 */
#pragma once

#include "neteq/audio_multi_vector.h"
#include "neteq/expand.h"

#include <cstddef>
#include <cstdint>

namespace orkiv::neteq
{

// Lets audio be shortened or lengthened by a pitch period through one common base and two derived
// classes. The base keeps the rate, channel count, noise reference and analysis buffers, and
// declares two const hooks: one supplies correlation and peak for passive speech, the other
// applies the criteria and writes the output. Both derived classes fill in the hooks and declare
// their own Process, which hides the non-virtual one here. A call through a TimeStretch reference
// therefore runs the base version, so callers should hold the derived type.
class TimeStretch
{
      public:
	enum ReturnCodes {
		kSuccess = 0,
		kSuccessLowEnergy = 1,
		kNoStretch = 2,
		kError = -1,
	};

	TimeStretch(int sample_rate_hz, size_t num_channels,
		    const BackgroundNoise &background_noise);
	// Virtual, so an object may be deleted through a TimeStretch pointer.
	virtual ~TimeStretch() = default;
	TimeStretch(const TimeStretch &) = delete;
	TimeStretch &operator=(const TimeStretch &) = delete;

	/** The shared analysis; see the derived classes. */
	ReturnCodes Process(const int16_t *input, size_t input_len,
			    bool fast_mode, AudioMultiVector *output,
			    size_t *length_change_samples);

      protected:
	// Being const, the hooks cannot update the analysis members; results leave through the
	// pointers.
	virtual void SetParametersForPassiveSpeech(size_t input_length,
						   int16_t *best_correlation,
						   size_t *peak_index) const = 0;
	virtual ReturnCodes
	CheckCriteriaAndStretch(const int16_t *input, size_t input_length,
				size_t peak_index, int16_t best_correlation,
				bool active_speech, bool fast_mode,
				AudioMultiVector *output) const = 0;

	static constexpr size_t kCorrelationLen = 50;
	// 2^6 = 64 is the first power of two that covers the 50 correlation terms.
	static constexpr size_t kLogCorrelationLen = 6;
	static constexpr size_t kMinLag = 10;
	static constexpr size_t kMaxLag = 60;
	// A 50-sample window displaced by up to 60 samples spans 50 + 60 = 110 samples.
	static constexpr size_t kDownsampledLen = kCorrelationLen + kMaxLag;
	static constexpr int kCorrelationThreshold = 14746;

	const int sample_rate_hz_;
	const int fs_mult_;
	const size_t num_channels_;
	// Held by reference, so the noise object must outlive this one.
	const BackgroundNoise &background_noise_;
	int16_t max_input_value_ = 0;
	int16_t downsampled_input_[kDownsampledLen];
	// The length also equals kMaxLag - kMinLag (60 - 10 = 50); keep that in mind when changing a
	// lag limit.
	int16_t auto_correlation_[kCorrelationLen];

      private:
	void AutoCorrelation();
	bool SpeechDetection(int32_t vec1_energy, int32_t vec2_energy,
			     size_t peak_index, int scaling) const;
};

class Accelerate : public TimeStretch
{
      public:
	Accelerate(int sample_rate_hz, size_t num_channels,
		   const BackgroundNoise &background_noise)
	    : TimeStretch(sample_rate_hz, num_channels, background_noise)
	{
	}
	/** Removes one pitch period (several in fast mode) from about
	 * 30 ms of input; inputs shorter than 239 per 8 kHz pass through. */
	ReturnCodes Process(const int16_t *input, size_t input_length,
			    bool fast_accelerate, AudioMultiVector *output,
			    size_t *length_change_samples);

      protected:
	void SetParametersForPassiveSpeech(size_t len, int16_t *best_correlation,
					   size_t *peak_index) const override;
	ReturnCodes CheckCriteriaAndStretch(const int16_t *input,
					    size_t input_length,
					    size_t peak_index,
					    int16_t best_correlation,
					    bool active_speech, bool fast_mode,
					    AudioMultiVector *output) const override;
};

// Process takes a length where the base takes a bool. Passing true here would compile and mean a
// length of 1.
class PreemptiveExpand : public TimeStretch
{
      public:
	PreemptiveExpand(int sample_rate_hz, size_t num_channels,
			 const BackgroundNoise &background_noise,
			 size_t overlap_samples)
	    : TimeStretch(sample_rate_hz, num_channels, background_noise),
	      overlap_samples_(overlap_samples)
	{
	}
	/** Inserts one pitch period after the first old_data_length samples
	 * per channel, which are left untouched. */
	ReturnCodes Process(const int16_t *pw16_decoded, size_t len,
			    size_t old_data_len, AudioMultiVector *output,
			    size_t *length_change_samples);

      protected:
	void SetParametersForPassiveSpeech(size_t len, int16_t *best_correlation,
					   size_t *peak_index) const override;
	ReturnCodes CheckCriteriaAndStretch(const int16_t *input,
					    size_t input_length,
					    size_t peak_index,
					    int16_t best_correlation,
					    bool active_speech, bool fast_mode,
					    AudioMultiVector *output) const override;

      private:
	// The hooks get no old-data length as an argument and cannot set this member, so it has to be
	// stored before they run.
	size_t old_data_length_per_channel_ = 0;
	size_t overlap_samples_;
};

class AccelerateFactory
{
      public:
	virtual ~AccelerateFactory() = default;
	virtual Accelerate *Create(int sample_rate_hz, size_t num_channels,
				   const BackgroundNoise &background_noise) const
	{
		// The caller owns the returned object and must delete it.
		return new Accelerate(sample_rate_hz, num_channels,
				      background_noise);
	}
};

class PreemptiveExpandFactory
{
      public:
	virtual ~PreemptiveExpandFactory() = default;
	// Virtual, so a subclass can hand out another PreemptiveExpand; ownership passes to the caller
	// here too.
	virtual PreemptiveExpand *
	Create(int sample_rate_hz, size_t num_channels,
	       const BackgroundNoise &background_noise,
	       size_t overlap_samples) const
	{
		return new PreemptiveExpand(sample_rate_hz, num_channels,
					    background_noise, overlap_samples);
	}
};

} // namespace orkiv::neteq
