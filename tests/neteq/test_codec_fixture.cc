/**
 * @file test_codec_fixture.cc  A linear-PCM test codec and its factory
 */
#include "test_codec_fixture.h"

#include <cstdlib>

namespace orkiv::neteq::test
{

int TestPcmDecoder::DecodeFrame(const uint8_t *encoded, size_t encoded_len,
				int sample_rate_hz, int16_t *decoded,
				SpeechType *speech_type)
{
	// Counts samples over all channels, unlike PacketDuration, which divides by the channel count.
	// An odd last byte is dropped: 5 bytes give 2 samples. The output needs room for encoded_len /
	// 2 samples.
	size_t n = encoded_len / 2;
	for (size_t i = 0; i < n; i++)
		decoded[i] = static_cast<int16_t>((encoded[2 * i] << 8) |
						  encoded[2 * i + 1]);
	*speech_type = kSpeech;
	return static_cast<int>(n);
}

std::vector<AudioCodecSpecRecord> TestDecoderFactory::GetSupportedDecoders()
{
	return {{AudioFormatSpec("test-pcm", 8000, 1),
		 AudioCodecInfoRecord(8000, 1, 128000)}};
}

bool TestDecoderFactory::IsSupportedDecoder(const AudioFormatSpec &format)
{
	return EqualsIgnoringCase(format.name, "test-pcm");
}

std::unique_ptr<AudioDecoder>
TestDecoderFactory::Create(const Environment &, const AudioFormatSpec &format,
			   std::optional<AudioCodecPairId>)
{
	if (!IsSupportedDecoder(format))
		return nullptr;
	int rate = format.clockrate_hz;
	auto it = format.parameters.find("decoder_rate");
	if (it != format.parameters.end())
		rate = atoi(it->second.c_str());
	// Counted after the format check, so refused formats do not show up in it.
	created++;
	// A format without a channel count becomes mono; zero would make PacketDuration divide by
	// zero.
	return std::make_unique<TestPcmDecoder>(
	    rate, format.num_channels == 0 ? 1 : format.num_channels);
}

std::vector<uint8_t> EncodePcm(const std::vector<int16_t> &samples)
{
	std::vector<uint8_t> out;
	for (int16_t s : samples) {
		// High byte first, the order DecodeFrame expects: -2 is 0xfffe and becomes ff, fe.
		out.push_back(
		    static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
		out.push_back(static_cast<uint8_t>(s & 0xff));
	}
	return out;
}

} // namespace orkiv::neteq::test
