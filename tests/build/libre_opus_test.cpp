/**
 * @file libre_opus_test.cpp  The libraries every layer builds on are wired as
 * the layers expect: libre's headers keep C++ bool, its printf works with our
 * formats, and the Opus library is the one the build announced.
 */
#include <re.h>
#include <rem.h>
#include <opus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

/* Without HAVE_STDBOOL_H re_types.h defines true/false as 1/0, which silently
 * turns every bool overload into an int one. */
static_assert(std::is_same_v<decltype(true), bool>,
	      "libre headers redefined true: HAVE_STDBOOL_H is missing");

TEST(Libre, PrintfHandlesTheFormatsWeUse)
{
	char buf[128];
	struct pl pl;
	pl_set_str(&pl, "abc");

	int n = re_snprintf(buf, sizeof(buf), "%s=%d %u %r %zu %llu",
			    "key", -5, 7u, &pl, (size_t)9, 1234567890123ULL);
	ASSERT_GT(n, 0);
	EXPECT_STREQ("key=-5 7 abc 9 1234567890123", buf);
}

TEST(Libre, MainLoopRunsATimerOnThisThread)
{
	ASSERT_EQ(0, libre_init());
	struct tmr tmr;
	tmr_init(&tmr);
	bool fired = false;
	tmr_start(&tmr, 1, [](void *arg) {
		*static_cast<bool *>(arg) = true;
		re_cancel();
	}, &fired);
	EXPECT_EQ(0, re_main(nullptr));
	EXPECT_TRUE(fired);
	tmr_cancel(&tmr);
	libre_close();
}

TEST(Opus, EncodesAndDecodesAFrameAt48kHz)
{
	int err = 0;
	OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
	ASSERT_EQ(OPUS_OK, err);
	OpusDecoder *dec = opus_decoder_create(48000, 1, &err);
	ASSERT_EQ(OPUS_OK, err);

	std::vector<opus_int16> pcm(960);
	for (size_t i = 0; i < pcm.size(); i++)
		pcm[i] = (opus_int16)((i % 48) < 24 ? 8000 : -8000);
	unsigned char pkt[1500];
	opus_int32 len = opus_encode(enc, pcm.data(), 960, pkt, sizeof(pkt));
	ASSERT_GT(len, 0);

	std::vector<opus_int16> out(960);
	EXPECT_EQ(960, opus_decode(dec, pkt, len, out.data(), 960, 0));

	opus_decoder_destroy(dec);
	opus_encoder_destroy(enc);
}

TEST(Opus, DredMatchesTheLibraryTheBuildFound)
{
	const std::string version = opus_get_version_string();
#ifdef ORKIV_HAVE_DRED
	EXPECT_NE(std::string::npos, version.find("1.5")) << version;
	int err = 0;
	OpusEncoder *enc = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
	ASSERT_EQ(OPUS_OK, err);
	EXPECT_EQ(OPUS_OK, opus_encoder_ctl(enc, OPUS_SET_DRED_DURATION(100)));
	opus_int32 dred = 0;
	EXPECT_EQ(OPUS_OK, opus_encoder_ctl(enc, OPUS_GET_DRED_DURATION(&dred)));
	EXPECT_EQ(100, dred);
	opus_encoder_destroy(enc);
#else
	GTEST_SKIP() << "built against " << version << " without DRED";
#endif
}
