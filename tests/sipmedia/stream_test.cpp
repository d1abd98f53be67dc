/* The RTP stream: loss count, SSRC change, restarted timestamps, arrival
 * gap, RTCP statistics; telephone events between two audio objects */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "audio_fixture.h"

namespace {

struct Got {
	uint16_t seq;
	uint32_t ts;
	unsigned lost;
	bool restart;
};

void run_ms(unsigned ms)
{
	loop_run_ms(ms);
}

struct Streams : ::testing::Test {
	struct stream *a = nullptr, *b = nullptr;
	std::vector<Got> got;

	static void rtp_h(const struct rtp_header *hdr, struct mbuf *mb,
			  unsigned lost, bool restart, void *arg)
	{
		auto *g = static_cast<std::vector<Got> *>(arg);
		g->push_back({hdr->seq, hdr->ts, lost, restart});
	}

	void SetUp() override
	{
		struct sa l;
		sa_set_str(&l, "127.0.0.1", 0);
		ASSERT_EQ(0, stream_alloc(&a, &l, 0, 0, true, rtp_h, nullptr,
					  nullptr));
		ASSERT_EQ(0, stream_alloc(&b, &l, 0, 0, true, rtp_h, nullptr,
					  &got));
		stream_set_srate(a, 8000, 8000);
		stream_set_srate(b, 8000, 8000);
		ASSERT_EQ(0, stream_set_raddr(a, stream_local(b), nullptr));
		ASSERT_EQ(0, stream_set_raddr(b, stream_local(a), nullptr));
	}
	void TearDown() override
	{
		mem_deref(a);
		mem_deref(b);
	}

};

/* packets through the stream's own sender, as the source thread sends them */
void send(struct stream *s, uint8_t pt, uint32_t ts, bool m)
{
	struct mbuf *mb = mbuf_alloc(RTP_HEADER_SIZE + 20);
	mb->pos = mb->end = RTP_HEADER_SIZE;
	uint8_t pl[20] = {0};
	mbuf_write_mem(mb, pl, sizeof(pl));
	mb->pos = RTP_HEADER_SIZE;
	ASSERT_EQ(0, stream_send(s, m, pt, ts, mb));
	mem_deref(mb);
}

TEST_F(Streams, LossIsCountedFromSequenceNumbers)
{
	send(a, 0, 160, true);
	send(a, 0, 320, false);
	stream_drop_rx(b, 0);
	run_ms(30);
	stream_drop_rx(b, 2);
	send(a, 0, 480, false);
	send(a, 0, 640, false);
	send(a, 0, 800, false);
	run_ms(30);
	ASSERT_EQ(3u, got.size());
	EXPECT_EQ(0u, got[1].lost);
	EXPECT_EQ(2u, got[2].lost);
	EXPECT_EQ(800u - 160u, got[2].ts - got[0].ts);

	struct stream_stats st;
	stream_stats_get(b, &st);
	EXPECT_EQ(3u, st.rx_packets);
	EXPECT_EQ(2, st.rx_lost);
	EXPECT_EQ(stream_tx_ssrc(a), stream_rx_ssrc(b));

	/* gap: taken once, then 0 */
	EXPECT_GT(stream_take_rx_gap_ms(b), 0u);
	EXPECT_EQ(0u, stream_take_rx_gap_ms(b));

	/* the peer learns our loss and the round trip from RTCP */
	EXPECT_EQ(0, stream_rtcp_send_now(a));   /* SR */
	run_ms(30);
	EXPECT_EQ(0, stream_rtcp_send_now(b));   /* RR about a */
	run_ms(30);
	stream_stats_get(a, &st);
	EXPECT_EQ(2, st.tx_lost);
	EXPECT_GE(st.rtcp_received, 1u);
	EXPECT_LT(st.rtt_us, 1000000u);
}

TEST_F(Streams, RxDisabledTakesNothing)
{
	stream_enable_rx(b, false);
	send(a, 0, 160, true);
	run_ms(20);
	EXPECT_TRUE(got.empty());
	stream_enable_rx(b, true);
	send(a, 0, 320, false);
	run_ms(20);
	EXPECT_EQ(1u, got.size());
}

/* Hand-made packets from a third socket: another SSRC and a peer that
 * restarts its timestamps */
struct Raw : Streams {
	struct udp_sock *us = nullptr;
	void SetUp() override
	{
		Streams::SetUp();
		struct sa l;
		sa_set_str(&l, "127.0.0.1", 0);
		ASSERT_EQ(0, udp_listen(&us, &l, nullptr, nullptr));
	}
	void TearDown() override
	{
		mem_deref(us);
		Streams::TearDown();
	}
	void pkt(uint32_t ssrc, uint16_t seq, uint32_t ts, bool m)
	{
		send_raw_rtp(us, stream_local(b), ssrc, seq, ts, m, 20);
		run_ms(5);
	}
};

TEST_F(Raw, NewSourceIsARestart)
{
	pkt(0x1111, 10, 1000, true);
	pkt(0x1111, 11, 1160, false);
	pkt(0x2222, 500, 90000, true);
	ASSERT_EQ(3u, got.size());
	EXPECT_FALSE(got[1].restart);
	EXPECT_TRUE(got[2].restart);
	EXPECT_EQ(0x2222u, stream_rx_ssrc(b));
	struct stream_stats st;
	stream_stats_get(b, &st);
	EXPECT_EQ(1u, st.rx_packets) << "counters start again";
}

TEST_F(Raw, DuplicatesAreDropped)
{
	pkt(9, 10, 1000, true);
	pkt(9, 10, 1000, true);
	pkt(9, 11, 1160, false);
	ASSERT_EQ(2u, got.size());
	EXPECT_EQ(0u, got[1].lost);
}

TEST_F(Raw, RestartedTimestampsAreRebased)
{
	pkt(7, 100, 5000, true);
	pkt(7, 101, 5160, false);    /* step 160 */
	pkt(7, 102, 5320, false);
	pkt(7, 103, 40, true);       /* peer restarted its clock */
	pkt(7, 104, 200, false);
	ASSERT_EQ(5u, got.size());
	EXPECT_EQ(5480u, got[3].ts);
	EXPECT_EQ(5640u, got[4].ts);
	/* far ahead: reference kept, nothing re-based */
	pkt(7, 200, 999, true);
	EXPECT_EQ(999u + (5480u - 40u), got[5].ts);
}

/* Telephone events between two audio objects */
std::vector<std::pair<int, bool>> g_ev;
void telev_h(int event, bool end, void *arg)
{
	g_ev.push_back({event, end});
}

TEST(Telev, DigitReachesThePeer)
{
	ASSERT_EQ(0, audio_media_load_all(nullptr));
	struct audio *a = nullptr, *b = nullptr;
	struct audio_prm prm;
	memset(&prm, 0, sizeof(prm));
	sa_set_str(&prm.laddr, "127.0.0.1", 0);
	prm.rtcp_mux = true;
	ASSERT_EQ(0, audio_alloc(&a, &prm, nullptr, nullptr, nullptr));
	ASSERT_EQ(0, audio_alloc(&b, &prm, nullptr, telev_h, nullptr));
	const aucodec *ac = aucodec_find("PCMU", 0, 0);
	for (audio *x : {a, b}) {
		ASSERT_EQ(0, audio_encoder_set(x, ac, 0, nullptr));
		ASSERT_EQ(0, audio_decoder_set(x, ac, 0, nullptr));
		audio_set_telev_pt(x, 101);
	}
	ASSERT_EQ(0, audio_set_raddr(a, stream_local(audio_strm(b)), nullptr));

	g_ev.clear();
	EXPECT_EQ(EINVAL, audio_send_digit(a, 'x'));
	ASSERT_EQ(0, audio_send_digit(a, '5'));
	std::vector<int16_t> v(960, 0);
	/* a cycle a packet time, as the source thread runs them */
	for (int i = 0; i < 30; i++) {
		if (i == 6) {
			ASSERT_EQ(0, audio_send_digit(a, 0));
		}
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), 48000, 1);
		audio_src_read(&af, a);
		(void)audio_encode_send(a);
		run_ms(20);
	}
	ASSERT_FALSE(g_ev.empty());
	EXPECT_EQ(5, g_ev.front().first);
	EXPECT_FALSE(g_ev.front().second);
	EXPECT_EQ(5, g_ev.back().first);
	EXPECT_TRUE(g_ev.back().second);

	mem_deref(a);
	mem_deref(b);
	audio_media_unload_all();
}

}


/* The duration of a telephone event advances 8000 a second of real time,
 * however the transmit cycles come: here two at once every 10 ms (a
 * backlog drained), and a stall of 60 ms */
struct TelevPkt {
	uint16_t dur;
	bool end;
	double t;   /* [s] arrival */
};
std::vector<TelevPkt> g_tp;

static double now_s()
{
	using namespace std::chrono;
	return duration<double>(steady_clock::now().time_since_epoch())
		.count();
}

static void telev_rtp_h(const struct rtp_header *hdr, struct mbuf *mb,
			unsigned lost, bool restart, void *arg)
{
	(void)lost;
	(void)restart;
	(void)arg;
	if (hdr->pt != 101 || mbuf_get_left(mb) < 4)
		return;
	const uint8_t *p = mbuf_buf(mb);
	g_tp.push_back({(uint16_t)(p[2] << 8 | p[3]), (p[1] & 0x80) != 0,
			now_s()});
}

TEST(Telev, DurationFollowsTheRealClock)
{
	ASSERT_EQ(0, audio_media_load_all(nullptr));
	struct audio *a = nullptr;
	struct stream *peer = nullptr;
	struct audio_prm prm;
	memset(&prm, 0, sizeof(prm));
	sa_set_str(&prm.laddr, "127.0.0.1", 0);
	prm.rtcp_mux = true;
	ASSERT_EQ(0, audio_alloc(&a, &prm, nullptr, nullptr, nullptr));
	ASSERT_EQ(0, stream_alloc(&peer, &prm.laddr, 0, 0, true, telev_rtp_h,
				  nullptr, nullptr));
	stream_set_srate(peer, 8000, 8000);
	const aucodec *ac = aucodec_find("PCMU", 0, 0);
	ASSERT_EQ(0, audio_encoder_set(a, ac, 0, nullptr));
	audio_set_telev_pt(a, 101);
	ASSERT_EQ(0, audio_set_raddr(a, stream_local(peer), nullptr));

	g_tp.clear();
	std::vector<int16_t> v(480, 0);
	ASSERT_EQ(0, audio_send_digit(a, '5'));
	const double t0 = now_s();
	bool released = false;
	while (now_s() - t0 < 0.6) {
		if (!released && now_s() - t0 >= 0.4) {
			ASSERT_EQ(0, audio_send_digit(a, 0));
			released = true;
		}
		for (int k = 0; k < 2; k++) {
			struct auframe af;
			auframe_init(&af, AUFMT_S16LE, v.data(), v.size(),
				     48000, 1);
			audio_src_read(&af, a);
			(void)audio_encode_send(a);
		}
		const double t = now_s() - t0;
		run_ms(t > 0.15 && t < 0.21 ? 60 : 10);
	}
	run_ms(20);

	std::vector<TelevPkt> run;
	for (const TelevPkt &p : g_tp)
		if (!p.end)
			run.push_back(p);
	ASSERT_GE(run.size(), 10u);
	for (size_t i = 1; i < run.size(); i++)
		EXPECT_EQ(160, run[i].dur - run[i - 1].dur) << i;
	/* measured against this run's own clock: the packets' arrival */
	const double span = run.back().t - run.front().t;
	const double rate = (run.back().dur - run.front().dur) / span;
	EXPECT_GT(rate, 8000 * 0.85) << span;
	EXPECT_LT(rate, 8000 * 1.15) << span;
	ASSERT_FALSE(g_tp.empty());
	EXPECT_TRUE(g_tp.back().end);

	mem_deref(a);
	mem_deref(peer);
	audio_media_unload_all();
}

/* The watch on the peer, with an RTP time-out of 1 s: each case is a far
 * end (a socket of its own, the stream's agreed peer) that sends RTP and
 * RTCP on its own schedule, and the watch's verdict with its time. All
 * cases run side by side in one loop. */
struct WatchCase {
	const char *name;
	bool due;            /* RTP is due (else a hold, from the start)   */
	int hold_at;         /* [ms] the hold begins then, -1 never        */
	int rtp_until;       /* [ms] RTP every 100 ms until then           */
	int rtcp_every;      /* [ms] receiver reports at this pace ...     */
	int rtcp_until;      /* ... until then                             */
	int bye_at;          /* [ms] RR + BYE then, -1 never               */
	int want;            /* -1 no verdict, else the stream_peer value  */
	int not_before;      /* [ms] the verdict comes no sooner than this */
	int by;              /* [ms] ... and no later than this            */
};

struct WatchRun {
	const WatchCase *c;
	struct stream *s = nullptr;
	struct udp_sock *far = nullptr;
	std::vector<std::pair<int, int>> verdicts;   /* {verdict, at ms} */
	uint16_t seq = 1;
	int next_rtp = 0, next_rtcp = 0;
	bool held = false, bye_sent = false;
	std::chrono::steady_clock::time_point t0;

	int now_ms() const
	{
		return (int)std::chrono::duration_cast<std::chrono::milliseconds>(
			std::chrono::steady_clock::now() - t0).count();
	}

	static void rtp_h(const struct rtp_header *, struct mbuf *, unsigned,
			  bool, void *)
	{
	}

	static void verdict_h(enum stream_peer v, void *arg)
	{
		auto *r = static_cast<WatchRun *>(arg);
		r->verdicts.push_back({(int)v, r->now_ms()});
		/* a quiet peer whose dialog answers is watched anew */
		if (v == STREAM_PEER_QUIET)
			stream_peer_alive(r->s);
	}

	void send_rtp()
	{
		send_raw_rtp(far, stream_local(s), 0x5eed, seq, seq * 160u,
			     false, 160);
		seq++;
	}

	/* an empty receiver report, then a BYE of the same source in the
	   same compound packet when asked (RFC 3550 6.4.2, 6.6) */
	void send_rtcp(bool bye)
	{
		struct mbuf *mb = mbuf_alloc(32);
		mbuf_write_u32(mb, htonl(0x80c90001));
		mbuf_write_u32(mb, htonl(0x5eed));
		if (bye) {
			mbuf_write_u32(mb, htonl(0x81cb0001));
			mbuf_write_u32(mb, htonl(0x5eed));
		}
		mb->pos = 0;
		udp_send(far, stream_local(s), mb);
		mem_deref(mb);
	}

	void tick()
	{
		const int t = now_ms();

		if (c->hold_at >= 0 && !held && t >= c->hold_at) {
			held = true;
			stream_set_rtp_due(s, false);
		}
		while (t >= next_rtp && next_rtp < c->rtp_until) {
			send_rtp();
			next_rtp += 100;
		}
		while (c->rtcp_every && t >= next_rtcp &&
		       next_rtcp < c->rtcp_until) {
			send_rtcp(false);
			next_rtcp += c->rtcp_every;
		}
		if (c->bye_at >= 0 && !bye_sent && t >= c->bye_at) {
			bye_sent = true;
			send_rtcp(true);
		}
	}
};

TEST(Watch, PeerWatchedOnWhatItSendsAndAskedAboutWhenItSendsNothing)
{
	static const WatchCase cases[] = {
		/* RTP due: a sender that falls silent is gone */
		{"sender falls silent", true, -1, 500, 0, 0, -1,
		 STREAM_PEER_GONE, 1500, 3500},
		/* ... while its reports go on, it is there */
		{"reports without RTP", true, -1, 500, 200, 6000, -1,
		 -1, 0, 0},
		/* one that never sends (gone right after the answer) has
		   nothing to be watched on: its dialog is asked */
		{"never sends", true, -1, 0, 0, 0, -1,
		 STREAM_PEER_QUIET, 1000, 2500},
		/* a holder that sends nothing at all is no sender gone, nor
		   is one whose last RTP was still on its way when it held */
		{"holder sends nothing", true, 300, 300, 0, 0, -1,
		 STREAM_PEER_QUIET, 1300, 2800},
		{"holder's RTP after the hold", true, 300, 450, 0, 0, -1,
		 STREAM_PEER_QUIET, 1400, 2900},
		/* a holder that reports is watched on its reports */
		{"holder reports, then crashes", false, -1, 0, 200, 1000, -1,
		 STREAM_PEER_GONE, 1800, 3500},
		{"holder reports throughout", false, -1, 0, 200, 6000, -1,
		 -1, 0, 0},
		/* a BYE ends its session: its silence then tells nothing */
		{"holder says BYE", false, -1, 0, 200, 800, 800,
		 STREAM_PEER_QUIET, 1800, 3500},
		/* a slow reporter may miss five of its reports: 2.5 s */
		{"slow reporter", false, -1, 0, 500, 1100, -1,
		 STREAM_PEER_GONE, 3500, 5500},
	};
	const int run_for = 5800;
	std::vector<WatchRun> runs(sizeof(cases) / sizeof(cases[0]));
	/* before the watches start: each verdict is timed from no later
	   than the start of its watch */
	const auto t0 = std::chrono::steady_clock::now();
	struct sa l;
	sa_set_str(&l, "127.0.0.1", 0);

	for (size_t i = 0; i < runs.size(); i++) {
		WatchRun &r = runs[i];
		struct sa far;
		r.c = &cases[i];
		ASSERT_EQ(0, stream_alloc(&r.s, &l, 0, 0, true,
					  WatchRun::rtp_h, nullptr, &r));
		ASSERT_EQ(0, udp_listen(&r.far, &l, nullptr, nullptr));
		ASSERT_EQ(0, udp_local_get(r.far, &far));
		stream_set_srate(r.s, 8000, 8000);
		stream_set_rtp_timeout(r.s, 1, WatchRun::verdict_h);
		stream_set_rtp_due(r.s, r.c->due);
		ASSERT_EQ(0, stream_set_raddr(r.s, &far, nullptr));
	}

	for (WatchRun &r : runs)
		r.t0 = t0;
	while (std::chrono::steady_clock::now() - t0 <
	       std::chrono::milliseconds(run_for)) {
		for (WatchRun &r : runs)
			r.tick();
		run_ms(20);
	}

	for (WatchRun &r : runs) {
		const WatchCase &c = *r.c;
		std::string seen;
		for (auto &v : r.verdicts)
			seen += (v.first == STREAM_PEER_GONE ? " gone@" : " quiet@")
				+ std::to_string(v.second);
		if (c.want < 0) {
			EXPECT_TRUE(r.verdicts.empty()) << c.name << ":" << seen;
		}
		else {
			ASSERT_FALSE(r.verdicts.empty()) << c.name;
			EXPECT_EQ(c.want, r.verdicts[0].first) << c.name << ":"
								<< seen;
			EXPECT_GE(r.verdicts[0].second, c.not_before) << c.name;
			EXPECT_LE(r.verdicts[0].second, c.by) << c.name;
			for (auto &v : r.verdicts)
				EXPECT_EQ(c.want, v.first) << c.name << ":"
							   << seen;
		}
		mem_deref(r.s);
		mem_deref(r.far);
	}
}
