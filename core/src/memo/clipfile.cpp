/**
 * @file clipfile.cpp  The clip file: an Opus stream (RFC 7845) of two
 *                     channels at 16 kHz in Ogg pages
 *
 * Writer: identification page, comment page, then one 20 ms packet per
 * 320 stereo frames (the last one padded with zeros), a page closed after
 * every 50 packets, earlier when its segment table would overflow, and
 * after the last packet (end of stream). Reader: the packets decoded back
 * into mono samples of one voice or of both.
 */
#include <algorithm>
#include <errno.h>
#include <memory>
#include <new>
#include <string.h>
#include <opus.h>
#include "memo/memo_int.h"


// Turns interleaved stereo samples into an Opus clip on disk, and such a clip back into mono
// samples. Writing goes from memo_write_clip through write_headers to write_audio, which share the
// serial number and hand on the page sequence, so the headers must come first. Reading loads the
// whole file, splits it into packets, takes the pre-skip from the first and decodes from the third
// on. Pre-skip and granule positions count in 48 kHz units while the samples run at 16 kHz, hence
// the factor of 3 in both directions.
enum {
	CHANNELS = 2,
	PACKET_FRAMES = 320,       /* 20 ms at 16 kHz */
	BITRATE = 32000,           /* [bit/s] */
	PACKET_MAX = 1500,         /* [bytes] */
	// Equals 120 ms at 16 kHz, the longest duration one Opus packet can carry.
	DECODE_MAX = 1920,         /* samples per channel of one packet */
	FILE_MAX = 4 << 20,        /* largest clip file read [bytes] */
	OUTPUT_MAX = 16000 * 120,  /* most samples read back (2 min) */
	HEAD_LEN = 19,
};

struct enc_del {
	void operator()(OpusEncoder *e) const { opus_encoder_destroy(e); }
};

struct dec_del {
	void operator()(OpusDecoder *d) const { opus_decoder_destroy(d); }
};


// Stores the low byte first whatever the host order, as Opus headers require: 0x1234 becomes 34
// 12.
static void put16(uint8_t *p, uint16_t v)
{
	p[0] = (uint8_t)v;
	p[1] = (uint8_t)(v >> 8);
}


static void put32(uint8_t *p, uint32_t v)
{
	put16(p, (uint16_t)v);
	put16(p + 2, (uint16_t)(v >> 16));
}


static int write_headers(FILE *f, uint16_t preskip, uint32_t serial,
			 uint32_t *seq)
{
	struct memo_page pg{};
	uint8_t head[HEAD_LEN], tags[22];
	int err;

	memcpy(head, "OpusHead", 8);
	head[8] = 1;
	head[9] = CHANNELS;
	put16(head + 10, preskip);
	// Only tells the input rate; it does not change the 48 kHz units of the pre-skip and granule
	// positions.
	put32(head + 12, MEMO_RATE);
	put16(head + 16, 0);
	head[18] = 0;

	memcpy(tags, "OpusTags", 8);
	put32(tags + 8, 6);
	memcpy(tags + 12, "or-kiv", 6);
	put32(tags + 18, 0);

	memo_page_add(&pg, head, sizeof(head));
	err = memo_page_write(f, &pg, OGG_BOS, 0, serial, seq);
	memo_page_add(&pg, tags, sizeof(tags));
	err |= memo_page_write(f, &pg, 0, 0, serial, seq);

	return err ? EIO : 0;
}


static int write_audio(FILE *f, OpusEncoder *enc, const int16_t *sampv,
		       size_t framec, uint16_t preskip, uint32_t serial,
		       uint32_t *seq)
{
	// Rounds up so that a short tail gets its own packet: 500 frames give 2 packets, the second
	// with 180 real frames and 140 of silence.
	const size_t packetc = (framec + PACKET_FRAMES - 1) / PACKET_FRAMES;
	struct memo_ogg_writer w{};
	int16_t block[PACKET_FRAMES * CHANNELS];
	uint8_t pkt[PACKET_MAX];
	int err = 0;

	w.f = f;
	w.serial = serial;
	w.seq = *seq;

	for (size_t k = 0; k < packetc && !err; k++) {
		const size_t at = k * PACKET_FRAMES;
		const size_t real = std::min<size_t>(framec - at,
						     PACKET_FRAMES);
		int n;

		memset(block, 0, sizeof(block));
		memcpy(block, sampv + at * CHANNELS,
		       real * CHANNELS * sizeof(int16_t));

		n = opus_encode(enc, block, PACKET_FRAMES, pkt, sizeof(pkt));
		if (n <= 0)
			return EINVAL;

		// The granule position counts real frames only, so the padding lies past the stated end
		// and players can trim it. For 500 frames the two packets get preskip + 960 and preskip +
		// 1500.
		err = memo_ogg_packet(&w, pkt, (size_t)n,
					preskip + 3ull * (at + real),
					k + 1 == packetc);
	}

	*seq = w.seq;
	return err;
}


int memo_write_clip(const char *path, const int16_t *sampv, size_t framec)
{
	std::unique_ptr<OpusEncoder, enc_del> enc;
	opus_int32 lookahead = 0;
	uint32_t seq = 0, serial;
	int oerr = 0, err;
	FILE *f;

	if (!path || !sampv || !framec)
		return EINVAL;

	memo_ogg_crc_init();

	// The encoder is set up before the file is opened, so a failure here does not truncate an
	// existing file.
	enc.reset(opus_encoder_create(MEMO_RATE, CHANNELS,
				      OPUS_APPLICATION_VOIP, &oerr));
	if (!enc || oerr != OPUS_OK)
		return EINVAL;
	if (opus_encoder_ctl(enc.get(), OPUS_SET_BITRATE(BITRATE)) !=
	    OPUS_OK ||
	    opus_encoder_ctl(enc.get(), OPUS_GET_LOOKAHEAD(&lookahead)) !=
	    OPUS_OK)
		return EINVAL;

	f = fopen(path, "wb");
	if (!f)
		return errno ? errno : EIO;

	serial = rand_u32();
	err = write_headers(f, (uint16_t)(lookahead * 3), serial, &seq);
	if (!err)
		err = write_audio(f, enc.get(), sampv, framec,
				  (uint16_t)(lookahead * 3), serial, &seq);

	// fclose stands first in the test so that it runs even after an error; its result counts
	// because buffered data may fail to reach the disk only here.
	if (fclose(f) && !err)
		err = EIO;
	if (err)
		(void)remove(path);

	return err;
}


static int read_file(const char *path, std::string &buf)
{
	char chunk[16384];
	size_t n;
	FILE *f = fopen(path, "rb");

	if (!f)
		return errno ? errno : EIO;

	while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0) {
		if (buf.size() + n > FILE_MAX) {
			fclose(f);
			return EBADMSG;
		}
		buf.append(chunk, n);
	}

	// fread returns 0 at the end of the file and on an error alike; the error flag has to be read
	// before fclose.
	n = ferror(f);
	fclose(f);

	return n ? EIO : 0;
}


/* The identification packet: magic, version 1..15 and the pre-skip */
static int opus_head(const std::string &p, unsigned *preskip)
{
	const uint8_t *b = (const uint8_t *)p.data();

	if (p.size() < HEAD_LEN || memcmp(b, "OpusHead", 8))
		return EBADMSG;

	*preskip = (unsigned)(b[10] | b[11] << 8);
	return 0;
}


static int decode_all(const std::vector<std::string> &packets,
		      unsigned drop, const char *voices,
		      std::vector<int16_t> &out)
{
	std::unique_ptr<OpusDecoder, dec_del> dec;
	const int side = !str_cmp(voices, "me") ? 0 :
			 !str_cmp(voices, "them") ? 1 : 2;
	int16_t pcm[DECODE_MAX * CHANNELS];
	int oerr = 0;

	dec.reset(opus_decoder_create(MEMO_RATE, CHANNELS, &oerr));
	if (!dec || oerr != OPUS_OK)
		return ENOMEM;

	for (size_t k = 2; k < packets.size(); k++) {
		const std::string &p = packets[k];
		int n = opus_decode(dec.get(), (const uint8_t *)p.data(),
				    (opus_int32)p.size(), pcm, DECODE_MAX, 0);
		if (n < 0)
			return EBADMSG;

		for (int i = 0; i < n; i++) {
			int l = pcm[2 * i], r = pcm[2 * i + 1];
			// The count runs on across packets: a pre-skip of 312 arrives here as 104 and removes
			// the first 104 decoded samples.
			if (drop) {
				--drop;
				continue;
			}
			if (out.size() >= OUTPUT_MAX)
				return EBADMSG;
			out.push_back((int16_t)(side == 0 ? l : side == 1 ?
						r : (l + r) / 2));
		}
	}

	return 0;
}


int memo_read_clip(const char *path, const char *voices,
		   std::vector<int16_t> &out)
{
	std::vector<std::string> packets;
	std::string buf;
	unsigned preskip = 0;
	int err;

	out.clear();
	if (!path)
		return EINVAL;

	try {
		err = read_file(path, buf);
		if (err)
			return err;

		err = memo_ogg_packets((const uint8_t *)buf.data(), buf.size(),
				  packets);
		if (err)
			return err;

		// Two header packets and at least one audio packet.
		if (packets.size() < 3)
			return EBADMSG;

		err = opus_head(packets[0], &preskip);
		if (err)
			return err;

		err = decode_all(packets, preskip / 3, voices, out);
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}

	// decode_all may have stored samples before it failed, so a partial clip is discarded.
	if (err)
		out.clear();

	return err;
}
