/**
 * @file sync_buffer.h  The playout buffer: a sliding window of fixed length
 *
 * Samples before the next index have been played; samples from it on are
 * future data. Appending pushes the same number of samples out at the
 * front, so the size stays what it was created with.
 */
#pragma once

#include "neteq/audio_multi_vector.h"

namespace orkiv::neteq
{

class SyncBuffer : public AudioMultiVector
{
      public:
	SyncBuffer(size_t channels, size_t length)
	    : AudioMultiVector(channels, length), next_index_(length)
	{
	}

	/** Appends @p other and drops as many samples from the front. */
	void PushBack(const AudioMultiVector &other) override;
	/** Appends interleaved samples and drops as many from the front. */
	void AppendInterleaved(const int16_t *samples, size_t length);

	void PrependZeros(size_t length)
	{
		ShiftInZeros(length, 0);
	}
	/** Zeros at @p position; the newest samples drop out at the back. */
	void ShiftInZeros(size_t length, size_t position);

	/** Overwrites without ever growing the buffer. */
	void OverwriteWithin(const AudioMultiVector &insert_this, size_t length,
			     size_t position);
	void OverwriteWithin(const AudioMultiVector &insert_this,
			     size_t position);

	size_t UnplayedLength() const
	{
		return Size() - next_index_;
	}
	/** The samples not played yet (same as UnplayedLength). */
	size_t FutureLength() const
	{
		return UnplayedLength();
	}

	/** Reads the view's length from the next index; false when short. */
	bool ReadNextInterleaved(InterleavedView<int16_t> destination);

	void AdvanceEndTimestamp(uint32_t increment)
	{
		end_timestamp_ += increment;
	}

	/** All zeros, everything counts as played. */
	void Flush();

	size_t next_index() const
	{
		return next_index_;
	}
	void set_next_index(size_t value);
	uint32_t end_timestamp() const
	{
		return end_timestamp_;
	}
	void set_end_timestamp(uint32_t value)
	{
		end_timestamp_ = value;
	}
	size_t dtmf_index() const
	{
		return dtmf_index_;
	}
	void set_dtmf_index(size_t value);

      private:
	void AfterAppend(size_t samples_added);

	size_t next_index_;
	uint32_t end_timestamp_ = 0;
	size_t dtmf_index_ = 0;
};

} // namespace orkiv::neteq
