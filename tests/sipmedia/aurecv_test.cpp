/* The receiver: buffer, stall trim, catch-up, underrun statistics, loss
 * concealment calls and the receive engine, with an injected clock */
#include <gtest/gtest.h>

#include <algorithm>
#include <math.h>
#include <string>
#include <utility>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "audio_fixture.h"

void alloc_count_begin();
int alloc_count_end();

namespace {

uint64_t g_now;
uint64_t fake_clock(void) { return g_now; }

std::vector<std::string> g_log;
void log_h(int level, const char *text) { g_log.push_back(text); }

bool logged(const char *prefix)
{
	for (auto &l : g_log)
		if (l.rfind(prefix, 0) == 0)
			return true;
	return false;
}

enum { FRAME = 960 };   /* 20 ms at 48 kHz mono */

struct Recv : ::testing::Test {
	struct aurecv *rx = nullptr;

	virtual struct aurecv_prm params()
	{
		return {48000, 1, 20, 20, 400, 0, 0};
	}
	void SetUp() override
	{
		struct aurecv_prm prm = params();
		ASSERT_EQ(0, aurecv_alloc(&rx, &prm));
		aurecv_set_clock(rx, fake_clock);
		g_now = 100000;
		g_log.clear();
		audio_set_log_handler(log_h);
	}
	void TearDown() override
	{
		aurecv_deref(rx);
		audio_set_log_handler(nullptr);
	}

	void push(int16_t amp, unsigned frames = 1)
	{
		std::vector<int16_t> v(FRAME * frames);
		for (size_t i = 0; i < v.size(); i++)
			v[i] = (i % 2) ? amp : (int16_t)-amp;
		ASSERT_EQ(0, aurecv_push_pcm(rx, v.data(), v.size(), 48000,
					     1));
	}
	std::vector<int16_t> play(uint64_t advance_ms = 20)
	{
		g_now += advance_ms;
		std::vector<int16_t> v(FRAME);
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), 48000, 1);
		aurecv_fill_frame(rx, &af);
		return v;
	}
	size_t frames_buffered()
	{
		return aurecv_buffered_bytes(rx) / 2 / FRAME;
	}
};

TEST_F(Recv, NoBufferPlaysSilenceAndStatsReportZeroMinimum)
{
	auto v = play();
	EXPECT_EQ((size_t)FRAME, longest_silence(v.data(), v.size(), 1));
	struct RecvJitterStats st;
	aurecv_take_stats(rx, &st);
	EXPECT_EQ(0u, st.min_ms);
	EXPECT_EQ(0u, st.max_ms);
	aurecv_take_stats(nullptr, &st);
	EXPECT_EQ(0u, st.underruns);
}

TEST_F(Recv, StalledPlayerTrimsOnlyAfterMoreThan100ms)
{
	push(1000, 10);
	play();
	ASSERT_EQ(9u, frames_buffered());
	play(100);                       /* exactly 100 ms: kept */
	EXPECT_EQ(8u, frames_buffered());
	EXPECT_FALSE(logged("audio_recv: player away"));

	play(101);                       /* away: keep frame + 2 x min */
	EXPECT_EQ(2u, frames_buffered()); /* 3 kept, then one read */
	EXPECT_TRUE(logged("audio_recv: player away 101 ms, 160 ms "
			   "buffered, 60 ms kept"));
}

TEST_F(Recv, UnderrunCountsOnceWithItsLength)
{
	push(1000, 2);
	play();
	play();
	play();   /* empty: underrun starts */
	play();
	play();
	push(1000, 2);
	play();   /* data again: one underrun of 60 ms */
	struct RecvJitterStats st;
	aurecv_take_stats(rx, &st);
	EXPECT_EQ(1u, st.underruns);
	EXPECT_EQ(60u, st.underrun_ms);
	EXPECT_TRUE(logged("audio_recv: underrun 60 ms"));
	aurecv_take_stats(rx, &st);
	EXPECT_EQ(0u, st.underruns);
	EXPECT_EQ(0u, st.min_ms) << "nothing played since the last take";
}

/* Largest step out of a sine's own recursion, relative to its amplitude:
 * a click or a phase jump shows as a large value */
double worst_click(const std::vector<int16_t> &v, double hz, double amp)
{
	const double k = 2 * cos(2 * M_PI * hz / 48000);
	double worst = 0;
	for (size_t i = 1; i + 1 < v.size(); i++)
		worst = std::max(worst, fabs(v[i + 1] + v[i - 1] - k * v[i]));
	return worst / amp;
}

TEST_F(Recv, StandingExcessIsShortenedBackSpeechOrNotWithoutClicks)
{
	auto t = make_tone(1000, 48000, FRAME * 600, 10000);
	size_t pos = 0;
	std::vector<int16_t> heard;
	auto feed = [&](unsigned frames) {
		ASSERT_EQ(0, aurecv_push_pcm(rx, t.data() + pos, FRAME * frames,
					     48000, 1));
		pos += FRAME * frames;
	};
	auto step = [&](unsigned n) {
		for (unsigned i = 0; i < n; i++) {
			feed(1);
			auto v = play();
			heard.insert(heard.end(), v.begin(), v.end());
		}
	};

	feed(2);
	step(150);                        /* 3 s: the call's own delay */
	const size_t before = aurecv_buffered_bytes(rx);
	EXPECT_EQ(0u, aurecv_caught_up_ms(rx));

	feed(6);                          /* a burst: 120 ms more */
	step(150);                        /* within 3 s it is taken out */
	EXPECT_NEAR(120, (double)aurecv_caught_up_ms(rx), 12);
	EXPECT_NEAR((double)before, (double)aurecv_buffered_bytes(rx),
		    10 * 96);                  /* within 10 ms */
	struct RecvJitterStats st;
	aurecv_take_stats(rx, &st);
	EXPECT_EQ(aurecv_caught_up_ms(rx), st.caught_up_ms);

	/* the tone went on without a click (skip the first frames) */
	std::vector<int16_t> tail(heard.begin() + FRAME * 4, heard.end());
	EXPECT_LT(worst_click(tail, 1000, 10000), 0.05);
}

TEST_F(Recv, DelayNeededForJitterIsKept)
{
	/* packets come in pairs every 40 ms: the buffer swings by a frame
	 * and that swing is not taken for excess */
	push(3000, 2);
	for (int i = 0; i < 200; i++) {
		if (i % 2 == 0)
			push(3000, 2);
		play();
	}
	EXPECT_EQ(0u, aurecv_caught_up_ms(rx));
}

TEST_F(Recv, UnderrunIsConcealedWithoutAllocating)
{
	auto tone = make_tone(200, 48000, FRAME * 6, 8000);
	ASSERT_EQ(0, aurecv_push_pcm(rx, tone.data(), tone.size(), 48000, 1));
	for (int i = 0; i < 6; i++)
		play();
	std::vector<int16_t> v(FRAME);
	struct auframe af;
	auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), 48000, 1);
	g_now += 20;
	alloc_count_begin();
	aurecv_fill_frame(rx, &af);   /* underrun */
	int allocs = alloc_count_end();
	if (allocs < 0)
		GTEST_SKIP() << "no allocation count in a sanitizer build";
	EXPECT_EQ(0, allocs);
	EXPECT_GT(tone_level_db(v.data(), v.size()), -25);
	EXPECT_GT(aurecv_concealed_ms(rx), 0u);
}

/* --- decoding with a fake codec --- */

std::vector<unsigned> g_dist;
int g_fail_at = 0;
int g_decodes = 0;

int fake_plc_dist(struct audec_state *, enum aufmt, void *sampv,
		  size_t *sampc, const uint8_t *, size_t, unsigned d)
{
	g_dist.push_back(d);
	if ((int)d == g_fail_at)
		return EPROTO;
	memset(sampv, 0, 160 * 2);
	*sampc = 160;
	return 0;
}

int fake_dec(struct audec_state *, enum aufmt, void *sampv, size_t *sampc,
	     bool, const uint8_t *, size_t len)
{
	g_decodes++;
	g_dist.push_back(0);
	int16_t *v = (int16_t *)sampv;
	for (size_t i = 0; i < 160; i++)
		v[i] = 1000;
	*sampc = 160;
	return 0;
}

struct aucodec fake = {LE_INIT, NULL, "FAKE", 8000, 8000, 1, 1, NULL,
		       NULL, NULL, NULL, fake_dec, NULL, NULL, fake_plc_dist};

TEST_F(Recv, LostPacketsAreConcealedOldestFirstThenDecoded)
{
	ASSERT_EQ(0, aurecv_decoder_set(rx, &fake, 96, nullptr));
	EXPECT_EQ(96, aurecv_payload_type(rx));
	struct rtp_header hdr;
	memset(&hdr, 0, sizeof(hdr));
	hdr.pt = 96;
	hdr.ts = 1000;
	uint8_t pl[10] = {0};
	struct mbuf mb;
	mbuf_init(&mb);
	mb.buf = pl;
	mb.size = mb.end = sizeof(pl);

	g_dist.clear();
	g_fail_at = 0;
	ASSERT_EQ(0, aurecv_receive(rx, &hdr, &mb, 3));
	EXPECT_EQ((std::vector<unsigned>{3, 2, 1, 0}), g_dist);
	/* four 20 ms frames at 8 kHz reach the 48 kHz buffer */
	EXPECT_NEAR(4 * 20, (double)aurecv_latency_ms(rx), 1);

	/* wrong payload type is ignored */
	hdr.pt = 97;
	g_dist.clear();
	EXPECT_EQ(0, aurecv_receive(rx, &hdr, &mb, 0));
	EXPECT_TRUE(g_dist.empty());
}

TEST_F(Recv, FailedConcealmentStillDecodesTheGoodPacket)
{
	ASSERT_EQ(0, aurecv_decoder_set(rx, &fake, 96, nullptr));
	struct rtp_header hdr;
	memset(&hdr, 0, sizeof(hdr));
	hdr.pt = 96;
	hdr.ts = 5000;
	uint8_t pl[10] = {0};
	struct mbuf mb;
	mbuf_init(&mb);
	mb.buf = pl;
	mb.size = mb.end = sizeof(pl);

	g_dist.clear();
	g_decodes = 0;
	g_fail_at = 2;
	EXPECT_EQ(EPROTO, aurecv_receive(rx, &hdr, &mb, 3));
	EXPECT_EQ((std::vector<unsigned>{3, 2, 0}), g_dist);
	EXPECT_EQ(1, g_decodes);
	EXPECT_TRUE(logged("audio_recv: FAKE codec PLC error"));
	/* the concealed frame before the failure and the packet: 40 ms */
	EXPECT_NEAR(40, (double)aurecv_latency_ms(rx), 1);

	/* a timestamp going backwards is discarded */
	hdr.ts = 4000;
	g_dist.clear();
	EXPECT_EQ(0, aurecv_receive(rx, &hdr, &mb, 0));
	EXPECT_TRUE(g_dist.empty());
}

/* --- receive engine --- */

struct FakeEngine {
	uint32_t srate;
	int inserts;
	int frees;
};
FakeEngine g_eng;

int eng_alloc(void **ep, const struct aucodec *, uint8_t, void *)
{
	*ep = &g_eng;
	return 0;
}
void eng_free(void *e) { ((FakeEngine *)e)->frees++; }
int eng_insert(void *e, const struct rtp_header *, const uint8_t *, size_t)
{
	((FakeEngine *)e)->inserts++;
	return 0;
}
int eng_read(void *e, int16_t *v, size_t *n, uint32_t *srate, uint8_t *ch)
{
	size_t c = ((FakeEngine *)e)->srate / 100;
	for (size_t i = 0; i < c; i++)
		v[i] = 500;
	*n = c;
	*srate = ((FakeEngine *)e)->srate;
	*ch = 1;
	return 0;
}
unsigned eng_delay(void *) { return 77; }

const struct RecvEngineHook eng_hook = {eng_alloc, eng_free, eng_insert,
					eng_read, nullptr, eng_delay,
					nullptr};

TEST_F(Recv, EngineTakesPacketsAndFeedsThePlayer)
{
	g_eng = {48000, 0, 0};
	aurecv_set_engine_hook(&eng_hook);
	ASSERT_EQ(0, aurecv_decoder_set(rx, &fake, 96, nullptr));
	aurecv_set_engine_hook(nullptr);
	EXPECT_EQ(&g_eng, aurecv_engine(rx));
	EXPECT_EQ(1u, audio_hook_users(AUDIO_HOOK_ENGINE));

	struct rtp_header hdr;
	memset(&hdr, 0, sizeof(hdr));
	hdr.pt = 96;
	ASSERT_EQ(0, aurecv_receive(rx, &hdr, nullptr, 2));
	EXPECT_EQ(1, g_eng.inserts);

	auto v = play();
	EXPECT_EQ(500, v[0]);
	EXPECT_EQ(500, v[FRAME - 1]);
	EXPECT_EQ(77u, aurecv_latency_ms(rx));
}

TEST_F(Recv, EngineAtAnotherRateGivesSilenceAndOneLogLine)
{
	g_eng = {16000, 0, 0};
	aurecv_set_engine_hook(&eng_hook);
	ASSERT_EQ(0, aurecv_decoder_set(rx, &fake, 96, nullptr));
	aurecv_set_engine_hook(nullptr);
	auto v = play();
	EXPECT_EQ((size_t)FRAME, longest_silence(v.data(), v.size(), 1));
	play();
	int n = 0;
	for (auto &l : g_log)
		n += l.rfind("audio_recv: engine block 16000 Hz/1 ch, player "
			     "48000/1", 0) == 0;
	EXPECT_EQ(1, n);
	aurecv_deref(rx);
	rx = nullptr;
	EXPECT_EQ(1, g_eng.frees);
	EXPECT_EQ(0u, audio_hook_users(AUDIO_HOOK_ENGINE));
}

}

namespace {

int g_filtered;
uint64_t g_filt_ts;
int halve(struct auframe *af, void *arg)
{
	auto *v = (int16_t *)af->sampv;
	for (size_t i = 0; i < af->sampc; i++)
		v[i] /= 2;
	g_filtered++;
	g_filt_ts = af->timestamp;
	return 0;
}

TEST_F(Recv, DecodeFiltersSeeEveryFrameAtTheCodecFormat)
{
	struct aufilt_dec f = {LE_INIT, halve, nullptr};
	aurecv_filt_append(rx, &f);
	ASSERT_EQ(0, aurecv_decoder_set(rx, &fake, 96, nullptr));
	struct rtp_header hdr;
	memset(&hdr, 0, sizeof(hdr));
	hdr.pt = 96;
	hdr.ts = 8000;
	uint8_t pl[10] = {0};
	struct mbuf mb;
	mbuf_init(&mb);
	mb.buf = pl;
	mb.size = mb.end = sizeof(pl);
	g_filtered = 0;
	g_fail_at = 0;
	ASSERT_EQ(0, aurecv_receive(rx, &hdr, &mb, 1));
	EXPECT_EQ(2, g_filtered);
	EXPECT_EQ(1000000u, g_filt_ts) << "RTP time in microseconds";
	hdr.ts += 160;
	ASSERT_EQ(0, aurecv_receive(rx, &hdr, &mb, 0));
	EXPECT_EQ(3, g_filtered);
	auto v = play();   /* the concealed frame */
	EXPECT_EQ(0, v[FRAME / 2]);
	v = play();        /* the decoded frame of 1000s, halved */
	EXPECT_NEAR(500, v[FRAME / 2], 1);
	aurecv_filt_empty(rx);
}

/* --- the packet jitter buffer ("fixed") --- */

std::vector<int> g_seq;   /* what was decoded, in order; -1 = concealed */

int seq_dec(struct audec_state *, enum aufmt, void *sampv, size_t *sampc,
	    bool, const uint8_t *pl, size_t len)
{
	g_seq.push_back(len ? pl[0] : -2);
	memset(sampv, 0, FRAME * 2);
	*sampc = FRAME;
	return 0;
}

int seq_plc(struct audec_state *, enum aufmt, void *sampv, size_t *sampc,
	    const uint8_t *, size_t, unsigned)
{
	g_seq.push_back(-1);
	memset(sampv, 0, FRAME * 2);
	*sampc = FRAME;
	return 0;
}

/* at the player's rate: a packet decodes to one frame played */
struct aucodec seqc = {LE_INIT, NULL, "SEQ", 48000, 48000, 1, 1, NULL,
		       NULL, NULL, NULL, seq_dec, NULL, NULL, seq_plc};

struct RecvJb : Recv {
	struct aurecv_prm params() override
	{
		return {48000, 1, 20, 20, 400, 80, 250};
	}
	void SetUp() override
	{
		Recv::SetUp();
		g_seq.clear();
		ASSERT_EQ(0, aurecv_decoder_set(rx, &seqc, 96, nullptr));
	}

	void rtp(uint16_t seq, unsigned stream_lost = 0)
	{
		struct rtp_header hdr;
		memset(&hdr, 0, sizeof(hdr));
		hdr.pt = 96;
		hdr.seq = (uint16_t)(1000 + seq);
		hdr.ts = (uint32_t)FRAME * seq;
		uint8_t pl[4] = {(uint8_t)seq, 0, 0, 0};
		struct mbuf mb;
		mbuf_init(&mb);
		mb.buf = pl;
		mb.size = mb.end = sizeof(pl);
		ASSERT_EQ(0, aurecv_receive(rx, &hdr, &mb, stream_lost));
	}
	void tick()   /* one 20 ms frame played: the player decodes */
	{
		play();
	}
	struct aurecv_jb_stats stats()
	{
		struct aurecv_jb_stats st;
		EXPECT_EQ(0, aurecv_jb_stats(rx, &st));
		return st;
	}
	/* a packet a frame from sequence s on: the delay's range [ms],
	   highest as a packet comes, lowest right after a frame played */
	std::pair<unsigned, unsigned> steady(uint16_t &s, int frames)
	{
		unsigned lo = 1000, hi = 0;
		for (int i = 0; i < frames; i++, s++) {
			rtp(s);
			hi = std::max(hi, stats().delay_ms);
			tick();
			lo = std::min(lo, stats().delay_ms);
		}
		return {lo, hi};
	}
};

TEST_F(RecvJb, WaitsForItsDelayThenDecodesInSequenceOrder)
{
	/* neighbours swapped on the way; nothing plays before the buffer
	 * spans its 80 ms, and nothing is decoded as packets arrive */
	for (uint8_t s : {1, 3, 2})
		rtp(s, s == 3 ? 1 : 0);    /* the stream's arrival-order loss */
	tick();
	EXPECT_TRUE(g_seq.empty());
	rtp(4);
	EXPECT_TRUE(g_seq.empty());
	EXPECT_EQ(4u, stats().packets);

	/* the player takes one packet for each frame it plays */
	tick();
	EXPECT_EQ((std::vector<int>{1}), g_seq);
	EXPECT_EQ(3u, stats().packets);
	rtp(5);
	rtp(6);
	for (uint8_t s : {8, 7, 9, 10}) {
		rtp(s);
		tick();
	}
	for (int i = 0; i < 8; i++)
		tick();
	EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), g_seq);
	const auto st = stats();
	EXPECT_EQ(0u, st.lost);
	EXPECT_EQ(0u, st.late);
	EXPECT_GE(st.oos, 2u);
}

TEST_F(RecvJb, MissingPacketIsWaitedForUntilDueThenConcealedOnce)
{
	for (uint8_t s : {1, 2, 3, 4, 5})
		rtp(s);
	/* 6 is missing: 7 and 8 arrive; 6 is waited for until its audio
	 * is due, then concealed, and 7 follows in the same read */
	rtp(7);
	rtp(8);
	for (int i = 0; i < 5; i++)
		tick();
	EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), g_seq);
	for (int i = 0; i < 4; i++)
		tick();
	EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, -1, 7, 8}), g_seq);
	rtp(6);                      /* too late now */
	auto st = stats();
	EXPECT_EQ(1u, st.lost);
	EXPECT_EQ(1u, st.late);
	EXPECT_EQ((size_t)8, g_seq.size());
	EXPECT_GE(st.underflow, 1u) << "it ran dry after 8";
	EXPECT_EQ(0u, st.underruns) << "nothing waited while it ran dry";

	/* a new source starts over: flushed, primed again */
	aurecv_jbuf_reset(rx);
	g_seq.clear();
	rtp(50);
	tick();
	EXPECT_TRUE(g_seq.empty());
	EXPECT_EQ(1u, stats().packets);
}

TEST_F(RecvJb, FullBufferDropsTheOldestAndCountsOverflow)
{
	/* 250 ms hold 11 packets at most, with the one being played: the
	 * delay stays within the maximum; nobody plays */
	for (uint8_t s = 1; s <= 40; s++)
		rtp(s);
	const auto st = stats();
	EXPECT_GT(st.overflow, 0u);
	EXPECT_LE(st.packets, 11u);
	EXPECT_GE(st.delay_ms, 200u);
	EXPECT_LE(st.delay_ms, 250u);
}

/* The delay a steady call settles at: the 80 ms the buffer is set to, all
 * of it in the packet buffer (a packet less right after a read); the
 * fourth packet starts playout as it comes */
enum { SET_DELAY_MS = 80 };

TEST_F(RecvJb, SteadyCallKeepsTheSetDelay)
{
	uint16_t s = 1;
	for (; s <= 3; s++)
		rtp(s);
	const auto [lo, hi] = steady(s, 150);
	EXPECT_NEAR((double)SET_DELAY_MS, (double)hi, 2);
	EXPECT_GE(lo + 2, (unsigned)SET_DELAY_MS - 20);
	EXPECT_EQ(0u, aurecv_caught_up_ms(rx));
	EXPECT_EQ(0u, stats().underruns);
}

/* A sender that pauses (a hold, a far end that stops sending) and goes on
 * with the next sequence numbers: the buffer runs dry and then waits for
 * the set delay again, as at the start, instead of playing each packet as
 * it comes with nothing in hand for the rest of the call */
TEST_F(RecvJb, AfterRunningDryWaitsForTheSetDelayAgain)
{
	uint16_t s = 1;
	for (; s <= 3; s++)
		rtp(s);
	(void)steady(s, 50);
	for (int i = 0; i < 50; i++)      /* 1 s without a packet */
		tick();
	EXPECT_EQ(0u, stats().packets);

	g_seq.clear();
	for (int i = 0; i < 3; i++, s++) {
		rtp(s);
		tick();
	}
	EXPECT_TRUE(g_seq.empty()) << "played with less than the set delay";
	const auto [lo, hi] = steady(s, 100);
	EXPECT_NEAR((double)SET_DELAY_MS, (double)hi, 2);
	EXPECT_GE(lo + 2, (unsigned)SET_DELAY_MS - 20);
	EXPECT_EQ(0u, stats().lost);
}

/* A burst of packets lost on the way empties the buffer too, but only for
 * as long as the lost audio lasts: the packets that never came are
 * concealed in their turn and the one after them plays at once, in the
 * same read, so the delay stays as set and the audio can be rebuilt from
 * it. Waiting for the set delay again there would add it to every burst. */
TEST_F(RecvJb, ABurstOfLostPacketsIsConcealedInItsTurn)
{
	uint16_t s = 1;
	for (; s <= 3; s++)
		rtp(s);
	(void)steady(s, 50);
	g_seq.clear();

	/* four packets lost: the four held play, then the buffer runs dry */
	for (int i = 0; i < 4; i++, s++)
		tick();
	for (int i = 0; i < 4; i++)
		tick();
	EXPECT_GE(stats().underflow, 1u);
	const uint16_t after = s;
	rtp(s++);
	tick();
	ASSERT_FALSE(g_seq.empty());
	EXPECT_EQ((int)(after & 0xff), g_seq.back())
		<< "the packet after the burst waited for the set delay";
	const auto [lo, hi] = steady(s, 100);
	EXPECT_NEAR((double)SET_DELAY_MS, (double)hi, 22);
	EXPECT_EQ(4u, stats().lost);
}

/* A burst at the start (packets queued while the devices opened, or held
 * by the peer) and a stall later: each time the delay is back within
 * 20 ms of the set delay within 2 s, and never above the maximum */
TEST_F(RecvJb, BurstAtTheStartAndStallLaterGoBackToTheSetDelay)
{
	uint16_t s = 1;
	for (; s <= 20; s++)             /* 400 ms arrive before playout */
		rtp(s);
	unsigned top = 0;
	std::vector<unsigned> d;
	auto run = [&](int frames) {
		for (int i = 0; i < frames; i++, s++) {
			rtp(s);
			tick();
			d.push_back(stats().delay_ms);
			top = std::max(top, d.back());
		}
	};
	run(150);                         /* 3 s */
	for (size_t i = 100; i < d.size(); i++)
		EXPECT_LE(d[i], SET_DELAY_MS + 20u) << "frame " << i;
	EXPECT_GT(aurecv_caught_up_ms(rx), 50u);

	/* a stall: 300 ms nothing, then all at once */
	for (int i = 0; i < 15; i++)
		tick();
	for (int i = 0; i < 15; i++, s++)
		rtp(s);
	d.clear();
	run(150);
	for (size_t i = 100; i < d.size(); i++)
		EXPECT_LE(d[i], SET_DELAY_MS + 20u) << "frame " << i;
	EXPECT_LE(top, 250u);
}

}
