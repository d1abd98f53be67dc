/* Hook tables of the audio object: order and threads of the calls, mute
 * rules, the tap fan-out with its consumers, encoder parameters */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "audio_fixture.h"

namespace {

// One hook call. The sample and the level are copied while the hook runs, since later processing
// may change the same frame in place.
struct Call {
	std::string what;
	std::thread::id thread;
	int16_t first;   /* first sample of the frame when it was seen */
	double level;    /* the frame's level when it was seen */
};

// Taken by note on whichever thread runs a hook. The tests read g_calls without it, after joining
// the threads that captured or played.
std::mutex g_mtx;
std::vector<Call> g_calls;

// Records a call with the thread it came on. A null af, as for a sent packet, is recorded as
// sample 0 and level 0.0. The first sample is read as int16_t, so a frame passed here must hold at
// least one 16-bit sample.
void note(const char *what, const struct auframe *af)
{
	std::lock_guard<std::mutex> lk(g_mtx);
	g_calls.push_back({what, std::this_thread::get_id(),
			   af ? ((int16_t *)af->sampv)[0] : (int16_t)0,
			   af ? af->level : 0.0});
}

/* echo hook: its state is a mem object, as the audio object owns it */
int echo_alloc(void **stp, void *arg)
{
	*stp = mem_zalloc(4, NULL);
	return 0;
}
void echo_render(void *st, struct auframe *af) { note("echo render", af); }
void echo_capture(void *st, struct auframe *af) { note("echo capture", af); }
// Filled by position, so the order here has to follow the members of EchoHook.
const struct EchoHook echo = {echo_alloc, echo_render, echo_capture,
			      nullptr};

/* a canceller that takes away three quarters of the amplitude */
void echo_quarter(void *st, struct auframe *af)
{
	// Noted before the division: for an input of 8192 the record holds 8192, and the loop then
	// leaves 2048 in the frame.
	note("echo capture", af);
	int16_t *v = (int16_t *)af->sampv;
	for (size_t i = 0; i < af->sampc; i++)
		v[i] = (int16_t)(v[i] / 4);
}
const struct EchoHook echo_q = {echo_alloc, echo_render, echo_quarter,
				nullptr};

/* tap consumers */
std::atomic<int> g_refuse{0};
// A handshake between a test and cons_captured: g_block holds the call inside the consumer,
// g_inside tells the test that it has got there.
std::atomic<bool> g_block{false}, g_inside{false};

int cons_alloc(void **stp, struct audio *a, void *arg)
{
	// A non-zero g_refuse makes the consumer decline the audio object; *stp is then left as it
	// was.
	if (g_refuse)
		return EPERM;
	*stp = mem_zalloc(4, NULL);
	return 0;
}
void cons_captured(void *st, struct auframe *af, bool after)
{
	note(after ? "tap captured after" : "tap captured before", af);
	// Set after the note and before the wait, so while g_block is set, a test that sees g_inside
	// knows the call is recorded and cannot return yet.
	g_inside = true;
	while (g_block)
		std::this_thread::yield();
	g_inside = false;
}
void cons_played(void *st, const struct auframe *af)
{
	note("tap played", af);
}
void cons_tx(void *st, uint8_t pt, uint32_t ts, bool m, const uint8_t *p,
	     size_t len)
{
	note("tap sent", nullptr);
}
const struct AudioTapHook consumer = {cons_alloc, nullptr, cons_tx, nullptr,
				      cons_played, cons_captured, nullptr};

// Fixture for one audio object. The hook tables are global, so a test installs them first and then
// builds the object with make.
struct Hooks : ::testing::Test {
	struct audio *a = nullptr;
	struct audio_conf saved;

	void SetUp() override
	{
		// A copy by value: tests may change fields of the shared configuration, and TearDown puts
		// the whole of it back.
		saved = *audio_config();
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		g_calls.clear();
		g_refuse = 0;
	}
	void TearDown() override
	{
		// The object goes first, while the hook tables and the media modules are still there. Then
		// the echo hook and the three consumer slots are emptied, so that the next test starts
		// with none.
		mem_deref(a);
		audio_set_echo_hook(nullptr);
		for (unsigned i = 0; i < 3; i++)
			tap_set_consumer(i, nullptr);
		audio_media_unload_all();
		*audio_config() = saved;
	}
	void make()
	{
		// Cleared first, so that the fields not set here are zero.
		struct audio_prm prm;
		memset(&prm, 0, sizeof(prm));
		sa_set_str(&prm.laddr, "127.0.0.1", 0);
		ASSERT_EQ(0, audio_alloc(&a, &prm, nullptr, nullptr,
					 nullptr));
		ASSERT_EQ(0, audio_encoder_set(a, aucodec_find("opus", 0, 0),
					       111, nullptr));
	}
	/* one captured frame on a thread of its own, like a source */
	std::thread::id capture(int16_t value)
	{
		std::thread::id id;
		std::thread t([&]() {
			// 960 samples at 48000 Hz mono are one frame of 20 ms, each sample with the same
			// value, so checking the first one is enough.
			std::vector<int16_t> v(960, value);
			struct auframe af;
			auframe_init(&af, AUFMT_S16LE, v.data(), v.size(),
				     48000, 1);
			audio_src_read(&af, a);
			id = std::this_thread::get_id();
		});
		// The join makes what the hooks noted visible to the caller, which can then read g_calls
		// without the lock.
		t.join();
		return id;
	}
	std::vector<std::string> names()
	{
		std::vector<std::string> n;
		for (auto &c : g_calls)
			n.push_back(c.what);
		return n;
	}
};

TEST_F(Hooks, NoHookInstalledMeansNoState)
{
	make();
	EXPECT_EQ(nullptr, audio_echo_state(a));
	EXPECT_EQ(nullptr, audio_tap_state(a));
	EXPECT_EQ(nullptr, audio_rx_engine(a));
	EXPECT_EQ(nullptr, tap_consumer_state(a, 0));
	capture(100);
	EXPECT_TRUE(g_calls.empty());
	// The one captured frame is waiting to be sent: 960 / 48000 s = 20 ms.
	EXPECT_EQ(20u, audio_tx_buffer_ms(a));
	// These getters accept a null object and answer null or 0.
	EXPECT_EQ(nullptr, audio_echo_state(nullptr));
	EXPECT_EQ(0u, audio_rx_buffer_ms(nullptr));
	EXPECT_EQ(0u, audio_tx_buffer_ms(nullptr));
}

TEST_F(Hooks, CapturedFrameOrderAndMuteRules)
{
	audio_set_echo_hook(&echo);
	tap_set_consumer(0, &consumer);
	make();
	ASSERT_NE(nullptr, audio_echo_state(a));
	ASSERT_NE(nullptr, tap_consumer_state(a, 0));
	// Slot 1 exists but is empty, slot 3 is past the last one (0 to 2); both answer null.
	EXPECT_EQ(nullptr, tap_consumer_state(a, 1));
	EXPECT_EQ(nullptr, tap_consumer_state(a, 3));

	auto tid = capture(1234);
	EXPECT_EQ((std::vector<std::string>{"tap captured before",
					    "echo capture",
					    "tap captured after"}), names());
	for (auto &c : g_calls)
		EXPECT_EQ(tid, c.thread);
	// This canceller leaves the samples alone, so the call after it still sees the captured value.
	EXPECT_EQ(1234, g_calls[2].first);

	/* muted: no frame before processing, the canceller still adapts,
	 * and the processed frame is silence */
	g_calls.clear();
	audio_mute(a, true);
	EXPECT_TRUE(audio_ismuted(a));
	capture(1234);
	EXPECT_EQ((std::vector<std::string>{"echo capture",
					    "tap captured after"}), names());
	// The canceller is given the real sample and the tap gets 0, so the silence is written between
	// the two.
	EXPECT_EQ(1234, g_calls[0].first);
	EXPECT_EQ(0, g_calls[1].first);
}

/* The level the tap's consumers get is that of the frame as they see it:
 * before the processing, after it, and none for a muted frame */
TEST_F(Hooks, CapturedLevelsFollowTheProcessing)
{
	audio_set_echo_hook(&echo_q);
	tap_set_consumer(0, &consumer);
	make();

	// 8192 is a quarter of the full scale of 32768: 20 * log10(1/4) = -12.04. The canceller
	// divides by 4 again, which gives 1/16, or -24.08.
	capture(8192);                    /* -12.04 dBFS */
	ASSERT_EQ((std::vector<std::string>{"tap captured before",
					    "echo capture",
					    "tap captured after"}), names());
	EXPECT_NEAR(-12.041, g_calls[0].level, 0.01);
	EXPECT_EQ(2048, g_calls[2].first);
	// The level has to be worked out anew after the canceller; one kept from before it would still
	// be -12.04 here.
	EXPECT_NEAR(-24.082, g_calls[2].level, 0.01);

	g_calls.clear();
	audio_mute(a, true);
	capture(8192);
	ASSERT_EQ(2u, g_calls.size());
	// With the mute on there is no record before processing, so index 0 is the canceller and index
	// 1 the tap.
	EXPECT_EQ(AULEVEL_NONE, g_calls[1].level);
}

TEST(AuframeLevel, RmsOfTheSamplesInDecibels)
{
	struct Case {
		std::vector<int16_t> v;
		double db;
	};
	// 0 dB is an rms of 32768, so 16384 gives 20 * log10(1/2) = -6.02. Samples 3 and 4 have a mean
	// square of (9 + 16) / 2 = 12.5. All zeros have no logarithm and give AULEVEL_NONE.
	const std::vector<Case> cases = {
		{std::vector<int16_t>(960, -32768), 0.0},
		{std::vector<int16_t>(960, 16384), -6.0206},
		{{1000, -1000, 1000, -1000}, -30.309},
		{{3, 4}, -79.3399},          /* rms sqrt(12.5) */
		{{1}, -90.309},
		{std::vector<int16_t>(960, 0), AULEVEL_NONE},
	};
	for (const auto &c : cases) {
		std::vector<int16_t> v = c.v;
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), 48000, 1);
		EXPECT_NEAR(c.db, auframe_level(&af), 0.001) << v[0];
	}

	// Full scale for float samples is 1.0, so 0.5 must give the same level as 16384 does in 16
	// bits.
	std::vector<float> f(480, 0.5f);
	struct auframe af;
	auframe_init(&af, AUFMT_FLOAT, f.data(), f.size(), 48000, 1);
	EXPECT_NEAR(-6.0206, auframe_level(&af), 0.001);
	// A frame without samples counts as silence, with no division by its length of 0.
	auframe_init(&af, AUFMT_S16LE, nullptr, 0, 48000, 1);
	EXPECT_EQ(AULEVEL_NONE, auframe_level(&af));
}

TEST_F(Hooks, PlayedFrameGoesToEchoThenTapOnThePlayerThread)
{
	audio_set_echo_hook(&echo);
	tap_set_consumer(2, &consumer);
	make();
	std::thread::id id;
	std::thread t([&]() {
		std::vector<int16_t> v(960, 9);
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), 48000, 1);
		// Called directly in place of a player device, from a thread of its own, so the thread ids
		// below show that the hooks run on the caller's thread.
		aurecv_player_write(&af, audio_rx(a));
		id = std::this_thread::get_id();
	});
	t.join();
	EXPECT_EQ((std::vector<std::string>{"echo render", "tap played"}),
		  names());
	for (auto &c : g_calls)
		EXPECT_EQ(id, c.thread);
}

TEST_F(Hooks, SentPacketsAreTappedOnTheTransmitPath)
{
	tap_set_consumer(1, &consumer);
	make();
	struct sa peer;
	sa_set_str(&peer, "127.0.0.1", 9);
	ASSERT_EQ(0, audio_set_raddr(a, &peer, nullptr));
	// Queues one frame, enough for one packet. The tap calls of the capture itself are cleared
	// before the send.
	capture(500);
	g_calls.clear();
	ASSERT_EQ(0, audio_encode_send(a));
	EXPECT_EQ((std::vector<std::string>{"tap sent"}), names());
	EXPECT_EQ(ENODATA, audio_encode_send(a)) << "nothing left to send";
}

TEST_F(Hooks, AllConsumersRefusingLeaveNoTapState)
{
	tap_set_consumer(0, &consumer);
	tap_set_consumer(1, &consumer);
	// Must be set before make: the consumers are asked for their state while the audio object is
	// built.
	g_refuse = 1;
	make();
	EXPECT_EQ(nullptr, audio_tap_state(a));
	capture(1);
	EXPECT_TRUE(g_calls.empty());
}

TEST_F(Hooks, RemovedConsumerStopsAtOnceAndWaitsOutARunningCall)
{
	tap_set_consumer(0, &consumer);
	make();
	void *st = tap_consumer_state(a, 0);
	ASSERT_NE(nullptr, st);

	/* a capture is inside the consumer while the core removes it */
	g_block = true;
	std::thread src([&]() { capture(7); });
	// Until g_inside is set the capture may not have reached the consumer, and the removal would
	// have no running call to wait for.
	while (!g_inside)
		std::this_thread::yield();
	std::atomic<bool> removed{false};
	std::thread core([&]() {
		tap_set_consumer(0, nullptr);
		removed = true;
	});
	// Gives the removing thread time to return if it were not waiting. The consumer is still held
	// by g_block, so removed must be false.
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_FALSE(removed.load()) << "returned while a call was running";
	// Lets the consumer return, which lets the removal finish; joining core before this would
	// block for good.
	g_block = false;
	core.join();
	src.join();
	EXPECT_TRUE(removed.load());
	EXPECT_EQ(nullptr, audio_tap_hook());

	g_calls.clear();
	capture(8);
	EXPECT_TRUE(g_calls.empty());
	/* its per-stream state lives until the audio object goes */
	EXPECT_EQ(st, tap_consumer_state(a, 0));
}

TEST_F(Hooks, TablesAreKeptByTheObjectsThatAdoptedThem)
{
	audio_set_echo_hook(&echo);
	make();
	// The object counts as one user of the table. Clearing the global hook does not end that use:
	// the capture below still reaches the canceller.
	EXPECT_EQ(1u, audio_hook_users(AUDIO_HOOK_ECHO));
	audio_set_echo_hook(nullptr);
	capture(3);
	EXPECT_EQ((std::vector<std::string>{"echo capture"}), names());
	// Keeps the null that mem_deref returns, so that TearDown does not release the object a second
	// time.
	a = (struct audio *)mem_deref(a);
	EXPECT_EQ(0u, audio_hook_users(AUDIO_HOOK_ECHO));
}

TEST_F(Hooks, EncoderParametersNeedAnEncoderWithAnUpdateHandler)
{
	make();
	struct EncoderParams p = {24000, 5, 0};
	EXPECT_EQ(EINVAL, audio_set_encoder_param(nullptr, &p));
	EXPECT_EQ(EINVAL, audio_set_encoder_param(a, nullptr));
	EXPECT_EQ(0, audio_set_encoder_param(a, &p));

	// Replacing Opus by PCMU changes the answer for the same parameters from 0 to ENOENT.
	ASSERT_EQ(0, audio_encoder_set(a, aucodec_find("PCMU", 0, 0), 0,
				       nullptr));
	EXPECT_EQ(ENOENT, audio_set_encoder_param(a, &p));
}

TEST_F(Hooks, RxGapIsTakenAndReset)
{
	make();
	EXPECT_EQ(0u, stream_take_rx_gap_ms(audio_strm(a)));
	EXPECT_EQ(0u, stream_take_rx_gap_ms(audio_strm(a)));
	struct RecvJitterStats st;
	// Filled with 0xff so that the 0 below can only have been written by the call, even for a null
	// object.
	memset(&st, 0xff, sizeof(st));
	audio_take_rx_stats(nullptr, &st);
	EXPECT_EQ(0u, st.max_ms);
}

}

namespace {

// Fixture for events of the audio object. It passes itself as the handler's argument, and event_h
// collects the events in ev.
struct Events : ::testing::Test {
	struct audio *a = nullptr;
	struct audio_conf saved;
	struct ausrc *failing = nullptr;
	std::vector<std::pair<int, std::string>> ev;
	std::thread::id ev_thread;

	static void event_h(enum audio_event e, int err, const char *text,
			    void *arg)
	{
		auto *t = static_cast<Events *>(arg);
		t->ev.push_back({(int)e, text});
		t->ev_thread = std::this_thread::get_id();
		// Ends the loop at the event, so run can return before its time is up.
		re_cancel();
	}

	/* a source whose device fails on its own thread right away */
	struct FailSt {
		std::thread thr;
	};
	// Joins before the delete, because destroying a std::thread that is still joinable ends the
	// program.
	static void fail_destructor(void *arg)
	{
		auto *st = *(FailSt **)arg;
		st->thr.join();
		delete st;
	}
	static int fail_alloc(struct ausrc_st **stp, const struct ausrc *,
			      struct ausrc_prm *, const char *,
			      ausrc_read_h *, ausrc_error_h *errh, void *arg)
	{
		// The mem object holds just a pointer: mem_zalloc runs no constructor, so the C++ state is
		// made with new and released by fail_destructor.
		auto **h = (FailSt **)mem_zalloc(sizeof(FailSt *),
						 fail_destructor);
		*h = new FailSt;
		(*h)->thr = std::thread([errh, arg]() {
			// Runs on the device's thread, possibly before fail_alloc has returned.
			errh(EIO, "device unplugged", arg);
		});
		*stp = (struct ausrc_st *)h;
		return 0;
	}

	void SetUp() override
	{
		saved = *audio_config();
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		ASSERT_EQ(0, ausrc_register(&failing, "failing", fail_alloc,
					    nullptr));
	}
	void TearDown() override
	{
		// The audio object goes before the driver it may have opened a source from.
		mem_deref(a);
		mem_deref(failing);
		audio_media_unload_all();
		*audio_config() = saved;
	}
	void make()
	{
		struct audio_prm prm;
		memset(&prm, 0, sizeof(prm));
		sa_set_str(&prm.laddr, "127.0.0.1", 0);
		ASSERT_EQ(0, audio_alloc(&a, &prm, event_h, nullptr, this));
		ASSERT_EQ(0, audio_encoder_set(a, aucodec_find("PCMU", 0, 0),
					       0, nullptr));
	}
	void run(unsigned ms)
	{
		loop_run_ms(ms);
	}
};

TEST_F(Events, SourceErrorReachesTheCoreThread)
{
	str_ncpy(audio_config()->src_mod, "failing", 32);
	str_ncpy(audio_config()->play_mod, "null", 32);
	make();
	ASSERT_EQ(0, audio_start(a));
	run(2000);
	ASSERT_EQ(1u, ev.size());
	EXPECT_EQ(AUDIO_EVENT_SRC_ERROR, ev[0].first);
	EXPECT_EQ("device unplugged", ev[0].second);
	// The source failed on its own thread, yet the handler must have run on the one that runs the
	// loop.
	EXPECT_EQ(std::this_thread::get_id(), ev_thread);
}

TEST_F(Events, RtpTimeoutAfterTheLastPacket)
{
	// Set before make, in seconds: the wait of 900 ms below stays just under it.
	audio_config()->rtp_timeout = 1;
	make();
	/* a far end of one packet, and nothing after it (no RTCP either: a
	 * far end whose reports go on is alive, muted) */
	struct udp_sock *far = nullptr;
	struct sa l;
	sa_set_str(&l, "127.0.0.1", 0);
	ASSERT_EQ(0, udp_listen(&far, &l, nullptr, nullptr));
	// Port 0 let the system choose; this reads back the port it gave.
	ASSERT_EQ(0, udp_local_get(far, &l));
	ASSERT_EQ(0, audio_set_raddr(a, &l, nullptr));
	send_raw_rtp(far, stream_local(audio_strm(a)), 0x5eed, 1, 160, true,
		     160);
	/* never before the time-out has passed since the packet; then at the
	 * next check (a busy machine may run it late), once */
	run(900);
	EXPECT_TRUE(ev.empty());
	for (int i = 0; i < 50 && ev.empty(); i++)
		run(100);
	ASSERT_EQ(1u, ev.size());
	EXPECT_EQ(AUDIO_EVENT_RTP_TIMEOUT, ev[0].first);
	// Longer than the time-out, so a repeated report would show up as a second event.
	run(1500);
	EXPECT_EQ(1u, ev.size());
	mem_deref(far);
}

TEST_F(Events, TransmitWaitsForThePrime)
{
	audio_config()->tx_prime = 3;
	make();
	struct sa peer;
	sa_set_str(&peer, "127.0.0.1", 9);
	ASSERT_EQ(0, audio_set_raddr(a, &peer, nullptr));
	std::vector<int16_t> v(960, 0);
	for (int i = 0; i < 2; i++) {
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), 48000, 1);
		audio_src_read(&af, a);
		// One and then two queued frames are below the prime of 3, so nothing may be sent.
		EXPECT_EQ(ENODATA, audio_encode_send(a)) << i;
	}
	struct auframe af;
	auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), 48000, 1);
	audio_src_read(&af, a);
	// The third frame reaches the prime: 3 * 20 ms = 60 ms.
	EXPECT_EQ(60u, audio_tx_buffer_ms(a));
	EXPECT_EQ(0, audio_encode_send(a));
	// The prime holds back the start only: with two frames left, then one, sending goes on until
	// the queue is empty.
	EXPECT_EQ(0, audio_encode_send(a));
	EXPECT_EQ(0, audio_encode_send(a));
	EXPECT_EQ(ENODATA, audio_encode_send(a));
	struct stream_stats st;
	stream_stats_get(audio_strm(a), &st);
	EXPECT_EQ(3u, st.tx_packets);
}

}
