/**
 * @file audio_multi_vector.h  Planar multi-channel audio
 *
 * One `SampleRing` per channel, all of the same size. Operations that take
 * another vector do nothing unless both have the same channel count.
 * Buffers exchanged with decoders and the output are interleaved.
 */
#pragma once

#include "neteq/audio_view.h"
#include "neteq/sample_ring.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orkiv::neteq
{

constexpr size_t kMaxNumberOfAudioChannels = 16;

class AudioMultiVector
{
      public:
	/** @p num_channels channels (at most 16; more is fatal). */
	explicit AudioMultiVector(size_t num_channels);
	AudioMultiVector(size_t num_channels, size_t initial_size);
	virtual ~AudioMultiVector();

	AudioMultiVector(const AudioMultiVector &) = delete;
	AudioMultiVector &operator=(const AudioMultiVector &) = delete;

	void Clear();
	/** Every channel becomes @p length zeros. */
	void FillZeros(size_t length);
	/** Pads every channel with zeros up to @p length. */
	void GrowTo(size_t length);
	/** Channel @p to becomes a copy of channel @p from. */
	void CopyChannel(size_t from, size_t to);

	/** Appends @p length interleaved samples (a partial frame is ignored).
	 */
	void AppendInterleaved(const int16_t *samples, size_t length);

	virtual void PushBack(const AudioMultiVector &other);

	/**
	 * Appends @p other's samples from @p index (clamped to its last
	 * sample) to its end; nothing when @p other is empty.
	 */
	void AppendFrom(const AudioMultiVector &other, size_t index);

	void PopFront(size_t length);
	void PopBack(size_t length);

	size_t ReadInterleaved(size_t length, int16_t *destination) const;
	/** Returns the number of samples written (all channels). */
	size_t ReadInterleavedAt(size_t start_index, size_t length,
				 int16_t *destination) const;
	/** The last @p length samples of every channel, interleaved. */
	size_t ReadInterleavedTail(size_t length, int16_t *destination) const;
	/** False (nothing written) when fewer samples than the view needs. */
	bool ReadInterleavedAt(size_t start_index,
			       InterleavedView<int16_t> destination) const;

	/** Every channel gets @p other's first samples at @p position. */
	void Overwrite(const AudioMultiVector &other, size_t length,
		       size_t position);
	void CrossFade(const AudioMultiVector &other, size_t fade_length);

	/** Makes @p destination a copy of this vector (same channel count). */
	void CopyTo(AudioMultiVector *destination) const;

	size_t Channels() const
	{
		return channels_.size();
	}
	size_t Size() const;
	bool Empty() const
	{
		return Size() == 0;
	}

	const SampleRing &operator[](size_t channel) const
	{
		return *channels_[channel];
	}
	SampleRing &operator[](size_t channel)
	{
		return *channels_[channel];
	}

      protected:
	bool SameShape(const AudioMultiVector &other) const
	{
		return Channels() >= 1 && other.Channels() == Channels();
	}

	std::vector<std::unique_ptr<SampleRing>> channels_;
};

} // namespace orkiv::neteq
