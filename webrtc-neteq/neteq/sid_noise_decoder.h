/**
 * @file sid_noise_decoder.h  Comfort noise from silence descriptors
 *
 * The decoder database owns one while a comfort-noise payload type is
 * active. A descriptor sets the target level and spectral shape; every
 * generation moves the used values toward the targets and drives an
 * all-pole filter with scaled Gaussian noise.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace orkiv::neteq
{

class SidNoiseDecoder
{
      public:
	static constexpr size_t kMaxGenerate = 640;
	static constexpr size_t kCoefficients = 12;
	/** Level per dB step below full scale (94 entries). */
	static const int32_t kLevelTable[94];

	SidNoiseDecoder()
	{
		Reset();
	}
	/** Back to the state of a new decoder. */
	void Reset();
	/** Takes a new descriptor (at least one byte). */
	void UpdateSid(std::span<const uint8_t> sid);
	/** Fills @p out; false (nothing written) above 640 samples. */
	bool Generate(std::span<int16_t> out, bool new_period);

	/* State, readable by tests. */
	uint32_t seed;
	int32_t target_energy;
	int32_t energy;
	std::array<int16_t, 13> target_reflection;
	std::array<int16_t, 13> reflection;
	std::array<int16_t, 13> filter_state;
	std::array<int16_t, 13> filter_state_low;
	uint16_t order;
	int16_t target_scale;
	int16_t scale;
};

} // namespace orkiv::neteq
