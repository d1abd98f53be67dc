/**
 * @file g711.cpp  G.711 codecs PCMU and PCMA (8 kHz mono)
 */
#include <re.h>

#include "audio/aucodec.h"
#include "audio/g711.h"


// Converts between 16-bit linear samples and one-byte G.711 codes, and registers both laws as the
// codecs PCMU and PCMA. The sample functions keep no state, so packets can be coded in any order.
// The codec handlers only pick the law; two shared loops check the arguments and convert.
enum { G711_BIAS = 0x84, G711_CLIP = 32635 };


uint8_t g711_ulaw_enc(int16_t pcm)
{
	int v = pcm;
	int sign = (v >> 8) & 0x80;
	if (sign)
		v = -v;
	// Clipping comes before the bias so that the sum stays within 15 bits: 32635 + 132 = 32767.
	if (v > G711_CLIP)
		v = G711_CLIP;
	v += G711_BIAS;

	// The bias guarantees a set bit at 0x80 or above, so exp ends in 0..7. For pcm 1000, v is
	// 1132, exp 3 and mant 1; the inverted code is 0xCE, which decodes to 988.
	int exp = 7;
	for (int mask = 0x4000; (v & mask) == 0 && exp > 0; mask >>= 1)
		exp--;
	int mant = (v >> (exp + 3)) & 0x0f;

	return (uint8_t)~(sign | (exp << 4) | mant);
}


int16_t g711_ulaw_dec(uint8_t u)
{
	u = (uint8_t)~u;
	int sign = u & 0x80;
	int exp = (u >> 4) & 0x07;
	int mant = u & 0x0f;
	int v = (((mant << 3) + G711_BIAS) << exp) - G711_BIAS;

	return (int16_t)(sign ? -v : v);
}


uint8_t g711_alaw_enc(int16_t pcm)
{
	int v = pcm;
	int sign = 0x80;
	if (v < 0) {
		sign = 0;
		// Maps -1 to 0 and -32768 to 32767, so both signs share the range 0..32767.
		v = -v - 1;
	}
	if (v > 32767)
		v = 32767;

	int exp, mant;
	if (v < 256) {
		exp = 0;
		mant = v >> 4;
	}
	else {
		exp = 1;
		// For 1000 the loop stops at exp 2, mant is 15 and the code 0xFA; it decodes to 1008, the
		// middle of the step 992..1023.
		while (exp < 7 && v >= (256 << exp))
			exp++;
		mant = (v >> (exp + 3)) & 0x0f;
	}

	return (uint8_t)((sign | (exp << 4) | mant) ^ 0x55);
}


int16_t g711_alaw_dec(uint8_t a)
{
	a ^= 0x55;
	int sign = a & 0x80;
	int exp = (a >> 4) & 0x07;
	int mant = a & 0x0f;
	int v;

	if (exp == 0)
		v = (mant << 4) + 8;
	else
		v = ((mant << 4) + 0x108) << (exp - 1);

	return (int16_t)(sign ? v : -v);
}


static int enc_common(uint8_t *buf, size_t *len, enum aufmt fmt,
		      const void *sampv, size_t sampc, bool alaw)
{
	if (!buf || !len || !sampv)
		return EINVAL;
	// On entry *len is the room in bytes, one per sample; it is changed only on success.
	if (*len < sampc)
		return ENOMEM;
	if (fmt != AUFMT_S16LE)
		return ENOTSUP;

	const int16_t *p = (const int16_t *)sampv;
	for (size_t i = 0; i < sampc; i++)
		buf[i] = alaw ? g711_alaw_enc(p[i]) : g711_ulaw_enc(p[i]);

	*len = sampc;
	return 0;
}


static int dec_common(enum aufmt fmt, void *sampv, size_t *sampc,
		      const uint8_t *buf, size_t len, bool alaw)
{
	if (!sampv || !sampc || !buf)
		return EINVAL;
	// Here *sampc is the room in samples, not bytes.
	if (*sampc < len)
		return ENOMEM;
	if (fmt != AUFMT_S16LE)
		return ENOTSUP;

	int16_t *p = (int16_t *)sampv;
	for (size_t i = 0; i < len; i++)
		p[i] = alaw ? g711_alaw_dec(buf[i]) : g711_ulaw_dec(buf[i]);

	*sampc = len;
	return 0;
}


static int pcmu_encode(struct auenc_state *aes, bool *marker, uint8_t *buf,
		       size_t *len, enum aufmt fmt, const void *sampv,
		       size_t sampc)
{
	return enc_common(buf, len, fmt, sampv, sampc, false);
}


static int pcma_encode(struct auenc_state *aes, bool *marker, uint8_t *buf,
		       size_t *len, enum aufmt fmt, const void *sampv,
		       size_t sampc)
{
	return enc_common(buf, len, fmt, sampv, sampc, true);
}


static int pcmu_decode(struct audec_state *ads, enum aufmt fmt, void *sampv,
		       size_t *sampc, bool marker, const uint8_t *buf,
		       size_t len)
{
	return dec_common(fmt, sampv, sampc, buf, len, false);
}


static int pcma_decode(struct audec_state *ads, enum aufmt fmt, void *sampv,
		       size_t *sampc, bool marker, const uint8_t *buf,
		       size_t len)
{
	return dec_common(fmt, sampv, sampc, buf, len, true);
}


// "0" is the static RTP payload type of PCMU, as "8" is for PCMA.
static struct aucodec pcmu = {
	LE_INIT, "0", "PCMU", 8000, 8000, 1, 1, NULL,
	NULL, pcmu_encode, NULL, pcmu_decode, NULL, NULL, NULL
};

static struct aucodec pcma = {
	LE_INIT, "8", "PCMA", 8000, 8000, 1, 1, NULL,
	NULL, pcma_encode, NULL, pcma_decode, NULL, NULL, NULL
};


int g711_mod_init(void)
{
	aucodec_register(&pcmu);
	aucodec_register(&pcma);
	return 0;
}


void g711_mod_close(void)
{
	aucodec_unregister(&pcma);
	aucodec_unregister(&pcmu);
}
