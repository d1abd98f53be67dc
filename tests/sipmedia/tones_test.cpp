/* Tone buffers, sample by sample, and the tone player */
#include <gtest/gtest.h>

#include <math.h>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "audio_fixture.h"
#include "audio/wav.h"
#include "proc_threads.h"
#include <unistd.h>

namespace {

/* energy of one frequency (Goertzel), relative */
double power_at(const int16_t *v, size_t n, double f, double srate)
{
	double w = 2 * M_PI * f / srate, c = 2 * cos(w), s1 = 0, s2 = 0;
	for (size_t i = 0; i < n; i++) {
		double s = v[i] + c * s1 - s2;
		s2 = s1;
		s1 = s;
	}
	// Dividing by n squared takes the length out: a sine of amplitude A at f gives about A * A / 4
	// for short and long buffers alike.
	return (s1 * s1 + s2 * s2 - c * s1 * s2) / ((double)n * n);
}

// The layout at 16 kHz is 2240 samples of 620 Hz (140 ms), 1120 of silence, then 2240 of 465 Hz
// from index 3360. The expected values repeat the formula with its cast to int16_t, which
// truncates, so a builder that rounds would fail.
TEST(Tones, EndToneSamples)
{
	std::vector<int16_t> v(ENDTONE_SAMPC);
	tone_end_build(v.data());
	/* j = 0: ramp weight 0 */
	EXPECT_EQ(0, v[0]);
	/* j = 1000, full weight: int(4100 sin(2 pi 620 1000 / 16000)) */
	EXPECT_EQ((int16_t)(4100.0 * sin(2 * M_PI * 620 * 1000 / 16000.0)),
		  v[1000]);
	/* j = 100 on the ramp */
	EXPECT_EQ((int16_t)((0.5 - 0.5 * cos(M_PI * 100 / 240.0)) * 4100.0 *
			    sin(2 * M_PI * 620 * 100 / 16000.0)), v[100]);
	/* the 70 ms gap is exact silence */
	for (size_t i = 2240; i < 3360; i++)
		ASSERT_EQ(0, v[i]) << i;
	/* second burst at 465 Hz, from its own j = 0 */
	EXPECT_EQ(0, v[3360]);
	// 465 * 1000 / 16000 is 29.0625 turns, so the sample sits 22.5 degrees into a cycle, at about
	// 1569. A phase carried over from the first burst would give another value.
	EXPECT_EQ((int16_t)(4100.0 * sin(2 * M_PI * 465 * 1000 / 16000.0)),
		  v[3360 + 1000]);
	/* last sample of a burst: 2240 - j = 1 on the ramp */
	EXPECT_EQ((int16_t)((0.5 - 0.5 * cos(M_PI * 1 / 240.0)) * 4100.0 *
			    sin(2 * M_PI * 465 * 2239 / 16000.0)), v[5599]);
	// The samples above are single points; measuring the frequency over a whole burst also covers
	// what lies between them.
	EXPECT_NEAR(620, tone_frequency(v.data(), 2240, 16000), 3);
	EXPECT_NEAR(465, tone_frequency(v.data() + 3360, 2240, 16000), 3);
}

TEST(Tones, KeyTonesAreTheDtmfPairsAtTheirLevel)
{
	// Levels other than "medium" and "loud" come out at the soft amplitude: a null level and the
	// upper-case "LOUD" both give 520, so the match is case-sensitive.
	struct Case {
		const char *key, *level;
		unsigned lo, hi;
		double amp;
	} cases[] = {
		{"5", "medium", 770, 1336, 1300},
		{"1", "loud", 697, 1209, 3270},
		{"#", "soft", 941, 1477, 520},
		{"0", nullptr, 941, 1336, 520},
		{"*", "LOUD", 941, 1209, 520},
	};
	for (auto &c : cases) {
		std::vector<int16_t> v(KEYTONE_SAMPC);
		ASSERT_EQ(0, tone_key_build(v.data(), c.key, c.level)) << c.key;
		EXPECT_EQ(0, v[0]);
		const int i = 500;
		EXPECT_EQ((int16_t)(c.amp *
			(sin(2 * M_PI * c.hi * i / 16000.0) +
			 sin(2 * M_PI * c.lo * i / 16000.0))), v[i]) << c.key;
		// Both ends have a linear ramp of 80 samples (5 ms). Index 1919 is the last step of the
		// fade-out with weight 1/80, and index 40 is halfway up the fade-in.
		EXPECT_EQ((int16_t)((1.0 / 80) * c.amp *
			(sin(2 * M_PI * c.hi * 1919 / 16000.0) +
			 sin(2 * M_PI * c.lo * 1919 / 16000.0))), v[1919]);
		EXPECT_EQ((int16_t)((40 / 80.0) * c.amp *
			(sin(2 * M_PI * c.hi * 40 / 16000.0) +
			 sin(2 * M_PI * c.lo * 40 / 16000.0))), v[40]);
		double plo = power_at(v.data(), v.size(), c.lo, 16000);
		double phi = power_at(v.data(), v.size(), c.hi, 16000);
		// 1000 Hz belongs to none of the pairs and serves as the reference for leakage that the
		// two real tones must exceed a hundredfold.
		double pother = power_at(v.data(), v.size(), 1000, 16000);
		EXPECT_GT(plo, 100 * pother) << c.key;
		EXPECT_GT(phi, 100 * pother) << c.key;
	}
	std::vector<int16_t> v(KEYTONE_SAMPC);
	EXPECT_EQ(EINVAL, tone_key_build(v.data(), "A", "loud"));
	EXPECT_EQ(EINVAL, tone_key_build(v.data(), "12", "loud"));
	EXPECT_EQ(EINVAL, tone_key_build(v.data(), "", "loud"));
	EXPECT_EQ(EINVAL, tone_key_build(v.data(), nullptr, "loud"));
}

TEST(Tones, WaitToneIsTwoBeepsIn5Seconds)
{
	// Filled with ones so that the silence checks below prove the builder writes the zeros itself
	// and does not count on a cleared buffer.
	std::vector<int16_t> v(WAITTONE_SAMPC, 1);
	tone_wait_build(v.data());
	// Both beeps start from phase 0, at 0 and at 3840 (240 ms), and last 1920 samples. Their ramp
	// is 160 samples, so index 10 has a weight of just under 0.01.
	for (size_t start : {0u, 3840u}) {
		EXPECT_EQ(0, v[start]);
		EXPECT_EQ((int16_t)(2050.0 * sin(2 * M_PI * 440 * 960 /
						  16000.0)), v[start + 960]);
		EXPECT_EQ((int16_t)((0.5 - 0.5 * cos(M_PI * 10 / 160.0)) *
				    2050.0 * sin(2 * M_PI * 440 * 10 /
						 16000.0)), v[start + 10]);
	}
	for (size_t i = 1920; i < 3840; i++)
		ASSERT_EQ(0, v[i]);
	for (size_t i = 5760; i < WAITTONE_SAMPC; i++)
		ASSERT_EQ(0, v[i]);
}

struct TonePlayer : ::testing::Test {
	void SetUp() override { ASSERT_EQ(0, audio_media_load_all(nullptr)); }
	void TearDown() override { audio_media_unload_all(); }
};

void stop_loop(struct play *p, void *arg)
{
	*(int *)arg += 1;
	re_cancel();
}

TEST_F(TonePlayer, PlaysTheRepeatCountThenReportsOnTheCoreThread)
{
	std::vector<int16_t> v(KEYTONE_SAMPC);
	ASSERT_EQ(0, tone_key_build(v.data(), "5", "loud"));
	struct play *p = nullptr;
	int finished = 0;
	ASSERT_EQ(0, play_tone(&p, v.data(), v.size(), 16000, 1, 2, "null",
			       "", stop_loop, &finished));
	struct tmr t;
	tmr_init(&t);
	// A guard for the case that the finish handler is not called: the loop then ends after 3 s
	// with finished still 0 and the test fails instead of hanging.
	tmr_start(&t, 3000, [](void *) { re_cancel(); }, nullptr);
	(void)re_main(nullptr);
	tmr_cancel(&t);
	EXPECT_EQ(1, finished);
	EXPECT_TRUE(play_finished(p));
	mem_deref(p);

	EXPECT_EQ(ENOENT, play_tone(&p, v.data(), v.size(), 16000, 1, 1,
				    "nosuch", "", nullptr, nullptr));
	EXPECT_EQ(ENOENT, play_file(&p, "/nonexistent.wav", 1, "null", "",
				    nullptr, nullptr));
}

/* The players take 8 to 96 kHz, mono or stereo; anything else is refused
   before a driver sees it, whatever the driver would make of it */
TEST_F(TonePlayer, RefusesRatesAndChannelsThePlayersDoNotTake)
{
	std::vector<int16_t> v(2000, 1000);
	struct play *p = nullptr;

	struct Case {
		uint32_t srate;
		uint8_t ch;
		int err;
	} cases[] = {
		{8, 1, ENOTSUP}, {49, 1, ENOTSUP}, {7999, 1, ENOTSUP},
		{96001, 1, ENOTSUP}, {192000, 2, ENOTSUP}, {8000, 3, ENOTSUP},
		{48000, 8, ENOTSUP}, {8000, 0, EINVAL}, {0, 1, EINVAL},
		{8000, 1, 0}, {96000, 2, 0}, {44100, 2, 0},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(c.err, play_tone(&p, v.data(), v.size(), c.srate,
					   c.ch, 0, "null", "", nullptr,
					   nullptr))
			<< c.srate << " Hz " << (int)c.ch << " ch";
		EXPECT_EQ(c.err == 0, p != nullptr);
		// mem_deref returns NULL, which resets p so that the check of the next case cannot see a
		// player left from this one.
		p = (struct play *)mem_deref(p);

		// A writable array, because mkstemps replaces the X characters in place; 4 is the length
		// of the ".wav" suffix it must keep.
		char path[] = "/tmp/orkiv_fmt_XXXXXX.wav";
		int fd = mkstemps(path, 4);
		ASSERT_GE(fd, 0);
		close(fd);
		if (c.srate && c.ch) {
			struct wav_writer *w = nullptr;
			ASSERT_EQ(0, wav_writer_open(&w, path, c.srate, c.ch));
			ASSERT_EQ(0, wav_writer_write(w, v.data(), v.size()));
			// The writer is released before play_file opens the same path, so that the player
			// finds a completed file.
			mem_deref(w);
			EXPECT_EQ(c.err, play_file(&p, path, 0, "null", "",
						   nullptr, nullptr))
				<< "file " << c.srate << " Hz "
				<< (int)c.ch << " ch";
			p = (struct play *)mem_deref(p);
		}
		unlink(path);
	}

	/* less than one frame would play nothing for ever when endless */
	EXPECT_EQ(EINVAL, play_tone(&p, v.data(), 1, 8000, 2, 0, "null", "",
				    nullptr, nullptr));
	EXPECT_EQ(nullptr, p);
	EXPECT_EQ(EINVAL, play_tone(&p, v.data(), 0, 8000, 1, 0, "null", "",
				    nullptr, nullptr));
}

}

namespace {

bool g_allow = true;
bool policy(const char *call, void *arg) { return g_allow; }

struct EndTone : ::testing::Test {
	struct audio_conf saved;
	void SetUp() override
	{
		// audio_config() is shared by the whole process, so the tests change play_mod on a
		// copy-and-restore basis. TearDown closes the end tone before the modules that its players
		// come from are unloaded.
		saved = *audio_config();
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		str_ncpy(audio_config()->play_mod, "null", 32);
		g_allow = true;
		endtone_set_policy(policy, nullptr);
	}
	void TearDown() override
	{
		endtone_close();
		endtone_set_policy(nullptr, nullptr);
		audio_media_unload_all();
		*audio_config() = saved;
	}
};

TEST_F(EndTone, OnlyEstablishedUnsuppressedCallsSound)
{
	EXPECT_FALSE(endtone_call_ended("never")) << "never established";

	endtone_call_established("c1");
	// Establishing the same call twice leaves one entry: the first end sounds and the second finds
	// nothing.
	endtone_call_established("c1");
	EXPECT_TRUE(endtone_call_ended("c1"));
	EXPECT_FALSE(endtone_call_ended("c1")) << "left the list";

	endtone_call_established("c2");
	endtone_suppress("c2");
	EXPECT_FALSE(endtone_call_ended("c2"));
	endtone_call_established("c2");
	EXPECT_TRUE(endtone_call_ended("c2")) << "suppression was used up";

	endtone_call_established("c3");
	g_allow = false;    /* setting off, or another call is active */
	EXPECT_FALSE(endtone_call_ended("c3"));
}

// The list keeps 16 calls. The seventeenth, k16, displaces the oldest, k0, while k1 stays.
TEST_F(EndTone, SeventeenCallsPushTheFirstOut)
{
	char id[16];
	for (int i = 0; i < 17; i++) {
		snprintf(id, sizeof(id), "k%d", i);
		endtone_call_established(id);
	}
	EXPECT_FALSE(endtone_call_ended("k0"));
	EXPECT_TRUE(endtone_call_ended("k1"));
	EXPECT_TRUE(endtone_call_ended("k16"));
}

TEST_F(EndTone, KeyAndWaitTones)
{
	EXPECT_EQ(0, endtone_key_tone("5", "medium"));
	EXPECT_EQ(EINVAL, endtone_key_tone("A", "medium"));
	EXPECT_EQ(EINVAL, endtone_key_tone("12", "medium"));
	EXPECT_EQ(EINVAL, endtone_key_tone(nullptr, "medium"));
	// Starting a wait tone that is already on and stopping one that is already off both succeed,
	// so callers need not track its state.
	EXPECT_EQ(0, endtone_wait_tone(true));
	EXPECT_EQ(0, endtone_wait_tone(true));
	EXPECT_EQ(0, endtone_wait_tone(false));
	EXPECT_EQ(0, endtone_wait_tone(false));

	// With an unknown player module the call's end merely reports that no tone sounded, whereas
	// the wait tone passes the error on.
	str_ncpy(audio_config()->play_mod, "nosuch", 32);
	endtone_call_established("e");
	EXPECT_FALSE(endtone_call_ended("e")) << "player error";
	EXPECT_EQ(ENOENT, endtone_wait_tone(true));
}

/* Runs the loop until the process has @p want threads named @p name, for
   at most @p ms; true when it got there */
bool loop_until_threads(const char *name, int want, int ms)
{
	struct Poll {
		const char *name;
		int want;
		bool reached;
		struct tmr tick, limit;
		static void h(void *arg)
		{
			Poll *p = (Poll *)arg;
			// The match is exact, so a count that jumps past the wanted number between two polls
			// 10 ms apart is not taken as reached.
			if (proc_threads_named(p->name) == p->want) {
				p->reached = true;
				re_cancel();
				return;
			}
			tmr_start(&p->tick, 10, h, p);
		}
	} p{name, want, false, {}, {}};

	tmr_init(&p.tick);
	tmr_init(&p.limit);
	tmr_start(&p.tick, 0, Poll::h, &p);
	tmr_start(&p.limit, ms, [](void *) { re_cancel(); }, nullptr);
	(void)re_main(nullptr);
	// Whichever timer ended the loop, the other may still be armed, and the tick's argument is p
	// on this stack frame.
	tmr_cancel(&p.tick);
	tmr_cancel(&p.limit);
	return p.reached;
}

/* A tone that has played lets its player go: no thread is left waking every
   frame to play silence, holding the sound device */
TEST_F(EndTone, PlayersAreLetGoOnceTheirToneHasPlayed)
{
	endtone_call_established("c");
	ASSERT_TRUE(endtone_call_ended("c"));
	ASSERT_EQ(0, endtone_key_tone("5", "medium"));
	// Seeing both threads first gives the wait for zero its meaning; without it that wait could
	// succeed before any player had started. The tones last 350 ms and 120 ms, so they overlap
	// long enough to be seen together.
	ASSERT_TRUE(loop_until_threads("null play", 2, 2000)) << "both tones play";

	/* both tones last well under a second */
	EXPECT_TRUE(loop_until_threads("null play", 0, 5000))
		<< proc_threads_named("null play") << " players left";
}

}

namespace {

void count_finish(struct play *p, void *arg)
{
	*(int *)arg += 1;
	re_cancel();
}

TEST_F(TonePlayer, FilePlayerPlaysAWavTheGivenTimes)
{
	char path[] = "/tmp/orkiv_play_XXXXXX.wav";
	int fd = mkstemps(path, 4);
	ASSERT_GE(fd, 0);
	close(fd);
	{
		struct wav_writer *w = nullptr;
		ASSERT_EQ(0, wav_writer_open(&w, path, 16000, 1));
		std::vector<int16_t> v(1600, 1000);   /* 100 ms */
		ASSERT_EQ(0, wav_writer_write(w, v.data(), v.size()));
		mem_deref(w);
	}
	struct play *p = nullptr;
	int finished = 0;
	const uint64_t t0 = tmr_jiffies();
	ASSERT_EQ(0, play_file(&p, path, 3, "null", "", count_finish,
			       &finished));
	struct tmr t;
	tmr_init(&t);
	tmr_start(&t, 3000, [](void *) { re_cancel(); }, nullptr);
	(void)re_main(nullptr);
	tmr_cancel(&t);
	EXPECT_EQ(1, finished);
	// Three passes of 100 ms make 300 ms; the bound of 280 leaves 20 ms of tolerance. The upper
	// limit is the 3 s timer, which would leave finished at 0.
	EXPECT_GE(tmr_jiffies() - t0, 280u) << "three times 100 ms";
	mem_deref(p);

	/* endless until released */
	finished = 0;
	ASSERT_EQ(0, play_file(&p, path, 0, "null", "", count_finish,
			       &finished));
	// 400 ms is time for about four passes of the 100 ms file, so a player that took a count of 0
	// as one pass would have reported by then.
	tmr_start(&t, 400, [](void *) { re_cancel(); }, nullptr);
	(void)re_main(nullptr);
	EXPECT_EQ(0, finished);
	EXPECT_FALSE(play_finished(p));
	mem_deref(p);
	unlink(path);
}

}
