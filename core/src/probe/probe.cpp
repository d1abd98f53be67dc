/**
 * @file probe.cpp  Delay probe: "call.delay_probe", the 50 ms reporting
 *                  tick and the median of the four delays
 *
 * Core thread only; the beeps and their detection are in probe_tap.cpp.
 */
#include <algorithm>
#include <errno.h>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/call.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "probe/probe_int.h"


// Measures the delay of a call with beeps and reports each beep's result as an event. The command
// takes the probe state of the call's audio, starts the beeps and arms a timer. Each tick collects
// at most one result and rearms until the last beep, when the median goes out and the probe is
// released. A closed call or module close ends a probe early through the same destructor.
enum { CALL_ID_MAX = 63 };

/* One running measurement; holds a reference to the stream's state */
struct probe {
	struct le le;
	char call[CALL_ID_MAX + 1];
	struct probe_stream *ps;
	struct tmr tmr;
	int64_t delays[PROBE_BEEPS];
	unsigned delayc;
};

static struct {
	struct list probes;
	struct CommandTable tbl;
	bool active;
} pr;

static const struct AudioTapHook tap = {
	probe_tap_alloc, NULL, NULL, NULL, probe_tap_played,
	probe_tap_captured, NULL
};


// Negative delays mean not heard and are left out; -1 when none remains. For 120, -1, 80, 100 the
// sorted rest is 80, 100, 120, giving 100; for 80, 100, 120, 200 the two middle values give 110.
int64_t probe_median(const int64_t *v, size_t n)
{
	int64_t heard[PROBE_BEEPS];
	size_t c = 0;

	for (size_t i = 0; i < n && c < PROBE_BEEPS; i++)
		if (v[i] >= 0)
			heard[c++] = v[i];

	if (!c)
		return -1;

	std::sort(heard, heard + c);

	return c % 2 ? heard[c / 2] : (heard[c / 2 - 1] + heard[c / 2]) / 2;
}


/* Release: timer stopped, out of the list, no more beeps */
static void destructor(void *arg)
{
	struct probe *p = (struct probe *)arg;

	tmr_cancel(&p->tmr);
	list_unlink(&p->le);
	if (p->ps)
		probe_stream_stop(p->ps);
	mem_deref(p->ps);
}


static struct probe *find(const char *call)
{
	for (struct le *le = pr.probes.head; le; le = le->next) {
		struct probe *p = (struct probe *)le->data;
		if (!str_cmp(p->call, call))
			return p;
	}

	return NULL;
}


static void emit(const struct probe *p, int beep, int64_t ms, bool done,
		 int64_t median)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "call.delay_probe"))
		return;
	err  = odict_entry_add(ev, "call", ODICT_STRING, p->call);
	err |= odict_entry_add(ev, "beep", ODICT_INT, (int64_t)beep);
	err |= odict_entry_add(ev, "of", ODICT_INT, (int64_t)PROBE_BEEPS);
	err |= odict_entry_add(ev, "ms", ODICT_INT, ms);
	err |= odict_entry_add(ev, "done", ODICT_BOOL, done);
	if (done)
		err |= odict_entry_add(ev, "median_ms", ODICT_INT, median);
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


static void tick(void *arg)
{
	struct probe *p = (struct probe *)arg;
	int64_t ms, median = -1;
	bool done;
	int beep;

	if (!probe_stream_take(p->ps, &beep, &ms)) {
		// The timer fires once per start, so a tick without a result must arm it again.
		tmr_start(&p->tmr, PROBE_TICK_MS, tick, p);
		return;
	}

	if (p->delayc < PROBE_BEEPS)
		p->delays[p->delayc++] = ms;

	if (ms >= 0)
		info("probe: %s beep %d/%d back after %lld ms\n", p->call,
		     beep, PROBE_BEEPS, (long long)ms);
	else
		info("probe: %s beep %d/%d not heard back\n", p->call, beep,
		     PROBE_BEEPS);

	done = beep >= PROBE_BEEPS;
	if (done)
		median = probe_median(p->delays, p->delayc);

	// Must come before the release below, as the event reads the call id from the probe.
	emit(p, beep, ms, done, median);

	if (!done) {
		tmr_start(&p->tmr, PROBE_TICK_MS, tick, p);
		return;
	}

	info("probe: %s round trip %lld ms (median)\n", p->call,
	     (long long)median);
	// Frees the probe inside its own timer handler, so nothing may use p after this.
	mem_deref(p);
}


static int cmd_delay_probe(const struct odict *params,
			   struct odict **resultp, const char **codep)
{
	struct call *call = uag_call_find(odict_string(params, "call"));
	struct probe_stream *ps;
	struct probe *p;
	(void)resultp;

	if (!call || call_state(call) != CALL_STATE_ESTABLISHED) {
		*codep = "no_call";
		return ENOENT;
	}

	if (find(call_id(call))) {
		*codep = "busy";
		return EBUSY;
	}

	// The same consumer number as in probe_init() and probe_close(); they must change together.
	ps = (struct probe_stream *)tap_consumer_state(call_audio(call), 2);
	if (!ps) {
		*codep = "no_audio";
		return ENOENT;
	}

	p = (struct probe *)mem_zalloc(sizeof(*p), destructor);
	if (!p)
		return ENOMEM;

	str_ncpy(p->call, call_id(call), sizeof(p->call));
	// Own reference, so the ticks can still read the state if the stream drops its own first.
	p->ps = (struct probe_stream *)mem_ref(ps);
	tmr_init(&p->tmr);

	probe_stream_start(ps);
	list_append(&pr.probes, &p->le, p);
	tmr_start(&p->tmr, PROBE_TICK_MS, tick, p);

	info("probe: %s %d beeps, %d ms apart\n", p->call, PROBE_BEEPS,
	     PROBE_INTERVAL_MS);

	return 0;
}


static void call_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	struct probe *p;
	(void)arg;

	if (ev != BEVENT_CALL_CLOSED)
		return;

	// A probe cut short here sends no "done" event; without a probe this is NULL, which
	// mem_deref() accepts.
	p = find(call_id(bevent_get_call(event)));
	mem_deref(p);
}


static const struct cmd_row rows[] = {
	{"call.delay_probe", cmd_delay_probe},
};


int probe_init(void)
{
	int err;

	cmd_register(&pr.tbl, rows, ARRAY_SIZE(rows));
	tap_set_consumer(2, &tap);
	// Set before the registration that can fail: probe_close() returns at once while this is false
	// and would leave the command and tap in place.
	pr.active = true;

	err = bevent_register(call_event, NULL);
	if (err)
		probe_close();

	return err;
}


void probe_close(void)
{
	if (!pr.active)
		return;

	pr.active = false;
	bevent_unregister(call_event);
	tap_set_consumer(2, NULL);
	list_flush(&pr.probes);
	cmd_unregister(&pr.tbl);
}
