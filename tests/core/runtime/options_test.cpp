/**
 * @file options_test.cpp  Start options and the configuration text
 */
#include <gtest/gtest.h>
#include <string>
#include "core_int.h"


// Turns option texts into a core_opts and checks its fields, the refusals and the configuration
// printed from it. Parsing and the check for line breaks are separate steps: core_parse_options()
// accepts texts that core_options_check_text() then refuses. The helper releases the decoded odict
// before it returns, so the texts the tests read afterwards must be held by opts itself. config()
// adds the printing step for the tests that look at the configuration lines.
static int parse(const std::string &text, struct core_opts *opts)
{
	struct odict *o = NULL;
	int err = core_parse_options(opts, text.c_str(), &o);

	mem_deref(o);
	return err;
}


static std::string config(const std::string &text)
{
	struct core_opts opts;
	struct mbuf *mb = mbuf_alloc(1024);

	EXPECT_EQ(0, parse(text, &opts));
	EXPECT_EQ(0, core_config_print(mb, &opts));
	// The length comes from the buffer's end, since an mbuf holds bytes and need not end in a NUL.
	std::string r((const char *)mb->buf, mb->end);
	mem_deref(mb);
	return r;
}


TEST(Options, Refusals)
{
	const struct {
		std::string text;
		int err;
	} cases[] = {
		{"{", EBADMSG},
		{"{\"dns_servers\":\"1.1.1.1\"}", EINVAL},
		{"{\"dns_servers\":[53]}", EINVAL},
		{"{\"dns_servers\":[\"not an address\"]}", EINVAL},
		{"{\"dns_servers\":[\"1.1.1.1\",\"2.2.2.2\",\"3.3.3.3\","
		 "\"4.4.4.4\",\"5.5.5.5\"]}", E2BIG},
		{"{\"audio\":{\"player\":\"" + std::string(128, 'p') + "\"}}",
		 EINVAL},
		{"{\"audio\":{\"source\":\"" + std::string(200, 's') + "\"}}",
		 EINVAL},
	};

	for (const auto &c : cases) {
		struct core_opts opts;
		EXPECT_EQ(c.err, parse(c.text, &opts)) << c.text;
	}

	struct core_opts opts;
	// One character less than the refused 128 is accepted, so 127 is the longest player name.
	EXPECT_EQ(0, parse("{\"audio\":{\"player\":\"" + std::string(127, 'p')
			   + "\"}}", &opts));
}


TEST(Options, LineBreaksInTextsAreRefused)
{
	// The configuration is made of lines, so a break inside a printed text would begin a setting
	// of its own: "udp\nmodule evil" would add a module line.
	for (const char *text : {
		     "{\"user_agent\":\"a\\nb\"}",
		     "{\"sip_listen\":\"1.2.3.4\\r\"}",
		     "{\"transports\":\"udp\\nmodule evil\"}",
		     "{\"data_dir\":\"/tmp/x\\n\"}",
		     "{\"audio\":{\"driver\":\"null\\nx\"}}",
		     "{\"audio\":{\"jitter_buffer\":{\"ms\":\"1\\r\\n\"}}}",
	     }) {
		struct core_opts opts;

		ASSERT_EQ(0, parse(text, &opts)) << text;
		EXPECT_EQ(EINVAL, core_options_check_text(&opts)) << text;
	}
}


TEST(Options, DefaultsAndBounds)
{
	struct core_opts o;

	// An empty text means no options and gives the defaults, although the JSON decoder by itself
	// refuses it.
	ASSERT_EQ(0, parse("", &o));
	EXPECT_STREQ("Orvane Kiv/0.1.92", o.user_agent);
	EXPECT_STREQ("pulse", o.driver);
	EXPECT_STREQ("udp,tcp,tls", o.transports);
	EXPECT_TRUE(o.echo_cancel && o.noise_suppression && o.auto_gain);
	EXPECT_EQ(0, core_options_check_text(&o));

	// Values out of range fall back to the default and are not clamped: 3601 gives 30, not 3600,
	// and below 11 gives 1, not 10.
	ASSERT_EQ(0, parse("{\"audio\":{\"tx_prime\":0,\"rtp_timeout\":3601}}",
			   &o));
	EXPECT_EQ(1u, o.tx_prime);
	EXPECT_EQ(30u, o.rtp_timeout);
	ASSERT_EQ(0, parse("{\"audio\":{\"tx_prime\":11}}", &o));
	EXPECT_EQ(1u, o.tx_prime);
	// The upper bounds themselves, 10 and 3600, are accepted.
	ASSERT_EQ(0, parse("{\"audio\":{\"tx_prime\":10,\"rtp_timeout\":3600}}",
			   &o));
	EXPECT_EQ(10u, o.tx_prime);
	EXPECT_EQ(3600u, o.rtp_timeout);

	/* wrong types keep the default */
	ASSERT_EQ(0, parse("{\"user_agent\":5,\"adaptive\":\"no\","
			   "\"audio\":{\"opus\":{\"bitrate\":\"x\"}}}", &o));
	EXPECT_STREQ("Orvane Kiv/0.1.92", o.user_agent);
	EXPECT_TRUE(o.adaptive);
	EXPECT_EQ(48000, o.opus_bitrate);

	/* "aufile" turns the processing off unless told otherwise */
	ASSERT_EQ(0, parse("{\"audio\":{\"driver\":\"AUFILE\","
			   "\"auto_gain\":true}}", &o));
	// The driver name matches in any case, and the explicit auto_gain wins over what the driver
	// implies.
	EXPECT_FALSE(o.echo_cancel);
	EXPECT_FALSE(o.noise_suppression);
	EXPECT_TRUE(o.auto_gain);

	/* the language is dropped when invalid */
	ASSERT_EQ(0, parse("{\"language\":\"fr_CA\"}", &o));
	// Only the setting is dropped: the parse succeeds, and the empty text means that no language
	// was chosen.
	EXPECT_STREQ("", o.language);
	ASSERT_EQ(0, parse("{\"language\":\"fr-CA\"}", &o));
	EXPECT_STREQ("fr-CA", o.language);

	/* texts are cut to their buffer */
	ASSERT_EQ(0, parse("{\"user_agent\":\"" + std::string(300, 'u') +
			   "\"}", &o));
	// Unlike an audio device name, a user agent that is too long is shortened without an error:
	// 300 characters become 127.
	EXPECT_EQ(127u, strlen(o.user_agent));
}


TEST(Options, DnsServersKeepTheirPort)
{
	struct core_opts o;

	ASSERT_EQ(0, parse("{\"dns_servers\":[\"9.9.9.9\",\"1.2.3.4:5353\","
			   "\"::1\",\"[2001:db8::1]:54\"]}", &o));
	// The count is asserted first because the entries are read by index. A server without a port
	// gets 53, and a bare IPv6 address gets brackets to keep its colons apart from the one before
	// the port.
	ASSERT_EQ(4u, o.dnsc);
	EXPECT_STREQ("9.9.9.9:53", o.dns[0]);
	EXPECT_STREQ("1.2.3.4:5353", o.dns[1]);
	EXPECT_STREQ("[::1]:53", o.dns[2]);
	EXPECT_STREQ("[2001:db8::1]:54", o.dns[3]);
}


TEST(Options, ConfigurationText)
{
	const std::string dflt = config("");

	EXPECT_EQ(std::string::npos, dflt.find("sip_listen"));
	EXPECT_NE(std::string::npos, dflt.find("sip_transports udp,tcp,tls\n"));
	// The device after the comma is empty when no player is named, but the comma stays.
	EXPECT_NE(std::string::npos, dflt.find("audio_player pulse,\n"));
	EXPECT_NE(std::string::npos, dflt.find("audio_jitter_buffer_type fixed\n"));
	EXPECT_NE(std::string::npos, dflt.find("audio_jitter_buffer_ms 80-250\n"));
	EXPECT_NE(std::string::npos, dflt.find("opus_inbandfec yes\n"));
	// Each of these two searches spans two lines, so it also fails when another module comes
	// between them.
	EXPECT_NE(std::string::npos, dflt.find("module opus.so\nmodule g711.so\n"));
	EXPECT_NE(std::string::npos, dflt.find("module mwi.so\nmodule pulse.so\n"));

	const std::string c = config(
		"{\"sip_listen\":\"127.0.0.1:5070\",\"dns_servers\":[\"8.8.8.8\"],"
		"\"audio\":{\"driver\":\"echoloop\",\"player\":\"spk\","
		"\"source\":\"mic\",\"opus\":{\"dred_ms\":95,\"fec\":false},"
		"\"jitter_buffer\":{\"type\":\"NetEq\"}}}");

	// Position 0 requires the listen address to be the first line.
	EXPECT_EQ(0u, c.find("sip_listen 127.0.0.1:5070\n"));
	EXPECT_NE(std::string::npos, c.find("dns_server 8.8.8.8:53\n"));
	EXPECT_NE(std::string::npos, c.find("audio_player echoloop,spk\n"));
	EXPECT_NE(std::string::npos, c.find("audio_source echoloop,mic\n"));
	// No alert device was given, so it follows the player and not the source.
	EXPECT_NE(std::string::npos, c.find("audio_alert echoloop,spk\n"));
	EXPECT_NE(std::string::npos, c.find("audio_jitter_buffer_type off\n"));
	// The printed value counts steps of 10 ms and drops the rest: 95 / 10 gives 9.
	EXPECT_NE(std::string::npos, c.find("opus_dred_duration 9\n"));
	EXPECT_NE(std::string::npos, c.find("opus_inbandfec no\n"));
	// This driver gets no module line, while the default one does.
	EXPECT_EQ(std::string::npos, c.find("module echoloop"));
}


TEST(Options, LevelsAndLanguage)
{
	// The level is returned as a number and its name matches in any case; -1 stands for an unknown
	// name.
	EXPECT_EQ(0, core_log_level_parse("DEBUG"));
	EXPECT_EQ(2, core_log_level_parse("warn"));
	EXPECT_EQ(-1, core_log_level_parse("verbose"));

	// Only "auto" is tried with both values of the flag: it gives 2 without it and 1 with it.
	EXPECT_EQ(2, core_noise_level("auto", false));
	EXPECT_EQ(1, core_noise_level("auto", true));
	EXPECT_EQ(0, core_noise_level("off", false));
	EXPECT_EQ(3, core_noise_level("max", false));
	EXPECT_EQ(1, core_noise_level("mild", false));

	EXPECT_FALSE(core_language_valid("f"));
	EXPECT_TRUE(core_language_valid("en"));
	EXPECT_FALSE(core_language_valid(std::string(24, 'a').c_str()));
}
