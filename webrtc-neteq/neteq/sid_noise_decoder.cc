/**
 * @file sid_noise_decoder.cc  Comfort noise from silence descriptors
 */
#include "neteq/sid_noise_decoder.h"

#include "base/checks.h"
#include "spl/signal_processing.h"

#include <algorithm>

namespace orkiv::neteq
{

const int32_t SidNoiseDecoder::kLevelTable[94] = {
	1081109975, 858756178, 682134279, 541838517, 430397633, 341876992,
	271562548, 215709799, 171344384, 136103682, 108110997, 85875618,
	68213428, 54183852, 43039763, 34187699, 27156255, 21570980,
	17134438, 13610368, 10811100, 8587562, 6821343, 5418385,
	4303976, 3418770, 2715625, 2157098, 1713444, 1361037,
	1081110, 858756, 682134, 541839, 430398, 341877,
	271563, 215710, 171344, 136104, 108111, 85876,
	68213, 54184, 43040, 34188, 27156, 21571,
	17134, 13610, 10811, 8588, 6821, 5418,
	4304, 3419, 2716, 2157, 1713, 1361,
	1081, 859, 682, 542, 430, 342,
	272, 216, 171, 136, 108, 86,
	68, 54, 43, 34, 27, 22,
	17, 14, 11, 9, 7, 5,
	4, 3, 3, 2, 2, 1,
	1, 1, 1, 1
};

void SidNoiseDecoder::Reset()
{
	seed = 7777;
	target_energy = 0;
	energy = 0;
	target_reflection.fill(0);
	reflection.fill(0);
	filter_state.fill(0);
	filter_state_low.fill(0);
	order = 5;
	target_scale = 0;
	scale = 0;
}

void SidNoiseDecoder::UpdateSid(std::span<const uint8_t> sid)
{
	if (sid.empty())
		return;
	size_t length = std::min<size_t>(sid.size(), kCoefficients + 1);
	order = static_cast<uint16_t>(length - 1);
	int32_t e = kLevelTable[std::min<int>(sid[0], 93)];
	e >>= 1;
	e += e >> 2;
	target_energy = e;
	if (order == kCoefficients) {
		for (size_t i = 0; i < kCoefficients; ++i)
			target_reflection[i] =
			    static_cast<int16_t>(sid[i + 1] << 8);
	} else {
		for (size_t i = 0; i < order; ++i)
			target_reflection[i] =
			    static_cast<int16_t>((sid[i + 1] - 127) * 256);
		for (size_t i = order; i < kCoefficients; ++i)
			target_reflection[i] = 0;
	}
}

bool SidNoiseDecoder::Generate(std::span<int16_t> out, bool new_period)
{
	const size_t n = out.size();
	if (n > kMaxGenerate)
		return false;
	int16_t beta, beta_complement;
	if (new_period) {
		scale = target_scale;
		beta = 19661;
		beta_complement = 13107;
	} else {
		beta = 26214;
		beta_complement = 6553;
	}
	int32_t s = ((scale * (beta >> 2)) >> 13) +
		    ((target_scale * (beta_complement >> 2)) >> 13);
	if (s < -32768 || s > 32767)
		FatalError(__FILE__, __LINE__,
			   "IsValueInRangeForNumericType<Dst>(value)");
	scale = static_cast<int16_t>(s);
	energy = (energy >> 1) + (target_energy >> 1);
	for (size_t i = 0; i < kCoefficients; ++i)
		reflection[i] = static_cast<int16_t>(
		    ((reflection[i] * beta) >> 15) +
		    ((target_reflection[i] * beta_complement) >> 15));

	/* Step-up recursion from reflection coefficients to a polynomial. */
	int16_t a[kCoefficients + 1] = {4096};
	int16_t any[kCoefficients + 1];
	a[1] = static_cast<int16_t>((reflection[0] + 4) >> 3);
	for (size_t m = 1; m < kCoefficients; ++m) {
		any[m + 1] = static_cast<int16_t>((reflection[m] + 4) >> 3);
		for (size_t i = 0; i < m; ++i)
			any[i + 1] = static_cast<int16_t>(
			    a[i + 1] +
			    ((a[m - i] * reflection[m] + 16384) >> 15));
		for (size_t i = 1; i <= m + 1; ++i)
			a[i] = any[i];
	}

	int32_t g = 8192;
	for (size_t i = 0; i < kCoefficients; ++i)
		g = (g * (32767 - ((reflection[i] * reflection[i]) >> 15))) >>
		    15;
	int32_t target_level = spl::Sqrt(energy);
	int16_t gs = static_cast<int16_t>(spl::Sqrt(g) << 6);
	gs = static_cast<int16_t>((gs * 3) >> 1);
	scale = static_cast<int16_t>((gs * target_level) >> 12);

	int16_t excitation[kMaxGenerate];
	int16_t low[kMaxGenerate];
	for (size_t i = 0; i < n; ++i)
		excitation[i] = static_cast<int16_t>(spl::RandN(&seed) >> 1);
	spl::ScaleVector(excitation, excitation, scale, n, 13);
	spl::FilterAR(a, kCoefficients + 1, excitation, n, filter_state.data(),
		      kCoefficients, filter_state_low.data(), kCoefficients,
		      out.data(), low, n);
	return true;
}

} // namespace orkiv::neteq
