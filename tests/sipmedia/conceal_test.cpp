/* Underrun concealment: pitch search, loop growth, fades, thresholds, no
 * allocation while filling and feeding */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include <re.h>
#include "audio/conceal.h"
#include "audio_fixture.h"

/* Count heap allocations made by the thread that asks for it. A sanitizer
 * build has its own allocator and calls malloc before thread-local storage
 * is set up, so there the counting is left out and its tests skip. */
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
void alloc_count_begin() {}
int alloc_count_end() { return -1; }
#else
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
static thread_local bool t_counting;
static std::atomic<int> g_allocs{0};

extern "C" void *malloc(size_t n)
{
	if (t_counting)
		g_allocs++;
	return __libc_malloc(n);
}

extern "C" void *calloc(size_t a, size_t b)
{
	if (t_counting)
		g_allocs++;
	return __libc_calloc(a, b);
}

extern "C" void *realloc(void *p, size_t n)
{
	if (t_counting)
		g_allocs++;
	return __libc_realloc(p, n);
}

void alloc_count_begin()
{
	g_allocs = 0;
	t_counting = true;
}

int alloc_count_end()
{
	t_counting = false;
	return g_allocs.load();
}
#endif

namespace {

struct Conceal : ::testing::Test {
	struct conceal *c = nullptr;
	void make(uint32_t srate, uint8_t ch = 1)
	{
		ASSERT_EQ(0, conceal_alloc(&c, srate, ch));
	}
	void TearDown() override { mem_deref(c); }

	void feed_tone(double hz, uint32_t srate, size_t frames,
		       double amp = 8000, unsigned ch = 1)
	{
		auto v = make_tone(hz, srate, frames, amp, ch);
		conceal_feed(c, v.data(), v.size());
	}
};

TEST_F(Conceal, AllocRefusesZeroRateOrChannels)
{
	EXPECT_EQ(EINVAL, conceal_alloc(&c, 0, 1));
	EXPECT_EQ(EINVAL, conceal_alloc(&c, 48000, 0));
	EXPECT_EQ(nullptr, c);
}

struct PitchCase {
	uint32_t srate;
	uint8_t ch;
	double hz;
	uint32_t period;
};

class ConcealPitch : public Conceal,
		     public ::testing::WithParamInterface<PitchCase> {};

TEST_P(ConcealPitch, FindsThePeriodOfAPureTone)
{
	const PitchCase p = GetParam();
	make(p.srate, p.ch);
	feed_tone(p.hz, p.srate, p.srate * 60 / 1000, 8000, p.ch);
	std::vector<int16_t> out(p.srate / 100 * p.ch);
	conceal_fill(c, out.data(), out.size());
	EXPECT_EQ(p.period, conceal_pitch_period(c));
	EXPECT_FALSE(conceal_silent(c));
}

INSTANTIATE_TEST_SUITE_P(Rates, ConcealPitch, ::testing::Values(
	PitchCase{48000, 1, 200, 240},     /* 5 ms */
	PitchCase{48000, 2, 100, 480},     /* 10 ms, stereo */
	PitchCase{48000, 1, 150, 318},     /* 6.67 ms, decimated grid */
	PitchCase{16000, 1, 125, 128},
	PitchCase{8000, 1, 200, 40}));

TEST_F(Conceal, TooLittleHistoryGivesCountedSilence)
{
	/* at 48 kHz the search needs 2341 frames of history */
	make(48000);
	feed_tone(200, 48000, 2340);
	std::vector<int16_t> out(960, 7);
	conceal_fill(c, out.data(), out.size());
	EXPECT_TRUE(conceal_silent(c));
	EXPECT_EQ(0u, longest_silence(out.data(), out.size(), 1) - 960);
	EXPECT_EQ(960u, conceal_total_frames(c));

	/* one frame more and the loop plays */
	mem_deref(c);
	c = nullptr;
	make(48000);
	feed_tone(200, 48000, 2341);
	conceal_fill(c, out.data(), out.size());
	EXPECT_FALSE(conceal_silent(c));
	EXPECT_GT(tone_level_db(out.data(), out.size()), -20);
}

TEST_F(Conceal, LoopGrowsFadesOutAndStaysSilent)
{
	make(48000);
	feed_tone(200, 48000, 2880);
	std::vector<int16_t> f(240);  /* 5 ms frames */

	conceal_fill(c, f.data(), f.size());           /* 0-5 ms */
	EXPECT_EQ(1u, conceal_loop_periods(c));
	conceal_fill(c, f.data(), f.size());           /* 5-10 ms */
	EXPECT_EQ(1u, conceal_loop_periods(c));
	conceal_fill(c, f.data(), f.size());           /* 10-15 ms */
	EXPECT_EQ(2u, conceal_loop_periods(c));
	conceal_fill(c, f.data(), f.size());
	conceal_fill(c, f.data(), f.size());           /* 20-25 ms */
	EXPECT_EQ(3u, conceal_loop_periods(c));

	/* the fade ends at 60 ms: 35 ms more */
	double lvl_before = tone_level_db(f.data(), f.size());
	for (int i = 0; i < 7; i++)
		conceal_fill(c, f.data(), f.size());
	EXPECT_TRUE(conceal_silent(c));
	EXPECT_LT(tone_level_db(f.data(), f.size()), lvl_before - 10);
	conceal_fill(c, f.data(), f.size());
	EXPECT_EQ(240u, longest_silence(f.data(), f.size(), 1));
	EXPECT_EQ(13u * 240, conceal_total_frames(c));
}

TEST_F(Conceal, ConcealedToneKeepsItsPitchAndLevel)
{
	make(48000);
	auto tone = make_tone(200, 48000, 2880 + 480, 8000);
	conceal_feed(c, tone.data(), 2880);
	std::vector<int16_t> f(960);
	conceal_fill(c, f.data(), f.size());    /* 20 ms, gain 1 to 10 ms */
	EXPECT_NEAR(200, tone_frequency(f.data(), f.size(), 48000), 5);
	EXPECT_NEAR(tone_level_db(tone.data(), 2880),
		    tone_level_db(f.data(), 480), 1.0);
	/* continuous with what was played: the next true sample is close */
	EXPECT_NEAR(tone[2880], f[0], 800);
}

TEST_F(Conceal, CrossFadeLengthFollowsTheConcealedTime)
{
	make(48000);
	feed_tone(200, 48000, 2880);
	std::vector<int16_t> f(960);
	conceal_fill(c, f.data(), f.size());            /* 20 ms */
	auto real = make_tone(200, 48000, 960, 8000);
	conceal_feed(c, real.data(), real.size());
	EXPECT_EQ(230u, conceal_last_xfade(c));
	EXPECT_FALSE(conceal_active(c));
	/* beyond the fade the real frame is untouched */
	auto ref = make_tone(200, 48000, 960, 8000);
	EXPECT_EQ(0, memcmp(&ref[230], &real[230], (960 - 230) * 2));

	/* a short frame limits the cross-fade */
	conceal_fill(c, f.data(), 96);
	std::vector<int16_t> tiny(50, 1000);
	conceal_feed(c, tiny.data(), tiny.size());
	EXPECT_EQ(50u, conceal_last_xfade(c));
}

TEST_F(Conceal, CrossFadeAfterVeryLongSilenceDoesNotWrap)
{
	/* 223.6 s of concealment: rate x (position / 10 ms + 10) x 4 no
	 * longer fits 32 bits; the fade must still be the full 10 ms */
	make(48000);
	feed_tone(200, 48000, 2880);
	std::vector<int16_t> f(48000 * 4);
	const uint64_t target = 10732800;
	uint64_t done = 0;
	while (done < target) {
		size_t n = (size_t)std::min<uint64_t>(f.size(), target - done);
		conceal_fill(c, f.data(), n);
		done += n;
	}
	auto real = make_tone(200, 48000, 960, 8000);
	conceal_feed(c, real.data(), real.size());
	EXPECT_EQ(480u, conceal_last_xfade(c));
	/* faded in from silence */
	EXPECT_LT(abs(real[1]), 200);
}

TEST_F(Conceal, ResetFadesTheNextFrameInFromSilence)
{
	make(48000);
	feed_tone(200, 48000, 2880);
	conceal_reset(c);
	auto real = make_tone(200, 48000, 960, 8000);
	auto ref = real;
	conceal_feed(c, real.data(), real.size());
	EXPECT_GT(conceal_last_xfade(c), 0u);
	for (size_t i = 0; i < 20; i++)
		EXPECT_LE(abs(real[i]), abs(ref[i])) << i;
	EXPECT_FALSE(conceal_active(c));

	/* reset followed by an underrun: silence */
	conceal_reset(c);
	std::vector<int16_t> f(960, 5);
	conceal_fill(c, f.data(), f.size());
	EXPECT_EQ(960u, longest_silence(f.data(), f.size(), 1));
}

TEST_F(Conceal, FillAndFeedAllocateNothing)
{
	make(48000, 2);
	auto tone = make_tone(180, 48000, 4800, 8000, 2);
	std::vector<int16_t> f(1920);
	alloc_count_begin();
	conceal_feed(c, tone.data(), tone.size());
	for (int i = 0; i < 5; i++)
		conceal_fill(c, f.data(), f.size());
	conceal_feed(c, tone.data(), 1920);
	conceal_reset(c);
	conceal_feed(c, tone.data(), 1920);
	int allocs = alloc_count_end();
	if (allocs < 0)
		GTEST_SKIP() << "no allocation count in a sanitizer build";
	EXPECT_EQ(0, allocs);
}

}
