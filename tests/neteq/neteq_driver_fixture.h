/**
 * @file neteq_driver_fixture.h  Drives a jitter buffer with packets and
 * 10 ms pulls, checking the output invariants on every pull
 */
#pragma once

#include "neteq/neteq.h"
#include "neteq/neteq_impl.h"
#include "neteq/pcm_codecs.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orkiv::neteq::test
{

/** A voiced test signal: harmonics of @p pitch_hz, deterministic. */
std::vector<int16_t> VoicedSignal(int rate_hz, size_t samples,
				  double pitch_hz = 200.0,
				  double amplitude = 6000.0,
				  size_t start_sample = 0);

/** Energy at @p freq_hz of @p x (Goertzel), normalised per sample. */
double Goertzel(const int16_t *x, size_t n, int rate_hz, double freq_hz);

class NetEqDriver
{
      public:
	explicit NetEqDriver(NetEqConfig config = NetEqConfig());

	NetEq &neteq()
	{
		return *neteq_;
	}
	NetEqImpl &impl()
	{
		return *static_cast<NetEqImpl *>(neteq_.get());
	}

	int Insert(uint8_t pt, uint16_t seq, uint32_t ts,
		   const std::vector<uint8_t> &payload, bool marker = false);
	/** Inserts 20 ms of PCMU of the voiced signal for packet @p index. */
	int InsertPcmu(uint32_t index, uint32_t ts_offset = 0);
	/** One pull; checks the size, rate and playout-timestamp rules. */
	int Pull();

	AudioFrame frame;
	std::vector<int16_t> output; /* every pulled sample, channel 0 */
	std::vector<NetEqOperation> operations;
	int pulls = 0;
	int failed_pulls = 0;
	int invariant_violations = 0;
	std::optional<uint32_t> last_playout_ts;
	std::vector<int16_t> source; /* the 8 kHz signal behind InsertPcmu */

      private:
	std::unique_ptr<NetEq> neteq_;
};

} // namespace orkiv::neteq::test
