/**
 * @file drv_pulse.cpp  Driver "pulse": capture and playback through the
 *                      PulseAudio server (also served by PipeWire)
 *
 * Each source or player has its own connection and threaded main loop: the
 * loop's thread is the source or player thread, and the stream's callbacks
 * call the read or write handler one packet time at a time. Opening returns
 * at once: the connection and the stream come up on that thread, and a
 * failure goes to the error handler. Device lists come from the server's
 * introspection on a private main loop of the calling thread, bounded in
 * time (the registry runs them on its device worker, off the core
 * thread).
 */
#include <atomic>
#include <string.h>
#include <unistd.h>
#include <new>

#include <pulse/pulseaudio.h>

#include <re.h>

#include "audio/audrv.h"
#include "audio/authread.h"
#include "audio/aurt.h"
#include "audio/alog.h"

enum { LIST_TIMEOUT_MS = 3000, OPEN_TIMEOUT_MS = 3000 };

/* One stream on a main loop of its own, whose thread connects, opens the
 * stream and then runs it: once the loop started, only that thread touches
 * the state until the loop stops. */
struct pulse_st {
	pa_threaded_mainloop *tml;
	pa_mainloop_api *api;
	pa_context *ctx;
	pa_stream *strm;
	pa_time_event *timer;    /* open time-out, until the stream is ready */
	pa_sample_spec ss;
	pa_buffer_attr attr;
	char device[128];        /* empty: the server's default */
	struct ausrc_prm prm;
	int16_t *buf;
	size_t sampc;
	size_t fill;             /* capture: samples collected;
				  * playback: samples left in buf */
	bool ready;              /* loop thread: the stream opened */
	bool failed;             /* loop thread: reported, runs no more */
	bool rt_asked;           /* stream thread: scheduling asked for */
	ausrc_read_h *rh;
	ausrc_error_h *errh;     /* source or player */
	auplay_write_h *wh;
	void *arg;
};

static struct ausrc *src;
static struct auplay *play;


static void destructor(void *arg)
{
	struct pulse_st *st = (struct pulse_st *)arg;

	/* stops and joins the loop's thread: no callback runs after this */
	if (st->tml)
		pa_threaded_mainloop_stop(st->tml);
	/* nor here: the teardown below changes the states, and a release
	   is no failure to report */
	st->failed = true;
	if (st->ctx)
		pa_context_set_state_callback(st->ctx, NULL, NULL);
	if (st->strm) {
		pa_stream_set_state_callback(st->strm, NULL, NULL);
		(void)pa_stream_disconnect(st->strm);
		pa_stream_unref(st->strm);
	}
	if (st->ctx) {
		pa_context_disconnect(st->ctx);
		pa_context_unref(st->ctx);
	}
	if (st->tml)
		pa_threaded_mainloop_free(st->tml);
	mem_deref(st->buf);
}


/* loop thread: the stream failed or never opened; reported once, and it
 * plays or captures nothing more */
static void fail(struct pulse_st *st, int err, const char *text)
{
	if (st->failed)
		return;
	st->failed = true;
	au_warning("pulse: %s %s: %s\n", st->wh ? "player" : "source",
		   st->device[0] ? st->device : "default", text);
	/* no callback comes after this: a stream that opens late plays
	   nothing the consumer was told had failed */
	if (st->strm)
		(void)pa_stream_disconnect(st->strm);
	if (st->errh)
		st->errh(err, text, st->arg);
}


/* stream thread: the server asks for data to play; frames are made one
 * packet time at a time and handed out in whatever pieces it asks for */
static void write_cb(pa_stream *s, size_t nbytes, void *arg)
{
	struct pulse_st *st = (struct pulse_st *)arg;
	struct auframe af;

	size_t want = nbytes / 2;

	if (!st->rt_asked) {
		st->rt_asked = true;
		aurt_request("pulse play");
	}

	/* a stream without a period is never opened; never spin on one */
	if (!st->sampc || st->failed)
		return;
	while (want) {
		if (st->fill == 0) {
			auframe_init(&af, AUFMT_S16LE, st->buf, st->sampc,
				     st->prm.srate, st->prm.ch);
			af.timestamp = aumono_us();
			st->wh(&af, st->arg);
			st->fill = st->sampc;
		}
		size_t n = st->fill < want ? st->fill : want;
		const int16_t *p = st->buf + (st->sampc - st->fill);
		if (pa_stream_write(s, p, n * 2, NULL, 0,
				    PA_SEEK_RELATIVE) < 0) {
			fail(st, EIO, "write failed");
			return;
		}
		st->fill -= n;
		want -= n;
	}
}


/* stream thread: captured data is ready */
static void read_cb(pa_stream *s, size_t nbytes, void *arg)
{
	struct pulse_st *st = (struct pulse_st *)arg;
	const void *data;
	size_t n;
	(void)nbytes;

	if (!st->rt_asked) {
		st->rt_asked = true;
		aurt_request("pulse src");
	}

	if (!st->sampc || st->failed)
		return;
	while (pa_stream_readable_size(s) > 0) {
		if (pa_stream_peek(s, &data, &n) < 0) {
			fail(st, EIO, "read failed");
			return;
		}
		if (!n)
			break;
		const uint8_t *p = (const uint8_t *)data;
		size_t left = n / 2;
		while (left) {
			size_t take = st->sampc - st->fill;
			if (take > left)
				take = left;
			if (p)
				memcpy(st->buf + st->fill, p, take * 2);
			else
				memset(st->buf + st->fill, 0, take * 2);
			if (p)
				p += take * 2;
			st->fill += take;
			left -= take;
			if (st->fill == st->sampc) {
				struct auframe af;
				auframe_init(&af, AUFMT_S16LE, st->buf,
					     st->sampc, st->prm.srate,
					     st->prm.ch);
				af.timestamp = aumono_us();
				st->rh(&af, st->arg);
				st->fill = 0;
			}
		}
		(void)pa_stream_drop(s);
	}
}


/* loop thread */
static void stream_state_cb(pa_stream *s, void *arg)
{
	struct pulse_st *st = (struct pulse_st *)arg;
	const pa_stream_state_t ps = pa_stream_get_state(s);

	if (ps == PA_STREAM_READY) {
		st->ready = true;
		if (st->timer) {
			st->api->time_free(st->timer);
			st->timer = NULL;
		}
	}
	else if (!PA_STREAM_IS_GOOD(ps)) {
		fail(st, st->ready ? EIO : ENODEV, !st->ready ?
		     pa_strerror(pa_context_errno(st->ctx)) : st->wh ?
		     "pulse playback stream failed" :
		     "pulse capture stream failed");
	}
}


/* loop thread: the connection is up, the stream is asked for */
static void connect_stream(struct pulse_st *st)
{
	const pa_stream_flags_t fl = (pa_stream_flags_t)
		(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
		 PA_STREAM_AUTO_TIMING_UPDATE);
	const char *dev = st->device[0] ? st->device : NULL;
	const bool playback = st->wh != NULL;
	int r;

	st->strm = pa_stream_new(st->ctx, playback ? "playback" : "capture",
				 &st->ss, NULL);
	if (!st->strm) {
		fail(st, ENOMEM, "no stream");
		return;
	}
	pa_stream_set_state_callback(st->strm, stream_state_cb, st);
	if (playback) {
		pa_stream_set_write_callback(st->strm, write_cb, st);
		r = pa_stream_connect_playback(st->strm, dev, &st->attr, fl,
					       NULL, NULL);
	}
	else {
		pa_stream_set_read_callback(st->strm, read_cb, st);
		r = pa_stream_connect_record(st->strm, dev, &st->attr, fl);
	}
	if (r < 0)
		fail(st, ENODEV, pa_strerror(pa_context_errno(st->ctx)));
}


/* loop thread */
static void context_state_cb(pa_context *c, void *arg)
{
	struct pulse_st *st = (struct pulse_st *)arg;
	const pa_context_state_t cs = pa_context_get_state(c);

	if (st->failed)
		return;
	if (cs == PA_CONTEXT_READY && !st->strm)
		connect_stream(st);
	else if (!PA_CONTEXT_IS_GOOD(cs))
		fail(st, ECONNREFUSED, pa_strerror(pa_context_errno(c)));
}


/* loop thread: the server did not open the stream in time */
static void open_timeout_cb(pa_mainloop_api *api, pa_time_event *e,
			    const struct timeval *tv, void *arg)
{
	struct pulse_st *st = (struct pulse_st *)arg;
	(void)tv;

	api->time_free(e);
	st->timer = NULL;
	if (!st->ready)
		fail(st, ETIMEDOUT, "the server did not answer");
}


/*
 * Ask for the stream and return at once: the connection, the stream and
 * any failure come on the stream's own loop thread, so a server that is
 * slow or does not answer never holds up the caller (the core thread). A
 * failure, also one after OPEN_TIMEOUT_MS without an open stream, goes to
 * the error handler.
 */
static int open_stream(struct pulse_st *st, bool playback,
		       const char *device)
{
	struct timeval tv;

	if (st->prm.fmt != AUFMT_S16LE)
		return ENOTSUP;
	/* a rate too low for one whole frame per packet time gives empty
	   periods, which the write callback would hand out for ever */
	st->sampc = audrv_period_sampc(&st->prm);
	if (!st->sampc)
		return EINVAL;
	if (!st->prm.ptime)
		st->prm.ptime = AUDRV_PTIME_DEFAULT;

	st->ss.format = PA_SAMPLE_S16LE;
	st->ss.rate = st->prm.srate;
	st->ss.channels = st->prm.ch;
	if (!pa_sample_spec_valid(&st->ss))
		return EINVAL;
	str_ncpy(st->device, device ? device : "", sizeof(st->device));

	const uint32_t bytes = (uint32_t)st->sampc * 2;

	st->buf = (int16_t *)mem_zalloc(bytes, NULL);
	st->tml = pa_threaded_mainloop_new();
	if (!st->buf || !st->tml)
		return ENOMEM;
	/* the stream's thread is an audio thread: named as such */
	pa_threaded_mainloop_set_name(st->tml, playback ? "pulse play" :
				      "pulse src");
	st->api = pa_threaded_mainloop_get_api(st->tml);

	st->ctx = pa_context_new(st->api, "Orvane Kiv");
	if (!st->ctx)
		return ENOMEM;

	st->attr.maxlength = (uint32_t)-1;
	st->attr.tlength = playback ? bytes * 2 : (uint32_t)-1;
	st->attr.prebuf = playback ? 0 : (uint32_t)-1;
	st->attr.minreq = (uint32_t)-1;
	st->attr.fragsize = playback ? (uint32_t)-1 : bytes;

	pa_context_set_state_callback(st->ctx, context_state_cb, st);
	if (pa_context_connect(st->ctx, NULL, PA_CONTEXT_NOAUTOSPAWN,
			       NULL) < 0)
		return ECONNREFUSED;

	st->timer = st->api->time_new(st->api, pa_timeval_add(
		pa_gettimeofday(&tv), (pa_usec_t)OPEN_TIMEOUT_MS * 1000),
		open_timeout_cb, st);
	if (!st->timer)
		return ENOMEM;

	/* from here on only the loop thread touches the stream */
	if (pa_threaded_mainloop_start(st->tml) < 0)
		return ENOMEM;

	return 0;
}


static int src_alloc(struct ausrc_st **stp, const struct ausrc *as,
		     struct ausrc_prm *prm, const char *device,
		     ausrc_read_h *rh, ausrc_error_h *errh, void *arg)
{
	struct pulse_st *st;
	int err;

	(void)as;
	st = (struct pulse_st *)mem_zalloc(sizeof(*st), destructor);
	if (!st)
		return ENOMEM;

	st->prm = *prm;
	st->rh = rh;
	st->errh = errh;
	st->arg = arg;

	err = open_stream(st, false, device);
	if (err)
		mem_deref(st);
	else
		*stp = (struct ausrc_st *)st;
	return err;
}


static int play_alloc(struct auplay_st **stp, const struct auplay *ap,
		      struct auplay_prm *prm, const char *device,
		      auplay_write_h *wh, auplay_error_h *errh, void *arg)
{
	struct pulse_st *st;
	int err;

	(void)ap;
	st = (struct pulse_st *)mem_zalloc(sizeof(*st), destructor);
	if (!st)
		return ENOMEM;

	st->prm = *prm;
	st->wh = wh;
	st->errh = errh;
	st->arg = arg;

	err = open_stream(st, true, device);
	if (err)
		mem_deref(st);
	else
		*stp = (struct auplay_st *)st;
	return err;
}


/* --- device lists --- */

struct listing {
	struct list *devl;
	char def[256];
	bool sources;
	int pending;
	int err;
};


static void server_cb(pa_context *c, const pa_server_info *i, void *arg)
{
	struct listing *l = (struct listing *)arg;

	(void)c;
	if (i) {
		const char *d = l->sources ? i->default_source_name :
			i->default_sink_name;
		str_ncpy(l->def, d ? d : "", sizeof(l->def));
	}
	l->pending--;
}


static void source_cb(pa_context *c, const pa_source_info *i, int eol,
		      void *arg)
{
	struct listing *l = (struct listing *)arg;

	(void)c;
	if (eol) {
		l->pending--;
		return;
	}
	/* monitors of sinks are not microphones */
	if (i->monitor_of_sink != PA_INVALID_INDEX)
		return;
	l->err |= mediadev_add(l->devl, i->name, i->description,
			       !strcmp(i->name, l->def));
}


static void sink_cb(pa_context *c, const pa_sink_info *i, int eol, void *arg)
{
	struct listing *l = (struct listing *)arg;

	(void)c;
	if (eol) {
		l->pending--;
		return;
	}
	l->err |= mediadev_add(l->devl, i->name, i->description,
			       !strcmp(i->name, l->def));
}


/* A server that let a listing wait out LIST_TIMEOUT_MS (one that is
   stopped still takes the connection): until this time [ms] the next
   listing fails at once instead of waiting as long again, so the sources
   and then the players of one request cost one wait, not two */
static std::atomic<uint64_t> list_quiet_until{0};


static int list_devices(struct list *devl, bool sources)
{
	struct listing l;
	pa_mainloop *ml;
	pa_context *ctx;
	int err = 0;

	if (aumono_ms() < list_quiet_until.load())
		return ETIMEDOUT;

	memset(&l, 0, sizeof(l));
	l.devl = devl;
	l.sources = sources;

	ml = pa_mainloop_new();
	if (!ml)
		return ENOMEM;
	ctx = pa_context_new(pa_mainloop_get_api(ml), "Orvane Kiv");
	if (!ctx) {
		pa_mainloop_free(ml);
		return ENOMEM;
	}

	if (pa_context_connect(ctx, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0) {
		err = ECONNREFUSED;
		goto out;
	}

	{
		const uint64_t t0 = aumono_ms();
		int step = 0;

		while (aumono_ms() - t0 < LIST_TIMEOUT_MS) {
			pa_context_state_t cs = pa_context_get_state(ctx);

			if (!PA_CONTEXT_IS_GOOD(cs)) {
				err = ECONNREFUSED;
				break;
			}
			if (cs == PA_CONTEXT_READY && step == 0) {
				l.pending = 1;
				pa_operation_unref(pa_context_get_server_info(
					ctx, server_cb, &l));
				step = 1;
			}
			else if (step == 1 && l.pending == 0) {
				l.pending = 1;
				if (sources)
					pa_operation_unref(
					   pa_context_get_source_info_list(
						ctx, source_cb, &l));
				else
					pa_operation_unref(
					   pa_context_get_sink_info_list(
						ctx, sink_cb, &l));
				step = 2;
			}
			else if (step == 2 && l.pending == 0) {
				break;
			}
			(void)pa_mainloop_iterate(ml, 0, NULL);
			if (pa_mainloop_prepare(ml, 10000) >= 0) {
				(void)pa_mainloop_poll(ml);
				(void)pa_mainloop_dispatch(ml);
			}
		}
		if (!err && step != 2) {
			err = ETIMEDOUT;
			list_quiet_until = aumono_ms() + LIST_TIMEOUT_MS;
		}
	}

	pa_context_disconnect(ctx);
 out:
	pa_context_unref(ctx);
	pa_mainloop_free(ml);
	return err ? err : l.err;
}


static int src_list(struct list *devl)
{
	return list_devices(devl, true);
}


static int play_list(struct list *devl)
{
	return list_devices(devl, false);
}


int audrv_pulse_init(void)
{
	int err = ausrc_register(&src, "pulse", src_alloc, src_list);
	if (!err)
		err = auplay_register(&play, "pulse", play_alloc, play_list);
	return err;
}


void audrv_pulse_close(void)
{
	src = (struct ausrc *)mem_deref(src);
	play = (struct auplay *)mem_deref(play);
}
