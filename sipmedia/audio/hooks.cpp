/**
 * @file hooks.cpp  Hook tables of the audio path and the tap fan-out
 */
#include <atomic>
#include <thread>

#include <re.h>

#include "audio/hooks.h"
#include "audio/audio.h"

static std::atomic<const EchoHook *> echo_hook{nullptr};
static std::atomic<const AudioTapHook *> tap_hook{nullptr};
static std::atomic<const RecvEngineHook *> engine_hook{nullptr};
static std::atomic<unsigned> users[3];


void audio_set_echo_hook(const struct EchoHook *h)
{
	echo_hook.store(h, std::memory_order_release);
}


void audio_set_tap_hook(const struct AudioTapHook *h)
{
	tap_hook.store(h, std::memory_order_release);
}


void aurecv_set_engine_hook(const struct RecvEngineHook *h)
{
	engine_hook.store(h, std::memory_order_release);
}


const struct EchoHook *audio_echo_hook(void)
{
	return echo_hook.load(std::memory_order_acquire);
}


const struct AudioTapHook *audio_tap_hook(void)
{
	return tap_hook.load(std::memory_order_acquire);
}


const struct RecvEngineHook *aurecv_engine_hook(void)
{
	return engine_hook.load(std::memory_order_acquire);
}


/**
 * Number of live objects that still use a table of this kind; a module
 * may release its table once this is 0 after it set the hook to NULL
 */
unsigned audio_hook_users(enum audio_hook_kind kind)
{
	return (unsigned)kind < 3 ? users[kind].load() : 0;
}


void audio_hook_adopt(enum audio_hook_kind kind)
{
	if ((unsigned)kind < 3)
		users[kind]++;
}


void audio_hook_release(enum audio_hook_kind kind)
{
	if ((unsigned)kind < 3)
		users[kind]--;
}


/* --- tap fan-out --- */

struct tap_slot {
	std::atomic<const AudioTapHook *> h{nullptr};
	std::atomic<unsigned> inflight{0};
};

static tap_slot slots[TAP_SLOTS];

struct tap_state {
	void *st[TAP_SLOTS];
};


static void tap_state_destructor(void *arg)
{
	struct tap_state *ts = (struct tap_state *)arg;

	for (unsigned i = 0; i < TAP_SLOTS; i++)
		mem_deref(ts->st[i]);
}


static int tap_alloc(void **statep, struct audio *a, void *arg)
{
	struct tap_state *ts;
	bool any = false;

	(void)arg;
	if (!statep)
		return EINVAL;
	*statep = NULL;

	ts = (struct tap_state *)mem_zalloc(sizeof(*ts),
					    tap_state_destructor);
	if (!ts)
		return ENOMEM;

	for (unsigned i = 0; i < TAP_SLOTS; i++) {
		const AudioTapHook *h = slots[i].h.load();
		if (!h || !h->alloc)
			continue;
		void *st = NULL;
		if (h->alloc(&st, a, h->arg) == 0 && st) {
			ts->st[i] = st;
			any = true;
		}
	}

	if (any)
		*statep = ts;
	else
		mem_deref(ts);

	return 0;
}


/* Enter a slot for one call: the in-flight count is raised before the
 * table is read, so a remover that saw the count at 0 after clearing the
 * pointer knows no caller can still be using the old table. */
template <typename F>
static void fan(void *state, F call)
{
	struct tap_state *ts = (struct tap_state *)state;

	if (!ts)
		return;

	for (unsigned i = 0; i < TAP_SLOTS; i++) {
		if (!ts->st[i])
			continue;
		slots[i].inflight.fetch_add(1, std::memory_order_seq_cst);
		const AudioTapHook *h = slots[i].h.load(
			std::memory_order_seq_cst);
		if (h)
			call(h, ts->st[i]);
		slots[i].inflight.fetch_sub(1, std::memory_order_release);
	}
}


static void tap_rx_rtp(void *state, const struct rtp_header *hdr,
		       const uint8_t *payload, size_t len)
{
	fan(state, [&](const AudioTapHook *h, void *st) {
		if (h->rx_rtp)
			h->rx_rtp(st, hdr, payload, len);
	});
}


static void tap_tx_rtp(void *state, uint8_t pt, uint32_t ts, bool marker,
		       const uint8_t *payload, size_t len)
{
	fan(state, [&](const AudioTapHook *h, void *st) {
		if (h->tx_rtp)
			h->tx_rtp(st, pt, ts, marker, payload, len);
	});
}


static void tap_rtcp(void *state, const struct rtcp_msg *msg)
{
	fan(state, [&](const AudioTapHook *h, void *st) {
		if (h->rtcp)
			h->rtcp(st, msg);
	});
}


static void tap_played(void *state, const struct auframe *af)
{
	fan(state, [&](const AudioTapHook *h, void *st) {
		if (h->played)
			h->played(st, af);
	});
}


static void tap_captured(void *state, struct auframe *af, bool after)
{
	fan(state, [&](const AudioTapHook *h, void *st) {
		if (h->captured)
			h->captured(st, af, after);
	});
}


static const struct AudioTapHook fanout = {
	tap_alloc, tap_rx_rtp, tap_tx_rtp, tap_rtcp, tap_played,
	tap_captured, NULL
};


const struct AudioTapHook *tap_fanout_table(void)
{
	return &fanout;
}


/**
 * Install or remove a tap consumer (core thread)
 *
 * @param slot 0 call recorder, 1 voice clips, 2 delay probe; 3+ ignored
 * @param h    Consumer table, or NULL to remove; on return a removed
 *             table is no longer entered by any media thread
 */
void tap_set_consumer(unsigned slot, const struct AudioTapHook *h)
{
	bool any = false;

	if (slot >= TAP_SLOTS)
		return;

	slots[slot].h.store(h, std::memory_order_seq_cst);

	/* quiescence: wait out calls that read the old table */
	while (slots[slot].inflight.load(std::memory_order_seq_cst))
		std::this_thread::yield();

	for (unsigned i = 0; i < TAP_SLOTS; i++)
		any |= slots[i].h.load() != nullptr;

	audio_set_tap_hook(any ? &fanout : NULL);
}


void *tap_consumer_state(const struct audio *a, unsigned slot)
{
	struct tap_state *ts;

	if (!a || slot >= TAP_SLOTS)
		return NULL;

	ts = (struct tap_state *)audio_tap_state(a);
	if (!ts || audio_tap_table(a) != &fanout)
		return NULL;

	return ts->st[slot];
}
