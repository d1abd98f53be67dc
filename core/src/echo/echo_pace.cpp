/**
 * @file echo_pace.cpp  Echo glue: the far end's blocks kept paired with
 *                      the microphone's when the player is late
 *
 * The lead of the far end's blocks over the microphone's (given less
 * processed) moves within a small range set by the two threads' periods
 * and the order they happen to take turns in. Its floor is learnt from
 * the first window of microphone blocks (a call's first periods are
 * the ones most often late: its canceller and coders are made then) and
 * raised by any window whose least lead is higher; after a player that
 * stopped rather than ran late, it is learnt again. The library itself
 * rides out a lead one frame under that floor (the threads trading
 * places); a microphone block that finds it lower is given silence up to
 * there, and as many late blocks of the burst that follows are left out:
 * the first of them where the frames' times show the wait, else those
 * that take the lead over its usual range. A lead that only drifts down
 * (the two devices' clocks) gets its silence and never a burst: nothing
 * is left out for it once the burst's time has passed.
 */
#include <re.h>
#include "audio/audio.h"
#include "echo.h"
#include "echo_int.h"


unsigned RenderPace::before_capture(void)
{
	if (!started.load(std::memory_order_acquire))
		return 0;

	const int64_t lead = (int64_t)fed.load() - (int64_t)cap.load();
	const int64_t least = floor_lead - SLACK;
	unsigned fill = 0;

	if (floor_set && lead < least && fill_run >= FILL_MAX) {
		/* a player that stopped (an output switched) is not one that
		   is late: the lead is learnt again from where it is now */
		floor_set = false;
		fill_run = 0;
		win_n = 0;
		lo_cur = INT64_MAX;
		hi_cur = INT64_MIN;
		owed.store(0);
	}
	else if (floor_set && lead < least) {
		fill = (unsigned)(least - lead);
		if (fill > FILL_MAX - fill_run)
			fill = FILL_MAX - fill_run;
		fill_run += fill;
		since_fill = 0;
		owed += fill;
	}
	else {
		if (!floor_set || lead >= least)
			fill_run = 0;
		/* no burst came: the lead drifted, nothing to leave out */
		if (++since_fill > OWED_SPAN)
			owed.store(0);
	}

	/* the lead as this block finds it, after its silence */
	const int64_t seen = lead + (int64_t)fill;
	if (seen < lo_cur)
		lo_cur = seen;
	if (seen > hi_cur)
		hi_cur = seen;
	if (++win_n == WINDOW) {
		/* the floor is learnt from the first window and then only
		   raised: a window of the threads' usual order lifts it, a
		   wait never lowers it */
		if (!floor_set || lo_cur > floor_lead)
			floor_lead = lo_cur;
		floor_set = true;
		hi_prev = hi_cur;
		lo_cur = INT64_MAX;
		hi_cur = INT64_MIN;
		win_n = 0;
		windows++;
	}
	if (windows)
		high.store(hi_cur > hi_prev ? hi_cur : hi_prev);
	cap++;
	return fill;
}


bool RenderPace::take_render(bool late)
{
	unsigned o = owed.load();

	if (!o)
		return true;
	/* the first blocks of a burst were due first: the sound server
	   dropped those; without the frames' times, the blocks that take
	   the lead over its usual range are left out instead */
	if (!late && (int64_t)fed.load() - (int64_t)cap.load() + 1 <=
	    high.load(std::memory_order_relaxed))
		return true;
	while (o && !owed.compare_exchange_weak(o, o - 1))
		;
	if (!o)
		return true;
	dropped_n++;
	return false;
}


/* Capture thread: blocks of silence as the far end's */
void EchoProc::fill_render(unsigned n)
{
	int16_t zero[480] = {0};
	std::lock_guard<std::mutex> lock(ren_mtx);
	const uint32_t srate = ren_rate.load();

	if (!srate)
		return;
	for (unsigned i = 0; i < n; i++)
		(void)process_mono(zero, srate, srate / 100, true);
	pace.filled(n);
	leak.reference_gap();
}
