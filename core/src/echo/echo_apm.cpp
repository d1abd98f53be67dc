/**
 * @file echo_apm.cpp  Echo glue: the audio-processing library's side
 *                     (configuration, one 10 ms block, statistics)
 *
 * WebRTC's audio processing module, from Debian's WebRTC snapshot: echo
 * canceller AEC3, noise suppression and the adaptive digital gain of AGC2.
 * The library's own log lines go to the core log (warnings and errors; its
 * chatter about every instance it makes is dropped), never to stderr.
 */
#include <math.h>
#include <string.h>

#include <mutex>
#include <new>
#include <string>

#include <api/audio/echo_canceller3_config.h>
#include <api/audio/echo_canceller3_factory.h>
#include <rtc_base/logging.h>

#include <re.h>
#include "audio/audio.h"
#include "echo.h"
#include "echo_int.h"

enum {
	/* the automatic gain: peaks held 5 dB under full scale (the
	   headroom), at most 30 dB of digital gain */
	AGC_HEADROOM_DB = 5,
	AGC_MAX_GAIN_DB = 30,
	AGC_INITIAL_GAIN_DB = 0,
	AGC_MAX_CHANGE_DB_S = 3,
	AGC_MAX_NOISE_DBFS = -50,
	MAX_PROC_RATE = 32000,
};


static bool native_rate(uint32_t srate)
{
	return srate == 8000 || srate == 16000 || srate == 32000 ||
		srate == 48000;
}


/* One mono block through the float interface (rates the integer one does
   not take) */
static int process_float(webrtc::AudioProcessing *apm, int16_t *mono,
			 uint32_t srate, size_t n, bool render)
{
	float f[480];
	float *fp = f;
	const webrtc::StreamConfig sc((int)srate, 1);
	int err;

	for (size_t i = 0; i < n; i++)
		f[i] = (float)mono[i] / 32768.0f;
	if (render)
		return apm->ProcessReverseStream(&fp, sc, sc, &fp);
	err = apm->ProcessStream(&fp, sc, sc, &fp);
	/* a block the library refused stays as it came (processed in
	   place, it is the caller's) */
	if (err)
		return err;
	for (size_t i = 0; i < n; i++) {
		float x = f[i] * 32768.0f;
		mono[i] = (int16_t)(x > 32767.0f ? 32767.0f :
				    x < -32768.0f ? -32768.0f : x);
	}
	return 0;
}


/* The library's log lines, into the core log */
class CoreLogSink : public rtc::LogSink {
public:
	void OnLogMessage(const std::string &msg,
			  rtc::LoggingSeverity sev) override
	{
		size_t n = msg.size();
		while (n && (msg[n - 1] == '\n' || msg[n - 1] == '\r'))
			n--;
		if (sev >= rtc::LS_ERROR)
			au_warning("echo: webrtc error: %b\n", msg.data(), n);
		else
			au_warning("echo: webrtc: %b\n", msg.data(), n);
	}
	void OnLogMessage(const std::string &msg) override
	{
		OnLogMessage(msg, rtc::LS_WARNING);
	}
};


/**
 * Route the library's logging to the core log: its stderr output off, its
 * warnings and errors through au_warning. Once per process.
 */
void echo_library_init(void)
{
	static std::once_flag once;
	static CoreLogSink sink;

	std::call_once(once, [] {
		rtc::LogMessage::SetLogToStderr(false);
		rtc::LogMessage::LogToDebug(rtc::LS_NONE);
		rtc::LogMessage::AddLogToStream(&sink, rtc::LS_WARNING);
	});
}


/** The configuration of the flags and levels; the rest keeps the
    library's defaults */
static webrtc::AudioProcessing::Config echo_config(const struct echo_flags &f)
{
	using Config = webrtc::AudioProcessing::Config;
	Config c;

	c.pipeline.maximum_internal_processing_rate = MAX_PROC_RATE;
	c.pipeline.multi_channel_render = false;
	c.pipeline.multi_channel_capture = false;
	c.high_pass_filter.enabled = false;
	c.echo_canceller.enabled = f.aec;
	c.echo_canceller.mobile_mode = false;
	c.echo_canceller.enforce_high_pass_filtering = false;

	c.noise_suppression.enabled = f.ns && f.ns_level != 0;
	c.noise_suppression.level =
		f.ns_level >= 3 ? Config::NoiseSuppression::kVeryHigh
		: f.ns_level == 2 ? Config::NoiseSuppression::kHigh
		: Config::NoiseSuppression::kModerate;

	c.gain_controller1.enabled = false;
	c.pre_amplifier.enabled = false;
	c.capture_level_adjustment.enabled = false;
	c.transient_suppression.enabled = false;
	/* AGC2 runs after the module, told when the near user speaks
	   (echo_gain.cpp): inside it, it would adapt on anything */
	c.gain_controller2.enabled = false;
	return c;
}


/** AGC2's configuration: the adaptive digital gain */
static const webrtc::AudioProcessing::Config::GainController2 &agc_config(void)
{
	static const webrtc::AudioProcessing::Config::GainController2 c = [] {
		webrtc::AudioProcessing::Config::GainController2 g;
		g.enabled = true;
		g.fixed_digital.gain_db = 0;
		auto &ad = g.adaptive_digital;
		ad.enabled = true;
		ad.headroom_db = AGC_HEADROOM_DB;
		ad.max_gain_db = AGC_MAX_GAIN_DB;
		ad.initial_gain_db = AGC_INITIAL_GAIN_DB;
		ad.max_gain_change_db_per_second = AGC_MAX_CHANGE_DB_S;
		ad.max_output_noise_level_dbfs = AGC_MAX_NOISE_DBFS;
		return g;
	}();
	return c;
}


/**
 * The canceller's configuration: the library's defaults, but with no
 * hysteresis on the echo delay it estimates, so a new delay is taken as
 * soon as it is found. A sound server that moves its latency by 5 ms (a
 * loop-back readjusting its rate) moves the echo by little more than one
 * of the canceller's 4 ms blocks: with the default hysteresis of one block
 * the canceller left the echo 12-15 dB down for 3 s while its filter
 * found the shifted path; without it, it has the path again within 2 s.
 * Double talk and the first seconds of a call are as with the default.
 */
static webrtc::EchoCanceller3Config aec3_config(void)
{
	webrtc::EchoCanceller3Config c;

	c.delay.hysteresis_limit_blocks = 0;
	/* its linear filter's output, for the glue's own judgement of the
	   near user's voice (echo_leak.cpp) */
	c.filter.export_linear_aec_output = true;
	return c;
}


/* The canceller as the library makes it, told besides when the glue
   found that the echo path's gain changed (echo_step.cpp): the library
   passes a change of the analog microphone level the same way, and the
   canceller then stops crediting its filter with the cancellation it did
   on the old path and adapts it faster. Told at a step of the loop from
   -20 to 0 dB, it had the new path within 1 s instead of 3 s. */
class PathEcho : public webrtc::EchoControl {
public:
	PathEcho(std::unique_ptr<webrtc::EchoControl> e,
		 std::shared_ptr<std::atomic<bool>> f,
		 std::shared_ptr<struct echo_linear> l)
		: ec(std::move(e)), changed(std::move(f)), linear(std::move(l)),
		  lin(new (std::nothrow) webrtc::AudioBuffer(
			      16000, 1, 16000, 1, 16000, 1)) {}
	void AnalyzeRender(webrtc::AudioBuffer *r) override
	{
		ec->AnalyzeRender(r);
	}
	void AnalyzeCapture(webrtc::AudioBuffer *c) override
	{
		ec->AnalyzeCapture(c);
	}
	void ProcessCapture(webrtc::AudioBuffer *c, bool level_change) override
	{
		ProcessCapture(c, nullptr, level_change);
	}
	/* the module asks with no buffer for the linear output (it exports
	   none itself): the filter's output goes to the glue's own, which
	   covers the lowest band, 0-8 kHz at 16 kHz. The filter's output is
	   taken in every block, as the canceller expects once asked to
	   export it. */
	void ProcessCapture(webrtc::AudioBuffer *c, webrtc::AudioBuffer *out,
			    bool level_change) override
	{
		const bool told = level_change || changed->exchange(false);
		webrtc::AudioBuffer *l = out ? out : lin.get();
		const size_t n = c->num_frames_per_band();

		linear->in_db = band_db(c->split_bands_const(0)[0], n);
		ec->ProcessCapture(c, l, told);
		if (!l || l->num_frames() != n || !linear->leak)
			return;
		linear->lin_db = band_db(l->channels_const()[0], n);
		linear->valid = true;

		/* the glue's judge of the filter's output, and at a phrase's
		   start the filter's output where the suppressor holds the
		   near voice (echo_leak.cpp); noise suppression follows */
		EchoLeak &leak = *linear->leak;
		float *band = c->split_bands(0)[0];

		linear->near = leak.listen(*linear, linear->far);
		linear->judged = true;
		leak.mix(band, l->channels_const()[0], n,
			 leak.onset(linear->lin_db, band_db(band, n)));
	}
	Metrics GetMetrics() const override { return ec->GetMetrics(); }
	void SetAudioBufferDelay(int delay_ms) override
	{
		ec->SetAudioBufferDelay(delay_ms);
	}
	void SetCaptureOutputUsage(bool used) override
	{
		ec->SetCaptureOutputUsage(used);
	}
	bool ActiveProcessing() const override
	{
		return ec->ActiveProcessing();
	}

private:
	/* level of a band of the library's buffer (16-bit scale) [dBFS] */
	static float band_db(const float *v, size_t n)
	{
		double s = 0;

		for (size_t i = 0; i < n; i++)
			s += (double)v[i] * v[i];
		if (s <= 0)
			return -100.0f;
		return (float)(10 * log10(s / n / (32768.0 * 32768.0)));
	}

	std::unique_ptr<webrtc::EchoControl> ec;
	std::shared_ptr<std::atomic<bool>> changed;
	std::shared_ptr<struct echo_linear> linear;
	std::unique_ptr<webrtc::AudioBuffer> lin;
};

class PathEchoFactory : public webrtc::EchoControlFactory {
public:
	PathEchoFactory(std::shared_ptr<std::atomic<bool>> f,
			std::shared_ptr<struct echo_linear> l)
		: aec3(aec3_config()), changed(std::move(f)),
		  linear(std::move(l)) {}
	std::unique_ptr<webrtc::EchoControl> Create(int rate, int ren_ch,
						    int cap_ch) override
	{
		auto e = aec3.Create(rate, ren_ch, cap_ch);
		if (!e)
			return nullptr;
		return std::make_unique<PathEcho>(std::move(e), changed,
						  linear);
	}

private:
	webrtc::EchoCanceller3Factory aec3;
	std::shared_ptr<std::atomic<bool>> changed;
	std::shared_ptr<struct echo_linear> linear;
};


bool EchoProc::create(bool aec)
{
	webrtc::AudioProcessingBuilder b;

	/* the library runs its own canceller whenever one is given, so it
	   gets one only when echo cancellation is on */
	if (aec)
		b.SetEchoControlFactory(
			std::make_unique<PathEchoFactory>(gain_changed,
							  linear));
	linear->leak = &leak;
	apm = b.Create();
	return apm.get() != nullptr;
}


void EchoProc::configure(const struct echo_flags &f)
{
	apm->ApplyConfig(echo_config(f));
	aec_on = f.aec;
	agc_on = f.agc && f.agc_on;
	gate_on = f.aec && !(f.ns && f.ns_level != 0);
}


/* capture thread: what the far end did up to this block */
struct echo_far EchoProc::far_state(void)
{
	const uint32_t heard = far_blocks.load();
	struct echo_far far;

	if (heard != far_last) {
		far_last = heard;
		far_hang = ECHO_HANG_BLOCKS;
	}
	else if (far_hang > 0) {
		far_hang--;
	}
	far.recent = far_hang > 0;
	far.heard = heard;
	return far;
}


int EchoProc::process_mono(int16_t *mono, uint32_t srate, size_t n,
			   bool render)
{
	int err;

	if (render) {
		const float db = echo_level_dbfs(mono, n);
		const uint32_t k = ren_levels_n.load(std::memory_order_relaxed);

		ren_levels[k % ECHO_LEVELS].store(db,
						  std::memory_order_relaxed);
		ren_levels_n.store(k + 1, std::memory_order_release);
		if (db > FAR_ACTIVE_DBFS)
			far_blocks++;
		if (!native_rate(srate))
			return process_float(apm.get(), mono, srate, n, true);
		const webrtc::StreamConfig sc((int)srate, 1);
		return apm->ProcessReverseStream(mono, sc, sc, mono);
	}

	(void)apm->set_stream_delay_ms(ECHO_DELAY_MS);
	const float in_db = echo_level_dbfs(mono, n);
	const struct echo_far far = far_state();

	if (aec_on && path.update(in_db, ren_levels, ren_levels_n.load(),
				  far)) {
		*gain_changed = true;
		path_changes++;
		leak.path_changed();
	}
	/* the near user heard over the echo the path explains: the gate
	   keeps such blocks as the canceller left them, as the hold does;
	   heard before the canceller's call, whose filter output the glue
	   judges inside it */
	float echo_db = 0;
	const bool known = aec_on &&
		path.echo_level(&echo_db, ren_levels, ren_levels_n.load());
	const bool heard = aec_on &&
		leak.hear(in_db, known, echo_db, path.apart, far);

	linear->valid = false;
	linear->judged = false;
	linear->far = far;

	if (!native_rate(srate)) {
		err = process_float(apm.get(), mono, srate, n, false);
	}
	else {
		const webrtc::StreamConfig sc((int)srate, 1);
		err = apm->ProcessStream(mono, sc, sc, mono);
	}
	if (err)
		return err;

	/* judged on the canceller's own output, applied after the gain
	   (which leaves such echo blocks as the canceller did) */
	const float out_db = echo_level_dbfs(mono, n);
	const bool lin_near = aec_on &&
		(linear->judged ? linear->near : leak.listen(*linear, far));
	const bool gated = gate_on;
	const float g = gated
		? gate.judge(mono, n, srate, in_db, out_db,
			     lin_near || leak.lin_less || heard, far)
		: 1.0f;
	if (!gated)
		gate.reset();
	float held = 1.0f;
	if (aec_on) {
		/* what the gate leaves of the block, if it holds it */
		const float left_db = g < 1.0f
			? out_db + 20.0f * log10f(g) : out_db;
		held = leak.judge(in_db, left_db, known, lin_near, far);
	}
	else {
		leak.reset();
	}

	if (!agc_on) {
		gain.release();
	}
	else {
		cap_blocks++;
		if (gain.process(mono, srate, n, in_db, far, aec_on,
				 agc_config()))
			voice_blocks++;
	}
	if (gated)
		gate.apply(mono, n, g);
	if (aec_on)
		leak.apply(mono, n, held);
	return 0;
}


int EchoProc::add_metrics(struct odict *o)
{
	const webrtc::AudioProcessingStats s =
		apm->GetStatistics(render_seen.load());
	int err = 0;

	if (s.echo_return_loss)
		err |= odict_entry_add(o, "erl_db", ODICT_DOUBLE,
				       *s.echo_return_loss);
	if (s.echo_return_loss_enhancement)
		err |= odict_entry_add(o, "erle_db", ODICT_DOUBLE,
				       *s.echo_return_loss_enhancement);
	if (s.delay_ms)
		err |= odict_entry_add(o, "delay_ms", ODICT_INT,
				       (int64_t)*s.delay_ms);
	if (s.divergent_filter_fraction)
		err |= odict_entry_add(o, "divergent", ODICT_DOUBLE,
				       *s.divergent_filter_fraction);
	return err;
}
