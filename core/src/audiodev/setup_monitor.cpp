/**
 * @file setup_monitor.cpp  The microphone monitor of the audio setup
 *                          assistant: several microphones metered at once,
 *                          "audio.mic_levels" every 100 ms
 *
 * Each monitor's capture thread measures 20 ms blocks under the monitor's
 * own mutex; the core thread's timer copies and resets what it needs under
 * that mutex and computes the report outside it.
 */
#include <math.h>
#include <string.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "core_int.h"
#include "audiodev_int.h"
#include "setup_int.h"


// Meters a set of microphones from the command that opens them to the periodic event. The command
// ends any earlier run, checks the device list, opens one source per entry and starts the timer
// last. Capture threads cut incoming samples into blocks and feed two stores in their monitor: a
// ring covering the last second, for the voice and silence flags, and sums that restart with each
// report, for level and peak. The timer relies on the monitor list existing, so the list is set up
// before it starts and deleted after it is cancelled.
enum {
	MONITOR_MAX = 16,
	RING_BLOCKS = 50,       /* 1 s of 20 ms blocks */
	SILENT_BLOCKS = 24,     /* more than this, all zero: silent */
	REPORT_MS = 100,
	ERRTEXT_MAX = 63,
};

/** One monitored microphone */
struct MicMonitor {
	// Both strings are set before the source opens and not changed afterwards, so they are read
	// without the mutex.
	std::string driver;
	std::string name;
	struct ausrc_st *src = NULL;
	std::mutex mtx;
	/* guarded by mtx (written by the capture thread) */
	char error[ERRTEXT_MAX + 1] = "";
	// Samples of an unfinished block wait here between frames, since a frame need not hold a whole
	// number of blocks.
	int16_t block[SETUP_BLOCK_MAX];
	size_t fill = 0;
	double ring_level[RING_BLOCKS];
	bool ring_zero[RING_BLOCKS];
	size_t ring_pos = 0;
	size_t ring_count = 0;
	double sum_sq = 0;
	uint64_t count = 0;
	int peak = 0;

	// The destructor body runs before the members are destroyed, so the mutex and buffers still
	// exist while the source is being released.
	~MicMonitor() { mem_deref(src); }
};

static struct {
	std::vector<std::unique_ptr<MicMonitor>> *mons;
	struct tmr tmr;
} mon;


/* capture thread */
static void read_handler(struct auframe *af, void *arg)
{
	MicMonitor *m = (MicMonitor *)arg;
	const int16_t *v = (const int16_t *)af->sampv;
	const unsigned ch = af->ch ? af->ch : 1;
	// 20 ms of samples: 960 at 48000 Hz. The cap is reached at 96000 Hz; above that a block covers
	// less than 20 ms but still fits the array.
	size_t blen = (af->srate ? af->srate : (uint32_t)SETUP_RATE) / 50;

	if (af->fmt != AUFMT_S16LE || !v || !af->sampc)
		return;
	if (blen > SETUP_BLOCK_MAX)
		blen = SETUP_BLOCK_MAX;
	if (!blen)
		return;

	std::lock_guard<std::mutex> lk(m->mtx);

	// Steps over whole interleaved frames and keeps the first channel; an incomplete frame at the
	// end is dropped.
	for (size_t i = 0; i + ch <= af->sampc; i += ch) {
		m->block[m->fill++] = v[i];
		if (m->fill < blen)
			continue;

		const double lv = setup_block_level(m->block, blen);
		const int pk = setup_block_peak(m->block, blen);
		bool zero = true;

		for (size_t k = 0; k < blen && zero; k++)
			zero = m->block[k] == 0;

		m->ring_level[m->ring_pos] = lv;
		m->ring_zero[m->ring_pos] = zero;
		m->ring_pos = (m->ring_pos + 1) % RING_BLOCKS;
		if (m->ring_count < RING_BLOCKS)
			++m->ring_count;
		// These totals cover complete blocks only, so a partial block counts in the report after
		// it fills up.
		for (size_t k = 0; k < blen; k++)
			m->sum_sq += (double)m->block[k] * m->block[k];
		m->count += blen;
		if (pk > m->peak)
			m->peak = pk;
		m->fill = 0;
	}
}


/* capture thread */
static void error_handler(int err, const char *str, void *arg)
{
	MicMonitor *m = (MicMonitor *)arg;

	(void)err;
	std::lock_guard<std::mutex> lk(m->mtx);
	str_ncpy(m->error, str_isset(str) ? str : "device_error",
		 sizeof(m->error));
}


static int report_one(struct odict *arr, MicMonitor *m)
{
	double levels[RING_BLOCKS];
	bool zeros = true;
	char error[ERRTEXT_MAX + 1];
	struct odict *o = NULL;
	double sum_sq, level_db, peak_db;
	uint64_t count;
	size_t n;
	int peak, err;

	{
		// Copy and reset share one lock, so no block is lost or counted twice between reports; the
		// logarithms wait until the capture thread can go on.
		std::lock_guard<std::mutex> lk(m->mtx);

		sum_sq = m->sum_sq;
		count = m->count;
		peak = m->peak;
		m->sum_sq = 0;
		m->count = 0;
		m->peak = 0;
		n = m->ring_count;
		/* oldest first */
		for (size_t i = 0; i < n; i++) {
			// Adding RING_BLOCKS before subtracting n keeps the unsigned value from wrapping. With
			// n = 3 and ring_pos = 3 the first slot is 0; with a full ring and ring_pos = 7 it is
			// 7, the next to be overwritten.
			const size_t p = (m->ring_pos + RING_BLOCKS - n + i) %
				RING_BLOCKS;

			levels[i] = m->ring_level[p];
			zeros = zeros && m->ring_zero[p];
		}
		str_ncpy(error, m->error, sizeof(error));
	}

	// Stays at the floor when no block was completed since the last report.
	level_db = -90;
	if (count && sum_sq > 0) {
		level_db = 20 * log10(sqrt(sum_sq / (double)count) / 32768.0);
		if (level_db < -90)
			level_db = -90;
	}
	peak_db = peak ? 20 * log10(peak / 32768.0) : -90;

	err = odict_alloc(&o, 8);
	if (err)
		return err;

	err  = odict_entry_add(o, "driver", ODICT_STRING, m->driver.c_str());
	err |= odict_entry_add(o, "name", ODICT_STRING, m->name.c_str());
	err |= odict_entry_add(o, "level_db", ODICT_DOUBLE,
			       setup_round(level_db, 1));
	err |= odict_entry_add(o, "peak_db", ODICT_DOUBLE,
			       setup_round(peak_db, 1));
	err |= odict_entry_add(o, "voice", ODICT_BOOL, voice_detect(levels, n));
	// The count matters because zeros is also true for an empty ring: a microphone needs 25
	// blocks, half a second, before it can be called silent.
	err |= odict_entry_add(o, "silent", ODICT_BOOL,
			       n > SILENT_BLOCKS && zeros);
	if (error[0])
		err |= odict_entry_add(o, "error", ODICT_STRING, error);
	if (!err)
		err = audiodev_item_add(arr, o);

	mem_deref(o);
	return err;
}


static void report(void *arg)
{
	struct odict *ev = NULL, *arr = NULL;
	int err;
	(void)arg;

	// Re-armed before anything can fail, so a report that cannot be built does not end the series.
	tmr_start(&mon.tmr, REPORT_MS, report, NULL);

	if (core_event_new(&ev, "audio.mic_levels"))
		return;

	err = odict_alloc(&arr, MONITOR_MAX);
	for (auto &m : *mon.mons) {
		if (err)
			break;
		err = report_one(arr, m.get());
	}
	if (!err)
		err = odict_entry_add(ev, "devices", ODICT_ARRAY, arr);
	mem_deref(arr);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


void setup_monitor_stop(void)
{
	// The timer goes first because report() dereferences mon.mons. With no monitor running, the
	// delete of NULL does nothing, so repeated calls are fine.
	tmr_cancel(&mon.tmr);

	/* each monitor's source is released (its thread joined) first */
	delete mon.mons;
	mon.mons = NULL;
}


/* devices: 1 to 16 objects, each with a non-empty driver and a name */
static bool devices_ok(const struct odict_entry *arr)
{
	size_t n;

	if (!arr || arr->type != ODICT_ARRAY)
		return false;

	n = odict_count(arr->u.odict, false);
	if (n < 1 || n > MONITOR_MAX)
		return false;

	// start() builds std::string objects from these values without checking again, so neither may
	// be NULL; an empty name passes.
	for (struct le *le = arr->u.odict->lst.head; le; le = le->next) {
		const struct odict_entry *x =
			(const struct odict_entry *)le->data;

		if (x->type != ODICT_OBJECT ||
		    !str_isset(odict_string(x->u.odict, "driver")) ||
		    !odict_string(x->u.odict, "name"))
			return false;
	}

	return true;
}


static int open_one(MicMonitor *m, uint32_t ptime)
{
	struct ausrc_prm prm;

	memset(&prm, 0, sizeof(prm));
	prm.srate = SETUP_RATE;
	prm.ch = 1;
	prm.ptime = ptime;
	prm.fmt = AUFMT_S16LE;

	// The source keeps m as its handler argument, so the monitor must not move in memory; the list
	// therefore holds pointers, and growing it leaves the objects in place.
	return ausrc_alloc(&m->src, m->driver.c_str(), &prm, m->name.c_str(),
			   read_handler, error_handler, m);
}


static int start(const struct odict_entry *arr, uint32_t ptime,
		 struct odict *answer)
{
	for (struct le *le = arr->u.odict->lst.head; le; le = le->next) {
		const struct odict *x =
			((const struct odict_entry *)le->data)->u.odict;
		auto m = std::make_unique<MicMonitor>();
		struct odict *o = NULL;
		int err, e;

		m->driver = odict_string(x, "driver");
		m->name = odict_string(x, "name");

		// One microphone that fails to open does not stop the others: it stays in the list without
		// a source, is answered with ok false and carries its error into the reports.
		e = open_one(m.get(), ptime);
		if (e) {
			warning("audio: monitor %s,%s: %m\n",
				m->driver.c_str(), m->name.c_str(), e);
			m->src = (struct ausrc_st *)mem_deref(m->src);
			str_ncpy(m->error, "device_error", sizeof(m->error));
		}

		err = odict_alloc(&o, 4);
		if (err)
			return err;
		err  = odict_entry_add(o, "driver", ODICT_STRING,
				       m->driver.c_str());
		err |= odict_entry_add(o, "name", ODICT_STRING,
				       m->name.c_str());
		err |= odict_entry_add(o, "ok", ODICT_BOOL, e == 0);
		if (!err)
			err = audiodev_item_add(answer, o);
		mem_deref(o);
		if (err)
			return err;

		mon.mons->push_back(std::move(m));
	}

	return 0;
}


int setup_cmd_mic_monitor(const struct odict *params, struct odict **resultp,
			  const char **codep)
{
	const struct odict_entry *arr = odict_lookup(params, "devices");
	struct odict *res = NULL, *answer = NULL;
	bool stop = false;
	uint32_t ptime;
	int err;

	// Comes before the checks, so a command with invalid parameters also ends the running monitor.
	setup_monitor_stop();

	(void)odict_get_boolean(params, &stop, "stop");
	if (stop)
		return 0;

	if (!devices_ok(arr) || !setup_ptime(params, &ptime)) {
		*codep = "invalid";
		return EINVAL;
	}

	err  = odict_alloc(&res, 2);
	err |= odict_alloc(&answer, MONITOR_MAX);
	if (err)
		goto out;

	// Turns a failed allocation of the list, a monitor or its strings into an error code, so the
	// cleanup below still runs.
	try {
		mon.mons = new std::vector<std::unique_ptr<MicMonitor>>();
		err = start(arr, ptime, answer);
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}
	if (!err)
		err = odict_entry_add(res, "devices", ODICT_ARRAY, answer);

 out:
	mem_deref(answer);
	if (err) {
		// Closes the microphones that start() had already opened before it failed.
		setup_monitor_stop();
		mem_deref(res);
		return err;
	}

	tmr_start(&mon.tmr, REPORT_MS, report, NULL);
	*resultp = res;

	return 0;
}
