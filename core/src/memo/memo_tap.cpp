/**
 * @file memo_tap.cpp  Voice clips: the capture state of one call's audio
 *
 * The audio tap calls memo_tap_captured() on the source thread with the
 * processed (or muted) near-end frame and memo_tap_played() on the player
 * thread with the far-end frame; while a capture runs each appends its
 * mono mix-down under the state's mutex. The core thread starts a capture
 * and takes both buffers out under the same mutex.
 */
#include <math.h>
#include <memory>
#include <mutex>
#include <new>
#include <string.h>
#include "audio/audio.h"
#include "memo/memo_int.h"


struct memo_buf {
	std::unique_ptr<int16_t[]> v;
	size_t count = 0;
	uint32_t rate = 0;     /* 0 until the first frame */
};

struct memo_shared {
	std::mutex mtx;
	bool capturing = false;
	size_t capacity = 0;   /* samples per direction */
	memo_buf near;
	memo_buf far;
};

/* The tap consumer's state: a memory object owned by the audio object
   (and referenced by a running capture), both on the core thread */
struct memo_stream {
	memo_shared *sh;
};


static void destructor(void *arg)
{
	struct memo_stream *ms = (struct memo_stream *)arg;

	delete ms->sh;
}


int memo_tap_alloc(void **statep, struct audio *a, void *arg)
{
	struct memo_stream *ms;
	(void)a;
	(void)arg;

	ms = (struct memo_stream *)mem_zalloc(sizeof(*ms), destructor);
	if (!ms)
		return ENOMEM;

	ms->sh = new (std::nothrow) memo_shared;
	if (!ms->sh) {
		mem_deref(ms);
		return ENOMEM;
	}

	*statep = ms;
	return 0;
}


/* Mono mix-down of one frame appended to a buffer (mutex held) */
static void append(memo_buf &b, size_t cap, const struct auframe *af)
{
	size_t frames;

	if (!af || !af->sampc || !af->ch || !af->sampv || !af->srate)
		return;
	if (af->fmt != AUFMT_S16LE && af->fmt != AUFMT_FLOAT)
		return;
	if (!b.v)
		return;
	if (!b.rate)
		b.rate = af->srate;
	else if (af->srate != b.rate)
		return;

	frames = af->sampc / af->ch;

	/* the usual media frame: mono 16-bit, copied as it is */
	if (af->fmt == AUFMT_S16LE && af->ch == 1) {
		size_t n = frames < cap - b.count ? frames : cap - b.count;
		memcpy(b.v.get() + b.count, af->sampv, n * sizeof(int16_t));
		b.count += n;
		return;
	}

	for (size_t i = 0; i < frames && b.count < cap; i++) {
		double sum = 0;
		for (unsigned c = 0; c < af->ch; c++) {
			size_t k = i * af->ch + c;
			if (af->fmt == AUFMT_S16LE)
				sum += ((const int16_t *)af->sampv)[k];
			else
				sum += ((const float *)af->sampv)[k] * 32768.0;
		}
		double m = sum / af->ch;
		if (m > 32767)
			m = 32767;
		else if (m < -32768)
			m = -32768;
		b.v[b.count++] = (int16_t)m;
	}
}


void memo_tap_played(void *state, const struct auframe *af)
{
	struct memo_stream *ms = (struct memo_stream *)state;
	std::lock_guard<std::mutex> lock(ms->sh->mtx);

	if (ms->sh->capturing)
		append(ms->sh->far, ms->sh->capacity, af);
}


void memo_tap_captured(void *state, struct auframe *af, bool after)
{
	struct memo_stream *ms = (struct memo_stream *)state;

	if (!after)
		return;

	std::lock_guard<std::mutex> lock(ms->sh->mtx);
	if (ms->sh->capturing)
		append(ms->sh->near, ms->sh->capacity, af);
}


static bool buf_reset(memo_buf &b, size_t cap)
{
	b.v.reset(new (std::nothrow) int16_t[cap]);
	b.count = 0;
	b.rate = 0;
	return b.v != nullptr;
}


/**
 * Start capturing both directions (core thread)
 *
 * @return 0 if success, ENOMEM
 */
int memo_stream_start(struct memo_stream *ms)
{
	memo_shared *sh = ms->sh;
	std::lock_guard<std::mutex> lock(sh->mtx);

	sh->capacity = MEMO_CAPTURE_MAX;
	if (!buf_reset(sh->near, sh->capacity) ||
	    !buf_reset(sh->far, sh->capacity)) {
		sh->near.v.reset();
		sh->far.v.reset();
		return ENOMEM;
	}
	sh->capturing = true;

	return 0;
}


/** Stop capturing and drop both buffers (core thread) */
void memo_stream_stop(struct memo_stream *ms)
{
	memo_buf n, f;
	std::lock_guard<std::mutex> lock(ms->sh->mtx);

	ms->sh->capturing = false;
	n = std::move(ms->sh->near);
	f = std::move(ms->sh->far);
	ms->sh->near = memo_buf();
	ms->sh->far = memo_buf();
}


static void take(memo_buf &b, std::vector<int16_t> &out, uint32_t *rate)
{
	out.assign(b.v.get(), b.v.get() + b.count);
	*rate = b.rate;
	b.v.reset();
	b.count = 0;
	b.rate = 0;
}


/**
 * Stop capturing and take both buffers out (core thread)
 *
 * @throws std::bad_alloc
 */
void memo_stream_take(struct memo_stream *ms, std::vector<int16_t> &near,
		      uint32_t *near_rate, std::vector<int16_t> &far,
		      uint32_t *far_rate)
{
	memo_shared *sh = ms->sh;
	std::unique_lock<std::mutex> lock(sh->mtx);
	memo_buf n, f;

	sh->capturing = false;
	n = std::move(sh->near);
	f = std::move(sh->far);
	sh->near = memo_buf();
	sh->far = memo_buf();
	lock.unlock();

	near.clear();
	far.clear();
	*near_rate = *far_rate = 0;
	if (n.v)
		take(n, near, near_rate);
	if (f.v)
		take(f, far, far_rate);
}


/**
 * Resample one direction to 16 kHz by linear interpolation, at most 15 s.
 * A direction that never got a frame (rate 0) gives no samples.
 *
 * @param out  Room for MEMO_CLIP_FRAMES samples
 *
 * @return Samples written
 */
size_t memo_resample(const std::vector<int16_t> &in, uint32_t rate,
		     int16_t *out)
{
	const size_t count = in.size();
	uint64_t n;

	if (!rate || !count)
		return 0;

	n = (uint64_t)count * MEMO_RATE / rate;
	if (n > MEMO_CLIP_FRAMES)
		n = MEMO_CLIP_FRAMES;

	for (uint64_t i = 0; i < n; i++) {
		const uint64_t pos = i * rate;
		const size_t j = (size_t)(pos / MEMO_RATE);
		const double frac = (double)(pos % MEMO_RATE) / (double)MEMO_RATE;
		const int a = in[j < count ? j : count - 1];
		const int b = in[j + 1 < count ? j + 1 : count - 1];

		out[i] = (int16_t)(a + (b - a) * frac);
	}

	return (size_t)n;
}
