/**
 * @file audiodev_test.cpp  Audio devices: the fake endpoint mixer file, the
 * microphone in use, "audio.select" on the audio configuration, and the
 * block measures and voice detector of the setup assistant
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "audiodev/mixer.h"
#include "audiodev/audiodev.h"
#include "audiodev/setup_int.h"
#include "module_fixture.h"


// The name mic-a stands twice, both times muted, but only the first entry has a description and a
// form factor. The tests compare this text with the file on disk, so member order and the lack of
// spaces matter.
static const char fake_file[] =
	"{\"driver\":\"fake\",\"default_source\":\"mic-b\","
	"\"default_sink\":\"spk\",\"sources\":["
	"{\"name\":\"mon\",\"description\":\"Monitor\",\"monitor\":true},"
	"{\"name\":\"mic-a\",\"description\":\"Headset mic\",\"muted\":true,"
	"\"form_factor\":\"HEADSET\",\"bus\":\"usb\",\"product\":\"Jabra\"},"
	"{\"name\":\"mic-b\",\"form_factor\":\"speaker\",\"bus\":\"\"},"
	"{\"name\":\"mic-a\",\"muted\":true}],"
	"\"sinks\":[{\"name\":\"spk\",\"description\":\"Speakers\","
	"\"form_factor\":\"handset\",\"bus\":\"bluetooth\"}]}";


// Each test gets its own copy of the mixer file, found through the environment variable. The path
// is kept so that tests can read back or replace the file.
class MixerFake : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(0, libre_init());
		path = dir.file("mixer.json");
		write_text(path, fake_file);
		setenv("ORKIV_FAKE_MIXER", path.c_str(), 1);
	}

	void TearDown() override
	{
		// The environment belongs to the whole process, so without this later tests would look for
		// a file of a test that has ended.
		unsetenv("ORKIV_FAKE_MIXER");
		libre_close();
	}

	TempDir dir;
	std::string path;
};


TEST_F(MixerFake, ListSkipsMonitorsAndReadsTheFlags)
{
	struct MixerList *ml = NULL;

	ASSERT_EQ(0, mixer_list(&ml));
	EXPECT_STREQ("fake", ml->kind);
	EXPECT_STREQ("fake", ml->driver);
	EXPECT_STREQ("mic-b", ml->default_source);
	EXPECT_STREQ("spk", ml->default_sink);

	// Sources come first, then sinks, in file order, and a repeated name is listed twice. A
	// missing description falls back to the name and an empty bus becomes NULL. Both "HEADSET" and
	// "handset" count as headset, "speaker" does not.
	struct row {
		const char *name, *desc, *bus, *product;
		bool capture, muted, headset;
	} want[] = {
		{"mic-a", "Headset mic", "usb", "Jabra", true, true, true},
		{"mic-b", "mic-b", NULL, NULL, true, false, false},
		{"mic-a", "mic-a", NULL, NULL, true, true, false},
		{"spk", "Speakers", "bluetooth", NULL, false, false, true},
	};

	// Must stop the test on a mismatch: the loop indexes want[] by position and would run past its
	// end if there were more endpoints.
	ASSERT_EQ(ARRAY_SIZE(want), list_count(&ml->endpoints));
	size_t i = 0;
	for (struct le *le = ml->endpoints.head; le; le = le->next, ++i) {
		const auto *ep = (const struct MixerEndpoint *)le->data;
		SCOPED_TRACE(i);
		EXPECT_STREQ(want[i].name, ep->name);
		EXPECT_STREQ(want[i].desc, ep->description);
		EXPECT_STREQ(want[i].bus, ep->bus);
		EXPECT_STREQ(want[i].product, ep->product);
		EXPECT_EQ(want[i].capture, ep->capture);
		EXPECT_EQ(want[i].muted, ep->muted);
		EXPECT_EQ(want[i].headset, ep->headset);
		EXPECT_EQ(NULL, ep->container);
	}
	mem_deref(ml);
}


TEST_F(MixerFake, UnmuteRewritesEverySourceOfTheName)
{
	struct MixerList *ml = NULL;

	ASSERT_EQ(0, mixer_unmute("mic-a"));
	const std::string text = read_text(path);
	// Both mic-a entries start muted, so changing only the first would leave a "muted":true
	// behind.
	EXPECT_EQ(std::string::npos, text.find("\"muted\":true")) << text;
	EXPECT_EQ(std::string::npos, text.find(": ")) << "compact JSON";
	/* the member keeps its place */
	EXPECT_NE(std::string::npos, text.find(
		"{\"name\":\"mic-a\",\"description\":\"Headset mic\","
		"\"muted\":false,")) << text;

	ASSERT_EQ(0, mixer_list(&ml));
	for (struct le *le = ml->endpoints.head; le; le = le->next)
		EXPECT_FALSE(((struct MixerEndpoint *)le->data)->muted);
	mem_deref(ml);
}


TEST_F(MixerFake, UnmuteErrorsLeaveTheFile)
{
	EXPECT_EQ(ENOENT, mixer_unmute("nope"));
	EXPECT_EQ(ENOENT, mixer_unmute("spk"));   /* a sink is no source */
	EXPECT_EQ(EINVAL, mixer_unmute(""));
	// The whole text is compared, so a rewrite that only changed spacing or order would fail too.
	EXPECT_EQ(fake_file, read_text(path));

	write_text(path, "{\"sources\": [}");
	struct MixerList *ml = NULL;
	EXPECT_EQ(EBADMSG, mixer_list(&ml));
	EXPECT_EQ(NULL, ml);
}


TEST_F(MixerFake, MicrophoneInUseFollowsTheConfiguredDriver)
{
	struct audio_conf *cfg = audio_config();
	// The configuration is shared by the whole process and is put back at the end. Between the
	// first change and that point only EXPECT checks are used, since a failed ASSERT would return
	// without restoring it.
	const struct audio_conf saved = *cfg;
	struct MixerList *ml = NULL;

	ASSERT_EQ(0, mixer_list(&ml));

	struct row {
		const char *drv, *dev, *want;
	} rows[] = {
		{"FAKE", "mic-a", "mic-a"},     /* same driver in capitals */
		{"pulse", "mic-a", "mic-b"},    /* another driver: default */
		{"fake", "", "mic-b"},          /* no device: default */
		{"fake", "spk", NULL},          /* a sink is no microphone */
		{"fake", "nothing", NULL},
	};
	// The default source is used only when the driver differs or no device is set. A device that
	// is set but not found among the sources gives NULL, not the default.
	for (const row &r : rows) {
		SCOPED_TRACE(r.drv + std::string(",") + r.dev);
		str_ncpy(cfg->src_mod, r.drv, sizeof(cfg->src_mod));
		str_ncpy(cfg->src_dev, r.dev, sizeof(cfg->src_dev));
		const struct MixerEndpoint *ep = audio_select_mic_endpoint(ml);
		// EXPECT_STREQ takes two NULL pointers as equal, which the last two rows need.
		EXPECT_STREQ(r.want, ep ? ep->name : NULL);
	}

	/* headset: the form factor of mic-a; mic-b is neither headset nor
	   Bluetooth */
	str_ncpy(cfg->src_mod, "fake", sizeof(cfg->src_mod));
	str_ncpy(cfg->src_dev, "mic-a", sizeof(cfg->src_dev));
	EXPECT_TRUE(audio_input_is_headset());
	str_ncpy(cfg->src_dev, "mic-b", sizeof(cfg->src_dev));
	EXPECT_FALSE(audio_input_is_headset());

	*cfg = saved;
	mem_deref(ml);
}


class AudioSelect : public StoreModuleTest {
protected:
	void SetUp() override
	{
		StoreModuleTest::SetUp();
		// Saved before the drivers are set to "null", so close_module() can put back the values
		// from before the test.
		saved = *audio_config();
		ASSERT_EQ(0, audrv_null_init());
		ASSERT_EQ(0, audio_select_init());
		str_ncpy(audio_config()->src_mod, "null", 32);
		str_ncpy(audio_config()->play_mod, "null", 32);
	}

	void close_module() override
	{
		audio_select_close();
		audrv_null_close();
		*audio_config() = saved;
	}

	struct audio_conf saved;
};


TEST_F(AudioSelect, NamesAreCheckedAndCopied)
{
	const std::string n127(127, 'x'), n128(128, 'y');
	const struct audio_conf *cfg = audio_config();

	EXPECT_NE(std::string::npos, run("{\"cmd\":\"audio.select\",\"id\":1,"
		"\"player\":{\"name\":\"X\"}}").find("\"ok\":true"));
	// The request named no driver, so the configured one stays and only the device name changes.
	EXPECT_STREQ("null", cfg->play_mod);
	EXPECT_STREQ("X", cfg->play_dev);

	EXPECT_NE(std::string::npos, run("{\"cmd\":\"audio.select\",\"id\":2,"
		"\"source\":{\"name\":\"" + n127 + "\"}}").find("\"ok\":true"));
	EXPECT_EQ(n127, cfg->src_dev);

	// In order: a name one character over the limit of 127, a control character, a driver name of
	// 16 characters, a driver without a name, a role that is no object, and a driver that isn't
	// registered. Only the last gets its own error code.
	struct row {
		std::string args;
		const char *error;
	} rows[] = {
		{"\"source\":{\"name\":\"" + n128 + "\"}", "invalid"},
		{"\"source\":{\"name\":\"a\\nb\"}", "invalid"},
		{"\"source\":{\"driver\":\"0123456789abcdef\",\"name\":\"a\"}",
		 "invalid"},
		{"\"source\":{\"driver\":\"null\"}", "invalid"},
		{"\"alert\":\"x\"", "invalid"},
		{"\"source\":{\"driver\":\"nosuch\",\"name\":\"m\"}",
		 "unknown_driver"},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.args);
		const std::string res = run("{\"cmd\":\"audio.select\","
					    "\"id\":3," + r.args + "}");
		EXPECT_NE(std::string::npos, res.find(
			"\"error\":\"" + std::string(r.error) + "\"")) << res;
	}

	/* the refused driver's names stay in the configuration */
	EXPECT_STREQ("nosuch", cfg->src_mod);
	EXPECT_STREQ("m", cfg->src_dev);

	/* roles go source, player, alert: the one before the invalid player
	   is copied, the one after it is not */
	run("{\"cmd\":\"audio.select\",\"id\":4,\"alert\":{\"name\":\"bell\"},"
	    "\"player\":{\"name\":\"" + n128 + "\"},"
	    "\"source\":{\"driver\":\"null\",\"name\":\"s1\"}}");
	// The request lists alert, player and source, the reverse of the order they are handled in, so
	// the result can't come from the order in the JSON text. The player still has "X" from the
	// first command.
	EXPECT_STREQ("null", cfg->src_mod);
	EXPECT_STREQ("s1", cfg->src_dev);
	EXPECT_STREQ("X", cfg->play_dev);
	EXPECT_STREQ("", cfg->alert_dev);
}


TEST(SetupMeasure, BlockLevelAndPeak)
{
	// At 48 kHz the 1000 Hz sine has 48 samples a period, so 960 samples hold 20 whole periods and
	// the mean square isn't skewed by a partial one.
	std::vector<int16_t> zeros(960, 0), full(960, -32768), sine(960);

	for (size_t i = 0; i < sine.size(); i++)
		sine[i] = (int16_t)lrint(3277 * sin(2 * M_PI * 1000 * i / 48000.0));

	// Silence has no finite level in dB, so it is reported as the floor of -90, and so is an empty
	// block.
	EXPECT_EQ(-90.0, setup_block_level(zeros.data(), zeros.size()));
	EXPECT_EQ(-90.0, setup_block_level(NULL, 0));
	EXPECT_EQ(0, setup_block_peak(zeros.data(), zeros.size()));
	// The magnitude of -32768 is 32768, one more than int16_t can hold, so the peak stops at
	// 32767.
	EXPECT_EQ(32767, setup_block_peak(full.data(), full.size()));
	/* mean square 2^30 is 0 dB */
	EXPECT_NEAR(0.0, setup_block_level(full.data(), full.size()), 1e-9);
	/* a sine at a tenth of full scale: 20 log10(0.1) - 3 dB */
	EXPECT_NEAR(-23.0, setup_block_level(sine.data(), sine.size()), 0.1);

	// -20.25 becomes -202.5 tenths, and the half goes up to -202, giving -20.2; rounding away from
	// zero would give -20.3.
	EXPECT_EQ(-20.2, setup_round(-20.25, 1));   /* halves upward */
	EXPECT_EQ(-20.3, setup_round(-20.26, 1));
	EXPECT_EQ(0.13, setup_round(0.125, 2));
}


TEST(SetupMeasure, VoiceDetector)
{
	// steady is loud but moves by only 1 dB, speech swings between about -20 and -40, and quiet
	// has the same swing 36 dB lower. Only speech has both the level and the movement of a voice.
	std::vector<double> steady(50, -20.0), speech(50), quiet(50), few(24);

	for (size_t i = 0; i < speech.size(); i++) {
		steady[i] += (i % 2) ? 0.5 : -0.5;
		speech[i] = -20 - 20 * fabs(sin(i * 0.45));
		quiet[i] = -56 - 20 * fabs(sin(i * 0.45));
	}
	for (size_t i = 0; i < few.size(); i++)
		few[i] = speech[i];

	EXPECT_FALSE(voice_detect(steady.data(), steady.size()));
	EXPECT_TRUE(voice_detect(speech.data(), speech.size()));
	// These 25 values begin with the same 24 that few holds, so the number of blocks alone makes
	// the difference: 25 are enough, 24 are not.
	EXPECT_TRUE(voice_detect(speech.data(), 25));
	EXPECT_FALSE(voice_detect(few.data(), few.size()));
	EXPECT_FALSE(voice_detect(quiet.data(), quiet.size()));
}
