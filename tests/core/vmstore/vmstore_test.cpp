/**
 * @file vmstore_test.cpp  Visual voicemail in the core's thread model: the
 * value rules of the commands, the draft filter against a double-precision
 * reference, the WAV import table, and the recorder fed frame by frame
 * through a test audio source ("vmtest")
 *
 * Provisioning is not active here: a command that passes its checks is
 * refused with "not_active", one that does not with its own code.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <fstream>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "audio/audrv.h"
#include "module_fixture.h"
#include "vmstore/vmstore.h"


/* --- the test source: the test thread plays the audio thread --- */

static struct {
	// The recorder's handlers and their argument, as given on opening. The tests call them
	// directly, in place of an audio driver.
	ausrc_read_h *rh;
	ausrc_error_h *errh;
	void *arg;
	// True from the allocation until the destructor runs, so a test can see whether the recorder
	// has let go of the source.
	bool open;
} tsrc;

static void tsrc_destructor(void *arg)
{
	(void)arg;
	tsrc.open = false;
}

// Accepts only 48 kHz mono S16LE, so a recorder that asks for anything else fails to start. The
// state is a single byte that nobody reads: it exists for its destructor.
static int tsrc_alloc(struct ausrc_st **stp, const struct ausrc *as,
		      struct ausrc_prm *prm, const char *device,
		      ausrc_read_h *rh, ausrc_error_h *errh, void *arg)
{
	(void)as;
	(void)device;

	if (prm->srate != 48000 || prm->ch != 1 || prm->fmt != AUFMT_S16LE)
		return EINVAL;

	*stp = (struct ausrc_st *)mem_zalloc(1, tsrc_destructor);
	if (!*stp)
		return ENOMEM;
	tsrc.rh = rh;
	tsrc.errh = errh;
	tsrc.arg = arg;
	tsrc.open = true;
	return 0;
}

// sampc counts the samples of all channels together: a stereo frame of 20 ms has 1920. The handler
// runs within this call, on the test's own thread.
static void feed(const int16_t *v, size_t sampc, uint8_t ch = 1,
		 enum aufmt fmt = AUFMT_S16LE)
{
	struct auframe af;

	auframe_init(&af, fmt, (void *)v, sampc, 48000, ch);
	tsrc.rh(&af, tsrc.arg);
}


/* --- signals and WAV files --- */

/* A voice-like tone: two partials under a slow swell */
static int16_t voice(size_t i, uint32_t rate, double amp = 9000)
{
	const double t = (double)i / rate;

	// The swell stays between 0.2 and 1 and the partials add up to at most 1, so the result never
	// exceeds amp and 30000 still fits in 16 bits.
	return (int16_t)(amp * (0.6 + 0.4 * sin(2 * M_PI * 3 * t)) *
			 (0.7 * sin(2 * M_PI * 440 * t) +
			  0.3 * sin(2 * M_PI * 1250 * t)));
}

/* silence, voice, silence [s] */
static std::vector<int16_t> speech(uint32_t rate, double pre, double len,
				   double post, double amp = 9000)
{
	std::vector<int16_t> v((size_t)((pre + len + post) * rate));
	// Voice fills [a, b) and the rest stays zero. With 8000 Hz and 0.5, 1.0, 0.5 s that is 4000 to
	// 11999 of 16000 samples.
	const size_t a = (size_t)(pre * rate), b = (size_t)((pre + len) * rate);

	for (size_t i = a; i < b && i < v.size(); i++)
		v[i] = voice(i, rate, amp);
	return v;
}

// Header fields of a test file. They are written as given and need not agree with the data, which
// is how the bad files are made.
struct WavSpec {
	uint32_t rate = 8000;
	uint16_t ch = 1;
	uint16_t bits = 16;
	uint16_t format = 1;
	long data_len = -1;    /* claimed; -1: the real length */
	size_t cut = 0;        /* bytes cut off the end of the file */
};

static std::string wav_bytes(const WavSpec &s, const std::string &data)
{
	std::string h;
	auto u32 = [&h](uint32_t v) {
		for (int i = 0; i < 4; i++)
			h += (char)(v >> (8 * i));
	};
	auto u16 = [&h](uint16_t v) {
		h += (char)v;
		h += (char)(v >> 8);
	};
	// A claimed length goes into the header only; the data itself is added in full.
	const uint32_t dlen = s.data_len < 0 ? (uint32_t)data.size()
					     : (uint32_t)s.data_len;

	h = "RIFF";
	u32(36 + dlen);
	h += "WAVEfmt ";
	u32(16);
	u16(s.format);
	u16(s.ch);
	u32(s.rate);
	u32(s.rate * s.ch * s.bits / 8);
	u16((uint16_t)(s.ch * s.bits / 8));
	u16(s.bits);
	h += "data";
	u32(dlen);
	h += data;
	// The header has 44 bytes, so a cut longer than the data reaches into it.
	return h.substr(0, h.size() - s.cut);
}

static std::string pcm(const std::vector<int16_t> &v)
{
	// The length is passed because silent samples are zero bytes, which would end a C string.
	return std::string((const char *)v.data(), v.size() * 2);
}


/* --- the draft filter, written out from its definition --- */

static std::vector<int16_t> reference(const std::vector<int16_t> &x,
				      uint32_t rate)
{
	// Blocks of 20 ms and margins of 150 ms: 160 and 1200 samples at 8000 Hz, 882 and 6615 at
	// 44100 Hz.
	const size_t blk = rate / 50, margin = rate * 15 / 100;
	size_t s = SIZE_MAX, e = 0;
	double h[63], sum = 0, peak = 0;

	// Only whole blocks are measured; a shorter rest at the end is never voice.
	for (size_t b = 0; b + blk <= x.size(); b += blk) {
		double sq = 0;
		for (size_t i = 0; i < blk; i++)
			sq += (double)x[b + i] * x[b + i];
		// A block is voiced when its RMS is above the threshold. s is set once and e moves with
		// every voiced block, so pauses between words are kept.
		if (sqrt(sq / blk) > 183.5008) {
			if (s == SIZE_MAX)
				s = b;
			e = b + blk;
		}
	}
	if (s == SIZE_MAX)
		return {};
	// Tested first because the subtraction is unsigned and would wrap when the voice starts within
	// the margin.
	const size_t g = s > margin ? s - margin : 0;
	const size_t end = std::min(e + margin, x.size());

	// Low-pass of 63 taps with its cutoff at 3400 Hz, below half of the 8000 Hz output rate: a
	// sinc under a Hamming window. The middle tap takes the limit 2f, as the formula would be 0/0
	// there.
	for (int i = 0; i < 63; i++) {
		const int m = i - 31;
		const double f = 3400.0 / rate;
		h[i] = (m == 0 ? 2 * f : sin(2 * M_PI * f * m) / (M_PI * m)) *
			(0.54 - 0.46 * cos(2 * M_PI * i / 62));
		sum += h[i];
	}
	// With a tap sum of 1 the filter leaves a steady level unchanged.
	for (double &t : h)
		t /= sum;

	// Input samples per output sample: 1 at 8000 Hz, 5.5125 at 44100 Hz, 6 at 48000 Hz.
	const double q = rate / 8000.0;
	// 960000 samples are two minutes at 8000 Hz.
	const size_t n = std::min((size_t)((end - g) / q), (size_t)960000);
	std::vector<double> y(n);
	for (size_t j = 0; j < n; j++) {
		// The position is rounded down and not interpolated: at 44100 Hz, outputs 0, 1 and 2 are
		// centred on g, g + 5 and g + 11.
		const long d = (long)(j * q + g);
		for (int k = 0; k < 63; k++) {
			const long at = d + k - 31;
			// Samples outside the trimmed range count as zero, even where the input has some.
			if (at >= (long)g && at < (long)end)
				y[j] += x[at] * h[k];
		}
		peak = std::max(peak, fabs(y[j]));
	}
	// Brings the peak to 23199.744 but raises by at most 15.85: a peak of 1000 would need 23.2 and
	// gets 15.85. All zeros keep a gain of 1, which avoids a division by zero.
	const double gain = peak > 0 ? std::min(15.85, 23199.744 / peak) : 1;
	std::vector<int16_t> out(n);
	for (size_t j = 0; j < n; j++)
		out[j] = (int16_t)std::max(-32768.0,
					   std::min(32767.0, gain * y[j]));
	return out;
}

// Copies the draft, so that a test can compare it with a later one. Without a draft the result is
// empty.
static std::vector<int16_t> draft()
{
	size_t n = 0;
	const int16_t *d = vmstore_draft(&n);

	return d ? std::vector<int16_t>(d, d + n) : std::vector<int16_t>();
}

// Compares only the length that both have, and gives 0 if one is empty. Sizes must be checked
// separately.
static int max_diff(const std::vector<int16_t> &a,
		    const std::vector<int16_t> &b)
{
	int m = 0;

	for (size_t i = 0; i < a.size() && i < b.size(); i++)
		m = std::max(m, abs(a[i] - b[i]));
	return m;
}


class Vmstore : public StoreModuleTest {
protected:
	void SetUp() override
	{
		StoreModuleTest::SetUp();
		// The test source is registered and chosen in the configuration first, so the recorder
		// opens it instead of a real device.
		ASSERT_EQ(0, ausrc_register(&src, "vmtest", tsrc_alloc, NULL));
		str_ncpy(audio_config()->src_mod, "vmtest",
			 sizeof(audio_config()->src_mod));
		ASSERT_EQ(0, vmstore_init());
	}

	void TearDown() override
	{
		// The base class is torn down while the source is still registered. mem_deref returns
		// NULL, which leaves no stale pointer, and clearing the name ends the choice of the test
		// source.
		StoreModuleTest::TearDown();
		src = (struct ausrc *)mem_deref(src);
		audio_config()->src_mod[0] = '\0';
	}

	void close_module() override { vmstore_close(); }

	/* The command's error code, "ok" when it succeeded; a command
	   answered later is waited for */
	std::string code(const std::string &cmd)
	{
		std::string r = run(cmd);

		// An empty reply means that the answer comes later as a "result" event. Waits up to 500
		// rounds of 10 ms, about 5 s.
		for (int i = 0; i < 500 && r.empty(); i++) {
			spin(10);
			const auto res = events.named("result");
			if (!res.empty())
				r = res.back();
		}
		const size_t at = r.find("\"error\":\"");

		if (r.find("\"ok\":true") != std::string::npos)
			return "ok";
		// The question mark matches no expected code, and the failure message then shows the whole
		// reply.
		if (at == std::string::npos)
			return "?" + r;
		// 9 is the length of "error":" and the code runs up to the next quote.
		return r.substr(at + 9, r.find('"', at + 9) - at - 9);
	}

	// Writes the bytes to a file and imports it through the command, so the file reading is tested
	// too.
	std::string import(const std::string &bytes)
	{
		const std::string path = dir.file("in.wav");

		write_text(path, bytes);
		return code("{\"cmd\":\"voicemail.greeting_import\",\"id\":1,"
			    "\"file\":\"" + path + "\"}");
	}

	/* Let due timers run */
	void spin(int ms = 150)
	{
		// The timer is on the stack: re_main returns when it fires and cancels the loop, and it
		// must be off the timer list before this function returns.
		struct tmr t;

		tmr_init(&t);
		tmr_start(&t, ms, [](void *) { re_cancel(); }, NULL);
		(void)re_main(NULL);
		tmr_cancel(&t);
	}

	std::vector<std::string> recording()
	{
		return events.named("voicemail.recording");
	}

	/* Waits for the end of a recording ("ready" or "error") */
	std::string finished()
	{
		// Returns the first event that is not a progress report, or an empty string after about 5
		// s.
		for (int i = 0; i < 500; i++) {
			for (const auto &e : recording()) {
				if (e.find("\"state\":\"recording\"") ==
				    std::string::npos)
					return e;
			}
			spin(10);
		}
		return "";
	}

	struct ausrc *src = NULL;
};


TEST_F(Vmstore, ValueRulesRefuseBeforeAnythingIsSent)
{
	// Pairs at the limit and one past it: message ids of 40 and 41 characters, status names of 32
	// and 33.
	const std::string id40(40, 'a'), id41(41, 'a');
	const std::string st32(32, 'n'), st33(33, 'n');
	// Similar parameters differ by command: greeting_play takes a slot as a number or a string,
	// greeting_active only a number or null. An empty status or line passes like a missing one, an
	// empty message id does not. voicemail.mark needs at least one flag, as a boolean.
	const struct {
		const char *cmd;
		std::string params;
		const char *code;   /* "not_active": it passed the checks */
	} rows[] = {
		{"voicemail.list", "", "not_active"},
		{"voicemail.list", ",\"status\":\"new\",\"line\":2", "not_active"},
		{"voicemail.list", ",\"status\":\"\"", "not_active"},
		{"voicemail.list", ",\"status\":\"New\"", "invalid"},
		{"voicemail.list", ",\"status\":\"" + st32 + "\"", "not_active"},
		{"voicemail.list", ",\"status\":\"" + st33 + "\"", "invalid"},
		{"voicemail.list", ",\"status\":3", "invalid"},
		{"voicemail.list", ",\"line\":\"1234567\"", "not_active"},
		{"voicemail.list", ",\"line\":\"12345678\"", "invalid"},
		{"voicemail.list", ",\"line\":12345678", "invalid"},
		{"voicemail.list", ",\"line\":-1", "invalid"},
		{"voicemail.list", ",\"line\":\"2a\"", "invalid"},
		{"voicemail.list", ",\"line\":\"\"", "not_active"},
		{"voicemail.play", ",\"message\":\"" + id40 + "\"", "not_active"},
		{"voicemail.play", ",\"message\":\"" + id41 + "\"", "invalid"},
		{"voicemail.play", ",\"message\":\"ab_c\"", "invalid"},
		{"voicemail.play", ",\"message\":\"\"", "invalid"},
		{"voicemail.delete", ",\"message\":\"AB-09\"", "not_active"},
		{"voicemail.mark", ",\"message\":\"ab\"", "invalid"},
		{"voicemail.mark", ",\"message\":\"ab\",\"read\":1", "invalid"},
		{"voicemail.mark", ",\"message\":\"ab\",\"saved\":false",
		 "not_active"},
		{"voicemail.greeting_play", ",\"slot\":\"name\"", "not_active"},
		{"voicemail.greeting_play", ",\"slot\":\"7\"", "not_active"},
		{"voicemail.greeting_play", ",\"slot\":7", "not_active"},
		{"voicemail.greeting_play", ",\"slot\":\"0\"", "invalid"},
		{"voicemail.greeting_play", ",\"slot\":\"10\"", "invalid"},
		{"voicemail.greeting_play", ",\"slot\":10", "invalid"},
		{"voicemail.greeting_play", ",\"slot\":1.0", "invalid"},
		{"voicemail.greeting_play", "", "invalid"},
		{"voicemail.greeting_delete", ",\"slot\":\"Name\"", "invalid"},
		{"voicemail.greeting_delete", ",\"slot\":3,\"line\":\"x\"",
		 "invalid"},
		{"voicemail.greeting_active", ",\"slot\":null", "not_active"},
		{"voicemail.greeting_active", ",\"slot\":9", "not_active"},
		{"voicemail.greeting_active", ",\"slot\":0", "invalid"},
		{"voicemail.greeting_active", ",\"slot\":10", "invalid"},
		{"voicemail.greeting_active", ",\"slot\":\"3\"", "invalid"},
		{"voicemail.greeting_active", "", "invalid"},
		{"voicemail.greetings", ",\"line\":\"abc\"", "invalid"},
		{"voicemail.greeting_save", ",\"slot\":1", "no_draft"},
		{"voicemail.draft_play", "", "no_draft"},
		{"voicemail.pause", "", "not_playing"},
		{"voicemail.resume", "", "not_playing"},
		{"voicemail.seek", ",\"position_ms\":5", "not_playing"},
		{"voicemail.seek", ",\"position_ms\":\"5\"", "invalid"},
		{"voicemail.stop", "", "ok"},
		{"voicemail.greeting_record", ",\"stop\":true", "not_recording"},
	};

	for (const auto &r : rows) {
		EXPECT_EQ(r.code, code(std::string("{\"cmd\":\"") + r.cmd +
				       "\",\"id\":1" + r.params + "}"))
			<< r.cmd << r.params;
		// A refusal is told only in the reply to the command, not in an event as well.
		EXPECT_TRUE(events.named("voicemail.error").empty());
		EXPECT_TRUE(events.named("voicemail.playback").empty());
	}
}


TEST_F(Vmstore, FilterEdgeCases)
{
	/* loud: scaled down to the target peak */
	auto loud = speech(8000, 0.5, 1.0, 0.5, 30000);
	ASSERT_EQ(0, vmstore_prepare_draft(loud.data(), loud.size(), 8000));
	auto d = draft();
	int peak = 0;
	for (int16_t s : d)
		peak = std::max(peak, abs((int)s));
	// The target 23199.744 loses its fraction in the conversion to 16 bits.
	EXPECT_NEAR(23199, peak, 1);
	EXPECT_EQ(reference(loud, 8000).size(), d.size());
	// One step of difference is allowed, as the filter and this reference may round differently.
	EXPECT_LE(max_diff(reference(loud, 8000), d), 1);

	/* quiet: raised at most 15.85 times */
	auto quiet = speech(8000, 0.5, 1.0, 0.5, 1000);
	ASSERT_EQ(0, vmstore_prepare_draft(quiet.data(), quiet.size(), 8000));
	d = draft();
	peak = 0;
	for (int16_t s : d)
		peak = std::max(peak, abs((int)s));
	// The peak is below 1000, so reaching the target would take a gain over 23. The limit holds it
	// at 15850, and the lower bound shows that the signal was raised nearly that far.
	EXPECT_LE(peak, 15850);
	EXPECT_GT(peak, 15850 * 0.8);

	/* voiced part with its margins under half a second: no voice */
	auto brief = speech(8000, 1.0, 0.16, 1.0);
	// 0.16 s of voice and two margins of 0.15 s make 0.46 s.
	EXPECT_EQ(ENODATA, vmstore_prepare_draft(brief.data(), brief.size(),
						 8000));
	EXPECT_EQ(d, draft());   /* the old draft stays */

	/* nothing, or less than one block */
	EXPECT_EQ(EINVAL, vmstore_prepare_draft(quiet.data(), 0, 8000));
	// A block has 160 samples at 8000 Hz, so 159 are data without a block that could be voiced,
	// while 0 samples are an invalid argument.
	EXPECT_EQ(ENODATA, vmstore_prepare_draft(quiet.data(), 159, 8000));
}


TEST_F(Vmstore, ImportOf44kStereoMatchesTheReference)
{
	const uint32_t rate = 44100;
	auto left = speech(rate, 0.7, 2.3, 0.9);
	std::vector<int16_t> inter(left.size() * 2), mono(left.size());

	for (size_t i = 0; i < left.size(); i++) {
		// The right channel differs from the left in sign, size and ripple, so taking one channel
		// or adding without halving would show. i is unsigned: a negative sum wraps, and the cast
		// brings it back.
		const int16_t r = (int16_t)(-left[i] / 3 + (i % 7) - 3);
		inter[2 * i] = left[i];
		inter[2 * i + 1] = r;
		// Added as int, since two 16-bit samples can overflow 16 bits.
		mono[i] = (int16_t)(((int)left[i] + r) / 2);
	}

	WavSpec s;
	s.rate = rate;
	s.ch = 2;
	ASSERT_EQ("ok", import(wav_bytes(s, pcm(inter))));

	const auto ref = reference(mono, rate);
	const auto d = draft();
	// Without this, two empty results would pass the comparisons below.
	ASSERT_FALSE(ref.empty());
	EXPECT_EQ(ref.size(), d.size());
	EXPECT_LE(max_diff(ref, d), 1);
	/* voice of 2.3 s plus two 150 ms margins, at the step 5.5125 */
	EXPECT_NEAR(2.6 * 8000, (double)d.size(), 8000 * 0.021);

	const auto ready = recording();
	ASSERT_EQ(1u, ready.size());
	// The duration is that of the trimmed draft, not of the file: 8 samples make a millisecond.
	EXPECT_NE(std::string::npos, ready[0].find(
		"\"state\":\"ready\",\"duration_ms\":" +
		std::to_string(d.size() * 1000 / 8000)));
}


TEST_F(Vmstore, ImportTable)
{
	const std::string voice8k = pcm(speech(8000, 0.3, 1.0, 0.3));
	const std::string silent(16000 * 2, '\0');
	auto spec = [](uint32_t rate, uint16_t ch, uint16_t bits,
		       uint16_t format = 1) {
		WavSpec s;
		s.rate = rate;
		s.ch = ch;
		s.bits = bits;
		s.format = format;
		return s;
	};
	// Three copies of the plain format. "odd" stays unchanged, as its extra byte is added to the
	// data in the table.
	WavSpec longer = spec(8000, 1, 16), odd = longer, trunc = longer;
	// Claims three times the data there is; the import takes what the file holds and succeeds.
	longer.data_len = (long)voice8k.size() * 3;
	// Leaves 44 - 20 = 24 bytes of the file.
	trunc.cut = voice8k.size() + 20;    /* inside the header */
	const struct {
		const char *name;
		std::string bytes;
		const char *code;
	} rows[] = {
		{"8-bit", wav_bytes(spec(8000, 1, 8), voice8k), "unsupported"},
		{"24-bit", wav_bytes(spec(8000, 1, 24), voice8k),
		 "unsupported"},
		{"float", wav_bytes(spec(8000, 1, 32, 3), voice8k),
		 "unsupported"},
		{"3 channels", wav_bytes(spec(8000, 3, 16), voice8k),
		 "unsupported"},
		{"7999 Hz", wav_bytes(spec(7999, 1, 16), voice8k),
		 "unsupported"},
		{"96001 Hz", wav_bytes(spec(96001, 1, 16), voice8k),
		 "unsupported"},
		{"8000 Hz", wav_bytes(spec(8000, 1, 16), voice8k), "ok"},
		{"truncated header", wav_bytes(trunc, voice8k), "unsupported"},
		{"not a WAV", "RIFX1234WAVEfmt ", "unsupported"},
		{"data chunk longer than the file", wav_bytes(longer, voice8k),
		 "ok"},
		{"odd byte count", wav_bytes(odd, voice8k + "\x01"), "ok"},
		{"0 samples", wav_bytes(spec(8000, 1, 16), ""), "failed"},
		{"silence", wav_bytes(spec(8000, 1, 16), silent), "silence"},
	};

	for (const auto &r : rows) {
		// A row that fails must leave the draft as it was. From the "8000 Hz" row on there is a
		// real draft to lose.
		const auto before = draft();

		EXPECT_EQ(r.code, import(r.bytes)) << r.name;
		if (strcmp(r.code, "ok"))
			EXPECT_EQ(before, draft()) << r.name;
		else
			EXPECT_LE(max_diff(reference(speech(8000, 0.3, 1.0,
							    0.3), 8000),
					   draft()), 1) << r.name;
	}

	// A file that can't be opened and a missing parameter give the same code as a wrong format.
	EXPECT_EQ("unsupported",
		  code("{\"cmd\":\"voicemail.greeting_import\",\"id\":1,"
		       "\"file\":\"" + dir.file("missing.wav") + "\"}"));
	EXPECT_EQ("unsupported",
		  code("{\"cmd\":\"voicemail.greeting_import\",\"id\":1}"));
}


TEST_F(Vmstore, ImportOverTwoMinutesKeepsTheOldDraft)
{
	ASSERT_EQ("ok", import(wav_bytes(WavSpec(),
					 pcm(speech(8000, 0.2, 1.0, 0.2)))));
	const auto old = draft();
	ASSERT_FALSE(old.empty());

	/* 121 s of voice: refused before the draft is touched */
	std::vector<int16_t> v(8000 * 121);
	for (size_t i = 0; i < v.size(); i++)
		v[i] = voice(i, 8000);
	// Drops the events of the first import, so that the check below sees only those of the refused
	// one.
	events.clear();
	EXPECT_EQ("too_long", import(wav_bytes(WavSpec(), pcm(v))));
	EXPECT_EQ(old, draft());
	EXPECT_TRUE(recording().empty());

	/* a file longer than 240 s is read only that far: silence after
	   the first 240 s is never looked at */
	std::vector<int16_t> late(8000 * 250);
	// The voice starts at 245 s, past the part that is read, so the result is "silence" and not
	// "too_long".
	for (size_t i = 8000 * 245; i < late.size(); i++)
		late[i] = voice(i, 8000);
	EXPECT_EQ("silence", import(wav_bytes(WavSpec(), pcm(late))));
	EXPECT_EQ(old, draft());
}


TEST_F(Vmstore, RecordingEndsByItselfAtTwoMinutes)
{
	// 20 ms at 48 kHz.
	std::vector<int16_t> frame(960);
	size_t at = 0;

	ASSERT_EQ("ok", code("{\"cmd\":\"voicemail.greeting_record\","
			     "\"id\":1}"));
	ASSERT_TRUE(tsrc.open);
	// A second recording is refused while one runs, and the first goes on.
	EXPECT_EQ("busy", code("{\"cmd\":\"voicemail.greeting_record\","
			       "\"id\":2}"));

	events.clear();
	// 6100 frames of 20 ms are 122 s.
	for (int f = 0; f < 6100; f++) {   /* 122 s: the rest is dropped */
		for (auto &s : frame)
			s = voice(at++, 48000);
		feed(frame.data(), frame.size());
		// Frames are fed without the main loop running. This one pause lets its timers run, so
		// that a progress event is sent while the recording is still going.
		if (f == 100)
			spin(120);
	}
	const std::string end = finished();

	EXPECT_FALSE(tsrc.open);
	const auto ev = recording();
	ASSERT_GE(ev.size(), 2u);
	EXPECT_NE(std::string::npos, ev[0].find("\"state\":\"recording\","
						"\"elapsed_ms\":"));
	EXPECT_NE(std::string::npos, ev[0].find("\"level\":0."));
	EXPECT_EQ("{\"ev\":\"voicemail.recording\",\"state\":\"ready\","
		  "\"duration_ms\":120000}", end);
	// 120 s at 8000 Hz. The voice fills the whole recording, so nothing is trimmed.
	EXPECT_EQ(960000u, draft().size());
}


TEST_F(Vmstore, RecorderFramesErrorsAndStops)
{
	const std::string start =
		"{\"cmd\":\"voicemail.greeting_record\",\"id\":1}";
	const std::string stop =
		"{\"cmd\":\"voicemail.greeting_record\",\"id\":1,"
		"\"stop\":true}";

	/* stopped before any frame: nothing recorded */
	ASSERT_EQ("ok", code(start));
	// The error event is there as soon as the stop command returns, so no wait is needed.
	ASSERT_EQ("ok", code(stop));
	EXPECT_FALSE(tsrc.open);
	ASSERT_EQ(1u, recording().size());
	EXPECT_NE(std::string::npos,
		  recording()[0].find("\"state\":\"error\",\"error\":\"failed\""));

	/* the first channel only, -32768 counts as 32767, float ignored */
	ASSERT_EQ("ok", code(start));
	std::vector<int16_t> st(960 * 2);
	for (size_t i = 0; i < 960; i++) {
		st[2 * i] = voice(i, 48000);
		// Full scale on the second channel: if it were used, the level would show it.
		st[2 * i + 1] = -32768;
	}
	feed(st.data(), st.size(), 2);
	float f[480] = {1.0f};
	// 480 samples would add 10 ms. elapsed_ms stays at 20 below, so the frame was dropped.
	feed((int16_t *)f, 480, 1, AUFMT_FLOAT);
	events.clear();
	spin(120);
	auto ev = recording();
	ASSERT_FALSE(ev.empty());
	EXPECT_NE(std::string::npos, ev[0].find("\"elapsed_ms\":20,"));
	EXPECT_EQ(std::string::npos, ev[0].find("\"level\":0.99"));
	const int16_t low[2] = {-32768, 5};
	feed(low, 2, 1);
	events.clear();
	spin(120);
	ev = recording();
	ASSERT_FALSE(ev.empty());
	// 32767 / 32768. The magnitude of -32768 does not fit in 16 bits, so it is taken as 32767.
	EXPECT_NE(std::string::npos, ev[0].find("\"level\":0.999969482421875"));

	/* a source error ends it with the source's text; no draft made */
	tsrc.errh(EIO, "pulse: stream lost", tsrc.arg);
	events.clear();
	spin(120);
	EXPECT_FALSE(tsrc.open);
	ev = recording();
	ASSERT_EQ(1u, ev.size());
	EXPECT_EQ("{\"ev\":\"voicemail.recording\",\"state\":\"error\","
		  "\"error\":\"pulse: stream lost\"}", ev[0]);
	EXPECT_TRUE(draft().empty());

	/* an error without text, and silence */
	ASSERT_EQ("ok", code(start));
	tsrc.errh(EIO, NULL, tsrc.arg);
	events.clear();
	spin(120);
	ASSERT_EQ(1u, recording().size());
	// Without a text from the source the event carries a fixed code.
	EXPECT_NE(std::string::npos,
		  recording()[0].find("\"error\":\"device_error\""));

	ASSERT_EQ("ok", code(start));
	// A constant 40 has an RMS of 40, far below the voice threshold. 100 frames give 2 s, so it is
	// the level and not the length that fails.
	std::vector<int16_t> quiet(960, 40);
	for (int i = 0; i < 100; i++)
		feed(quiet.data(), quiet.size());
	ASSERT_EQ("ok", code(stop));
	// The stop command succeeds first; the silence is found while the draft is made, so the result
	// has to be waited for.
	EXPECT_NE(std::string::npos, finished().find("\"error\":\"silence\""));
	EXPECT_TRUE(draft().empty());
}
