/**
 * @file sipmedia_life_test.cpp  The SIP/media layer's life-cycle pieces the
 * core relies on: configuration text, log, events, SIP transports
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "baresip.h"


// Feeds literal configuration text to the parser, then checks the values it yields, log filtering
// by level, event dispatch and the SIP sockets opened from it. The log and event handlers append
// to file-level vectors that are cleared before use, so a test can compare the exact sequence.
// Configuration, log level and handlers are process-wide state, so the tests undo what they set.
// The SIP test starts libre, configuration, baresip and the user agent layer in that order and
// closes them in reverse.
static int configure(const std::string &text)
{
	return conf_configure_buf((const uint8_t *)text.data(), text.size());
}


TEST(SipmediaConf, ParsesTheCoreLines)
{
	ASSERT_EQ(0, configure(
		"sip_listen 127.0.0.1:5070\n"
		"sip_transports udp,tcp\n"
		"dns_server 9.9.9.9:53\n"
		"dns_server [::1]:5353\n"
		"dns_server bogus\n"
		"sip_verify_server yes\n"
		"call_max_calls 8\n"
		"audio_player null,Speaker, Left\n"
		"audio_source null,\n"
		"audio_jitter_buffer_type off\n"
		"audio_jitter_buffer_ms 80-250\n"
		"audio_buffer 20-160\n"
		"audio_tx_prime 3\n"
		"rtp_timeout 30\n"
		"opus_inbandfec no\n"
		"opus_dred_duration 9\n"
		"module opus.so\n"));

	const struct config *cfg = conf_config();
	ASSERT_NE(nullptr, cfg);
	EXPECT_STREQ("127.0.0.1:5070", cfg->sip.local);
	EXPECT_STREQ("udp,tcp", cfg->sip.transports);
	// Three dns_server lines are given, but "bogus" is dropped without failing the parse, so index
	// 1 is the IPv6 entry.
	EXPECT_EQ(2u, cfg->net.dnsc);
	EXPECT_EQ(5353, sa_port(&cfg->net.dnsv[1]));
	EXPECT_EQ(8u, cfg->call.max_calls);
	EXPECT_STREQ("null", cfg->audio.play_mod);
	// Only the first comma separates module from device: "null,Speaker, Left" keeps the later
	// comma and space in the device name, and "null," gives an empty device.
	EXPECT_STREQ("Speaker, Left", cfg->audio.play_dev);
	EXPECT_STREQ("", cfg->audio.src_dev);
	EXPECT_EQ(JBUF_OFF, cfg->audio.jbtype);
	EXPECT_EQ(80u, cfg->audio.jbuf_del.min);
	EXPECT_EQ(250u, cfg->audio.jbuf_del.max);
	EXPECT_EQ(3u, cfg->audio.tx_prime);
	EXPECT_FALSE(cfg->opus.inbandfec);
	EXPECT_EQ(9u, cfg->opus.dred_duration);

	uint32_t n = 0;
	EXPECT_EQ(0, conf_get_u32("rtp_timeout", &n));
	EXPECT_EQ(30u, n);
	EXPECT_EQ(ENOENT, conf_get_u32("nothing", &n));
	char buf[4];
	// The value has 14 characters plus its terminator; a buffer of 4 gets an error, not success
	// with a cut value.
	EXPECT_EQ(E2BIG, conf_get_str("sip_listen", buf, sizeof(buf)));

	/* modules that are not built are skipped, not fatal */
	EXPECT_EQ(0, conf_modules());
	mod_close();
	conf_close();
	EXPECT_EQ(nullptr, conf_config());
}


static std::vector<std::string> lines;

static void handler(uint32_t level, const char *msg)
{
	lines.push_back(std::to_string(level) + ":" + msg);
}


TEST(SipmediaLog, LevelsAndHandlers)
{
	struct log lg = {};

	lg.h = handler;
	lines.clear();
	log_enable_stdout(false);
	log_register_handler(&lg);
	log_level_set(LEVEL_INFO);

	debug("comp: hidden %d\n", 1);
	info("comp: shown %d %m\n", 2, EINVAL);
	warning("comp: warn\n");
	error_msg("comp: err\n");
	log_level_set(LEVEL_ERROR);
	warning("comp: hidden too\n");

	// lg lives on this stack frame, so it must be unregistered before the test returns; doing it
	// ahead of the ASSERT covers the early exit too.
	log_unregister_handler(&lg);
	info("comp: after\n");
	log_level_set(LEVEL_INFO);

	// Six calls leave three lines: debug is below INFO, the second warning is below ERROR, and the
	// last info comes after the handler is gone.
	ASSERT_EQ(3u, lines.size());
	EXPECT_EQ("1:comp: shown 2 " + std::string(strerror(EINVAL)) + "\n",
		  lines[0]);
	EXPECT_EQ("2:comp: warn\n", lines[1]);
	EXPECT_EQ("3:comp: err\n", lines[2]);
}


static std::vector<std::string> seen;

static void eh_a(enum bevent_ev ev, struct bevent *event, void *arg)
{
	seen.push_back(std::string((const char *)arg) + std::to_string(ev) +
		       bevent_get_text(event));
	// Ends delivery of this event, so a handler registered later does not get it.
	if (ev == BEVENT_CALL_CLOSED)
		bevent_stop(event);
}

static void eh_b(enum bevent_ev ev, struct bevent *event, void *arg)
{
	seen.push_back(std::string((const char *)arg) + std::to_string(ev) +
		       bevent_get_text(event));
}


TEST(SipmediaEvents, OrderStopAndNumbers)
{
	// The numbers are part of the expected strings below; an event inserted earlier in the enum
	// would shift them.
	EXPECT_EQ(8, BEVENT_SHUTDOWN);
	EXPECT_EQ(16, BEVENT_CALL_CLOSED);
	EXPECT_EQ(36, BEVENT_SIPSESS_CONN);

	seen.clear();
	ASSERT_EQ(0, bevent_register(eh_a, (void *)"a"));
	ASSERT_EQ(0, bevent_register(eh_b, (void *)"b"));

	EXPECT_EQ(0, bevent_emit(BEVENT_REGISTER_OK, NULL, NULL, NULL,
				 ":%u", 200));
	EXPECT_EQ(0, bevent_emit(BEVENT_CALL_CLOSED, NULL, NULL, NULL, NULL));
	bevent_unregister(eh_a);
	EXPECT_EQ(0, bevent_emit(BEVENT_CALL_CLOSED, NULL, NULL, NULL, NULL));
	bevent_unregister(eh_b);

	// The first emit reaches both handlers in registration order, the second stops at eh_a, and
	// the third reaches eh_b alone.
	EXPECT_EQ((std::vector<std::string>{"a1:200", "b1:200", "a16",
					    "b16"}), seen);
}


static int exits;

TEST(SipmediaUa, ListensOnTheConfiguredTransports)
{
	ASSERT_EQ(0, libre_init());
	// Port 0 lets the system pick a free port, so the real one has to be read back with
	// uag_laddr().
	ASSERT_EQ(0, configure("sip_listen 127.0.0.1:0\n"
			       "sip_transports udp,tcp\n"
			       "dns_server 127.0.0.1:53\n"));
	ASSERT_EQ(0, baresip_init(conf_config()));
	ASSERT_EQ(0, ua_init("test", true, true, true));
	EXPECT_EQ(EALREADY, ua_init("test", true, true, true));
	ASSERT_NE(nullptr, uag_sip());

	struct sa udp, tcp, tls;
	ASSERT_EQ(0, uag_laddr(SIP_TRANSP_UDP, &udp));
	ASSERT_EQ(0, uag_laddr(SIP_TRANSP_TCP, &tcp));
	EXPECT_NE(0, uag_laddr(SIP_TRANSP_TLS, &tls));  /* not configured */
	EXPECT_NE(0, sa_port(&udp));
	EXPECT_TRUE(sa_cmp(&udp, &tcp, SA_ADDR));

	/* the port is really taken */
	struct udp_sock *us = NULL;
	EXPECT_NE(0, udp_listen(&us, &udp, NULL, NULL));
	mem_deref(us);

	/* with no user agent the stop finishes at once */
	exits = 0;
	// A lambda passed as a plain function pointer cannot capture, hence the file-level counter.
	uag_set_exit_handler([](void *) { ++exits; }, NULL);
	ua_stop_all(false);
	EXPECT_EQ(1, exits);

	ua_close();
	EXPECT_EQ(nullptr, uag_sip());
	baresip_close();
	conf_close();

	/* a listen address that is not ours fails */
	ASSERT_EQ(0, configure("sip_listen 192.0.2.1:5060\n"
			       "sip_transports udp\n"
			       "dns_server 127.0.0.1:53\n"));
	ASSERT_EQ(0, baresip_init(conf_config()));
	// The failed start leaves no SIP stack, so only baresip, the configuration and libre are
	// closed after it.
	EXPECT_NE(0, ua_init("test", true, true, true));
	EXPECT_EQ(nullptr, uag_sip());
	baresip_close();
	conf_close();
	libre_close();
}
