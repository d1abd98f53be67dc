/**
 * @file echo_path.cpp  Echo glue: far-end blocks (player thread) and
 *                      near-end processing (source thread)
 *
 * The library takes 10 ms blocks. Captured frames that are whole blocks
 * are processed in place; other sizes pass through two FIFOs, which delays
 * them by less than one block (the first frame starts with zeros). Stereo
 * is processed as mono: the channels are mixed down and the result goes
 * back to each of them. Rates the library's integer interface does not
 * take (44100 Hz) go through its float interface.
 */
#include <string.h>

#include <re.h>
#include "audio/audio.h"
#include "echo.h"
#include "echo_int.h"

/**
 * A frame the glue can process: S16LE, 1 or 2 channels, 8000-48000 Hz in
 * steps of 100 Hz. Logs the first refusal of a stream once.
 */
bool echo_format_ok(EchoProc *p, const struct auframe *af, const char *side)
{
	if (af->fmt == AUFMT_S16LE && (af->ch == 1 || af->ch == 2) &&
	    af->srate >= 8000 && af->srate <= 48000 && af->srate % 100 == 0)
		return true;

	if (!p->logged.exchange(true))
		au_warning("echo: %s %s %u Hz %u ch not handled\n", side,
			   aufmt_name(af->fmt), af->srate, (unsigned)af->ch);
	return false;
}


/**
 * Hand one 10 ms block to the library: as the far end (render) or to be
 * processed in place (capture)
 */
int EchoProc::process_block(int16_t *v, const struct echo_side &s,
			    bool render)
{
	const size_t n = s.srate / 100;
	int16_t mono[480];
	int err;

	if (!render) {
		const unsigned fill = pace.before_capture();
		if (fill)
			fill_render(fill);
	}

	/* a mono block is processed where it is: a copy to mix down and
	   one back would leave it as it was */
	if (s.ch == 1)
		return process_mono(v, s.srate, n, render);

	/* stereo (echo_format_ok() lets no more channels through): the
	   mean rounded towards zero, as a division by a count known only
	   at run time gave it, without a division per sample */
	for (size_t i = 0; i < n; i++)
		mono[i] = (int16_t)((v[2 * i] + v[2 * i + 1]) / 2);

	if (render)
		return process_mono(mono, s.srate, n, true);
	err = process_mono(mono, s.srate, n, false);
	if (err)
		return err;
	for (size_t i = 0; i < n; i++)
		v[2 * i] = v[2 * i + 1] = mono[i];
	return 0;
}


static EchoProc *proc_of(void *state)
{
	return state ? ((struct echo_st *)state)->proc : NULL;
}


/* A change of rate or channels gives a new block geometry */
static bool side_update(struct echo_side *s, const struct auframe *af)
{
	if (s->srate == af->srate && s->ch == af->ch)
		return false;
	s->srate = af->srate;
	s->ch = af->ch;
	s->block = (size_t)af->ch * af->srate / 100;
	return true;
}


/**
 * A far-end frame about to be played (player thread)
 *
 * @param state  Echo state
 * @param af     Frame, unchanged
 */
void echo_render(void *state, struct auframe *af)
{
	EchoProc *p = proc_of(state);

	if (!p || !af || !af->sampv || !echo_format_ok(p, af, "player"))
		return;

	if (side_update(&p->ren, af))
		p->ren_fill = 0;
	p->ren_rate = af->srate;

	/* a frame after a wait of over one and a half frames: the player
	   was late, and this frame and those right behind it are a burst */
	const uint64_t dur = (uint64_t)af->sampc / af->ch * 1000000 /
		af->srate;
	if (af->timestamp && p->pace.last_ts) {
		const uint64_t gap = af->timestamp - p->pace.last_ts;
		if (gap > dur + dur / 2)
			p->pace.burst = true;
		else if (gap > dur / 2)
			p->pace.burst = false;
	}
	p->pace.last_ts = af->timestamp;
	p->ren_frame = af->sampc;

	const int16_t *v = (const int16_t *)af->sampv;
	size_t left = af->sampc;
	while (left) {
		size_t k = p->ren.block - p->ren_fill;
		if (k > left)
			k = left;
		memcpy(&p->ren_buf[p->ren_fill], v, k * sizeof(int16_t));
		p->ren_fill += k;
		v += k;
		left -= k;
		if (p->ren_fill == p->ren.block) {
			std::lock_guard<std::mutex> lock(p->ren_mtx);
			if (p->pace.take_render(p->pace.burst)) {
				(void)p->process_block(p->ren_buf, p->ren,
						       true);
				p->pace.fed++;
			}
			p->ren_fill = 0;
		}
	}
	p->render_seen = true;
	p->pace.started.store(true, std::memory_order_release);
}


/* Frames that are not whole blocks: through the FIFOs */
static bool capture_fifo(EchoProc *p, int16_t *v, size_t n)
{
	const size_t b = p->cap.block;

	if (n > ECHO_FIFO_FRAME_MAX || p->in_fill + n > ECHO_FIFO)
		return false;

	p->fifo_frames++;
	memcpy(&p->fifo_in[p->in_fill], v, n * sizeof(int16_t));
	p->in_fill += n;

	size_t used = 0;
	while (p->in_fill - used >= b && p->out_fill + b <= ECHO_FIFO) {
		int16_t *blk = &p->fifo_out[p->out_fill];
		memcpy(blk, &p->fifo_in[used], b * sizeof(int16_t));
		(void)p->process_block(blk, p->cap, false);
		p->out_fill += b;
		used += b;
	}
	p->in_fill -= used;
	memmove(p->fifo_in, &p->fifo_in[used], p->in_fill * sizeof(int16_t));

	const size_t k = p->out_fill < n ? p->out_fill : n;
	memset(v, 0, (n - k) * sizeof(int16_t));
	memcpy(&v[n - k], p->fifo_out, k * sizeof(int16_t));
	p->out_fill -= k;
	memmove(p->fifo_out, &p->fifo_out[k], p->out_fill * sizeof(int16_t));
	return true;
}


/**
 * A captured near-end frame, processed in place (source thread)
 *
 * @param state  Echo state
 * @param af     Frame
 */
void echo_capture(void *state, struct auframe *af)
{
	EchoProc *p = proc_of(state);

	if (!p || !af || !af->sampv || !echo_format_ok(p, af, "source"))
		return;

	if (side_update(&p->cap, af))
		p->in_fill = p->out_fill = 0;
	p->cap_frame = af->sampc;
	p->cap_frames++;

	int16_t *v = (int16_t *)af->sampv;
	const size_t n = af->sampc, b = p->cap.block;

	if (n % b == 0 && !p->in_fill && !p->out_fill) {
		for (size_t off = 0; off < n; off += b)
			(void)p->process_block(&v[off], p->cap, false);
		return;
	}

	if (capture_fifo(p, v, n))
		return;

	/* too large, or the FIFO is full: start over, pass this one */
	p->resets++;
	p->in_fill = p->out_fill = 0;
}
