/**
 * @file pcm_codecs.cc  G.711 and 16-bit linear PCM
 */
#include "neteq/pcm_codecs.h"

#include <algorithm>

namespace orkiv::neteq
{

namespace
{
// Converts between 16-bit samples and G.711 or big-endian linear bytes, each sample on its own, so
// the decoder has no state to reset. The factory checks a format and picks the Kind from its name;
// PcmDecoder then uses that kind for the bytes per sample and for the conversion.
constexpr int kMuLawBias = 0x84;
// 32635 plus the bias of 132 is 32767, so the biased value still fits in 15 bits.
constexpr int kMuLawClip = 32635;
} // namespace

uint8_t LinearToMuLaw(int16_t sample)
{
	// Widening to int lets -32768 be negated without overflow.
	int s = sample;
	int sign = (s >> 8) & 0x80;
	if (sign)
		s = -s;
	if (s > kMuLawClip)
		s = kMuLawClip;
	// The bias sets bit 7 or a higher one, which gives the exponent: 1000 becomes 1132 with top
	// bit 10, so exponent 3, mantissa 1 and code 0xCE.
	s += kMuLawBias;
	int exponent = 7;
	for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1)
		exponent--;
	int mantissa = (s >> (exponent + 3)) & 0x0F;
	return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

int16_t MuLawToLinear(uint8_t code)
{
	code = static_cast<uint8_t>(~code);
	int sign = code & 0x80;
	int exponent = (code >> 4) & 0x07;
	int mantissa = code & 0x0F;
	// Undoes the bias after scaling: code 0xCE gives ((8 + 132) << 3) - 132 = 988 for the original
	// 1000.
	int sample = (((mantissa << 3) + kMuLawBias) << exponent) - kMuLawBias;
	return static_cast<int16_t>(sign ? -sample : sample);
}

uint8_t LinearToALaw(int16_t sample)
{
	int s = sample;
	// Unlike mu-law, a set sign bit means non-negative here. Negative values map through -s - 1,
	// so -1 becomes 0 and -32768 becomes 32767.
	int sign = s >= 0 ? 0x80 : 0;
	if (!sign)
		s = -s - 1;
	if (s > 32767)
		s = 32767;
	int exponent;
	int mantissa;
	if (s < 256) {
		exponent = 0;
		mantissa = s >> 4;
	} else {
		exponent = 1;
		// For 1000, v starts at 3 and halves once, giving exponent 2 and mantissa 15.
		for (int v = s >> 8; v > 1 && exponent < 7; v >>= 1)
			exponent++;
		mantissa = (s >> (exponent + 3)) & 0x0F;
	}
	return static_cast<uint8_t>((sign | (exponent << 4) | mantissa) ^ 0x55);
}

int16_t ALawToLinear(uint8_t code)
{
	code ^= 0x55;
	int sign = code & 0x80;
	int exponent = (code >> 4) & 0x07;
	int mantissa = code & 0x0F;
	int sample;
	// The added 8 is half a step, so decoding lands mid-interval: 0 comes back as 8, and 1000 as
	// 1008.
	if (exponent == 0)
		sample = (mantissa << 4) + 8;
	else
		sample = ((mantissa << 4) + 0x108) << (exponent - 1);
	return static_cast<int16_t>(sign ? sample : -sample);
}

int PcmDecoder::PacketDuration(const uint8_t *, size_t encoded_len) const
{
	// The duration is per channel, while DecodeFrame returns the total: 320 bytes of stereo L16
	// give 80 here and 160 there.
	size_t bytes_per_sample = kind_ == Kind::kLinear16 ? 2 : 1;
	return static_cast<int>(encoded_len / (bytes_per_sample * channels_));
}

int PcmDecoder::DecodeFrame(const uint8_t *encoded, size_t encoded_len,
			    int, int16_t *decoded, SpeechType *speech_type)
{
	*speech_type = kSpeech;
	size_t n;
	switch (kind_) {
	case Kind::kMuLaw:
		// Rounds down to whole frames over all channels: 161 stereo bytes decode as 160.
		n = encoded_len / channels_ * channels_;
		for (size_t i = 0; i < n; i++)
			decoded[i] = MuLawToLinear(encoded[i]);
		break;
	case Kind::kALaw:
		n = encoded_len / channels_ * channels_;
		for (size_t i = 0; i < n; i++)
			decoded[i] = ALawToLinear(encoded[i]);
		break;
	default:
		n = encoded_len / (2 * channels_) * channels_;
		for (size_t i = 0; i < n; i++)
			decoded[i] = static_cast<int16_t>(
			    (encoded[2 * i] << 8) | encoded[2 * i + 1]);
	}
	return static_cast<int>(n);
}

std::vector<AudioCodecSpecRecord> PcmDecoderFactory::GetSupportedDecoders()
{
	return {{AudioFormatSpec("PCMU", 8000, 1),
		 AudioCodecInfoRecord(8000, 1, 64000)},
		{AudioFormatSpec("PCMA", 8000, 1),
		 AudioCodecInfoRecord(8000, 1, 64000)},
		{AudioFormatSpec("L16", 48000, 1),
		 AudioCodecInfoRecord(48000, 1, 768000)}};
}

// Accepts more than GetSupportedDecoders lists, such as stereo and L16 at 16000 Hz.
bool PcmDecoderFactory::IsSupportedDecoder(const AudioFormatSpec &format)
{
	const int r = format.clockrate_hz;
	const bool rate_ok = r == 8000 || r == 16000 || r == 32000 || r == 48000;
	const bool channels_ok = format.num_channels >= 1 &&
				 format.num_channels <= 2;
	if (EqualsIgnoringCase(format.name, "PCMU") ||
	    EqualsIgnoringCase(format.name, "PCMA"))
		return r == 8000 && channels_ok;
	return EqualsIgnoringCase(format.name, "L16") && rate_ok && channels_ok;
}

std::unique_ptr<AudioDecoder>
PcmDecoderFactory::Create(const Environment &, const AudioFormatSpec &format,
			  std::optional<AudioCodecPairId>)
{
	if (!IsSupportedDecoder(format))
		return nullptr;
	// After the check above, L16 is the only name left when neither comparison matches.
	PcmDecoder::Kind kind = PcmDecoder::Kind::kLinear16;
	if (EqualsIgnoringCase(format.name, "PCMU"))
		kind = PcmDecoder::Kind::kMuLaw;
	else if (EqualsIgnoringCase(format.name, "PCMA"))
		kind = PcmDecoder::Kind::kALaw;
	return std::make_unique<PcmDecoder>(kind, format.clockrate_hz,
					    format.num_channels);
}

std::vector<uint8_t> EncodeMuLaw(const int16_t *samples, size_t n)
{
	std::vector<uint8_t> out(n);
	for (size_t i = 0; i < n; i++)
		out[i] = LinearToMuLaw(samples[i]);
	return out;
}

std::vector<uint8_t> EncodeALaw(const int16_t *samples, size_t n)
{
	std::vector<uint8_t> out(n);
	for (size_t i = 0; i < n; i++)
		out[i] = LinearToALaw(samples[i]);
	return out;
}

std::vector<uint8_t> EncodeL16(const int16_t *samples, size_t n)
{
	std::vector<uint8_t> out(2 * n);
	for (size_t i = 0; i < n; i++) {
		// The high byte goes first, as DecodeFrame expects: 0x1234 is stored as 0x12, 0x34.
		out[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(samples[i]) >> 8);
		out[2 * i + 1] = static_cast<uint8_t>(samples[i] & 0xff);
	}
	return out;
}

} // namespace orkiv::neteq
