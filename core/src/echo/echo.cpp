/**
 * @file echo.cpp  Echo glue: configuration, the registry of live
 *                 instances, allocation and statistics
 *
 * The library's own side (configuration, processing calls, statistics,
 * its log) is in echo_apm.cpp.
 */
#include <new>
#include <set>

#include <re.h>
#include "audio/audio.h"
#include "echo.h"
#include "echo_int.h"

static struct {
	bool aec, ns, agc;
	std::atomic<int> ns_level{1};
	std::atomic<bool> agc_on{true};
	std::mutex mtx;                    /* guards the registry */
	std::set<EchoProc *> live;
} g;

static const struct EchoHook hook = {
	echo_alloc, echo_render, echo_capture, NULL
};


static struct echo_flags flags_now(void)
{
	struct echo_flags f;

	f.aec = g.aec;
	f.ns = g.ns;
	f.agc = g.agc;
	f.ns_level = g.ns_level.load();
	f.agc_on = g.agc_on.load();
	return f;
}


/**
 * Use the echo glue in every new call
 *
 * @param aec  Echo cancellation
 * @param ns   Noise suppression
 * @param agc  Automatic gain
 */
void echo_enable(bool aec, bool ns, bool agc)
{
	g.aec = aec;
	g.ns = ns;
	g.agc = agc;
	echo_library_init();
	audio_set_echo_hook(&hook);
}


/** New calls run unprocessed; running calls keep their instances */
void echo_disable(void)
{
	audio_set_echo_hook(NULL);
}


/**
 * Set the noise-suppression level and the gain switch, also of running
 * calls
 *
 * @param ns_level  0 off, 1 moderate, 2 strong, 3 maximum
 * @param agc       Automatic gain on
 */
void echo_set_levels(int ns_level, bool agc)
{
	if (ns_level < 0)
		ns_level = 0;
	if (ns_level > 3)
		ns_level = 3;
	if (ns_level == g.ns_level.load() && agc == g.agc_on.load())
		return;

	g.ns_level = ns_level;
	g.agc_on = agc;

	const struct echo_flags f = flags_now();
	std::lock_guard<std::mutex> lock(g.mtx);
	for (EchoProc *p : g.live)
		p->configure(f);
}


static void destructor(void *arg)
{
	struct echo_st *st = (struct echo_st *)arg;

	if (!st->proc)
		return;
	{
		std::lock_guard<std::mutex> lock(g.mtx);
		g.live.erase(st->proc);
	}
	delete st->proc;
}


/**
 * Make the processing instance of a new audio stream (EchoHook alloc)
 *
 * @param statep  Out: the state, NULL when every flag is off
 * @param arg     Unused
 *
 * @return 0, ENOMEM, or ENODEV when the library gives no instance
 */
int echo_alloc(void **statep, void *arg)
{
	struct echo_st *st;
	(void)arg;

	if (!statep)
		return EINVAL;
	*statep = NULL;
	if (!g.aec && !g.ns && !g.agc)
		return 0;

	st = (struct echo_st *)mem_zalloc(sizeof(*st), destructor);
	if (!st)
		return ENOMEM;

	st->proc = new (std::nothrow) EchoProc();
	if (!st->proc) {
		mem_deref(st);
		return ENOMEM;
	}

	const struct echo_flags f = flags_now();
	if (!st->proc->create(f.aec)) {
		mem_deref(st);
		return ENODEV;
	}

	{
		std::lock_guard<std::mutex> lock(g.mtx);
		st->proc->configure(f);
		g.live.insert(st->proc);
	}

	au_info("echo: %s%s%s\n", f.aec ? "echo canceller (AEC3)" : "",
		!f.ns ? "" : f.ns_level == 1 ? ", noise suppression"
		: f.ns_level == 2 ? ", noise suppression (strong)"
		: f.ns_level == 3 ? ", noise suppression (max)" : "",
		f.agc && f.agc_on ? ", automatic gain (AGC2)" : "");

	*statep = st;
	return 0;
}


/** Live instances (tests) */
unsigned echo_instances(void)
{
	std::lock_guard<std::mutex> lock(g.mtx);
	return (unsigned)g.live.size();
}


/**
 * Add the call's echo statistics as "echo"
 *
 * @param a   Audio object
 * @param od  Statistics dictionary
 *
 * @return 0, EINVAL without an echo state or dictionary, or ENOMEM
 */
int echo_stats(const struct audio *a, struct odict *od)
{
	const struct echo_st *st =
		(const struct echo_st *)audio_echo_state(a);
	struct odict *o = NULL;
	int err;

	if (!st || !st->proc || !od || audio_echo_table(a) != &hook)
		return EINVAL;

	EchoProc *p = st->proc;
	const struct echo_flags f = flags_now();
	const uint64_t frames = p->cap_frames, fifo = p->fifo_frames;

	err = odict_alloc(&o, 16);
	if (err)
		return err;

	err |= odict_entry_add(o, "aec", ODICT_BOOL, f.aec);
	err |= odict_entry_add(o, "ns", ODICT_BOOL, f.ns && f.ns_level != 0);
	err |= odict_entry_add(o, "ns_level", ODICT_INT,
			       (int64_t)f.ns_level);
	err |= odict_entry_add(o, "agc", ODICT_BOOL, f.agc && f.agc_on);
	err |= odict_entry_add(o, "cap_block", ODICT_INT,
			       (int64_t)p->cap_frame.load());
	err |= odict_entry_add(o, "ren_block", ODICT_INT,
			       (int64_t)p->ren_frame.load());
	err |= odict_entry_add(o, "cap_fifo_pct", ODICT_INT,
			       (int64_t)(frames ? 100 * fifo / frames : 0));
	err |= odict_entry_add(o, "cap_resets", ODICT_INT,
			       (int64_t)p->resets.load());
	/* the far end's blocks given as silence while the player was late,
	   and its late blocks left out */
	err |= odict_entry_add(o, "ren_filled", ODICT_INT,
			       (int64_t)p->pace.filled_n.load());
	err |= odict_entry_add(o, "ren_dropped", ODICT_INT,
			       (int64_t)p->pace.dropped_n.load());
	/* the share of blocks the gain took for the near user's voice */
	if (f.agc && f.agc_on) {
		const uint64_t blocks = p->cap_blocks, voice = p->voice_blocks;
		err |= odict_entry_add(o, "agc_voice_pct", ODICT_INT,
				       (int64_t)(blocks ? 100 * voice / blocks
						 : 0));
	}
	/* the changes of the echo path's gain the canceller was told of */
	if (f.aec)
		err |= odict_entry_add(o, "path_changes", ODICT_INT,
				       (int64_t)p->path_changes.load());
	err |= p->add_metrics(o);
	if (!err)
		err = odict_entry_add(od, "echo", ODICT_OBJECT, o);

	mem_deref(o);
	return err ? ENOMEM : 0;
}
