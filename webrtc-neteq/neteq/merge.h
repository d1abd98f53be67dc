/**
 * @file merge.h  Joining decoded audio to concealment, and normal output
 */
#pragma once

#include "neteq/audio_multi_vector.h"
#include "neteq/expand.h"
#include "neteq/neteq_types.h"
#include "neteq/statistics_calculator.h"
#include "neteq/sync_buffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orkiv::neteq
{

class DecoderDatabase;

class Merge
{
      public:
	Merge(int fs_hz, size_t num_channels, Expand *expand,
	      SyncBuffer *sync_buffer);
	virtual ~Merge();
	Merge(const Merge &) = delete;
	Merge &operator=(const Merge &) = delete;

	/**
	 * Merges @p input_length interleaved samples with the concealment
	 * continuation into @p output (empty on entry). Returns the samples
	 * per channel added beyond what was borrowed from the playout buffer.
	 */
	virtual size_t Process(int16_t *input, size_t input_length,
			       AudioMultiVector *output);
	virtual size_t RequiredFutureSamples();

	/** Most samples borrowed from the playout buffer: 210 per 8 kHz. */
	size_t MaxBorrowed() const
	{
		return 210 * fs_mult_;
	}

      protected:
	const int fs_hz_;
	const size_t num_channels_;

      private:
	static constexpr int kMaxSampleRate = 48000;
	static constexpr size_t kExpandDownsampLength = 100;
	static constexpr size_t kInputDownsampLength = 40;
	static constexpr size_t kMaxCorrelationLength = 60;

	size_t GetExpandedSignal(size_t *old_length, size_t *expand_period);
	int16_t SignalScaling(const int16_t *input, size_t input_length,
			      const int16_t *expanded_signal) const;
	void Downsample(const int16_t *input, size_t input_length,
			const int16_t *expanded_signal,
			size_t expanded_length);
	size_t CorrelateAndSearch(size_t start_position, size_t input_length,
				  size_t expand_period) const;

	const int fs_mult_;
	const size_t timestamps_per_call_;
	Expand *expand_;
	SyncBuffer *sync_buffer_;
	int16_t expanded_downsampled_[kExpandDownsampLength];
	int16_t input_downsampled_[kInputDownsampLength];
	AudioMultiVector expanded_;
	AudioMultiVector expand_temp_;
	std::vector<int16_t> temp_data_;
	std::vector<int16_t> input_channel_;
	std::vector<int16_t> expanded_channel_;
};

class Normal
{
      public:
	Normal(int fs_hz, DecoderDatabase *decoder_database,
	       const BackgroundNoise &background_noise, Expand *expand,
	       StatisticsCalculator *statistics);
	virtual ~Normal();
	Normal(const Normal &) = delete;
	Normal &operator=(const Normal &) = delete;

	/** Appends the decoded samples to @p output; see the module notes. */
	int Process(const int16_t *input, size_t length, NetEqMode last_mode,
		    AudioMultiVector *output);

      private:
	int fs_hz_;
	DecoderDatabase *decoder_database_;
	const BackgroundNoise &background_noise_;
	Expand *expand_;
	const size_t samples_per_ms_;
	StatisticsCalculator *const statistics_;
	AudioMultiVector expanded_;
};

} // namespace orkiv::neteq
