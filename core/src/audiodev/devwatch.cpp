/**
 * @file devwatch.cpp  The device watcher: polls the endpoint mixer, groups
 *                     endpoints into physical devices, announces devices
 *                     plugged in or removed (confirmed over two scans) and
 *                     changes of the microphone in use
 *
 * The tick runs every 300 ms. With the system mixer it reads the list when
 * the system reported a change, while a change waits for confirmation,
 * after devwatch_rescan(), and every 30 s in case a notification was lost;
 * while the system cannot be watched, every fourth tick (1.2 s). The
 * system's list is read on the device worker (one listing at a time), so
 * a server that does not answer never holds up the core thread. The fake
 * mixer is read at every tick, at once.
 */
#include <string.h>
#include <string>
#include <new>
#include <vector>
#include "baresip.h"
#include "core_int.h"
#include "mixer.h"
#include "audiodev.h"
#include "audiodev_int.h"


enum {
	TICK_MS = 300,
	SYSTEM_EVERY = 4,     /* ticks between listings, system not watched */
	SAFETY_EVERY = 100,   /* ticks between listings, system watched */
	MIC_TEXT_MAX = 255,   /* longest remembered name or description */
};

/** One physical device of a scan */
struct WatchedDevice {
	std::string key;
	std::string description;   /* empty: none */
	std::string bus;
	std::string input;         /* first capture endpoint */
	std::string output;        /* first render endpoint */
	bool headset = false;
};

typedef std::vector<WatchedDevice> DeviceList;

static struct {
	struct tmr tmr;
	struct CommandTable tbl;
	DeviceList *devices;       /* the current list */
	bool baseline;             /* the first scan completed */
	bool failed;               /* the last listing failed (no server) */
	bool pending;              /* a difference waits for confirmation */
	bool rescan;
	unsigned ticks;
	char last_default[MIC_TEXT_MAX + 1];
	char mic_name[MIC_TEXT_MAX + 1];
	char mic_desc[MIC_TEXT_MAX + 1];
	bool mic_muted;
	bool mic_known;
	bool watched;              /* the system notifies changes */
	bool watch_told;
	bool listing;              /* the system's list is being read */
	struct MixerList *last;    /* the last list read, or NULL */
	unsigned gen;              /* a listing of an earlier start is
				      dropped */
	bool on;
} dw;

static const char *const stems[] = {
	"alsa_output.", "alsa_input.", "bluez_output.", "bluez_input.",
	"bluez_sink.", "bluez_source.",
};


void devwatch_rescan(void)
{
	dw.rescan = true;
}


struct MixerList *devwatch_last_list(void)
{
	return dw.last;
}


bool devwatch_present(const char *key)
{
	if (!dw.devices || !key)
		return false;

	for (const WatchedDevice &d : *dw.devices) {
		if (d.key == key)
			return true;
	}

	return false;
}


/* The device an endpoint belongs to: its container, else the stem of a
   known name pattern, else its name */
static std::string device_key(const struct MixerEndpoint *ep)
{
	const std::string name = ep->name;

	if (str_isset(ep->container))
		return ep->container;

	for (const char *p : stems) {
		const size_t n = strlen(p);

		if (name.compare(0, n, p))
			continue;

		std::string rest = name.substr(n);
		const size_t dot = rest.rfind('.');

		if (dot != std::string::npos && dot > 0)
			rest.resize(dot);
		return rest;
	}

	return name;
}


static void group(DeviceList &out, const struct MixerList *ml)
{
	for (struct le *le = ml->endpoints.head; le; le = le->next) {
		const struct MixerEndpoint *ep =
			(const struct MixerEndpoint *)le->data;
		const std::string key = device_key(ep);
		WatchedDevice *d = NULL;

		for (WatchedDevice &x : out) {
			if (x.key == key) {
				d = &x;
				break;
			}
		}
		if (!d) {
			out.emplace_back();
			d = &out.back();
			d->key = key;
		}

		if (ep->capture && d->input.empty())
			d->input = ep->name;
		if (!ep->capture && d->output.empty())
			d->output = ep->name;
		if (d->bus.empty() && str_isset(ep->bus))
			d->bus = ep->bus;
		d->headset = d->headset || ep->headset;

		if (str_isset(ep->product) &&
		    (d->description.empty() || !ep->capture))
			d->description = ep->product;
		else if (d->description.empty() && str_isset(ep->description))
			d->description = ep->description;
	}
}


static int mic_add(struct odict *o)
{
	int err;

	err  = odict_entry_add(o, "name", ODICT_STRING, dw.mic_name);
	err |= odict_entry_add(o, "description", ODICT_STRING, dw.mic_desc);
	err |= odict_entry_add(o, "muted", ODICT_BOOL, dw.mic_muted);

	return err;
}


static void mic_update(const struct MixerList *ml)
{
	const struct MixerEndpoint *ep = audio_select_mic_endpoint(ml);
	const char *name = ep ? ep->name : "";
	const bool muted = ep ? ep->muted : false;
	struct odict *ev = NULL;

	if (dw.mic_known && muted == dw.mic_muted &&
	    !strncmp(name, dw.mic_name, MIC_TEXT_MAX))
		return;

	str_ncpy(dw.mic_name, name, sizeof(dw.mic_name));
	str_ncpy(dw.mic_desc, ep ? ep->description : "",
		 sizeof(dw.mic_desc));
	dw.mic_muted = muted;
	dw.mic_known = true;

	if (muted)
		info("devwatch: the microphone %s is muted\n", name);

	if (core_event_new(&ev, "audio.mic"))
		return;
	if (mic_add(ev))
		ev = (struct odict *)mem_deref(ev);
	core_event_emit(ev);
}


/* Takes a list; learns whether the default microphone changed */
static int scan(DeviceList &out, const struct MixerList *ml,
		bool *default_changed)
{
	const char *def;
	int err = 0;

	def = ml->default_source ? ml->default_source : "";
	*default_changed = !!strncmp(def, dw.last_default, MIC_TEXT_MAX);
	str_ncpy(dw.last_default, def, sizeof(dw.last_default));

	mic_update(ml);

	try {
		group(out, ml);
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}

	return err;
}


static const WatchedDevice *find(const DeviceList &l, const std::string &key)
{
	for (const WatchedDevice &d : l) {
		if (d.key == key)
			return &d;
	}

	return NULL;
}


static bool same_device(const DeviceList &l, const WatchedDevice &d)
{
	const WatchedDevice *x = find(l, d.key);

	return x && x->input == d.input && x->output == d.output;
}


static bool same(const DeviceList &cur, const DeviceList &next)
{
	if (cur.size() != next.size())
		return false;

	for (const WatchedDevice &d : next) {
		if (!same_device(cur, d))
			return false;
	}

	return true;
}


static void announce(const char *action, const WatchedDevice &d)
{
	const char *desc = d.description.empty() ? d.key.c_str() :
		d.description.c_str();
	const char *decision = devwatch_decision(d.key.c_str());
	struct odict *ev = NULL;
	int err;

	info("devwatch: %s %s (%s%s)\n", action, d.key.c_str(),
	     d.bus.empty() ? "?" : d.bus.c_str(),
	     d.headset ? ", headset" : "");

	if (core_event_new(&ev, "audio.device"))
		return;

	err  = odict_entry_add(ev, "action", ODICT_STRING, action);
	err |= odict_entry_add(ev, "device", ODICT_STRING, d.key.c_str());
	err |= odict_entry_add(ev, "description", ODICT_STRING, desc);
	if (!d.bus.empty())
		err |= odict_entry_add(ev, "bus", ODICT_STRING, d.bus.c_str());
	err |= odict_entry_add(ev, "headset", ODICT_BOOL, d.headset);
	if (!d.input.empty())
		err |= odict_entry_add(ev, "input", ODICT_STRING,
				       d.input.c_str());
	if (!d.output.empty())
		err |= odict_entry_add(ev, "output", ODICT_STRING,
				       d.output.c_str());
	if (decision)
		err |= odict_entry_add(ev, "decision", ODICT_STRING,
				       decision);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static void differences(const DeviceList &cur, const DeviceList &next)
{
	for (const WatchedDevice &d : cur) {
		if (!find(next, d.key))
			announce("removed", d);
	}

	for (const WatchedDevice &d : next) {
		if (same_device(cur, d))
			continue;

		announce("added", d);
		devwatch_known_seen(d.key.c_str(), d.description.c_str());
	}
}


static void adopt(DeviceList &next)
{
	dw.pending = false;
	dw.devices->swap(next);
}


/* A listing came (err, or the list): a scan, and what it changed */
static void update(int err, const struct MixerList *ml)
{
	DeviceList next;
	bool changed = false;

	if (!err) {
		try {
			err = scan(next, ml, &changed);
		}
		catch (const std::bad_alloc &) {
			err = ENOMEM;
		}
	}
	dw.failed = err != 0;
	if (err)
		return;

	mem_deref(dw.last);
	dw.last = (struct MixerList *)mem_ref((void *)ml);

	if (!dw.baseline) {
		dw.baseline = true;
		adopt(next);
		return;
	}

	if (changed)
		core_apply_noise_reduction();

	if (same(*dw.devices, next)) {
		adopt(next);
		return;
	}

	if (!dw.pending) {
		debug("devwatch: a change waits for confirmation\n");
		dw.pending = true;
		return;
	}

	differences(*dw.devices, next);
	if (!changed)
		core_apply_noise_reduction();
	adopt(next);
}


/* core thread: the system's list, read on the device worker */
static void listed(int err, struct MixerList *ml, void *arg)
{
	if ((uintptr_t)arg == dw.gen && dw.on) {
		dw.listing = false;
		update(err, ml);
	}
	mem_deref(ml);
}


static void tick(void *arg)
{
	struct MixerList *ml = NULL;
	int err;
	(void)arg;

	tmr_start(&dw.tmr, TICK_MS, tick, NULL);

	/* one listing at a time: a system that is slow to answer is not
	   asked again meanwhile */
	if (dw.listing)
		return;

	if (!mixer_is_fake()) {
		/* the system says when it changed; a listing now and then
		   covers a notification lost on the way */
		const enum MixerWatch mw = mixer_watch();
		const unsigned every = mw == MIXER_WATCH_NONE ?
			SYSTEM_EVERY : SAFETY_EVERY;

		if (mw == MIXER_WATCH_CHANGED || ++dw.ticks % every == 0)
			dw.rescan = true;

		/* said one tick late, once the first listing it asked for is
		   done */
		if (mw == MIXER_WATCH_NONE)
			dw.watched = dw.watch_told = false;
		else if (!dw.watched)
			dw.watched = true;
		else if (!dw.watch_told) {
			dw.watch_told = true;
			debug("devwatch: following the system's notices\n");
		}

		/* without a first listing, one that failed is tried again
		   on the unwatched schedule, not on every tick */
		if (!dw.pending && !dw.rescan && (dw.baseline || dw.failed))
			return;

		/* the system may take up to MIXER_LIST_TIMEOUT_MS to answer,
		   or not answer: it is read off the core thread */
		dw.rescan = false;
		err = mixer_list_async(listed, (void *)(uintptr_t)dw.gen);
		if (err)
			update(err, NULL);
		else
			dw.listing = true;
		return;
	}

	/* the fake file is read at once */
	dw.rescan = false;
	err = mixer_list(&ml);
	update(err, ml);
	mem_deref(ml);
}


static int cmd_mic(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	(void)params;
	(void)codep;

	return cmd_result_fill(resultp, 4, mic_add);
}


static const struct cmd_row rows[] = {
	{"audio.known",         devwatch_cmd_known},
	{"audio.device_decide", devwatch_cmd_decide},
	{"audio.mic",           cmd_mic},
};


int devwatch_init(void)
{
	DeviceList *l = new (std::nothrow) DeviceList();

	if (!l)
		return ENOMEM;

	delete dw.devices;
	dw.devices = l;
	dw.baseline = dw.pending = dw.rescan = dw.failed = false;
	dw.ticks = 0;
	dw.last_default[0] = dw.mic_name[0] = dw.mic_desc[0] = '\0';
	dw.mic_muted = dw.mic_known = false;
	dw.watched = dw.watch_told = false;
	dw.listing = false;
	dw.gen++;

	devwatch_known_load();
	cmd_register(&dw.tbl, rows, ARRAY_SIZE(rows));
	tmr_init(&dw.tmr);
	tmr_start(&dw.tmr, 0, tick, NULL);
	dw.on = true;

	return 0;
}


void devwatch_close(void)
{
	tmr_cancel(&dw.tmr);
	dw.gen++;
	dw.listing = false;
	dw.last = (struct MixerList *)mem_deref(dw.last);
	if (dw.on)
		cmd_unregister(&dw.tbl);
	dw.on = false;
	delete dw.devices;
	dw.devices = NULL;
	mixer_watch_close();
	devwatch_known_close();
}
