/* The receiver: buffer, stall trim, catch-up, underrun statistics, loss
 * concealment calls and the receive engine, with an injected clock */
#include <gtest/gtest.h>

#include <string>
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

	void SetUp() override
	{
		struct aurecv_prm prm = {48000, 1, 20, 20, 400};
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

TEST_F(Recv, QuietFramesAreDroppedAfterTwoSecondsEvery40ms)
{
	push(0, 6);
	std::vector<uint64_t> drops;
	uint64_t start = g_now, last = 0;
	for (int i = 0; i < 150; i++) {
		push(0);
		play();
		if (aurecv_caught_up_ms(rx) != last) {
			drops.push_back(g_now);
			last = aurecv_caught_up_ms(rx);
		}
	}
	ASSERT_FALSE(drops.empty());
	EXPECT_GE(drops[0] - start, 2000u);
	for (size_t i = 1; i < drops.size(); i++)
		EXPECT_GE(drops[i] - drops[i - 1], 40u);
	/* it stops at minimum + 2 frames */
	EXPECT_EQ(3u, drops.size());
	EXPECT_EQ(60u, aurecv_caught_up_ms(rx));
	struct RecvJitterStats st;
	aurecv_take_stats(rx, &st);
	EXPECT_EQ(60u, st.caught_up_ms);
}

TEST_F(Recv, SpeechIsNeverDropped)
{
	push(100, 1);        /* a pause sets the quiet floor low */
	push(10000, 7);
	for (int i = 0; i < 200; i++) {
		push(10000);
		play();
	}
	EXPECT_EQ(0u, aurecv_caught_up_ms(rx));
	EXPECT_GE(frames_buffered(), 6u);
}

TEST_F(Recv, LowLevelNoiseBelow330IsQuiet)
{
	push(300, 7);
	for (int i = 0; i < 150; i++) {
		push(300);
		play();
	}
	EXPECT_GT(aurecv_caught_up_ms(rx), 0u);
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

}
