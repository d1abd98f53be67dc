/**
 * @file prov_rest_test.cpp  Provisioning helpers: paths from service
 * values, ETags, header block, schedules, account conversion, check-sync
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include "runtime/json.h"
#include "core_int.h"
#include "prov/prov_int.h"
#include "audio/aucodec.h"
#include "core_fixture.h"


// The tests feed tables of inputs to the provisioning helpers and compare the returned error,
// string or verdict row by row. Most helpers are checked through their arguments and results
// alone, but the header and check-sync tests go through the global prov, which they fill
// beforehand and clear afterwards. Account conversion also reads the codec registry, so StubCodecs
// fills it for as long as an object of that type lives. The check-sync test swaps in a clock it
// moves by hand and runs the event loop for one timer.
TEST(ProvPath, ServiceValuesStayOneSegment)
{
	// Reserved characters are percent-encoded, so "a/b" becomes "a%2Fb" and cannot open a second
	// path segment, and CR LF cannot end the request line. "." and ".." consist of characters that
	// need no encoding and would still change the path, so they are refused, as is an empty value.
	struct row {
		const char *value;
		int err;
		const char *path;
	} rows[] = {
		{"pair-17", 0, "/v1/pairing/pair-17"},
		{"a/b", 0, "/v1/pairing/a%2Fb"},
		{"x?y#z%", 0, "/v1/pairing/x%3Fy%23z%25"},
		{"l\r\nHost: e", 0, "/v1/pairing/l%0D%0AHost%3A%20e"},
		{"..", EINVAL, ""},
		{".", EINVAL, ""},
		{"", EINVAL, ""},
		{"~ok_-.", 0, "/v1/pairing/~ok_-."},
	};
	char buf[128];

	for (const auto &r : rows) {
		SCOPED_TRACE(r.value);
		ASSERT_EQ(r.err, prov_path_append(buf, sizeof(buf),
						  "/v1/pairing/", r.value));
		// For refused rows the content of buf is not looked at; their path column is a filler.
		if (!r.err) {
			EXPECT_STREQ(r.path, buf);
		}
	}

	// The prefix has 12 characters and the value 6, so 18 plus the terminator do not fit in 16
	// bytes.
	EXPECT_EQ(ENAMETOOLONG, prov_path_append(buf, 16, "/v1/pairing/",
						 "abcdef"));
	// The limit applies to the encoded text: 6 + 6 raw characters would fit in 16 bytes, but six
	// slashes grow to 18 characters.
	EXPECT_EQ(ENAMETOOLONG, prov_path_append(buf, 16, "/v1/p/", "//////"));
}


// Quotes go as a pair. A single quote character is both first and last but stays, two quotes give
// an empty tag, and a weak tag is left whole because it begins with W.
TEST(ProvEtag, QuotesAreDropped)
{
	struct row {
		const char *in;
		const char *out;
	} rows[] = {
		{"\"r42\"", "r42"},
		{"\"", "\""},
		{"\"\"", ""},
		{"r42", "r42"},
		{"W/\"x\"", "W/\"x\""},
	};

	for (const auto &r : rows) {
		struct pl pl;

		pl_set_str(&pl, r.in);
		// The trim moves the pointer and length inside pl without writing to the text, so the
		// result has to be read through pl.p and pl.l.
		prov_etag_trim(&pl);
		EXPECT_EQ(std::string(r.out), std::string(pl.p, pl.l)) << r.in;
	}
}


TEST(ProvHeaders, BearerWinsOverDeviceAndBodylessGetHasLengthZero)
{
	struct mbuf *mb = mbuf_alloc(512);
	char id[] = "dev-1", secret[] = "s3cr3t";

	prov.device_id = id;
	prov.device_secret = secret;
	/* The service language travels with every request. */
	ASSERT_EQ(0, core_set_language("fr-CA"));

	ASSERT_EQ(0, prov_header_block(mb, false, 0, true, "user-token",
				       NULL));
	// The buffer is not terminated, so the string is built from its start and end offset.
	std::string h((const char *)mb->buf, mb->end);
	EXPECT_EQ("Accept: application/json\r\n"
		  "User-Agent: Orvane Kiv/0.1.92\r\n"
		  "Accept-Language: fr-CA\r\n"
		  "Authorization: Bearer user-token\r\n"
		  "Content-Length: 0\r\n", h);

	// Rewinding resets position and end; without it the second block would follow the first one in
	// h.
	mbuf_rewind(mb);
	// With no user token the device pair is joined as "id.secret" for the bearer value. The bare
	// tag r1 gets its quotes back here, the reverse of prov_etag_trim.
	ASSERT_EQ(0, prov_header_block(mb, true, 12, true, NULL, "r1"));
	h.assign((const char *)mb->buf, mb->end);
	EXPECT_EQ("Accept: application/json\r\n"
		  "User-Agent: Orvane Kiv/0.1.92\r\n"
		  "Accept-Language: fr-CA\r\n"
		  "Authorization: Bearer dev-1.s3cr3t\r\n"
		  "If-None-Match: \"r1\"\r\n"
		  "Content-Type: application/json\r\n"
		  "Content-Length: 12\r\n", h);

	// Both pointers refer to arrays on this test's stack and must not outlive it.
	prov.device_id = NULL;
	prov.device_secret = NULL;
	mem_deref(mb);
}


TEST(ProvSchedule, BackoffRetriesAndWindow)
{
	// From 0 the wait starts at 5 s and doubles; 160 would give 320, which is capped at 300 and
	// stays there.
	const uint32_t want[] = {5, 10, 20, 40, 80, 160, 300, 300};
	uint32_t c = 0;

	for (uint32_t w : want) {
		// The previous result is the helper's whole input, so c is fed back in.
		c = prov_backoff_next(c);
		EXPECT_EQ(w, c);
	}

	const uint32_t delays[] = {2, 5, 10, 20, 30, 60, 60, 60};
	for (uint32_t i = 0; i < 8; i++)
		EXPECT_EQ(delays[i], prov_retry_delay(i)) << i;

	/* fast retries stop ten minutes after the schedule started */
	EXPECT_TRUE(prov_retry_due(1000, 1000 + 600000));
	// The limit is inclusive: 600000 ms after the start is still due, one more is not.
	EXPECT_FALSE(prov_retry_due(1000, 1000 + 600001));
}


TEST(ProvDirectory, NumberMatch)
{
	// Separators are dropped and digits compared from the end. Ten equal trailing digits match
	// despite a country code, while the short 12345 must be equal as a whole, so 0012345 fails.
	// Without digits there is no match, even for equal text. In the 16-digit row the last 0 is cut
	// off, leaving 9123456789 as its tail.
	struct row {
		const char *a;
		const char *b;
		bool match;
	} rows[] = {
		{"+1 514 555 0100", "5145550100", true},
		{"+33 1 23 45 67 89", "33 0123456789", false},
		{"12345", "0012345", false},
		{"12345", "123-45", true},
		{"", "", false},
		{"abc", "abc", false},
		/* digits after the 15th are not read */
		{"9999991234567890", "1234567890", false},
		{"999991234567890", "1234567890", true},
	};

	for (const auto &r : rows)
		EXPECT_EQ(r.match, prov_digits_match(r.a, r.b))
			<< r.a << " / " << r.b;
}


TEST(ProvStart, UrlRules)
{
	struct row {
		const char *url;
		bool ok;
	} rows[] = {
		{"https://prov.example.com/sf", true},
		{"http://LOCALHOST:8080/", true},
		{"http://127.0.0.1:1/x", true},
		{"http://[::1]:1/x", true},
		{"http://127.0.0.2/x", false},
		{"http://prov.example.com/sf", false},
		{"ftp://127.0.0.1/", false},
		{"https://a\"b/", false},
		{"https://a/<b>", false},
		{"https://a/b c", false},
		{"", false},
	};

	for (const auto &r : rows)
		EXPECT_EQ(r.ok, prov_url_check(r.url) == 0) << r.url;

	// 10 + 245 characters make 255, the longest address accepted; the x added below makes 256.
	std::string longurl = "https://h/" + std::string(245, 'x');
	EXPECT_EQ(0, prov_url_check(longurl.c_str()));
	longurl += "x";
	EXPECT_NE(0, prov_url_check(longurl.c_str()));
}


TEST(ProvCheckSync, EventHeader)
{
	// The name is compared without regard to case and must end there or be followed by ";" or a
	// space, so "check-syncs" is a different event.
	struct row {
		const char *ev;
		bool ok;
	} rows[] = {
		{"check-sync", true},
		{"CHECK-SYNC", true},
		{"check-sync;reboot=false", true},
		{"check-sync foo", true},
		{"check-syncs", false},
		{"check-syn", false},
		{"x-check-sync", false},
	};

	for (const auto &r : rows) {
		struct pl pl;

		pl_set_str(&pl, r.ev);
		EXPECT_EQ(r.ok, prov_checksync_event_ok(&pl)) << r.ev;
	}
}


// The caller owns the returned dictionary. A failed decode is recorded but does not stop the test.
static struct odict *decode(const char *text)
{
	struct odict *o = NULL;

	EXPECT_EQ(0, json_decode_object(&o, text, strlen(text), 16, 8));
	return o;
}


/* Codec records as the codec modules register them; only the name and
   format matter to the account conversion */
struct StubCodecs {
	struct aucodec v[3];

	StubCodecs()
	{
		static const char *names[] = {"opus", "PCMU", "PCMA"};

		memset(v, 0, sizeof(v));
		for (size_t i = 0; i < 3; i++) {
			v[i].name = names[i];
			v[i].srate = i ? 8000 : 48000;
			v[i].ch = i ? 1 : 2;
			// Registration order is the order expected in the "codecs" array.
			aucodec_register(&v[i]);
		}
	}

	~StubCodecs()
	{
		// One test has already taken v[0] out, so unregistering must tolerate a record that is no
		// longer registered.
		for (auto &c : v)
			aucodec_unregister(&c);
	}
};


TEST(ProvAccounts, ConfigFromTheService)
{
	StubCodecs codecs;
	struct row {
		const char *account;
		const char *config;   /* NULL: refused */
	} rows[] = {
		{"{\"line_id\":\"1\",\"username\":\"alice\",\"domain\":\"d.test\","
		 "\"ha1\":\"ab\",\"algorithm\":\"sha-256\",\"password\":\"pw\","
		 "\"transport\":\"TLS\",\"proxy\":\"sip:p.test;lr\","
		 "\"proxy2\":\"sip:q.test;transport=tcp\",\"line\":2,"
		 "\"display_name\":\"Ana\",\"auth_userid\":\"a1\"}",
		 "{\"id\":\"prov:1\",\"uri\":\"sip:alice@d.test\","
		 "\"auth_user\":\"a1\",\"ha1\":\"ab\",\"ha1_algorithm\":\"sha-256\","
		 "\"transport\":\"TLS\",\"proxy\":\"sip:p.test;lr;transport=TLS\","
		 "\"proxy2\":\"sip:q.test;transport=tcp\",\"expires\":600,"
		 "\"line\":2,\"register\":true,\"display_name\":\"Ana\","
		 "\"codecs\":[\"opus\",\"PCMU\",\"PCMA\"]}"},
		{"{\"line_id\":\"2\",\"username\":\"bob\",\"domain\":\"d.test\","
		 "\"password\":\"pw\",\"transport\":\"sctp\",\"proxy2\":\"x\","
		 "\"expires\":60,\"line\":0}",
		 "{\"id\":\"prov:2\",\"uri\":\"sip:bob@d.test\","
		 "\"password\":\"pw\",\"expires\":60,\"register\":true,"
		 "\"codecs\":[\"opus\",\"PCMU\",\"PCMA\"]}"},
		{"{\"username\":\"bob\",\"domain\":\"d.test\"}", NULL},
		{"{\"line_id\":\"3\",\"domain\":\"d.test\"}", NULL},
		{"{\"line_id\":\"3\",\"username\":\"c\",\"domain\":7}", NULL},
	};

	for (const auto &r : rows) {
		SCOPED_TRACE(r.account);
		struct odict *in = decode(r.account);
		struct odict *ac = NULL;
		char *text = NULL;
		int err = prov_account_config(&ac, in);

		if (!r.config) {
			EXPECT_EQ(EINVAL, err);
		}
		else {
			ASSERT_EQ(0, err);
			ASSERT_EQ(0, json_encode_text(&text, ac));
			// Comparing encoded text also pins the order of the members.
			EXPECT_STREQ(r.config, text);
		}

		// On refused rows text is still NULL, which mem_deref accepts.
		mem_deref(text);
		mem_deref(ac);
		mem_deref(in);
	}
}


TEST(ProvAccounts, CodecsFollowTheRegisteredOnes)
{
	struct odict *in = decode("{\"line_id\":\"1\",\"username\":\"a\","
				  "\"domain\":\"d.test\"}");
	struct odict *ac = NULL;

	/* no codec module loaded: the library's own list is used */
	ASSERT_EQ(0, prov_account_config(&ac, in));
	EXPECT_EQ(nullptr, odict_lookup(ac, "codecs"));
	// mem_deref returns NULL, so ac is empty again for the next conversion.
	ac = (struct odict *)mem_deref(ac);

	{
		StubCodecs codecs;

		// With opus gone, PCMU moves up to index 0; arrays are dictionaries keyed by "0", "1" and
		// so on.
		aucodec_unregister(&codecs.v[0]);
		ASSERT_EQ(0, prov_account_config(&ac, in));
		const struct odict_entry *e = odict_lookup(ac, "codecs");
		ASSERT_NE(nullptr, e);
		EXPECT_EQ(2u, odict_count(e->u.odict, false));
		EXPECT_STREQ("PCMU", odict_string(e->u.odict, "0"));
		ac = (struct odict *)mem_deref(ac);
	}

	mem_deref(in);
}


static uint64_t fake_now;

static uint64_t fake_clock(void)
{
	return fake_now;
}


TEST(ProvCheckSync, TenSecondWindowOnAnInjectedClock)
{
	ASSERT_EQ(0, libre_init());
	memset(&prov, 0, sizeof(prov));
	tmr_init(&prov.tmr_cs);
	tmr_init(&prov.tmr_config);
	prov_set_clock(fake_clock);
	prov.state = PROV_OFF;   /* no fetch goes out; "register" instead */

	// Far enough from the zeroed state that the first request does not fall into a ten-second
	// window.
	fake_now = 100000;
	EXPECT_STREQ("register", prov_check_sync_schedule());
	loop_spin();                            /* the 0 ms timer runs */
	EXPECT_FALSE(tmr_isrunning(&prov.tmr_cs));

	fake_now += 3000;                       /* 3 s later: wait 7 s */
	EXPECT_STREQ("delayed", prov_check_sync_schedule());
	EXPECT_TRUE(tmr_isrunning(&prov.tmr_cs));
	// The timer itself runs on the real clock, so a little of the 7000 ms may already have passed.
	EXPECT_GE(tmr_get_expire(&prov.tmr_cs), 6900u);
	EXPECT_LE(tmr_get_expire(&prov.tmr_cs), 7000u);

	EXPECT_STREQ("coalesced", prov_check_sync_schedule());

	/* ten seconds after the last run the next one goes at once */
	tmr_cancel(&prov.tmr_cs);
	// The clock now reads 110000, exactly ten seconds after the run at 100000, so the boundary
	// counts as outside the window. The pending timer had to be cancelled first, or the answer
	// would be "coalesced" again.
	fake_now += 7000;
	EXPECT_STREQ("register", prov_check_sync_schedule());

	// The timer must leave the loop's list before the memset wipes its links.
	tmr_cancel(&prov.tmr_cs);
	prov_set_clock(NULL);
	memset(&prov, 0, sizeof(prov));
	libre_close();
}
