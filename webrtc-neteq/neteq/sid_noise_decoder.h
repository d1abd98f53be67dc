/**
 * @file sid_noise_decoder.h  Decoder state of received comfort-noise
 * descriptions
 *
 * The decoder database owns one while a comfort-noise payload type is
 * active. This holds the state the comfort-noise generator keeps between
 * descriptors; the generator itself updates and reads it.
 */
#pragma once

#include <array>
#include <cstdint>

namespace orkiv::neteq
{

class SidNoiseDecoder
{
      public:
	SidNoiseDecoder()
	{
		Reset();
	}

	/** Back to the state of a new decoder. */
	void Reset()
	{
		seed = 7777;
		energy = 0;
		target_energy = 0;
		reflection.fill(0);
		target_reflection.fill(0);
		filter_state.fill(0);
		filter_state_low.fill(0);
		order = 0;
	}

	/* Generator state, shared with the comfort-noise generator. */
	uint32_t seed;
	int32_t energy;
	int32_t target_energy;
	std::array<int16_t, 13> reflection;
	std::array<int16_t, 13> target_reflection;
	std::array<int16_t, 12> filter_state;
	std::array<int16_t, 12> filter_state_low;
	int order;
};

} // namespace orkiv::neteq
