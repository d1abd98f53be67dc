/**
 * @file pcm_codecs.h  G.711 (mu-law and A-law) and 16-bit linear PCM
 *
 * Small decoders for the buffer's own tests, benchmarks and simulation,
 * and the matching encoders. Formats: "PCMU" and "PCMA" at 8000 Hz,
 * "L16" at any supported rate (big-endian samples).
 */
#pragma once

#include "neteq/audio_decoder.h"
#include "neteq/audio_format.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orkiv::neteq
{

uint8_t LinearToMuLaw(int16_t sample);
int16_t MuLawToLinear(uint8_t code);
uint8_t LinearToALaw(int16_t sample);
int16_t ALawToLinear(uint8_t code);

class PcmDecoder : public AudioDecoder
{
      public:
	enum class Kind { kMuLaw, kALaw, kLinear16 };
	PcmDecoder(Kind kind, int sample_rate_hz, size_t channels)
	    : kind_(kind), sample_rate_hz_(sample_rate_hz), channels_(channels)
	{
	}
	void Reset() override {}
	int PacketDuration(const uint8_t *encoded,
			   size_t encoded_len) const override;
	int SampleRateHz() const override
	{
		return sample_rate_hz_;
	}
	size_t Channels() const override
	{
		return channels_;
	}

      protected:
	int DecodeFrame(const uint8_t *encoded, size_t encoded_len,
			int sample_rate_hz, int16_t *decoded,
			SpeechType *speech_type) override;

      private:
	Kind kind_;
	int sample_rate_hz_;
	size_t channels_;
};

class PcmDecoderFactory : public AudioDecoderFactory
{
      public:
	std::vector<AudioCodecSpecRecord> GetSupportedDecoders() override;
	bool IsSupportedDecoder(const AudioFormatSpec &format) override;
	std::unique_ptr<AudioDecoder>
	Create(const Environment &env, const AudioFormatSpec &format,
	       std::optional<AudioCodecPairId> codec_pair_id) override;
};

/** Encodes @p samples in the format's payload layout. */
std::vector<uint8_t> EncodeMuLaw(const int16_t *samples, size_t n);
std::vector<uint8_t> EncodeALaw(const int16_t *samples, size_t n);
std::vector<uint8_t> EncodeL16(const int16_t *samples, size_t n);

} // namespace orkiv::neteq
