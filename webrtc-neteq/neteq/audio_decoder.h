/**
 * @file audio_decoder.h  The decoder interface and its default behaviour
 *
 * A decoder parses payloads into encoded frames (by default one frame per
 * payload) and decodes them with a size guard. Concrete decoders supply
 * the codec-specific operations.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orkiv::neteq
{

class AudioDecoder
{
      public:
	enum SpeechType { kSpeech = 1, kComfortNoise = 2 };

	/** One parsed frame, decodable on its own. */
	class EncodedAudioFrame
	{
	      public:
		struct DecodeResult {
			size_t num_decoded_samples;
			SpeechType speech_type;
		};

		virtual ~EncodedAudioFrame() = default;
		/** Samples per channel; 0 when unknown. */
		virtual size_t Duration() const = 0;
		virtual bool IsDtx() const
		{
			return false;
		}
		/** Decodes into @p decoded; nullopt on a decoder error. */
		virtual std::optional<DecodeResult>
		Decode(std::span<int16_t> decoded) const = 0;
	};

	/** One element of a parse result. */
	struct ParseResult {
		ParseResult(uint32_t ts, int prio,
			    std::unique_ptr<EncodedAudioFrame> f)
		    : timestamp(ts), priority(prio), frame(std::move(f))
		{
		}
		uint32_t timestamp;
		/** 0 normal, 1 forward error correction, 2 deep redundancy. */
		int priority;
		std::unique_ptr<EncodedAudioFrame> frame;
	};

	AudioDecoder() = default;
	virtual ~AudioDecoder() = default;
	AudioDecoder(const AudioDecoder &) = delete;
	AudioDecoder &operator=(const AudioDecoder &) = delete;

	/** Splits @p payload into frames; by default one normal frame. */
	virtual std::vector<ParseResult>
	ParsePayload(std::vector<uint8_t> &&payload, uint32_t timestamp);

	/**
	 * Decodes one payload into at most @p max_decoded_bytes. Returns the
	 * sample count (all channels) or -1, without decoding, when the
	 * payload's declared duration does not fit.
	 */
	int Decode(const uint8_t *encoded, size_t encoded_len,
		   int sample_rate_hz, size_t max_decoded_bytes,
		   int16_t *decoded, SpeechType *speech_type);
	/** The same for redundant (forward error correction) data. */
	int DecodeRedundant(const uint8_t *encoded, size_t encoded_len,
			    int sample_rate_hz, size_t max_decoded_bytes,
			    int16_t *decoded, SpeechType *speech_type);

	virtual bool HasCodecPlc() const
	{
		return false;
	}
	/** Writes @p num_frames frames of codec concealment; returns samples.
	 */
	virtual size_t CodecPlc(size_t num_frames, int16_t *decoded)
	{
		return 0;
	}
	/** Appends concealment audio; nothing appended means none. */
	virtual void
	GenerateConcealment(size_t requested_samples_per_channel,
			    std::vector<int16_t> &concealment_audio)
	{
	}

	virtual void Reset() = 0;
	virtual int ErrorCode()
	{
		return 0;
	}
	/** Samples per channel in @p encoded; -1 when unknown. */
	virtual int PacketDuration(const uint8_t *encoded,
				   size_t encoded_len) const
	{
		return -1;
	}
	virtual int RedundantPacketDuration(const uint8_t *encoded,
					    size_t encoded_len) const
	{
		return -1;
	}
	virtual bool PacketHasFec(const uint8_t *encoded,
				  size_t encoded_len) const
	{
		return false;
	}
	virtual int SampleRateHz() const = 0;
	virtual size_t Channels() const = 0;

      protected:
	virtual int DecodeFrame(const uint8_t *encoded, size_t encoded_len,
				int sample_rate_hz, int16_t *decoded,
				SpeechType *speech_type) = 0;
	virtual int DecodeRedundantFrame(const uint8_t *encoded,
					 size_t encoded_len, int sample_rate_hz,
					 int16_t *decoded,
					 SpeechType *speech_type)
	{
		return DecodeFrame(encoded, encoded_len, sample_rate_hz,
				   decoded, speech_type);
	}
};

/** The default frame: the payload bytes and the decoder that parsed them. */
class OldStyleEncodedFrame : public AudioDecoder::EncodedAudioFrame
{
      public:
	OldStyleEncodedFrame(AudioDecoder *decoder,
			     std::vector<uint8_t> &&payload)
	    : decoder_(decoder), payload_(std::move(payload))
	{
	}

	size_t Duration() const override;
	std::optional<DecodeResult>
	Decode(std::span<int16_t> decoded) const override;

	const std::vector<uint8_t> &payload() const
	{
		return payload_;
	}

      private:
	AudioDecoder *const decoder_;
	const std::vector<uint8_t> payload_;
};

} // namespace orkiv::neteq
