/* The loop-back test driver: delay, gain, formats and the near-end voice */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "audio/authread.h"
#include "audio/wav.h"
#include "calls/echoloop.h"

namespace {

struct Click {
	std::atomic<int> frames{0};
	std::atomic<uint64_t> click_us{0};
	static void write_h(struct auframe *af, void *arg)
	{
		auto *c = static_cast<Click *>(arg);
		auto *v = (int16_t *)af->sampv;
		memset(v, 0, af->sampc * 2);
		if (c->frames++ == 5) {
			v[0] = 20000;
			c->click_us = af->timestamp;
		}
	}
};

struct Mic {
	std::mutex mtx;
	std::vector<std::pair<uint64_t, std::vector<int16_t>>> frames;
	static void read_h(struct auframe *af, void *arg)
	{
		auto *m = static_cast<Mic *>(arg);
		auto *v = (int16_t *)af->sampv;
		std::lock_guard<std::mutex> lk(m->mtx);
		m->frames.push_back({af->timestamp,
				     std::vector<int16_t>(v, v + af->sampc)});
	}
	/* time [us] of the last frame recorded (0: none yet) */
	uint64_t last_us()
	{
		std::lock_guard<std::mutex> lk(mtx);
		return frames.empty() ? 0 : frames.back().first;
	}
	/* time [us] and value of the loudest sample */
	std::pair<uint64_t, int> peak()
	{
		std::lock_guard<std::mutex> lk(mtx);
		uint64_t t = 0;
		int best = 0;
		for (auto &f : frames)
			for (size_t i = 0; i < f.second.size(); i++)
				if (abs(f.second[i]) > abs(best)) {
					best = f.second[i];
					t = f.first + i * 1000000 / 48000;
				}
		return {t, best};
	}
};

struct Echoloop : ::testing::Test {
	void TearDown() override
	{
		echoloop_close();
		unsetenv("ORKIV_ECHOLOOP_DELAY_MS");
		unsetenv("ORKIV_ECHOLOOP_GAIN_DB");
		unsetenv("ORKIV_ECHOLOOP_GAIN_STEP");
	}

	void loop_click(Click &click, Mic &mic, const char *voice = "")
	{
		struct auplay_st *pl = nullptr;
		struct ausrc_st *sr = nullptr;
		struct auplay_prm prm = {48000, 1, 20, AUFMT_S16LE};
		ASSERT_EQ(0, auplay_alloc(&pl, "echoloop", &prm, "",
					  Click::write_h, NULL, &click));
		ASSERT_EQ(0, ausrc_alloc(&sr, "echoloop", &prm, voice,
					 Mic::read_h, nullptr, &mic));
		/* until the microphone has recorded 300 ms past the click
		   (a busy machine holds the driver's threads up: a blind
		   400 ms once ended before the click came back) */
		const auto give_up = std::chrono::steady_clock::now() +
				     std::chrono::seconds(10);
		do
			std::this_thread::sleep_for(
				std::chrono::milliseconds(20));
		while ((!click.click_us.load() ||
			mic.last_us() < click.click_us.load() + 300000) &&
		       std::chrono::steady_clock::now() < give_up);
		mem_deref(sr);
		mem_deref(pl);
	}
};

TEST_F(Echoloop, OnlyMono48kS16)
{
	ASSERT_EQ(0, echoloop_init());
	EXPECT_EQ(EALREADY, echoloop_init());
	struct auplay_st *pl = nullptr;
	struct ausrc_st *sr = nullptr;
	struct auplay_prm p16 = {16000, 1, 20, AUFMT_S16LE};
	EXPECT_EQ(ENOTSUP, auplay_alloc(&pl, "echoloop", &p16, "",
					Click::write_h, NULL, nullptr));
	struct ausrc_prm st = {48000, 2, 20, AUFMT_S16LE};
	EXPECT_EQ(ENOTSUP, ausrc_alloc(&sr, "echoloop", &st, "",
				       Mic::read_h, nullptr, nullptr));
	struct ausrc_prm fl = {48000, 1, 20, AUFMT_FLOAT};
	EXPECT_EQ(ENOTSUP, ausrc_alloc(&sr, "echoloop", &fl, "",
				       Mic::read_h, nullptr, nullptr));
}

TEST_F(Echoloop, ClickReturnsAfterDelayPlusPacketTimeAtMinus6dB)
{
	ASSERT_EQ(0, echoloop_init());
	Click click;
	Mic mic;
	loop_click(click, mic);
	ASSERT_NE(0u, click.click_us.load());
	auto pk = mic.peak();
	EXPECT_EQ((int)(20000 * pow(10, -6 / 20.0)), pk.second);
	EXPECT_NEAR(80000.0, (double)(pk.first - click.click_us), 1000);
}

/* A player thread held up 300 ms (a busy machine) falls so far behind
 * that its pacing starts over: the loop goes on from then with the same
 * delay. It used to take up its periods from the start of the stream
 * again, so what it played came back seconds late or never. */
TEST_F(Echoloop, APlayerHeldUpGoesOnWithTheSameDelay)
{
	ASSERT_EQ(0, echoloop_init());
	struct Stalled {
		Click click;
		std::atomic<int> n{0};
		static void write_h(struct auframe *af, void *arg)
		{
			auto *s = static_cast<Stalled *>(arg);
			if (s->n++ == 2)
				std::this_thread::sleep_for(
					std::chrono::milliseconds(300));
			Click::write_h(af, &s->click);
		}
	} st;
	Mic mic;
	struct auplay_st *pl = nullptr;
	struct ausrc_st *sr = nullptr;
	struct auplay_prm prm = {48000, 1, 20, AUFMT_S16LE};
	ASSERT_EQ(0, auplay_alloc(&pl, "echoloop", &prm, "", Stalled::write_h,
				  NULL, &st));
	ASSERT_EQ(0, ausrc_alloc(&sr, "echoloop", &prm, "", Mic::read_h,
				 nullptr, &mic));
	std::this_thread::sleep_for(std::chrono::milliseconds(1000));
	mem_deref(sr);
	mem_deref(pl);

	ASSERT_NE(0u, st.click.click_us.load());
	/* the click was played after the hold-up, at its own time */
	const uint64_t now = aumono_us();
	EXPECT_LT(now - st.click.click_us, 900000u);
	auto pk = mic.peak();
	EXPECT_EQ((int)(20000 * pow(10, -6 / 20.0)), pk.second);
	EXPECT_NEAR(80000.0, (double)(pk.first - st.click.click_us), 1000);
}

TEST_F(Echoloop, GainAndDelayFromTheEnvironment)
{
	setenv("ORKIV_ECHOLOOP_GAIN_DB", "0", 1);
	setenv("ORKIV_ECHOLOOP_DELAY_MS", "100", 1);
	ASSERT_EQ(0, echoloop_init());
	Click click;
	Mic mic;
	loop_click(click, mic);
	auto pk = mic.peak();
	EXPECT_EQ(20000, pk.second);
	EXPECT_NEAR(120000.0, (double)(pk.first - click.click_us), 1000);
}

/* The echo path steps during a call: after 50 ms of the source's audio the
   loop at -20 dB becomes 0 dB, so the click (played at 100 ms) comes back
   whole; a step that cannot be read leaves the gain alone */
TEST_F(Echoloop, TheGainStepsAfterTheSourcesTime)
{
	const struct {
		const char *step;
		int peak;
	} rows[] = {{"0.05:0", 20000}, {"5:0", 2000}, {"0.05", 2000},
		    {"x:0", 2000}};

	for (const auto &r : rows) {
		SCOPED_TRACE(r.step);
		setenv("ORKIV_ECHOLOOP_GAIN_DB", "-20", 1);
		setenv("ORKIV_ECHOLOOP_GAIN_STEP", r.step, 1);
		ASSERT_EQ(0, echoloop_init());
		Click click;
		Mic mic;
		loop_click(click, mic);
		EXPECT_EQ(r.peak, mic.peak().second);
		echoloop_close();
	}
}

TEST_F(Echoloop, NearEndVoiceIsMixedInOnce)
{
	char path[] = "/tmp/orkiv_voice_XXXXXX.wav";
	int fd = mkstemps(path, 4);
	ASSERT_GE(fd, 0);
	close(fd);
	{
		struct wav_writer *w = nullptr;
		ASSERT_EQ(0, wav_writer_open(&w, path, 48000, 1));
		std::vector<int16_t> v(480, 3000);   /* 10 ms */
		ASSERT_EQ(0, wav_writer_write(w, v.data(), v.size()));
		mem_deref(w);
	}
	ASSERT_EQ(0, echoloop_init());
	Click click;
	Mic mic;
	loop_click(click, mic, path);
	size_t voiced = 0;
	for (auto &f : mic.frames)
		for (int16_t s : f.second)
			voiced += s == 3000;
	EXPECT_EQ(480u, voiced);

	/* a file of another format is refused */
	{
		struct wav_writer *w = nullptr;
		ASSERT_EQ(0, wav_writer_open(&w, path, 16000, 1));
		int16_t s = 0;
		ASSERT_EQ(0, wav_writer_write(w, &s, 1));
		mem_deref(w);
	}
	struct ausrc_st *sr = nullptr;
	struct ausrc_prm prm = {48000, 1, 20, AUFMT_S16LE};
	EXPECT_EQ(EINVAL, ausrc_alloc(&sr, "echoloop", &prm, path,
				      Mic::read_h, nullptr, &mic));
	unlink(path);
	/* a missing file is ignored */
	EXPECT_EQ(0, ausrc_alloc(&sr, "echoloop", &prm, "/nonexistent.wav",
				 Mic::read_h, nullptr, &mic));
	mem_deref(sr);
}

}
