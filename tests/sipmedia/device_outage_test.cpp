/* A call's microphone and speaker that fail and come back during the call:
 * each outage is reported once and its end too, a second outage of the
 * same device is reported again, and RTP keeps going out to the far end
 * whatever the source does (failed, or quiet without an error). */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "audio_fixture.h"

namespace {

/* What the test device does; read by its thread every frame */
enum Mode { RUN, QUIET, FAIL };

struct Control {
	std::atomic<int> mode{RUN};
	std::atomic<bool> open_fails{false};  /* new opens fail at once */
	std::atomic<int> opens{0};
};

Control g_src, g_play;

/* One device: a thread that gives (source) or takes (player) a frame of
 * 20 ms every 20 ms of the real clock, goes quiet or fails when told */
struct Dev {
	std::thread thr;
	std::atomic<bool> stop{false};
};

void dev_destructor(void *arg)
{
	Dev *d = *(Dev **)arg;

	d->stop = true;
	d->thr.join();
	delete d;
}

template <bool SRC>
int dev_alloc(void **stp, const struct ausrc_prm *prm,
	      void (*frameh)(struct auframe *, void *),
	      void (*errh)(int, const char *, void *), void *arg)
{
	Control &c = SRC ? g_src : g_play;
	Dev **h = (Dev **)mem_zalloc(sizeof(Dev *), dev_destructor);
	const uint32_t srate = prm->srate, ch = prm->ch;
	const bool fails = c.open_fails.load();

	if (!h)
		return ENOMEM;
	c.opens++;
	*h = new Dev;
	Dev *d = *h;
	d->thr = std::thread([d, &c, srate, ch, frameh, errh, arg, fails]() {
		std::vector<int16_t> buf(srate * ch / 50, 0);
		auto due = std::chrono::steady_clock::now();

		if (fails) {
			errh(ENODEV, "still unplugged", arg);
			return;
		}
		while (!d->stop) {
			due += std::chrono::milliseconds(20);
			std::this_thread::sleep_until(due);
			const int mode = c.mode.load();
			if (mode == FAIL) {
				errh(EIO, "device unplugged", arg);
				return;
			}
			if (mode == QUIET)
				continue;
			struct auframe af;
			auframe_init(&af, AUFMT_S16LE, buf.data(), buf.size(),
				     srate, (uint8_t)ch);
			frameh(&af, arg);
		}
	});
	*stp = h;
	return 0;
}

int src_alloc(struct ausrc_st **stp, const struct ausrc *, struct ausrc_prm *prm,
	      const char *, ausrc_read_h *rh, ausrc_error_h *errh, void *arg)
{
	return dev_alloc<true>((void **)stp, prm, rh, errh, arg);
}

int play_alloc(struct auplay_st **stp, const struct auplay *, struct auplay_prm *prm,
	       const char *, auplay_write_h *wh, auplay_error_h *errh, void *arg)
{
	return dev_alloc<false>((void **)stp, prm, wh, errh, arg);
}

struct DeviceOutage : ::testing::Test {
	struct audio *a = nullptr;
	struct audio_conf saved;
	struct ausrc *src = nullptr;
	struct auplay *play = nullptr;
	struct udp_sock *far = nullptr;     /* the far end: counts RTP */
	unsigned rtp = 0;
	std::vector<std::string> ev;

	static void event_h(enum audio_event e, int err, const char *text,
			    void *arg)
	{
		auto *t = static_cast<DeviceOutage *>(arg);
		static const char *const names[] = {
			"src error", "rtp timeout", "play error", "src back",
			"play back"};
		(void)err;
		(void)text;
		t->ev.push_back((unsigned)e < 5 ? names[e] : "?");
	}

	static void far_recv(const struct sa *, struct mbuf *, void *arg)
	{
		static_cast<DeviceOutage *>(arg)->rtp++;
	}

	void SetUp() override
	{
		g_src.mode = RUN;
		g_src.open_fails = false;
		g_src.opens = 0;
		g_play.mode = RUN;
		g_play.open_fails = false;
		g_play.opens = 0;
		saved = *audio_config();
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		ASSERT_EQ(0, ausrc_register(&src, "outage", src_alloc, nullptr));
		ASSERT_EQ(0, auplay_register(&play, "outage", play_alloc,
					     nullptr));
		str_ncpy(audio_config()->src_mod, "outage", 32);
		str_ncpy(audio_config()->play_mod, "outage", 32);
		audio_config()->ptime = 20;

		ASSERT_EQ(0, audio_pcmu_to_far(&a, &far, far_recv, event_h,
					       this));
	}

	void TearDown() override
	{
		a = (struct audio *)mem_deref(a);
		far = (struct udp_sock *)mem_deref(far);
		mem_deref(src);
		mem_deref(play);
		audio_media_unload_all();
		*audio_config() = saved;
	}

	/* the core thread's loop for ms; the RTP that reached the far end
	   meanwhile */
	unsigned run(unsigned ms)
	{
		const unsigned before = rtp;

		loop_run_ms(ms);
		return rtp - before;
	}

	/* the events so far, as one text */
	std::string events() const
	{
		std::string s;

		for (const auto &e : ev)
			s += (s.empty() ? "" : ", ") + e;
		return s;
	}
};

}

TEST_F(DeviceOutage, EveryOutageOfTheMicrophoneAndItsEndAreReported)
{
	ASSERT_EQ(0, audio_start(a));
	EXPECT_GT(run(600), 20u);
	EXPECT_EQ("", events());

	for (int outage = 1; outage <= 2; outage++) {
		/* unplugged: opening it again fails for a while */
		g_src.open_fails = true;
		g_src.mode = FAIL;
		const unsigned out = run(2600);
		g_src.mode = RUN;
		g_src.open_fails = false;
		/* plugged in again: the next attempt opens it */
		const unsigned back = run(1800);

		/* 130 packet times while it was out, 90 after: silence and
		   then the microphone, with no gap */
		EXPECT_GE(out, 100u) << "outage " << outage;
		EXPECT_GE(back, 70u) << "outage " << outage;
	}
	EXPECT_GE(g_src.opens.load(), 5);
	EXPECT_EQ("src error, src back, src error, src back", events());
}

TEST_F(DeviceOutage, EveryOutageOfTheSpeakerAndItsEndAreReported)
{
	ASSERT_EQ(0, audio_start(a));
	run(300);
	for (int outage = 1; outage <= 2; outage++) {
		g_play.open_fails = true;
		g_play.mode = FAIL;
		run(2600);
		g_play.mode = RUN;
		g_play.open_fails = false;
		run(1800);
	}
	EXPECT_EQ("play error, play back, play error, play back", events());
}

TEST_F(DeviceOutage, RtpGoesOnWhileTheMicrophoneIsQuietWithoutAnError)
{
	ASSERT_EQ(0, audio_start(a));
	EXPECT_GT(run(600), 20u);

	/* the microphone gives nothing for 2 s, then comes back; it never
	   reports an error */
	g_src.mode = QUIET;
	const unsigned quiet = run(2000);
	g_src.mode = RUN;
	const unsigned back = run(1000);

	/* 100 packet times: a stall of STALL_MS at most, then silence */
	EXPECT_GE(quiet, 75u);
	EXPECT_GE(back, 40u);
	EXPECT_EQ(1, g_src.opens.load());
}
