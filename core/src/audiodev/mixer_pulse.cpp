/**
 * @file mixer_pulse.cpp  The endpoint mixer on PulseAudio (also served by
 *                        PipeWire): sources (monitors skipped), then sinks
 *
 * Each call opens its own connection on a private main loop, runs the
 * requests and closes it again; nothing outlives the call. The whole call
 * is bounded (MIXER_LIST_TIMEOUT_MS for a listing), because it runs on the
 * core thread: a server that does not answer in time is an error and the
 * caller skips that turn.
 */
#include <string.h>
#include <pulse/pulseaudio.h>
#include <re.h>
#include "mixer.h"


enum { UNMUTE_TIMEOUT_MS = 1000 };

/* One connection with the deadline of the whole call */
struct conn {
	pa_mainloop *ml;
	pa_context *ctx;
	uint64_t deadline;     /* [ms] tmr_jiffies() */
};

/* What the listing callbacks fill in */
struct listing {
	struct MixerList *ml;      /* sources */
	struct MixerList *sinks;   /* sinks, appended after the sources */
	int pending;
	int err;
};


static void conn_close(struct conn *c)
{
	if (c->ctx) {
		pa_context_disconnect(c->ctx);
		pa_context_unref(c->ctx);
	}
	if (c->ml)
		pa_mainloop_free(c->ml);
	memset(c, 0, sizeof(*c));
}


/* Runs the loop once for at most the time left; false when it is up */
static bool step(struct conn *c)
{
	const uint64_t now = tmr_jiffies();

	if (now >= c->deadline)
		return false;

	if (pa_mainloop_prepare(c->ml, (int)(c->deadline - now) * 1000) < 0)
		return false;
	if (pa_mainloop_poll(c->ml) < 0)
		return false;

	return pa_mainloop_dispatch(c->ml) >= 0;
}


static int conn_open(struct conn *c, uint32_t timeout_ms)
{
	memset(c, 0, sizeof(*c));
	c->deadline = tmr_jiffies() + timeout_ms;

	c->ml = pa_mainloop_new();
	if (!c->ml)
		return ENOMEM;
	c->ctx = pa_context_new(pa_mainloop_get_api(c->ml), "Orvane Kiv");
	if (!c->ctx)
		return ENOMEM;

	/* never start a server of our own */
	if (pa_context_connect(c->ctx, NULL, PA_CONTEXT_NOAUTOSPAWN,
			       NULL) < 0)
		return ENODEV;

	for (;;) {
		const pa_context_state_t st = pa_context_get_state(c->ctx);

		if (st == PA_CONTEXT_READY)
			return 0;
		if (!PA_CONTEXT_IS_GOOD(st) || !step(c))
			return ENODEV;
	}
}


/* Waits until the callbacks counted *pending down to 0 */
static int conn_wait(struct conn *c, const int *pending)
{
	while (*pending > 0) {
		if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c->ctx)) ||
		    !step(c))
			return ENODEV;
	}

	return 0;
}


static bool track(pa_operation *op, int *pending)
{
	if (!op)
		return false;

	pa_operation_unref(op);
	++*pending;
	return true;
}


static const char *bus_word(const char *bus)
{
	if (!bus)
		return NULL;
	if (!str_casecmp(bus, "usb"))
		return "usb";
	if (!str_casecmp(bus, "bluetooth"))
		return "bluetooth";

	return NULL;
}


static void endpoint_add(struct listing *l, struct MixerList *ml,
			 const char *name, const char *desc,
			 const pa_proplist *pl, bool capture, bool muted)
{
	struct MixerEndpoint *ep = NULL;
	int err;

	err = mixer_endpoint_add(ml, &ep, name, desc, capture);
	if (!err)
		err = mixer_endpoint_set(&ep->bus,
			bus_word(pa_proplist_gets(pl, "device.bus")));
	if (!err)
		err = mixer_endpoint_set(&ep->product,
			pa_proplist_gets(pl, "device.product.name"));
	if (err) {
		l->err = err;
		return;
	}

	ep->muted = capture && muted;
	ep->headset = mixer_headset_form(
		pa_proplist_gets(pl, "device.form_factor"));
}


static void server_cb(pa_context *c, const pa_server_info *i, void *arg)
{
	struct listing *l = (struct listing *)arg;
	int err = 0;

	(void)c;
	if (i) {
		err  = mixer_endpoint_set(&l->ml->default_source,
					  i->default_source_name);
		err |= mixer_endpoint_set(&l->ml->default_sink,
					  i->default_sink_name);
	}
	if (err)
		l->err = ENOMEM;
	l->pending--;
}


/* The end of a list (eol < 0: it failed); true when the call is no entry */
static bool list_end(struct listing *l, int eol)
{
	if (!eol)
		return false;

	if (eol < 0)
		l->err = ENODEV;
	l->pending--;

	return true;
}


static void source_cb(pa_context *c, const pa_source_info *i, int eol,
		      void *arg)
{
	struct listing *l = (struct listing *)arg;

	(void)c;
	if (list_end(l, eol))
		return;

	/* a sink's monitor is not a microphone */
	if (l->err || i->monitor_of_sink != PA_INVALID_INDEX)
		return;

	endpoint_add(l, l->ml, i->name, i->description, i->proplist, true,
		     i->mute != 0);
}


static void sink_cb(pa_context *c, const pa_sink_info *i, int eol, void *arg)
{
	struct listing *l = (struct listing *)arg;

	(void)c;
	if (list_end(l, eol) || l->err)
		return;

	endpoint_add(l, l->sinks, i->name, i->description, i->proplist,
		     false, false);
}


/**
 * The endpoint list from the PulseAudio server, bounded in time
 *
 * @param listp  Returned list (kind and driver "pulse")
 *
 * @return 0, ENOMEM, or ENODEV when the server cannot be reached or does
 *         not answer within MIXER_LIST_TIMEOUT_MS
 */
int mixer_pulse_list(struct MixerList **listp)
{
	struct listing l;
	struct conn c;
	int err;

	memset(&l, 0, sizeof(l));

	err  = mixer_list_alloc(&l.ml, "pulse", "pulse");
	err |= mixer_list_alloc(&l.sinks, "pulse", "pulse");
	if (err) {
		err = ENOMEM;
		goto out;
	}

	err = conn_open(&c, MIXER_LIST_TIMEOUT_MS);
	if (err)
		goto close;

	/* the server answers in request order */
	if (!track(pa_context_get_server_info(c.ctx, server_cb, &l),
		   &l.pending) ||
	    !track(pa_context_get_source_info_list(c.ctx, source_cb, &l),
		   &l.pending) ||
	    !track(pa_context_get_sink_info_list(c.ctx, sink_cb, &l),
		   &l.pending)) {
		err = ENODEV;
		goto close;
	}

	err = conn_wait(&c, &l.pending);
	if (!err)
		err = l.err;

 close:
	/* no callback runs after the connection is gone */
	conn_close(&c);

	while (!err && l.sinks->endpoints.head) {
		struct le *le = l.sinks->endpoints.head;

		list_unlink(le);
		list_append(&l.ml->endpoints, le, le->data);
	}

 out:
	mem_deref(l.sinks);
	if (err)
		mem_deref(l.ml);
	else
		*listp = l.ml;

	return err;
}


struct unmute {
	int pending;
	int err;
};


static void success_cb(pa_context *c, int success, void *arg)
{
	struct unmute *u = (struct unmute *)arg;

	if (!success)
		u->err = pa_context_errno(c) == PA_ERR_NOENTITY ? ENOENT : EIO;
	u->pending--;
}


/**
 * Switch a PulseAudio source's mute off
 *
 * @param name  Source name
 *
 * @return 0, ENOENT for no such source, EIO when the server refuses,
 *         ENODEV when it cannot be reached in time, ENOMEM
 */
int mixer_pulse_unmute(const char *name)
{
	struct unmute u = {0, 0};
	struct conn c;
	int err;

	err = conn_open(&c, UNMUTE_TIMEOUT_MS);
	if (!err && !track(pa_context_set_source_mute_by_name(
				   c.ctx, name, 0, success_cb, &u),
			   &u.pending))
		err = ENODEV;
	if (!err)
		err = conn_wait(&c, &u.pending);
	if (!err)
		err = u.err;

	conn_close(&c);

	return err;
}
