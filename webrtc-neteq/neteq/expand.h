/**
 * @file expand.h  Loss concealment, the background-noise model and the
 * random excitation
 */
#pragma once

#include "neteq/audio_multi_vector.h"
#include "neteq/sample_ring.h"
#include "neteq/statistics_calculator.h"
#include "neteq/sync_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orkiv::neteq
{

/** Pseudo-random excitation from a fixed table. */
class RandomNoise
{
      public:
	// It has 256 entries, the same power of two that IncreaseSeedIncrement wraps its step with.
	static const int16_t kRandomTable[256];

	RandomNoise()
	{
		Reset();
	}
	// Restores the in-class initial values, so a reset generator and a new one start from the same
	// state.
	void Reset()
	{
		seed_ = 777;
		seed_increment_ = 1;
	}
	void Generate(size_t length, int16_t *output);
	void IncreaseSeedIncrement(int16_t increase)
	{
		// The mask is a modulo by 256 that also holds for negative sums: 250 + 10 gives 4, and 1 -
		// 2 gives 255.
		seed_increment_ = (seed_increment_ + increase) & (256 - 1);
	}
	int16_t seed_increment() const
	{
		return seed_increment_;
	}
	void set_seed_increment(int16_t value)
	{
		// Stored as given, without the wrap that IncreaseSeedIncrement applies.
		seed_increment_ = value;
	}

      private:
	int32_t seed_ = 777;
	int16_t seed_increment_ = 1;
};

/** Per-channel model of the stationary noise of quiet passages. */
class BackgroundNoise
{
      public:
	static constexpr size_t kMaxLpcOrder = 8;

	explicit BackgroundNoise(size_t num_channels);
	virtual ~BackgroundNoise();
	BackgroundNoise(const BackgroundNoise &) = delete;
	BackgroundNoise &operator=(const BackgroundNoise &) = delete;

	void Reset();
	/** Learns from the newest 256 samples; true when a model was saved. */
	bool Update(const AudioMultiVector &sync_buffer);
	/** Writes @p num_noise_samples into buffer[8 ..] (buffer[0..7]
	 * receive the filter history). At most 750 samples. */
	void GenerateBackgroundNoise(const int16_t *random_vector,
				     size_t channel, int mute_slope,
				     bool too_many_expands,
				     size_t num_noise_samples, int16_t *buffer);

	// Normal::Process compares this with the mean energy per sample of the decoded block to choose
	// the gain it starts from after concealment, so the two must stay on the same scale.
	int32_t Energy(size_t channel) const;
	void SetMuteFactor(size_t channel, int16_t value);
	int16_t MuteFactor(size_t channel) const;
	const int16_t *Filter(size_t channel) const;
	const int16_t *FilterState(size_t channel) const;
	void SetFilterState(size_t channel, const int16_t *input,
			    size_t length);
	int16_t Scale(size_t channel) const;
	int16_t ScaleShift(size_t channel) const;
	size_t NumChannels() const
	{
		return num_channels_;
	}
	bool initialized() const
	{
		return initialized_;
	}

      private:
	static constexpr int32_t kThresholdIncrement = 229;
	static constexpr size_t kVecLen = 256;
	static constexpr size_t kResidualLength = 64;

	// The constructor runs Reset, so elements of a newly allocated array start in the same state
	// as ones that are reset later.
	struct ChannelParameters {
		ChannelParameters()
		{
			Reset();
		}
		void Reset();
		int32_t energy;
		int32_t max_energy;
		int32_t energy_update_threshold;
		int32_t low_energy_update_threshold;
		int16_t filter_state[kMaxLpcOrder];
		// Order 8 needs nine coefficients: the leading one, plus one for each of the eight past
		// samples kept in filter_state.
		int16_t filter[kMaxLpcOrder + 1];
		int16_t mute_factor;
		int16_t scale;
		int16_t scale_shift;
	};

	void IncrementEnergyThreshold(size_t channel, int32_t sample_energy);
	void SaveParameters(size_t channel, const int16_t *lpc_coefficients,
			    const int16_t *filter_state, int32_t sample_energy,
			    int32_t residual_energy);

	size_t num_channels_;
	std::unique_ptr<ChannelParameters[]> channel_parameters_;
	bool initialized_ = false;
};

class Expand
{
      public:
	Expand(BackgroundNoise *background_noise, SyncBuffer *sync_buffer,
	       RandomNoise *random_noise, StatisticsCalculator *statistics,
	       int fs, size_t num_channels);
	// Virtual because ExpandFactory::Create hands out an Expand pointer that may refer to a
	// derived object.
	virtual ~Expand();
	Expand(const Expand &) = delete;
	Expand &operator=(const Expand &) = delete;

	virtual void Reset();
	/** One concealment period into @p output; returns 0. */
	virtual int Process(AudioMultiVector *output);
	// Changes how the next Process call behaves, so it has to come before that call.
	// Normal::Process then calls Reset once it has its concealment period.
	virtual void SetParametersForNormalAfterExpand();
	// The counterpart for joining: Merge::GetExpandedSignal calls it just before the Process call
	// whose output it repeats as the continuation.
	virtual void SetParametersForMergeAfterExpand();
	virtual size_t overlap_length() const
	{
		return overlap_length_;
	}
	/* Names used by the rest of the buffer. */
	void PrepareNormalAfterConcealment()
	{
		// Forwards to the virtual method, so an override in a derived class is reached through
		// this name too.
		SetParametersForNormalAfterExpand();
	}
	void PrepareMergeAfterConcealment()
	{
		SetParametersForMergeAfterExpand();
	}

	bool Muted() const;
	// The gain is in Q14, where 16384 means 1.0. Merge and Normal use it as a lower bound for the
	// gain at which decoded audio starts. The channel index is not checked.
	int16_t MuteFactor(size_t channel) const
	{
		return channel_parameters_[channel].mute_factor;
	}
	// Merge bounds its lag search with this value. At 8 kHz a max_lag_ of 100 gives 100 / 2 + 1 =
	// 51 candidates, before the cap set by its correlation buffer.
	size_t max_lag() const
	{
		return max_lag_;
	}
	size_t Channels() const
	{
		return num_channels_;
	}
	/* Read by tests. */
	int current_lag_index() const
	{
		return current_lag_index_;
	}
	// The index is not checked and must lie in 0..kNumLags - 1, that is 0 to 2.
	size_t expand_lag(int i) const
	{
		return expand_lags_[i];
	}
	int consecutive_expands() const
	{
		return consecutive_expands_;
	}

      protected:
	static constexpr int kMaxConsecutiveExpands = 200;
	void GenerateRandomVector(int16_t seed_increment, size_t length,
				  int16_t *random_vector);
	void AnalyzeSignal(int16_t *random_vector);

	// These pointers are fixed at construction and held without a smart pointer, so the objects
	// must stay valid for as long as this one uses them.
	RandomNoise *const random_noise_;
	SyncBuffer *const sync_buffer_;
	bool first_expand_;
	const int fs_hz_;
	const size_t num_channels_;
	int consecutive_expands_;

      private:
	static constexpr size_t kUnvoicedLpcOrder = 6;
	static constexpr size_t kNumCorrelationCandidates = 3;
	static constexpr size_t kDistortionLength = 20;
	static constexpr size_t kLpcAnalysisLength = 160;
	static constexpr size_t kMaxSampleRate = 48000;
	static constexpr size_t kNumLags = 3;

	struct ChannelParameters {
		ChannelParameters();
		int16_t mute_factor;
		// One coefficient more than the filter order; ar_filter_state holds just the six past
		// samples.
		int16_t ar_filter[kUnvoicedLpcOrder + 1];
		int16_t ar_filter_state[kUnvoicedLpcOrder];
		int16_t ar_gain;
		int16_t ar_gain_scale;
		int16_t voice_mix_factor;
		int16_t current_voice_mix_factor;
		SampleRing expand_vector0;
		SampleRing expand_vector1;
		bool onset;
		int mute_slope;
	};

	int16_t Correlation(const int16_t *input, size_t input_length,
			    int16_t *output) const;
	void UpdateLagIndex();

	BackgroundNoise *const background_noise_;
	StatisticsCalculator *const statistics_;
	// Fixed at construction. Merge pads its correlation buffer by this length minus one on both
	// sides and has room for 29 there, so a value above 30 fails its check.
	const size_t overlap_length_;
	size_t max_lag_;
	size_t expand_lags_[kNumLags];
	int lag_index_direction_;
	int current_lag_index_;
	bool stop_muting_;
	size_t expand_duration_samples_;
	std::unique_ptr<ChannelParameters[]> channel_parameters_;
};

class ExpandFactory
{
      public:
	ExpandFactory() = default;
	virtual ~ExpandFactory() = default;
	// Virtual, so a derived factory can supply its own Expand subclass. The parameters mirror the
	// Expand constructor.
	virtual Expand *Create(BackgroundNoise *background_noise,
			       SyncBuffer *sync_buffer,
			       RandomNoise *random_noise,
			       StatisticsCalculator *statistics, int fs,
			       size_t num_channels) const;
};

} // namespace orkiv::neteq
