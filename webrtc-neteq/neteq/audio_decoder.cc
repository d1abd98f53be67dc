/**
 * @file audio_decoder.cc  Default payload parsing and guarded decoding
 */
#include "neteq/audio_decoder.h"

#include "base/trace.h"

namespace orkiv::neteq
{

std::vector<AudioDecoder::ParseResult>
AudioDecoder::ParsePayload(std::vector<uint8_t> &&payload, uint32_t timestamp)
{
	std::vector<ParseResult> results;
	results.emplace_back(
	    timestamp, 0,
	    std::make_unique<OldStyleEncodedFrame>(this, std::move(payload)));
	return results;
}

int AudioDecoder::Decode(const uint8_t *encoded, size_t encoded_len,
			 int sample_rate_hz, size_t max_decoded_bytes,
			 int16_t *decoded, SpeechType *speech_type)
{
	NQ_TRACE_SCOPE("webrtc", "AudioDecoder::Decode");
	int duration = PacketDuration(encoded, encoded_len);
	if (duration >= 0 &&
	    static_cast<size_t>(duration) * Channels() * sizeof(int16_t) >
		max_decoded_bytes)
		return -1;
	return DecodeFrame(encoded, encoded_len, sample_rate_hz, decoded,
			   speech_type);
}

int AudioDecoder::DecodeRedundant(const uint8_t *encoded, size_t encoded_len,
				  int sample_rate_hz, size_t max_decoded_bytes,
				  int16_t *decoded, SpeechType *speech_type)
{
	NQ_TRACE_SCOPE("webrtc", "AudioDecoder::DecodeRedundant");
	int duration = RedundantPacketDuration(encoded, encoded_len);
	if (duration >= 0 &&
	    static_cast<size_t>(duration) * Channels() * sizeof(int16_t) >
		max_decoded_bytes)
		return -1;
	return DecodeRedundantFrame(encoded, encoded_len, sample_rate_hz,
				    decoded, speech_type);
}

size_t OldStyleEncodedFrame::Duration() const
{
	int ret = decoder_->PacketDuration(payload_.data(), payload_.size());
	return ret < 0 ? 0 : static_cast<size_t>(ret);
}

std::optional<AudioDecoder::EncodedAudioFrame::DecodeResult>
OldStyleEncodedFrame::Decode(std::span<int16_t> decoded) const
{
	auto speech_type = AudioDecoder::kSpeech;
	int ret = decoder_->Decode(
	    payload_.data(), payload_.size(), decoder_->SampleRateHz(),
	    decoded.size() * sizeof(int16_t), decoded.data(), &speech_type);
	if (ret < 0)
		return std::nullopt;
	return DecodeResult{static_cast<size_t>(ret), speech_type};
}

} // namespace orkiv::neteq
