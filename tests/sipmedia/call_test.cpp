/* INVITE sessions between two user agents on one loop-back SIP stack */
#include <gtest/gtest.h>

#include <re.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <functional>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/call.h"

struct sip *client_stack(void);

namespace {

struct Ev {
	enum bevent_ev ev;
	struct call *call;
	std::string text;
};

void trace(bool tx, enum sip_transp tp, const struct sa *src,
	   const struct sa *dst, const uint8_t *pkt, size_t len, void *arg)
{
	(void)tp;
	(void)src;
	(void)dst;
	(void)arg;
	fprintf(stderr, "%s %.*s\n", tx ? "TX" : "RX", (int)len,
		(const char *)pkt);
}

struct Calls : ::testing::Test {
	struct sip *sip = nullptr;
	struct ua *alice = nullptr, *bob = nullptr;
	std::vector<Ev> evs;
	uint16_t reject = 0;     /* bob rejects with this status */
	bool answer = true;      /* bob answers at once          */
	struct call *bcall = nullptr;
	struct tmr tmr;
	struct audio_conf saved;

	void SetUp() override
	{
		ASSERT_EQ(0, libre_init());
		saved = *audio_config();
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		str_ncpy(audio_config()->src_mod, "ausine", 32);
		str_ncpy(audio_config()->src_dev, "1000", 128);
		str_ncpy(audio_config()->play_mod, "null", 32);
		sip = client_stack();
		ASSERT_NE(nullptr, sip);
		struct sipua_conf conf = {3000, 30000, NULL};
		ASSERT_EQ(0, sipua_init(sip, &conf));
		ASSERT_EQ(0, call_layer_init(sip));
		/* CALL_TRACE=1 prints every SIP message of the test */
		if (getenv("CALL_TRACE"))
			sip_set_trace_handler(sip, trace);
		ASSERT_EQ(0, bevent_register(handler, this));
		ASSERT_EQ(0, ua_alloc(&alice, "<sip:alice@127.0.0.1>;regint=0"));
		ASSERT_EQ(0, ua_alloc(&bob, "<sip:bob@127.0.0.1>;regint=0"));
		tmr_init(&tmr);
	}

	void TearDown() override
	{
		tmr_cancel(&tmr);
		bevent_unregister(handler);
		call_layer_close();
		sipua_close();
		sip_close(sip, true);
		mem_deref(sip);
		audio_media_unload_all();
		*audio_config() = saved;
		libre_close();
	}

	static void handler(enum bevent_ev ev, struct bevent *event, void *arg)
	{
		Calls *t = static_cast<Calls *>(arg);
		struct call *call = bevent_get_call(event);
		const char *txt = bevent_get_text(event);

		if (ev == BEVENT_SIPSESS_CONN) {
			const struct sip_msg *msg = bevent_get_msg(event);
			struct ua *ua = uag_find_msg(msg);
			if (!ua)
				(void)sip_treply(NULL, t->sip, msg, 404,
						 "Not Found");
			else
				EXPECT_EQ(0, ua_accept(ua, msg));
			return;
		}
		t->evs.push_back({ev, call, txt ? txt : ""});
		if (ev == BEVENT_CALL_INCOMING) {
			t->bcall = call;
			if (t->reject)
				call_hangup(call, t->reject, NULL);
			else if (t->answer) {
				EXPECT_EQ(0, call_answer(call, 200));
			}
		}
	}

	std::string target(const char *user)
	{
		struct sa la;
		EXPECT_EQ(0, sip_transp_laddr(sip, &la, SIP_TRANSP_UDP, NULL));
		char buf[128];
		re_snprintf(buf, sizeof(buf), "sip:%s@%J", user, &la);
		return buf;
	}

	/* run the loop until pred holds or ms passed */
	bool run_until(unsigned ms, std::function<bool()> pred)
	{
		uint64_t end = tmr_jiffies() + ms;
		while (tmr_jiffies() < end) {
			if (pred())
				return true;
			tmr_start(&tmr, 10, [](void *) { re_cancel(); },
				  nullptr);
			(void)re_main(nullptr);
		}
		return pred();
	}

	size_t count(enum bevent_ev ev, struct call *call = nullptr)
	{
		size_t n = 0;
		for (auto &e : evs)
			n += e.ev == ev && (!call || e.call == call);
		return n;
	}

	std::string closed_text(struct call *call)
	{
		for (auto &e : evs)
			if (e.ev == BEVENT_CALL_CLOSED && e.call == call)
				return e.text;
		return "";
	}
};


TEST_F(Calls, EstablishAudioAndBye)
{
	struct call *a = nullptr;
	ASSERT_EQ(0, ua_connect(alice, &a, NULL, target("bob").c_str(), 0));
	EXPECT_EQ(CALL_STATE_OUTGOING, call_state(a));
	EXPECT_EQ(16u, strlen(call_id(a)));

	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_ESTABLISHED) == 2; }));
	EXPECT_EQ(1u, count(BEVENT_CALL_RINGING, a));
	EXPECT_EQ(1u, count(BEVENT_CALL_INCOMING, bcall));
	EXPECT_EQ(CALL_STATE_ESTABLISHED, call_state(a));
	EXPECT_EQ(CALL_STATE_ESTABLISHED, call_state(bcall));
	EXPECT_TRUE(call_is_outgoing(a));
	EXPECT_FALSE(call_is_outgoing(bcall));
	EXPECT_STREQ(call_id(a), call_id(bcall));
	EXPECT_EQ(200, call_scode(a));
	EXPECT_STREQ("sip:alice@127.0.0.1", call_peeruri(bcall));
	ASSERT_NE(nullptr, call_audio(a));
	EXPECT_STREQ("opus", audio_codec_tx(call_audio(a))->name);

	/* RTP flows both ways */
	ASSERT_TRUE(run_until(2000, [&] {
		struct stream_stats sa, sb;
		stream_stats_get(audio_strm(call_audio(a)), &sa);
		stream_stats_get(audio_strm(call_audio(bcall)), &sb);
		return sa.rx_packets > 20 && sb.rx_packets > 20; }));

	struct call *b = bcall;
	call_hangup(a, 0, NULL);
	ASSERT_TRUE(run_until(2000, [&] {
		return count(BEVENT_CALL_CLOSED) == 2; }));
	EXPECT_EQ("Local hangup", closed_text(a));
	EXPECT_EQ("Remote hangup", closed_text(b));
	ASSERT_TRUE(run_until(500, [&] {
		return list_count(call_list()) == 0; }));
}


TEST_F(Calls, HoldAndResumeByReinvite)
{
	struct call *a = nullptr;
	ASSERT_EQ(0, ua_connect(alice, &a, NULL, target("bob").c_str(), 0));
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_ESTABLISHED) == 2; }));

	ASSERT_TRUE(call_refresh_allowed(a));
	ASSERT_EQ(0, call_hold(a, true));
	EXPECT_FALSE(call_refresh_allowed(a));
	EXPECT_EQ(EBUSY, call_hold(a, false));
	ASSERT_TRUE(run_until(2000, [&] {
		return count(BEVENT_CALL_HOLD, bcall) == 1 &&
			call_refresh_allowed(a); }));
	EXPECT_TRUE(call_is_onhold(a));
	EXPECT_TRUE(call_is_remote_hold(bcall));

	/* the far end may re-INVITE too */
	ASSERT_TRUE(run_until(1000, [&] {
		return call_refresh_allowed(bcall); }));
	ASSERT_EQ(0, call_reinvite(bcall));
	ASSERT_TRUE(run_until(2000, [&] {
		return call_refresh_allowed(bcall); }));

	ASSERT_EQ(0, call_hold(a, false));
	ASSERT_TRUE(run_until(2000, [&] {
		return count(BEVENT_CALL_RESUME, bcall) == 1; }));
	EXPECT_FALSE(call_is_remote_hold(bcall));
	call_hangup(bcall, 0, NULL);
	ASSERT_TRUE(run_until(2000, [&] {
		return count(BEVENT_CALL_CLOSED) == 2; }));
}


TEST_F(Calls, DtmfByEventsAndInfo)
{
	struct call *a = nullptr;
	ASSERT_EQ(0, ua_connect(alice, &a, NULL, target("bob").c_str(), 0));
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_ESTABLISHED) == 2; }));

	ASSERT_EQ(0, call_send_digit(a, '5'));
	(void)run_until(200, [] { return false; });   /* the key is held */
	ASSERT_EQ(0, call_send_digit(a, CALL_KEYCODE_REL));
	ASSERT_TRUE(run_until(2000, [&] {
		return count(BEVENT_CALL_DTMF_START, bcall) == 1; }));

	ASSERT_EQ(0, call_send_info(bcall, "application/dtmf-relay",
				    "Signal=#\r\nDuration=160\r\n"));
	ASSERT_TRUE(run_until(2000, [&] {
		return count(BEVENT_CALL_DTMF_START, a) == 1; }));
	for (auto &e : evs) {
		if (e.ev == BEVENT_CALL_DTMF_START && e.call == a) {
			EXPECT_EQ("#", e.text);
		}
		if (e.ev == BEVENT_CALL_DTMF_START && e.call == bcall) {
			EXPECT_EQ("5", e.text);
		}
	}
	call_hangup(a, 0, NULL);
	ASSERT_TRUE(run_until(2000, [&] {
		return count(BEVENT_CALL_CLOSED) == 2; }));
}


TEST_F(Calls, RejectCancelAndUnknownUser)
{
	struct call *a = nullptr;

	reject = 486;
	ASSERT_EQ(0, ua_connect(alice, &a, NULL, target("bob").c_str(), 0));
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_CLOSED) == 2; }));
	EXPECT_EQ("486 Busy Here", closed_text(a));
	EXPECT_EQ(486, call_scode(a));
	evs.clear();

	/* ringing, then the caller gives up: CANCEL, 487 at the far end */
	reject = 0;
	answer = false;
	ASSERT_EQ(0, ua_connect(alice, &a, NULL, target("bob").c_str(), 0));
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_RINGING, a) == 1; }));
	struct call *b = bcall;
	call_hangup(a, 0, NULL);
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_CLOSED) == 2; }));
	EXPECT_EQ("487 Request Terminated", closed_text(b));
	evs.clear();

	ASSERT_EQ(0, ua_connect(alice, &a, NULL, target("carol").c_str(), 0));
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_CLOSED) == 1; }));
	EXPECT_EQ("404 Not Found", closed_text(a));
}


TEST_F(Calls, PresetCallIdKeptOnResend)
{
	struct call *a = nullptr;
	struct pl pl;

	ASSERT_EQ(0, ua_call_alloc(&a, alice, 0, NULL, NULL, NULL, true));
	EXPECT_EQ(EINVAL, call_set_callid(a, "0123456789ABCDEF"));
	EXPECT_EQ(EINVAL, call_set_callid(a, "0123"));
	ASSERT_EQ(0, call_set_callid(a, "0123456789abcdef"));
	std::string t = target("bob");
	pl_set_str(&pl, t.c_str());
	answer = false;
	ASSERT_EQ(0, call_connect(a, &pl));
	ASSERT_EQ(0, send_invite(a));
	ASSERT_TRUE(run_until(3000, [&] { return bcall != nullptr; }));
	EXPECT_STREQ("0123456789abcdef", call_id(bcall));
	EXPECT_STREQ("0123456789abcdef", call_id(a));
	EXPECT_EQ(EALREADY, call_set_callid(bcall, "0123456789abcdee"));
	/* the first INVITE may have left before the resend replaced it: then
	 * bob rings twice, and both end with the caller's cancel */
	call_hangup(a, 0, NULL);
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_CLOSED) >= 2 &&
			count(BEVENT_CALL_CLOSED) ==
			1 + count(BEVENT_CALL_INCOMING); }));
}


/* What the stack sent, in order: the start line and the CSeq ("12 ACK")
 * of each message. The two user agents share the stack: alice's requests go to
 * "sip:bob@...", bob's to "sip:alice@...". */
struct Sent {
	std::string line;
	std::string cseq;
};

std::vector<Sent> sent;

void record(bool tx, enum sip_transp tp, const struct sa *src,
	    const struct sa *dst, const uint8_t *pkt, size_t len, void *arg)
{
	(void)tp;
	(void)src;
	(void)dst;
	(void)arg;
	if (!tx)
		return;
	std::string m((const char *)pkt, len);
	size_t c = m.find("\r\nCSeq: ");
	size_t e = c == std::string::npos ? c : m.find("\r\n", c + 2);
	sent.push_back({m.substr(0, m.find("\r\n")),
			c == std::string::npos ? "" : m.substr(c + 8, e - c - 8)});
}

/* Where the first message sent from index `from` on begins with `start`
 * and has the CSeq method `met` (any when empty); -1 when none */
int sent_at(const std::string &start, const std::string &met = "",
	    size_t from = 0)
{
	for (size_t i = from; i < sent.size(); i++) {
		const std::string &cs = sent[i].cseq;
		if (sent[i].line.compare(0, start.size(), start) == 0 &&
		    (met.empty() || (cs.size() > met.size() &&
		     cs.compare(cs.size() - met.size(), met.size(), met) == 0)))
			return (int)i;
	}
	return -1;
}


/* Hung up while its own re-INVITE (a hold) waits for the answer: the call
 * ends for the user at once, but the BYE waits for that answer, so the 2xx
 * gets its ACK before the BYE ends the dialog. Either side may be the one
 * holding: the caller, or the callee in a dialog the other one started. */
TEST_F(Calls, HangupDuringOurReinviteAcksItsAnswerBeforeTheBye)
{
	for (bool caller : {true, false}) {
		SCOPED_TRACE(caller ? "caller holds" : "callee holds");
		struct call *a = nullptr;
		evs.clear();
		bcall = nullptr;
		ASSERT_EQ(0, ua_connect(alice, &a, NULL,
					target("bob").c_str(), 0));
		ASSERT_TRUE(run_until(3000, [&] {
			return count(BEVENT_CALL_ESTABLISHED) == 2 &&
				call_refresh_allowed(a) &&
				call_refresh_allowed(bcall); }));
		struct call *me = caller ? a : bcall;
		struct call *peer = caller ? bcall : a;
		const std::string mine = caller ? "sip:bob@" : "sip:alice@";
		const std::string theirs = caller ? "sip:alice@" : "sip:bob@";

		sent.clear();
		sip_set_trace_handler(sip, record);
		ASSERT_EQ(0, call_hold(me, true));
		call_hangup(me, 0, NULL);
		EXPECT_EQ(1u, count(BEVENT_CALL_CLOSED, me));
		EXPECT_EQ("Local hangup", closed_text(me));
		ASSERT_TRUE(run_until(3000, [&] {
			return count(BEVENT_CALL_CLOSED, peer) == 1; }));
		EXPECT_EQ("Remote hangup", closed_text(peer));
		ASSERT_TRUE(run_until(2000, [&] {
			return list_count(call_list()) == 0; }));
		sip_set_trace_handler(sip, NULL);

		int inv = sent_at("INVITE " + mine);
		int ok = sent_at("SIP/2.0 200", "INVITE");
		int ack = sent_at("ACK " + mine);
		int bye = sent_at("BYE " + mine);
		ASSERT_GE(inv, 0);
		ASSERT_GT(ok, inv);
		ASSERT_GT(ack, ok) << "the 2xx of the hold has no ACK";
		EXPECT_GT(bye, ack) << "the BYE overtook the ACK";
		EXPECT_EQ(sent[inv].cseq.substr(0, sent[inv].cseq.find(' ')),
			  sent[ack].cseq.substr(0, sent[ack].cseq.find(' ')));
		EXPECT_EQ(-1, sent_at("BYE " + theirs));
		EXPECT_EQ(-1, sent_at("BYE " + mine, "", bye + 1));
	}
}


/* A transfer asked for while our hold waits for its answer: the REFER
 * follows the ACK of that 2xx, as the BYE does. */
TEST_F(Calls, ReferDuringOurReinviteFollowsTheAck)
{
	struct call *a = nullptr;
	ASSERT_EQ(0, ua_connect(alice, &a, NULL, target("bob").c_str(), 0));
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_ESTABLISHED) == 2 &&
			call_refresh_allowed(a); }));

	sent.clear();
	sip_set_trace_handler(sip, record);
	ASSERT_EQ(0, call_hold(a, true));
	ASSERT_EQ(0, call_transfer(a, target("carol").c_str()));
	ASSERT_TRUE(run_until(3000, [&] {
		return sent_at("REFER sip:bob@") >= 0 &&
			call_refresh_allowed(a); }));
	sip_set_trace_handler(sip, NULL);

	int ok = sent_at("SIP/2.0 200", "INVITE");
	int ack = sent_at("ACK sip:bob@");
	int refer = sent_at("REFER sip:bob@");
	ASSERT_GE(ok, 0);
	ASSERT_GT(ack, ok);
	EXPECT_GT(refer, ack) << "the REFER overtook the ACK";
	EXPECT_EQ(CALL_STATE_ESTABLISHED, call_state(a));

	call_hangup(a, 0, NULL);
	ASSERT_TRUE(run_until(3000, [&] {
		return list_count(call_list()) == 0; }));
}


/* Both sides hold at once: each answers the other's re-INVITE with 491.
 * The one that hangs up sends its BYE once its own re-INVITE has that
 * final answer, not before. */
TEST_F(Calls, HangupDuringAGlareByeFollowsThe491)
{
	struct call *a = nullptr;
	ASSERT_EQ(0, ua_connect(alice, &a, NULL, target("bob").c_str(), 0));
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_ESTABLISHED) == 2 &&
			call_refresh_allowed(a) && call_refresh_allowed(bcall); }));
	struct call *b = bcall;

	sent.clear();
	sip_set_trace_handler(sip, record);
	ASSERT_EQ(0, call_hold(a, true));
	ASSERT_EQ(0, call_hold(b, true));
	call_hangup(a, 0, NULL);
	EXPECT_EQ(1u, count(BEVENT_CALL_CLOSED, a));
	ASSERT_TRUE(run_until(5000, [&] {
		return count(BEVENT_CALL_CLOSED, b) == 1 &&
			list_count(call_list()) == 0; }));
	sip_set_trace_handler(sip, NULL);

	int inv = sent_at("INVITE sip:bob@");
	int busy = sent_at("SIP/2.0 491", "INVITE");
	int bye = sent_at("BYE sip:bob@");
	ASSERT_GE(inv, 0);
	ASSERT_GE(busy, 0) << "no glare";
	EXPECT_GT(bye, busy) << "the BYE went before the re-INVITE's answer";
}


/* A 2xx of our first INVITE sent again after a re-INVITE went out (the
 * peer lost our ACK) is ACKed again, with the CSeq of the INVITE it
 * answers: the peer retransmits it until then. */
TEST_F(Calls, A2xxSentAgainForAnEarlierInviteGetsItsOwnAck)
{
	struct call *a = nullptr;
	sent.clear();
	std::string ok200;
	static std::string *grab;
	grab = &ok200;
	sip_set_trace_handler(sip, [](bool tx, enum sip_transp tp,
				      const struct sa *src,
				      const struct sa *dst,
				      const uint8_t *pkt, size_t len,
				      void *arg) {
		std::string m((const char *)pkt, len);
		if (tx && grab->empty() && !m.compare(0, 11, "SIP/2.0 200") &&
		    m.find(" INVITE\r\n") != std::string::npos)
			*grab = m;
		record(tx, tp, src, dst, pkt, len, arg);
	});
	ASSERT_EQ(0, ua_connect(alice, &a, NULL, target("bob").c_str(), 0));
	ASSERT_TRUE(run_until(3000, [&] {
		return count(BEVENT_CALL_ESTABLISHED) == 2 &&
			call_refresh_allowed(a); }));
	ASSERT_FALSE(ok200.empty());
	size_t c = ok200.find("\r\nCSeq: ") + 8;
	const std::string first_cseq = ok200.substr(c, ok200.find(' ', c) - c);

	ASSERT_EQ(0, call_hold(a, true));
	ASSERT_TRUE(run_until(2000, [&] {
		return count(BEVENT_CALL_HOLD, bcall) == 1 &&
			call_refresh_allowed(a); }));

	/* the first 200 again, as the far end would send it */
	size_t from = sent.size();
	struct sa la;
	struct udp_sock *us = nullptr;
	struct sa any;
	ASSERT_EQ(0, sip_transp_laddr(sip, &la, SIP_TRANSP_UDP, NULL));
	ASSERT_EQ(0, sa_set_str(&any, "127.0.0.1", 0));
	ASSERT_EQ(0, udp_listen(&us, &any, NULL, NULL));
	struct mbuf *mb = mbuf_alloc(ok200.size());
	ASSERT_EQ(0, mbuf_write_mem(mb, (const uint8_t *)ok200.data(),
				    ok200.size()));
	mb->pos = 0;
	ASSERT_EQ(0, udp_send(us, &la, mb));
	mem_deref(mb);

	EXPECT_TRUE(run_until(2000, [&] {
		return sent_at("ACK sip:bob@", "", from) >= 0; }))
		<< "the 2xx sent again has no ACK";
	int ack = sent_at("ACK sip:bob@", "", from);
	if (ack >= 0) {
		EXPECT_EQ(first_cseq + " ACK", sent[ack].cseq);
	}
	mem_deref(us);
	sip_set_trace_handler(sip, NULL);

	EXPECT_EQ(CALL_STATE_ESTABLISHED, call_state(a));
	call_hangup(a, 0, NULL);
	ASSERT_TRUE(run_until(2000, [&] {
		return count(BEVENT_CALL_CLOSED) == 2; }));
}


/* The account keeps its codec list as the core writes it, "name/rate/ch"
 * joined by ','; a bare name stands for any rate and channel count. The
 * first entry leads the offer, so it is the codec both ends send. */
TEST_F(Calls, AccountCodecListPicksTheCodec)
{
	const struct {
		const char *list;
		const char *codec;      /* nullptr: nothing to offer */
	} cases[] = {
		{"PCMU/8000/1", "PCMU"},
		{"PCMA/8000/1,opus/48000/2", "PCMA"},
		{"opus/48000/2,PCMU/8000/1", "opus"},
		{"pcmu", "PCMU"},
		{"PCMU/8000", "PCMU"},
		{"opus/16000/2", nullptr},
		{"PCMU/8000/2", nullptr},
		{"PCMUX/8000/1", nullptr},
	};

	for (auto &c : cases) {
		SCOPED_TRACE(c.list);
		ASSERT_EQ(0, account_set_audio_codecs(ua_account(alice),
						      c.list));
		evs.clear();
		bcall = nullptr;
		struct call *a = nullptr;
		int err = ua_connect(alice, &a, NULL, target("bob").c_str(),
				     0);
		if (!c.codec) {
			EXPECT_NE(0, err);
			continue;
		}
		ASSERT_EQ(0, err);
		ASSERT_TRUE(run_until(3000, [&] {
			return count(BEVENT_CALL_ESTABLISHED) == 2; }));
		EXPECT_STREQ(c.codec, audio_codec_tx(call_audio(a))->name);
		EXPECT_STREQ(c.codec,
			     audio_codec_tx(call_audio(bcall))->name);
		call_hangup(a, 0, NULL);
		ASSERT_TRUE(run_until(2000, [&] {
			return list_count(call_list()) == 0; }));
	}
}

}
