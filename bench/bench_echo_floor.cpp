// links: orkiv_core_internal
/**
 * @file bench_echo_floor.cpp  Where the echo left with noise reduction
 * "off" comes from. The microphone hears the far end through a pure delay
 * and gain (40 ms, -6 dB), nobody talks at the near end. Printed, second by
 * second from 0 to 10 s:
 *  - through the echo glue (noise reduction "off": the canceller, and
 *    the glue holding what the canceller took for echo to the room's
 *    floor): how far down the echo is, in all and by band;
 *  - through the same processing with the canceller's linear filter
 *    output exported: the linear filter's residual (0-8 kHz) beside what
 *    the canceller sends;
 *  - the far end silent for 300 ms in the middle (the microphone is then
 *    digital silence): what the glue sends meanwhile;
 *  - the canceller alone, its comfort-noise floor at its default and
 *    raised to -60 and -40 dBFS: the residual follows it (the noise it
 *    adds where it suppresses the echo, which the glue holds down).
 * Run by hand: build/bench/bench_echo_floor (the counters are the worst
 * second from 2 s on, dB down).
 */
#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <complex>
#include <memory>
#include <vector>

#include <api/audio/echo_canceller3_config.h>
#include <api/audio/echo_canceller3_factory.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/logging.h>

#include <re.h>
#include "audio/audio.h"
#include "echo/echo.h"
#include "../tests/sipmedia/speech_synth.h"

namespace {

const size_t RATE = 48000, SECONDS = 10, DELAY = 1920;

double level_db(const int16_t *v, size_t n)
{
	double s = 0;
	for (size_t i = 0; i < n; i++)
		s += (double)v[i] * v[i];
	return 10 * log10(s / n + 1e-3);
}

void fft(std::vector<std::complex<double>> &a)
{
	const size_t n = a.size();
	for (size_t i = 1, j = 0; i < n; i++) {
		size_t bit = n >> 1;
		for (; j & bit; bit >>= 1)
			j ^= bit;
		j ^= bit;
		if (i < j)
			std::swap(a[i], a[j]);
	}
	for (size_t len = 2; len <= n; len <<= 1) {
		const std::complex<double> wl(cos(-2 * M_PI / len),
					      sin(-2 * M_PI / len));
		for (size_t i = 0; i < n; i += len) {
			std::complex<double> w(1);
			for (size_t j = 0; j < len / 2; j++) {
				auto u = a[i + j], v = a[i + j + len / 2] * w;
				a[i + j] = u + v;
				a[i + j + len / 2] = u - v;
				w *= wl;
			}
		}
	}
}

const double bands[][2] = {{0, 1000}, {1000, 4000}, {4000, 8000},
			   {8000, 16000}, {0, 8000}};
const size_t NBANDS = 5;

/* dB down of one second, in all and per band (Hann windows of 1024); the
   last band is the canceller's lowest band, the one its linear filter
   works on */
void second_down(const int16_t *in, const int16_t *out, double *all,
		 double *band)
{
	const size_t N = 1024;
	double pi[NBANDS] = {}, po[NBANDS] = {};
	for (size_t off = 0; off + N <= RATE; off += N / 2) {
		std::vector<std::complex<double>> a(N), b(N);
		for (size_t i = 0; i < N; i++) {
			const double w = 0.5 - 0.5 * cos(2 * M_PI * i / N);
			a[i] = in[off + i] * w;
			b[i] = out[off + i] * w;
		}
		fft(a);
		fft(b);
		for (size_t k = 0; k <= N / 2; k++) {
			const double f = (double)k * RATE / N;
			for (size_t j = 0; j < NBANDS; j++)
				if (f >= bands[j][0] && f < bands[j][1]) {
					pi[j] += std::norm(a[k]);
					po[j] += std::norm(b[k]);
				}
		}
	}
	*all = level_db(in, RATE) - level_db(out, RATE);
	for (size_t j = 0; j < NBANDS; j++)
		band[j] = 10 * log10((pi[j] + 1e-3) / (po[j] + 1e-3));
}

struct Call {
	std::vector<int16_t> far, mic;
};

Call single_talk(uint32_t seed, double gap_at = -1)
{
	Call c;
	c.far = synth::speech(RATE, RATE * SECONDS, seed);
	if (gap_at >= 0)
		std::fill(c.far.begin() + (size_t)(gap_at * RATE),
			  c.far.begin() + (size_t)((gap_at + 0.3) * RATE), 0);
	c.mic.assign(c.far.size(), 0);
	for (size_t i = DELAY; i < c.far.size(); i++)
		c.mic[i] = (int16_t)(c.far[i - DELAY] / 2);
	return c;
}

/* Through the echo glue, as a call with noise reduction "off" runs */
std::vector<int16_t> through_glue(const Call &c)
{
	echo_enable(true, false, false);
	echo_set_levels(0, false);
	void *st = nullptr;
	(void)echo_alloc(&st, nullptr);
	std::vector<int16_t> out = c.mic, ren(960);
	for (size_t off = 0; off + 960 <= out.size(); off += 960) {
		struct auframe af;
		memcpy(ren.data(), &c.far[off], 960 * 2);
		auframe_init(&af, AUFMT_S16LE, ren.data(), 960, RATE, 1);
		echo_render(st, &af);
		auframe_init(&af, AUFMT_S16LE, &out[off], 960, RATE, 1);
		echo_capture(st, &af);
	}
	mem_deref(st);
	echo_disable();
	return out;
}

/* The same processing on the library directly (the glue's settings),
   with the canceller's configuration given and its linear output kept
   (16 kHz, 0-8 kHz) */
std::vector<int16_t> through_library(const Call &c,
				     const webrtc::EchoCanceller3Config &ec,
				     std::vector<int16_t> *linear)
{
	webrtc::EchoCanceller3Config cfg = ec;
	cfg.filter.export_linear_aec_output = linear != nullptr;
	auto apm = webrtc::AudioProcessingBuilder()
		.SetEchoControlFactory(
			std::make_unique<webrtc::EchoCanceller3Factory>(cfg))
		.Create();
	webrtc::AudioProcessing::Config ac;
	ac.pipeline.maximum_internal_processing_rate = 32000;
	ac.high_pass_filter.enabled = false;
	ac.echo_canceller.enabled = true;
	ac.echo_canceller.enforce_high_pass_filtering = false;
	ac.echo_canceller.export_linear_aec_output = linear != nullptr;
	apm->ApplyConfig(ac);
	const webrtc::StreamConfig sc((int)RATE, 1);
	std::vector<int16_t> out = c.mic, ren(480);
	for (size_t off = 0; off + 480 <= out.size(); off += 480) {
		memcpy(ren.data(), &c.far[off], 480 * 2);
		apm->ProcessReverseStream(ren.data(), sc, sc, ren.data());
		(void)apm->set_stream_delay_ms(40);
		apm->ProcessStream(&out[off], sc, sc, &out[off]);
		if (!linear)
			continue;
		std::array<float, 160> l;
		apm->GetLinearAecOutput(
			rtc::ArrayView<std::array<float, 160>>(&l, 1));
		for (float v : l)
			linear->push_back((int16_t)std::max(
				-32768.f, std::min(32767.f, v * 32768.f)));
	}
	return out;
}

void BM_EchoFloorNoiseReductionOff(benchmark::State &state)
{
	(void)libre_init();
	rtc::LogMessage::LogToDebug(rtc::LS_NONE);
	double worst = 99, worst_linear = 99;
	for (auto _ : state) {
		for (uint32_t seed : {4u, 7u}) {
			const Call c = single_talk(seed);
			const auto out = through_glue(c);
			std::vector<int16_t> linear;
			const auto lib = through_library(
				c, webrtc::EchoCanceller3Config(), &linear);
			printf("far talk %u, noise reduction off: dB down per "
			       "second (all | 0-1 1-4 4-8 8-16 kHz | linear "
			       "filter 0-8 kHz, canceller 0-8 kHz; residual "
			       "dBFS)\n", seed);
			for (size_t k = 0; k < SECONDS; k++) {
				double all, band[NBANDS], la, lb[NBANDS];
				second_down(&c.mic[k * RATE], &out[k * RATE],
					    &all, band);
				second_down(&c.mic[k * RATE], &lib[k * RATE],
					    &la, lb);
				std::vector<int16_t> m16;
				for (size_t i = k * RATE; i < (k + 1) * RATE;
				     i += 3)
					m16.push_back(c.mic[i]);
				const double lin = level_db(m16.data(), 16000) -
					level_db(&linear[k * 16000], 16000);
				printf("  %2zu s %5.1f | %5.1f %5.1f %5.1f %5.1f"
				       " | %5.1f %5.1f; %6.1f\n", k, all,
				       band[0], band[1], band[2], band[3], lin,
				       lb[4], level_db(&out[k * RATE], RATE) -
				       90.3);
				if (k >= 2) {
					worst = std::min(worst, all);
					worst_linear = std::min(worst_linear, lin);
				}
			}
		}

		/* the far end pauses 300 ms at 6 s: the microphone is
		   digital silence from 6.04 to 6.34 s */
		const Call g = single_talk(7, 6.0);
		const auto out = through_glue(g);
		printf("far talk 7 with a 300 ms pause at 6 s, noise reduction "
		       "off, per 100 ms [dBFS] (microphone / sent):\n ");
		for (size_t w = 55; w < 70; w++)
			printf(" %.1f:%.0f/%.0f", w / 10.0,
			       level_db(&g.mic[w * 4800], 4800) - 90.3,
			       level_db(&out[w * 4800], 4800) - 90.3);
		printf("\n");

		/* the canceller's comfort-noise floor raised */
		const Call c = single_talk(7);
		for (float floor_db : {-96.03406f, -60.0f, -40.0f}) {
			webrtc::EchoCanceller3Config ec;
			ec.comfort_noise.noise_floor_dbfs = floor_db;
			const auto lib = through_library(c, ec, nullptr);
			printf("comfort-noise floor %.0f dBFS: residual 2-10 s "
			       "%.1f dBFS\n", floor_db,
			       level_db(&lib[2 * RATE], 8 * RATE) - 90.3);
		}
	}
	state.counters["worst_db_down_2_10s"] = worst;
	state.counters["worst_linear_db_down_2_10s"] = worst_linear;
	libre_close();
}
BENCHMARK(BM_EchoFloorNoiseReductionOff)->Iterations(1)
	->Unit(benchmark::kMillisecond);

}
