/**
 * @file sample_ring.cc  One channel of 16-bit samples in a ring
 */
#include "neteq/sample_ring.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orkiv::neteq
{

namespace
{
constexpr size_t kDefaultInitialSize = 10;
}

SampleRing::SampleRing()
    : array_(new int16_t[kDefaultInitialSize + 1]),
      capacity_(kDefaultInitialSize + 1)
{
}

SampleRing::SampleRing(size_t initial_size)
    : array_(new int16_t[initial_size + 1]), capacity_(initial_size + 1),
      end_(initial_size)
{
	std::fill_n(array_.get(), initial_size, int16_t{0});
}

SampleRing::~SampleRing() = default;

void SampleRing::Reserve(size_t n)
{
	if (capacity_ > n)
		return;
	size_t length = Size();
	std::unique_ptr<int16_t[]> temp(new int16_t[n + 1]);
	CopyTo(length, 0, temp.get());
	array_ = std::move(temp);
	begin_ = 0;
	end_ = length;
	capacity_ = n + 1;
}

void SampleRing::CopyTo(SampleRing *other) const
{
	other->Reserve(Size());
	CopyTo(Size(), 0, other->array_.get());
	other->begin_ = 0;
	other->end_ = Size();
}

void SampleRing::CopyTo(size_t length, size_t position,
			int16_t *destination) const
{
	if (length == 0)
		return;
	position = std::min(position, Size());
	length = std::min(length, Size() - position);
	size_t copy_index = (begin_ + position) % capacity_;
	size_t first = std::min(length, capacity_ - copy_index);
	memcpy(destination, &array_[copy_index], first * sizeof(int16_t));
	if (first < length)
		memcpy(destination + first, &array_[0],
		       (length - first) * sizeof(int16_t));
}

bool SampleRing::CopyTo(size_t position, std::span<int16_t> destination) const
{
	if (position > Size() || Size() - position < destination.size())
		return false;
	CopyTo(destination.size(), position, destination.data());
	return true;
}

void SampleRing::WriteAt(size_t storage_index, const int16_t *samples,
			 size_t length)
{
	size_t first = std::min(length, capacity_ - storage_index);
	memcpy(&array_[storage_index], samples, first * sizeof(int16_t));
	if (first < length)
		memcpy(&array_[0], samples + first,
		       (length - first) * sizeof(int16_t));
}

void SampleRing::PushFront(const int16_t *samples, size_t length)
{
	if (length == 0)
		return;
	Reserve(Size() + length);
	begin_ = (begin_ + capacity_ - length) % capacity_;
	WriteAt(begin_, samples, length);
}

void SampleRing::PushBack(const int16_t *samples, size_t length)
{
	if (length == 0)
		return;
	Reserve(Size() + length);
	WriteAt(end_, samples, length);
	end_ = (end_ + length) % capacity_;
}

void SampleRing::PushBack(const SampleRing &other)
{
	PushBack(other, other.Size(), 0);
}

void SampleRing::PushBack(const SampleRing &other, size_t length,
			  size_t position)
{
	position = std::min(position, other.Size());
	length = std::min(length, other.Size() - position);
	if (length == 0)
		return;
	Reserve(Size() + length);
	/* Other's content in at most two contiguous pieces. */
	size_t start = (other.begin_ + position) % other.capacity_;
	size_t first = std::min(length, other.capacity_ - start);
	PushBack(&other.array_[start], first);
	if (first < length)
		PushBack(&other.array_[0], length - first);
}

void SampleRing::PopFront(size_t length)
{
	length = std::min(length, Size());
	begin_ = (begin_ + length) % capacity_;
}

void SampleRing::PopBack(size_t length)
{
	length = std::min(length, Size());
	end_ = (end_ + capacity_ - length) % capacity_;
}

void SampleRing::Extend(size_t extra_length)
{
	if (extra_length == 0)
		return;
	InsertZeros(extra_length, Size());
}

void SampleRing::InsertZeros(size_t length, size_t position)
{
	if (length == 0)
		return;
	position = std::min(position, Size());
	if (position <= Size() - position)
		InsertZerosByPushFront(length, position);
	else
		InsertZerosByPushBack(length, position);
}

void SampleRing::InsertZerosByPushBack(size_t length, size_t position)
{
	size_t move_chunk = Size() - position;
	std::vector<int16_t> saved(move_chunk);
	CopyTo(move_chunk, position, saved.data());
	PopBack(move_chunk);
	Reserve(Size() + length + move_chunk);
	size_t first = std::min(length, capacity_ - end_);
	std::fill_n(&array_[end_], first, int16_t{0});
	if (first < length)
		std::fill_n(&array_[0], length - first, int16_t{0});
	end_ = (end_ + length) % capacity_;
	PushBack(saved.data(), move_chunk);
}

void SampleRing::InsertZerosByPushFront(size_t length, size_t position)
{
	std::vector<int16_t> saved(position);
	CopyTo(position, 0, saved.data());
	PopFront(position);
	Reserve(Size() + length + position);
	size_t first = std::min(length, begin_);
	std::fill_n(&array_[begin_ - first], first, int16_t{0});
	if (first < length)
		std::fill_n(&array_[capacity_ - (length - first)],
			    length - first, int16_t{0});
	begin_ = (begin_ + capacity_ - length) % capacity_;
	PushFront(saved.data(), position);
}

void SampleRing::Overwrite(const int16_t *samples, size_t length,
			   size_t position)
{
	if (length == 0)
		return;
	position = std::min(position, Size());
	size_t new_size = std::max(Size(), position + length);
	Reserve(new_size);
	WriteAt((begin_ + position) % capacity_, samples, length);
	end_ = (begin_ + new_size) % capacity_;
}

void SampleRing::Overwrite(const SampleRing &other, size_t length,
			   size_t position)
{
	length = std::min(length, other.Size());
	if (length == 0)
		return;
	position = std::min(position, Size());
	Reserve(std::max(Size(), position + length));
	size_t start = other.begin_;
	size_t first = std::min(length, other.capacity_ - start);
	Overwrite(&other.array_[start], first, position);
	if (first < length)
		Overwrite(&other.array_[0], length - first, position + first);
}

void SampleRing::CrossFade(const SampleRing &other, size_t fade_length)
{
	fade_length = std::min({fade_length, Size(), other.Size()});
	if (fade_length > 0) {
		int alpha_step = 16384 / static_cast<int>(fade_length + 1);
		int alpha = 16384;
		size_t position = Size() - fade_length;
		for (size_t i = 0; i < fade_length; ++i) {
			alpha -= alpha_step;
			(*this)[position + i] = static_cast<int16_t>(
			    (alpha * (*this)[position + i] +
			     (16384 - alpha) * other[i] + 8192) >>
			    14);
		}
	}
	size_t rest = other.Size() - fade_length;
	if (rest > 0)
		PushBack(other, rest, fade_length);
}

void SampleRing::CrossFadeInto(SampleRing &target, size_t window) const
{
	size_t n = std::min({window, Size(), target.Size()});
	if (n == 0)
		return;
	int16_t step = static_cast<int16_t>(16384 / static_cast<int>(n));
	int16_t w = 0;
	for (size_t i = 0; i < n; i++) {
		w = static_cast<int16_t>(w + step);
		target[i] = static_cast<int16_t>(
		    ((*this)[i] * (16384 - w) + w * target[i] + 8192) >> 14);
	}
}

} // namespace orkiv::neteq
