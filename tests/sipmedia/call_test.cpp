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
