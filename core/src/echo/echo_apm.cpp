/**
 * @file echo_apm.cpp  Echo glue: the audio-processing library's side
 *                     (configuration, one 10 ms block, statistics)
 *
 * Built against webrtc-audio-processing 1.x: echo canceller AEC3, noise
 * suppression and the adaptive digital gain of AGC2. When the build had to
 * fall back to 0.3, each setting goes to the nearest legacy component (the
 * AEC with extended filter and delay-agnostic mode, AGC1's adaptive digital
 * gain with its limiter), and echo_note_library says so in the log.
 */
#include <string.h>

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
template <typename Apm>
static int process_float(Apm &apm, int16_t *mono, uint32_t srate, size_t n,
			 bool render)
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
	for (size_t i = 0; i < n; i++) {
		float x = f[i] * 32768.0f;
		mono[i] = (int16_t)(x > 32767.0f ? 32767.0f :
				    x < -32768.0f ? -32768.0f : x);
	}
	return err;
}


#if ORKIV_HAVE_APM1

const char *const echo_aec_name = "echo canceller (AEC3)";
const char *const echo_agc_name = ", automatic gain (AGC2)";


/** 1.x has every component the settings name: nothing to note */
void echo_note_library(void)
{
}


/* Members that not every 1.x release has are set where they exist */
template <typename C>
static void config_optional(C &c)
{
	if constexpr (requires { c.echo_canceller.enforce_high_pass_filtering; })
		c.echo_canceller.enforce_high_pass_filtering = false;
	if constexpr (requires { c.capture_level_adjustment.enabled; })
		c.capture_level_adjustment.enabled = false;
	if constexpr (requires { c.transient_suppression.enabled; })
		c.transient_suppression.enabled = false;
	if constexpr (requires { c.gain_controller2.adaptive_digital.max_output_noise_level_dbfs; })
		c.gain_controller2.adaptive_digital
			.max_output_noise_level_dbfs = AGC_MAX_NOISE_DBFS;
	if constexpr (requires { c.gain_controller2.adaptive_digital.initial_gain_db; })
		c.gain_controller2.adaptive_digital.initial_gain_db =
			AGC_INITIAL_GAIN_DB;
	if constexpr (requires { c.gain_controller2.adaptive_digital.max_gain_db; })
		c.gain_controller2.adaptive_digital.max_gain_db =
			AGC_MAX_GAIN_DB;
	if constexpr (requires { c.gain_controller2.adaptive_digital.headroom_db; })
		c.gain_controller2.adaptive_digital.headroom_db =
			AGC_HEADROOM_DB;
	if constexpr (requires { c.gain_controller2.adaptive_digital.max_gain_change_db_per_second; })
		c.gain_controller2.adaptive_digital
			.max_gain_change_db_per_second = AGC_MAX_CHANGE_DB_S;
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

	c.noise_suppression.enabled = f.ns && f.ns_level != 0;
	c.noise_suppression.level =
		f.ns_level >= 3 ? Config::NoiseSuppression::kVeryHigh
		: f.ns_level == 2 ? Config::NoiseSuppression::kHigh
		: Config::NoiseSuppression::kModerate;

	c.gain_controller1.enabled = false;
	c.pre_amplifier.enabled = false;
	c.gain_controller2.enabled = f.agc && f.agc_on;
	c.gain_controller2.adaptive_digital.enabled = true;
	c.gain_controller2.fixed_digital.gain_db = 0;
	config_optional(c);
	return c;
}


bool EchoProc::create(const struct echo_flags &f)
{
	(void)f;
	/* Create() hands out a raw or a counted pointer, by release */
	apm = webrtc::AudioProcessingBuilder().Create();
	return apm.get() != nullptr;
}


void EchoProc::configure(const struct echo_flags &f)
{
	apm->ApplyConfig(echo_config(f));
}


int EchoProc::process_mono(int16_t *mono, uint32_t srate, size_t n,
			   bool render)
{
	if (!render)
		(void)apm->set_stream_delay_ms(ECHO_DELAY_MS);

	if (!native_rate(srate))
		return process_float(apm, mono, srate, n, render);

	const webrtc::StreamConfig sc((int)srate, 1);
	if (render)
		return apm->ProcessReverseStream(mono, sc, sc, mono);
	return apm->ProcessStream(mono, sc, sc, mono);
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

#else /* webrtc-audio-processing 0.3 */

enum {
	METRIC_INVALID = -100,   /* what the AEC reports before it knows */
};

const char *const echo_aec_name = "echo canceller (legacy AEC)";
const char *const echo_agc_name = ", automatic gain (AGC1)";


/** Says how the settings map onto the legacy components */
void echo_note_library(void)
{
	au_info("echo: webrtc-audio-processing 0.3: AEC3 -> legacy AEC "
		"(extended filter, delay-agnostic, low suppression); "
		"AGC2 adaptive digital (headroom %d dB, max gain %d dB) -> "
		"AGC1 adaptive digital (target -%d dBFS, compression %d dB, "
		"limiter), no initial gain, gain-change rate or noise limit; "
		"no divergent-filter statistic\n",
		AGC_HEADROOM_DB, AGC_MAX_GAIN_DB, AGC_HEADROOM_DB,
		AGC_MAX_GAIN_DB);
}


bool EchoProc::create(const struct echo_flags &f)
{
	(void)f;
	webrtc::Config config;
	config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
	config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
	config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
	config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(false));
	apm.reset(webrtc::AudioProcessing::Create(config));
	return apm != nullptr;
}


/** The nearest legacy setting of each component */
void EchoProc::configure(const struct echo_flags &f)
{
	webrtc::EchoCancellation *ec = apm->echo_cancellation();
	webrtc::NoiseSuppression *ns = apm->noise_suppression();
	webrtc::GainControl *gc = apm->gain_control();

	(void)apm->high_pass_filter()->Enable(false);

	(void)ec->enable_drift_compensation(false);
	/* the least suppression: AEC3 keeps the near voice through double
	   talk, and the legacy NLP's single-talk echo loss is the same at
	   every level (only double talk loses more of the voice) */
	(void)ec->set_suppression_level(
		webrtc::EchoCancellation::kLowSuppression);
	(void)ec->enable_metrics(true);
	(void)ec->enable_delay_logging(true);
	(void)ec->Enable(f.aec);

	(void)ns->set_level(f.ns_level >= 3 ? webrtc::NoiseSuppression::kVeryHigh
			    : f.ns_level == 2 ? webrtc::NoiseSuppression::kHigh
			    : webrtc::NoiseSuppression::kModerate);
	(void)ns->Enable(f.ns && f.ns_level != 0);

	/* AGC1's target is the peak level under full scale: the headroom */
	(void)gc->set_mode(webrtc::GainControl::kAdaptiveDigital);
	(void)gc->set_target_level_dbfs(AGC_HEADROOM_DB);
	(void)gc->set_compression_gain_db(AGC_MAX_GAIN_DB);
	(void)gc->enable_limiter(true);
	(void)gc->Enable(f.agc && f.agc_on);
}


int EchoProc::process_mono(int16_t *mono, uint32_t srate, size_t n,
			   bool render)
{
	if (!render && apm->echo_cancellation()->is_enabled())
		(void)apm->set_stream_delay_ms(ECHO_DELAY_MS);

	if (!native_rate(srate))
		return process_float(apm, mono, srate, n, render);

	webrtc::AudioFrame fr;
	fr.sample_rate_hz_ = (int)srate;
	fr.num_channels_ = 1;
	fr.samples_per_channel_ = n;
	memcpy(fr.data_, mono, n * sizeof(int16_t));
	if (render)
		return apm->ProcessReverseStream(&fr);
	const int err = apm->ProcessStream(&fr);
	memcpy(mono, fr.data_, n * sizeof(int16_t));
	return err;
}


int EchoProc::add_metrics(struct odict *o)
{
	webrtc::EchoCancellation *ec = apm->echo_cancellation();
	webrtc::EchoCancellation::Metrics m;
	int err = 0;

	if (!ec->is_enabled() || !render_seen)
		return 0;

	if (0 == ec->GetMetrics(&m)) {
		if (m.echo_return_loss.average > METRIC_INVALID)
			err |= odict_entry_add(o, "erl_db", ODICT_DOUBLE,
				(double)m.echo_return_loss.average);
		if (m.echo_return_loss_enhancement.average > METRIC_INVALID)
			err |= odict_entry_add(o, "erle_db", ODICT_DOUBLE,
				(double)m.echo_return_loss_enhancement
				.average);
	}

	int median = -1, stdev = -1;
	float poor = 0;
	if (0 == ec->GetDelayMetrics(&median, &stdev, &poor) && median >= 0)
		err |= odict_entry_add(o, "delay_ms", ODICT_INT,
				       (int64_t)median);
	return err;
}

#endif
