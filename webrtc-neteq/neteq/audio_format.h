/**
 * @file audio_format.h  Audio formats, codec information and the decoder
 * factory interface
 */
#pragma once

#include "base/environment.h"
#include "base/ref_count.h"
#include "neteq/audio_decoder.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orkiv::neteq
{

/** Codec name, RTP clock rate, channels and format parameters. */
struct AudioFormatSpec {
	using Parameters = std::map<std::string, std::string>;

	AudioFormatSpec() = default;
	AudioFormatSpec(std::string_view name, int clockrate_hz,
			size_t num_channels)
	    : name(name), clockrate_hz(clockrate_hz), num_channels(num_channels)
	{
	}
	AudioFormatSpec(std::string_view name, int clockrate_hz,
			size_t num_channels, Parameters param)
	    : name(name), clockrate_hz(clockrate_hz),
	      num_channels(num_channels), parameters(std::move(param))
	{
	}

	/** Names compare without regard to ASCII case; the rest exactly. */
	bool operator==(const AudioFormatSpec &o) const;
	bool operator!=(const AudioFormatSpec &o) const
	{
		return !(*this == o);
	}

	std::string name;
	int clockrate_hz = 0;
	size_t num_channels = 0;
	Parameters parameters;
};

/** ASCII case-insensitive equality. */
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

/** One supported decoder's properties. */
struct AudioCodecInfoRecord {
	AudioCodecInfoRecord(int sample_rate_hz, size_t num_channels,
			     int bitrate_bps)
	    : sample_rate_hz(sample_rate_hz), num_channels(num_channels),
	      default_bitrate_bps(bitrate_bps), min_bitrate_bps(bitrate_bps),
	      max_bitrate_bps(bitrate_bps)
	{
	}
	int sample_rate_hz;
	size_t num_channels;
	int default_bitrate_bps;
	int min_bitrate_bps;
	int max_bitrate_bps;
	bool allow_comfort_noise = true;
	bool supports_network_adaption = false;
};

struct AudioCodecSpecRecord {
	AudioFormatSpec format;
	AudioCodecInfoRecord info;
};

/** Identifies an encoder/decoder pair; unused here, always empty. */
using AudioCodecPairId = uint64_t;

/** Makes decoders for formats; shared by reference counting. */
class AudioDecoderFactory : public RefCountInterface
{
      public:
	virtual std::vector<AudioCodecSpecRecord> GetSupportedDecoders() = 0;
	virtual bool IsSupportedDecoder(const AudioFormatSpec &format) = 0;
	/** A new decoder, or nullptr when the format is not supported. */
	virtual std::unique_ptr<AudioDecoder>
	Create(const Environment &env, const AudioFormatSpec &format,
	       std::optional<AudioCodecPairId> codec_pair_id) = 0;
};

} // namespace orkiv::neteq
