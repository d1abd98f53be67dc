/*
 * Two audio objects exchange RTP over UDP on 127.0.0.1 (no SIP): a sine
 * source on one side, a recording player on the other; the tone must
 * arrive at its frequency and level with each codec, and a burst of
 * dropped packets must be concealed.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>
#include <sys/syscall.h>
#include <unistd.h>

#include <re.h>
#include "audio/audio.h"
#include "audio/authread.h"
#include "audio_fixture.h"
#include "proc_threads.h"

namespace {

/* In-test player driver "testrec": records every frame it is given */
struct Rec {
	std::mutex mtx;
	std::vector<int16_t> v;
};
Rec *g_rec;

struct RecSt {
	AuThread thr;
	std::vector<int16_t> buf;
	auplay_write_h *wh;
	void *arg;
	struct auplay_prm prm;
};

void recst_destructor(void *arg)
{
	auto *p = *(RecSt **)arg;
	p->thr.stop();   /* before the buffer goes */
	delete p;
}

int rec_alloc(struct auplay_st **stp, const struct auplay *ap,
	      struct auplay_prm *prm, const char *device,
	      auplay_write_h *wh, auplay_error_h *errh,
	      void *arg)
{
	(void)errh;
	auto **h = (RecSt **)mem_zalloc(sizeof(RecSt *), recst_destructor);
	auto *st = new RecSt;
	*h = st;
	st->wh = wh;
	st->arg = arg;
	st->prm = *prm;
	st->buf.resize(prm->srate * prm->ch * prm->ptime / 1000);
	st->thr.start("testrec play", prm->ptime * 1000, [st](uint64_t) {
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, st->buf.data(), st->buf.size(),
			     st->prm.srate, st->prm.ch);
		st->wh(&af, st->arg);
		std::lock_guard<std::mutex> lk(g_rec->mtx);
		g_rec->v.insert(g_rec->v.end(), st->buf.begin(),
				st->buf.end());
		return true;
	});
	*stp = (struct auplay_st *)h;
	return 0;
}

struct MediaLoop : ::testing::Test {
	struct auplay *recdrv = nullptr;
	struct audio *a = nullptr, *b = nullptr;
	Rec rec;
	struct tmr tmr;
	struct audio_conf saved;

	void SetUp() override
	{
		saved = *audio_config();
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		ASSERT_EQ(0, auplay_register(&recdrv, "testrec", rec_alloc,
					     nullptr));
		g_rec = &rec;
		audio_config()->buf_min_ms = 40;
		audio_config()->buf_max_ms = 200;
		tmr_init(&tmr);
	}

	void TearDown() override
	{
		tmr_cancel(&tmr);
		mem_deref(a);
		mem_deref(b);
		mem_deref(recdrv);
		audio_media_unload_all();
		*audio_config() = saved;
	}

	void connect(const char *codec, int pt)
	{
		struct audio_prm prm;
		memset(&prm, 0, sizeof(prm));
		sa_set_str(&prm.laddr, "127.0.0.1", 0);
		prm.rtcp_mux = true;

		str_ncpy(audio_config()->src_mod, "ausine", 32);
		str_ncpy(audio_config()->src_dev, "1000", 128);
		str_ncpy(audio_config()->play_mod, "null", 32);
		ASSERT_EQ(0, audio_alloc(&a, &prm, nullptr, nullptr, nullptr));

		str_ncpy(audio_config()->src_mod, "null", 32);
		str_ncpy(audio_config()->src_dev, "", 128);
		str_ncpy(audio_config()->play_mod, "testrec", 32);
		ASSERT_EQ(0, audio_alloc(&b, &prm, nullptr, nullptr, nullptr));

		const aucodec *ac = aucodec_find(codec, 0, 0);
		ASSERT_NE(nullptr, ac);
		for (audio *x : {a, b}) {
			ASSERT_EQ(0, audio_encoder_set(x, ac, pt, nullptr));
			ASSERT_EQ(0, audio_decoder_set(x, ac, pt, nullptr));
		}
		ASSERT_EQ(0, audio_set_raddr(a, stream_local(audio_strm(b)),
					     nullptr));
		ASSERT_EQ(0, audio_set_raddr(b, stream_local(audio_strm(a)),
					     nullptr));
		ASSERT_EQ(0, audio_start(a));
		ASSERT_EQ(0, audio_start(b));
	}

	/* run the loop for ms, with an optional action at half time */
	void run(unsigned ms, std::function<void()> mid = nullptr)
	{
		static std::function<void()> s_mid;
		s_mid = mid;
		if (mid)
			tmr_start(&tmr, ms / 2, [](void *) { s_mid(); }, nullptr);
		struct tmr stop;
		tmr_init(&stop);
		tmr_start(&stop, ms, [](void *) { re_cancel(); }, nullptr);
		(void)re_main(nullptr);
		tmr_cancel(&stop);
	}

	std::vector<int16_t> recorded_after(size_t skip)
	{
		std::lock_guard<std::mutex> lk(rec.mtx);
		if (rec.v.size() <= skip)
			return {};
		return std::vector<int16_t>(rec.v.begin() + skip, rec.v.end());
	}
};

struct CodecCase {
	const char *name;
	int pt;
	double level_tol;
};

class ToneThrough : public MediaLoop,
		    public ::testing::WithParamInterface<CodecCase> {};

TEST_P(ToneThrough, ArrivesAtItsFrequencyAndLevel)
{
	const CodecCase c = GetParam();
	connect(c.name, c.pt);
	run(1200);

	auto v = recorded_after(48000 * 4 / 10);
	ASSERT_GT(v.size(), 48000u * 5 / 10) << "nothing played";
	/* ausine plays at half of full scale: -9.03 dBFS RMS */
	EXPECT_NEAR(1000, tone_frequency_median(v.data(), v.size(), 48000), 5);
	EXPECT_NEAR(-9.03, tone_level_db(v.data(), v.size()), c.level_tol);

	struct stream_stats st;
	stream_stats_get(audio_strm(b), &st);
	EXPECT_GT(st.rx_packets, 40u);
	EXPECT_EQ(0, st.rx_lost);
	stream_stats_get(audio_strm(a), &st);
	EXPECT_GT(st.tx_packets, 40u);
	EXPECT_GE(st.rtcp_sent, 1u);
	EXPECT_GE(st.rtcp_received, 1u);
	EXPECT_EQ(0, st.tx_lost);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ToneThrough,
	::testing::Values(CodecCase{"opus", 111, 1.5},
			  CodecCase{"PCMU", 0, 1.0},
			  CodecCase{"PCMA", 8, 1.0}),
	[](const auto &info) { return std::string(info.param.name); });

class BurstLoss : public MediaLoop,
		  public ::testing::WithParamInterface<CodecCase> {};

TEST_P(BurstLoss, IsConcealedWithoutSilenceAsLongAsTheBurst)
{
	const CodecCase c = GetParam();
	connect(c.name, c.pt);
	const unsigned burst = 3;   /* 60 ms */
	struct stream *sb = audio_strm(b);
	static struct stream *s_sb;
	s_sb = sb;
	run(1400, []() { stream_drop_rx(s_sb, burst); });

	auto v = recorded_after(48000 * 4 / 10);
	ASSERT_GT(v.size(), 48000u * 6 / 10);
	EXPECT_LT(longest_silence(v.data(), v.size(), 200),
		  (size_t)48 * 20 * burst)
		<< "a silence gap as long as the burst";
	/* the tone is back after the burst */
	const size_t tail = 48000 * 3 / 10;
	EXPECT_NEAR(1000, tone_frequency_median(v.data() + v.size() - tail,
						tail, 48000), 5);

	struct stream_stats st;
	stream_stats_get(sb, &st);
	EXPECT_EQ((int)burst, st.rx_lost);
}

INSTANTIATE_TEST_SUITE_P(Codecs, BurstLoss,
	::testing::Values(CodecCase{"opus", 111, 0},
			  CodecCase{"PCMU", 0, 0}),
	[](const auto &info) { return std::string(info.param.name); });

}

namespace {

TEST_F(MediaLoop, RunningCallSwitchesToTheSineSource)
{
	connect("PCMU", 0);
	ASSERT_EQ(0, audio_set_source(a, "null", ""));
	static struct audio *s_a;
	s_a = a;
	run(1600, []() { ASSERT_EQ(0, audio_set_source(s_a, "ausine",
						       "1000")); });
	std::lock_guard<std::mutex> lk(rec.mtx);
	ASSERT_GT(rec.v.size(), 48000u);
	/* silence before the switch, the tone after it */
	/* the call starts on the sine; 0.4-0.7 s is on the null source */
	EXPECT_LT(tone_level_db(rec.v.data() + 48000 * 4 / 10,
				48000 * 3 / 10), -60);
	const size_t tail = 48000 * 3 / 10;
	EXPECT_NEAR(1000, tone_frequency_median(rec.v.data() + rec.v.size() -
						tail, tail, 48000), 5);
	EXPECT_EQ(ENOENT, audio_set_source(a, "nosuch", ""));
}

}


namespace {

/* Sleeps so far (voluntary context switches) of each thread of the
 * process but the calling one, by thread id, with its name */
std::map<std::string, std::pair<std::string, long>> thread_sleeps()
{
	std::map<std::string, std::pair<std::string, long>> m;
	const std::string self = std::to_string((long)syscall(SYS_gettid));

	for (const ProcThread &t : proc_threads()) {
		if (t.tid != self)
			m[t.tid] = {t.name, t.sleeps};
	}
	return m;
}

}


/* The sending side wakes one thread per packet: the source's, which
 * encodes and sends the frame it just made; no second thread is paced to
 * take it over. Counted over one second of a running loop in both
 * directions, against the packets sent in that second (the players are
 * left out: they are the receiving side's) */
TEST_F(MediaLoop, SendingWakesOneThreadPerPacket)
{
	connect("PCMU", 0);
	run(400);

	struct stream_stats sa, sb;
	stream_stats_get(audio_strm(a), &sa);
	stream_stats_get(audio_strm(b), &sb);
	const uint64_t sent0 = sa.tx_packets + sb.tx_packets;
	auto s0 = thread_sleeps();
	run(1000);
	auto s1 = thread_sleeps();
	stream_stats_get(audio_strm(a), &sa);
	stream_stats_get(audio_strm(b), &sb);
	const uint64_t sent = sa.tx_packets + sb.tx_packets - sent0;

	long wakes = 0;
	std::string seen;
	for (const auto &kv : s1) {
		const std::string &name = kv.second.first;
		if (name.find("play") != std::string::npos)
			continue;
		auto it = s0.find(kv.first);
		long d = kv.second.second -
			(it != s0.end() ? it->second.second : 0);
		wakes += d;
		seen += " " + name + ":" + std::to_string(d);
	}
	ASSERT_GT(sent, 80u) << "two 20 ms streams for a second";
	EXPECT_LE((double)wakes, 1.3 * (double)sent)
		<< wakes << " wake-ups for " << sent << " packets:" << seen;
}
