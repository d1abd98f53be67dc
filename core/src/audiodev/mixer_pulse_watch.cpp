/**
 * @file mixer_pulse_watch.cpp  One long-lived connection to the PulseAudio
 *                              server that subscribes to its sources,
 *                              sinks and defaults, so the device watcher
 *                              reads the endpoint list only after a change
 *
 * The connection lives on a private main loop that is only ever run
 * without blocking, from the caller's own timer on the core thread: a
 * server that is slow or gone never holds that thread up. A connection
 * that fails is given up and tried again after WATCH_RETRY_MS; meanwhile
 * the caller is told there is no watch and falls back to listing on its
 * own schedule.
 */
#include <string.h>
#include <pulse/pulseaudio.h>
#include <re.h>
#include "mixer.h"


enum { WATCH_RETRY_MS = 5000 };

static struct {
	pa_mainloop *ml;
	pa_context *ctx;
	bool subscribed;
	bool dirty;            /* a change since the last question */
	uint64_t retry_at;     /* [ms] tmr_jiffies() of the next attempt */
} w;


static void watch_drop(void)
{
	if (w.ctx) {
		pa_context_set_subscribe_callback(w.ctx, NULL, NULL);
		pa_context_set_state_callback(w.ctx, NULL, NULL);
		pa_context_disconnect(w.ctx);
		pa_context_unref(w.ctx);
	}
	if (w.ml)
		pa_mainloop_free(w.ml);

	w.ml = NULL;
	w.ctx = NULL;
	w.subscribed = false;
}


static void event_cb(pa_context *c, pa_subscription_event_type_t t,
		     uint32_t idx, void *arg)
{
	(void)c;
	(void)t;
	(void)idx;
	(void)arg;

	w.dirty = true;
}


static void state_cb(pa_context *c, void *arg)
{
	const pa_subscription_mask_t mask = (pa_subscription_mask_t)
		(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
		 PA_SUBSCRIPTION_MASK_SERVER);
	pa_operation *op;
	(void)arg;

	if (pa_context_get_state(c) != PA_CONTEXT_READY || w.subscribed)
		return;

	pa_context_set_subscribe_callback(c, event_cb, NULL);
	op = pa_context_subscribe(c, mask, NULL, NULL);
	if (!op)
		return;
	pa_operation_unref(op);

	/* whatever happened before the subscription is unknown */
	w.subscribed = true;
	w.dirty = true;
}


static void watch_open(void)
{
	w.ml = pa_mainloop_new();
	if (w.ml)
		w.ctx = pa_context_new(pa_mainloop_get_api(w.ml),
				       "Orvane Kiv");
	if (!w.ctx) {
		watch_drop();
		return;
	}

	pa_context_set_state_callback(w.ctx, state_cb, NULL);

	/* never start a server of our own */
	if (pa_context_connect(w.ctx, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0)
		watch_drop();
}


enum MixerWatch mixer_pulse_watch(void)
{
	const uint64_t now = tmr_jiffies();
	bool changed;

	if (!w.ctx) {
		if (now < w.retry_at)
			return MIXER_WATCH_NONE;
		w.retry_at = now + WATCH_RETRY_MS;
		watch_open();
		if (!w.ctx)
			return MIXER_WATCH_NONE;
	}

	/* run what is ready, never wait */
	while (pa_mainloop_iterate(w.ml, 0, NULL) > 0)
		;

	if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(w.ctx))) {
		watch_drop();
		return MIXER_WATCH_NONE;
	}

	if (!w.subscribed)
		return MIXER_WATCH_NONE;

	changed = w.dirty;
	w.dirty = false;

	return changed ? MIXER_WATCH_CHANGED : MIXER_WATCH_QUIET;
}


void mixer_pulse_watch_close(void)
{
	watch_drop();
	w.dirty = false;
	w.retry_at = 0;
}
