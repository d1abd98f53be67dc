/* Source and player registries and the drivers without hardware */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "audio/resamp.h"
#include "audio/wav.h"
#include "audio_fixture.h"

namespace {

// Registers the three drivers in a fixed order, which the device list test below expects to find
// again in its rows. They are closed in reverse.
struct Drivers : ::testing::Test {
	void SetUp() override
	{
		ASSERT_EQ(0, audrv_null_init());
		ASSERT_EQ(0, audrv_ausine_init());
		ASSERT_EQ(0, audrv_aufile_init());
	}
	void TearDown() override
	{
		audrv_aufile_close();
		audrv_ausine_close();
		audrv_null_close();
	}
};

// Collects what a source delivers. The handler runs on the source's thread, so samples and thread
// are guarded by mtx, while frames is atomic and can be polled without the lock. A Capture must
// outlive the source that writes to it.
struct Capture {
	std::mutex mtx;
	std::vector<int16_t> samples;
	std::atomic<int> frames{0};
	std::thread::id thread;

	static void read_h(struct auframe *af, void *arg)
	{
		auto *c = static_cast<Capture *>(arg);
		std::lock_guard<std::mutex> lk(c->mtx);
		auto *v = (const int16_t *)af->sampv;
		c->samples.insert(c->samples.end(), v, v + af->sampc);
		c->thread = std::this_thread::get_id();
		// Counted last: whoever sees n frames knows that the samples of all n are stored.
		c->frames++;
	}
};

// Polls for at most 300 * 5 ms = 1.5 s and then returns without failing, so the caller has to
// check what arrived.
void wait_frames(std::atomic<int> &n, int want)
{
	for (int i = 0; i < 300 && n.load() < want; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(Drivers, RegistryFindsByNameAndListsDevices)
{
	// The lookup ignores case. The sine driver is registered as a source and not as a player,
	// hence the null on the next line.
	EXPECT_NE(nullptr, ausrc_find("AUSINE"));
	EXPECT_EQ(nullptr, auplay_find("ausine"));
	EXPECT_STREQ("null", auplay_name(auplay_find("null")));

	struct list devl = LIST_INIT;
	ASSERT_EQ(0, ausrc_devices("ausine", &devl));
	ASSERT_NE(nullptr, mediadev_default(&devl));
	EXPECT_STREQ("1000", mediadev_default(&devl)->name);
	list_flush(&devl);
	EXPECT_EQ(ENOENT, ausrc_devices("nosuch", &devl));

	struct ausrc_st *st = nullptr;
	struct ausrc_prm prm = {48000, 1, 20, AUFMT_S16LE};
	// Each kind of refusal has its own error: an unknown driver or file is ENOENT, a sample format
	// the driver lacks is ENOTSUP, and a device string it cannot use is EINVAL.
	EXPECT_EQ(ENOENT, ausrc_alloc(&st, "nosuch", &prm, "", Capture::read_h,
				      nullptr, nullptr));
	prm.fmt = AUFMT_FLOAT;
	EXPECT_EQ(ENOTSUP, ausrc_alloc(&st, "ausine", &prm, "", Capture::read_h,
				       nullptr, nullptr));
	prm.fmt = AUFMT_S16LE;
	// At 48000 Hz a tone can reach 24000 Hz at most, so 30000 is refused.
	EXPECT_EQ(EINVAL, ausrc_alloc(&st, "ausine", &prm, "30000",
				      Capture::read_h, nullptr, nullptr));
	EXPECT_EQ(EINVAL, ausrc_alloc(&st, "aufile", &prm, "",
				      Capture::read_h, nullptr, nullptr));
	EXPECT_EQ(ENOENT, ausrc_alloc(&st, "aufile", &prm, "/nonexistent.wav",
				      Capture::read_h, nullptr, nullptr));
}

TEST_F(Drivers, SineSourceDeliversItsFrequencyOnItsOwnThread)
{
	Capture cap;
	struct ausrc_st *st = nullptr;
	struct ausrc_prm prm = {16000, 2, 10, AUFMT_S16LE};
	ASSERT_EQ(0, ausrc_alloc(&st, "ausine", &prm, "440", Capture::read_h,
				 nullptr, &cap));
	wait_frames(cap.frames, 12);
	mem_deref(st);
	std::lock_guard<std::mutex> lk(cap.mtx);
	// 10 ms at 16000 Hz is 160 frames, in stereo 320 samples a delivery.
	ASSERT_GE(cap.samples.size(), 12u * 320);
	EXPECT_NE(std::this_thread::get_id(), cap.thread);
	EXPECT_NEAR(440, tone_frequency(cap.samples.data(), cap.samples.size(),
					16000, 2), 2);
}

// Plays a tone endlessly into a player's frames. The player's thread alone moves pos while it
// runs; tone must be filled before the player starts, as its size is the divisor of the wrap.
struct Feed {
	std::vector<int16_t> tone;
	size_t pos = 0;
	std::atomic<int> frames{0};
	static void write_h(struct auframe *af, void *arg)
	{
		auto *f = static_cast<Feed *>(arg);
		auto *v = (int16_t *)af->sampv;
		for (size_t i = 0; i < af->sampc; i++)
			v[i] = f->tone[f->pos++ % f->tone.size()];
		f->frames++;
	}
};

TEST_F(Drivers, FilePlayerWritesWavThatFileSourceLoopsAndResamples)
{
	char path[] = "/tmp/orkiv_aufile_XXXXXX.wav";
	// The 4 is the length of ".wav", which stays in place after the random part. The call creates
	// the file; only its name is needed here, so the descriptor is closed.
	int fd = mkstemps(path, 4);
	ASSERT_GE(fd, 0);
	close(fd);

	Feed feed;
	// One second of 500 Hz is 500 whole cycles, so the wrap in Feed makes no jump in phase.
	feed.tone = make_tone(500, 8000, 8000, 10000);
	struct auplay_st *pl = nullptr;
	struct auplay_prm pprm = {8000, 1, 20, AUFMT_S16LE};
	ASSERT_EQ(0, auplay_alloc(&pl, "aufile", &pprm, path, Feed::write_h,
				  NULL, &feed));
	wait_frames(feed.frames, 10);
	// The player is released before the file is read, so that writing has ended by then.
	mem_deref(pl);

	int16_t *v = nullptr;
	size_t n = 0;
	uint32_t srate = 0;
	uint8_t ch = 0;
	ASSERT_EQ(0, wav_read(path, &v, &n, &srate, &ch));
	EXPECT_EQ(8000u, srate);
	EXPECT_EQ(1, ch);
	EXPECT_GE(n, 10u * 160);
	// The first 20 ms, 160 samples of 2 bytes, must come back bit for bit.
	EXPECT_EQ(0, memcmp(v, feed.tone.data(), 160 * 2));
	mem_deref(v);

	/* the source reads it back at 48 kHz stereo, in a loop */
	Capture cap;
	struct ausrc_st *st = nullptr;
	struct ausrc_prm prm = {48000, 2, 20, AUFMT_S16LE};
	ASSERT_EQ(0, ausrc_alloc(&st, "aufile", &prm, path, Capture::read_h,
				 nullptr, &cap));
	wait_frames(cap.frames, 15);
	mem_deref(st);
	unlink(path);
	std::lock_guard<std::mutex> lk(cap.mtx);
	EXPECT_NEAR(500, tone_frequency(cap.samples.data(),
					 cap.samples.size(), 48000, 2), 3);
}

/* A rate too low for one whole frame per period (below 50 Hz at 20 ms)
   never reaches a driver: the sound server's write callback handed out
   empty periods for ever and took the whole phone down with it. */
TEST_F(Drivers, NoStreamWithoutAWholeFramePerPeriod)
{
	ASSERT_EQ(0, audrv_pulse_init());
	// Each case falls short of one frame: 8 Hz * 20 ms is 0.16, 49 Hz * 20 ms is 0.98, 999 Hz * 1
	// ms is 0.999 and 8 Hz * 100 ms is 0.8. A ptime of 0 counts as 20 ms, so {49, 2, 0} is 0.98
	// again.
	struct Case {
		uint32_t srate;
		uint8_t ch;
		uint32_t ptime;
	} cases[] = {
		{8, 1, 20}, {49, 1, 20}, {49, 2, 0}, {999, 1, 1}, {8, 1, 100},
	};

	for (const auto &c : cases) {
		for (const char *drv : {"pulse", "null", "aufile"}) {
			struct auplay_prm prm = {c.srate, c.ch, c.ptime,
						 AUFMT_S16LE};
			struct auplay_st *play = nullptr;
			const auto t0 = std::chrono::steady_clock::now();
			EXPECT_EQ(EINVAL, auplay_alloc(&play, drv, &prm,
						       "/tmp/orkiv_never.wav",
						       [](struct auframe *, void *) {},
						       nullptr, nullptr))
				<< drv << " " << c.srate << " Hz " << c.ptime
				<< " ms";
			// A refused call must leave the pointer null; the mem_deref after it does nothing
			// then.
			EXPECT_EQ(nullptr, play);
			mem_deref(play);
			// The refusal has to come from the parameters alone, without a long wait for a sound
			// server.
			EXPECT_LT(std::chrono::steady_clock::now() - t0,
				  std::chrono::milliseconds(500)) << drv;
		}
		for (const char *drv : {"pulse", "null", "ausine"}) {
			struct ausrc_prm prm = {c.srate, c.ch, c.ptime,
						AUFMT_S16LE};
			struct ausrc_st *src = nullptr;
			EXPECT_EQ(EINVAL, ausrc_alloc(&src, drv, &prm, "",
						      Capture::read_h, nullptr,
						      nullptr))
				<< drv << " " << c.srate << " Hz";
			mem_deref(src);
		}
	}
	audrv_pulse_close();

	/* the period is whole frames: 11025 Hz stereo, 20 ms is 220 frames */
	struct ausrc_prm prm = {11025, 2, 20, AUFMT_S16LE};
	// 11025 * 20 / 1000 is 220.5, cut to 220 frames and then doubled for stereo. Rounding after
	// the doubling would give 441 samples and split a frame.
	EXPECT_EQ(440u, audrv_period_sampc(&prm));
	prm.ptime = 0;
	EXPECT_EQ(440u, audrv_period_sampc(&prm));
	prm = {50, 1, 20, AUFMT_S16LE};
	EXPECT_EQ(1u, audrv_period_sampc(&prm));

	/* one frame per period still runs, and plays */
	Capture cap;
	struct auplay_st *play = nullptr;
	struct auplay_prm pp = {50, 1, 20, AUFMT_S16LE};
	ASSERT_EQ(0, auplay_alloc(&play, "null", &pp, "",
				  [](struct auframe *af, void *arg) {
					  auto *n = static_cast<std::atomic<int> *>(arg);
					  // Only frames of exactly one sample count, so a wrong period size shows as a
					  // count that never reaches 3.
					  if (af->sampc == 1)
						  (*n)++;
				  }, nullptr, &cap.frames));
	wait_frames(cap.frames, 3);
	mem_deref(play);
	EXPECT_GE(cap.frames.load(), 3);
}


TEST(Resamp, RatesAndChannelsConvert)
{
	struct resamp rs;
	// The state is zeroed once, before the first setup; the second setup below reuses the same
	// struct for the opposite direction.
	memset(&rs, 0, sizeof(rs));
	ASSERT_EQ(0, resamp_setup(&rs, 8000, 1, 48000, 2));
	auto in = make_tone(1000, 8000, 800, 12000);
	std::vector<int16_t> out;
	for (size_t off = 0; off < in.size(); off += 160) {
		int16_t buf[2000];
		// On the way in n is the room in buf, on the way out the samples written, so it is set
		// again for each block.
		size_t n = 2000;
		ASSERT_EQ(0, resamp_process(&rs, buf, &n, &in[off], 160));
		// 160 samples are 20 ms, which is 960 frames or 1920 samples at 48 kHz stereo. The first
		// block is exempt from the check.
		if (off) {
			EXPECT_NEAR(1920, (double)n, 4);
		}
		out.insert(out.end(), buf, buf + n);
	}
	EXPECT_NEAR(1000, tone_frequency(out.data(), out.size(), 48000, 2), 3);
	EXPECT_NEAR(tone_level_db(in.data(), in.size()),
		    tone_level_db(out.data(), out.size()), 0.5);

	ASSERT_EQ(0, resamp_setup(&rs, 48000, 2, 8000, 1));
	auto in2 = make_tone(700, 48000, 4800, 12000, 2);
	std::vector<int16_t> out2;
	for (size_t off = 0; off < in2.size(); off += 1920) {
		int16_t buf[400];
		size_t n = 400;
		ASSERT_EQ(0, resamp_process(&rs, buf, &n, &in2[off], 1920));
		out2.insert(out2.end(), buf, buf + n);
	}
	// 4800 frames at 48 kHz are 100 ms, thus 800 samples at 8 kHz mono.
	EXPECT_NEAR(800, (double)out2.size(), 2);
	EXPECT_NEAR(700, tone_frequency(out2.data(), out2.size(), 8000), 5);

	int16_t small[10];
	size_t n = 10;
	// The block needs room for about 160 samples and gets 10.
	EXPECT_EQ(ENOMEM, resamp_process(&rs, small, &n, in2.data(), 1920));
	EXPECT_EQ(EINVAL, resamp_setup(&rs, 0, 1, 8000, 1));
}

}

namespace {

TEST(AudioConf, MediaKeysOfTheConfigurationText)
{
	// The configuration is one shared object. It is put back before each case, so that no case
	// sees the values of the one before, and at the end for the other tests.
	struct audio_conf saved = *audio_config();
	// Bad values are not clamped to the nearest limit: tx_prime 0 and 11 both end as 1, and the
	// buffers 200-30 and x both end as 20-160. A key that is absent, such as rtp_timeout in the
	// last two cases, ends as 30.
	struct Case {
		const char *text;
		uint32_t buf_min, buf_max, prime, timeout;
		const char *play_mod, *play_dev;
	} cases[] = {
		{"audio_buffer 30-200\naudio_tx_prime 4\nrtp_timeout 60\n"
		 "audio_player pulse,alsa_output.usb-Headset\n",
		 30, 200, 4, 60, "pulse", "alsa_output.usb-Headset"},
		{"audio_tx_prime 0\naudio_buffer 200-30\n"
		 "audio_player echoloop,\n", 20, 160, 1, 30, "echoloop", ""},
		{"audio_tx_prime 11\naudio_buffer x\naudio_player aufile\n",
		 20, 160, 1, 30, "aufile", ""},
	};
	for (auto &c : cases) {
		*audio_config() = saved;
		struct conf *conf = nullptr;
		ASSERT_EQ(0, conf_alloc_buf(&conf, (const uint8_t *)c.text,
					    strlen(c.text)));
		ASSERT_EQ(0, audio_conf_apply(conf));
		const audio_conf *cfg = audio_config();
		EXPECT_EQ(c.buf_min, cfg->buf_min_ms) << c.text;
		EXPECT_EQ(c.buf_max, cfg->buf_max_ms) << c.text;
		EXPECT_EQ(c.prime, cfg->tx_prime) << c.text;
		EXPECT_EQ(c.timeout, cfg->rtp_timeout) << c.text;
		// The value splits at the comma; with no comma, or nothing after it, the device is empty.
		EXPECT_STREQ(c.play_mod, cfg->play_mod) << c.text;
		EXPECT_STREQ(c.play_dev, cfg->play_dev) << c.text;
		mem_deref(conf);
	}
	*audio_config() = saved;
	EXPECT_EQ(EINVAL, audio_conf_apply(nullptr));
}


/* A source driver whose list waits until the test lets it go: a sound
 * server that does not answer */
struct SlowList {
	// Static, because a list handler gets no argument through which to reach a test's own object.
	static std::atomic<bool> go;
	static std::atomic<int> calls;
	static std::thread::id thread;

	static int list_h(struct list *devl)
	{
		// Stored before calls goes up: the test reads thread after it has seen calls change, and
		// the atomic makes the plain write visible.
		thread = std::this_thread::get_id();
		calls++;
		// Ends after about 2 s even if go is never set, so a failed test does not leave the worker
		// stuck here.
		for (int i = 0; i < 400 && !go.load(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		return mediadev_add(devl, "slow-mic", "Slow mic", false);
	}
	static int fail_h(struct list *devl)
	{
		(void)devl;
		return ETIMEDOUT;
	}
	static int alloc_h(struct ausrc_st **, const struct ausrc *,
			   struct ausrc_prm *, const char *, ausrc_read_h *,
			   ausrc_error_h *, void *)
	{
		return ENODEV;
	}
};
std::atomic<bool> SlowList::go;
std::atomic<int> SlowList::calls;
std::thread::id SlowList::thread;

// Notes how often, where and with what a device request was answered. It has no lock: h is
// expected on the thread that runs the loop, which is also the one that reads the fields.
struct Answer {
	int calls = 0;
	std::thread::id thread;
	std::vector<std::string> rows;   /* "src|play driver device err" */

	static void h(int err, const struct list *lists, void *arg)
	{
		auto *a = static_cast<Answer *>(arg);
		EXPECT_EQ(0, err);
		a->calls++;
		a->thread = std::this_thread::get_id();
		for (struct le *le = list_head(lists); le; le = le->next) {
			auto *dl = (const struct audrv_devlist *)le->data;
			std::string row = std::string(dl->source ? "src " :
						      "play ") + dl->driver;
			// Each device adds a space and its name, so a nameless device leaves a trailing space,
			// as in "src null ", and a driver without devices adds nothing, as in "src aufile".
			for (struct le *d = dl->devl.head; d; d = d->next)
				row += std::string(" ") +
					((const struct mediadev *)d->data)
					->name;
			if (dl->err)
				row += " err";
			a->rows.push_back(row);
		}
		// Ends the re_main in which the test waits for this answer.
		re_cancel();
	}
};

void cancel_soon(void *)
{
	re_cancel();
}

TEST_F(Drivers, DeviceListsAreReadOnTheWorkerAndAnsweredOnTheCoreThread)
{
	struct ausrc *slow = nullptr, *broken = nullptr;
	ASSERT_EQ(0, ausrc_register(&slow, "slowlist", SlowList::alloc_h,
				    SlowList::list_h));
	ASSERT_EQ(0, ausrc_register(&broken, "brokenlist", SlowList::alloc_h,
				    SlowList::fail_h));
	SlowList::go = false;
	SlowList::calls = 0;

	/* the request returns while the list still waits for its server */
	Answer a;
	const auto t0 = std::chrono::steady_clock::now();
	ASSERT_EQ(0, audrv_devices_async(Answer::h, &a));
	EXPECT_LT(std::chrono::steady_clock::now() - t0,
		  std::chrono::milliseconds(500));
	// Waits up to 1 s for the worker to enter the list handler; the checks below need it to be
	// held there.
	for (int i = 0; i < 200 && !SlowList::calls.load(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	EXPECT_EQ(1, SlowList::calls.load());
	EXPECT_NE(std::this_thread::get_id(), SlowList::thread);
	// No answer can have come yet: the list is still held and the loop has not run.
	EXPECT_EQ(0, a.calls);

	SlowList::go = true;
	struct tmr t;
	tmr_init(&t);
	// A backstop: without an answer the loop ends after 5 s and the count below fails, instead of
	// the test hanging.
	tmr_start(&t, 5000, cancel_soon, nullptr);
	(void)re_main(nullptr);
	tmr_cancel(&t);

	/* sources, then players, in registration order; a failed list
	   lists nothing and says so */
	ASSERT_EQ(1, a.calls);
	EXPECT_EQ(std::this_thread::get_id(), a.thread);
	EXPECT_EQ((std::vector<std::string>{
			"src null ", "src ausine 1000", "src aufile",
			"src slowlist slow-mic", "src brokenlist err",
			"play null ", "play aufile"}), a.rows);

	mem_deref(broken);
	mem_deref(slow);
}

TEST_F(Drivers, ClosingTheWorkerDropsWaitingRequestsAndAnswersNone)
{
	struct ausrc *slow = nullptr;
	ASSERT_EQ(0, ausrc_register(&slow, "slowlist", SlowList::alloc_h,
				    SlowList::list_h));
	SlowList::go = false;
	SlowList::calls = 0;

	Answer running, waiting;
	std::vector<int> dropped;
	ASSERT_EQ(0, audrv_devices_async(Answer::h, &running));
	// The first request must be running, not queued, before the next two are made; that difference
	// is what the test is about.
	for (int i = 0; i < 200 && !SlowList::calls.load(); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	ASSERT_EQ(0, audrv_devices_async(Answer::h, &waiting));
	// Work that does nothing, queued behind the held list; its second handler records the error it
	// ends with.
	ASSERT_EQ(0, audrv_work([](void *) {}, [](int err, void *arg) {
		static_cast<std::vector<int> *>(arg)->push_back(err);
	}, &dropped));

	audrv_worker_close();
	// Checked before any loop runs: the queued work has been told ECANCELED by the time the close
	// returns. The device request queued beside it gets no call at all.
	EXPECT_EQ(std::vector<int>{ECANCELED}, dropped);
	// Set only after the close, so the first list was still held while the worker was closed. It
	// also lets the list of the later request return at once.
	SlowList::go = true;

	/* the one that ran ends unanswered; a new request starts a new
	   worker */
	Answer later;
	ASSERT_EQ(0, audrv_devices_async(Answer::h, &later));
	struct tmr t;
	tmr_init(&t);
	tmr_start(&t, 5000, cancel_soon, nullptr);
	(void)re_main(nullptr);
	tmr_cancel(&t);
	// Read after the loop has run, since answers are delivered there; before it, zero would prove
	// nothing.
	EXPECT_EQ(0, running.calls);
	EXPECT_EQ(0, waiting.calls);
	EXPECT_EQ(1, later.calls);

	audrv_worker_close();
	mem_deref(slow);
}

}
