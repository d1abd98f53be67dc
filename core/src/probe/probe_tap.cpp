/**
 * @file probe_tap.cpp  Delay probe: beeps into the processed capture
 *                      (source thread) and their detection in the played
 *                      audio (player thread), under the stream's mutex
 */
#include <math.h>
#include <mutex>
#include <new>
#include <re.h>
#include "audio/auframe.h"
#include "probe/probe_int.h"


struct probe_shared {
	std::mutex mtx;
	int remaining = 0;       /* beeps still to send */
	int inflight = 0;        /* beep number 1-4, 0 = none */
	uint64_t next = 0;       /* time of the next beep [ms] */
	uint64_t sent = 0;       /* send time of the beep in flight [ms] */
	uint64_t written = 0;    /* samples of the beep written */
	uint32_t rate = 0;       /* sample rate of the beep [Hz] */
	int detecting = 0;       /* consecutive detecting frames */
	int result_beep = 0;     /* 0 = no result */
	int64_t result_ms = -1;  /* -1 = not heard back */
};

/* The tap consumer's state: a memory object owned by the audio object and
   referenced by a running probe, both on the core thread */
struct probe_stream {
	probe_shared *sh;
};


static void destructor(void *arg)
{
	struct probe_stream *ps = (struct probe_stream *)arg;

	delete ps->sh;
}


int probe_tap_alloc(void **statep, struct audio *a, void *arg)
{
	struct probe_stream *ps;
	(void)a;
	(void)arg;

	ps = (struct probe_stream *)mem_zalloc(sizeof(*ps), destructor);
	if (!ps)
		return ENOMEM;

	ps->sh = new (std::nothrow) probe_shared;
	if (!ps->sh) {
		mem_deref(ps);
		return ENOMEM;
	}

	*statep = ps;
	return 0;
}


static int16_t beep_sample(uint64_t w, uint32_t rate)
{
	const double len = (double)rate * (double)PROBE_BEEP_MS / 1000;
	const double ramp = (double)rate * (double)PROBE_RAMP_MS / 1000;
	double env = 1.0;

	if (w < ramp)
		env = w / ramp;
	else if (len - w < ramp)
		env = (len - w) / ramp;

	return (int16_t)(env * (double)PROBE_AMPLITUDE *
			 sin(2 * M_PI * (double)PROBE_FREQ * (double)w / rate));
}


void probe_tap_captured(void *state, struct auframe *af, bool after)
{
	struct probe_stream *ps = (struct probe_stream *)state;
	const uint64_t now = tmr_jiffies();
	int16_t *v;
	size_t frames;

	if (!after || !af || af->fmt != AUFMT_S16LE || !af->ch ||
	    !af->srate || !af->sampv)
		return;

	probe_shared &s = *ps->sh;
	std::lock_guard<std::mutex> lock(s.mtx);

	if (!s.inflight && s.remaining > 0 && now >= s.next) {
		s.inflight = PROBE_BEEPS + 1 - s.remaining;
		s.sent = now;
		s.written = 0;
		s.remaining--;
		s.next = now + PROBE_INTERVAL_MS;
		s.detecting = 0;
		s.rate = af->srate;
	}

	if (!s.inflight || af->srate != s.rate)
		return;

	const uint64_t len = (uint64_t)s.rate * PROBE_BEEP_MS / 1000;
	v = (int16_t *)af->sampv;
	frames = af->sampc / af->ch;
	for (size_t i = 0; i < frames && s.written < len; i++) {
		const int16_t x = beep_sample(s.written, s.rate);
		for (unsigned c = 0; c < af->ch; c++)
			v[i * af->ch + c] = x;
		s.written++;
	}
}


void probe_goertzel(const int16_t *x, size_t n, unsigned ch, uint32_t rate,
		    double *share, double *rms)
{
	const double k = 2 * cos(2 * M_PI * (double)PROBE_FREQ / (double)rate);
	double s1 = 0, s2 = 0, e = 0;

	for (size_t i = 0; i < n; i++) {
		const double v = x[i * ch];
		const double s = v + k * s1 - s2;
		s2 = s1;
		s1 = s;
		e += v * v;
	}

	*share = e > 0 ? (s1 * s1 + s2 * s2 - k * s1 * s2) / (n * e * 0.5)
		       : 0;
	*rms = n ? sqrt(e / n) : 0;
}


void probe_tap_played(void *state, const struct auframe *af)
{
	struct probe_stream *ps = (struct probe_stream *)state;
	const uint64_t now = tmr_jiffies();
	double share, rms;
	size_t n;

	if (!af || af->fmt != AUFMT_S16LE || !af->ch || !af->srate ||
	    !af->sampc || !af->sampv)
		return;

	probe_shared &s = *ps->sh;
	std::lock_guard<std::mutex> lock(s.mtx);

	if (!s.inflight || now < s.sent + PROBE_WINDOW_MIN)
		return;

	if (now > s.sent + PROBE_WINDOW_MAX) {
		s.result_beep = s.inflight;
		s.result_ms = -1;
		s.inflight = 0;
		return;
	}

	n = af->sampc / af->ch;
	probe_goertzel((const int16_t *)af->sampv, n, af->ch, af->srate,
		       &share, &rms);
	if (share < 0.5 || rms < 300) {
		s.detecting = 0;
		return;
	}

	if (++s.detecting >= 2) {
		const int64_t dur = (int64_t)(n * 1000 / af->srate);
		s.result_beep = s.inflight;
		s.result_ms = (int64_t)(now - s.sent) - dur;
		s.inflight = 0;
	}
}


/** Start four beeps, the first at once (core thread) */
void probe_stream_start(struct probe_stream *ps)
{
	std::lock_guard<std::mutex> lock(ps->sh->mtx);

	ps->sh->remaining = PROBE_BEEPS;
	ps->sh->inflight = 0;
	ps->sh->result_beep = 0;
	ps->sh->result_ms = -1;
	ps->sh->next = tmr_jiffies();
}


/** Take and clear the result, if any (core thread) */
bool probe_stream_take(struct probe_stream *ps, int *beep, int64_t *ms)
{
	std::lock_guard<std::mutex> lock(ps->sh->mtx);

	if (!ps->sh->result_beep)
		return false;

	*beep = ps->sh->result_beep;
	*ms = ps->sh->result_ms;
	ps->sh->result_beep = 0;

	return true;
}


/** No more beeps, nothing in flight (core thread) */
void probe_stream_stop(struct probe_stream *ps)
{
	std::lock_guard<std::mutex> lock(ps->sh->mtx);

	ps->sh->remaining = 0;
	ps->sh->inflight = 0;
}
