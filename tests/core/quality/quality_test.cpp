/* Quality control over a fake call source: loss from RTCP counters,
 * smoothing, expected loss, deep redundancy and "call.quality" */
#include <gtest/gtest.h>

#include <math.h>
#include <string>
#include <vector>

#include <re.h>
#include "audio/aucodec.h"
#include "core_int.h"
#include "core_fixture.h"
#include "quality/quality.h"

namespace {

// The tests drive the quality controller one tick at a time against calls that exist only as
// counters. A test adds traffic to a FakeCall, quality_tick reads it through fake_src and hands
// encoder settings back, and these pile up in the call's applied list while events go to the
// fixture's log. The callbacks in fake_src capture nothing, so they find the calls through the
// global list that the fixture fills and empties. The source must be set before a tick, and
// quality_close must run before the source and libre go away.
struct FakeCall {
	std::string id = "c1";
	// Clearing this hides the call from the walk and the id lookup, while the object and its
	// history stay readable.
	bool exists = true;
	quality_sample s{};
	int fail_apply = 0;               /* refuse this many hand-overs */
	// Holds accepted hand-overs, so the last entry is the setting in force.
	std::vector<EncoderParams> applied;

	/* one second of traffic: packets that arrived and were lost */
	void second(uint32_t tx_sent, int32_t tx_lost, uint32_t rx_ok,
		    int32_t rx_lost)
	{
		s.has_stats = true;
		// The counters are running totals, as in RTCP, so the controller has to work on the
		// difference between two ticks. The loss share is lost / (arrived + lost): 90 and 10 give
		// 10 %.
		s.tx_packets += tx_sent;
		s.tx_lost += tx_lost;
		s.rx_packets += rx_ok;
		s.rx_lost += rx_lost;
	}
};

// Borrowed pointers; the fixture owns the call.
std::vector<FakeCall *> calls;

/* A number member of an event, NAN when missing */
double num(const struct odict *ev, const char *key)
{
	const struct odict_entry *e = odict_lookup(ev, key);
	// NAN compares unequal to everything, so a missing member fails the caller's check instead of
	// passing as 0.
	if (!e)
		return NAN;
	if (e->type == ODICT_DOUBLE)
		return e->u.dbl;
	// A whole number may be decoded as an integer, so both number types are accepted.
	return e->type == ODICT_INT ? (double)e->u.integer : NAN;
}

// The entries are positional: walk the calls, test whether an id still exists, read a sample,
// apply encoder settings.
const quality_src fake_src = {
	[](quality_call_h *h, void *arg) {
		for (FakeCall *c : calls)
			if (c->exists)
				h(c, arg);
	},
	[](const char *id) {
		for (FakeCall *c : calls)
			if (c->exists && c->id == id)
				return true;
		return false;
	},
	[](void *call, quality_sample *s) {
		FakeCall *c = (FakeCall *)call;
		*s = c->s;
		// Set after the copy, which would overwrite it. The pointer stays valid as long as the
		// FakeCall's id is unchanged.
		s->id = c->id.c_str();
		return 0;
	},
	[](void *call, const EncoderParams *p) {
		FakeCall *c = (FakeCall *)call;
		// A refused hand-over uses up one failure and leaves applied untouched.
		if (c->fail_apply) {
			c->fail_apply--;
			return ENOENT;
		}
		c->applied.push_back(*p);
		return 0;
	},
};

struct Quality : ::testing::Test {
	EventLog events;
	FakeCall call;

	void SetUp() override
	{
		ASSERT_EQ(0, libre_init());
		core_event_handler_set(EventLog::handler, &events);
		quality_set_src(&fake_src);
		call.s.opus = true;
		calls = {&call};
	}
	void TearDown() override
	{
		quality_close();
		quality_set_src(NULL);
		core_event_handler_set(NULL, NULL);
		// The list holds the address of a fixture member, which is about to be destroyed.
		calls.clear();
		libre_close();
	}

	/* the last "call.quality" decoded */
	struct odict *last_event()
	{
		// The caller releases the result; NULL means no such event was logged.
		auto evs = events.named("call.quality");
		struct odict *od = NULL;
		if (evs.empty())
			return NULL;
		EXPECT_EQ(0, json_decode_odict(&od, 16, evs.back().c_str(),
					       evs.back().size(), 4));
		return od;
	}

	/* ticks until the DRED in force changes, at most max; the tick
	   count, or -1 */
	int ticks_until_dred(int want, int max, uint32_t tx_sent,
			     int32_t tx_lost)
	{
		for (int i = 1; i <= max; i++) {
			call.second(tx_sent, tx_lost, 50, 0);
			quality_tick(NULL);
			// A tick that hands nothing over leaves the old entry last, so a value already in
			// force is found on tick 1.
			if (!call.applied.empty() &&
			    call.applied.back().dred_ms == want)
				return i;
		}
		return -1;
	}
};

TEST_F(Quality, AdaptiveOffStartsNoTimer)
{
	ASSERT_EQ(0, quality_init(false, true, 48000));
	// Switching adaptation off is not an error: init returns 0 and the controller stays inactive.
	EXPECT_FALSE(quality_active());
	quality_close();
	ASSERT_EQ(0, quality_init(true, true, 48000));
	EXPECT_TRUE(quality_active());
}

TEST_F(Quality, G711CallIsNeverTouched)
{
	ASSERT_EQ(0, quality_init(true, true, 48000));
	call.s.opus = false;
	for (int i = 0; i < 5; i++) {
		// 20 % loss both ways, which would bring changes on an Opus call.
		call.second(40, 10, 40, 10);
		quality_tick(NULL);
	}
	EXPECT_TRUE(call.applied.empty());
	EXPECT_TRUE(events.named("call.quality").empty());
}

TEST_F(Quality, FirstTickSendsConfiguredBitrateTenPercentNoDred)
{
	ASSERT_EQ(0, quality_init(true, true, 48000));
	// No statistics exist yet, but the starting settings are sent anyway.
	quality_tick(NULL);
	ASSERT_EQ(1u, call.applied.size());
	EXPECT_EQ(48000, call.applied[0].bitrate);
	EXPECT_EQ(10, call.applied[0].packet_loss);
	EXPECT_EQ(0, call.applied[0].dred_ms);

	struct odict *ev = last_event();
	ASSERT_NE(nullptr, ev);
	EXPECT_STREQ("c1", odict_string(ev, "call"));
	EXPECT_EQ(48000, num(ev, "bitrate"));
	EXPECT_EQ(10, num(ev, "expected_loss_pct"));
	EXPECT_EQ(0, num(ev, "dred_ms"));
	EXPECT_EQ(0, num(ev, "loss_pct"));
	/* no RTCP yet: no round trip or jitter */
	EXPECT_EQ(nullptr, odict_lookup(ev, "rtt_ms"));
	mem_deref(ev);

	/* nothing changed: nothing sent, no event */
	call.second(50, 0, 50, 0);
	// A clean second tick gives the same settings, and equal settings are not handed over twice.
	quality_tick(NULL);
	EXPECT_EQ(1u, call.applied.size());
	EXPECT_EQ(1u, events.named("call.quality").size());
}

TEST_F(Quality, ConstantSixPercentReceiveLossRaisesExpectedLossOnly)
{
	ASSERT_EQ(0, quality_init(true, true, 48000));
	call.s.rtt_us = 42000;
	call.s.rx_jitter_us = 7500;
	int tick = 0;
	// Receive loss counts half, so 6 % aims at 3 %. Each step closes half the gap: 1.5, 2.25,
	// 2.63, 2.81, 2.91 %. A threshold clearly below 3 % would therefore end the loop too early for
	// the check on tick.
	for (; tick < 200; tick++) {
		call.second(50, 0, 94, 6);
		quality_tick(NULL);
		// Loss on the receive side must not switch DRED on, since DRED protects what this side
		// sends.
		ASSERT_EQ(0, call.applied.back().dred_ms) << tick;
		if (call.applied.back().packet_loss == 20)
			break;
	}
	ASSERT_LT(tick, 200) << "expected loss never reached 20";
	/* s approaches a = 3 % from below and crosses only at the end */
	EXPECT_GT(tick, 4);

	struct odict *ev = last_event();
	ASSERT_NE(nullptr, ev);
	EXPECT_NEAR(6.0, num(ev, "rx_loss_pct"), 0.01);
	EXPECT_NEAR(0.0, num(ev, "tx_loss_pct"), 0.01);
	EXPECT_NEAR(3.0, num(ev, "loss_pct"), 0.01);
	EXPECT_EQ(42, num(ev, "rtt_ms"));
	// 7500 us are cut to 7 ms, not rounded to 8.
	EXPECT_EQ(7, num(ev, "rx_jitter_ms"));
	mem_deref(ev);
}

TEST_F(Quality, TransmitLossSwitchesDredOnAndTwentyQuietTicksOff)
{
	ASSERT_EQ(0, quality_init(true, true, 48000));
	quality_tick(NULL);   /* first tick: DRED 0 */

	/* 10 % loss reported by the peer: s reaches 5 % at once */
	EXPECT_EQ(1, ticks_until_dred(500, 10, 90, 10));
	EXPECT_EQ(20, call.applied.back().packet_loss);
	for (int i = 0; i < 5; i++) {
		call.second(90, 10, 50, 0);
		quality_tick(NULL);
	}

	/* the loss stops: s falls by 10 % a tick; the tick where it is
	   below 2 % for the 20th time switches DRED off */
	double s = 0.05;   /* the smoothing of the ticks above */
	for (int i = 0; i < 5; i++)
		s = 0.5 * s + 0.5 * 0.1;
	// The five steps above bring s to about 9.84 %. It first drops below 2 % on quiet tick 16
	// (about 1.82 %), so the 20th tick below is number 35, the count the controller must match.
	int below = 0, expect = 0;
	for (int i = 1; i <= 100 && below < 20; i++) {
		s = 0.9 * s;
		if (s < 0.02)
			below++;
		expect = i;
	}
	EXPECT_EQ(expect, ticks_until_dred(0, 100, 100, 0));
	EXPECT_EQ(10, call.applied.back().packet_loss);
}

TEST_F(Quality, PeerMaximumBelowFortyKilobitsKeepsDredOff)
{
	ASSERT_EQ(0, quality_init(true, true, 48000));
	call.s.peer_max_bitrate = 32000;
	// The same loss switched DRED on in one tick at 48000; here 30 ticks must not. The peer's
	// limit also caps the bitrate, while expected loss still rises.
	EXPECT_EQ(-1, ticks_until_dred(500, 30, 90, 10));
	ASSERT_FALSE(call.applied.empty());
	EXPECT_EQ(32000, call.applied.back().bitrate);
	EXPECT_EQ(20, call.applied.back().packet_loss);
	EXPECT_EQ(0, call.applied.back().dred_ms);
}

TEST_F(Quality, FewerThanTenPacketsCountAsNoLoss)
{
	ASSERT_EQ(0, quality_init(true, true, 48000));
	for (int i = 0; i < 10; i++) {
		// 4 + 5 makes 9 packets a tick, too few to judge although more than half are lost. The
		// single hand-over is the one from the first tick.
		call.second(4, 5, 4, 5);
		quality_tick(NULL);
	}
	ASSERT_EQ(1u, call.applied.size());
	EXPECT_EQ(10, call.applied[0].packet_loss);
}

TEST_F(Quality, NeteqForbidsDredButNotExpectedLoss)
{
	struct core_opts o;
	struct odict *od = NULL;
	ASSERT_EQ(0, core_parse_options(&o, "{\"audio\":{\"jitter_buffer\":"
					"{\"type\":\"NetEq\"}}}", &od));
	EXPECT_FALSE(core_dred_allowed(&o));
	mem_deref(od);
	ASSERT_EQ(0, core_parse_options(&o, "{}", &od));
	EXPECT_TRUE(core_dred_allowed(&o));
	mem_deref(od);

	// The second argument carries the verdict tested above, so the controller itself knows nothing
	// of the jitter buffer.
	ASSERT_EQ(0, quality_init(true, false, 48000));
	EXPECT_EQ(-1, ticks_until_dred(500, 30, 90, 10));
	EXPECT_EQ(20, call.applied.back().packet_loss);
}

TEST_F(Quality, RefusedHandOverIsRetriedAndEndedCallForgotten)
{
	ASSERT_EQ(0, quality_init(true, true, 48000));
	call.fail_apply = 1;
	quality_tick(NULL);
	EXPECT_TRUE(call.applied.empty());
	// The event reports settings the call accepted, so a refusal produces none and the next tick
	// tries again.
	EXPECT_TRUE(events.named("call.quality").empty());
	quality_tick(NULL);
	ASSERT_EQ(1u, call.applied.size());

	/* the call ends; a new call with the same id starts over */
	call.exists = false;
	// This tick without the call makes the controller drop its state. Otherwise the same id would
	// still have its settings on record and nothing would be sent.
	quality_tick(NULL);
	call.exists = true;
	call.s.tx_packets = call.s.rx_packets = 0;
	quality_tick(NULL);
	EXPECT_EQ(2u, call.applied.size());
	EXPECT_EQ(2u, events.named("call.quality").size());
}

TEST(QualityFmtp, MaxAverageBitrate)
{
	// 0 stands for no limit given, whether the parameter is absent, has no value or the whole
	// string is NULL.
	const struct {
		const char *fmtp;
		uint32_t want;
	} cases[] = {
		{"maxaveragebitrate=32000", 32000},
		{"useinbandfec=1;maxaveragebitrate=24000;stereo=0", 24000},
		{"useinbandfec=1", 0},
		{"maxaveragebitrate=", 0},
		{"", 0},
		{NULL, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(c.want, quality_fmtp_max_bitrate(c.fmtp))
			<< (c.fmtp ? c.fmtp : "(null)");
}

}
