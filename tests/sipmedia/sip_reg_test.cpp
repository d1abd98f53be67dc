/**
 * @file sip_reg_test.cpp  User agents registering with a registrar on
 *                         127.0.0.1: preset Call-ID and CSeq, Contact
 *                         parameters, keep-binding, refusals, failover
 */
#include <re.h>
#include <gtest/gtest.h>
#include <time.h>
#include <string>
#include <vector>
#include "sip/sip_ua.h"
#include "sip_registrar.h"

namespace {

struct Event {
	enum sipua_event ev;
	struct ua *ua;
	unsigned ix;
	std::string text;
};

class SipReg : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(0, libre_init());
		sip = client_stack();
		ASSERT_NE(nullptr, sip);
		start(3000, 30000);
	}

	void TearDown() override
	{
		sipua_close();
		sip_close(sip, true);
		mem_deref(sip);
		libre_close();
	}

	void start(uint32_t timeout, uint32_t failwait)
	{
		struct sipua_conf conf = {timeout, failwait, NULL};
		sipua_close();
		ASSERT_EQ(0, sipua_init(sip, &conf));
		sipua_set_event_handler(event_handler, this);
	}

	static void event_handler(enum sipua_event ev, struct ua *ua,
				  unsigned ix, const char *text,
				  const struct sip_msg *msg, void *arg)
	{
		(void)msg;
		static_cast<SipReg *>(arg)->events.push_back(
			{ev, ua, ix, text ? text : ""});
	}

	size_t count(enum sipua_event ev, unsigned ix = 0) const
	{
		size_t n = 0;
		for (const Event &e : events)
			n += e.ev == ev && e.ix == ix;
		return n;
	}

	struct ua *make(const TestRegistrar &r, const char *pass,
			uint32_t regint = 60)
	{
		struct ua *ua = NULL;
		std::string line = "<sip:alice@orkiv.test>";
		EXPECT_EQ(0, ua_alloc(&ua, line.c_str()));
		if (!ua)
			return NULL;
		struct account *acc = ua_account(ua);
		EXPECT_EQ(0, account_set_auth_pass(acc, pass));
		EXPECT_EQ(0, account_set_outbound(acc, r.uri().c_str(), 0));
		EXPECT_EQ(0, account_set_regint(acc, regint));
		EXPECT_EQ(0, ua_update_account(ua));
		return ua;
	}

	struct sip *sip = nullptr;
	std::vector<Event> events;
};

}

/* One Call-ID per account, a first CSeq that grows with time, CSeq that
 * continues across challenges, refreshes and "register now"; the push
 * parameters sit inside the Contact URI. */
TEST_F(SipReg, PresetCallIdCSeqAndContactParams)
{
	TestRegistrar r;
	struct ua *ua = make(r, "alice-secret");
	ASSERT_NE(nullptr, ua);
	struct account *acc = ua_account(ua);
	const char *callid = "0123456789abcdef0123456789abcdef-1a2b3c4d";

	ASSERT_EQ(0, account_set_reg_callid(acc, callid));
	ASSERT_EQ(0, account_set_instance_uuid(acc,
		"01234567-89ab-cdef-0123-456789abcdef"));
	ASSERT_EQ(0, account_set_contact_params(acc,
		"pn-provider=fcm;pn-prid=tok_1:x;pn-param=p-1;pn-silent=1"));
	ASSERT_EQ(0, ua_update_account(ua));

	uint64_t before = (uint64_t)time(NULL) - 1700000000u;
	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
	uint64_t after = (uint64_t)time(NULL) - 1700000000u;

	ASSERT_EQ(2u, r.seen.size());
	EXPECT_FALSE(r.seen[0].credentials);
	EXPECT_TRUE(r.seen[1].authorized);
	uint32_t first = r.seen[0].cseq;
	EXPECT_EQ(1u, first % 8);
	EXPECT_GE(first, (uint32_t)((before % 0xfffffff) * 8 + 1));
	EXPECT_LE(first, (uint32_t)((after % 0xfffffff) * 8 + 1));
	EXPECT_EQ(first + 1, r.seen[1].cseq);
	for (const SeenRegister &s : r.seen) {
		EXPECT_EQ(callid, s.callid);
		EXPECT_EQ(60u, s.expires);
	}
	const std::string &c = r.seen[1].contact;
	EXPECT_NE(std::string::npos, c.find(";pn-provider=fcm;pn-prid=tok_1:x"
					    ";pn-param=p-1;pn-silent=1>"))
		<< c;
	EXPECT_EQ(0u, c.find("<sip:alice@127.0.0.1:")) << c;
	EXPECT_NE(std::string::npos, c.find(";+sip.instance=\"<urn:uuid:"
		"01234567-89ab-cdef-0123-456789abcdef>\"")) << c;
	EXPECT_EQ("<" + r.uri() + ";lr>", r.seen[1].route);
	EXPECT_EQ(1u, count(SIPUA_EV_REGISTERING));
	EXPECT_EQ(1u, count(SIPUA_EV_REGISTER_OK));

	/* register now: a refresh with the cached nonce, same sequence */
	ASSERT_EQ(0, ua_register_refresh(ua));
	ASSERT_TRUE(run_until([&] { return count(SIPUA_EV_REGISTER_OK) == 2; },
			      3000));
	ASSERT_EQ(3u, r.seen.size());
	EXPECT_EQ(callid, r.seen[2].callid);
	EXPECT_EQ(first + 2, r.seen[2].cseq);
	EXPECT_TRUE(r.seen[2].authorized);

	/* a stale nonce is answered once more, and the sequence goes on */
	r.stale_once = true;
	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] { return count(SIPUA_EV_REGISTER_OK) == 3; },
			      3000));
	ASSERT_EQ(5u, r.seen.size());
	EXPECT_EQ(401, r.seen[3].answer);
	EXPECT_EQ(first + 4, r.seen[4].cseq);
	EXPECT_EQ(0u, count(SIPUA_EV_REGISTER_FAIL));

	/* the registrar grants 1 s: the refresh comes by itself */
	r.grant = 1;
	ASSERT_EQ(0, ua_register_refresh(ua));
	ASSERT_TRUE(run_until([&] { return r.seen.size() >= 7; }, 3000));
	EXPECT_EQ(first + 6, r.seen[6].cseq);
	EXPECT_EQ(callid, r.seen[6].callid);

	/* a user agent made later for the same account continues above */
	r.grant = 0;
	struct ua *ua2 = make(r, "alice-secret");
	ASSERT_EQ(0, account_set_reg_callid(ua_account(ua2), callid));
	ASSERT_EQ(0, ua_update_account(ua2));
	ASSERT_EQ(0, ua_register(ua2));
	size_t n = r.seen.size();
	ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua2, 0); }, 3000));
	EXPECT_GE(r.seen[n].cseq, first);

	mem_deref(ua2);
	mem_deref(ua);
}

/* Without a preset the Call-ID is random, and stays for the agent's life */
TEST_F(SipReg, RandomCallIdStays)
{
	TestRegistrar r;
	struct ua *ua = make(r, "alice-secret");
	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] { return r.seen.size() == 3; }, 3000));
	EXPECT_EQ(r.seen[0].callid, r.seen[2].callid);
	EXPECT_EQ(r.seen[0].cseq + 2, r.seen[2].cseq);
	mem_deref(ua);
}

/* Releasing a registered agent removes its binding, unless it was marked
 * to keep it; ua_unregister announces itself first. */
TEST_F(SipReg, ReleaseUnregistersUnlessKept)
{
	for (bool keep : {false, true}) {
		TestRegistrar r;
		struct ua *ua = make(r, "alice-secret");
		ASSERT_EQ(0, ua_register(ua));
		ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
		if (keep) {
			ua_keep_registrations(ua);
			EXPECT_FALSE(ua_reg_ok(ua, 0));
		}
		size_t n = r.seen.size();
		mem_deref(ua);
		run_until([&] {
			return r.seen.size() > n &&
				r.seen.back().answer == 200;
		}, keep ? 300 : 3000);

		std::vector<SeenRegister> unreg;
		for (size_t i = n; i < r.seen.size(); i++)
			unreg.push_back(r.seen[i]);
		if (keep) {
			EXPECT_TRUE(unreg.empty());
		}
		else {
			ASSERT_FALSE(unreg.empty());
			EXPECT_EQ(0u, unreg.back().expires);
			EXPECT_EQ(200, unreg.back().answer);
			EXPECT_EQ(r.seen[0].callid, unreg.back().callid);
		}
	}

	TestRegistrar r;
	struct ua *ua = make(r, "alice-secret");
	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
	ua_unregister(ua);
	EXPECT_EQ(1u, count(SIPUA_EV_UNREGISTERING));
	ASSERT_TRUE(run_until([&] { return r.seen.back().expires == 0 &&
			r.seen.back().answer == 200; }, 3000));
	EXPECT_FALSE(ua_isregistered(ua));
	size_t n = r.seen.size();
	mem_deref(ua);  /* nothing more to remove */
	run_for(200);
	EXPECT_EQ(n, r.seen.size());
}

/* A refused password: one challenge answered, the second ends the attempt;
 * the next attempt waits for the retry schedule. */
TEST_F(SipReg, WrongPasswordStopsAfterOneRetry)
{
	start(3000, 800);
	TestRegistrar r;
	struct ua *ua = make(r, "wrong");
	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] { return count(SIPUA_EV_REGISTER_FAIL); },
			      3000));
	run_for(400);
	ASSERT_EQ(2u, r.seen.size());
	EXPECT_TRUE(r.seen[1].credentials);
	EXPECT_EQ("401 Unauthorized", events.back().text);
	EXPECT_TRUE(ua_reg_failed(ua, 0));
	EXPECT_TRUE(ua_regfailed(ua));

	/* the retry comes on schedule, and again stops after one answer */
	ASSERT_TRUE(run_until([&] {
		return count(SIPUA_EV_REGISTER_FAIL) == 2; }, 3000));
	run_for(200);
	EXPECT_EQ(4u, r.seen.size());
	mem_deref(ua);
}

/* Stored HA1 instead of a password, for MD5 and SHA-256 registrars */
TEST_F(SipReg, StoredHa1)
{
	static const struct {
		enum digest_alg alg;
		const char *ha1_alg;   /* algorithm named in the stored text */
		bool ok;
	} tv[] = {
		{DIGEST_MD5, "md5", true},
		{DIGEST_SHA256, "sha-256", true},
		{DIGEST_SHA256, "md5", false},
		{DIGEST_MD5, "sha-256", false},
	};

	for (const auto &t : tv) {
		TestRegistrar r;
		r.alg = t.alg;
		enum digest_alg stored = !strcmp(t.ha1_alg, "md5") ? DIGEST_MD5
			: DIGEST_SHA256;
		uint8_t ha1[DIGEST_MAXSIZE];
		struct pl realm;
		pl_set_str(&realm, "orkiv.test");
		ASSERT_EQ(0, digest_ha1(ha1, stored, "alice", &realm,
					"alice-secret"));
		char pass[100];
		re_snprintf(pass, sizeof(pass), "ha1:%s:%w", t.ha1_alg, ha1,
			    digest_size(stored));

		events.clear();
		struct ua *ua = make(r, pass);
		ASSERT_EQ(0, ua_register(ua));
		ASSERT_TRUE(run_until([&] {
			return count(SIPUA_EV_REGISTER_OK) ||
				count(SIPUA_EV_REGISTER_FAIL); }, 3000));
		EXPECT_EQ(t.ok, ua_reg_ok(ua, 0)) << pass;
		if (!t.ok) {
			/* a stored HA1 of the other algorithm sends nothing */
			EXPECT_EQ(1u, r.seen.size()) << pass;
		}
		mem_deref(ua);
	}
}

/* Text that would start a new header line, or break out of a quoted
 * header value, is refused before it reaches a request. */
TEST_F(SipReg, HeaderInjectionRefused)
{
	struct ua *ua = NULL;
	ASSERT_EQ(0, ua_alloc(&ua, "<sip:alice@orkiv.test>"));
	struct account *acc = ua_account(ua);

	static const struct {
		int (*set)(struct account *, const char *);
		const char *value;
		int err;
	} tv[] = {
		{account_set_display_name, "Alice\r\nX-Evil: 1", EINVAL},
		{account_set_display_name, "Alice\nB", EINVAL},
		{account_set_display_name, "Alice\rB", EINVAL},
		{account_set_display_name, "Al\"ice", EINVAL},
		{account_set_display_name, "Alice O'Neil", 0},
		{account_set_auth_user, "alice\r\nX: 1", EINVAL},
		{account_set_auth_user, "alice\n", EINVAL},
		{account_set_auth_user, "al\"ice", EINVAL},
		{account_set_auth_user, "alice", 0},
		{account_set_auth_pass, "pw\r\nX: 1", EINVAL},
		{account_set_auth_pass, "pw\r", EINVAL},
		{account_set_auth_pass, "p\"w;<>", 0},
		{account_set_audio_codecs, "opus/48000/2\r\n", EINVAL},
		{account_set_contact_params, "pn-prid=a\r\nX: 1", EINVAL},
		{account_set_contact_params, "pn-prid=a>", EINVAL},
		{account_set_reg_callid, "abc\r\nX: 1", EINVAL},
		{account_set_instance_uuid, "0123", EINVAL},
		{account_set_mediaenc, "zrtp", ENOTSUP},
	};
	for (const auto &t : tv)
		EXPECT_EQ(t.err, t.set(acc, t.value)) << t.value;

	static const struct {
		const char *ob;
		unsigned ix;
		int err;
	} ob[] = {
		{"sip:127.0.0.1:5060", 0, 0},
		{"sip:p.orkiv.test;transport=tcp", 1, 0},
		{"sip:a b", 0, EINVAL},
		{"sip:a\r\nX: 1", 0, EINVAL},
		{"sip:a>", 0, EINVAL},
		{"tel:123", 0, EINVAL},
		{"sip:p", 2, EINVAL},
	};
	for (const auto &t : ob)
		EXPECT_EQ(t.err, account_set_outbound(acc, t.ob, t.ix)) << t.ob;

	static const struct {
		const char *line;
		int err;
	} lines[] = {
		{"<sip:alice@orkiv.test;transport=tcp>", 0},
		{"<SIPS:alice@orkiv.test>", 0},
		{"\"Alice\" <sip:alice@orkiv.test>;regint=30", 0},
		{"<sip:alice@orkiv.test;transport=sctp>", EINVAL},
		{"<sips:alice@orkiv.test;transport=udp>", EINVAL},
		{"<tel:+15551234>", EINVAL},
		{"<sip:orkiv.test>", EINVAL},
		{"<sip:alice@orkiv.test>\r\nX: 1", EINVAL},
		{"<sip:alice@orkiv.test>;auth_user=\"a\\\"b\"", EINVAL},
	};
	for (const auto &t : lines) {
		struct ua *u = NULL;
		EXPECT_EQ(t.err, ua_alloc(&u, t.line)) << t.line;
		mem_deref(u);
	}

	struct ua *u = NULL;
	ASSERT_EQ(0, ua_alloc(&u, "\"Alice\" <sip:alice@orkiv.test>;regint=30"));
	EXPECT_STREQ("Alice", account_display_name(ua_account(u)));
	EXPECT_EQ(30u, account_regint(ua_account(u)));
	EXPECT_STREQ("sip:alice@orkiv.test", ua_aor(u));
	mem_deref(u);
	mem_deref(ua);
}

/* Two servers: both register at once; a silent server fails within the
 * answer budget (not after libre's 32 s), and the preferred server can
 * then move to the one that answers. */
TEST_F(SipReg, SilentServerFailsWithinBudget)
{
	start(500, 30000);
	TestRegistrar primary, backup;
	struct ua *ua = make(primary, "alice-secret");
	struct account *acc = ua_account(ua);

	ASSERT_EQ(0, account_set_outbound(acc, backup.uri().c_str(), 1));
	EXPECT_EQ(EINVAL, account_set_server(acc, 2));
	ASSERT_EQ(0, ua_update_account(ua));
	EXPECT_EQ(1u, ua_reg_count(ua));  /* no failover: one client */
	ASSERT_EQ(0, account_set_failover(acc, true));
	ASSERT_EQ(0, ua_update_account(ua));
	ASSERT_EQ(2u, ua_reg_count(ua));
	EXPECT_EQ(primary.uri(), ua_outbound(ua));

	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] {
		return ua_reg_ok(ua, 0) && ua_reg_ok(ua, 1); }, 3000));
	EXPECT_EQ(0u, primary.seen.size() - 2);
	EXPECT_EQ(0u, backup.seen.size() - 2);

	primary.silent = true;
	uint64_t t0 = tmr_jiffies();
	ASSERT_EQ(0, ua_register_refresh(ua));
	ASSERT_TRUE(run_until([&] { return ua_reg_failed(ua, 0); }, 3000));
	uint64_t took = tmr_jiffies() - t0;
	EXPECT_GE(took, 450u);
	EXPECT_LT(took, 1500u);
	EXPECT_EQ(408, reg_scode(ua_reg(ua, 0)));
	EXPECT_TRUE(ua_reg_ok(ua, 1));
	EXPECT_TRUE(ua_isregistered(ua));
	EXPECT_FALSE(ua_regfailed(ua));

	ASSERT_EQ(0, account_set_server(acc, 1));
	EXPECT_EQ(backup.uri(), ua_outbound(ua));

	/* "register now" with a failed client registers the whole agent anew */
	events.clear();
	ASSERT_EQ(0, ua_register_refresh(ua));
	EXPECT_EQ(1u, count(SIPUA_EV_REGISTERING, 0));
	EXPECT_EQ(1u, count(SIPUA_EV_REGISTERING, 1));
	primary.silent = false;
	ASSERT_TRUE(run_until([&] {
		return ua_reg_ok(ua, 0) && ua_reg_ok(ua, 1); }, 3000));

	/* failover off: primary again, one client */
	ASSERT_EQ(0, account_set_failover(acc, false));
	EXPECT_EQ(0u, account_server(acc));
	EXPECT_EQ(primary.uri(), ua_outbound(ua));
	ASSERT_EQ(0, ua_update_account(ua));
	EXPECT_EQ(1u, ua_reg_count(ua));
	EXPECT_FALSE(ua_reg_ok(ua, 1));
	EXPECT_FALSE(account_failover(acc));
	/* the backup's binding is removed, not left to run out */
	ASSERT_TRUE(run_until([&] { return backup.seen.back().expires == 0 &&
			backup.seen.back().answer == 200; }, 3000));
	mem_deref(ua);
}

/* "Interval Too Brief": the client asks again with the registrar's minimum */
TEST_F(SipReg, IntervalTooBrief)
{
	TestRegistrar r;
	r.min_expires = 120;
	struct ua *ua = make(r, "alice-secret", 30);
	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
	EXPECT_EQ(423, r.seen[r.seen.size() - 2].answer);
	EXPECT_EQ(120u, r.seen.back().expires);
	EXPECT_EQ(120u, reg_expires(ua_reg(ua, 0)));
	mem_deref(ua);
}

/* Dialled text completed into a URI of the account's domain */
TEST_F(SipReg, UriComplete)
{
	struct account *acc = NULL;
	ASSERT_EQ(0, account_alloc(&acc, "<sip:alice@orkiv.test:5070>"));

	static const struct {
		const char *in, *out;
	} tv[] = {
		{"sip:bob@example.org", "sip:bob@example.org"},
		{"tel:+15551234", "tel:+15551234"},
		{"bob", "sip:bob@orkiv.test:5070"},
		{"100", "sip:100@orkiv.test:5070"},
		{"bob@other.test", "sip:bob@other.test"},
		{"100@other.test:5060", "sip:100@other.test:5060"},
	};
	for (const auto &t : tv) {
		char *s = NULL;
		struct pl pl;
		pl_set_str(&pl, t.in);
		ASSERT_EQ(0, account_uri_complete_strdup(acc, &s, &pl));
		EXPECT_STREQ(t.out, s) << t.in;
		mem_deref(s);
	}
	mem_deref(acc);
}

/* No REGISTER for an account that does not register */
TEST_F(SipReg, NoRegistrationWithoutInterval)
{
	TestRegistrar r;
	struct ua *ua = make(r, "alice-secret", 0);
	EXPECT_EQ(0u, ua_reg_count(ua));
	EXPECT_EQ(0, ua_register(ua));
	EXPECT_EQ(EINVAL, ua_register_refresh(ua));
	run_for(100);
	EXPECT_TRUE(r.seen.empty());
	mem_deref(ua);
}

/* TCP to the registrar, with the transport taken from the account */
TEST_F(SipReg, OverTcp)
{
	TestRegistrar r(SIP_TRANSP_TCP);
	struct ua *ua = NULL;
	ASSERT_EQ(0, ua_alloc(&ua, "<sip:alice@orkiv.test;transport=tcp>"));
	struct account *acc = ua_account(ua);
	char ob[64];
	re_snprintf(ob, sizeof(ob), "sip:127.0.0.1:%u", r.port());
	ASSERT_EQ(0, account_set_auth_pass(acc, "alice-secret"));
	ASSERT_EQ(0, account_set_outbound(acc, ob, 0));
	ASSERT_EQ(0, ua_update_account(ua));
	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
	EXPECT_NE(std::string::npos,
		  r.seen.back().contact.find(";transport=tcp>"));
	mem_deref(ua);
}

/* A new first hop: without a fixed Call-ID the old registration is removed
 * through the old hop; with one, the binding simply continues. */
TEST_F(SipReg, NewOutboundProxy)
{
	for (bool fixed : {false, true}) {
		TestRegistrar a, b;
		struct ua *ua = make(a, "alice-secret");
		if (fixed) {
			ASSERT_EQ(0, account_set_reg_callid(ua_account(ua),
							    "cid-1"));
			ASSERT_EQ(0, ua_update_account(ua));
		}
		ASSERT_EQ(0, ua_register(ua));
		ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
		size_t n = a.seen.size();

		ASSERT_EQ(0, account_set_outbound(ua_account(ua),
						  b.uri().c_str(), 0));
		ASSERT_EQ(0, ua_update_account(ua));
		ASSERT_EQ(0, ua_register(ua));
		ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
		run_for(100);

		if (fixed) {
			EXPECT_EQ(n, a.seen.size());
			EXPECT_EQ("cid-1", b.seen.back().callid);
			EXPECT_GT(b.seen.back().cseq, a.seen.back().cseq);
		}
		else {
			ASSERT_GT(a.seen.size(), n);
			EXPECT_EQ(0u, a.seen.back().expires);
			EXPECT_NE(a.seen[0].callid, b.seen.back().callid);
		}
		mem_deref(ua);
	}
}

/* An account removed and added again at once (the application saves an
 * edited account that way), or replaced keeping its binding (a
 * provisioning change): the new client's REGISTERs under the fixed Call-ID
 * go on above every one the old client sent, its un-REGISTER included, so
 * a registrar that takes them in CSeq order never drops the new binding
 * for the old un-REGISTER. Done twice within one second, where a clock of
 * seconds alone gives the same numbers again. */
TEST_F(SipReg, ReAddedAccountGoesOnAboveEveryCSeq)
{
	for (bool keep : {false, true}) {
		const char *callid = keep ? "cid-readd-keep" : "cid-readd";
		TestRegistrar r;
		struct ua *ua = NULL;

		for (int round = 0; round < 3; round++) {
			struct ua *next = make(r, "alice-secret");
			ASSERT_NE(nullptr, next);
			ASSERT_EQ(0, account_set_reg_callid(ua_account(next),
							    callid));
			ASSERT_EQ(0, ua_update_account(next));
			if (ua) {
				if (keep)
					ua_keep_registrations(ua);
				mem_deref(ua);   /* un-REGISTER unless kept */
			}
			ua = next;
			ASSERT_EQ(0, ua_register(ua));
			ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); },
					      3000));
		}
		mem_deref(ua);
		run_until([&] { return r.seen.back().expires == 0 &&
				r.seen.back().answer == 200; }, 3000);

		ASSERT_GE(r.seen.size(), 6u);
		size_t unreg = 0;
		for (size_t i = 0; i < r.seen.size(); i++) {
			EXPECT_EQ(callid, r.seen[i].callid);
			unreg += r.seen[i].expires == 0;
			if (i)
				EXPECT_GT(r.seen[i].cseq, r.seen[i - 1].cseq)
					<< (keep ? "kept" : "removed")
					<< " REGISTER " << i;
		}
		EXPECT_EQ(keep ? 1u : 3u, unreg);
	}
}

/* Across runs: every REGISTER under a preset Call-ID lies within a reserve
 * the handler was told of before it was sent, and a floor given back (the
 * reserve of a run before) puts the next REGISTER above it. */
TEST_F(SipReg, CSeqReserveKeptBeforeItIsUsedAndFloorGivenBack)
{
	struct Kept {
		std::string callid;
		uint32_t upto = 0;
		size_t sent_before = 0;
	};
	static std::vector<Kept> kept;
	static TestRegistrar *reg_seen;
	TestRegistrar r;
	reg_seen = &r;
	kept.clear();
	reg_set_cseq_reserve_handler([](const char *callid, uint32_t upto,
					void *) {
		kept.push_back({callid, upto, reg_seen->seen.size()});
	}, NULL);

	const char *callid = "cid-reserve";
	struct ua *ua = make(r, "alice-secret");
	ASSERT_EQ(0, account_set_reg_callid(ua_account(ua), callid));
	ASSERT_EQ(0, ua_update_account(ua));
	for (int i = 0; i < 40; i++) {
		size_t n = r.seen.size();
		ASSERT_EQ(0, i ? ua_register_refresh(ua) : ua_register(ua));
		ASSERT_TRUE(run_until([&] { return r.seen.size() > n &&
				r.seen.back().answer == 200; }, 3000));
	}
	mem_deref(ua);
	run_until([&] { return r.seen.back().expires == 0; }, 3000);

	ASSERT_FALSE(kept.empty());
	for (size_t i = 0; i < r.seen.size(); i++) {
		/* the reserve in force when it was sent covers it */
		uint32_t upto = 0;
		for (const Kept &k : kept)
			if (k.sent_before <= i) {
				EXPECT_EQ(callid, k.callid);
				upto = k.upto;
			}
		EXPECT_LE(r.seen[i].cseq, upto) << "REGISTER " << i;
	}

	/* a run given a kept reserve back starts above it (a Call-ID this
	   run has not numbered yet); one that numbers the Call-ID already
	   goes on with its own numbers, above every reserve before */
	const char *callid2 = "cid-reserve-next-run";
	const uint32_t floor = kept.back().upto + 1000;
	ASSERT_EQ(0, reg_cseq_floor(callid2, floor));
	ASSERT_EQ(0, reg_cseq_floor(callid, floor));
	const uint32_t last = r.seen.back().cseq;
	for (const char *cid : {callid2, callid}) {
		ua = make(r, "alice-secret");
		ASSERT_EQ(0, account_set_reg_callid(ua_account(ua), cid));
		ASSERT_EQ(0, ua_update_account(ua));
		size_t n = r.seen.size();
		ASSERT_EQ(0, ua_register(ua));
		ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
		if (cid == callid2) {
			EXPECT_EQ(floor + 1, r.seen[n].cseq);
		}
		else {
			EXPECT_GT(r.seen[n].cseq, last);
			EXPECT_LT(r.seen[n].cseq, floor);
		}
		ua_keep_registrations(ua);
		mem_deref(ua);
	}
	reg_set_cseq_reserve_handler(NULL, NULL);
}

/* A CSeq stays below 2^31 (RFC 3261 8.1.1.5) whatever floor a run before
 * left: a floor no CSeq can have (a damaged or foreign file near 2^32) is
 * not taken, so the numbering neither wraps to 0 nor goes back on the next
 * run; one just under 2^31 goes on to the top of the range and then starts
 * again from 1, and no reserve handed out passes the top. */
TEST_F(SipReg, CSeqStaysBelow2To31WhateverTheFloor)
{
	static const struct {
		const char *callid;
		uint32_t floor;
		int refused;     /* reg_cseq_floor's answer */
	} cases[] = {
		{"cid-floor-near-2-32", 0xfffffff0u, ERANGE},
		{"cid-floor-2-31", 0x80000000u, ERANGE},
		{"cid-floor-below-top", 0x7ffffffeu, 0},
	};
	static std::vector<uint32_t> reserves;
	TestRegistrar r;

	reserves.clear();
	reg_set_cseq_reserve_handler([](const char *, uint32_t upto, void *) {
		reserves.push_back(upto);
	}, NULL);

	for (const auto &c : cases) {
		EXPECT_EQ(c.refused, reg_cseq_floor(c.callid, c.floor))
			<< c.callid;
		struct ua *ua = make(r, "alice-secret");
		ASSERT_EQ(0, account_set_reg_callid(ua_account(ua), c.callid));
		ASSERT_EQ(0, ua_update_account(ua));
		const size_t n = r.seen.size();
		for (int i = 0; i < 3; i++) {
			const size_t k = r.seen.size();
			ASSERT_EQ(0, i ? ua_register_refresh(ua)
				  : ua_register(ua));
			ASSERT_TRUE(run_until([&] { return r.seen.size() > k &&
					r.seen.back().answer == 200; }, 3000));
		}
		for (size_t i = n; i < r.seen.size(); i++) {
			EXPECT_LT(r.seen[i].cseq, 0x80000000u)
				<< c.callid << " REGISTER " << i - n;
			EXPECT_GT(r.seen[i].cseq, 0u) << c.callid;
		}
		if (!c.refused) {
			EXPECT_EQ(0x7fffffffu, r.seen[n].cseq);
			EXPECT_EQ(1u, r.seen[n + 1].cseq);
			EXPECT_EQ(2u, r.seen[n + 2].cseq);
		}
		else {
			EXPECT_EQ(r.seen[n].cseq + 1, r.seen[n + 1].cseq);
		}
		ua_keep_registrations(ua);
		mem_deref(ua);
	}
	for (uint32_t upto : reserves)
		EXPECT_LT(upto, 0x80000000u);
	reg_set_cseq_reserve_handler(NULL, NULL);
}

/* A request through a server that got no answer at all (a call's INVITE)
 * marks the line as not registered there, as an unanswered REGISTER does:
 * the client fails with 408 (REGISTER_FAIL) and registers again on its
 * retry schedule. A client that is not registered, or has a REGISTER out,
 * is left alone: its own attempt tells. */
TEST_F(SipReg, ServerSilentToAnotherRequestFailsTheRegistration)
{
	start(3000, 400);
	TestRegistrar r;
	struct ua *ua = make(r, "alice-secret");

	ASSERT_EQ(0, ua_register(ua));
	ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
	const size_t sent = r.seen.size();

	events.clear();
	ua_server_silent(ua, 0);
	EXPECT_FALSE(ua_reg_ok(ua, 0));
	EXPECT_TRUE(ua_regfailed(ua));
	EXPECT_EQ(408, reg_scode(ua_reg(ua, 0)));
	ASSERT_EQ(1u, count(SIPUA_EV_REGISTER_FAIL, 0));
	EXPECT_EQ(sent, r.seen.size()) << "nothing sent for the failure";

	/* told again while failed: nothing more */
	ua_server_silent(ua, 0);
	EXPECT_EQ(1u, count(SIPUA_EV_REGISTER_FAIL, 0));
	ua_server_silent(ua, 1);     /* no such client */

	/* registered again on the retry schedule, by itself */
	ASSERT_TRUE(run_until([&] { return ua_reg_ok(ua, 0); }, 3000));
	EXPECT_GT(r.seen.size(), sent);
	EXPECT_EQ(1u, count(SIPUA_EV_REGISTER_OK, 0));

	/* a REGISTER out: its own answer decides */
	r.silent = true;
	ASSERT_EQ(0, ua_register_refresh(ua));
	events.clear();
	ua_server_silent(ua, 0);
	EXPECT_EQ(0u, count(SIPUA_EV_REGISTER_FAIL, 0));
	r.silent = false;
	mem_deref(ua);
}
