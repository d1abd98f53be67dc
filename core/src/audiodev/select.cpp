/**
 * @file select.cpp  Audio device selection: the drivers' device lists,
 *                   switching the source, player and alert device, and the
 *                   microphone in use
 *
 * The selection lives in the media path's audio configuration, so later
 * calls and tones use it; a switch also moves every running call.
 */
#include <string.h>
#include <map>
#include <new>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/call.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "mixer.h"
#include "audiodev.h"
#include "audiodev_int.h"


/* One role of the configuration: driver and device buffers */
struct role {
	const char *key;
	char *drv;
	size_t drvsz;
	char *dev;
	size_t devsz;
	char *cdrv;     /* the same role in the library configuration */
	char *cdev;
};

static struct CommandTable tbl;


static void roles_get(struct role *v)
{
	struct audio_conf *a = audio_config();
	struct config *c = conf_config();

	v[0] = {"source", a->src_mod, sizeof(a->src_mod), a->src_dev,
		sizeof(a->src_dev), c ? c->audio.src_mod : NULL,
		c ? c->audio.src_dev : NULL};
	v[1] = {"player", a->play_mod, sizeof(a->play_mod), a->play_dev,
		sizeof(a->play_dev), c ? c->audio.play_mod : NULL,
		c ? c->audio.play_dev : NULL};
	v[2] = {"alert", a->alert_mod, sizeof(a->alert_mod), a->alert_dev,
		sizeof(a->alert_dev), c ? c->audio.alert_mod : NULL,
		c ? c->audio.alert_dev : NULL};
}


int audiodev_item_add(struct odict *arr, struct odict *o)
{
	char key[16];

	(void)re_snprintf(key, sizeof(key), "%u",
			  (unsigned)odict_count(arr, false));

	return odict_entry_add(arr, key, ODICT_OBJECT, o);
}


/* The last list each driver gave (core thread): a driver whose server
 * does not answer is shown with it, marked "stale", rather than with no
 * devices at all (Settings would offer no speaker to choose) */
struct known_dev {
	std::string name;
	bool is_default;
};

static std::map<std::string, std::vector<known_dev>> *known;


static int entry_add(struct odict *arr, const char *driver, const char *name,
		     bool is_default, bool stale)
{
	struct odict *o = NULL;
	int err;

	err = odict_alloc(&o, 4);
	if (err)
		return err;
	err  = odict_entry_add(o, "driver", ODICT_STRING, driver);
	err |= odict_entry_add(o, "name", ODICT_STRING, name);
	err |= odict_entry_add(o, "default", ODICT_BOOL, is_default);
	if (stale)
		err |= odict_entry_add(o, "stale", ODICT_BOOL, true);
	if (!err)
		err = audiodev_item_add(arr, o);
	mem_deref(o);
	return err;
}


/* The devices of one driver's list, as device entries; a list that could
 * not be read gives the last one known, each entry marked "stale" */
static int devices_add(struct odict *arr, const struct audrv_devlist *dl,
		       bool *stalep)
{
	const std::string key = std::string(dl->source ? "s:" : "p:") +
		dl->driver;
	int err = 0;

	if (dl->err) {
		*stalep = true;
		/* EINPROGRESS: still being read, and answered meanwhile */
		if (dl->err != EINPROGRESS)
			warning("audio: the %s list of %s could not be read "
				"(%m): %s\n", dl->source ? "source" : "player",
				dl->driver, dl->err, known && known->count(key)
				? "the last one known is answered"
				: "none is known");
		if (!known || !known->count(key))
			return 0;
		for (const known_dev &d : (*known)[key]) {
			err = entry_add(arr, dl->driver, d.name.c_str(),
					d.is_default, true);
			if (err)
				break;
		}
		return err;
	}

	std::vector<known_dev> now;
	for (struct le *le = dl->devl.head; le && !err; le = le->next) {
		const struct mediadev *d = (const struct mediadev *)le->data;

		err = entry_add(arr, dl->driver, d->name, d->is_default,
				false);
		if (!err && known)
			now.push_back({d->name ? d->name : "",
				       d->is_default});
	}
	if (!err && known)
		(*known)[key] = std::move(now);

	return err;
}


static int list_add(struct odict *res, const char *key,
		    const struct list *lists, bool source, bool *stalep)
{
	struct odict *arr = NULL;
	int err;

	err = odict_alloc(&arr, 8);
	for (struct le *le = list_head(lists); le && !err; le = le->next) {
		const struct audrv_devlist *dl =
			(const struct audrv_devlist *)le->data;

		if (dl->source == source)
			err = devices_add(arr, dl, stalep);
	}
	if (!err)
		err = odict_entry_add(res, key, ODICT_ARRAY, arr);

	mem_deref(arr);
	return err;
}


/**
 * {"source": {driver, name}, "player": ..., "alert": ...} from the audio
 * configuration, added to o as "selected"
 */
int audio_selected_add(struct odict *o)
{
	struct odict *sel = NULL;
	struct role v[3];
	int err;

	roles_get(v);

	err = odict_alloc(&sel, 4);
	for (const struct role &r : v) {
		struct odict *x = NULL;

		if (err)
			break;
		err = odict_alloc(&x, 2);
		if (!err) {
			err  = odict_entry_add(x, "driver", ODICT_STRING,
					       r.drv);
			err |= odict_entry_add(x, "name", ODICT_STRING, r.dev);
		}
		if (!err)
			err = odict_entry_add(sel, r.key, ODICT_OBJECT, x);
		mem_deref(x);
	}
	if (!err)
		err = odict_entry_add(o, "selected", ODICT_OBJECT, sel);

	mem_deref(sel);
	return err;
}


/* An "audio.devices" waiting for the device worker; one from before the
 * module closed is not answered. A sound server that does not answer holds
 * the worker up for seconds: a request not answered after
 * SELECT_ANSWER_MS gets the last lists known, marked "stale", and the
 * complete lists follow as the event "audio.devices" once the server
 * answers (audiosetup_lists_stale). */
enum { SELECT_ANSWER_MS = 1000 };

struct devices_req {
	int64_t id;
	unsigned gen;
};

static unsigned req_gen;
static std::vector<int64_t> *waiting;   /* requests not yet answered */
static struct tmr answer_tmr;


/* The answer from the lists given (NULL: only what is known) */
static int devices_result(struct odict **resp, const struct list *lists,
			  bool late)
{
	struct odict *res = NULL;
	bool stale = late;
	int err;

	err = odict_alloc(&res, 4);
	if (!err)
		err = list_add(res, "sources", lists, true, &stale);
	if (!err)
		err = list_add(res, "players", lists, false, &stale);
	if (!err)
		err = audio_selected_add(res);
	/* some driver could not say what it has now */
	if (!err && stale)
		err = odict_entry_add(res, "stale", ODICT_BOOL, true);
	if (err) {
		mem_deref(res);
		return err;
	}
	*resp = res;
	return 0;
}


static bool take_waiting(int64_t id)
{
	if (!waiting)
		return false;
	for (auto it = waiting->begin(); it != waiting->end(); ++it) {
		if (*it == id) {
			waiting->erase(it);
			return true;
		}
	}
	return false;
}


/* core thread: the lists came; the answer is built from them */
static void devices_answer(int err, const struct list *lists, void *arg)
{
	struct devices_req *req = (struct devices_req *)arg;
	struct odict *res = NULL;

	/* answered already with what was known: the lists only update it */
	if (req->gen != req_gen || !take_waiting(req->id)) {
		if (req->gen == req_gen && !err)
			(void)devices_result(&res, lists, false);
		goto out;
	}

	if (!err)
		err = devices_result(&res, lists, false);

	core_result_emit(req->id, err, NULL, err ? NULL : res);

 out:
	mem_deref(res);
	delete req;
}


/* core thread: requests the worker has not answered in time */
static void answer_timeout(void *arg)
{
	struct odict *res = NULL;
	(void)arg;

	if (!waiting || waiting->empty())
		return;

	/* every driver's last known list, none read now */
	struct list lists = LIST_INIT;
	for (const bool source : {true, false}) {
		const struct list *drivers = source ? ausrc_drivers()
			: auplay_drivers();

		for (struct le *le = list_head(drivers); le; le = le->next) {
			struct audrv_devlist *dl = (struct audrv_devlist *)
				mem_zalloc(sizeof(*dl), NULL);

			if (!dl)
				continue;
			str_ncpy(dl->driver, source ?
				 ausrc_name((const struct ausrc *)le->data) :
				 auplay_name((const struct auplay *)le->data),
				 sizeof(dl->driver));
			dl->source = source;
			dl->err = EINPROGRESS;
			list_append(&lists, &dl->le, dl);
		}
	}

	info("audio: the device lists are slow to come; the last known are "
	     "answered\n");
	const int err = devices_result(&res, &lists, true);
	for (int64_t id : *waiting)
		core_result_emit(id, err, NULL, err ? NULL : res);
	waiting->clear();
	list_flush(&lists);
	mem_deref(res);

	audiosetup_lists_stale();
}


/* The lists are read on the device worker: a sound server that does not
 * answer holds up this answer, never the core thread */
static int cmd_devices(const struct odict *params, struct odict **resultp,
		       const char **codep)
{
	struct devices_req *req;
	int err;
	(void)resultp;
	(void)codep;

	req = new (std::nothrow) devices_req{cmd_id(params), req_gen};
	if (!req || !waiting)
		goto nomem;
	try {
		waiting->push_back(req->id);
	}
	catch (const std::bad_alloc &) {
		goto nomem;
	}

	err = audrv_devices_async(devices_answer, req);
	if (err) {
		waiting->pop_back();
		delete req;
		return err;
	}
	if (!tmr_isrunning(&answer_tmr))
		tmr_start(&answer_tmr, SELECT_ANSWER_MS, answer_timeout, NULL);

	return CMD_ANSWER_LATER;

 nomem:
	delete req;
	return ENOMEM;
}


static bool text_ok(const char *s, size_t max)
{
	return strlen(s) <= max && !strpbrk(s, "\r\n");
}


/* Validates one role object and copies it into the configuration */
static int role_copy(const struct role &r, const struct odict *o)
{
	const struct odict_entry *name = odict_lookup(o, "name");
	const struct odict_entry *drv = odict_lookup(o, "driver");

	if (!name || name->type != ODICT_STRING ||
	    !text_ok(name->u.str, AUDIO_DEVICE_MAX))
		return EINVAL;
	if (drv && (drv->type != ODICT_STRING ||
		    !text_ok(drv->u.str, AUDIO_DRIVER_MAX)))
		return EINVAL;

	if (drv)
		str_ncpy(r.drv, drv->u.str, r.drvsz);
	str_ncpy(r.dev, name->u.str, r.devsz);

	/* the library's own copy follows */
	if (r.cdrv && drv)
		str_ncpy(r.cdrv, drv->u.str, 32);
	if (r.cdev)
		str_ncpy(r.cdev, name->u.str, CONF_DEV_LEN);

	return 0;
}


/* Switches every call that has not ended; the first error is kept */
static int switch_calls(bool source)
{
	const struct audio_conf *cfg = audio_config();
	int err = 0;

	for (struct le *le = list_head(call_list()); le; le = le->next) {
		const struct call *call = (const struct call *)le->data;
		struct audio *a = call_audio(call);
		int e;

		if (!a || call_state(call) == CALL_STATE_TERMINATED)
			continue;

		e = source ? audio_set_source(a, cfg->src_mod, cfg->src_dev)
			: audio_set_player(a, cfg->play_mod, cfg->play_dev);
		if (e)
			warning("audio: switching a call's %s failed (%m)\n",
				source ? "source" : "player", e);
		if (e && !err)
			err = e;
	}

	return err;
}


static int cmd_select(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const struct audio_conf *cfg = audio_config();
	bool given[3] = {false, false, false};
	struct role v[3];
	int err = 0;
	(void)resultp;

	roles_get(v);

	for (unsigned i = 0; i < 3; i++) {
		const struct odict_entry *e = odict_lookup(params, v[i].key);

		if (!e)
			continue;
		if (e->type != ODICT_OBJECT || role_copy(v[i], e->u.odict)) {
			*codep = "invalid";
			return EINVAL;
		}
		given[i] = true;
		info("audio: %s %s,%s\n", v[i].key, v[i].drv, v[i].dev);
	}

	if ((given[0] && !(str_isset(cfg->src_mod) &&
			   ausrc_find(cfg->src_mod))) ||
	    (given[1] && !(str_isset(cfg->play_mod) &&
			   auplay_find(cfg->play_mod)))) {
		*codep = "unknown_driver";
		return ENOENT;
	}

	if (given[0]) {
		err = switch_calls(true);
		core_apply_noise_reduction();
		devwatch_rescan();
	}
	if (given[1]) {
		const int e = switch_calls(false);

		if (!err)
			err = e;
	}

	if (err)
		*codep = "switch_failed";

	return err;
}


/* The list's driver name, or its kind when that is empty */
static const char *list_driver(const struct MixerList *ml)
{
	return str_isset(ml->driver) ? ml->driver : ml->kind;
}


const struct MixerEndpoint *
audio_select_mic_endpoint(const struct MixerList *ml)
{
	const struct audio_conf *cfg = audio_config();
	const char *want;

	if (!ml)
		return NULL;

	if (str_isset(cfg->src_dev) &&
	    !str_casecmp(cfg->src_mod, list_driver(ml)))
		want = cfg->src_dev;
	else
		want = ml->default_source;

	if (!str_isset(want))
		return NULL;

	for (struct le *le = ml->endpoints.head; le; le = le->next) {
		const struct MixerEndpoint *ep =
			(const struct MixerEndpoint *)le->data;

		if (ep->capture && !strcmp(ep->name, want))
			return ep;
	}

	return NULL;
}


bool audio_input_is_headset(void)
{
	const struct MixerEndpoint *ep;
	struct MixerList *ml = NULL;
	bool headset = false;

	/* the system's list as the device watcher last read it (it reads
	   again when the system reports a change): a system that does not
	   answer never holds up a call's start here */
	ml = (struct MixerList *)mem_ref(
		mixer_is_fake() ? NULL : devwatch_last_list());
	if (!ml && mixer_list(&ml))
		return false;

	ep = audio_select_mic_endpoint(ml);
	if (ep)
		headset = ep->headset || !str_casecmp(ep->bus, "bluetooth");

	mem_deref(ml);
	return headset;
}


static const struct cmd_row rows[] = {
	{"audio.devices", cmd_devices},
	{"audio.select",  cmd_select},
};


int audio_select_init(void)
{
	known = new (std::nothrow) std::map<std::string,
					    std::vector<known_dev>>();
	waiting = new (std::nothrow) std::vector<int64_t>();
	tmr_init(&answer_tmr);
	cmd_register(&tbl, rows, ARRAY_SIZE(rows));
	return 0;
}


void audio_select_close(void)
{
	cmd_unregister(&tbl);
	req_gen++;
	tmr_cancel(&answer_tmr);
	delete waiting;
	waiting = nullptr;
	delete known;
	known = nullptr;
}
