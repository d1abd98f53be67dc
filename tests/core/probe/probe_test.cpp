/* The delay probe's pieces: the median, the Goertzel detector, the beep
   written into the processed capture and its detection when played */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "probe/probe_int.h"

namespace {

std::vector<int16_t> tone(double f, size_t n, uint32_t rate, double a)
{
	std::vector<int16_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = (int16_t)(a * sin(2 * M_PI * f * i / rate));
	return v;
}

struct Stream {
	struct probe_stream *ps = nullptr;
	Stream()
	{
		void *st = nullptr;
		EXPECT_EQ(0, probe_tap_alloc(&st, nullptr, nullptr));
		ps = (struct probe_stream *)st;
	}
	~Stream() { mem_deref(ps); }
};

void capture(struct probe_stream *ps, std::vector<int16_t> &v,
	     uint32_t rate, uint8_t ch = 1)
{
	struct auframe af;
	auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), rate, ch);
	probe_tap_captured(ps, &af, true);
}

void play_frame(struct probe_stream *ps, std::vector<int16_t> v, uint32_t rate)
{
	struct auframe af;
	auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), rate, 1);
	probe_tap_played(ps, &af);
}

} // namespace


TEST(Probe, MedianOfTheDelaysHeardBack)
{
	struct {
		std::vector<int64_t> v;
		int64_t median;
	} cases[] = {
		{{180, 200, -1, 220}, 200},
		{{180, 200, 210, 220}, 205},
		{{220, 180, 210, 200}, 205},
		{{-1, -1, -1, -1}, -1},
		{{-1, 301, -1, 100}, 200},
		{{90}, 90},
		{{}, -1},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.median, probe_median(c.v.data(), c.v.size()));
}


TEST(Probe, GoertzelShareAndRms)
{
	double share, rms;

	auto v = tone(1000, 960, 48000, 3000);
	probe_goertzel(v.data(), v.size(), 1, 48000, &share, &rms);
	EXPECT_NEAR(1.0, share, 0.05);
	EXPECT_NEAR(3000 / sqrt(2.0), rms, 30);

	v = tone(1000, 320, 16000, 3000);
	probe_goertzel(v.data(), v.size(), 1, 16000, &share, &rms);
	EXPECT_NEAR(1.0, share, 0.05);

	v = tone(700, 960, 48000, 3000);
	probe_goertzel(v.data(), v.size(), 1, 48000, &share, &rms);
	EXPECT_LT(share, 0.2);

	/* first channel of a stereo frame only */
	std::vector<int16_t> st(1920);
	auto l = tone(1000, 960, 48000, 3000);
	for (size_t i = 0; i < 960; i++) {
		st[2 * i] = l[i];
		st[2 * i + 1] = (int16_t)(i % 2 ? 3000 : -3000);
	}
	probe_goertzel(st.data(), 960, 2, 48000, &share, &rms);
	EXPECT_NEAR(1.0, share, 0.05);

	std::vector<int16_t> zero(960, 0);
	probe_goertzel(zero.data(), 960, 1, 48000, &share, &rms);
	EXPECT_EQ(0.0, share);
	EXPECT_EQ(0.0, rms);
}


TEST(Probe, BeepReplacesTheProcessedCaptureOnly)
{
	Stream s;
	std::vector<std::vector<int16_t>> frames;

	/* before a start nothing is written */
	std::vector<int16_t> f(960, 1234);
	capture(s.ps, f, 48000);
	EXPECT_EQ(std::vector<int16_t>(960, 1234), f);

	probe_stream_start(s.ps);
	std::vector<int16_t> beep;
	for (int k = 0; k < 4; k++) {
		std::vector<int16_t> g(960, 1234);
		capture(s.ps, g, 48000);
		beep.insert(beep.end(), g.begin(), g.end());
		/* a frame of another rate gets no beep samples */
		std::vector<int16_t> other(320, 1234);
		capture(s.ps, other, 16000);
		EXPECT_EQ(std::vector<int16_t>(320, 1234), other);
	}

	/* 60 ms at 48 kHz, then the microphone again */
	ASSERT_EQ(3840u, beep.size());
	for (size_t i = 2880; i < 3840; i++)
		ASSERT_EQ(1234, beep[i]) << i;
	beep.resize(2880);
	int peak = 0;
	for (int16_t x : beep)
		peak = std::max(peak, abs(x));
	EXPECT_LE(peak, 8000);
	EXPECT_GT(peak, 7900);
	/* 5 ms ramps at both ends */
	EXPECT_EQ(0, beep[0]);
	EXPECT_LT(abs(beep[12]), 8000 * 13 / 240 + 1);
	EXPECT_LT(abs(beep[2879]), 8000 / 240 + 1);
	double share, rms;
	probe_goertzel(beep.data() + 240, 2400, 1, 48000, &share, &rms);
	EXPECT_GT(share, 0.95);

	/* the frame before processing is left alone */
	std::vector<int16_t> g(960, 1234);
	struct auframe af;
	auframe_init(&af, AUFMT_S16LE, g.data(), g.size(), 48000, 1);
	probe_tap_captured(s.ps, &af, false);
	EXPECT_EQ(std::vector<int16_t>(960, 1234), g);
}


TEST(Probe, TwoLoudTonedFramesDetectTheBeep)
{
	Stream s;
	int beep = 0;
	int64_t ms = 0;

	probe_stream_start(s.ps);
	std::vector<int16_t> f(960, 0);
	capture(s.ps, f, 48000);

	/* inside the first 20 ms nothing counts */
	play_frame(s.ps, tone(1000, 320, 16000, 3000), 16000);
	play_frame(s.ps, tone(1000, 320, 16000, 3000), 16000);
	EXPECT_FALSE(probe_stream_take(s.ps, &beep, &ms));

	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	/* one toned frame, then a quiet one: the count starts over */
	play_frame(s.ps, tone(1000, 320, 16000, 3000), 16000);
	play_frame(s.ps, tone(1000, 320, 16000, 200), 16000);
	play_frame(s.ps, tone(1000, 320, 16000, 3000), 16000);
	EXPECT_FALSE(probe_stream_take(s.ps, &beep, &ms));
	/* the played rate is the frame's own (16 kHz, beep sent at 48) */
	play_frame(s.ps, tone(1000, 320, 16000, 3000), 16000);
	ASSERT_TRUE(probe_stream_take(s.ps, &beep, &ms));
	EXPECT_EQ(1, beep);
	/* now - 20 ms frame - send time */
	EXPECT_GE(ms, 5);
	EXPECT_LT(ms, 200);
	EXPECT_FALSE(probe_stream_take(s.ps, &beep, &ms));

	/* stopped: no beep is sent any more */
	probe_stream_stop(s.ps);
	std::vector<int16_t> g(960, 77);
	capture(s.ps, g, 48000);
	EXPECT_EQ(std::vector<int16_t>(960, 77), g);
}
