/**
 * @file sync_buffer.cc  The playout buffer
 */
#include "neteq/sync_buffer.h"

#include <algorithm>

namespace orkiv::neteq
{

// Restores the fixed size and moves both indices so that they still point at the same samples. An
// index of 500 becomes 340 after 160 new samples; one whose sample was pushed out becomes 0.
void SyncBuffer::AfterAppend(size_t samples_added)
{
	PopFront(samples_added);
	next_index_ =
	    samples_added > next_index_ ? 0 : next_index_ - samples_added;
	dtmf_index_ -= std::min(dtmf_index_, samples_added);
}

void SyncBuffer::PushBack(const AudioMultiVector &other)
{
	if (!SameShape(other))
		return;
	size_t samples_added = other.Size();
	AudioMultiVector::PushBack(other);
	AfterAppend(samples_added);
}

void SyncBuffer::AppendInterleaved(const int16_t *samples, size_t length)
{
	// The growth is measured because the given length counts the samples of all channels together.
	size_t before = Size();
	AudioMultiVector::AppendInterleaved(samples, length);
	AfterAppend(Size() - before);
}

void SyncBuffer::ShiftInZeros(size_t length, size_t position)
{
	// The position is limited first, since the room left for the zeros depends on it.
	position = std::min(position, Size());
	length = std::min(length, Size() - position);
	PopBack(length);
	for (size_t ch = 0; ch < Channels(); ch++)
		channels_[ch]->InsertZeros(length, position);
	// An index at or behind the insertion moves along with its sample, at most to the end.
	if (next_index_ >= position)
		next_index_ = std::min(next_index_ + length, Size());
	// A DTMF index of 0 stays 0.
	if (dtmf_index_ > 0 && dtmf_index_ >= position)
		dtmf_index_ = std::min(dtmf_index_ + length, Size());
}

void SyncBuffer::OverwriteWithin(const AudioMultiVector &insert_this,
				 size_t length, size_t position)
{
	position = std::min(position, Size());
	length = std::min(length, Size() - position);
	AudioMultiVector::Overwrite(insert_this, length, position);
}

void SyncBuffer::OverwriteWithin(const AudioMultiVector &insert_this,
				 size_t position)
{
	OverwriteWithin(insert_this, insert_this.Size(), position);
}

bool SyncBuffer::ReadNextInterleaved(InterleavedView<int16_t> destination)
{
	// A failed read leaves the index unchanged.
	if (!ReadInterleavedAt(next_index_, destination))
		return false;
	next_index_ += destination.samples_per_channel;
	return true;
}

void SyncBuffer::Flush()
{
	size_t length = Size();
	FillZeros(length);
	next_index_ = length;
	end_timestamp_ = 0;
	dtmf_index_ = 0;
}

void SyncBuffer::set_next_index(size_t value)
{
	// An index beyond the end would make UnplayedLength() wrap.
	next_index_ = std::min(value, Size());
}

void SyncBuffer::set_dtmf_index(size_t value)
{
	dtmf_index_ = std::min(value, Size());
}

} // namespace orkiv::neteq
