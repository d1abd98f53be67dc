/* Mix-minus of the local conference: who hears whom, conversion between
 * formats, saturation, and the mark on a call's audio object */
#include <gtest/gtest.h>

#include <math.h>
#include <re.h>
#include <vector>
#include "audio/audio.h"
#include "audio/mixminus.h"

namespace {

const double PI = 3.14159265358979323846;

/* A 20 ms block of a sine at a rate */
std::vector<int16_t> sine(double hz, uint32_t srate, uint8_t ch,
			  double amp = 8000.0, size_t offset = 0)
{
	// This counts frames, not samples: 48000 / 50 gives 960, and all channels of a frame get the
	// same value. The offset is in frames too, so advancing it by one block per call continues the
	// tone without a phase jump.
	const size_t frames = srate / 50;
	std::vector<int16_t> v(frames * ch);

	for (size_t i = 0; i < frames; i++)
		for (uint8_t c = 0; c < ch; c++)
			v[i * ch + c] = (int16_t)(amp * sin(2 * PI * hz *
				(double)(i + offset) / srate));
	return v;
}

/* Goertzel power of one frequency, over the first channel */
double power(const std::vector<int16_t> &v, double hz, uint32_t srate,
	     uint8_t ch)
{
	const size_t n = v.size() / ch;
	const double k = 2 * cos(2 * PI * hz / srate);
	double s1 = 0, s2 = 0;

	for (size_t i = 0; i < n; i++) {
		double s = v[i * ch] + k * s1 - s2;
		s2 = s1;
		s1 = s;
	}
	// Dividing by n squared makes the result independent of the block length. A sine of amplitude
	// A with whole cycles in the block gives about A * A / 4, so 8000 gives about 1.6e7; the
	// limits in the tests are relative to that.
	return (s1 * s1 + s2 * s2 - k * s1 * s2) / ((double)n * n);
}

struct frame {
	std::vector<int16_t> v;
	struct auframe af;

	// af points into v, so the frame must outlive any use of af, and af in a copied frame would
	// still refer to the source's samples. v.size() counts samples over all channels.
	frame(std::vector<int16_t> s, uint32_t srate, uint8_t ch) : v(s)
	{
		auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), srate, ch);
	}
};

struct Mix : ::testing::Test {
	// Only the addresses serve as keys; the values are never set or read.
	int a, b, c;       /* member keys */

	void SetUp() override { ASSERT_EQ(0, mixminus_enable()); }
	void TearDown() override { mixminus_disable(); }

	/* n rounds: every member plays its tone, then captures silence;
	 * the last captured frame of each member */
	std::vector<std::vector<int16_t>> rounds(
		const std::vector<const void *> &keys,
		const std::vector<double> &hz, uint32_t srate, uint8_t ch,
		unsigned n, uint32_t play_srate = 0)
	{
		std::vector<std::vector<int16_t>> last(keys.size());
		const uint32_t pr = play_srate ? play_srate : srate;

		for (unsigned r = 0; r < n; r++) {
			// Everyone plays before anyone captures, so the others' blocks of this round are
			// already there when a member mixes.
			for (size_t i = 0; i < keys.size(); i++) {
				frame p(sine(hz[i], pr, ch, 8000.0,
					     (size_t)r * pr / 50), pr, ch);
				mixminus_played(keys[i], &p.af);
			}
			for (size_t i = 0; i < keys.size(); i++) {
				// The block starts as zeros, so any power measured in it later was put there by
				// the mix.
				frame cap(std::vector<int16_t>(srate / 50 * ch),
					  srate, ch);
				mixminus_mix(keys[i], &cap.af);
				last[i] = cap.v;
			}
		}
		return last;
	}
};

}


TEST_F(Mix, EachMemberHearsTheOthersButNotItself)
{
	const std::vector<const void *> keys = {&a, &b, &c};
	const std::vector<double> hz = {400, 1000, 1750};

	for (const void *k : keys)
		ASSERT_EQ(0, mixminus_join(k, 48000, 1));
	EXPECT_EQ(3u, mixminus_count());

	const auto got = rounds(keys, hz, 48000, 1, 6);

	for (size_t m = 0; m < keys.size(); m++) {
		for (size_t f = 0; f < hz.size(); f++) {
			// A 20 ms block resolves 50 Hz, and all three tones are multiples of that, so one tone
			// does not leak into the measurement of another.
			const double p = power(got[m], hz[f], 48000, 1);
			if (m == f)
				EXPECT_LT(p, 1e4) << "member " << m
						  << " hears itself";
			else
				EXPECT_GT(p, 1e6) << "member " << m
						  << " misses " << hz[f];
		}
	}
}


TEST_F(Mix, OtherRatesAndChannelsAreConverted)
{
	/* b's player runs at 16 kHz mono; a captures at 48 kHz stereo */
	ASSERT_EQ(0, mixminus_join(&a, 48000, 2));
	ASSERT_EQ(0, mixminus_join(&b, 48000, 2));

	for (unsigned r = 0; r < 6; r++) {
		frame p(sine(1000, 16000, 1, 8000.0, (size_t)r * 320), 16000,
			1);
		mixminus_played(&b, &p.af);
	}
	frame cap(std::vector<int16_t>(960 * 2), 48000, 2);
	mixminus_mix(&a, &cap.af);

	EXPECT_GT(power(cap.v, 1000, 48000, 2), 1e6);
	// If the 16 kHz samples were taken for 48 kHz ones, the 1000 Hz tone would show up here at
	// 3000 Hz.
	EXPECT_LT(power(cap.v, 3000, 48000, 2), 1e5);
}


TEST_F(Mix, SumsSaturate)
{
	// 30000 + 10000 is 40000, which would wrap to -25536 in 16 bits, so it must stop at 32767. The
	// third row stays in range and must come out exact.
	const struct {
		int16_t dst, src, want;
	} cases[] = {
		{30000, 10000, 32767},
		{-30000, -10000, -32768},
		{1000, -3000, -2000},
		{32767, 1, 32767},
	};

	for (const auto &k : cases) {
		int16_t d = k.dst;
		mixminus_add(&d, &k.src, 1);
		EXPECT_EQ(k.want, d) << k.dst << " + " << k.src;
	}
}


TEST_F(Mix, LeavingStopsTheMixAndLimitsHold)
{
	int keys[MIXMINUS_MAX + 1];

	for (int i = 0; i < MIXMINUS_MAX; i++)
		ASSERT_EQ(0, mixminus_join(&keys[i], 8000, 1));
	EXPECT_EQ(ENOSPC, mixminus_join(&keys[MIXMINUS_MAX], 8000, 1));
	// All places are taken at this point, so 0 instead of ENOSPC shows that a known key is
	// recognised before the limit applies.
	EXPECT_EQ(0, mixminus_join(&keys[0], 8000, 1)) << "joining twice";
	for (int i = 2; i < MIXMINUS_MAX; i++)
		mixminus_leave(&keys[i]);
	// A second entry for keys[0] would make this 3.
	EXPECT_EQ(2u, mixminus_count());

	/* b plays, then leaves: a gets nothing more of it */
	const auto got = rounds({&keys[0], &keys[1]}, {0, 700}, 8000, 1, 4);
	// The 0 Hz tone of keys[0] is silence, so only keys[1] is audible.
	EXPECT_GT(power(got[0], 700, 8000, 1), 1e6);
	mixminus_leave(&keys[1]);
	frame cap(std::vector<int16_t>(160), 8000, 1);
	mixminus_mix(&keys[0], &cap.af);
	// Blocks that keys[1] played before leaving must not come out either.
	EXPECT_LT(power(cap.v, 700, 8000, 1), 1.0);

	mixminus_disable();
	EXPECT_EQ(ENOSYS, mixminus_join(&a, 8000, 1));
}


TEST(MixMark, TheMarkLivesOnTheAudioObjectAndEndsWithIt)
{
	struct audio *au = NULL;
	struct audio_prm prm = {};

	ASSERT_EQ(0, libre_init());
	ASSERT_EQ(0, audio_media_load_all(nullptr));
	ASSERT_EQ(0, sa_set_str(&prm.laddr, "127.0.0.1", 0));
	ASSERT_EQ(0, audio_alloc(&au, &prm, NULL, NULL, NULL));

	EXPECT_FALSE(audio_is_conference(au));
	EXPECT_EQ(0, audio_set_conference(au, true));
	EXPECT_TRUE(audio_is_conference(au));
	// This test does not call mixminus_enable itself; setting the mark is enough to get a member
	// counted.
	EXPECT_EQ(1u, mixminus_count());
	EXPECT_EQ(0, audio_set_conference(au, false));
	EXPECT_FALSE(audio_is_conference(au));
	EXPECT_EQ(0u, mixminus_count());

	EXPECT_EQ(0, audio_set_conference(au, true));
	// The object is released while still marked, so its destruction has to remove the member.
	mem_deref(au);
	EXPECT_EQ(0u, mixminus_count()) << "the mark ends with the call";

	audio_media_unload_all();
	libre_close();
}
