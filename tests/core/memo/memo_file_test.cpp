/* The voice clip file: pages and checksums checked by libogg, the Opus
   headers, early page closes, opusinfo/opusdec as outside readers, the
   reader's voices and its refusal of damaged files */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include <ogg/ogg.h>
#include <opus.h>
#include <re.h>
#include "memo/memo_int.h"
#include "core_fixture.h"

namespace {

// One page as libogg sees it: packets counts those that end on the page, segments is the number of
// lacing values (at most 255), and granule is the raw position from the header.
struct Page {
	int bos, eos, packets, segments;
	int64_t granule;
	uint32_t crc;
	bool crc_ok;
};

struct Walk {
	std::vector<Page> pages;
	std::vector<std::string> packets;
	int bad = 0;   /* pages libogg refused (checksum or framing) */
};

/* Every page through libogg's sync layer (which verifies the checksum)
   and its stream layer (which rebuilds the packets) */
Walk walk(const std::string &data)
{
	ogg_sync_state oy;
	ogg_stream_state os;
	ogg_page og;
	ogg_packet op;
	Walk w;
	bool started = false;

	// The whole file goes in as one buffer, so a later 0 from ogg_sync_pageout means the end. A
	// cut last page also gives 0 and is dropped without raising bad.
	ogg_sync_init(&oy);
	char *buf = ogg_sync_buffer(&oy, (long)data.size());
	memcpy(buf, data.data(), data.size());
	ogg_sync_wrote(&oy, (long)data.size());

	for (;;) {
		int r = ogg_sync_pageout(&oy, &og);
		if (r == 0)
			break;
		if (r < 0) {
			w.bad++;
			continue;
		}
		// The serial number is known only from the first page, so the stream state is set up here.
		// With no page at all it stays uninitialised, hence the guard before ogg_stream_clear.
		if (!started) {
			ogg_stream_init(&os, ogg_page_serialno(&og));
			started = true;
		}
		Page p{};
		p.bos = ogg_page_bos(&og);
		p.eos = ogg_page_eos(&og);
		p.packets = ogg_page_packets(&og);
		p.segments = og.header[26];
		p.granule = ogg_page_granulepos(&og);
		// The checksum sits little-endian in header bytes 22 to 25. It must be read now, because
		// ogg_page_checksum_set overwrites those bytes in place. The top byte is cast first so
		// that the shift by 24 cannot reach an int's sign bit.
		uint32_t stored = og.header[22] | og.header[23] << 8 |
			og.header[24] << 16 | (uint32_t)og.header[25] << 24;
		ogg_page_checksum_set(&og);
		uint32_t again = og.header[22] | og.header[23] << 8 |
			og.header[24] << 16 | (uint32_t)og.header[25] << 24;
		p.crc = stored;
		p.crc_ok = stored == again;
		w.pages.push_back(p);
		ogg_stream_pagein(&os, &og);
		// op.packet points into the stream's own memory, so each packet is copied before the next
		// page goes in.
		while (ogg_stream_packetout(&os, &op) == 1)
			w.packets.emplace_back((const char *)op.packet,
					       (size_t)op.bytes);
	}
	if (started)
		ogg_stream_clear(&os);
	ogg_sync_clear(&oy);
	return w;
}

std::string slurp(const std::string &path)
{
	return read_text(path);
}

/* Left and right tones, interleaved */
std::vector<int16_t> stereo(size_t frames, double fl, double fr)
{
	std::vector<int16_t> v(frames * 2);
	for (size_t i = 0; i < frames; i++) {
		// A frequency of 0 leaves that channel silent.
		v[2 * i] = fl ? (int16_t)(8000 * sin(2 * M_PI * fl * i / 16000))
			      : 0;
		v[2 * i + 1] = fr ? (int16_t)(8000 * sin(2 * M_PI * fr * i /
							  16000)) : 0;
	}
	return v;
}

// Ogg Opus counts pre-skip and granules at 48 kHz whatever the input rate, so the 16 kHz lookahead
// is tripled. Asking libopus keeps the expected numbers right for the library in use.
int lookahead_x3()
{
	int e = 0;
	OpusEncoder *enc = opus_encoder_create(16000, 2,
					       OPUS_APPLICATION_VOIP, &e);
	opus_int32 la = 0;
	opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&la));
	opus_encoder_destroy(enc);
	return la * 3;
}

/* Energy of one frequency by correlation, relative to the signal's */
double share(const std::vector<int16_t> &x, double f)
{
	double re = 0, im = 0, e = 0;
	for (size_t i = 0; i < x.size(); i++) {
		re += x[i] * cos(2 * M_PI * f * i / 16000);
		im += x[i] * sin(2 * M_PI * f * i / 16000);
		e += (double)x[i] * x[i];
	}
	// A pure tone of amplitude A over N samples gives re² + im² = (AN/2)² and e = A²N/2, so the
	// result is 1. Two equal tones give about 0.5 each. Silence returns 0 instead of dividing by
	// zero.
	return e > 0 ? 2 * (re * re + im * im) / (x.size() * e) : 0;
}

// Returns what the command prints on stdout, so callers add 2>&1 to see error text too. The exit
// status is not passed on; callers judge by the text or the file produced.
std::string run(const std::string &cmd)
{
	std::string out;
	char buf[512];
	FILE *p = popen(cmd.c_str(), "r");
	if (!p)
		return out;
	while (fgets(buf, sizeof(buf), p))
		out += buf;
	pclose(p);
	return out;
}

class MemoFile : public ::testing::Test {
protected:
	TempDir dir;
	std::string clip(const char *name, size_t frames, double fl = 500,
			 double fr = 700)
	{
		std::string path = dir.file(name);
		auto v = stereo(frames, fl, fr);
		// EXPECT, because ASSERT cannot be used in a function that returns a value.
		EXPECT_EQ(0, memo_write_clip(path.c_str(), v.data(), frames));
		return path;
	}
};

} // namespace


TEST_F(MemoFile, HalfSecondIsOneEndPageOf25Packets)
{
	std::string data = slurp(clip("half.opus", 8000));
	Walk w = walk(data);
	const int preskip = lookahead_x3();

	ASSERT_EQ(0, w.bad);
	// One page each for OpusHead and OpusTags, then the audio: 8000 frames / 320 per 20 ms packet
	// = 25 packets.
	ASSERT_EQ(3u, w.pages.size());
	EXPECT_TRUE(w.pages[0].bos);
	EXPECT_EQ(0, w.pages[0].granule);
	EXPECT_EQ(0, w.pages[1].granule);
	EXPECT_FALSE(w.pages[1].bos || w.pages[1].eos);
	EXPECT_TRUE(w.pages[2].eos);
	EXPECT_EQ(25, w.pages[2].packets);
	// 8000 frames at 16 kHz are 24000 at 48 kHz, on top of the pre-skip.
	EXPECT_EQ(preskip + 24000, w.pages[2].granule);
	for (const Page &p : w.pages)
		EXPECT_TRUE(p.crc_ok);

	/* header type bytes exactly 2, 0, 4 */
	const size_t p1 = 27 + 1 + 19, p2 = p1 + 27 + 1 + 22;
	// A page is 27 fixed bytes, one lacing value here, then the body: 47 bytes for the first, so
	// the third starts at 97. Searching from 1 skips the first page's own "OggS".
	ASSERT_EQ(p1, data.find("OggS", 1));
	ASSERT_EQ(p2, data.find("OggS", p1 + 1));
	EXPECT_EQ(2, data[5]);
	EXPECT_EQ(0, data[p1 + 5]);
	EXPECT_EQ(4, data[p2 + 5]);

	ASSERT_EQ(2u + 25, w.packets.size());
	const std::string &head = w.packets[0];
	ASSERT_EQ(19u, head.size());
	EXPECT_EQ("OpusHead", head.substr(0, 8));
	EXPECT_EQ(1, head[8]);
	EXPECT_EQ(2, head[9]);
	EXPECT_EQ(preskip, (uint8_t)head[10] | (uint8_t)head[11] << 8);
	// Input rate 0x3e80 = 16000, little-endian, then a zero gain and mapping family 0. The
	// explicit length keeps the NUL bytes in the string.
	EXPECT_EQ(std::string("\x80\x3e\0\0\0\0\0", 7), head.substr(12, 7));
	EXPECT_EQ(std::string("OpusTags\x06\0\0\0or-kiv\0\0\0\0", 22),
		  w.packets[1]);
}


TEST_F(MemoFile, FifteenSecondsAre750PacketsOn15PagesAndOutsideToolsReadIt)
{
	std::string path = clip("full.opus", 240000);
	Walk w = walk(slurp(path));

	ASSERT_EQ(0, w.bad);
	ASSERT_EQ(17u, w.pages.size());
	EXPECT_EQ(752u, w.packets.size());
	for (size_t i = 2; i < w.pages.size(); i++) {
		EXPECT_EQ(50, w.pages[i].packets);
		// Each packet adds 960 at 48 kHz, so page 2 ends at pre-skip + 48000 and page 16 at
		// pre-skip + 720000.
		EXPECT_EQ(lookahead_x3() + 3 * 320 * 50 * (int64_t)(i - 1),
			  w.pages[i].granule);
		EXPECT_EQ(i + 1 == w.pages.size(), (bool)w.pages[i].eos);
	}
	for (const Page &p : w.pages)
		EXPECT_TRUE(p.crc_ok);

	/* the encoder's lookahead stays in the encoder: outside readers
	   give 15 s less the pre-skip */
	const int la = lookahead_x3() / 3;
	std::string info = run("opusinfo '" + path + "' 2>&1");
	size_t at = info.find("Playback length: 0m:");
	ASSERT_NE(std::string::npos, at) << info;
	// 20 is the length of the searched text, so atof starts at the seconds.
	EXPECT_NEAR(15.0 - la / 16000.0, atof(info.c_str() + at + 20), 0.001)
		<< info;
	EXPECT_EQ(std::string::npos, info.find("WARNING")) << info;
	EXPECT_EQ(std::string::npos, info.find("ERROR")) << info;

	std::string wav = dir.file("full.wav");
	run("opusdec --rate 16000 '" + path + "' '" + wav + "' 2>&1");
	struct stat st{};
	ASSERT_EQ(0, stat(wav.c_str(), &st));
	/* 16 kHz stereo 16-bit and one WAV header */
	EXPECT_NEAR((240000.0 - la) * 4 + 44, (double)st.st_size, 40.0);
}


TEST_F(MemoFile, LargePacketsCloseThePageEarly)
{
	std::string path = dir.file("big.ogg");
	struct memo_ogg_writer w{};
	std::vector<std::string> sent;

	w.f = fopen(path.c_str(), "wb");
	ASSERT_TRUE(w.f);
	/* 1500 bytes take 6 lacing values: 42 fit a page, not 50; 510
	   bytes end in a 0 lacing value */
	for (int k = 0; k < 120; k++) {
		// Any ten packets in a row take 9 * 6 + 3 = 57 lacing values, so 50 would need 285. The
		// 255 limit therefore closes each page first.
		size_t len = k % 10 == 9 ? 510 : 1500;
		std::string p(len, (char)('a' + k % 26));
		sent.push_back(p);
		ASSERT_EQ(0, memo_ogg_packet(&w, (const uint8_t *)p.data(),
					       len, 1000 + k, k == 119));
	}
	// Closed before reading back, since stdio may still hold the tail in its buffer.
	fclose(w.f);

	Walk got = walk(slurp(path));
	ASSERT_EQ(0, got.bad);
	EXPECT_EQ(sent, got.packets);
	ASSERT_GE(got.pages.size(), 3u);
	int64_t last = 0;
	for (const Page &p : got.pages) {
		EXPECT_LE(p.segments, 255);
		EXPECT_LT(p.packets, 50);
		EXPECT_TRUE(p.crc_ok);
		EXPECT_GT(p.granule, last);
		last = p.granule;
	}
	// A page carries the granule of the last packet that ends on it.
	EXPECT_EQ(1000 + 119, got.pages.back().granule);
	EXPECT_TRUE(got.pages.back().eos);
}


TEST_F(MemoFile, ChecksumIsTheOggCrc)
{
	/* "OggS" and a known run: the table-driven value matches a bitwise
	   computation of the same polynomial */
	const uint8_t msg[] = "OggS\0\x02 a page header and some data";
	uint32_t bitwise = 0;
	// Most significant bit first, starting from 0 and with no final inversion.
	for (uint8_t b : msg) {
		bitwise ^= (uint32_t)b << 24;
		for (int k = 0; k < 8; k++)
			bitwise = bitwise & 0x80000000u ?
				(bitwise << 1) ^ 0x04c11db7u : bitwise << 1;
	}
	EXPECT_EQ(bitwise, memo_ogg_crc(0, msg, sizeof(msg)));
	// The first argument is the running value, so a sum over two pieces equals the sum over the
	// whole.
	EXPECT_EQ(memo_ogg_crc(memo_ogg_crc(0, msg, 5), msg + 5, sizeof(msg) - 5),
		  memo_ogg_crc(0, msg, sizeof(msg)));
}


TEST_F(MemoFile, ReaderGivesEachVoiceAndTheMix)
{
	std::string path = clip("voices.opus", 16000, 500, 700);
	std::vector<int16_t> me, them, both;

	ASSERT_EQ(0, memo_read_clip(path.c_str(), "me", me));
	ASSERT_EQ(0, memo_read_clip(path.c_str(), "them", them));
	ASSERT_EQ(0, memo_read_clip(path.c_str(), NULL, both));

	/* 50 packets of 320, less the pre-skip; the padding plays too */
	EXPECT_EQ(50u * 320 - lookahead_x3() / 3, me.size());
	EXPECT_EQ(me.size(), both.size());

	// Left is "me" and right is "them"; the limits leave room for codec loss and slight crosstalk.
	// In the mix each tone holds about half the energy, hence the lower 0.3.
	EXPECT_GT(share(me, 500), 0.8);
	EXPECT_LT(share(me, 700), 0.05);
	EXPECT_GT(share(them, 700), 0.8);
	EXPECT_LT(share(them, 500), 0.05);
	EXPECT_GT(share(both, 500), 0.3);
	EXPECT_GT(share(both, 700), 0.3);
}


TEST_F(MemoFile, DamagedFilesAreRefused)
{
	std::string good = slurp(clip("good.opus", 8000));
	std::vector<int16_t> out;

	auto refused = [&](const std::string &name, const std::string &data) {
		std::string p = dir.file(name);
		write_text(p, data);
		// Filled beforehand, so an empty vector afterwards proves that the reader cleared it.
		out.assign(5, 1);
		EXPECT_EQ(EBADMSG, memo_read_clip(p.c_str(), "me", out))
			<< name;
		EXPECT_TRUE(out.empty()) << name;
	};

	/* a stream whose first packet is given */
	auto stream = [&](const std::string &first, const std::string &third) {
		// Pages built by the real writer have valid checksums, so these cases are refused for
		// their packets and not for a bad CRC. An empty third argument ends the stream at the
		// tags.
		std::string p = dir.file("tmp.ogg");
		struct memo_ogg_writer w{};
		w.f = fopen(p.c_str(), "wb");
		std::string tags("OpusTags\x06\0\0\0or-kiv\0\0\0\0", 22);
		memo_ogg_packet(&w, (const uint8_t *)first.data(),
				  first.size(), 0, false);
		memo_ogg_packet(&w, (const uint8_t *)tags.data(),
				  tags.size(), 0, third.empty());
		if (!third.empty())
			memo_ogg_packet(&w, (const uint8_t *)third.data(),
					  third.size(), 320, true);
		fclose(w.f);
		return slurp(p);
	};
	const std::string head = walk(good).packets[0];
	const std::string audio = good.substr(good.rfind("OggS"));
	std::string one_packet = walk(good).packets[2];

	refused("short_head", stream(head.substr(0, 17), one_packet));
	refused("other_magic", stream("OpusHeaX" + head.substr(8),
				      one_packet));
	refused("two_packets", stream(head, ""));
	refused("truncated", good.substr(0, good.size() - 10));
	// Keeps both header pages and the first 20 bytes of the audio page, which is less than its
	// 27-byte fixed header.
	refused("cut_in_header", good.substr(0, good.size() -
					    (audio.size() - 20)));
	refused("not_ogg", "RIFF" + good.substr(4));
	/* TOC code 3 with a frame count of 0 cannot be decoded */
	refused("bad_packet", stream(head, std::string("\x03\x00", 2)));

	EXPECT_EQ(ENOENT, memo_read_clip(dir.file("none").c_str(), "", out));
	// The control case: the undamaged file still reads, and an empty voice name is accepted.
	EXPECT_EQ(0, memo_read_clip(dir.file("good.opus").c_str(), "", out));
}


TEST_F(MemoFile, FailedWriteLeavesNoFile)
{
	auto v = stereo(16000, 500, 700);

	EXPECT_EQ(ENOENT, memo_write_clip(dir.file("no/such.opus").c_str(),
					  v.data(), 16000));
	EXPECT_EQ(EINVAL, memo_write_clip(dir.file("x.opus").c_str(),
					  v.data(), 0));

	/* the file system refuses writes past 1000 bytes */
	std::string path = dir.file("short.opus");
	struct rlimit old{}, lim{};
	getrlimit(RLIMIT_FSIZE, &old);
	lim = old;
	lim.rlim_cur = 1000;
	// Writing past the limit raises SIGXFSZ, which by default kills the process; ignored, the
	// write just fails. Only the soft limit is lowered, so it can be raised again.
	sighandler_t prev = signal(SIGXFSZ, SIG_IGN);
	setrlimit(RLIMIT_FSIZE, &lim);
	int err = memo_write_clip(path.c_str(), v.data(), 16000);
	// Both settings are process-wide, so they are restored before any check, the limit first while
	// the signal is still ignored.
	setrlimit(RLIMIT_FSIZE, &old);
	signal(SIGXFSZ, prev);

	EXPECT_EQ(EIO, err);
	struct stat st{};
	// The part already written must be gone too.
	EXPECT_NE(0, stat(path.c_str(), &st));
}
