/**
 * @file sample_ring.h  One channel of 16-bit samples in a ring
 *
 * The content runs from begin up to (not including) end, wrapping at the
 * capacity, which is always at least one more than the content. Growth is
 * to exactly the needed size plus one: a ring that has reached its working
 * size allocates nothing more.
 *
 * Positions and lengths are in samples; out-of-range values are clamped as
 * each operation says, never reported.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace orkiv::neteq
{

class SampleRing
{
      public:
	/** Empty, with room for 10 samples. */
	SampleRing();
	/** @p initial_size zero samples. */
	explicit SampleRing(size_t initial_size);
	virtual ~SampleRing();

	SampleRing(const SampleRing &) = delete;
	SampleRing &operator=(const SampleRing &) = delete;

	void Clear()
	{
		begin_ = end_ = 0;
	}

	/** Other becomes a copy of this content. */
	void CopyTo(SampleRing *other) const;
	/** Copies min(length, size - position) samples into @p destination. */
	void CopyTo(size_t length, size_t position, int16_t *destination) const;
	/** Copies exactly @p destination's length; false when too few samples.
	 */
	bool CopyTo(size_t position, std::span<int16_t> destination) const;

	void PushFront(const int16_t *samples, size_t length);
	void PushBack(const int16_t *samples, size_t length);
	void PushBack(const SampleRing &other);
	/** Appends @p length samples of @p other from its element @p position.
	 */
	void PushBack(const SampleRing &other, size_t length, size_t position);

	void PopFront(size_t length);
	void PopBack(size_t length);

	/** Appends @p extra_length zeros. */
	void Extend(size_t extra_length);

	void InsertZeros(size_t length, size_t position);

	void Overwrite(const int16_t *samples, size_t length, size_t position);
	/** Overwrites from @p other's first sample; length <= other's size. */
	void Overwrite(const SampleRing &other, size_t length, size_t position);

	/**
	 * Fades this ring's tail out into the head of @p other over
	 * min(fade_length, size, other size) samples, then appends the rest
	 * of @p other.
	 */
	void CrossFade(const SampleRing &other, size_t fade_length);

	/**
	 * Writes into @p target's first samples a fade from this ring's
	 * first samples (weight falling) to the target's (weight rising).
	 */
	void CrossFadeInto(SampleRing &target, size_t window) const;

	size_t Size() const
	{
		return (end_ + capacity_ - begin_) % capacity_;
	}
	bool Empty() const
	{
		return begin_ == end_;
	}
	size_t Capacity() const
	{
		return capacity_;
	}

	const int16_t &operator[](size_t index) const
	{
		return array_[(begin_ + index) % capacity_];
	}
	int16_t &operator[](size_t index)
	{
		return array_[(begin_ + index) % capacity_];
	}

	/** Grows the storage so that @p n samples fit. */
	void Reserve(size_t n);

      private:
	void InsertZerosByPushBack(size_t length, size_t position);
	void InsertZerosByPushFront(size_t length, size_t position);
	void WriteAt(size_t storage_index, const int16_t *samples,
		     size_t length);

	std::unique_ptr<int16_t[]> array_;
	size_t capacity_;
	size_t begin_ = 0;
	size_t end_ = 0;
};

/** Alias kept for readers used to the per-channel vector's other name. */
using AudioVector = SampleRing;

} // namespace orkiv::neteq
