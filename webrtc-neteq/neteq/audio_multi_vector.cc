/**
 * @file audio_multi_vector.cc  Planar multi-channel audio
 */
#include "neteq/audio_multi_vector.h"

#include "base/checks.h"

#include <algorithm>

namespace orkiv::neteq
{

AudioMultiVector::AudioMultiVector(size_t num_channels)
    : AudioMultiVector(num_channels, 0)
{
}

AudioMultiVector::AudioMultiVector(size_t num_channels, size_t initial_size)
{
	NQ_CHECK_LE(num_channels, kMaxNumberOfAudioChannels);
	for (size_t i = 0; i < num_channels; i++)
		channels_.push_back(std::make_unique<SampleRing>(initial_size));
}

AudioMultiVector::~AudioMultiVector() = default;

// Channel 0 answers for all of them, which holds only while every ring has the same length. Code
// that edits a single ring through operator[] has to keep the lengths equal. With no channels the
// size is 0.
size_t AudioMultiVector::Size() const
{
	return channels_.empty() ? 0 : channels_[0]->Size();
}

void AudioMultiVector::Clear()
{
	for (auto &c : channels_)
		c->Clear();
}

void AudioMultiVector::FillZeros(size_t length)
{
	for (auto &c : channels_) {
		c->Clear();
		c->Extend(length);
	}
}

void AudioMultiVector::GrowTo(size_t length)
{
	size_t size = Size();
	// Growing only: a vector already at or above the length is left alone. The test also keeps the
	// unsigned subtraction below from wrapping.
	if (size >= length)
		return;
	for (auto &c : channels_)
		c->Extend(length - size);
}

void AudioMultiVector::CopyChannel(size_t from, size_t to)
{
	if (from >= Channels() || to >= Channels() || from == to)
		return;
	channels_[from]->CopyTo(channels_[to].get());
}

// Splits the input by channel through one scratch buffer, so each ring gets a single block append.
// The length counts samples over all channels: 7 samples for 2 channels give 3 per channel, and
// the last one is dropped.
void AudioMultiVector::AppendInterleaved(const int16_t *samples, size_t length)
{
	if (length == 0 || channels_.empty())
		return;
	size_t n = Channels();
	if (n == 1) {
		channels_[0]->PushBack(samples, length);
		return;
	}
	size_t per_channel = length / n;
	std::vector<int16_t> temp(per_channel);
	for (size_t ch = 0; ch < n; ch++) {
		for (size_t i = 0; i < per_channel; i++)
			temp[i] = samples[ch + i * n];
		channels_[ch]->PushBack(temp.data(), per_channel);
	}
}

void AudioMultiVector::PushBack(const AudioMultiVector &other)
{
	if (!SameShape(other))
		return;
	for (size_t ch = 0; ch < Channels(); ch++)
		channels_[ch]->PushBack(other[ch]);
}

void AudioMultiVector::AppendFrom(const AudioMultiVector &other, size_t index)
{
	/* An empty source has no last sample to clamp to. */
	if (!SameShape(other) || other.Empty())
		return;
	// An index past the end still appends one sample: with 100 samples in the source, index 120
	// becomes 99 and the length 1.
	index = std::min(index, other.Size() - 1);
	size_t length = other.Size() - index;
	for (size_t ch = 0; ch < Channels(); ch++)
		channels_[ch]->PushBack(other[ch], length, index);
}

void AudioMultiVector::PopFront(size_t length)
{
	for (auto &c : channels_)
		c->PopFront(length);
}

void AudioMultiVector::PopBack(size_t length)
{
	for (auto &c : channels_)
		c->PopBack(length);
}

size_t AudioMultiVector::ReadInterleaved(size_t length,
					 int16_t *destination) const
{
	return ReadInterleavedAt(0, length, destination);
}

// Clamps the range instead of failing. With 100 samples per channel, start 90 and length 20 read
// 10 per channel, so a stereo vector writes and returns 20.
size_t AudioMultiVector::ReadInterleavedAt(size_t start_index, size_t length,
					   int16_t *destination) const
{
	if (channels_.empty())
		return 0;
	// The start is clamped first, so that the subtraction on the next line cannot wrap.
	start_index = std::min(start_index, Size());
	length = std::min(length, Size() - start_index);
	if (Channels() == 1) {
		channels_[0]->CopyTo(length, start_index, destination);
		return length;
	}
	size_t index = 0;
	for (size_t i = start_index; i < start_index + length; i++)
		for (size_t ch = 0; ch < Channels(); ch++)
			destination[index++] = (*channels_[ch])[i];
	return index;
}

size_t AudioMultiVector::ReadInterleavedTail(size_t length,
					     int16_t *destination) const
{
	length = std::min(length, Size());
	// After the clamp a request longer than the content starts at 0 and returns everything there
	// is.
	return ReadInterleavedAt(Size() - length, length, destination);
}

// All-or-nothing counterpart of the clamping read. The channel count of the view is not consulted:
// the loop writes Channels() samples per frame, so the destination needs room for that many.
bool AudioMultiVector::ReadInterleavedAt(
    size_t start_index, InterleavedView<int16_t> destination) const
{
	size_t spc = destination.samples_per_channel;
	// The start is compared before subtracting, since an unsigned difference would wrap for a
	// start past the end.
	if (channels_.empty() || Size() < start_index ||
	    Size() - start_index < spc)
		return false;
	if (Channels() == 1)
		return channels_[0]->CopyTo(
		    start_index, std::span<int16_t>(destination.data, spc));
	size_t index = 0;
	for (size_t i = start_index; i < start_index + spc; i++)
		for (size_t ch = 0; ch < Channels(); ch++)
			destination.data[index++] = (*channels_[ch])[i];
	return true;
}

void AudioMultiVector::Overwrite(const AudioMultiVector &other, size_t length,
				 size_t position)
{
	if (!SameShape(other))
		return;
	// Limits the copy to what the source holds, so a long request writes fewer samples.
	length = std::min(length, other.Size());
	for (size_t ch = 0; ch < Channels(); ch++)
		channels_[ch]->Overwrite(other[ch], length, position);
}

void AudioMultiVector::CrossFade(const AudioMultiVector &other,
				 size_t fade_length)
{
	if (!SameShape(other))
		return;
	for (size_t ch = 0; ch < Channels(); ch++)
		channels_[ch]->CrossFade(other[ch], fade_length);
}

void AudioMultiVector::CopyTo(AudioMultiVector *destination) const
{
	if (!destination || !SameShape(*destination))
		return;
	for (size_t ch = 0; ch < Channels(); ch++)
		channels_[ch]->CopyTo(&(*destination)[ch]);
}

} // namespace orkiv::neteq
