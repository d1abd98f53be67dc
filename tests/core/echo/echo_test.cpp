/* The echo glue on the audio path's EchoHook: instances, block paths,
 * format check, live level changes and statistics */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <math.h>
#include <string.h>
#include <mutex>
#include <string>
#include <vector>

#include <api/audio/echo_canceller3_config.h>
#include <api/audio/echo_canceller3_factory.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/logging.h>

#include <re.h>
#include "audio/audio.h"
#include "echo/echo.h"
#include "../../sipmedia/speech_synth.h"

namespace {

std::mutex log_mtx;
std::vector<std::string> log_lines;

void log_h(int level, const char *text)
{
	(void)level;
	std::lock_guard<std::mutex> lock(log_mtx);
	log_lines.push_back(text);
}

size_t logged(const char *what)
{
	std::lock_guard<std::mutex> lock(log_mtx);
	size_t n = 0;
	for (auto &l : log_lines)
		n += l.find(what) != std::string::npos;
	return n;
}

double energy_db(const int16_t *v, size_t n)
{
	double s = 0;
	for (size_t i = 0; i < n; i++)
		s += (double)v[i] * v[i];
	return 10 * log10(s / n + 1e-3);
}

std::vector<int16_t> noise(size_t n, double amp, uint32_t seed = 9)
{
	std::vector<int16_t> v(n);
	for (auto &x : v) {
		seed = seed * 1664525u + 1013904223u;
		x = (int16_t)(((double)(seed >> 8) / (1u << 24) - 0.5) * 2 *
			      amp);
	}
	return v;
}

struct Echo : ::testing::Test {
	struct audio *a = nullptr;

	void SetUp() override
	{
		ASSERT_EQ(0, libre_init());
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		audio_set_log_handler(log_h);
		log_lines.clear();
		echo_set_levels(1, false);
	}
	void TearDown() override
	{
		a = (struct audio *)mem_deref(a);
		echo_disable();
		audio_set_log_handler(nullptr);
		audio_media_unload_all();
		libre_close();
	}
	void make(bool aec, bool ns, bool agc)
	{
		echo_enable(aec, ns, agc);
		struct audio_prm prm;
		memset(&prm, 0, sizeof(prm));
		sa_set_str(&prm.laddr, "127.0.0.1", 0);
		ASSERT_EQ(0, audio_alloc(&a, &prm, nullptr, nullptr,
					 nullptr));
	}
	void *st() { return audio_echo_state(a); }

	/* capture (and render first when given) in frames of n samples */
	std::vector<int16_t> run(std::vector<int16_t> cap, size_t n,
				 uint32_t srate, uint8_t ch,
				 const std::vector<int16_t> *ren = nullptr)
	{
		for (size_t off = 0; off + n <= cap.size(); off += n) {
			struct auframe af;
			if (ren) {
				std::vector<int16_t> r(ren->begin() + off,
						       ren->begin() + off + n);
				auframe_init(&af, AUFMT_S16LE, r.data(), n,
					     srate, ch);
				echo_render(st(), &af);
			}
			auframe_init(&af, AUFMT_S16LE, &cap[off], n, srate,
				     ch);
			echo_capture(st(), &af);
		}
		return cap;
	}
	struct odict *stats()
	{
		struct odict *od = NULL, *echo = NULL;
		EXPECT_EQ(0, odict_alloc(&od, 8));
		EXPECT_EQ(0, echo_stats(a, od));
		const struct odict_entry *e = odict_lookup(od, "echo");
		if (e && e->type == ODICT_OBJECT)
			echo = (struct odict *)mem_ref(e->u.odict);
		mem_deref(od);
		return echo;
	}
	int64_t stat(struct odict *o, const char *key)
	{
		const struct odict_entry *e = odict_lookup(o, key);
		return e && e->type == ODICT_INT ? e->u.integer : -1;
	}
};

TEST_F(Echo, AllFlagsOffMakeNoInstanceAndNoStatistics)
{
	make(false, false, false);
	EXPECT_EQ(nullptr, st());
	EXPECT_EQ(0u, echo_instances());
	struct odict *od = NULL;
	ASSERT_EQ(0, odict_alloc(&od, 8));
	EXPECT_EQ(EINVAL, echo_stats(a, od));
	EXPECT_EQ(nullptr, odict_lookup(od, "echo"));
	mem_deref(od);
}

TEST_F(Echo, WholeBlocksGoDirectOddFramesThroughTheFifos)
{
	make(true, false, false);
	ASSERT_NE(nullptr, st());
	EXPECT_EQ(1u, echo_instances());
	EXPECT_EQ(1u, logged("echo: echo canceller ("));

	auto in = synth::speech(48000, 960 * 20, 2);
	run(in, 960, 48000, 1);
	struct odict *o = stats();
	ASSERT_NE(nullptr, o);
	EXPECT_EQ(960, stat(o, "cap_block"));
	EXPECT_EQ(0, stat(o, "cap_fifo_pct"));
	EXPECT_EQ(1, stat(o, "ns_level"));
	mem_deref(o);

	/* 15 ms frames in a new stream: one block ready after the first
	   frame, so it starts with 240 zeros */
	a = (struct audio *)mem_deref(a);
	make(true, false, false);
	std::vector<int16_t> frame(720, 3000);
	for (size_t i = 0; i < frame.size(); i++)
		frame[i] = (int16_t)(3000 * sin(i * 0.05));
	auto out = run(frame, 720, 48000, 1);
	for (size_t i = 0; i < 240; i++)
		ASSERT_EQ(0, out[i]) << i;
	EXPECT_GT(energy_db(&out[240], 480), 50);
	o = stats();
	EXPECT_EQ(720, stat(o, "cap_block"));
	EXPECT_EQ(100, stat(o, "cap_fifo_pct"));
	EXPECT_EQ(0, stat(o, "cap_resets"));
	mem_deref(o);

	/* a frame over 5760 samples starts the FIFOs over, unprocessed */
	auto big = noise(5800, 2000);
	auto big_out = run(big, 5800, 48000, 1);
	EXPECT_EQ(0, memcmp(big.data(), big_out.data(), big.size() * 2));
	o = stats();
	EXPECT_EQ(1, stat(o, "cap_resets"));
	mem_deref(o);
}

TEST_F(Echo, RatesAndChannelsOutsideTheRangePassWithOneLogLine)
{
	echo_set_levels(3, false);
	make(false, true, false);

	/* 44100 Hz (not a rate of the integer interface) is processed:
	   steady noise is suppressed */
	auto in = noise(441 * 2 * 150, 3000);
	auto out = run(in, 882, 44100, 1);
	const size_t tail = 441 * 2 * 50;
	EXPECT_LT(energy_db(&out[out.size() - tail], tail),
		  energy_db(&in[in.size() - tail], tail) - 6);
	EXPECT_EQ(0u, logged("not handled"));

	/* 44056 Hz and three channels pass untouched, logged once */
	auto odd = noise(4405 * 2, 3000);
	auto odd_out = run(odd, 881, 44056, 1);
	EXPECT_EQ(0, memcmp(odd.data(), odd_out.data(), odd.size() * 2));
	auto three = noise(480 * 3 * 4, 3000);
	auto three_out = run(three, 1440, 48000, 3, &three);
	EXPECT_EQ(0, memcmp(three.data(), three_out.data(),
			    three.size() * 2));
	EXPECT_EQ(1u, logged("echo: source S16LE 44056 Hz 1 ch not handled"));
	EXPECT_EQ(1u, logged("not handled"));
}

TEST_F(Echo, NoiseLevelChangesReachARunningInstance)
{
	echo_set_levels(0, false);
	make(false, true, false);
	auto in = noise(960 * 100, 3000);
	auto out = run(in, 960, 48000, 1);
	const size_t tail = 960 * 30;
	const double level_in = energy_db(&in[in.size() - tail], tail);
	/* level 0: suppression off */
	EXPECT_NEAR(level_in, energy_db(&out[out.size() - tail], tail), 1);
	struct odict *o = stats();
	EXPECT_EQ(0, stat(o, "ns_level"));
	mem_deref(o);

	echo_set_levels(3, false);
	EXPECT_EQ(1u, echo_instances());
	out = run(in, 960, 48000, 1);
	EXPECT_LT(energy_db(&out[out.size() - tail], tail), level_in - 6);
	o = stats();
	EXPECT_EQ(3, stat(o, "ns_level"));
	const struct odict_entry *ns = odict_lookup(o, "ns");
	ASSERT_NE(nullptr, ns);
	EXPECT_TRUE(ns->u.boolean);
	mem_deref(o);
}

TEST_F(Echo, AutomaticGainRaisesQuietSpeechAndTheSwitchReachesARunningCall)
{
	echo_set_levels(0, true);
	make(false, false, true);
	auto in = synth::speech(48000, 48000 * 8, 4);
	for (auto &v : in)
		v = (int16_t)(v / 20);          /* about -38 dBFS */
	const size_t tail = 48000 * 3;
	auto out = run(in, 960, 48000, 1);
	const double level_in = energy_db(&in[in.size() - tail], tail);
	/* the gain climbs 3 dB a second from 0 dB: well up after 5 s */
	EXPECT_GT(energy_db(&out[out.size() - tail], tail), level_in + 10);
	struct odict *o = stats();
	const struct odict_entry *agc = odict_lookup(o, "agc");
	ASSERT_NE(nullptr, agc);
	EXPECT_TRUE(agc->u.boolean);
	mem_deref(o);

	/* the switch off: the same instance passes the speech as it is */
	echo_set_levels(0, false);
	EXPECT_EQ(1u, echo_instances());
	out = run(in, 960, 48000, 1);
	EXPECT_NEAR(level_in, energy_db(&out[out.size() - tail], tail), 1);
	o = stats();
	agc = odict_lookup(o, "agc");
	ASSERT_NE(nullptr, agc);
	EXPECT_FALSE(agc->u.boolean);
	mem_deref(o);
}

TEST_F(Echo, EchoOfTheFarEndIsCancelledAndMeasured)
{
	make(true, false, false);
	auto far = synth::speech(48000, 48000 * 8, 4);

	/* no far-end audio yet: no echo figures */
	struct odict *o = stats();
	EXPECT_EQ(nullptr, odict_lookup(o, "erle_db"));
	EXPECT_EQ(nullptr, odict_lookup(o, "erl_db"));
	mem_deref(o);

	/* the microphone hears the far end 40 ms later, 6 dB down */
	std::vector<int16_t> mic(far.size(), 0);
	for (size_t i = 1920; i < far.size(); i++)
		mic[i] = far[i - 1920] / 2;
	auto out = run(mic, 960, 48000, 1, &far);
	const size_t tail = 48000 * 3;
	const double before = energy_db(&mic[mic.size() - tail], tail);
	const double after = energy_db(&out[out.size() - tail], tail);
	EXPECT_LT(after, before - 10) << before << " -> " << after;

	o = stats();
	const struct odict_entry *erle = odict_lookup(o, "erle_db");
	ASSERT_NE(nullptr, erle);
	EXPECT_EQ(960, stat(o, "ren_block"));
	mem_deref(o);
}

TEST_F(Echo, TheLibrarysLogGoesToTheCoreLogNotToStderr)
{
	/* making and running an instance: the library's chatter about
	   it (its configuration, "AEC3 created ...") stays out of stderr */
	echo_set_levels(1, true);
	::testing::internal::CaptureStderr();
	make(true, true, true);
	auto far = synth::speech(48000, 48000, 4);
	run(far, 960, 48000, 1, &far);
	RTC_LOG(LS_INFO) << "chatter of the library";
	RTC_LOG(LS_WARNING) << "a warning of the library";
	RTC_LOG(LS_ERROR) << "an error of the library";
	const std::string err = ::testing::internal::GetCapturedStderr();
	EXPECT_EQ("", err);

	/* its warnings and errors reach the core log, its chatter does not */
	EXPECT_EQ(1u, logged("echo: webrtc: "));
	EXPECT_EQ(1u, logged("a warning of the library"));
	EXPECT_EQ(1u, logged("echo: webrtc error: "));
	EXPECT_EQ(1u, logged("an error of the library"));
	EXPECT_EQ(0u, logged("chatter of the library"));
	EXPECT_EQ(0u, logged("AEC3 created"));
	EXPECT_EQ(1u, logged("echo: echo canceller (AEC3), noise suppression, "
			     "automatic gain (AGC2)"));
}

/* The microphone of the double-talk cases: the far end's echo 40 ms late
   and 6 dB down (or `down` times weaker), plus the near voice */
std::vector<int16_t> mic_of(const std::vector<int16_t> &far,
			    const std::vector<int16_t> &near, int down = 2)
{
	std::vector<int16_t> mic(far.size(), 0);
	for (size_t i = 0; i < mic.size(); i++) {
		int v = (i >= 1920 ? far[i - 1920] / down : 0) + near[i];
		mic[i] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
	}
	return mic;
}

TEST_F(Echo, EchoIsDownWithinTwoSecondsOfTheStart)
{
	make(true, false, false);
	auto far = synth::speech(48000, 48000 * 5, 4);
	std::vector<int16_t> silent(far.size(), 0);
	auto mic = mic_of(far, silent);
	auto out = run(mic, 960, 48000, 1, &far);

	/* from 2 s on, in half-second windows: AEC3 holds 35-41 dB on this
	   synthetic echo (the call through the loop-back driver is judged
	   at 40 dB by the integration tests) */
	const double goal = 34;
	for (size_t off = 96000; off + 24000 <= mic.size(); off += 24000) {
		const double erle = energy_db(&mic[off], 24000) -
			energy_db(&out[off], 24000);
		EXPECT_GE(erle, goal) << "at " << off / 48 << " ms";
	}
}

/* How far down the near voice is in a double-talk output, on average
   over the 100 ms windows of near voice from `from` on: the share of the
   reference (the same voice processed with no far end) in it; the
   residual echo does not correlate with it */
double near_voice_down(const std::vector<int16_t> &alone,
		       const std::vector<int16_t> &both, size_t from)
{
	const size_t w = 4800;
	double sum = 0;
	int windows = 0;
	for (size_t off = from; off + w <= alone.size(); off += w) {
		double rr = 0, rb = 0;
		for (size_t i = off; i < off + w; i++) {
			rr += (double)alone[i] * alone[i];
			rb += (double)alone[i] * both[i];
		}
		if (10 * log10(rr / w + 1e-3) < 50)   /* a pause */
			continue;
		const double g = rb / rr;
		sum += g > 0.01 ? -20 * log10(g) : 40;
		windows++;
	}
	EXPECT_GT(windows, 40);
	return windows ? sum / windows : 0;
}

TEST_F(Echo, DoubleTalkKeepsTheNearVoice)
{
	/* the far end talks from the start; after 3 s the near end talks
	   over it. The echo 6 dB down, or 12 (a quieter speaker): there the
	   near voice's syllables, in a rhythm like the far end's, followed
	   the far end's levels at some other delay, and the glue took that
	   for a step of the echo path. With the canceller alone and with the
	   noise suppression a user has by default (the gain stays off: it
	   would set the near voice's level apart in the two runs compared). */
	const size_t n = 48000 * 12, start = 48000 * 3;
	auto far = synth::speech(48000, n, 4);
	auto voice = synth::speech(48000, n - start, 7);
	std::vector<int16_t> near(n, 0), silent(n, 0);
	std::copy(voice.begin(), voice.end(), near.begin() + start);

	for (bool ns : {false, true}) {
		SCOPED_TRACE(ns ? "noise suppression on"
			     : "the canceller alone");
		echo_set_levels(1, false);
		make(true, ns, false);
		auto alone = run(near, 960, 48000, 1, &silent);
		a = (struct audio *)mem_deref(a);

		for (int down : {2, 4}) {
			SCOPED_TRACE(down == 2 ? "the echo 6 dB down"
				     : "the echo 12 dB down");
			make(true, ns, false);
			auto both = run(mic_of(far, near, down), 960, 48000, 1,
					&far);
			/* the near voice over the echo is no change of the
			   echo path: the canceller is not told to forget what
			   it learnt of it */
			struct odict *o = stats();
			EXPECT_EQ(0, stat(o, "path_changes"));
			mem_deref(o);
			a = (struct audio *)mem_deref(a);

			const double mean =
				near_voice_down(alone, both, start + 48000);
			printf("near voice in double talk, the echo 1/%d%s: "
			       "%.2f dB down on average\n", down,
			       ns ? ", noise suppression on" : "", mean);
			/* AEC3 takes about 4 dB here, the legacy canceller
			   it replaced 11 */
			EXPECT_LE(mean, 6.0);
		}
	}
}

/* Level of each second of a signal [dB re 1 LSB] */
std::vector<double> per_second(const std::vector<int16_t> &v)
{
	std::vector<double> out;
	for (size_t off = 0; off + 48000 <= v.size(); off += 48000)
		out.push_back(energy_db(&v[off], 48000));
	return out;
}

/* The microphone hears the far end 40 ms later at its full level (a
   loud speaker, the loop at 0 dB) over a near end that stays silent. AGC2
   inside the library adapted on every block (Debian's build reports all
   audio as speech): the canceller's residual climbed 3 dB a second, up to
   30 dB. With the defaults a user gets (noise suppression moderate, gain
   on) and with noise suppression off, every second from 2 s on sends no
   more of the echo than the same call with the gain off, and the echo is
   far down. */
TEST_F(Echo, TheDefaultGainNeverRaisesTheEchoOfTheFarEnd)
{
	const size_t n = 48000 * 24;
	auto far = synth::speech(48000, n, 4);
	std::vector<int16_t> mic(n, 0);
	for (size_t i = 1920; i < n; i++)
		mic[i] = far[i - 1920];
	const auto in = per_second(mic);

	for (int ns : {1, 0}) {
		SCOPED_TRACE(ns ? "noise suppression moderate"
			     : "noise suppression off");
		echo_set_levels(ns, false);
		make(true, true, true);
		const auto ref = per_second(run(mic, 960, 48000, 1, &far));
		a = (struct audio *)mem_deref(a);

		echo_set_levels(ns, true);
		make(true, true, true);
		const auto got = per_second(run(mic, 960, 48000, 1, &far));
		/* no block of the echo was taken for the near user's voice */
		struct odict *o = stats();
		EXPECT_EQ(0, stat(o, "agc_voice_pct"));
		mem_deref(o);
		a = (struct audio *)mem_deref(a);

		for (size_t k = 2; k < got.size(); k++) {
			printf("%zu s: echo %.1f dB down with the gain, "
			       "%.1f without\n", k, in[k] - got[k],
			       in[k] - ref[k]);
			EXPECT_LE(got[k], ref[k] + 2.0) << "at " << k << " s";
			EXPECT_GE(in[k] - got[k], 30.0) << "at " << k << " s";
		}
	}
}

/* Steady room noise and nobody talking: with the defaults the far end
   gets no more of it than unprocessed (the gain rose on the noise: -55
   dBFS arrived at -49, a quiet room climbed 30 dB in 10 s). When the
   user then speaks, the first words are no louder than with the gain
   off and never clip. */
TEST_F(Echo, RoomNoiseIsNoLouderWithTheDefaultsThanUnprocessed)
{
	const size_t quiet = 48000 * 20, talk = 48000 * 3;
	std::vector<int16_t> silent(quiet + talk, 0);
	auto voice = synth::speech(48000, talk, 6);

	for (double dbfs : {-55.0, -65.0}) {
		SCOPED_TRACE(dbfs);
		/* uniform noise of amplitude A has RMS A / sqrt(3) */
		const double amp = 32768 * pow(10, dbfs / 20) * sqrt(3.0);
		auto mic = noise(quiet + talk, amp, 11);
		for (size_t i = 0; i < talk; i++)
			mic[quiet + i] = (int16_t)(mic[quiet + i] +
						   voice[i] / 4);
		const auto in = per_second(mic);

		echo_set_levels(1, false);
		make(true, true, true);
		auto ref = run(mic, 960, 48000, 1, &silent);
		a = (struct audio *)mem_deref(a);

		echo_set_levels(1, true);
		make(true, true, true);
		auto out = run(mic, 960, 48000, 1, &silent);
		const auto got = per_second(out);
		struct odict *o = stats();
		EXPECT_EQ(0, stat(o, "cap_fifo_pct"));
		mem_deref(o);
		a = (struct audio *)mem_deref(a);

		for (size_t k = 1; k < quiet / 48000; k++) {
			printf("%zu s: noise %.1f dB in, %.1f dB out\n", k,
			       in[k], got[k]);
			EXPECT_LE(got[k], in[k] + 0.5) << "at " << k << " s";
		}
		const double first = energy_db(&out[quiet], talk);
		const double first_ref = energy_db(&ref[quiet], talk);
		size_t clipped = 0;
		for (size_t i = quiet; i < out.size(); i++)
			clipped += out[i] >= 32000 || out[i] <= -32000;
		printf("first words: %.1f dB with the gain, %.1f without, "
		       "%zu samples clipped\n", first, first_ref, clipped);
		EXPECT_LE(first, first_ref + 2.0);
		EXPECT_EQ(0u, clipped);
	}
}

/* Level of each 10 ms block of a signal [dB re 1 LSB] */
std::vector<double> per_block(const std::vector<int16_t> &v)
{
	std::vector<double> out;
	for (size_t off = 0; off + 480 <= v.size(); off += 480)
		out.push_back(energy_db(&v[off], 480));
	return out;
}

/* Noise reduction "off" in a room with steady noise while the far end
   talks alone (its echo 6 dB down): most of what leaves is the room as it
   is, neither filled with noise of the canceller's own over it (its
   comfort noise stood 15-20 dB over a room at -75 dBFS) nor muted under
   it; the loudest second holds no more than the canceller's residual */
TEST_F(Echo, WithNoiseReductionOffTheRoomKeepsItsOwnSoundUnderTheEcho)
{
	const size_t n = 48000 * 12;
	auto far = synth::speech(48000, n, 4);
	for (double dbfs : {-60.0, -75.0}) {
		SCOPED_TRACE(dbfs);
		const auto room = noise(n, 32768 * pow(10, dbfs / 20) * sqrt(3.0),
					17);
		std::vector<int16_t> mic(n);
		for (size_t i = 0; i < n; i++)
			mic[i] = (int16_t)(room[i] +
					   (i >= 1920 ? far[i - 1920] / 2 : 0));
		const double room_db = energy_db(room.data(), n);

		echo_set_levels(0, false);
		make(true, true, true);
		const auto out = run(mic, 960, 48000, 1, &far);
		a = (struct audio *)mem_deref(a);

		/* from 2 s on, per second: the median 10 ms block */
		const auto blocks = per_block(out);
		for (size_t k = 2; k < n / 48000; k++) {
			std::vector<double> sec(blocks.begin() + k * 100,
						blocks.begin() + (k + 1) * 100);
			std::nth_element(sec.begin(), sec.begin() + 50,
					 sec.end());
			printf("room at %.0f dBFS (%.1f dB): %zu s: median block "
			       "%.1f dB, second %.1f dB\n", dbfs, room_db, k,
			       sec[50], energy_db(&out[k * 48000], 48000));
			EXPECT_GE(sec[50], room_db - 4.0) << "at " << k << " s";
			EXPECT_LE(sec[50], room_db + 3.0) << "at " << k << " s";
		}
	}
}

/* The gain still does its work: quiet speech over a quiet room is raised
   with the defaults, and over the far end's echo once the near user
   talks alone */
TEST_F(Echo, QuietSpeechOverRoomNoiseIsStillRaised)
{
	const size_t n = 48000 * 12, tail = 48000 * 3;
	auto voice = synth::speech(48000, n, 5);
	auto mic = noise(n, 32768 * pow(10, -65 / 20.0) * sqrt(3.0), 13);
	std::vector<int16_t> silent(n, 0);
	for (size_t i = 0; i < n; i++)
		mic[i] = (int16_t)(mic[i] + voice[i] / 20);   /* -38 dBFS */

	echo_set_levels(1, true);
	make(true, true, true);
	auto out = run(mic, 960, 48000, 1, &silent);
	const double in_db = energy_db(&mic[n - tail], tail);
	const double out_db = energy_db(&out[n - tail], tail);
	printf("quiet speech: %.1f dB in, %.1f dB out\n", in_db, out_db);
	EXPECT_GT(out_db, in_db + 10);
	struct odict *o = stats();
	EXPECT_GT(stat(o, "agc_voice_pct"), 20);
	mem_deref(o);
}

/* Music as a room plays it, of four kinds, at dbfs RMS:
   - HELD: chords of harmonic notes held half a second each, with a
     vibrato and a slow swell, never falling silent;
   - PLUCKED: plucked notes (a string's decay) every 375 ms, a third of
     them rests, so the room falls silent between some notes;
   - MELODY: one voice of harmonic notes changing eight times a second;
   - DRUMS: a beat at 120 per minute (kick drum, snare, hi-hat) over a
     plucked bass line. */
enum MusicKind { HELD, PLUCKED, MELODY, DRUMS };

/* The Mersenne twister as Python's random module seeds and reads it
   (random.Random(seed).random()), so that the music of the call
   benchmark (bench/bench_echo_calls.py) is played here note for note */
struct PyRandom {
	uint32_t mt[624];
	int i = 624;

	explicit PyRandom(uint32_t seed)
	{
		mt[0] = 19650218u;
		for (int k = 1; k < 624; k++)
			mt[k] = 1812433253u * (mt[k - 1] ^ (mt[k - 1] >> 30)) +
				(uint32_t)k;
		/* init_by_array with the key {seed} */
		int a = 1;
		for (int k = 624; k; k--) {
			mt[a] = (mt[a] ^ ((mt[a - 1] ^ (mt[a - 1] >> 30)) *
					  1664525u)) + seed;
			if (++a >= 624) {
				mt[0] = mt[623];
				a = 1;
			}
		}
		for (int k = 623; k; k--) {
			mt[a] = (mt[a] ^ ((mt[a - 1] ^ (mt[a - 1] >> 30)) *
					  1566083941u)) - (uint32_t)a;
			if (++a >= 624) {
				mt[0] = mt[623];
				a = 1;
			}
		}
		mt[0] = 0x80000000u;
	}
	uint32_t next32()
	{
		if (i >= 624) {
			for (int k = 0; k < 624; k++) {
				const uint32_t y = (mt[k] & 0x80000000u) |
					(mt[(k + 1) % 624] & 0x7fffffffu);
				mt[k] = mt[(k + 397) % 624] ^ (y >> 1) ^
					(y & 1 ? 0x9908b0dfu : 0);
			}
			i = 0;
		}
		uint32_t y = mt[i++];
		y ^= y >> 11;
		y ^= (y << 7) & 0x9d2c5680u;
		y ^= (y << 15) & 0xefc60000u;
		return y ^ (y >> 18);
	}
	double random()
	{
		const uint32_t a = next32() >> 5, b = next32() >> 6;
		return (a * 67108864.0 + b) / 9007199254740992.0;
	}
};

std::vector<int16_t> music(size_t n, double dbfs, MusicKind kind = HELD,
			   uint32_t seed = 3, bool bench = false)
{
	static const double scale[] = {196.0, 220.0, 246.9, 261.6,
				       293.7, 329.6, 349.2, 392.0};
	std::vector<double> v(n);
	uint32_t rnd = seed * 2654435761u + 7;
	PyRandom py(seed);
	auto next = [&rnd, &py, bench]() {
		if (bench)
			return py.random();
		rnd = rnd * 1664525u + 1013904223u;
		return (double)(rnd >> 8) / (double)(1u << 24);
	};
	double hz[3] = {0, 0, 0}, ph[3][6] = {};
	double amp = 0, kick_ph = 0, hat_lp = 0, bass_ph = 0, bass_hz = 0;
	size_t since = 0;
	for (size_t i = 0; i < n; i++) {
		const double t = (double)i / 48000;
		double x = 0;
		switch (kind) {
		case HELD: {
			if (i % 24000 == 0) {
				const double root =
					scale[(size_t)(next() * 8) % 8];
				hz[0] = root;
				hz[1] = root * 1.26;
				hz[2] = root * 1.5;
			}
			const double vib =
				1 + 0.003 * sin(2 * M_PI * 5.5 * t);
			const double swell =
				1 + 0.3 * sin(2 * M_PI * 0.4 * t);
			for (int k = 0; k < 3; k++)
				for (int h = 0; h < 6; h++) {
					ph[k][h] += 2 * M_PI * hz[k] *
						(h + 1) * vib / 48000;
					x += sin(ph[k][h]) / (h + 1);
				}
			x *= swell;
			break;
		}
		case PLUCKED:
		case MELODY: {
			const size_t note = kind == PLUCKED ? 18000 : 6000;
			if (i % note == 0) {
				hz[0] = scale[(size_t)(next() * 8) % 8] *
					(next() < 0.5 ? 1 : 2);
				amp = kind == PLUCKED && next() < 0.33 ? 0
									: 1;
				since = 0;
			}
			const double ts = (double)since++ / 48000;
			const double env = kind == PLUCKED
				? exp(-ts / 0.12)
				: std::min(1.0, ts / 0.005) *
					  (1 - 0.4 * ts / 0.125);
			for (int h = 0; h < 6; h++) {
				ph[0][h] += 2 * M_PI * hz[0] * (h + 1) / 48000;
				x += sin(ph[0][h]) / (h + 1) *
					(kind == PLUCKED
						 ? exp(-ts * h / 0.3)
						 : 1.0);
			}
			x *= amp * env;
			break;
		}
		case DRUMS: {
			/* eighth notes of 250 ms: kick on 1 and 5, snare on
			   3 and 7, hi-hat on each; the bass plucks a note
			   per quarter */
			const size_t eighth = 12000, pos = i % eighth;
			const size_t beat = (i / eighth) % 8;
			const double tb = (double)pos / 48000;
			if (pos == 0 && beat % 2 == 0) {
				bass_hz = scale[(size_t)(next() * 8) % 8] / 4;
				since = 0;
			}
			if (beat == 0 || beat == 4) {
				kick_ph += 2 * M_PI *
					(50 + 100 * exp(-tb / 0.03)) / 48000;
				x += 3.0 * sin(kick_ph) * exp(-tb / 0.15);
			}
			const double white = 2 * next() - 1;
			if (beat == 2 || beat == 6)
				x += (1.5 * white +
				      sin(2 * M_PI * 190 * tb)) *
					exp(-tb / 0.1);
			hat_lp = 0.5 * hat_lp + 0.5 * white;
			x += 0.4 * (white - hat_lp) * exp(-tb / 0.03);
			const double ts = (double)since++ / 48000;
			bass_ph += 2 * M_PI * bass_hz / 48000;
			x += 1.5 * (sin(bass_ph) + 0.5 * sin(2 * bass_ph) +
				    0.25 * sin(3 * bass_ph)) *
				exp(-ts / 0.25);
			break;
		}
		}
		v[i] = x;
	}
	double sum = 0;
	for (double y : v)
		sum += y * y;
	const double k = 32768 * pow(10, dbfs / 20) / sqrt(sum / n);
	std::vector<int16_t> out(n);
	for (size_t i = 0; i < n; i++)
		out[i] = (int16_t)std::max(-32768.0,
					   std::min(32767.0, v[i] * k));
	return out;
}

/* Calls as users make them, with the defaults a user gets (noise
   suppression moderate, gain on): the near user speaks first (quietly,
   so the gain comes well up) and falls silent when the far end talks;
   the echo path steps from -20 to 0 dB in the middle of the call (the
   canceller loses the path for a while); music plays in the room while
   nobody talks. The echo comes 40 ms late, or 61 ms (a loop-back):
   there a step in the middle of a phrase left the canceller crediting
   its filter with what it did on the old path, and the second 2 s after
   the step 31 dB down, until the glue told it of the change.
   - In no second does the far end hear more of its echo than with no
     processing at all (1 dB allowed), nor more than the canceller alone
     left of it (the same call with the gain off): the gain the near
     voice brought up is not applied to the echo, whether the canceller
     has the path or lost it. No block of the echo is taken for the near
     user's voice when they do not speak.
   - From 2 s after the far end starts, every second is at least 40 dB
     down in which the canceller alone (the same call with the gain off)
     has the path, i.e. takes 40 dB: the gain does not spoil it. With
     noise reduction "off" (the canceller alone, with the gain) every
     such second is 40 dB down: the canceller adds no noise of its own
     that the room (digital silence here) does not have. From 2 s after
     a step of the path's gain, or after the echo comes 5 ms later (a
     sound server moving its latency), every second is 40 dB down: the
     canceller has the new path. Nothing but a step of the path's gain
     (no near voice, no music, no later echo) is told the canceller as a
     change of the path. Through a loudspeaker that distorts and a delay
     that wanders the canceller's filter takes far less of the echo, and
     its suppressor let bursts of the rest through: whole seconds 25-35
     dB down, 2 s and more after the step.
   - Music leaves no more than 6 dB louder than it came in, whether
     its notes are held, plucked with rests between them, change fast,
     or come with drums. */
struct UserCall {
	const char *name;
	int near_to;        /* the near user speaks until [s], 0 never */
	int far_from;       /* the far end talks from [s], -1 never */
	int step_at;        /* the loop steps -20 -> 0 dB at [s], -1 never
			       (else 0 dB throughout) */
	double music_dbfs;  /* 0: no music */
	int seconds;
	MusicKind kind = HELD;
	int ns = 1;         /* noise-suppression level: 1 the default, 0
			       "off" (the canceller alone) */
	double loop_db = 0; /* the echo path's gain (after any step) */
	int late_at = -1;   /* the echo comes 5 ms later from [s] on (a
			       sound server moving its latency), -1 never */
	size_t delay = 1920; /* the echo's delay [samples at 48 kHz] */
	double distort = 0;  /* a loudspeaker that distorts: the echo
				through tanh(k x)/k at full scale, 0 none */
	double wander = 0;   /* the echo's delay wanders by this much,
				over and back every 2 s (a sound server
				readjusting its rate) [samples] */
};

/* The echo of far[] at sample i through a path of the call: the delay,
   its wander, the loudspeaker */
double echo_sample(const UserCall &c, const std::vector<int16_t> &far,
		   size_t i)
{
	if (c.wander == 0 && c.distort == 0)
		return i >= c.delay ? far[i - c.delay] : 0;
	/* a fractional delay: windowed sinc over 32 samples */
	const double t = (double)i - (double)c.delay -
		c.wander * sin(2 * M_PI * (double)i / 96000);
	const long k0 = (long)floor(t);
	double acc = 0;
	for (long k = k0 - 15; k <= k0 + 16; k++) {
		if (k < 0 || k >= (long)far.size())
			continue;
		const double x = t - (double)k;
		const double sinc = fabs(x) < 1e-9 ? 1
			: sin(M_PI * x) / (M_PI * x);
		acc += far[k] * sinc * (0.5 + 0.5 * cos(M_PI * x / 16.5));
	}
	if (c.distort > 0)
		acc = 32768 * tanh(c.distort * acc / 32768) / c.distort;
	return acc;
}

const UserCall user_calls[] = {
	{"near speech first", 7, 8, -1, 0, 26},
	{"a path step", 0, 0, 10, 0, 24},
	{"near speech first, then a path step", 7, 8, 16, 0, 30},
	{"near speech first, then a path step in the middle of a phrase, the "
	 "echo 61 ms late", 7, 8, 14, 0, 24, HELD, 1, 0, -1, 2920},
	{"a path step in the middle of a phrase, the echo 61 ms late", 0, 8, 14,
	 0, 24, HELD, 1, 0, -1, 2920},
	{"music at -45 dBFS", 0, -1, -1, -45, 20},
	{"music at -55 dBFS", 0, -1, -1, -55, 20},
	{"plucked notes with rests at -45 dBFS", 0, -1, -1, -45, 20, PLUCKED},
	{"plucked notes with rests at -55 dBFS", 0, -1, -1, -55, 20, PLUCKED},
	{"a fast melody at -45 dBFS", 0, -1, -1, -45, 20, MELODY},
	{"a fast melody at -55 dBFS", 0, -1, -1, -55, 20, MELODY},
	{"drums and a bass line at -45 dBFS", 0, -1, -1, -45, 20, DRUMS},
	{"drums and a bass line at -55 dBFS", 0, -1, -1, -55, 20, DRUMS},
	{"noise reduction off, the far end alone", 0, 0, -1, 0, 12, HELD, 0},
	{"noise reduction off, the far end alone, the loop at -6 dB", 0, 0, -1,
	 0, 12, HELD, 0, -6},
	{"noise reduction off, the far end alone, the loop at -10 dB", 0, 0,
	 -1, 0, 12, HELD, 0, -10},
	{"noise reduction off, near speech first", 7, 8, -1, 0, 20, HELD, 0},
	{"near speech first, then the echo 5 ms later", 7, 8, -1, 0, 24, HELD, 1,
	 0, 14},
	{"near speech first, then a path step, through a loudspeaker that "
	 "distorts and a delay that wanders", 7, 8, 14, 0, 24, HELD, 1, 0, -1,
	 2920, 3, 3},
};

TEST_F(Echo, CallsAsUsersMakeThemNeverRaiseTheEchoOrTheMusic)
{
	for (const UserCall &c : user_calls) {
		SCOPED_TRACE(c.name);
		const size_t n = 48000 * (size_t)c.seconds;
		std::vector<int16_t> far(n, 0), mic(n, 0);
		if (c.far_from >= 0) {
			auto talk = synth::speech(48000, n, 4);
			for (size_t i = 48000 * (size_t)c.far_from; i < n; i++)
				far[i] = talk[i];
		}
		const double loop = pow(10, c.loop_db / 20);
		for (size_t i = c.delay + 240; i < n; i++) {
			const bool low = c.step_at >= 0 &&
				i < 48000 * (size_t)c.step_at;
			const bool late = c.late_at >= 0 &&
				i >= 48000 * (size_t)c.late_at;
			const int16_t e = late ? far[i - c.delay - 240]
				: (int16_t)std::max(-32768.0, std::min(32767.0,
					echo_sample(c, far, i)));
			mic[i] = (int16_t)(low ? e / 10 : e * loop);
		}
		if (c.near_to > 0) {
			auto voice = synth::speech(48000, n, 5);
			for (size_t i = 0; i < 48000 * (size_t)c.near_to; i++)
				mic[i] = (int16_t)(mic[i] + voice[i] / 20);
		}
		if (c.music_dbfs != 0) {
			auto room = music(n, c.music_dbfs, c.kind);
			for (size_t i = 0; i < n; i++)
				mic[i] = (int16_t)(mic[i] + room[i]);
		}
		const auto in = per_second(mic);

		echo_set_levels(c.ns, false);
		make(true, true, true);
		const auto alone = per_second(run(mic, 960, 48000, 1, &far));
		a = (struct audio *)mem_deref(a);

		echo_set_levels(c.ns, true);
		make(true, true, true);
		const auto got = per_second(run(mic, 960, 48000, 1, &far));
		struct odict *o = stats();
		const int64_t voice_pct = stat(o, "agc_voice_pct");
		const int64_t changes = stat(o, "path_changes");
		mem_deref(o);
		printf("%s: the canceller told of %d changes of the path\n",
		       c.name, (int)changes);
		/* the near user talking, music, the far end alone: none of
		   it is a change of the echo path's gain */
		if (c.step_at < 0) {
			EXPECT_EQ(0, changes);
		}
		a = (struct audio *)mem_deref(a);

		if (c.near_to > 0) {
			/* the quiet near voice was raised: the gain was up
			   when the far end began */
			const size_t k = (size_t)c.near_to - 1;
			printf("%s: near voice at %zu s %.1f dB in, %.1f out\n",
			       c.name, k, in[k], got[k]);
			EXPECT_GT(got[k], in[k] + 10);
		}
		else if (c.music_dbfs != 0 && c.kind == DRUMS) {
			/* a kick drum's pitch glides as a voice's does and
			   some of its blocks pass for voice; what matters is
			   that the beat is not raised (below) */
			printf("%s: agc_voice_pct %d\n", c.name,
			       (int)voice_pct);
		}
		else {
			EXPECT_EQ(0, voice_pct);
		}

		for (size_t k = 0; k < got.size(); k++) {
			if (c.music_dbfs != 0) {
				printf("%s: %zu s: %.1f dB in, %.1f out\n",
				       c.name, k, in[k], got[k]);
				if (k >= 1) {
					EXPECT_LE(got[k], in[k] + 6.0)
						<< "at " << k << " s";
				}
				continue;
			}
			if ((int)k < c.far_from)
				continue;
			printf("%s: %zu s: echo %.1f dB down, %.1f with the "
			       "canceller alone\n", c.name, k, in[k] - got[k],
			       in[k] - alone[k]);
			EXPECT_LE(got[k], in[k] + 1.0) << "at " << k << " s";
			/* under one step of the samples (0 dB here) a second
			   holds rounding only: two calls' differ by chance */
			EXPECT_LE(got[k], std::max(alone[k], 0.0) + 1.0)
				<< "at " << k << " s";
			/* with noise reduction "off" the canceller must take
			   the echo 40 dB down by itself, and 2 s after a step
			   of the path it has the new one: no such second may
			   keep more of it */
			const bool regained =
				(c.step_at >= 0 && (int)k >= c.step_at + 2) ||
				(c.late_at >= 0 && (int)k >= c.late_at + 2);
			if ((int)k >= c.far_from + 2 &&
			    (c.ns == 0 || regained || in[k] - alone[k] >= 40)) {
				EXPECT_GE(in[k] - got[k], 40.0)
					<< "at " << k << " s";
			}
		}
	}
}


/* Music in the room for a whole call, nobody talking, the far end silent,
   with the defaults (noise suppression moderate, gain on): the call
   benchmark's tracks note for note, 90 s each, and its drums under a
   bass line at -55 dBFS for 180 s. No second with music in it leaves more
   than 6 dB louder than it came in. Those drums left 2-4 dB quieter for
   20 s, then climbed, 6 dB over at 90 s and 16 dB from 150 s on: a kick
   drum's gliding pitch passed for a voice now and then, and each time
   the gain rose a little more. */
TEST_F(Echo, MusicStaysAsLoudAsItCameForAWholeCall)
{
	const char *names[] = {"held chords", "plucked notes", "a fast melody",
			       "drums and a bass line"};
	struct Track {
		MusicKind kind;
		double dbfs;
		int seconds;
	};
	const Track tracks[] = {
		{HELD, -45, 90}, {HELD, -55, 90}, {PLUCKED, -45, 90},
		{PLUCKED, -55, 90}, {MELODY, -45, 90}, {MELODY, -55, 90},
		{DRUMS, -45, 90}, {DRUMS, -55, 180},
	};
	for (const Track &t : tracks) {
		SCOPED_TRACE(names[t.kind]);
		SCOPED_TRACE(t.dbfs);
		const size_t n = 48000 * (size_t)t.seconds;
		const std::vector<int16_t> silent(n, 0);
		const auto mic = music(n, t.dbfs, t.kind, 3, true);
		const auto in = per_second(mic);
		echo_set_levels(1, true);
		make(true, true, true);
		const auto got = per_second(run(mic, 960, 48000, 1, &silent));
		struct odict *o = stats();
		const int64_t voice_pct = stat(o, "agc_voice_pct");
		mem_deref(o);
		a = (struct audio *)mem_deref(a);

		/* the track's level re 1 LSB; a second of rests alone (the
		   plucked notes) holds only their decay */
		const double level = t.dbfs + 20 * log10(32768.0);
		double worst = -100;
		size_t at = 0;
		for (size_t k = 1; k < got.size(); k++) {
			if (in[k] < level - 20)
				continue;
			if (got[k] - in[k] > worst) {
				worst = got[k] - in[k];
				at = k;
			}
			EXPECT_LE(got[k], in[k] + 6.0) << "at " << k << " s";
		}
		printf("%s at %.0f dBFS, %d s: at most %+.1f dB against what "
		       "came in (at %zu s), at 20 s %+.1f, at 89 s %+.1f, at "
		       "the end %+.1f, agc_voice_pct %d\n", names[t.kind],
		       t.dbfs, t.seconds, worst, at, got[20] - in[20],
		       got[89] - in[89], got.back() - in.back(),
		       (int)voice_pct);
	}
}

/* The library's canceller and noise suppression alone, with none of the
   glue's stages after them: what a near voice must keep at least. The
   canceller as the glue configures it (no hysteresis on its delay). */
std::vector<int16_t> library_alone(const std::vector<int16_t> &mic,
				   const std::vector<int16_t> &far, int ns)
{
	webrtc::EchoCanceller3Config ec;
	ec.delay.hysteresis_limit_blocks = 0;
	webrtc::AudioProcessingBuilder b;
	b.SetEchoControlFactory(
		std::make_unique<webrtc::EchoCanceller3Factory>(ec));
	rtc::scoped_refptr<webrtc::AudioProcessing> apm = b.Create();
	webrtc::AudioProcessing::Config c;
	c.pipeline.maximum_internal_processing_rate = 32000;
	c.high_pass_filter.enabled = false;
	c.echo_canceller.enabled = true;
	c.echo_canceller.enforce_high_pass_filtering = false;
	c.noise_suppression.enabled = ns != 0;
	c.noise_suppression.level = ns >= 2
		? webrtc::AudioProcessing::Config::NoiseSuppression::kHigh
		: webrtc::AudioProcessing::Config::NoiseSuppression::kModerate;
	apm->ApplyConfig(c);
	const webrtc::StreamConfig sc(48000, 1);
	std::vector<int16_t> out = mic, r(480);
	for (size_t off = 0; off + 480 <= mic.size(); off += 480) {
		std::copy(far.begin() + off, far.begin() + off + 480,
			  r.begin());
		apm->ProcessReverseStream(r.data(), sc, sc, r.data());
		apm->set_stream_delay_ms(40);
		apm->ProcessStream(&out[off], sc, sc, &out[off]);
	}
	return out;
}

/* How far down a near voice is in a window of an output: the share of
   the reference (the voice processed with no far end) in it [dB, 40 for
   nothing of it] */
double voice_down(const std::vector<int16_t> &ref,
		  const std::vector<int16_t> &out, size_t off, size_t w)
{
	double rr = 0, ro = 0;
	for (size_t i = off; i < off + w && i < ref.size(); i++) {
		rr += (double)ref[i] * ref[i];
		ro += (double)ref[i] * out[i];
	}
	const double g = rr > 0 ? ro / rr : 0;
	return g > 0.01 ? -20 * log10(g) : 40;
}

/* Scale v so that its active 10 ms blocks (within 30 dB of its loudest)
   have the level dbfs on average */
void scale_active(std::vector<int16_t> &v, double dbfs)
{
	std::vector<double> blk;
	for (size_t off = 0; off + 480 <= v.size(); off += 480)
		blk.push_back(energy_db(&v[off], 480));
	const double top = *std::max_element(blk.begin(), blk.end());
	double sum = 0;
	int k = 0;
	for (double b : blk)
		if (b > top - 30) {
			sum += pow(10, b / 10);
			k++;
		}
	const double now = 10 * log10(sum / k) - 20 * log10(32768.0);
	const double g = pow(10, (dbfs - now) / 20);
	for (auto &x : v)
		x = (int16_t)std::max(-32768.0, std::min(32767.0, x * g));
}

/* The near user starts phrases while the far end talks on: does each
   keep at least what the library's canceller leaves of it? */
struct NearPhrases {
	const char *name;
	double near_dbfs;   /* the phrases' active level */
	double echo_dbfs;   /* the echo's active level in the microphone */
	int step_at;        /* the loop steps -20 -> 0 dB at [s], -1 never */
	size_t delay;       /* the echo's delay [samples at 48 kHz] */
	double distort, wander;  /* as in UserCall */
	int starts_lost;    /* first 100 ms the glue may lose at most, -1
			       no bound beyond the canceller's */
};

const NearPhrases near_phrases[] = {
	{"phrases started over the far end's talk", -28, -25, -1, 1920, 0, 0,
	 -1},
	{"phrases under the echo's level", -32, -25, -1, 1920, 0, 0, -1},
	{"a quiet talker", -40, -25, -1, 1920, 0, 0, -1},
	{"a path step while the near user talks", -28, -25, 11, 1920, 0, 0,
	 -1},
	/* the glue finds the step while the far end talks alone and its
	   filter's output judges nothing for some 8 s after: the phrase
	   started 6 s after the step goes by the microphone's level, and its
	   first 100 ms is held (40 dB down against the canceller's 12-15);
	   its first 300 ms and the whole phrase keep what the canceller
	   leaves within the bounds below */
	{"a path step between phrases", -28, -25, 5, 1920, 0, 0, -1},
	/* a filter that takes little of the echo (a delay that wanders, a
	   loudspeaker that distorts): the suppressor holds some starts
	   27-36 dB down until it finds the near user dominant, and the
	   canceller alone loses 1-2 of 8 with noise suppression on; where
	   the filter's output and the microphone both hear the start, the
	   glue lets the filter's output stand in and loses none (it held
	   them 31-36 dB down with the canceller) */
	{"a voice at the echo's level, the delay wandering", -26, -26, -1,
	 1920, 0, 3, 0},
	{"a voice over the echo, the loudspeaker distorting", -24, -28, -1,
	 1920, 3, 0, 0},
};

/* Eight phrases of 1.6 s, 4 s apart from 3 s on, over far-end talk from
   the start (the echo 40 ms late): per phrase, how far down its first
   100 ms, first 300 ms and the whole phrase leave, with the glue (noise
   suppression as the user set it, the gain off so that the two compare)
   and with the library's canceller alone. The glue's hold on what the
   canceller lets through of the echo took the near voice too wherever it
   was not 3 dB over the echo's expected level: the first syllables of a
   phrase (4-7 of 8 starts lost where the canceller loses 1-4), whole
   softer phrases, a quiet talker (24 dB down against 12). */
TEST_F(Echo, NearPhrasesOverTheFarEndKeepWhatTheCancellerLeavesThem)
{
	const size_t phrases = 8, len = 48000 * 16 / 10;
	const size_t n = 48000 * (3 + 4 * phrases);
	for (const NearPhrases &c : near_phrases) {
		SCOPED_TRACE(c.name);
		auto far = synth::speech(48000, n, 4);
		UserCall path = {"", 0, 0, -1, 0, 0};
		path.delay = c.delay;
		path.distort = c.distort;
		path.wander = c.wander;
		std::vector<double> e(n, 0);
		for (size_t i = c.delay + 16; i < n; i++)
			e[i] = echo_sample(path, far, i);
		/* the echo's active level as asked (after a step: before it
		   20 dB under) */
		std::vector<int16_t> echo(n);
		for (size_t i = 0; i < n; i++)
			echo[i] = (int16_t)std::max(-32768.0,
						    std::min(32767.0, e[i]));
		scale_active(echo, c.echo_dbfs);
		if (c.step_at >= 0)
			for (size_t i = 0; i < 48000 * (size_t)c.step_at; i++)
				echo[i] = (int16_t)(echo[i] / 10);
		std::vector<int16_t> near(n, 0);
		std::vector<size_t> starts;
		for (size_t p = 0; p < phrases; p++) {
			auto v = synth::speech(48000, len + 48000, 11 + p);
			/* from its first syllable on */
			size_t on = 0;
			while (on + 480 < v.size() &&
			       energy_db(&v[on], 480) < 60)
				on += 480;
			std::vector<int16_t> ph(v.begin() + on,
						v.begin() + on + len);
			scale_active(ph, c.near_dbfs);
			const size_t at = 48000 * (3 + 4 * p) + 48000 * p / 7;
			std::copy(ph.begin(), ph.end(), near.begin() + at);
			starts.push_back(at);
		}
		std::vector<int16_t> mic(n), silent(n, 0);
		for (size_t i = 0; i < n; i++)
			mic[i] = (int16_t)std::max(-32768, std::min(32767,
				(int)echo[i] + near[i]));

		for (int ns : {0, 1}) {
			SCOPED_TRACE(ns ? "noise suppression moderate"
				     : "noise reduction off");
			const auto ref = library_alone(near, silent, ns);
			const auto lib = library_alone(mic, far, ns);
			echo_set_levels(ns, false);
			make(true, true, true);
			const auto got = run(mic, 960, 48000, 1, &far);
			a = (struct audio *)mem_deref(a);

			int lost100[2] = {0, 0}, lost300[2] = {0, 0};
			int dropped = 0;   /* phrases the canceller keeps
					      (under 15 dB down) lost */
			double whole[2] = {0, 0};
			for (size_t at : starts) {
				const std::vector<int16_t> *o[2] = {&lib, &got};
				for (int k = 0; k < 2; k++) {
					const double d100 =
						voice_down(ref, *o[k], at, 4800);
					const double d300 =
						voice_down(ref, *o[k], at, 14400);
					const double dw =
						voice_down(ref, *o[k], at, len);
					lost100[k] += d100 >= 20;
					lost300[k] += d300 >= 20;
					whole[k] += dw / phrases;
					if (k == 1 && dw >= 20 &&
					    voice_down(ref, lib, at, len) < 15)
						dropped++;
					if (k == 1)
						printf("%s, ns %d: phrase at "
						       "%.1f s: first 100 ms "
						       "%.1f dB down (alone "
						       "%.1f), 300 ms %.1f "
						       "(%.1f), whole %.1f "
						       "(%.1f)\n", c.name, ns,
						       at / 48000.0, d100,
						       voice_down(ref, lib, at,
								  4800),
						       d300,
						       voice_down(ref, lib, at,
								  14400),
						       dw,
						       voice_down(ref, lib, at,
								  len));
				}
			}
			printf("%s, ns %d: first 100 ms lost %d/%zu (alone "
			       "%d), first 300 ms %d (%d), phrases %.1f dB "
			       "down on average (alone %.1f)\n", c.name, ns,
			       lost100[1], phrases, lost100[0], lost300[1],
			       lost300[0], whole[1], whole[0]);
			/* a start the canceller itself leaves 14-18 dB down
			   may come out just over 20 */
			EXPECT_LE(lost100[1], lost100[0] + 1);
			if (c.starts_lost >= 0)
				EXPECT_LE(lost100[1], c.starts_lost);
			EXPECT_LE(lost300[1], lost300[0]);
			EXPECT_LE(whole[1], whole[0] + 1.0);
			EXPECT_EQ(0, dropped);
		}
	}
}


/* Long double talk: the far end talks throughout, and from 3.5 s on the
   near user talks over it without a pause for ten seconds, 3-6 dB under
   the echo, with the loop's delay as it came or 20 ms shorter from 6 s on
   (a loop-back whose player ran late once). What the glue leaves of the
   near voice, 100 ms at a time, against the library's canceller alone:
   no more than one window in twenty that the canceller keeps (under 15 dB
   down) comes out lost (30 dB down or more). The glue's measure of what
   the canceller's filter takes off the echo alone followed the blocks of
   the near voice down, under the level where it judges anything, and the
   hold on leaks then took the near voice as echo: 8-9 windows in a
   hundred, some as digital silence. */
TEST_F(Echo, LongDoubleTalkKeepsWhatTheCancellerLeavesTheNearVoice)
{
	const size_t n = 48000 * 14, start = 48000 * 7 / 2;
	const auto far = synth::speech(48000, n, 3);
	const auto voice = synth::speech(48000, n - start, 7);
	const std::vector<int16_t> silent(n, 0);
	const struct {
		const char *name;
		double near;        /* the near voice's scale */
		size_t step;        /* the delay steps at [samples], 0 never */
	} rows[] = {
		{"6 dB under the echo", 0.25, 0},
		{"3 dB under the echo", 0.35, 0},
		{"3 dB under the echo, the delay 20 ms shorter at 6 s", 0.35,
		 48000 * 6},
	};
	for (const auto &r : rows) {
		std::vector<int16_t> near(n, 0), mic(n);
		for (size_t i = 0; i < voice.size(); i++)
			near[start + i] = (int16_t)(voice[i] * r.near);
		for (size_t i = 0; i < n; i++) {
			/* the echo 56 ms late, half as loud as the far end */
			const size_t d = r.step && i >= r.step ? 1728 : 2688;
			const int e = i >= d ? far[i - d] / 2 : 0;
			mic[i] = (int16_t)std::max(-32768, std::min(32767,
				e + near[i]));
		}
		for (int ns : {0, 1}) {
			SCOPED_TRACE(std::string(r.name) +
				     (ns ? ", noise suppression moderate"
				      : ", noise reduction off"));
			const auto ref = library_alone(near, silent, ns);
			const auto lib = library_alone(mic, far, ns);
			echo_set_levels(ns, false);
			make(true, ns > 0, false);
			const auto got = run(mic, 960, 48000, 1, &far);
			a = (struct audio *)mem_deref(a);
			int windows = 0, lost = 0;
			std::string where;
			for (size_t off = start; off + 4800 <= n; off += 4800) {
				if (energy_db(&ref[off], 4800) < 50)
					continue;
				windows++;
				const double kept = voice_down(ref, lib, off,
							       4800);
				const double left = voice_down(ref, got, off,
							       4800);
				if (kept < 15 && left >= 30) {
					lost++;
					char b[48];
					snprintf(b, sizeof(b), "%.1f s (%.0f "
						 "against %.0f) ", off / 48000.0,
						 left, kept);
					where += b;
				}
			}
			printf("%s, ns %d: %d of %d windows lost that the "
			       "canceller keeps: %s\n", r.name, ns, lost,
			       windows, where.c_str());
			EXPECT_GT(windows, 80);
			EXPECT_LE(lost * 20, windows) << where;
		}
	}

	/* ... and where nobody talks near the loop, the hold still holds: the
	   far end alone, the delay 20 ms shorter at 6 s (the filter loses the
	   path for seconds, and its blocks now count as the near user's
	   until it has the path again): no second of the echo comes back
	   louder than the canceller alone leaves it, with the defaults
	   (where that is 40 dB down or more, 40 dB down) */
	std::vector<int16_t> mic(n);
	for (size_t i = 0; i < n; i++) {
		const size_t d = i >= 48000 * 6 ? 1728 : 2688;
		mic[i] = i >= d ? far[i - d] / 2 : 0;
	}
	for (int ns : {0, 1}) {
		SCOPED_TRACE(ns ? "the far end alone, noise suppression moderate"
			     : "the far end alone, noise reduction off");
		const auto lib = library_alone(mic, far, ns);
		echo_set_levels(ns, true);
		make(true, ns > 0, true);
		const auto got = run(mic, 960, 48000, 1, &far);
		a = (struct audio *)mem_deref(a);
		std::string all;
		for (size_t off = 48000; off + 48000 <= n; off += 48000) {
			const double in = energy_db(&mic[off], 48000);
			const double down = in - energy_db(&got[off], 48000);
			const double alone = in - energy_db(&lib[off], 48000);
			char b[32];
			snprintf(b, sizeof(b), "%.0f/%.0f ", down, alone);
			all += b;
			EXPECT_GE(down, std::min(alone, 40.0) - 1) << all;
		}
		printf("the far end alone, ns %d, echo down by second (the "
		       "canceller alone): %s\n", ns, all.c_str());
	}
}


/* The echo path steps from -20 to 0 dB while the far end talks (the
   defaults a user gets): from 1.5 s after the step no 100 ms of the echo
   comes back less than 40 dB down, or 30 dB through a loudspeaker that
   distorts and a delay that wanders (whose seconds are judged at 40 dB by
   the calls above). The microphone over the old path's echo passed for
   the near user and kept the glue's hold on the canceller's bursts off
   for a second after the step was found: bursts of 100-300 ms 25-36 dB
   down came through 1.5-1.8 s after it. */
TEST_F(Echo, NoBurstOfTheEchoAfterAStepOfItsPath)
{
	const struct {
		int row;           /* of user_calls */
		double down;       /* each 100 ms at least [dB] */
	} steps[] = {{1, 40}, {18, 30}};
	for (const auto &s : steps) {
		const UserCall &c = user_calls[s.row];
		SCOPED_TRACE(c.name);
		const size_t n = 48000 * (size_t)c.seconds;
		std::vector<int16_t> far(n, 0), mic(n, 0);
		const auto talk = synth::speech(48000, n, 4);
		for (size_t i = 48000 * (size_t)c.far_from; i < n; i++)
			far[i] = talk[i];
		for (size_t i = c.delay + 240; i < n; i++) {
			const double e = std::max(-32768.0, std::min(32767.0,
				echo_sample(c, far, i)));
			mic[i] = (int16_t)(i < 48000 * (size_t)c.step_at
					   ? (int16_t)e / 10 : e);
		}
		if (c.near_to > 0) {
			const auto voice = synth::speech(48000, n, 5);
			for (size_t i = 0; i < 48000 * (size_t)c.near_to; i++)
				mic[i] = (int16_t)(mic[i] + voice[i] / 20);
		}
		echo_set_levels(1, true);
		make(true, true, true);
		const auto out = run(mic, 960, 48000, 1, &far);
		a = (struct audio *)mem_deref(a);

		double worst = 200;
		size_t at = 0;
		for (size_t off = 48000 * (size_t)c.step_at + 72000;
		     off + 4800 <= n; off += 2400) {
			const double in = energy_db(&mic[off], 4800);
			if (in < 50)   /* the far end's pauses */
				continue;
			const double down = in - energy_db(&out[off], 4800);
			if (down < worst) {
				worst = down;
				at = off;
			}
			EXPECT_GE(down, s.down) << "at " << off / 48 << " ms";
		}
		printf("%s: from 1.5 s after the step, 100 ms at worst %.1f dB "
		       "down (at %.2f s)\n", c.name, worst, at / 48000.0);
	}
}

/* A call whose threads a busy machine serves late. Frames of 20 ms, the
   far end's given before each microphone frame as the two threads take
   turns, except:
   - the player is late from frame `at` for `late` frames: those come in
     one burst before microphone frame at + late. The sound server had
     `buffered` frames queued; it played silence for the rest of the wait
     and dropped the late frames' audio (due in the past when they came);
   - the source is late instead (`src_late`): its frames wait and come in
     one burst, while the far end's go on;
   - the loudspeaker runs on a slower clock of its own: every `slip`
     frames the player is asked for none, and the speaker plays its last
     frame once more (the echo one frame later from there on).
   `stamped`: the frames carry their times as a sound server's callbacks
   give them. The microphone hears what was played 40 ms later, 6 dB
   down, plus `near`. */
struct LateCall {
	size_t at = 300, late = 0, buffered = 2;
	bool src_late = false, stamped = true;
	size_t slip = 0;
	size_t stop_at = 0, stop = 0;  /* the player stopped (a device
					  switched) for `stop` frames */
};

std::vector<int16_t> late_call_run(Echo &t, const LateCall &c,
				   const std::vector<int16_t> &far,
				   const std::vector<int16_t> &near,
				   std::vector<int16_t> *mic_out = nullptr)
{
	const size_t fr = 960, n = far.size(), nf = n / fr;
	/* for each microphone frame, the far end's frame the loudspeaker
	   played (-1 silence) and the one the player gives (-1 none) */
	std::vector<long> played(nf), given(nf);
	for (size_t k = 0, g = 0; k < nf; k++) {
		const bool slipped = c.slip && k && k % c.slip == 0;
		const bool lost = !c.src_late && k >= c.at + c.buffered &&
			k < c.at + c.late;
		const bool stopped = c.stop && k >= c.stop_at &&
			k < c.stop_at + c.stop;
		played[k] = lost || stopped ? -1 : slipped ? (long)g - 1
			: (long)g;
		given[k] = slipped || stopped ? -1 : (long)g;
		if (!slipped && !stopped)
			g++;
	}
	std::vector<int16_t> mic(n, 0);
	for (size_t i = 1920; i < n; i++) {
		const size_t j = i - 1920;
		const long f = played[j / fr];
		const int e = f < 0 ? 0 : far[(size_t)f * fr + j % fr] / 2;
		mic[i] = (int16_t)std::max(-32768, std::min(32767, e +
							      near[i]));
	}
	if (mic_out)
		*mic_out = mic;

	std::vector<int16_t> out(mic);
	auto give = [&](size_t k, uint64_t now_us) {
		if (given[k] < 0)
			return;
		std::vector<int16_t> f(far.begin() + given[k] * fr,
				       far.begin() + given[k] * fr + fr);
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, f.data(), fr, 48000, 1);
		af.timestamp = c.stamped ? now_us : 0;
		echo_render(t.st(), &af);
	};
	auto take = [&](size_t k) {
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, &out[k * fr], fr, 48000, 1);
		echo_capture(t.st(), &af);
	};
	const size_t end = c.at + c.late;
	for (size_t k = 0; k < nf; k++) {
		/* the player's callbacks come on the loudspeaker's clock */
		const uint64_t now = 1000000 + (c.slip && given[k] >= 0
			? (uint64_t)given[k] * 20000 * c.slip / (c.slip - 1)
			: k * 20000);
		const bool waiting = c.late && k >= c.at && k < end;
		if (c.src_late) {
			give(k, now);
			if (!waiting)
				for (size_t j = k == end ? c.at : k; j <= k; j++)
					take(j);
			continue;
		}
		if (!waiting)
			for (size_t j = k == end ? c.at : k; j <= k; j++)
				give(j, now);
		take(k);
	}
	return out;
}

/* How far down the echo is in each half second from `from` on where
   the far end talks [dB], and the least of them */
double least_down(const std::vector<int16_t> &mic,
		  const std::vector<int16_t> &out, size_t from,
		  size_t to, std::string *all)
{
	double least = 200;
	for (size_t off = from; off + 24000 <= to; off += 24000) {
		const double in = energy_db(&mic[off], 24000);
		const double d = in - energy_db(&out[off], 24000);
		char b[32];
		snprintf(b, sizeof(b), "%.1f ", d);
		*all += b;
		if (in >= 50)
			least = std::min(least, d);
	}
	return least;
}

/* The player late on a busy machine: the canceller was given no far-end
   block for microphone blocks that came meanwhile and restarted its
   search for the echo's delay, and the echo came back for 2-3 s, up to
   as loud as unprocessed (0.4-10 dB down over a late 100 ms). Whatever
   the delay and whether the sound server dropped the late audio, the
   echo stays down from half a second after the wait on, and in the half
   second of the wait it is well down where the speaker played silence
   meanwhile (where it played on, the canceller was given silence for what
   it played: that half second is not judged). */
TEST_F(Echo, ALatePlayerLeavesTheEchoDown)
{
	const size_t n = 48000 * 12;
	const auto far = synth::speech(48000, n, 4);
	const std::vector<int16_t> silent(n, 0);
	const struct {
		size_t late, buffered;
		bool stamped;
		size_t at;
		size_t stop = 0;
	} rows[] = {
		{2, 1, true, 300},   /* 40 ms, 20 of them silence */
		{5, 2, true, 300},   /* 100 ms, 60 silence */
		{8, 2, true, 300},   /* 160 ms */
		{5, 2, false, 300},  /* a driver that gives no times */
		{5, 5, true, 300},   /* a deep buffer: the speaker played on */
		{5, 2, true, 60},    /* 1.2 s into the call */
		{5, 2, true, 400, 50}, /* after the player stopped for 1 s
					  at 2 s (an output switched) */
	};
	for (int ns : {0, 1}) {
		for (const auto &r : rows) {
			char name[128];
			snprintf(name, sizeof(name), "late %zu ms at %.1f s, "
				 "%zu ms queued%s%s, noise suppression %s",
				 r.late * 20, r.at * 0.02, r.buffered * 20,
				 r.stamped ? "" : ", no times",
				 r.stop ? ", stopped 1 s before" : "",
				 ns ? "on" : "off");
			SCOPED_TRACE(name);
			LateCall c;
			c.late = r.late;
			c.buffered = r.buffered;
			c.stamped = r.stamped;
			c.at = r.at;
			c.stop_at = 100;
			c.stop = r.stop;
			echo_set_levels(ns, true);
			make(true, ns > 0, true);
			std::vector<int16_t> mic;
			const auto out = late_call_run(*this, c, far, silent,
						       &mic);
			a = (struct audio *)mem_deref(a);

			const size_t at = c.at * 960;
			std::string all;
			const double wait = least_down(mic, out, at, at + 24000,
						       &all);
			const double after = least_down(mic, out, at + 24000,
							n, &all);
			printf("%s: %s\n", name, all.c_str());
			if (r.buffered < r.late)
				EXPECT_GE(wait, 20) << all;
			EXPECT_GE(after, 35) << all;
		}
	}
}

/* What is not late is left as the threads gave it: a source that is
   late (its frames wait while the far end's go on) and a loudspeaker on a
   clock of its own leave no far-end block out, and the echo as far down
   as in a call where nothing was late; a near voice that starts right
   after the player's wait loses no more than the same voice over a call
   where nothing was late. */
TEST_F(Echo, WhatIsNotLateIsLeftAsItCame)
{
	const size_t n = 48000 * 12;
	const auto far = synth::speech(48000, n, 4);
	const std::vector<int16_t> silent(n, 0);
	echo_set_levels(1, true);

	make(true, true, true);
	std::vector<int16_t> mic;
	const auto plain = late_call_run(*this, LateCall(), far, silent, &mic);
	a = (struct audio *)mem_deref(a);
	std::string all;
	const double plain_down = least_down(mic, plain, 48000 * 3, n, &all);

	const struct {
		const char *name;
		bool src_late;
		size_t late, slip;
	} rows[] = {
		{"the source late 100 ms", true, 5, 0},
		{"the source late 160 ms", true, 8, 0},
		{"the loudspeaker 0.5 % slow", false, 0, 200},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		LateCall c;
		c.src_late = r.src_late;
		c.late = r.late;
		c.slip = r.slip;
		make(true, true, true);
		const auto out = late_call_run(*this, c, far, silent, &mic);
		struct odict *o = stats();
		EXPECT_EQ(0, stat(o, "ren_dropped"));
		/* the source's wait is no player's; the drift is made up
		   with silence, never with a block of the far end's */
		if (r.src_late)
			EXPECT_EQ(0, stat(o, "ren_filled"));
		else
			EXPECT_GT(stat(o, "ren_filled"), 0);
		mem_deref(o);
		a = (struct audio *)mem_deref(a);
		/* the second after each slip of the loudspeaker's clock
		   is the library's own (it rides out one frame) */
		double down = 200;
		all.clear();
		for (size_t off = 48000 * 3; off + 24000 <= n; off += 24000) {
			if (r.slip && off % (r.slip * 960) < 48000)
				continue;
			down = std::min(down, least_down(mic, out, off,
							 off + 24000, &all));
		}
		printf("%s: %s (nothing late: at least %.1f)\n", r.name,
		       all.c_str(), plain_down);
		EXPECT_GE(down, std::min(plain_down, 40.0) - 5) << all;
	}

	/* B's user starts a phrase 0.3 s after the player's wait of 100 ms,
	   against the same phrase over a call where nothing was late */
	const size_t start = 300 * 960 + 5 * 960 + 14400;
	const auto voice = synth::speech(48000, n - start, 7);
	std::vector<int16_t> near(n, 0);
	for (size_t i = 0; i < voice.size(); i++)
		near[start + i] = (int16_t)(voice[i] / 2);
	make(true, false, false);
	const auto alone = run(near, 960, 48000, 1, &silent);
	a = (struct audio *)mem_deref(a);
	double kept[2];
	for (int late : {0, 1}) {
		LateCall c;
		c.late = late ? 5 : 0;
		make(true, false, false);
		const auto out = late_call_run(*this, c, far, near);
		a = (struct audio *)mem_deref(a);
		kept[late] = near_voice_down(alone, out, start);
	}
	printf("a phrase 0.3 s after the wait: %.2f dB down on average "
	       "(nothing late: %.2f)\n", kept[1], kept[0]);
	EXPECT_LE(kept[1], kept[0] + 3);
}

/* WebRTC comes as one archive with its video codecs, capture and
   transport: the core takes its audio processing alone, so none of the
   libraries those others need is loaded with it */
TEST(EchoLink, TheAudioProcessingBringsNoVideoOrTransportLibraries)
{
	std::ifstream maps("/proc/self/maps");
	ASSERT_TRUE(maps.good());
	std::string text((std::istreambuf_iterator<char>(maps)),
			 std::istreambuf_iterator<char>());
	for (const char *lib : {"libavcodec", "libavformat", "libswscale",
				"libswresample", "libvpx", "libjpeg",
				"libXcomposite", "libXdamage", "libXtst",
				"libXrandr", "libprotobuf", "libsrtp2",
				"libgio-2.0"})
		EXPECT_EQ(std::string::npos, text.find(lib)) << lib;
}

}
