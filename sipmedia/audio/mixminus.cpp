/**
 * @file mixminus.cpp  Mix-minus of the local conference
 *
 * Ring (a, b) carries what member a played to member b's source thread,
 * at b's source format. Each ring has one writer (a's player thread) and
 * one reader (b's source thread) and its own small lock. The reader waits
 * for one frame more than it reads before it starts (and again after it
 * ran dry), so the two unrelated clocks do not cut frames into pieces.
 */
#include <errno.h>
#include <string.h>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "audio/auframe.h"
#include "audio/resamp.h"
#include "audio/mixminus.h"
#include "audio/ring16.h"

namespace {

struct Ring {
	std::mutex mtx;
	int16_t *v = nullptr;
	size_t cap = 0, rd = 0, cur = 0;
	bool primed = false;
	uint32_t srate;          /* the reader's source format */
	uint8_t ch;
	struct resamp rs {};
	int16_t *conv = nullptr;
	size_t conv_cap = 0;

	~Ring()
	{
		delete[] v;
		delete[] conv;
	}
};

struct Member {
	const void *key;
	uint32_t srate;
	uint8_t ch;
};

}

static struct {
	std::shared_mutex mtx;   /* exclusive: core thread changing members */
	bool on;
	Member memb[MIXMINUS_MAX];
	Ring *ring[MIXMINUS_MAX][MIXMINUS_MAX];   /* [from][to] */
} mm;


void mixminus_add(int16_t *dst, const int16_t *src, size_t n)
{
	for (size_t i = 0; i < n; i++) {
		int32_t s = (int32_t)dst[i] + src[i];

		if (s > 32767)
			s = 32767;
		else if (s < -32768)
			s = -32768;
		dst[i] = (int16_t)s;
	}
}


static Ring *ring_new(uint32_t srate, uint8_t ch)
{
	Ring *r = new (std::nothrow) Ring();

	if (!r)
		return nullptr;
	r->srate = srate;
	r->ch = ch;
	r->cap = (size_t)srate * ch * MIXMINUS_RING_MS / 1000;
	r->conv_cap = r->cap;
	r->v = new (std::nothrow) int16_t[r->cap];
	r->conv = new (std::nothrow) int16_t[r->conv_cap];
	if (!r->v || !r->conv) {
		delete r;
		return nullptr;
	}

	return r;
}


static int slot_of(const void *key)
{
	for (int i = 0; key && i < MIXMINUS_MAX; i++)
		if (mm.memb[i].key == key)
			return i;
	return -1;
}


/** Turn mixing on (the "mixminus" module's init) */
int mixminus_enable(void)
{
	std::unique_lock<std::shared_mutex> lk(mm.mtx);

	mm.on = true;
	return 0;
}


/** Turn mixing off and forget every member (the module's close) */
void mixminus_disable(void)
{
	std::unique_lock<std::shared_mutex> lk(mm.mtx);

	for (int a = 0; a < MIXMINUS_MAX; a++) {
		for (int b = 0; b < MIXMINUS_MAX; b++) {
			delete mm.ring[a][b];
			mm.ring[a][b] = nullptr;
		}
		mm.memb[a] = Member{};
	}
	mm.on = false;
}


bool mixminus_enabled(void)
{
	std::shared_lock<std::shared_mutex> lk(mm.mtx);

	return mm.on;
}


/**
 * Add a member (core thread); joining twice is no error
 *
 * @param key    The member (its audio object)
 * @param srate  Its source's sample rate [Hz]
 * @param ch     Its source's channels
 *
 * @return 0, EINVAL, ENOSYS (module not loaded), ENOSPC or ENOMEM
 */
int mixminus_join(const void *key, uint32_t srate, uint8_t ch)
{
	Ring *in[MIXMINUS_MAX] = {}, *out[MIXMINUS_MAX] = {};
	int slot = -1;
	int err = 0;

	if (!key || !srate || !ch || ch > 8)
		return EINVAL;

	std::unique_lock<std::shared_mutex> lk(mm.mtx);

	if (!mm.on)
		return ENOSYS;
	if (slot_of(key) >= 0)
		return 0;

	for (int i = 0; i < MIXMINUS_MAX && slot < 0; i++)
		if (!mm.memb[i].key)
			slot = i;
	if (slot < 0)
		return ENOSPC;

	for (int i = 0; i < MIXMINUS_MAX && !err; i++) {
		if (!mm.memb[i].key)
			continue;
		in[i] = ring_new(srate, ch);
		out[i] = ring_new(mm.memb[i].srate, mm.memb[i].ch);
		if (!in[i] || !out[i])
			err = ENOMEM;
	}
	if (err) {
		for (int i = 0; i < MIXMINUS_MAX; i++) {
			delete in[i];
			delete out[i];
		}
		return err;
	}

	mm.memb[slot] = Member{key, srate, ch};
	for (int i = 0; i < MIXMINUS_MAX; i++) {
		mm.ring[i][slot] = in[i];
		mm.ring[slot][i] = out[i];
	}

	return 0;
}


/** Remove a member (core thread); its threads must have stopped or must
 *  no longer pass its key */
void mixminus_leave(const void *key)
{
	std::unique_lock<std::shared_mutex> lk(mm.mtx);
	int slot = slot_of(key);

	if (slot < 0)
		return;

	for (int i = 0; i < MIXMINUS_MAX; i++) {
		delete mm.ring[i][slot];
		delete mm.ring[slot][i];
		mm.ring[i][slot] = nullptr;
		mm.ring[slot][i] = nullptr;
	}
	mm.memb[slot] = Member{};
}


size_t mixminus_count(void)
{
	std::shared_lock<std::shared_mutex> lk(mm.mtx);
	size_t n = 0;

	for (int i = 0; i < MIXMINUS_MAX; i++)
		n += mm.memb[i].key != nullptr;

	return n;
}


static void ring_write(Ring *r, const int16_t *p, size_t n)
{
	if (n > r->cap) {
		p += n - r->cap;
		n = r->cap;
	}
	if (r->cur + n > r->cap) {
		/* the reader fell behind: the oldest goes */
		size_t drop = r->cur + n - r->cap;
		r->rd = (r->rd + drop) % r->cap;
		r->cur -= drop;
	}

	ring16_put(r->v, r->cap, (r->rd + r->cur) % r->cap, p, n);
	r->cur += n;
}


/* The ring's lock is held */
static void ring_put(Ring *r, const struct auframe *af)
{
	const int16_t *p = (const int16_t *)af->sampv;
	size_t n = af->sampc;

	if (resamp_setup(&r->rs, af->srate, af->ch, r->srate, r->ch))
		return;
	if (resamp_needed(&r->rs)) {
		n = r->conv_cap;
		if (resamp_process(&r->rs, r->conv, &n, p, af->sampc))
			return;
		p = r->conv;
	}

	ring_write(r, p, n);
}


/* The ring's lock is held: add up to n samples into dst */
static void ring_mix(Ring *r, int16_t *dst, size_t n)
{
	if (!r->primed) {
		if (r->cur < 2 * n)
			return;
		r->primed = true;
	}
	if (r->cur < n) {
		n = r->cur;
		r->primed = false;
	}

	size_t first = r->cap - r->rd < n ? r->cap - r->rd : n;

	mixminus_add(dst, r->v + r->rd, first);
	mixminus_add(dst + first, r->v, n - first);
	r->rd = (r->rd + n) % r->cap;
	r->cur -= n;
}


/**
 * A member's player is about to play a frame (player thread)
 *
 * @param key  The member
 * @param af   The frame (16-bit samples)
 */
void mixminus_played(const void *key, const struct auframe *af)
{
	if (!key || !af || af->fmt != AUFMT_S16LE || !af->sampc)
		return;

	std::shared_lock<std::shared_mutex> lk(mm.mtx, std::try_to_lock);
	if (!lk.owns_lock())
		return;

	int from = slot_of(key);
	if (from < 0)
		return;

	for (int to = 0; to < MIXMINUS_MAX; to++) {
		Ring *r = mm.ring[from][to];

		if (!r)
			continue;
		std::lock_guard<std::mutex> rl(r->mtx);
		ring_put(r, af);
	}
}


/**
 * Add what the other members played to a member's captured frame (source
 * thread)
 *
 * @param key  The member
 * @param af   The frame, written in place (16-bit samples)
 */
void mixminus_mix(const void *key, struct auframe *af)
{
	if (!key || !af || af->fmt != AUFMT_S16LE || !af->sampc)
		return;

	std::shared_lock<std::shared_mutex> lk(mm.mtx, std::try_to_lock);
	if (!lk.owns_lock())
		return;

	int to = slot_of(key);
	if (to < 0 || af->srate != mm.memb[to].srate ||
	    af->ch != mm.memb[to].ch)
		return;

	for (int from = 0; from < MIXMINUS_MAX; from++) {
		Ring *r = mm.ring[from][to];

		if (!r)
			continue;
		std::lock_guard<std::mutex> rl(r->mtx);
		ring_mix(r, (int16_t *)af->sampv, af->sampc);
	}
}
