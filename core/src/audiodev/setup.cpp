/**
 * @file setup.cpp  The audio setup assistant's core: the device lists with
 *                  mute state and defaults, unmuting, the ring test, and
 *                  the command table (monitor and voice test live beside)
 */
#include <math.h>
#include <string.h>
#include <new>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "core_int.h"
#include "mixer.h"
#include "audiodev.h"
#include "audiodev_int.h"
#include "setup_int.h"


enum {
	RING_RATE = 48000,
	RING_SAMPC = 288000,      /* 6 s: 3 s of tones, 3 s of silence */
	RING_TONE_SAMPC = 144000,
	RING_RISE = 57600,        /* the gain rises from 0.25 to 1 */
	RING_FADE = 2880,         /* fade in and out of the tones */
	RING_AMPLITUDE = 4096,
	RING_REPEAT = 20,         /* 2 minutes */
	FILE_REPEAT = 2,
};

/* angular steps of 784 Hz and 987.8 Hz [rad/s] */
#define RING_W1 4926.017280828795
#define RING_W2 6206.530446431995

enum {
	LIST_ANSWER_MS = 1000,    /* a listing not done by then is answered
				     with what is known */
	LIST_RETRY_MS = 3000,     /* a listing that failed is tried again */
};

static struct {
	struct CommandTable tbl;
	struct play *ring;
	unsigned gen;        /* a new one at every close */
	bool on;

	/* "audio.setup_devices": one listing at a time on the device
	   worker, shared by every request that waits for it */
	std::vector<int64_t> *waiting;  /* requests not yet answered */
	struct odict *known;  /* the last complete answer */
	bool listing;         /* a listing is on the worker */
	bool stale_told;      /* an answer or event said "stale": the next
				 complete list goes out as an event */
	struct tmr answer_tmr, retry_tmr;
} setup;


/* The driver an endpoint list's names belong to, for one direction */
static const char *list_driver(const struct MixerList *ml, bool source)
{
	const struct audio_conf *cfg = audio_config();
	const char *conf = source ? cfg->src_mod : cfg->play_mod;

	if (str_isset(ml->driver))
		return ml->driver;

	if (!str_casecmp(conf, "pulse") || !str_casecmp(conf, "pipewire"))
		return conf;

	for (const char *d : {"pulse", "pipewire"}) {
		if (source ? ausrc_find(d) != NULL : auplay_find(d) != NULL)
			return d;
	}

	return NULL;
}


static int item_add(struct odict *arr, const char *drv, const char *name,
		    const char *desc, bool def, const bool *muted)
{
	struct odict *o = NULL;
	int err;

	err = odict_alloc(&o, 8);
	if (err)
		return err;

	err  = odict_entry_add(o, "driver", ODICT_STRING, drv);
	err |= odict_entry_add(o, "name", ODICT_STRING, name);
	err |= odict_entry_add(o, "description", ODICT_STRING,
			       str_isset(desc) ? desc : name);
	err |= odict_entry_add(o, "default", ODICT_BOOL, def);
	if (muted)
		err |= odict_entry_add(o, "muted", ODICT_BOOL, *muted);
	if (!err)
		err = audiodev_item_add(arr, o);

	mem_deref(o);
	return err;
}


static int endpoints_add(struct odict *ins, struct odict *outs,
			 const struct MixerList *ml, const char *sdrv,
			 const char *pdrv)
{
	int err = 0;

	for (struct le *le = ml->endpoints.head; le && !err; le = le->next) {
		const struct MixerEndpoint *ep =
			(const struct MixerEndpoint *)le->data;

		if (ep->capture)
			err = item_add(ins, sdrv, ep->name, ep->description,
				       !str_cmp(ep->name, ml->default_source),
				       &ep->muted);
		else
			err = item_add(outs, pdrv, ep->name, ep->description,
				       !str_cmp(ep->name, ml->default_sink),
				       NULL);
	}

	return err;
}


/* Each driver's own devices, as the device worker read them: the lists
   when the system gives no endpoint list */
static int lists_add(struct odict *arr, const struct list *lists,
		     bool source)
{
	const bool unmuted = false;
	int err = 0;

	for (struct le *le = list_head(lists); le && !err; le = le->next) {
		const struct audrv_devlist *dl =
			(const struct audrv_devlist *)le->data;

		if (dl->source != source || dl->err)
			continue;

		for (struct le *d = dl->devl.head; d && !err; d = d->next) {
			const struct mediadev *md =
				(const struct mediadev *)d->data;

			err = item_add(arr, dl->driver, md->name, md->name,
				       md->is_default,
				       source ? &unmuted : NULL);
		}
	}

	return err;
}


/* The answer of "audio.setup_devices": from the system's endpoint list
   (ml, with its drivers) or else from the drivers' own lists */
static int devices_result(struct odict **resp, const struct MixerList *ml,
			  const char *sdrv, const char *pdrv,
			  const struct list *lists)
{
	struct odict *res = NULL, *ins = NULL, *outs = NULL;
	int err;

	err  = odict_alloc(&res, 4);
	err |= odict_alloc(&ins, 16);
	err |= odict_alloc(&outs, 16);
	if (err) {
		err = ENOMEM;
		goto out;
	}

	if (ml) {
		err  = odict_entry_add(res, "backend", ODICT_STRING, ml->kind);
		err |= endpoints_add(ins, outs, ml, sdrv, pdrv);
	}
	else {
		err  = odict_entry_add(res, "backend", ODICT_STRING,
				       "drivers");
		err |= lists_add(ins, lists, true);
		err |= lists_add(outs, lists, false);
	}
	err |= odict_entry_add(res, "inputs", ODICT_ARRAY, ins);
	err |= odict_entry_add(res, "outputs", ODICT_ARRAY, outs);
	err |= audio_selected_add(res);

 out:
	mem_deref(ins);
	mem_deref(outs);
	if (err) {
		mem_deref(res);
		return ENOMEM;
	}

	*resp = res;
	return 0;
}


/* A command waiting for the device worker: the sound server is asked off
   the core thread, and one asked before the module closed is not
   answered */
struct SetupReq {
	int64_t id;
	unsigned gen;
	std::string name;    /* "audio.unmute": the microphone */
	int err;             /* the worker's result */
};


static void answer(struct SetupReq *req, int err, const char *code,
		   struct odict *res)
{
	if (req->gen == setup.gen)
		core_result_emit(req->id, err, code, err ? NULL : res);
	mem_deref(res);
	delete req;
}


/*
 * The device lists of "audio.setup_devices". A sound server that does not
 * answer holds a listing up for seconds (and gives no devices at all), so
 * a request is answered after LIST_ANSWER_MS at the latest: with the list
 * read now when it came in time, else with what is known (the last
 * complete list, or the endpoints the device watcher last read) marked
 * "stale". After a stale answer the listing is tried again until it
 * succeeds, and the complete list then goes out as the event
 * "audio.devices", so the application shows the devices once the server
 * is back.
 */
struct Listing {
	unsigned gen;
};

static void listing_start(void);


/* What is known when the server does not answer, marked "stale" */
static struct odict *known_stale(struct odict *partial)
{
	struct odict *res = NULL;
	const struct odict_entry *e;
	struct MixerList *ml = devwatch_last_list();

	if (setup.known) {
		/* a shallow copy: the entries' values are shared */
		if (odict_alloc(&res, 8))
			return NULL;
		for (const char *key : {"backend", "inputs", "outputs"}) {
			e = odict_lookup(setup.known, key);
			if (e && odict_entry_add(res, key, e->type,
						 e->type == ODICT_STRING ?
						 (void *)e->u.str :
						 (void *)e->u.odict)) {
				return (struct odict *)mem_deref(res);
			}
		}
		if (audio_selected_add(res))
			return (struct odict *)mem_deref(res);
	}
	else if (ml && list_driver(ml, true) && list_driver(ml, false)) {
		if (devices_result(&res, ml, list_driver(ml, true),
				   list_driver(ml, false), NULL))
			return NULL;
	}
	else if (partial) {
		res = (struct odict *)mem_ref(partial);
	}
	else if (devices_result(&res, NULL, NULL, NULL, NULL)) {
		return NULL;
	}

	if (odict_entry_add(res, "stale", ODICT_BOOL, true))
		return (struct odict *)mem_deref(res);
	return res;
}


/* Answers every waiting request with res (NULL: ENOMEM) */
static void answer_waiting(struct odict *res)
{
	if (!setup.waiting)
		return;
	for (int64_t id : *setup.waiting)
		core_result_emit(id, res ? 0 : ENOMEM, NULL, res);
	setup.waiting->clear();
}


/* core thread: the requests that waited LIST_ANSWER_MS get what is known */
static void answer_timeout(void *arg)
{
	struct odict *res;
	(void)arg;

	if (!setup.waiting || setup.waiting->empty())
		return;

	res = known_stale(NULL);
	answer_waiting(res);
	mem_deref(res);
	setup.stale_told = true;
	info("audio: the device lists are slow to come; what is known was "
	     "answered\n");
}


static void retry_timeout(void *arg)
{
	(void)arg;

	if (!setup.listing)
		listing_start();
}


/* core thread: a listing ended; res is complete (fresh) or not */
static void listing_done(struct Listing *l, struct odict *res, bool fresh)
{
	if (l->gen != setup.gen) {
		mem_deref(res);
		delete l;
		return;
	}
	delete l;
	setup.listing = false;
	tmr_cancel(&setup.answer_tmr);

	if (fresh) {
		mem_deref(setup.known);
		setup.known = (struct odict *)mem_ref(res);
		answer_waiting(res);

		if (setup.stale_told) {
			struct odict *ev = NULL;

			setup.stale_told = false;
			info("audio: the device lists are complete again\n");
			if (!core_event_new(&ev, "audio.devices")) {
				bool ok = true;

				for (const char *key : {"backend", "inputs",
							"outputs",
							"selected"}) {
					const struct odict_entry *e =
						odict_lookup(res, key);

					if (e && odict_entry_add(
						    ev, key, e->type,
						    e->type == ODICT_STRING ?
						    (void *)e->u.str :
						    (void *)e->u.odict))
						ok = false;
				}
				if (!ok)
					ev = (struct odict *)mem_deref(ev);
				core_event_emit(ev);
			}
		}
		mem_deref(res);
		return;
	}

	/* the server did not answer (or a list failed): what is known,
	   and another try later */
	if (setup.waiting && !setup.waiting->empty()) {
		struct odict *st = known_stale(res);

		answer_waiting(st);
		mem_deref(st);
		setup.stale_told = true;
	}
	mem_deref(res);
	if (setup.stale_told)
		tmr_start(&setup.retry_tmr, LIST_RETRY_MS, retry_timeout,
			  NULL);
}


/* core thread: the drivers' lists came */
static void drivers_listed(int err, const struct list *lists, void *arg)
{
	struct Listing *l = (struct Listing *)arg;
	struct odict *res = NULL;
	bool fresh = true;

	for (struct le *le = list_head(lists); le; le = le->next) {
		const struct audrv_devlist *dl =
			(const struct audrv_devlist *)le->data;

		if (dl->err) {
			warning("audio: the %s list of %s could not be read "
				"(%m)\n", dl->source ? "source" : "player",
				dl->driver, dl->err);
			fresh = false;
		}
	}

	if (!err)
		err = devices_result(&res, NULL, NULL, NULL, lists);
	listing_done(l, res, !err && fresh);
}


/* core thread: the system's endpoint list came, or its failure */
static void endpoints_listed(int err, struct MixerList *ml, void *arg)
{
	struct Listing *l = (struct Listing *)arg;
	const char *sdrv = ml ? list_driver(ml, true) : NULL;
	const char *pdrv = ml ? list_driver(ml, false) : NULL;
	struct odict *res = NULL;

	if (err == ECANCELED || l->gen != setup.gen) {
		mem_deref(ml);
		listing_done(l, NULL, false);
		return;
	}

	if (!err && sdrv && pdrv) {
		err = devices_result(&res, ml, sdrv, pdrv, NULL);
		mem_deref(ml);
		listing_done(l, res, !err);
		return;
	}

	/* no endpoint list: each driver's own devices, also off the core
	   thread */
	mem_deref(ml);
	err = audrv_devices_async(drivers_listed, l);
	if (err)
		listing_done(l, NULL, false);
}


static void listing_start(void)
{
	struct Listing *l = new (std::nothrow) Listing{setup.gen};
	int err;

	if (!l)
		return;
	err = mixer_list_async(endpoints_listed, l);
	if (err) {
		delete l;
		return;
	}
	setup.listing = true;
	tmr_cancel(&setup.retry_tmr);
}


void audiosetup_lists_stale(void)
{
	if (!setup.on)
		return;
	setup.stale_told = true;
	if (!setup.listing)
		listing_start();
}


static int cmd_setup_devices(const struct odict *params,
			     struct odict **resultp, const char **codep)
{
	(void)resultp;
	(void)codep;

	try {
		if (!setup.waiting)
			setup.waiting = new std::vector<int64_t>();
		setup.waiting->push_back(cmd_id(params));
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	if (!setup.listing)
		listing_start();
	if (!setup.listing) {
		setup.waiting->pop_back();
		return ENOMEM;
	}
	if (!tmr_isrunning(&setup.answer_tmr))
		tmr_start(&setup.answer_tmr, LIST_ANSWER_MS, answer_timeout,
			  NULL);

	return CMD_ANSWER_LATER;
}


/* device worker */
static void unmute_work(void *arg)
{
	struct SetupReq *req = (struct SetupReq *)arg;

	req->err = mixer_unmute(req->name.c_str());
}


/* core thread */
static void unmute_done(int err, void *arg)
{
	struct SetupReq *req = (struct SetupReq *)arg;
	const char *code = NULL;

	if (!err)
		err = req->err;

	if (err == EINVAL)
		code = "invalid";
	else if (err == ENOENT)
		code = "not_found";
	else if (err)
		code = "mixer_error";
	else if (req->gen == setup.gen)
		devwatch_rescan();

	answer(req, err, code, NULL);
}


static int cmd_unmute(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const char *name = odict_string(params, "name");
	struct SetupReq *req;
	int err;
	(void)resultp;

	if (!str_isset(name)) {
		*codep = "invalid";
		return EINVAL;
	}

	try {
		req = new SetupReq{cmd_id(params), setup.gen, name, 0};
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	err = audrv_work(unmute_work, unmute_done, req);
	if (err) {
		delete req;
		return err;
	}

	return CMD_ANSWER_LATER;
}


/* The two-tone ring: 3 s of 784 + 987.8 Hz, then 3 s of silence */
static void ring_build(std::vector<int16_t> &v)
{
	const double rise = RING_RISE, fade = RING_FADE, tones = RING_TONE_SAMPC;

	v.assign(RING_SAMPC, 0);

	for (size_t i = 0; i < RING_TONE_SAMPC; i++) {
		const double x = (double)i;
		const double t = x / (double)RING_RATE;
		double g = x < rise ? 0.25 + 0.75 * x / rise : 1.0;

		if (x < fade)
			g *= x / fade;
		else if (x >= tones - fade)
			g *= (tones - x) / fade;

		v[i] = (int16_t)lrint(g * (double)RING_AMPLITUDE *
				      (sin(RING_W1 * t) + sin(RING_W2 * t)));
	}
}


int audio_ring_builtin(struct play **playp, unsigned repeat, const char *drv,
		       const char *dev, void (*fh)(struct play *, void *),
		       void *arg)
{
	try {
		std::vector<int16_t> v;

		ring_build(v);
		return play_tone(playp, v.data(), v.size(), RING_RATE, 1,
				 repeat, drv, dev, fh, arg);
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}
}


static void ring_finished(struct play *play, void *arg)
{
	struct odict *ev = NULL;
	(void)arg;

	if (play != setup.ring)
		return;

	setup.ring = (struct play *)mem_deref(setup.ring);

	if (core_event_new(&ev, "audio.ring_test"))
		return;
	if (odict_entry_add(ev, "done", ODICT_BOOL, true))
		ev = (struct odict *)mem_deref(ev);
	core_event_emit(ev);
}


static int cmd_ring_test(const struct odict *params, struct odict **resultp,
			 const char **codep)
{
	const struct audio_conf *cfg = audio_config();
	const char *drv = odict_string(params, "driver");
	const char *dev = odict_string(params, "device");
	const char *file = odict_string(params, "file");
	bool stop = false;
	int err;
	(void)resultp;

	/* a running test ends without its event */
	setup.ring = (struct play *)mem_deref(setup.ring);

	(void)odict_get_boolean(params, &stop, "stop");
	if (stop)
		return 0;

	if (!drv)
		drv = cfg->play_mod;
	if (!dev)
		dev = cfg->play_dev;

	if (str_isset(file)) {
		err = play_file(&setup.ring, file, FILE_REPEAT, drv, dev,
				ring_finished, NULL);
	}
	else {
		err = audio_ring_builtin(&setup.ring, RING_REPEAT, drv, dev,
					 ring_finished, NULL);
	}

	if (err) {
		warning("audio: ring test on %s,%s: %m\n", drv, dev, err);
		setup.ring = (struct play *)mem_deref(setup.ring);
		*codep = "device_error";
	}

	return err;
}


static const struct cmd_row rows[] = {
	{"audio.setup_devices", cmd_setup_devices},
	{"audio.unmute",        cmd_unmute},
	{"audio.ring_test",     cmd_ring_test},
	{"audio.mic_monitor",   setup_cmd_mic_monitor},
	{"audio.voice_test",    setup_cmd_voice_test},
	{"audio.voice_replay",  setup_cmd_voice_replay},
	{"audio.voice_stop",    setup_cmd_voice_stop},
};


int audiosetup_init(void)
{
	int err;

	err = setup_voice_init();
	if (err)
		return err;

	cmd_register(&setup.tbl, rows, ARRAY_SIZE(rows));
	tmr_init(&setup.answer_tmr);
	tmr_init(&setup.retry_tmr);
	setup.on = true;

	return 0;
}


void audiosetup_close(void)
{
	if (setup.on)
		cmd_unregister(&setup.tbl);
	setup.on = false;
	setup.gen++;

	/* a listing still on the worker is dropped when it ends */
	tmr_cancel(&setup.answer_tmr);
	tmr_cancel(&setup.retry_tmr);
	delete setup.waiting;
	setup.waiting = NULL;
	setup.known = (struct odict *)mem_deref(setup.known);
	setup.listing = false;
	setup.stale_told = false;

	setup_monitor_stop();
	setup_voice_close();
	setup.ring = (struct play *)mem_deref(setup.ring);
}
