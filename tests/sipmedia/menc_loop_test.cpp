/*
 * Two audio objects exchange protected RTP over 127.0.0.1 through a UDP
 * relay that records what crosses the wire: SDES with both suites, a wrong
 * key, DTLS-SRTP (and a forged fingerprint), RTCP, rtcp-mux on and off,
 * re-keying.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "audio/authread.h"
#include "audio/g711.h"
#include "audio/stream.h"
#include "menc/menc.h"
#include "audio_fixture.h"

namespace {

/* Player driver "mencrec": device "a" or "b" records into its own buffer */
struct Rec {
	std::mutex mtx;
	std::vector<int16_t> v;
};
Rec *g_recs[2];

struct RecSt {
	AuThread thr;
	std::vector<int16_t> buf;
	auplay_write_h *wh;
	void *arg;
	struct auplay_prm prm;
	Rec *rec;
};

void recst_destructor(void *arg)
{
	auto *p = *(RecSt **)arg;
	p->thr.stop();
	delete p;
}

int rec_alloc(struct auplay_st **stp, const struct auplay *ap,
	      struct auplay_prm *prm, const char *device,
	      auplay_write_h *wh, auplay_error_h *errh,
	      void *arg)
{
	(void)errh;
	(void)ap;
	auto **h = (RecSt **)mem_zalloc(sizeof(RecSt *), recst_destructor);
	auto *st = new RecSt;
	*h = st;
	st->wh = wh;
	st->arg = arg;
	st->prm = *prm;
	st->rec = g_recs[device && device[0] == 'b' ? 1 : 0];
	st->buf.resize(prm->srate * prm->ch * prm->ptime / 1000);
	st->thr.start("mencrec play", prm->ptime * 1000, [st](uint64_t) {
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, st->buf.data(), st->buf.size(),
			     st->prm.srate, st->prm.ch);
		st->wh(&af, st->arg);
		std::lock_guard<std::mutex> lk(st->rec->mtx);
		st->rec->v.insert(st->rec->v.end(), st->buf.begin(),
				  st->buf.end());
		return true;
	});
	*stp = (struct auplay_st *)h;
	return 0;
}

/* An m= section as the calls layer would hand it over */
struct Sdp {
	std::string proto;
	std::vector<std::string> crypto;
	std::string fingerprint, setup;
	std::vector<const char *> cv;
	struct menc_rsdp r;

	static int attr(const char *name, const char *value, void *arg)
	{
		auto *s = (Sdp *)arg;
		if (!strcmp(name, "crypto"))
			s->crypto.push_back(value);
		else if (!strcmp(name, "fingerprint"))
			s->fingerprint = value;
		else if (!strcmp(name, "setup"))
			s->setup = value;
		else
			return EINVAL;
		return 0;
	}

	const struct menc_rsdp *rsdp()
	{
		cv.clear();
		for (auto &c : crypto)
			cv.push_back(c.c_str());
		r.proto = proto.c_str();
		r.cryptov = cv.data();
		r.cryptoc = cv.size();
		r.fingerprint = fingerprint.empty() ? nullptr :
			fingerprint.c_str();
		r.setup = setup.empty() ? nullptr : setup.c_str();
		return &r;
	}
};

/* UDP relay: a talks to ra, b to rb; every datagram is kept */
struct Relay {
	struct udp_sock *ra = nullptr, *rb = nullptr;
	struct sa a, b;    /* the streams' RTP addresses */
	std::vector<std::vector<uint8_t>> from_a;
	bool corrupt = false;

	static void recv_a(const struct sa *src, struct mbuf *mb, void *arg)
	{
		auto *r = (Relay *)arg;
		(void)src;
		r->from_a.emplace_back(mbuf_buf(mb), mbuf_buf(mb) +
				       mbuf_get_left(mb));
		(void)udp_send(r->rb, &r->b, mb);
	}
	static void recv_b(const struct sa *src, struct mbuf *mb, void *arg)
	{
		auto *r = (Relay *)arg;
		(void)src;
		(void)udp_send(r->ra, &r->a, mb);
	}
	int open(const struct sa *sa_a, const struct sa *sa_b)
	{
		struct sa l;
		a = *sa_a;
		b = *sa_b;
		sa_set_str(&l, "127.0.0.1", 0);
		int err = udp_listen(&ra, &l, recv_a, this);
		err |= udp_listen(&rb, &l, recv_b, this);
		return err;
	}
	struct sa local(bool side_a)
	{
		struct sa l;
		(void)udp_local_get(side_a ? ra : rb, &l);
		return l;
	}
	~Relay()
	{
		mem_deref(ra);
		mem_deref(rb);
	}
};

struct MencLoop : ::testing::Test {
	struct auplay *recdrv = nullptr;
	struct audio *a = nullptr, *b = nullptr;
	struct menc_media *ma = nullptr, *mb_ = nullptr;
	Rec reca, recb;
	Relay relay;
	struct tmr tmr;
	struct audio_conf saved;
	bool mux = true;
	std::vector<std::string> events_b, events_a;

	void SetUp() override
	{
		saved = *audio_config();
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		ASSERT_EQ(0, auplay_register(&recdrv, "mencrec", rec_alloc,
					     nullptr));
		g_recs[0] = &reca;
		g_recs[1] = &recb;
		audio_config()->buf_min_ms = 40;
		audio_config()->buf_max_ms = 200;
		tmr_init(&tmr);
	}

	void TearDown() override
	{
		tmr_cancel(&tmr);
		audio_stop(a);   /* the source leaves the filter first */
		audio_stop(b);
		mem_deref(ma);
		mem_deref(mb_);
		mem_deref(a);
		mem_deref(b);
		mem_deref(recdrv);
		audio_media_unload_all();
		*audio_config() = saved;
	}

	static void evh(enum menc_event ev, const char *info, void *arg)
	{
		auto *v = (std::vector<std::string> *)arg;
		v->push_back(std::string(ev == MENC_EVENT_SECURE ? "secure " :
					 "failed ") + info);
	}

	/* a: 1000 Hz, plays into "a"; b: 600 Hz, plays into "b" */
	void make(enum menc_mode mode_a, enum menc_mode mode_b)
	{
		struct audio_prm prm;
		memset(&prm, 0, sizeof(prm));
		sa_set_str(&prm.laddr, "127.0.0.1", 0);
		prm.rtcp_mux = mux;

		str_ncpy(audio_config()->src_mod, "ausine", 32);
		str_ncpy(audio_config()->play_mod, "mencrec", 32);
		str_ncpy(audio_config()->src_dev, "1000", 128);
		str_ncpy(audio_config()->play_dev, "a", 128);
		ASSERT_EQ(0, audio_alloc(&a, &prm, nullptr, nullptr, nullptr));
		str_ncpy(audio_config()->src_dev, "600", 128);
		str_ncpy(audio_config()->play_dev, "b", 128);
		ASSERT_EQ(0, audio_alloc(&b, &prm, nullptr, nullptr, nullptr));

		const aucodec *ac = aucodec_find("PCMU", 0, 0);
		ASSERT_NE(nullptr, ac);
		for (audio *x : {a, b}) {
			ASSERT_EQ(0, audio_encoder_set(x, ac, 0, nullptr));
			ASSERT_EQ(0, audio_decoder_set(x, ac, 0, nullptr));
		}
		ASSERT_EQ(0, menc_media_alloc(&ma, mode_a, audio_strm(a), mux,
					      evh, &events_a));
		ASSERT_EQ(0, menc_media_alloc(&mb_, mode_b, audio_strm(b), mux,
					      evh, &events_b));
		ASSERT_EQ(0, relay.open(stream_local(audio_strm(a)),
					stream_local(audio_strm(b))));
	}

	Sdp offer, answer;

	/* a offers, b answers (a has not seen the answer yet); edit changes
	 * the offer on the way */
	void exchange(std::function<void(Sdp &)> edit = nullptr)
	{
		offer = Sdp();
		answer = Sdp();
		ASSERT_EQ(0, menc_media_offer(ma, Sdp::attr, &offer));
		offer.proto = menc_media_proto(ma);
		if (edit)
			edit(offer);
		ASSERT_EQ(0, menc_media_answer(mb_, offer.rsdp(), Sdp::attr,
					       &answer));
		answer.proto = menc_media_proto(mb_);
	}

	/* the whole offer/answer: a takes b's answer */
	void negotiate(std::function<void(Sdp &)> edit = nullptr)
	{
		ASSERT_NO_FATAL_FAILURE(exchange(edit));
		ASSERT_EQ(0, menc_media_answered(ma, answer.rsdp()));
	}

	void start()
	{
		/* RTP through the relay; RTCP without mux goes direct */
		struct sa ra = relay.local(true), rb = relay.local(false);
		const struct sa *rtcp_a = stream_local_rtcp(audio_strm(a));
		struct sa rtcpa = *rtcp_a;
		const struct sa *rtcp_b = stream_local_rtcp(audio_strm(b));
		struct sa rtcpb = *rtcp_b;
		ASSERT_EQ(0, audio_set_raddr(a, &ra, mux ? nullptr : &rtcpb));
		ASSERT_EQ(0, audio_set_raddr(b, &rb, mux ? nullptr : &rtcpa));
		ASSERT_EQ(0, menc_media_start(ma, &ra, mux ? nullptr : &rtcpb));
		ASSERT_EQ(0, menc_media_start(mb_, &rb,
					      mux ? nullptr : &rtcpa));
		ASSERT_EQ(0, audio_start(a));
		ASSERT_EQ(0, audio_start(b));
	}

	void run(unsigned ms, std::function<void()> mid = nullptr)
	{
		static std::function<void()> s_mid;
		s_mid = mid;
		if (mid)
			tmr_start(&tmr, ms / 2, [](void *) { s_mid(); },
				  nullptr);
		struct tmr stop;
		tmr_init(&stop);
		tmr_start(&stop, ms, [](void *) { re_cancel(); }, nullptr);
		(void)re_main(nullptr);
		tmr_cancel(&stop);
	}

	static std::vector<int16_t> tail(Rec &r, size_t n)
	{
		std::lock_guard<std::mutex> lk(r.mtx);
		if (r.v.size() <= n)
			return r.v;
		return std::vector<int16_t>(r.v.end() - n, r.v.end());
	}

	/* both tones crossed: a hears 600 Hz, b hears 1000 Hz */
	void expect_tones()
	{
		const size_t n = 48000 * 4 / 10;
		auto va = tail(reca, n), vb = tail(recb, n);
		ASSERT_GE(va.size(), n);
		ASSERT_GE(vb.size(), n);
		EXPECT_NEAR(600, tone_frequency_median(va.data(), va.size(),
						       48000), 5);
		EXPECT_NEAR(1000, tone_frequency_median(vb.data(), vb.size(),
							48000), 5);
	}

	/* what a sent over the wire, RTP packets only */
	std::vector<std::vector<uint8_t>> wire_rtp(bool rtcp = false)
	{
		std::vector<std::vector<uint8_t>> out;
		for (auto &p : relay.from_a) {
			if (p.size() < 12 || (p[0] & 0xc0) != 0x80)
				continue;
			const uint8_t pt = p[1] & 0x7f;
			if ((pt >= 64 && pt <= 95) == rtcp)
				out.push_back(p);
		}
		return out;
	}

	/* the payloads decoded as PCMU, one after the other */
	static double wire_tone(const std::vector<std::vector<uint8_t>> &pk)
	{
		std::vector<int16_t> pcm;
		for (auto &p : pk)
			for (size_t i = 12; i < 12 + 160 && i < p.size(); i++)
				pcm.push_back(g711_ulaw_dec(p[i]));
		return tone_frequency_median(pcm.data(), pcm.size(), 8000);
	}
};

TEST_F(MencLoop, PlainRtpShowsTheToneOnTheWire)
{
	make(MENC_NONE, MENC_NONE);
	negotiate();
	EXPECT_EQ(MENC_KIND_PLAIN, menc_media_kind(ma));
	start();
	run(1000);
	expect_tones();
	auto pk = wire_rtp();
	ASSERT_GT(pk.size(), 30u);
	EXPECT_EQ(172u, pk[5].size());
	/* the check below for SRTP means something: here it sees the tone */
	EXPECT_NEAR(1000, wire_tone(pk), 20);
	EXPECT_FALSE(menc_media_secure(ma));
}

struct SuiteCase {
	const char *name;
	const char *answer_suite;   /* the only line kept in the offer */
	size_t tag_len;
	bool mux;
};

void PrintTo(const SuiteCase &c, std::ostream *os)
{
	*os << c.name;
}

class SdesSuites : public MencLoop,
		   public ::testing::WithParamInterface<SuiteCase> {};

TEST_P(SdesSuites, ToneCrossesBothWaysAndTheWireIsProtected)
{
	const SuiteCase c = GetParam();
	mux = c.mux;
	make(MENC_SRTP_MAND, MENC_SRTP);
	negotiate([&](Sdp &o) {
		EXPECT_EQ("RTP/SAVP", o.proto);
		ASSERT_EQ(2u, o.crypto.size());
		std::vector<std::string> keep;
		for (auto &l : o.crypto)
			if (l.find(c.answer_suite) != std::string::npos)
				keep.push_back(l);
		o.crypto = keep;
	});
	ASSERT_EQ(1u, answer.crypto.size());
	EXPECT_NE(std::string::npos, answer.crypto[0].find(c.answer_suite));
	EXPECT_EQ("RTP/SAVP", answer.proto);
	start();
	run(1200);

	expect_tones();
	EXPECT_TRUE(menc_media_secure(ma));
	EXPECT_TRUE(menc_media_secure(mb_));
	ASSERT_EQ(1u, events_a.size());
	EXPECT_EQ(std::string("secure srtp: ") + c.answer_suite, events_a[0]);

	auto pk = wire_rtp();
	ASSERT_GT(pk.size(), 30u);
	EXPECT_EQ(172u + c.tag_len, pk[5].size());
	EXPECT_GT(std::abs(wire_tone(pk) - 1000), 50) << "plain on the wire";

	/* RTCP: protected, and still read by the peer */
	struct stream_stats st;
	stream_stats_get(audio_strm(b), &st);
	EXPECT_GE(st.rtcp_received, 1u);
	EXPECT_EQ(0, st.rx_lost);
	stream_stats_get(audio_strm(a), &st);
	EXPECT_GE(st.rtcp_received, 1u);
	if (c.mux) {
		auto rtcp = wire_rtp(true);
		ASSERT_GE(rtcp.size(), 1u);
		for (auto &p : rtcp) {
			/* SRTCP: E flag set in the index before the tag */
			/* SRTCP: E flag set in the index before the tag,
			 * which is 80 bits with either suite */
			ASSERT_GT(p.size(), 14u + 8);
			EXPECT_TRUE(p[p.size() - 14] & 0x80);
		}
	}
	struct menc_stats ms;
	menc_media_stats(mb_, &ms);
	EXPECT_EQ(0u, ms.rx_auth_fail);
	EXPECT_GT(ms.rx_unprotected, 30u);
}

INSTANTIATE_TEST_SUITE_P(Suites, SdesSuites,
	::testing::Values(
		SuiteCase{"sha1_80_mux", "AES_CM_128_HMAC_SHA1_80", 10, true},
		SuiteCase{"sha1_32_mux", "AES_CM_128_HMAC_SHA1_32", 4, true},
		SuiteCase{"sha1_80_nomux", "AES_CM_128_HMAC_SHA1_80", 10,
			  false}),
	[](const auto &info) { return std::string(info.param.name); });

TEST_F(MencLoop, WrongKeyIsDroppedCountedAndNeverPlayed)
{
	make(MENC_SRTP, MENC_SRTP);
	/* b is told a key that is not the one a sends with */
	negotiate([](Sdp &o) {
		for (auto &l : o.crypto) {
			const size_t k = l.find("inline:") + 7;
			l[k] = l[k] == 'A' ? 'B' : 'A';
		}
	});
	start();
	run(1000);

	struct menc_stats ms;
	menc_media_stats(mb_, &ms);
	EXPECT_GT(ms.rx_auth_fail, 30u);
	EXPECT_EQ(0u, ms.rx_unprotected);
	struct stream_stats st;
	stream_stats_get(audio_strm(b), &st);
	EXPECT_EQ(0u, st.rx_packets) << "reached the receiver";
	auto vb = tail(recb, 48000 / 2);
	EXPECT_LT(tone_level_db(vb.data(), vb.size()), -60);
	/* the other way still works */
	auto va = tail(reca, 48000 * 4 / 10);
	EXPECT_NEAR(600, tone_frequency_median(va.data(), va.size(), 48000),
		    5);
}

TEST_F(MencLoop, BestEffortOffersOnAvpAndFallsBackToPlain)
{
	make(MENC_SRTP, MENC_NONE);
	negotiate([](Sdp &o) { EXPECT_EQ("RTP/AVP", o.proto); });
	EXPECT_TRUE(answer.crypto.empty());
	EXPECT_EQ(MENC_KIND_PLAIN, menc_media_kind(ma));
	start();
	run(900);
	expect_tones();
	EXPECT_FALSE(menc_media_secure(ma));
}

TEST_F(MencLoop, NewCryptoLineReKeysAndAudioGoesOn)
{
	make(MENC_SRTP, MENC_SRTP);
	negotiate();
	start();
	const std::string first = offer.crypto[0];
	static MencLoop *s_t;
	s_t = this;
	run(1600, []() {
		menc_media_rekey(s_t->ma);
		s_t->negotiate();
		struct sa ra = s_t->relay.local(true);
		ASSERT_EQ(0, menc_media_start(s_t->ma, &ra, nullptr));
		struct sa rb = s_t->relay.local(false);
		ASSERT_EQ(0, menc_media_start(s_t->mb_, &rb, nullptr));
	});
	EXPECT_NE(first, offer.crypto[0]) << "same key after re-keying";
	expect_tones();
	EXPECT_EQ(2u, events_a.size());
	struct menc_stats ms;
	menc_media_stats(mb_, &ms);
	/* at most the packets in flight while the keys changed */
	EXPECT_LT(ms.rx_auth_fail, 5u);
}

TEST_F(MencLoop, SameCryptoOnReOfferKeepsTheContexts)
{
	make(MENC_SRTP_MAND, MENC_SRTP_MAND);
	negotiate();
	start();
	static MencLoop *s_t;
	s_t = this;
	run(1000, []() {
		s_t->negotiate();
		struct sa ra = s_t->relay.local(true);
		ASSERT_EQ(0, menc_media_start(s_t->ma, &ra, nullptr));
	});
	EXPECT_EQ(1u, events_a.size());
	struct menc_stats ms;
	menc_media_stats(mb_, &ms);
	EXPECT_EQ(0u, ms.rx_auth_fail);
}

class DtlsMux : public MencLoop,
		public ::testing::WithParamInterface<bool> {};

TEST_P(DtlsMux, HandshakeExportsKeysAndToneCrosses)
{
	mux = GetParam();
	make(MENC_DTLS_SRTP, MENC_DTLS_SRTP);
	negotiate([](Sdp &o) {
		EXPECT_EQ("UDP/TLS/RTP/SAVP", o.proto);
		EXPECT_EQ("actpass", o.setup);
		EXPECT_EQ(0u, o.fingerprint.find("sha-256 "));
		EXPECT_TRUE(o.crypto.empty());
	});
	EXPECT_EQ("active", answer.setup);
	EXPECT_EQ("UDP/TLS/RTP/SAVP", answer.proto);
	start();
	run(1500);

	EXPECT_TRUE(menc_media_secure(ma));
	EXPECT_TRUE(menc_media_secure(mb_));
	ASSERT_EQ(1u, events_b.size());
	EXPECT_EQ(0u, events_b[0].find("secure dtls_srtp: AES_CM_128_HMAC_"));
	expect_tones();
	auto pk = wire_rtp();
	ASSERT_GT(pk.size(), 20u);
	EXPECT_EQ(182u, pk.back().size());
	EXPECT_GT(std::abs(wire_tone(pk) - 1000), 50);
	struct stream_stats st;
	stream_stats_get(audio_strm(a), &st);
	EXPECT_GE(st.rtcp_received, 1u);
}

INSTANTIATE_TEST_SUITE_P(Mux, DtlsMux, ::testing::Values(true, false),
	[](const auto &info) { return info.param ? "mux" : "nomux"; });

TEST_F(MencLoop, DtlsFingerprintMismatchIsRefusedAndNoAudioFlows)
{
	make(MENC_DTLS_SRTP, MENC_DTLS_SRTP);
	/* the offer announces another certificate than a presents */
	negotiate([](Sdp &o) {
		char &ch = o.fingerprint[8];
		ch = ch == 'A' ? 'B' : 'A';
	});
	start();
	run(1200);

	EXPECT_FALSE(menc_media_secure(mb_));
	ASSERT_FALSE(events_b.empty());
	EXPECT_EQ("failed dtls_srtp: fingerprint mismatch", events_b[0]);
	EXPECT_STREQ("dtls_srtp: fingerprint mismatch",
		     menc_media_reason(mb_));
	struct stream_stats st;
	stream_stats_get(audio_strm(b), &st);
	EXPECT_EQ(0u, st.rx_packets);
	stream_stats_get(audio_strm(a), &st);
	EXPECT_EQ(0u, st.rx_packets);
	for (auto &p : relay.from_a)
		EXPECT_FALSE((p[0] & 0xc0) == 0x80 && p.size() == 172)
			<< "plain RTP left a";
	auto vb = tail(recb, 48000 / 2);
	EXPECT_LT(tone_level_db(vb.data(), vb.size()), -60);
}

TEST_F(MencLoop, PlainRtpIntoASecureStreamIsDroppedAndCounted)
{
	make(MENC_SRTP_MAND, MENC_SRTP_MAND);
	negotiate();
	/* only b runs: the forged sender is all it hears */
	struct sa rb = relay.local(false);
	ASSERT_EQ(0, audio_set_raddr(b, &rb, nullptr));
	ASSERT_EQ(0, menc_media_start(mb_, &rb, nullptr));
	ASSERT_EQ(0, audio_start(b));

	/* PCMU RTP in the clear, straight to b's port */
	struct udp_sock *us = nullptr;
	struct sa l;
	sa_set_str(&l, "127.0.0.1", 0);
	ASSERT_EQ(0, udp_listen(&us, &l, nullptr, nullptr));
	for (uint16_t i = 0; i < 20; i++) {
		struct mbuf *m = mbuf_alloc(200);
		struct rtp_header h;
		memset(&h, 0, sizeof(h));
		h.ver = 2;
		h.seq = i;
		h.ts = i * 160u;
		h.ssrc = 0x1234;
		ASSERT_EQ(0, rtp_hdr_encode(m, &h));
		for (int k = 0; k < 160; k++)
			(void)mbuf_write_u8(m, g711_ulaw_enc(8000));
		m->pos = 0;
		ASSERT_EQ(0, udp_send(us, stream_local(audio_strm(b)), m));
		mem_deref(m);
	}
	run(300);
	mem_deref(us);

	struct menc_stats ms;
	menc_media_stats(mb_, &ms);
	EXPECT_EQ(20u, ms.rx_auth_fail);
	EXPECT_EQ(0u, ms.rx_unprotected);
	struct stream_stats st;
	stream_stats_get(audio_strm(b), &st);
	EXPECT_EQ(0u, st.rx_packets);
	auto vb = tail(recb, 48000 / 5);
	EXPECT_LT(tone_level_db(vb.data(), vb.size()), -60);
}

TEST_F(MencLoop, DtlsCompletesBeforeTheAnswerArrives)
{
	make(MENC_DTLS_SRTP, MENC_DTLS_SRTP);
	exchange();

	/* b (active) starts at once; a hears the ClientHello first */
	struct sa ra = relay.local(true), rb = relay.local(false);
	ASSERT_EQ(0, audio_set_raddr(a, &ra, nullptr));
	ASSERT_EQ(0, audio_set_raddr(b, &rb, nullptr));
	ASSERT_EQ(0, menc_media_start(mb_, &rb, nullptr));
	ASSERT_EQ(0, audio_start(a));
	ASSERT_EQ(0, audio_start(b));

	static MencLoop *s_t;
	s_t = this;
	run(1800, []() {
		/* nothing was keyed without the peer's fingerprint */
		EXPECT_FALSE(menc_media_secure(s_t->ma));
		struct menc_stats ms;
		menc_media_stats(s_t->ma, &ms);
		EXPECT_EQ(0u, ms.rx_unprotected);
		ASSERT_EQ(0, menc_media_answered(s_t->ma, s_t->answer.rsdp()));
		struct sa ra = s_t->relay.local(true);
		ASSERT_EQ(0, menc_media_start(s_t->ma, &ra, nullptr));
	});
	EXPECT_TRUE(menc_media_secure(ma));
	EXPECT_TRUE(menc_media_secure(mb_));
	expect_tones();
}


/* A stranger who runs a whole DTLS handshake with a's media port before the
 * answer reaches a (here with the very certificate b presents, so that the
 * fingerprint check alone could not tell them apart) does not get the
 * call: once a knows b's address it drops the stranger's association and
 * takes b's (retransmitted) ClientHello; the tones cross */
TEST_F(MencLoop, StrangersHandshakeBeforeTheAnswerDoesNotTakeTheCall)
{
	make(MENC_DTLS_SRTP, MENC_DTLS_SRTP);
	exchange();

	/* the stranger answers a's offer too and connects straight to a */
	struct stream *ss = nullptr;
	struct menc_media *ms = nullptr;
	struct sa l;
	sa_set_str(&l, "127.0.0.1", 0);
	ASSERT_EQ(0, stream_alloc(&ss, &l, 0, 0, true,
				  [](const struct rtp_header *, struct mbuf *,
				     unsigned, bool, void *) {},
				  nullptr, nullptr));
	std::vector<std::string> events_s;
	ASSERT_EQ(0, menc_media_alloc(&ms, MENC_DTLS_SRTP, ss, true, evh,
				      &events_s));
	Sdp sans;
	ASSERT_EQ(0, menc_media_answer(ms, offer.rsdp(), Sdp::attr, &sans));
	ASSERT_EQ(0, menc_media_start(ms, stream_local(audio_strm(a)),
				      nullptr));

	struct sa ra = relay.local(true), rb = relay.local(false);
	ASSERT_EQ(0, audio_set_raddr(a, &ra, nullptr));
	ASSERT_EQ(0, audio_set_raddr(b, &rb, nullptr));
	ASSERT_EQ(0, audio_start(a));
	ASSERT_EQ(0, audio_start(b));
	run(500);
	EXPECT_TRUE(menc_media_secure(ms)) << "the stranger's handshake ran";
	EXPECT_FALSE(menc_media_secure(ma));

	/* b's hello meets a port that is taken, then a learns the answer */
	ASSERT_EQ(0, menc_media_start(mb_, &rb, nullptr));
	run(300);
	ASSERT_EQ(0, menc_media_answered(ma, answer.rsdp()));
	ASSERT_EQ(0, menc_media_start(ma, &ra, nullptr));
	run(3000);

	EXPECT_TRUE(menc_media_secure(ma));
	EXPECT_TRUE(menc_media_secure(mb_));
	for (auto &e : events_a)
		EXPECT_EQ(0u, e.find("secure ")) << e;
	expect_tones();
	mem_deref(ms);
	mem_deref(ss);
}

}
