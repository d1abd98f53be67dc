/**
 * @file nq_g711.cpp  The jitter buffer's G.711 decoder: one byte, one
 *                    16-bit sample at 8 kHz
 */
#include "audio/g711.h"

#include "nq_int.h"

namespace nqglue
{

int G711NqDecoder::DecodeFrame(const uint8_t *encoded, size_t len, int rate,
			       int16_t *decoded, SpeechType *type)
{
	(void)rate;
	for (size_t i = 0; i < len; i++)
		decoded[i] = alaw_ ? g711_alaw_dec(encoded[i])
				   : g711_ulaw_dec(encoded[i]);
	*type = kSpeech;
	return (int)len;
}

} // namespace nqglue
