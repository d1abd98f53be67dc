/* Voice clip capture: the tap members' mono mix-down, formats, rates and
   capacity, and the resampling to 16 kHz of each direction */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "memo/memo_int.h"

namespace {

struct Stream {
	struct memo_stream *ms = nullptr;
	Stream()
	{
		void *st = nullptr;
		EXPECT_EQ(0, memo_tap_alloc(&st, nullptr, nullptr));
		ms = (struct memo_stream *)st;
	}
	~Stream() { mem_deref(ms); }
};

void feed_s16(void *ms, bool played, uint32_t rate, uint8_t ch,
	      std::vector<int16_t> v)
{
	struct auframe af;
	auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), rate, ch);
	if (played)
		memo_tap_played(ms, &af);
	else
		memo_tap_captured(ms, &af, true);
}

} // namespace


TEST(MemoTap, DirectionWithoutFramesIsSilenceNotACrash)
{
	Stream s;
	std::vector<int16_t> near, far;
	uint32_t nr = 7, fr = 7;
	std::vector<int16_t> out(MEMO_CLIP_FRAMES);

	ASSERT_EQ(0, memo_stream_start(s.ms));
	for (int k = 0; k < 100; k++)
		feed_s16(s.ms, true, 48000, 1, std::vector<int16_t>(960, 1000));
	memo_stream_take(s.ms, near, &nr, far, &fr);

	EXPECT_EQ(0u, nr);
	EXPECT_TRUE(near.empty());
	EXPECT_EQ(48000u, fr);
	EXPECT_EQ(96000u, far.size());
	EXPECT_EQ(0u, memo_resample(near, nr, out.data()));
	/* samples without a rate: no division by zero, nothing out */
	EXPECT_EQ(0u, memo_resample(far, 0, out.data()));
	EXPECT_EQ(32000u, memo_resample(far, fr, out.data()));
	EXPECT_EQ(1000, out[31999]);
}


TEST(MemoTap, MixDownFormatsRatesAndWhenFramesCount)
{
	Stream s;
	std::vector<int16_t> near, far;
	uint32_t nr, fr;

	/* before the capture starts nothing is kept */
	feed_s16(s.ms, false, 16000, 1, {5, 5});
	ASSERT_EQ(0, memo_stream_start(s.ms));

	/* stereo S16: the mean of the channels */
	feed_s16(s.ms, false, 16000, 2, {100, 300, -100, -301});
	/* the frame before processing is not the near end */
	std::vector<int16_t> raw(4, 9999);
	struct auframe af;
	auframe_init(&af, AUFMT_S16LE, raw.data(), 4, 16000, 1);
	memo_tap_captured(s.ms, &af, false);
	/* float: x 32768, clamped */
	std::vector<float> fl = {0.5f, -0.25f, 2.0f, 2.0f, -2.0f, -2.0f};
	auframe_init(&af, AUFMT_FLOAT, fl.data(), fl.size(), 16000, 2);
	memo_tap_captured(s.ms, &af, true);
	/* another rate after the first frame is ignored, so is 24-bit */
	feed_s16(s.ms, false, 48000, 1, {1, 2, 3});
	auframe_init(&af, AUFMT_S24_3LE, raw.data(), 2, 16000, 1);
	memo_tap_captured(s.ms, &af, true);

	memo_stream_take(s.ms, near, &nr, far, &fr);
	EXPECT_EQ(16000u, nr);
	EXPECT_EQ((std::vector<int16_t>{200, -200, 4096, 32767, -32768}),
		  near);

	/* taken: the capture is over */
	feed_s16(s.ms, false, 16000, 1, {5, 5});
	memo_stream_take(s.ms, near, &nr, far, &fr);
	EXPECT_TRUE(near.empty());
}


TEST(MemoTap, FifteenSecondsAt48kHzGive240000Samples)
{
	Stream s;
	std::vector<int16_t> near, far;
	uint32_t nr, fr;
	std::vector<int16_t> out(MEMO_CLIP_FRAMES);

	ASSERT_EQ(0, memo_stream_start(s.ms));
	/* 16 s offered, 15 s kept */
	for (int k = 0; k < 800; k++)
		feed_s16(s.ms, false, 48000, 1, std::vector<int16_t>(960, 7));
	memo_stream_take(s.ms, near, &nr, far, &fr);
	EXPECT_EQ((size_t)MEMO_CAPTURE_MAX, near.size());
	EXPECT_EQ(240000u, memo_resample(near, nr, out.data()));
}


TEST(MemoTap, ResampleInterpolatesLinearly)
{
	struct Case {
		std::vector<int16_t> in;
		uint32_t rate;
		std::vector<int16_t> out;
	} cases[] = {
		/* 32 kHz: every second sample */
		{{0, 100, 200, 300, 400, 500}, 32000, {0, 200, 400}},
		/* 8 kHz: midpoints, truncated; the last one clamped */
		{{0, 1001, -1001}, 8000, {0, 500, 1001, 0, -1001, -1001}},
		/* 44.1 kHz: position 2.75 between 20 and 30 */
		{{0, 10, 20, 30}, 44100, {0}},
		{{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}, 44100,
		 {0, 27, 55, 82}},
	};

	for (const Case &c : cases) {
		std::vector<int16_t> out(MEMO_CLIP_FRAMES);
		size_t n = memo_resample(c.in, c.rate, out.data());
		out.resize(n);
		EXPECT_EQ(c.out, out) << c.rate;
	}
}
