/* Two threads send a call's packets in turn: the source's thread, and the
 * core thread with the silence that stands in for a source that stalls.
 * A source that stalls and comes back meets the silence while it is on
 * its way out; every packet that reaches the far end must be whole, in
 * sequence, and each of the source's frames must leave exactly once.
 *
 * The call's tap (what the call recorder takes the sent packets from)
 * sees each packet between its encoding and its sending. A slow consumer
 * there is where the two senders meet: the tap holds the silence's packet
 * until the source gives its first frame again, and a few ms more for
 * that frame to go through (when it has to wait its turn, the packet goes
 * on without it), so the meeting happens every time rather than by
 * chance. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "audio/g711.h"
#include "audio_fixture.h"
#include "audio/hooks.h"

namespace {

enum {
	CYCLES = 6,          /* stalls of the source          */
	RUN_FRAMES = 10,     /* frames between two stalls      */
	FRAME_MS = 20,
	CODES = 126,         /* u-law codes 0x81..0xfe, one per frame */
};

/* The frames' sample value: each frame of the source one u-law code of
 * its own (in turn), so the far end reads which frame a packet carries;
 * the silence is code 0xff */
int16_t frame_value(unsigned i)
{
	return g711_ulaw_dec((uint8_t)(0x81 + i % CODES));
}

/* Meeting point of the tap (core thread, silence on its way out) and the
 * source's thread */
struct Gate {
	std::mutex mtx;
	std::condition_variable cv;
	bool armed = false;          /* the source stalls, waits for it */
	bool silence_in_tap = false;
	bool source_coming = false;  /* it gives its first frame again */
	bool source_back = false;    /* ... and that frame is through  */
	std::atomic<bool> stop{false};
	std::thread::id source;
	unsigned met = 0;            /* times the silence was held */
};

Gate g_gate;
std::atomic<unsigned> g_frames{0};   /* frames the source gave */
std::vector<double> g_given_ms;      /* when it gave each (steady clock) */
std::atomic<bool> g_done{false};     /* ... all of them */
bool g_bursts = false;               /* the source of the second test */

enum {
	BURST_FRAMES = 15,   /* a sound server's period of 300 ms */
	BURSTS = 12,
};

struct Src {
	std::thread thr;
};

void src_destructor(void *arg)
{
	Src *d = *(Src **)arg;

	{
		std::lock_guard<std::mutex> lk(g_gate.mtx);
		g_gate.stop = true;
	}
	g_gate.cv.notify_all();
	d->thr.join();
	delete d;
}

void give(unsigned i, ausrc_read_h *rh, void *arg)
{
	int16_t v[160];
	struct auframe af;

	for (int16_t &s : v)
		s = frame_value(i);
	auframe_init(&af, AUFMT_S16LE, v, 160, 8000, 1);
	g_given_ms.push_back(std::chrono::duration<double, std::milli>(
		std::chrono::steady_clock::now().time_since_epoch()).count());
	rh(&af, arg);
	g_frames++;
}

/* A source that works, as a sound server with a long period gives it:
 * every 300 ms the 300 ms of audio it captured meanwhile, at once */
void give_bursts(ausrc_read_h *rh, void *arg)
{
	auto due = std::chrono::steady_clock::now();
	unsigned i = 0;

	for (int b = 0; b < BURSTS && !g_gate.stop; b++) {
		due += std::chrono::milliseconds((int)BURST_FRAMES * FRAME_MS);
		std::this_thread::sleep_until(due);
		for (int k = 0; k < BURST_FRAMES; k++)
			give(i++, rh, arg);
	}
	g_done = true;
	while (!g_gate.stop)
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
}


/* The source: RUN_FRAMES frames on the clock, then a stall until the
 * silence has taken its place and is on its way out, then on the clock
 * again, CYCLES times; then on the clock until released */
int src_alloc(struct ausrc_st **stp, const struct ausrc *, struct ausrc_prm *,
	      const char *, ausrc_read_h *rh, ausrc_error_h *, void *arg)
{
	Src **h = (Src **)mem_zalloc(sizeof(Src *), src_destructor);

	if (!h)
		return ENOMEM;
	*h = new Src;
	if (g_bursts) {
		(*h)->thr = std::thread([rh, arg]() { give_bursts(rh, arg); });
		*stp = (struct ausrc_st *)h;
		return 0;
	}
	(*h)->thr = std::thread([rh, arg]() {
		using clk = std::chrono::steady_clock;
		auto due = clk::now();
		unsigned i = 0;

		g_gate.source = std::this_thread::get_id();
		for (int c = 0; c <= CYCLES; c++) {
			for (int k = 0; k < RUN_FRAMES; k++) {
				due += std::chrono::milliseconds(FRAME_MS);
				std::this_thread::sleep_until(due);
				if (g_gate.stop)
					return;
				give(i++, rh, arg);
			}
			if (c == CYCLES) {
				g_done = true;
				break;
			}

			std::unique_lock<std::mutex> lk(g_gate.mtx);
			g_gate.armed = true;
			g_gate.source_back = false;
			g_gate.cv.wait_for(lk, std::chrono::seconds(2), [] {
				return g_gate.silence_in_tap || g_gate.stop;
			});
			g_gate.armed = false;
			g_gate.silence_in_tap = false;
			if (g_gate.stop)
				return;
			g_gate.source_coming = true;
			g_gate.cv.notify_all();
			lk.unlock();

			/* back: what it did not capture meanwhile is lost,
			   it goes on from now */
			due = clk::now();
			give(i++, rh, arg);
			std::lock_guard<std::mutex> l2(g_gate.mtx);
			g_gate.source_back = true;
			g_gate.cv.notify_all();
		}
		while (!g_gate.stop) {
			due += std::chrono::milliseconds(FRAME_MS);
			std::this_thread::sleep_until(due);
		}
	});
	*stp = (struct ausrc_st *)h;
	return 0;
}

/* the call's tap: slow on the silence's packet while the source stalls */
int tap_alloc(void **stp, struct audio *, void *)
{
	*stp = mem_zalloc(1, NULL);
	return *stp ? 0 : ENOMEM;
}

void tap_tx(void *, uint8_t, uint32_t, bool, const uint8_t *, size_t)
{
	std::unique_lock<std::mutex> lk(g_gate.mtx);

	if (!g_gate.armed || g_gate.silence_in_tap ||
	    std::this_thread::get_id() == g_gate.source)
		return;
	g_gate.silence_in_tap = true;
	g_gate.source_coming = g_gate.source_back = false;
	g_gate.met++;
	g_gate.cv.notify_all();
	/* the source comes back while this packet is on its way; its frame
	   has a few ms to go through (when it has to wait its turn, the
	   packet goes on without it) */
	g_gate.cv.wait_for(lk, std::chrono::milliseconds(40),
			   [] { return g_gate.source_coming || g_gate.stop; });
	g_gate.cv.wait_for(lk, std::chrono::milliseconds(5),
			   [] { return g_gate.source_back || g_gate.stop; });
}

const struct AudioTapHook g_tap = {tap_alloc, nullptr, tap_tx, nullptr,
				   nullptr, nullptr, nullptr};

struct Pkt {
	size_t len;
	uint16_t seq;
	uint32_t ts;
	std::vector<uint8_t> payload;
};

struct TxSenders : ::testing::Test {
	struct audio *a = nullptr;
	struct audio_conf saved;
	struct ausrc *src = nullptr;
	struct udp_sock *far = nullptr;
	std::vector<Pkt> got;

	static void far_recv(const struct sa *, struct mbuf *mb, void *arg)
	{
		auto *t = static_cast<TxSenders *>(arg);
		struct rtp_header h;
		const size_t len = mbuf_get_left(mb);

		if (rtp_hdr_decode(&h, mb)) {
			t->got.push_back({len, 0, 0, {}});
			return;
		}
		t->got.push_back({len, h.seq, h.ts,
				  std::vector<uint8_t>(mbuf_buf(mb),
						       mbuf_buf(mb) +
						       mbuf_get_left(mb))});
	}

	void SetUp() override
	{
		g_gate.armed = g_gate.silence_in_tap = false;
		g_gate.source_coming = g_gate.source_back = false;
		g_gate.stop = false;
		g_gate.met = 0;
		g_frames = 0;
		g_given_ms.clear();
		g_done = false;
		g_bursts = false;
		saved = *audio_config();
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		ASSERT_EQ(0, ausrc_register(&src, "txsend", src_alloc, nullptr));
		str_ncpy(audio_config()->src_mod, "txsend", 32);
		str_ncpy(audio_config()->play_mod, "null", 32);
		audio_config()->srate = 8000;
		audio_config()->ch = 1;
		audio_config()->ptime = FRAME_MS;
		audio_set_tap_hook(&g_tap);

		ASSERT_EQ(0, audio_pcmu_to_far(&a, &far, far_recv, nullptr,
					       this));
	}

	void TearDown() override
	{
		a = (struct audio *)mem_deref(a);
		audio_set_tap_hook(nullptr);
		far = (struct udp_sock *)mem_deref(far);
		mem_deref(src);
		audio_media_unload_all();
		*audio_config() = saved;
	}

	/* the call's audio runs until the source has given all it gives,
	   and what is on its way has arrived; then it ends */
	bool call_until_done()
	{
		const auto t0 = std::chrono::steady_clock::now();

		if (audio_start(a))
			return false;
		while (!g_done && std::chrono::steady_clock::now() - t0 <
		       std::chrono::seconds(20))
			loop_run_ms(100);
		loop_run_ms(200);
		a = (struct audio *)mem_deref(a);    /* no sender any more */
		loop_run_ms(50);
		return g_done;
	}
};

}

TEST_F(TxSenders, SilenceAndTheReturningSourceSendWholePacketsInTurn)
{
	ASSERT_TRUE(call_until_done());
	EXPECT_EQ((unsigned)CYCLES, g_gate.met)
		<< "the silence did not meet the returning source each time";
	ASSERT_GT(got.size(), 0u);

	unsigned src_pkts = 0, silent = 0, next = 0, left_out = 0;
	unsigned since_silence = 1000;   /* source packets since silence */
	for (size_t k = 0; k < got.size(); k++) {
		const Pkt &p = got[k];
		ASSERT_EQ((size_t)RTP_HEADER_SIZE + 160, p.len)
			<< "packet " << k << " cut or empty";
		const uint8_t code = p.payload[0];
		for (uint8_t b : p.payload)
			ASSERT_EQ(code, b) << "packet " << k
					   << " carries two frames";
		if (k) {
			EXPECT_EQ((uint16_t)(got[k - 1].seq + 1), p.seq)
				<< "packet " << k;
			/* every packet made leaves: the RTP clock moves one
			   packet time from each to the next */
			EXPECT_EQ(160u, p.ts - got[k - 1].ts)
				<< "packet " << k << ": a packet lost before it";
		}
		if (code == 0xff) {
			silent++;
			since_silence = 0;
			continue;
		}
		since_silence++;
		/* the source's frames one after the other, each once. A
		 * frame may be left out only where the source gave it right
		 * after the one before (within half a packet time, and a
		 * millisecond or two for where the two clocks are read: a
		 * source thread a busy machine held up, on the call's clock a
		 * burst), among the first packets after silence stood in for
		 * the stall: that time has left as silence already */
		while (next < g_given_ms.size() &&
		       code != 0x81 + next % CODES && next > 0 &&
		       since_silence <= 3 &&
		       g_given_ms[next] - g_given_ms[next - 1] <
			       FRAME_MS / 2.0 + 2) {
			left_out++;
			next++;
		}
		EXPECT_EQ(0x81 + next % CODES, code)
			<< "packet " << k << ": source frame " << next;
		next++;
		src_pkts++;
	}
	EXPECT_EQ(g_frames.load(), src_pkts + left_out);
	EXPECT_GT(silent, 0u);
}


/* A source that gives its audio in bursts of 300 ms is no stalled source:
 * after the first burst the watch knows its period and sends no silence
 * in its place, and the silence it sent before that first burst is taken
 * out of it, so the stream keeps the clock's pace (one packet time of RTP
 * clock per packet, as many packets as the time the source ran) rather
 * than the source's audio plus silence. */
TEST_F(TxSenders, SourceGivingItsAudioInBurstsKeepsThePace)
{
	g_bursts = true;
	ASSERT_TRUE(call_until_done());
	ASSERT_EQ((unsigned)BURSTS * BURST_FRAMES, g_frames.load());
	ASSERT_GT(got.size(), 0u);

	/* the first gap between bursts shows the period: silence stood in
	   for it, and the second burst repays that silence; from the third
	   burst on, no silence, and every frame in order, each once */
	const unsigned known = 2 * BURST_FRAMES;
	unsigned silent_after = 0, src_pkts = 0, next = 0;
	for (size_t k = 0; k < got.size(); k++) {
		const uint8_t code = got[k].payload.empty() ? 0 :
			got[k].payload[0];
		if (code == 0xff) {
			silent_after += next > known;
			continue;
		}
		/* the first frame at or after next that carries this code */
		const unsigned f = next + (unsigned)(code - 0x81 +
						     CODES - next % CODES) % CODES;
		if (f > known)
			EXPECT_EQ(next, f) << "packet " << k;
		else
			EXPECT_GE(f, next) << "packet " << k;
		next = f + 1;
		src_pkts++;
	}
	EXPECT_EQ(0u, silent_after) << "silence in a working source's place";
	EXPECT_EQ((unsigned)BURSTS * BURST_FRAMES, next);
	EXPECT_GE(src_pkts, (unsigned)(BURSTS - 1) * BURST_FRAMES);

	/* as many packets as the source ran, give or take a burst */
	const unsigned ran = (unsigned)BURSTS * BURST_FRAMES;
	EXPECT_LE(got.size(), ran + BURST_FRAMES);
	EXPECT_EQ((uint32_t)(got.size() - 1) * 160,
		  got.back().ts - got.front().ts);
}
