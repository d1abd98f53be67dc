/**
 * @file callrec_read.cpp  Reader of call recordings for tests
 *
 *   orkiv-callrec-read [--all] [--lax] [--wav DIR] PRIVATE_KEY.pem FILE
 *
 * Checks the header against the private key (X25519, PEM), opens chunk
 * after chunk (nonce = position, additional data = header) and prints one
 * JSON line per record, one per chunk and a summary line. --all keeps
 * trying the chunks after one that fails; --lax skips the checks of the
 * zero bytes and the key id (so that the chunks show what a changed
 * header does to them); --wav decodes the Opus records
 * of every sub-stream to DIR/sub<N>.wav.
 *
 * Exit status: 0 when every complete chunk opened, 2 when a chunk failed
 * authentication or held a malformed record, 1 for any other error.
 *
 * Written from the file layout alone: it shares no code with the writer.
 */
#include <map>
#include <string>
#include <vector>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <opus.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

namespace {

// Puts the value together byte by byte, so neither the alignment of p nor the byte order of the
// host matters: 10 27 00 00 gives 10000. The cast keeps the top byte from being shifted into the
// sign bit of an int.
uint32_t le32(const uint8_t *p)
{
	return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}

uint64_t le64(const uint8_t *p)
{
	return le32(p) | (uint64_t)le32(p + 4) << 32;
}

std::string hex(const uint8_t *p, size_t n)
{
	static const char d[] = "0123456789abcdef";
	std::string s;

	for (size_t i = 0; i < n; i++) {
		s += d[p[i] >> 4];
		s += d[p[i] & 15];
	}
	return s;
}

std::string jstr(const uint8_t *p, size_t n)
{
	std::string s = "\"";

	for (size_t i = 0; i < n; i++) {
		unsigned char c = p[i];
		char b[8];

		if (c == '"' || c == '\\') {
			s += '\\';
			s += (char)c;
		}
		else if (c < 0x20 || c >= 0x7f) {
			snprintf(b, sizeof(b), "\\u%04x", c);
			s += b;
		}
		else {
			s += (char)c;
		}
	}
	return s + "\"";
}

// Output of one sub-stream. The first record fixes rate and channels; bytes counts the PCM
// written, which the final header needs.
struct Wav {
	FILE *f = nullptr;
	OpusDecoder *dec = nullptr;
	uint32_t rate = 0;
	uint8_t ch = 0;
	uint32_t bytes = 0;
};

// Writes the 44-byte header at the start of the file. It is called twice: with 0 bytes to reserve
// the space, leaving the position where the samples begin, and at the end with the real size.
void wav_header(FILE *f, uint32_t rate, uint8_t ch, uint32_t bytes)
{
	uint8_t h[44];
	auto put32 = [&](int o, uint32_t v) {
		for (int i = 0; i < 4; i++)
			h[o + i] = (uint8_t)(v >> (8 * i));
	};

	memcpy(h, "RIFF", 4);
	// The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
	put32(4, 36 + bytes);
	memcpy(h + 8, "WAVEfmt ", 8);
	put32(16, 16);
	// Two 16-bit fields in one word: format 1 (PCM) in the low half, the channels in the high
	// half.
	put32(20, 1 | (uint32_t)ch << 16);
	put32(24, rate);
	put32(28, rate * ch * 2);
	put32(32, (uint32_t)(ch * 2) | 16u << 16);
	memcpy(h + 36, "data", 4);
	put32(40, bytes);
	fseek(f, 0, SEEK_SET);
	fwrite(h, 1, sizeof(h), f);
}

// State kept across the chunks: the open WAV files and whether an end record was seen. plaintext()
// splits a chunk into records, record() prints each one, and opus() also decodes the audio.
struct Reader {
	const char *wavdir = nullptr;
	std::map<int, Wav> wavs;
	bool end = false;

	// The payload is the rate (4 bytes), the channels (1 byte) and, from byte 8, the Opus packet.
	// The caller must make sure that n is at least 8, or n - 8 would wrap.
	void opus(uint8_t sub, const uint8_t *p, size_t n)
	{
		uint32_t rate = le32(p);
		uint8_t ch = p[4];
		Wav &w = wavs[sub];
		// 5760 samples are 120 ms at 48 kHz, the longest Opus packet, here for two channels.
		opus_int16 pcm[5760 * 2];
		int err;

		printf(",\"rate\":%u,\"ch\":%u,\"bytes\":%zu", rate, ch, n - 8);
		if (!wavdir)
			return;
		if (!w.f) {
			std::string path = std::string(wavdir) + "/sub" +
				std::to_string(sub) + ".wav";
			w.f = fopen(path.c_str(), "wb");
			w.dec = opus_decoder_create((opus_int32)rate, ch, &err);
			w.rate = rate;
			w.ch = ch;
			if (w.f)
				wav_header(w.f, rate, ch, 0);
		}
		// A WAV file has one format, so a record with another rate or channel count is listed but
		// not decoded.
		if (!w.f || !w.dec || rate != w.rate || ch != w.ch)
			return;
		int k = opus_decode(w.dec, p + 8, (opus_int32)(n - 8), pcm,
				    5760, 0);
		// k counts samples per channel: 960 in mono add 1920 bytes. A negative k is a decoding
		// error and adds nothing.
		if (k > 0) {
			fwrite(pcm, 2, (size_t)k * ch, w.f);
			w.bytes += (uint32_t)(k * ch * 2);
		}
	}

	/* one record; false when it is malformed */
	bool record(uint8_t kind, uint8_t sub, uint64_t t, const uint8_t *p,
		    size_t n)
	{
		printf("{\"kind\":%u,\"sub\":%u,\"t\":%llu,\"len\":%zu", kind,
		       sub, (unsigned long long)t, n);
		switch (kind) {
		case 1: case 5: case 7:
			// The payload has no terminator, so the precision limits what is printed. It is JSON
			// already and goes out unchanged.
			printf(",\"json\":%.*s", (int)n, (const char *)p);
			break;
		case 2:
			if (n < 8)
				return false;
			opus(sub, p, n);
			break;
		case 3:
			if (n < 12)
				return false;
			printf(",\"pt\":%u,\"marker\":%u,\"seq\":%u,"
			       "\"ts\":%u,\"ssrc\":%u", p[0], p[1],
			       p[2] | p[3] << 8, le32(p + 4), le32(p + 8));
			break;
		case 6: {
			float level;

			if (n != 16)
				return false;
			memcpy(&level, p + 12, 4);
			printf(",\"rate\":%u,\"ch\":%u,\"fmt\":%u,"
			       "\"samples\":%u,\"level\":%.2f", le32(p), p[4],
			       p[5], le32(p + 8), (double)level);
			break;
		}
		case 8:
			if (n < 4)
				return false;
			printf(",\"dir\":%u,\"text\":%s", le32(p),
			       jstr(p + 4, n - 4).c_str());
			break;
		case 9:
			if (n != 4)
				return false;
			printf(",\"count\":%u", le32(p));
			break;
		case 10:
			if (n < 8)
				return false;
			printf(",\"pt\":%u,\"marker\":%u,\"ts\":%u", p[0], p[1],
			       le32(p + 4));
			break;
		case 255:
			// Only noted for the summary; reading goes on.
			end = true;
			break;
		default:
			printf("}\n");
			return false;
		}
		printf("}\n");
		return true;
	}

	// Each record has a 16-byte header: kind at 0, sub-stream at 1, payload length at 4 and time
	// at 8. False means that the chunk does not divide exactly into well-formed records.
	bool plaintext(const uint8_t *p, size_t n)
	{
		size_t off = 0;

		while (off < n) {
			// This check must come first, as n - off - 16 below would wrap with fewer bytes left.
			if (n - off < 16)
				return false;
			uint32_t len = le32(p + off + 4);
			// Compares with what is left instead of adding len to the offset, so a huge length
			// can't overflow.
			if (len > n - off - 16)
				return false;
			if (!record(p[off], p[off + 1], le64(p + off + 8),
				    p + off + 16, len))
				return false;
			off += 16 + len;
		}
		// A chunk without any record counts as malformed.
		return n > 0;
	}

	~Reader()
	{
		for (auto &kv : wavs) {
			if (kv.second.f) {
				// The sizes are known only now, so the header is written again before the file is
				// closed.
				wav_header(kv.second.f, kv.second.rate,
					   kv.second.ch, kv.second.bytes);
				fclose(kv.second.f);
			}
			if (kv.second.dec)
				opus_decoder_destroy(kv.second.dec);
		}
	}
};

// Derives the key of the file: X25519 between the private key and the ephemeral public key in the
// header, then HKDF-SHA256 over the shared secret. False if any step fails.
bool file_key(uint8_t key[32], EVP_PKEY *priv, const uint8_t *hdr)
{
	uint8_t pub[32], secret[32], salt[64];
	size_t n = 32;
	bool ok = false;
	EVP_PKEY *eph = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, NULL,
						    hdr + 16, 32);
	EVP_PKEY_CTX *dc = EVP_PKEY_CTX_new(priv, NULL);
	EVP_KDF *kdf = EVP_KDF_fetch(NULL, "HKDF", NULL);
	EVP_KDF_CTX *kc = kdf ? EVP_KDF_CTX_new(kdf) : NULL;

	// The chain stops at the first failure. n is in turn the buffer size and the resulting length,
	// hence the check for 32 at the end.
	if (eph && dc && kc &&
	    EVP_PKEY_get_raw_public_key(priv, pub, &n) > 0 &&
	    EVP_PKEY_derive_init(dc) > 0 &&
	    EVP_PKEY_derive_set_peer(dc, eph) > 0 &&
	    EVP_PKEY_derive(dc, secret, &n) > 0 && n == 32) {
		OSSL_PARAM prm[5];

		// The order is part of the derivation: first the ephemeral key, then the recipient's.
		// Swapped, they give another key.
		memcpy(salt, hdr + 16, 32);
		memcpy(salt + 32, pub, 32);
		prm[0] = OSSL_PARAM_construct_utf8_string(
			OSSL_KDF_PARAM_DIGEST, (char *)"SHA256", 0);
		prm[1] = OSSL_PARAM_construct_octet_string(
			OSSL_KDF_PARAM_KEY, secret, 32);
		prm[2] = OSSL_PARAM_construct_octet_string(
			OSSL_KDF_PARAM_SALT, salt, 64);
		prm[3] = OSSL_PARAM_construct_octet_string(
			OSSL_KDF_PARAM_INFO, (void *)"or-kiv callrec v1", 17);
		prm[4] = OSSL_PARAM_construct_end();
		ok = EVP_KDF_derive(kc, key, 32, prm) > 0;
	}

	EVP_KDF_CTX_free(kc);
	EVP_KDF_free(kdf);
	EVP_PKEY_CTX_free(dc);
	EVP_PKEY_free(eph);
	return ok;
}

// Opens one chunk: n - 16 bytes of ciphertext, then a 16-byte tag. n must be at least 16, which
// main checks. out may be used only when this returns true.
bool open_chunk(const uint8_t key[32], uint64_t ix, const uint8_t *hdr,
		const uint8_t *ct, size_t n, std::vector<uint8_t> &out)
{
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	uint8_t nonce[12] = {0};
	int l = 0;
	bool ok;

	// The chunk number fills the first eight bytes, lowest first, and the last four stay zero:
	// chunk 258 starts 02 01. A chunk moved to another position therefore fails to open.
	for (int i = 0; i < 8; i++)
		nonce[i] = (uint8_t)(ix >> (8 * i));
	// The extra 16 bytes keep the buffer from being empty when a chunk is nothing but a tag; they
	// are cut off again below.
	out.resize(n - 16 + 16);
	// A NULL output makes the 48 header bytes additional data, so a changed header breaks every
	// chunk. The tag must be set before the final call, which checks it.
	ok = c && EVP_DecryptInit_ex(c, EVP_chacha20_poly1305(), NULL, key,
				     nonce) > 0 &&
		EVP_DecryptUpdate(c, NULL, &l, hdr, 48) > 0 &&
		EVP_DecryptUpdate(c, out.data(), &l, ct, (int)(n - 16)) > 0 &&
		EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, 16,
				    (void *)(ct + n - 16)) > 0 &&
		EVP_DecryptFinal_ex(c, out.data() + l, &l) > 0;
	out.resize(n - 16);
	EVP_CIPHER_CTX_free(c);
	return ok;
}

}

int main(int argc, char **argv)
{
	const char *keyfile = nullptr, *path = nullptr;
	bool all = false, lax = false;
	Reader rd;

	for (int i = 1; i < argc; i++) {
		if (!strcmp(argv[i], "--all"))
			all = true;
		else if (!strcmp(argv[i], "--lax"))
			lax = true;
		else if (!strcmp(argv[i], "--wav") && i + 1 < argc)
			rd.wavdir = argv[++i];
		else if (!keyfile)
			keyfile = argv[i];
		else
			path = argv[i];
	}
	if (!keyfile || !path) {
		fprintf(stderr, "usage: orkiv-callrec-read [--all] [--lax] [--wav DIR]"
			" PRIVATE_KEY.pem FILE\n");
		return 1;
	}

	FILE *kf = fopen(keyfile, "r");
	EVP_PKEY *priv = kf ? PEM_read_PrivateKey(kf, NULL, NULL, NULL) : NULL;
	if (kf)
		fclose(kf);
	FILE *f = fopen(path, "rb");
	if (!priv || !f) {
		fprintf(stderr, "cannot read the key or the file\n");
		return 1;
	}
	std::vector<uint8_t> data;
	uint8_t b[65536];
	size_t n;
	while ((n = fread(b, 1, sizeof(b), f)) > 0)
		data.insert(data.end(), b, b + n);
	fclose(f);

	uint8_t pub[32], md[32], key[32];
	size_t pl = 32;
	// The header has 48 bytes: 8 of magic, 8 of key id and 32 of ephemeral key. With --lax only
	// the six letters are compared.
	if (data.size() < 48 ||
	    memcmp(data.data(), "ORREC1\0\0", lax ? 6 : 8)) {
		printf("{\"error\":\"not a recording\"}\n");
		return 1;
	}
	EVP_PKEY_get_raw_public_key(priv, pub, &pl);
	SHA256(pub, 32, md);
	const uint8_t *hdr = data.data();
	printf("{\"header\":{\"key_id\":\"%s\",\"eph\":\"%s\"}}\n",
	       hex(hdr + 8, 8).c_str(), hex(hdr + 16, 32).c_str());
	// The key id is the first 8 bytes of the SHA-256 of the public key. The header is printed
	// before this check, so a mismatch still shows the id.
	if (memcmp(md, hdr + 8, 8) && !lax) {
		printf("{\"error\":\"key id\"}\n");
		return 1;
	}
	if (!file_key(key, priv, hdr)) {
		printf("{\"error\":\"key agreement\"}\n");
		return 1;
	}

	size_t off = 48;
	uint64_t ix = 0, opened = 0;
	bool failed = false, truncated = false;
	std::vector<uint8_t> pt;
	while (off < data.size()) {
		if (data.size() - off < 4) {
			truncated = true;
			break;
		}
		uint32_t len = le32(data.data() + off);
		// Less than a tag, or more than the file still holds: the next chunk can't be found from
		// here, so reading stops even with --all.
		if (len < 16 || len > data.size() - off - 4) {
			truncated = true;
			break;
		}
		bool ok = open_chunk(key, ix, hdr, data.data() + off + 4, len,
				     pt);
		if (ok)
			ok = rd.plaintext(pt.data(), pt.size());
		printf("{\"chunk\":%llu,\"ok\":%s,\"bytes\":%u}\n",
		       (unsigned long long)ix, ok ? "true" : "false",
		       len - 16);
		if (ok)
			opened++;
		else
			failed = true;
		off += 4 + (size_t)len;
		// Counts failed chunks too, so that with --all the nonces of the later ones still match
		// their positions.
		ix++;
		if (failed && !all)
			break;
	}

	printf("{\"summary\":{\"chunks\":%llu,\"opened\":%llu,\"end\":%s,"
	       "\"truncated\":%s,\"failed\":%s}}\n", (unsigned long long)ix,
	       (unsigned long long)opened, rd.end ? "true" : "false",
	       truncated ? "true" : "false", failed ? "true" : "false");
	OPENSSL_cleanse(key, sizeof(key));
	EVP_PKEY_free(priv);
	return failed ? 2 : 0;
}
