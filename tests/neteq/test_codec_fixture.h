/**
 * @file test_codec_fixture.h  A linear-PCM test codec and its factory
 *
 * Payloads are big-endian 16-bit samples, interleaved. The format name is
 * "test-pcm"; the parameter "decoder_rate" makes the decoder run at a rate
 * other than the RTP clock rate. Also a frame with a chosen duration and
 * DTX flag, for buffer tests.
 */
#pragma once

#include "neteq/audio_decoder.h"
#include "neteq/audio_format.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace orkiv::neteq::test
{

class TestPcmDecoder : public AudioDecoder
{
      public:
	TestPcmDecoder(int sample_rate_hz, size_t channels)
	    : sample_rate_hz_(sample_rate_hz), channels_(channels)
	{
		++live_count;
	}
	~TestPcmDecoder() override
	{
		--live_count;
	}

	void Reset() override {}
	int PacketDuration(const uint8_t *encoded,
			   size_t encoded_len) const override
	{
		return static_cast<int>(encoded_len / (2 * channels_));
	}
	int SampleRateHz() const override
	{
		return sample_rate_hz_;
	}
	size_t Channels() const override
	{
		return channels_;
	}

	static inline std::atomic<int> live_count{0};

      protected:
	int DecodeFrame(const uint8_t *encoded, size_t encoded_len,
			int sample_rate_hz, int16_t *decoded,
			SpeechType *speech_type) override;

      private:
	int sample_rate_hz_;
	size_t channels_;
};

class TestDecoderFactory : public AudioDecoderFactory
{
      public:
	std::vector<AudioCodecSpecRecord> GetSupportedDecoders() override;
	bool IsSupportedDecoder(const AudioFormatSpec &format) override;
	std::unique_ptr<AudioDecoder>
	Create(const Environment &env, const AudioFormatSpec &format,
	       std::optional<AudioCodecPairId> codec_pair_id) override;

	int created = 0;
};

/** A parsed frame with a fixed duration and DTX flag. */
class FakeFrame : public AudioDecoder::EncodedAudioFrame
{
      public:
	explicit FakeFrame(size_t duration, bool dtx = false)
	    : duration_(duration), dtx_(dtx)
	{
	}
	size_t Duration() const override
	{
		return duration_;
	}
	bool IsDtx() const override
	{
		return dtx_;
	}
	std::optional<DecodeResult>
	Decode(std::span<int16_t> decoded) const override
	{
		return DecodeResult{0, AudioDecoder::kSpeech};
	}

      private:
	size_t duration_;
	bool dtx_;
};

/** Big-endian 16-bit encoding of @p samples. */
std::vector<uint8_t> EncodePcm(const std::vector<int16_t> &samples);

} // namespace orkiv::neteq::test
