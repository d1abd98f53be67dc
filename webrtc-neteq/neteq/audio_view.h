/**
 * @file audio_view.h  Non-owning views of sample memory
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orkiv::neteq
{

/** Interleaved samples: samples_per_channel frames of num_channels each. */
template <typename T> struct InterleavedView {
	T *data = nullptr;
	size_t samples_per_channel = 0;
	size_t num_channels = 0;

	InterleavedView() = default;
	InterleavedView(T *d, size_t spc, size_t channels)
	    : data(d), samples_per_channel(spc), num_channels(channels)
	{
	}
	size_t size() const
	{
		return samples_per_channel * num_channels;
	}
	T &operator[](size_t i) const
	{
		return data[i];
	}
	std::span<T> AsSpan() const
	{
		return {data, size()};
	}
};

} // namespace orkiv::neteq
