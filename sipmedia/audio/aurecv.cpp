/**
 * @file aurecv.cpp  Receive half of a call's audio
 */
#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <re.h>

#include "audio/aurecv.h"
#include "audio/aucodec.h"
#include "audio/mixminus.h"
#include "audio/audrv.h"
#include "audio/authread.h"
#include "audio/aref.h"
#include "audio/conceal.h"
#include "audio/rxjb.h"
#include "audio/resamp.h"
#include "audio/ring16.h"
#include "audio/alog.h"

enum {
	ENGINE_BLOCK = 1920,
	PLAYER_AWAY_MS = 100,
	/* the fixed buffer dry for longer than this (and than twice its set
	 * delay): the sender paused (a hold, a far end that stopped), rather
	 * than a burst of packets lost on the way */
	JB_PAUSE_MS = 200,
	CONV_SAMPC = AURECV_SAMPC * 6 + 64,

	/* catch-up: the lowest delay seen in each window is compared with
	 * the median of those of the last five seconds; what stands above
	 * it is taken out by shortening frames */
	CU_WINDOW_MS = 500,
	CU_HISTORY = 10,
	CU_EXCESS_MS = 25,
	CU_TMP_SAMPC = 16384,

	JB_MAX_PACKETS = 64,
};


/* The receive buffer: a ring of player-format samples that says when it
 * delivered silence because it was empty or still refilling. */
struct rxbuf {
	int16_t *v;
	size_t cap;         /* [samples] */
	size_t rd, cur;     /* read index, samples held */
	size_t min;         /* refill target [samples] */
	bool filling;
	uint64_t overruns;

	int alloc(size_t min_samp, size_t max_samp)
	{
		cap = max_samp > min_samp ? max_samp : min_samp + 1;
		min = min_samp;
		v = (int16_t *)calloc(cap ? cap : 1, 2);
		filling = true;
		return v ? 0 : ENOMEM;
	}
	void release() { free(v); v = nullptr; }

	void write(const int16_t *p, size_t n)
	{
		if (n > cap) {
			p += n - cap;
			n = cap;
		}
		if (cur + n > cap) {
			size_t drop = cur + n - cap;
			rd = (rd + drop) % cap;
			cur -= drop;
			overruns++;
		}
		ring16_put(v, cap, (rd + cur) % cap, p, n);
		cur += n;
		if (filling && cur >= min)
			filling = false;
	}

	/* true: underrun, the frame is silence */
	bool read(int16_t *p, size_t n)
	{
		if (!filling && cur < n)
			filling = true;
		if (filling) {
			memset(p, 0, n * 2);
			return true;
		}
		ring16_get(v, cap, rd, p, n);
		rd = (rd + n) % cap;
		cur -= n;
		return false;
	}

	void drop(size_t n)
	{
		if (n > cur)
			n = cur;
		rd = (rd + n) % cap;
		cur -= n;
	}

	void flush()
	{
		rd = cur = 0;
		filling = true;
	}
};


struct aurecv {
	struct aurecv_prm prm;
	aurecv_clock_h *clock;

	/* receive mutex: decoder, timestamps, decoding */
	std::mutex rx_mtx;
	const struct aucodec *ac;
	struct audec_state *dec;
	int pt;
	int16_t *sampv;          /* AURECV_SAMPC */
	int16_t *conv;           /* CONV_SAMPC   */
	struct resamp rs;
	uint32_t last_ts;
	bool ts_valid;
	uint32_t ts_wraps;
	uint32_t discarded;
	uint32_t dec_errors;
	struct list filtl;       /* decode filters (not owned) */
	char module[32];
	char device[128];

	/* buffer mutex: buffer, engine, statistics, concealment */
	std::mutex buf_mtx;
	struct rxbuf buf;
	bool have_buf;
	size_t min_bytes;
	std::atomic<uint64_t> latency_ms{0};

	const struct EchoHook *echo;
	void *echo_st;
	const struct AudioTapHook *tap;
	void *tap_st;

	const struct RecvEngineHook *eng;
	void *engine;
	std::atomic<bool> has_engine{false};  /* read unlocked by the player */
	int16_t *block;
	size_t block_pos, block_cnt;
	bool eng_logged;

	/* packet jitter buffer, "fixed" type only: the core thread puts
	 * packets in, the player thread takes them out and decodes them
	 * when it needs audio (packet mutex: the buffer and its state) */
	std::mutex jb_mtx;
	struct rxjb *jb;
	uint8_t *jbpl;           /* RXJB_PAYLOAD_MAX, player thread */
	std::atomic<bool> jb_started{false};  /* read unlocked by the player */
	bool jb_starving;
	uint64_t jb_dry_since = 0;  /* when playout found it empty [ms], or 0 */
	std::atomic<uint32_t> jb_held_ms{0};
	std::atomic<uint32_t> jb_underruns{0}; /* while packets waited */

	uint64_t last_read;
	uint64_t ur_start;
	uint64_t cu_window;      /* start of the current window [ms]   */
	size_t cu_win_min;       /* lowest delay in it [samples]        */
	unsigned cu_windows;     /* windows completed                   */
	size_t cu_hist[CU_HISTORY]; /* lowest delay of the last windows */
	size_t cu_remove;        /* still to take out [samples]         */
	int16_t *cu_tmp;         /* CU_TMP_SAMPC                        */
	uint64_t caught_up_total;
	struct conceal *cc;
	uint64_t concealed_frames;   /* of released states */
	struct RecvJitterStats st;
	bool first_frame_done;
	std::atomic<const void *> mix_key{nullptr};  /* local conference */
	std::atomic<uint64_t> played{0};  /* frames the player took */

	struct auplay_st *play;
	auplay_error_h *play_errh;
	void *play_errarg;
	uint32_t play_srate;     /* the player's format: the configured one, */
	uint8_t play_ch;         /* or the engine's while an engine plays    */
};


static uint64_t now_ms(const struct aurecv *rx)
{
	return rx->clock ? rx->clock() : aumono_ms();
}


static uint64_t concealed_ms(const struct aurecv *rx)
{
	uint64_t frames = rx->concealed_frames + conceal_total_frames(rx->cc);
	return rx->prm.srate ? frames * 1000 / rx->prm.srate : 0;
}


static void destroy(void *data)
{
	struct aurecv *rx = (struct aurecv *)data;

	rx->play = (struct auplay_st *)mem_deref(rx->play);

	if (rx->engine && rx->eng && rx->eng->free)
		rx->eng->free(rx->engine);
	if (rx->eng)
		audio_hook_release(AUDIO_HOOK_ENGINE);

	uint64_t cms = concealed_ms(rx);
	if (cms)
		au_info("audio_recv: concealed %llu ms of underrun\n",
			(unsigned long long)cms);
	if (rx->caught_up_total)
		au_info("audio_recv: caught up %llu ms of delay\n",
			(unsigned long long)rx->caught_up_total);

	free(rx->block);
	free(rx->cu_tmp);
	free(rx->jbpl);
	mem_deref(rx->jb);
	mem_deref(rx->dec);
	rx->buf.release();
	mem_deref(rx->cc);
	free(rx->sampv);
	free(rx->conv);
	rx->~aurecv();
}


/**
 * Create a receiver (core thread)
 *
 * @return 0, EINVAL or ENOMEM
 */
int aurecv_alloc(struct aurecv **rxp, const struct aurecv_prm *prm)
{
	struct aurecv *rx;
	void *mem;

	if (!rxp || !prm || prm->srate < 1000 || !prm->ch || !prm->ptime)
		return EINVAL;

	mem = aref_alloc(sizeof(struct aurecv), destroy);
	if (!mem)
		return ENOMEM;

	rx = new (mem) aurecv();
	rx->prm = *prm;
	rx->play_srate = prm->srate;
	rx->play_ch = prm->ch;
	list_init(&rx->filtl);
	if (!rx->prm.buf_max_ms || rx->prm.buf_max_ms < rx->prm.buf_min_ms)
		rx->prm.buf_max_ms = rx->prm.buf_min_ms + 4 * prm->ptime;
	rx->pt = -1;
	rx->st.min_ms = UINT32_MAX;
	rx->sampv = (int16_t *)calloc(AURECV_SAMPC, 2);
	rx->conv = (int16_t *)calloc(CONV_SAMPC, 2);
	rx->cu_tmp = (int16_t *)calloc(CU_TMP_SAMPC, 2);
	if (!rx->sampv || !rx->conv || !rx->cu_tmp) {
		aref_deref(rx);
		return ENOMEM;
	}

	if (rx->prm.jb_min_ms) {
		uint32_t max = rx->prm.jb_max_ms > rx->prm.jb_min_ms ?
			rx->prm.jb_max_ms : rx->prm.jb_min_ms;
		/* the packets held and what is left of the packet being
		   played stay within the maximum; the start needs the
		   minimum, and one more to move on */
		uint32_t pkts = max > prm->ptime ?
			(max - prm->ptime) / prm->ptime : 0;
		const uint32_t start = rx->prm.jb_min_ms / prm->ptime + 1;
		if (pkts < start)
			pkts = start;
		if (pkts > JB_MAX_PACKETS)
			pkts = JB_MAX_PACKETS;
		rx->jbpl = (uint8_t *)malloc(RXJB_PAYLOAD_MAX);
		if (!rx->jbpl || rxjb_alloc(&rx->jb, pkts)) {
			aref_deref(rx);
			return ENOMEM;
		}
	}

	*rxp = rx;
	return 0;
}


struct aurecv *aurecv_deref(struct aurecv *rx)
{
	return (struct aurecv *)aref_deref(rx);
}


void aurecv_set_clock(struct aurecv *rx, aurecv_clock_h *clock)
{
	if (rx)
		rx->clock = clock;
}


/**
 * Add a decode filter (core thread); the caller keeps it alive and
 * removes it with aurecv_filt_empty()
 */
void aurecv_filt_append(struct aurecv *rx, struct aufilt_dec *f)
{
	if (!rx || !f)
		return;
	std::lock_guard<std::mutex> rlk(rx->rx_mtx);
	list_append(&rx->filtl, &f->le, f);
}


void aurecv_filt_empty(struct aurecv *rx)
{
	if (!rx)
		return;
	std::lock_guard<std::mutex> rlk(rx->rx_mtx);
	while (rx->filtl.head)
		list_unlink(rx->filtl.head);
}


int aurecv_set_module(struct aurecv *rx, const char *module)
{
	if (!rx || !module)
		return EINVAL;
	str_ncpy(rx->module, module, sizeof(rx->module));
	return 0;
}


int aurecv_set_device(struct aurecv *rx, const char *device)
{
	if (!rx || !device)
		return EINVAL;
	str_ncpy(rx->device, device, sizeof(rx->device));
	return 0;
}


/**
 * Stop the player and flush what was received (core thread)
 */
void aurecv_stop(struct aurecv *rx)
{
	aurecv_stop_player(rx);
	aurecv_flush(rx);
}


void aurecv_set_echo(struct aurecv *rx, const struct EchoHook *h,
		     void *state)
{
	if (!rx)
		return;
	rx->echo = h;
	rx->echo_st = state;
}


void aurecv_set_tap(struct aurecv *rx, const struct AudioTapHook *h,
		    void *state)
{
	if (!rx)
		return;
	rx->tap = h;
	rx->tap_st = state;
}


static void engine_free(struct aurecv *rx)
{
	if (rx->engine && rx->eng && rx->eng->free)
		rx->eng->free(rx->engine);
	if (rx->eng)
		audio_hook_release(AUDIO_HOOK_ENGINE);
	rx->engine = NULL;
	rx->eng = NULL;
	rx->has_engine = false;
	rx->block_pos = rx->block_cnt = 0;
}


/* A new engine for the decoder; buffer mutex held. An engine that names
 * its format gives the player's (srate, ch) */
static void engine_alloc(struct aurecv *rx, const struct RecvEngineHook *h,
			 const struct aucodec *ac, int pt, uint32_t *srate,
			 uint8_t *ch)
{
	void *engine = NULL;

	if (!rx->block)
		rx->block = (int16_t *)calloc(ENGINE_BLOCK, 2);
	if (!rx->block || h->alloc(&engine, ac, (uint8_t)pt, h->arg) ||
	    !engine) {
		au_warning("audio_recv: receive engine unavailable\n");
		return;
	}

	rx->eng = h;
	rx->engine = engine;
	rx->has_engine = true;
	rx->eng_logged = false;
	audio_hook_adopt(AUDIO_HOOK_ENGINE);

	uint32_t r = 0;
	uint8_t c = 0;
	if (h->format && !h->format(engine, &r, &c) && r && c) {
		*srate = r;
		*ch = c;
	}
}


/**
 * Set the decoder (core thread)
 *
 * @param rx   Receiver
 * @param ac   Codec
 * @param pt   RTP payload type
 * @param fmtp Peer's fmtp, or NULL
 *
 * @return 0 or errno
 */
int aurecv_decoder_set(struct aurecv *rx, const struct aucodec *ac, int pt,
		       const char *fmtp)
{
	int err = 0;

	if (!rx || !ac)
		return EINVAL;

	au_info("audio_recv: Set audio decoder: %s %uHz %dch\n",
		ac->name, ac->srate, ac->ch);

	std::lock_guard<std::mutex> rlk(rx->rx_mtx);

	if (ac != rx->ac) {
		rx->dec = (struct audec_state *)mem_deref(rx->dec);
		rx->ac = ac;
		rx->ts_valid = false;
		if (ac->decupdh) {
			err = ac->decupdh(&rx->dec, ac, fmtp);
			if (err) {
				au_warning("audio_recv: alloc decoder: %m\n",
					   err);
				return err;
			}
		}
		err = resamp_setup(&rx->rs, ac->crate, ac->pch ? ac->pch : 1,
				   rx->prm.srate, rx->prm.ch);
		if (err)
			return err;
	}
	rx->pt = pt;

	uint32_t srate = rx->prm.srate;
	uint8_t ch = rx->prm.ch;
	{
		std::lock_guard<std::mutex> blk(rx->buf_mtx);

		engine_free(rx);

		const struct RecvEngineHook *h = aurecv_engine_hook();
		if (h && h->alloc)
			engine_alloc(rx, h, ac, pt, &srate, &ch);
	}

	/* outside the buffer mutex: closing the player joins its thread */
	if (srate != rx->play_srate || ch != rx->play_ch) {
		rx->play_srate = srate;
		rx->play_ch = ch;
		if (rx->play) {
			au_info("audio_recv: player reopened at %u Hz/%u ch\n",
				srate, ch);
			rx->play = (struct auplay_st *)mem_deref(rx->play);
			err = aurecv_start_player(rx, NULL, NULL);
		}
	}

	return err;
}


const struct aucodec *aurecv_codec(const struct aurecv *rx)
{
	return rx ? rx->ac : NULL;
}


int aurecv_payload_type(const struct aurecv *rx)
{
	return rx ? rx->pt : -1;
}


/* Write one decoded (or concealed) frame; caller holds the receive mutex */
static int push_frame(struct aurecv *rx, int16_t *sampv, size_t sampc,
		      uint64_t ts_us)
{
	const int16_t *p = sampv;
	size_t n = sampc;

	if (rx->filtl.head) {
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, sampv, sampc, rx->rs.irate,
			     rx->rs.ich);
		af.timestamp = ts_us;
		for (struct le *le = rx->filtl.head; le; le = le->next) {
			struct aufilt_dec *f = (struct aufilt_dec *)le->data;
			int err = f->h ? f->h(&af, f->arg) : 0;
			if (err)
				return err;
		}
		n = af.sampc;
	}

	if (resamp_needed(&rx->rs)) {
		n = CONV_SAMPC;
		int err = resamp_process(&rx->rs, rx->conv, &n, sampv, sampc);
		if (err)
			return err;
		p = rx->conv;
	}

	std::lock_guard<std::mutex> blk(rx->buf_mtx);

	if (!rx->have_buf) {
		const size_t bpms = (size_t)rx->prm.srate * rx->prm.ch / 1000;
		const size_t min = bpms * rx->prm.buf_min_ms;
		const size_t max = bpms * rx->prm.buf_max_ms;

		au_debug("audio_recv: create audio buffer [%u - %u ms] "
			 "[%zu - %zu bytes]\n", rx->prm.buf_min_ms,
			 rx->prm.buf_max_ms, min * 2, max * 2);
		int err = rx->buf.alloc(min, max);
		if (err) {
			au_warning("audio_recv: aubuf alloc error (%m)\n", err);
			rx->buf.release();
			return err;
		}
		rx->have_buf = true;
		rx->min_bytes = min * 2;
	}

	rx->buf.write(p, n);

	const uint64_t prod = 2ULL * rx->prm.srate * rx->prm.ch;
	if (prod >= 1000)
		rx->latency_ms = rx->buf.cur * 2 / (prod / 1000);

	return 0;
}


/**
 * Write decoded samples at the codec's format (core thread); they are
 * converted to the player's rate and channels
 */
int aurecv_push_pcm(struct aurecv *rx, const int16_t *sampv, size_t sampc,
		    uint32_t srate, uint8_t ch)
{
	if (!rx || !sampv)
		return EINVAL;

	std::lock_guard<std::mutex> rlk(rx->rx_mtx);

	int err = resamp_setup(&rx->rs, srate, ch, rx->prm.srate, rx->prm.ch);
	if (err)
		return err;
	/* through the decode buffer, which the filters may change */
	const size_t step = AURECV_SAMPC - AURECV_SAMPC % ch;
	for (size_t off = 0; off < sampc; off += step) {
		const size_t n = sampc - off < step ? sampc - off : step;
		memcpy(rx->sampv, sampv + off, n * 2);
		err = push_frame(rx, rx->sampv, n, 0);
		if (err)
			return err;
	}
	return 0;
}


/* one concealment frame for a lost packet at a distance */
static uint64_t ts_us(const struct aurecv *rx, uint32_t ts)
{
	return rx->ac && rx->ac->srate ?
		(uint64_t)ts * 1000000 / rx->ac->srate : 0;
}


static int conceal_lost(struct aurecv *rx, const uint8_t *pl, size_t len,
			unsigned distance, uint32_t ts)
{
	size_t sampc = AURECV_SAMPC;
	int err;

	if (rx->ac->plc_distance)
		err = rx->ac->plc_distance(rx->dec, AUFMT_S16LE, rx->sampv,
					   &sampc, pl, len, distance);
	else
		err = rx->ac->plch(rx->dec, AUFMT_S16LE, rx->sampv, &sampc,
				   distance == 1 ? pl : NULL,
				   distance == 1 ? len : 0);
	if (err) {
		au_warning("audio_recv: %s codec PLC error: %m\n",
			   rx->ac->name, err);
		return err;
	}

	return push_frame(rx, rx->sampv, sampc, ts_us(rx, ts));
}


static int decode(struct aurecv *rx, const struct rtp_header *hdr,
		  const uint8_t *pl, size_t len, unsigned lost)
{
	int cerr = 0;

	if (lost && (rx->ac->plc_distance || rx->ac->plch)) {
		for (unsigned i = 0; i < lost; i++) {
			cerr = conceal_lost(rx, pl, len, lost - i, hdr->ts);
			if (cerr)
				break;
		}
		/* a failed concealment only stops the concealment of the
		 * earlier losses: the packet itself is good and is decoded */
	}

	if (!rx->ac->dech)
		return cerr;

	size_t sampc = AURECV_SAMPC;
	int err = rx->ac->dech(rx->dec, AUFMT_S16LE, rx->sampv, &sampc,
			       hdr->m, pl, len);
	if (err) {
		rx->dec_errors++;
		au_warning("audio_recv: %s codec decode %zu bytes: %m\n",
			   rx->ac->name, len, err);
		return err;
	}

	err = push_frame(rx, rx->sampv, sampc, ts_us(rx, hdr->ts));
	return err ? err : cerr;
}


static uint64_t bytes_to_ms(const struct aurecv *rx, size_t bytes)
{
	const uint64_t prod = 2ULL * rx->prm.srate * rx->prm.ch;
	return prod >= 1000 ? bytes / (prod / 1000) : 0;
}


/* receive mutex held */
static uint32_t buffered_ms(struct aurecv *rx)
{
	std::lock_guard<std::mutex> blk(rx->buf_mtx);
	return rx->have_buf ? (uint32_t)bytes_to_ms(rx, rx->buf.cur * 2) : 0;
}


/* packet mutex held */
static void jb_update_held(struct aurecv *rx)
{
	rx->jb_held_ms = rxjb_span(rx->jb) * rx->prm.ptime;
}


/*
 * Playout from the packet buffer (player thread, before the frame is read).
 * The player takes the packets it needs for the frame it is about to play
 * and decodes them itself, so what it plays never waits for the core
 * thread; all the delay waits in the packet buffer, in sequence order, and
 * the receive buffer holds only what is left of the last packet decoded.
 * Playout starts once the buffer spans the configured delay, so a packet
 * may come that much later than its neighbours and still play in its turn;
 * once the buffer has run dry it waits for that delay again.
 * A missing packet is waited for until its audio is due, then concealed.
 *
 * The receive mutex is only tried: while the core thread sets a decoder or
 * flushes, this frame plays what is buffered. The packet mutex is held
 * only to take one packet out, never while decoding.
 */
/*
 * The audio in hand that lets playout start [packets] (packet mutex held).
 * After a short dry spell (a burst of packets lost on the way) the packets
 * that never came count too: they are concealed in their turn, and playout
 * goes on at once with the packet after them, so the delay stays as set and
 * the lost audio can be rebuilt from that packet. After a long one (a
 * sender that paused: a hold, a far end that stopped sending) only the
 * packets held count, or what comes next would play with nothing in hand
 * for the rest of the call.
 */
static uint32_t start_span(const struct aurecv *rx)
{
	const uint64_t pause = std::max<uint64_t>(JB_PAUSE_MS,
						  2ULL * rx->prm.jb_min_ms);

	if (rx->jb_dry_since && now_ms(rx) - rx->jb_dry_since <= pause)
		return rxjb_span(rx->jb);

	return rxjb_span_held(rx->jb);
}


static void jb_refill(struct aurecv *rx, size_t need)
{
	const uint32_t pt = rx->prm.ptime;
	const size_t lookahead = (size_t)rx->prm.srate * 3 / 400 * rx->prm.ch;

	std::unique_lock<std::mutex> rlk(rx->rx_mtx, std::try_to_lock);
	if (!rlk.owns_lock() || !rx->ac)
		return;

	for (unsigned i = 0; i < JB_MAX_PACKETS; i++) {
		struct rtp_header h;
		size_t len = 0;
		unsigned lost = 0;

		{
			/* catch-up shortens a frame against the audio that
			 * follows it: that much more is decoded ahead */
			std::lock_guard<std::mutex> blk(rx->buf_mtx);
			const size_t ahead = rx->cu_remove ? lookahead : 0;
			if (rx->have_buf && rx->buf.cur >= need + ahead)
				break;
		}
		{
			std::lock_guard<std::mutex> jlk(rx->jb_mtx);

			if (!rx->jb_started && rxjb_count(rx->jb) &&
			    start_span(rx) * pt >= rx->prm.jb_min_ms) {
				rx->jb_started = true;
				rx->jb_dry_since = 0;
			}
			if (!rx->jb_started)
				break;
			if (!rxjb_count(rx->jb)) {
				/* run dry: playout waits for the set delay
				   again, as at the start (start_span()) */
				if (!rx->jb_starving) {
					rxjb_underflow(rx->jb);
					rx->jb_starving = true;
					rx->jb_dry_since = now_ms(rx);
				}
				rx->jb_started = false;
				break;
			}
			if (rxjb_pop(rx->jb, &h, rx->jbpl, &len, &lost))
				break;
			rx->jb_starving = false;
			jb_update_held(rx);
		}
		(void)decode(rx, &h, rx->jbpl, len, lost);
	}
}


bool aurecv_has_jb(const struct aurecv *rx)
{
	return rx ? rx->jb != NULL && !rx->has_engine.load() : false;
}


/**
 * The packet buffer's figures
 *
 * @return 0, or ENOENT when the receiver has none (or an engine plays)
 */
int aurecv_jb_stats(struct aurecv *rx, struct aurecv_jb_stats *st)
{
	struct rxjb_stats js;

	if (!st)
		return EINVAL;
	memset(st, 0, sizeof(*st));
	if (!aurecv_has_jb(rx))
		return ENOENT;

	std::lock_guard<std::mutex> jlk(rx->jb_mtx);
	rxjb_get_stats(rx->jb, &js);
	st->packets = rxjb_count(rx->jb);
	st->delay_ms = rx->jb_held_ms.load() + buffered_ms(rx);
	st->underruns = rx->jb_underruns.load();
	st->late = js.late;
	st->lost = js.lost;
	st->oos = js.oos;
	st->overflow = js.overflow;
	st->underflow = js.underflow;
	return 0;
}


/**
 * Take one RTP packet (core thread)
 *
 * @param rx   Receiver
 * @param hdr  RTP header
 * @param mb   Payload, or NULL
 * @param lost Packets lost just before this one
 *
 * @return 0 or errno (a concealment error; the packet was still decoded)
 */
int aurecv_receive(struct aurecv *rx, const struct rtp_header *hdr,
		   struct mbuf *mb, unsigned lost)
{
	const uint8_t *pl = mb ? mbuf_buf(mb) : NULL;
	const size_t len = mb ? mbuf_get_left(mb) : 0;
	bool discard = false;

	if (!rx || !hdr)
		return EINVAL;

	/* the decoder and payload type change only on this thread */
	if (!rx->ac || hdr->pt != rx->pt)
		return 0;

	/* the packet buffer puts packets in order itself: the stream's lost
	 * count (in arrival order) does not apply; the player decodes */
	if (rx->jb && !rx->has_engine.load()) {
		std::lock_guard<std::mutex> jlk(rx->jb_mtx);
		(void)rxjb_put(rx->jb, hdr, pl, len);
		jb_update_held(rx);
		return 0;
	}

	std::lock_guard<std::mutex> rlk(rx->rx_mtx);

	if (rx->ts_valid) {
		const int32_t delta = (int32_t)(hdr->ts - rx->last_ts);
		if (delta < 0) {
			au_warning("audio_recv: rtp timestamp wraps "
				   "backwards (delta = %d) -- discard\n",
				   delta);
			discard = true;
		}
		else if (hdr->ts < rx->last_ts)
			rx->ts_wraps++;
	}
	if (!discard) {
		rx->last_ts = hdr->ts;
		rx->ts_valid = true;
	}

	{
		std::unique_lock<std::mutex> blk(rx->buf_mtx);
		if (rx->engine) {
			if (rx->eng->insert)
				(void)rx->eng->insert(rx->engine, hdr, pl, len);
			return 0;
		}
	}

	if (discard) {
		rx->discarded++;
		return 0;
	}

	return decode(rx, hdr, pl, len, lost);
}


void aurecv_jbuf_reset(struct aurecv *rx)
{
	if (!rx)
		return;

	std::lock_guard<std::mutex> rlk(rx->rx_mtx);
	rx->ts_valid = false;
	rx->last_ts = 0;
	rx->ts_wraps = 0;
	{
		std::lock_guard<std::mutex> jlk(rx->jb_mtx);
		rxjb_flush(rx->jb);
		rx->jb_started = false;
		rx->jb_dry_since = 0;
		rx->jb_held_ms = 0;
	}
	std::lock_guard<std::mutex> blk(rx->buf_mtx);
	if (rx->have_buf)
		rx->buf.flush();
	/* a new source numbers its packets afresh */
	if (rx->engine && rx->eng->flush) {
		rx->eng->flush(rx->engine);
		rx->block_pos = rx->block_cnt = 0;
		au_info("audio_recv: receive engine flushed\n");
	}
	rx->cu_windows = 0;
	rx->cu_window = 0;
	rx->cu_remove = 0;
}


void aurecv_flush(struct aurecv *rx)
{
	if (!rx)
		return;

	std::lock_guard<std::mutex> rlk(rx->rx_mtx);
	{
		std::lock_guard<std::mutex> jlk(rx->jb_mtx);
		rxjb_flush(rx->jb);
		rx->jb_started = false;
		rx->jb_dry_since = 0;
		rx->jb_held_ms = 0;
	}
	std::lock_guard<std::mutex> blk(rx->buf_mtx);
	if (rx->have_buf)
		rx->buf.flush();
	if (rx->engine && rx->eng->flush)
		rx->eng->flush(rx->engine);
	rx->block_pos = rx->block_cnt = 0;
}


/* --- player side (player thread, buffer mutex held) --- */

static void engine_read(struct aurecv *rx, struct auframe *af)
{
	int16_t *out = (int16_t *)af->sampv;
	size_t filled = 0;

	if (af->fmt != AUFMT_S16LE) {
		auframe_mute(af);
		if (!rx->eng_logged) {
			au_warning("audio_recv: engine needs S16LE "
				   "playback\n");
			rx->eng_logged = true;
		}
		return;
	}

	uint32_t srate = 0;
	uint8_t ch = 0;
	while (filled < af->sampc) {
		if (rx->block_pos >= rx->block_cnt) {
			size_t cnt = ENGINE_BLOCK;
			srate = 0;
			ch = 0;
			if (!rx->eng->read ||
			    rx->eng->read(rx->engine, rx->block, &cnt, &srate,
					  &ch) || !cnt ||
			    (af->srate && srate != af->srate) ||
			    (af->ch && ch != af->ch))
				break;
			rx->block_cnt = cnt;
			rx->block_pos = 0;
		}
		size_t n = af->sampc - filled;
		if (n > rx->block_cnt - rx->block_pos)
			n = rx->block_cnt - rx->block_pos;
		memcpy(out + filled, rx->block + rx->block_pos, n * 2);
		filled += n;
		rx->block_pos += n;
	}

	if (filled == af->sampc) {
		if (rx->eng->delay_ms)
			rx->latency_ms = rx->eng->delay_ms(rx->engine);
		return;
	}

	memset(out + filled, 0, (af->sampc - filled) * 2);
	if (!rx->eng_logged) {
		au_warning("audio_recv: engine block %u Hz/%u ch, "
			   "player %u/%u\n", srate, ch, af->srate, af->ch);
		rx->eng_logged = true;
	}
}


/* Best lag in [kmin, kmax] frames for which the audio k frames on
 * resembles the start of x (normalised cross-correlation of the
 * channels' mean over L frames); silence gives kmax */
static size_t best_lag(const int16_t *x, uint8_t ch, size_t L, size_t kmin,
		       size_t kmax)
{
	double best = -2;
	size_t bk = kmax;

	for (size_t k = kmin; k <= kmax; k++) {
		double xy = 0, xx = 0, yy = 0;
		for (size_t i = 0; i < L; i++) {
			double a = 0, b = 0;
			for (uint8_t c = 0; c < ch; c++) {
				a += x[i * ch + c];
				b += x[(i + k) * ch + c];
			}
			xy += a * b;
			xx += a * a;
			yy += b * b;
		}
		const double sc = xx > 0 && yy > 0 ? xy / sqrt(xx * yy) : 0;
		if (sc > best) {
			best = sc;
			bk = k;
		}
	}

	return bk;
}


/*
 * Shorten the frame just read by k frames of audio (2.5 to 7.5 ms, at most
 * what is still to be taken out): the frame and the next k frames of the
 * buffer are joined at the lag where they match best, with a 5 ms
 * cross-fade, so a tone or a voice keeps its pitch and has no click.
 */
static void shorten(struct aurecv *rx, struct auframe *af)
{
	int16_t *v = (int16_t *)af->sampv;
	const uint8_t ch = af->ch ? af->ch : 1;
	const size_t n = af->sampc / ch;
	const size_t kmin = af->srate / 400, kmax = af->srate * 3 / 400;
	const size_t L = af->srate / 200;
	size_t kcap = rx->cu_remove / ch;
	int16_t *x = rx->cu_tmp;

	if (kcap > kmax)
		kcap = kmax;
	if (kcap > rx->buf.cur / ch)
		kcap = rx->buf.cur / ch;
	if (kcap < kmin || n < L || (n + kcap) * ch > CU_TMP_SAMPC)
		return;

	memcpy(x, v, n * ch * 2);
	/* look ahead without taking: the buffer is a ring */
	for (size_t i = 0; i < kcap * ch; i++)
		x[n * ch + i] = rx->buf.v[(rx->buf.rd + i) % rx->buf.cap];

	const size_t k = best_lag(x, ch, L, kmin, kcap);

	for (size_t i = 0; i < L; i++) {
		const double w = (double)(i + 1) / (L + 1);
		for (uint8_t c = 0; c < ch; c++)
			v[i * ch + c] = (int16_t)(x[i * ch + c] * (1 - w) +
						  x[(i + k) * ch + c] * w);
	}
	memcpy(v + L * ch, x + (L + k) * ch, (n - L) * ch * 2);
	rx->buf.drop(k * ch);

	rx->cu_remove -= k * ch;
	const uint64_t ms = (uint64_t)k * 1000 / af->srate;
	rx->caught_up_total += ms;
	rx->st.caught_up_ms += (uint32_t)ms;
}


/*
 * Catch-up, per frame read without underrun. The delay (receive buffer
 * plus the packets waiting) is watched in windows of 500 ms and the lowest
 * value of each window is compared with the call's own delay. With a
 * packet buffer that delay is the one the buffer is set to: its minimum,
 * less the packet just taken out for the frame read. Whatever the call did
 * before does not move it: a call that starts with a burst (packets that
 * queued while the devices opened, a peer that held them) would otherwise
 * keep the high start as its own, and a delay taken below it would leave
 * jitter no room; a window lowest a packet or more above it is excess.
 * Without a packet buffer the call's own delay is the median of the lowest
 * values of the windows of the last five seconds, and a window 25 ms (more
 * than a packet) or more above it is excess. The excess (a stall, a burst
 * after a pause) is taken out in the next window by shortening frames,
 * speech or not, so the delay is back within a second or two. A delay that
 * jitter needs shows in the lowest values (a late packet empties the
 * buffer down to them) and is kept.
 */
static void catch_up(struct aurecv *rx, struct auframe *af, uint64_t now)
{
	const size_t per_ms = (size_t)af->srate * af->ch / 1000;
	const size_t total = rx->buf.cur + rx->jb_held_ms.load() * per_ms;

	if (!rx->cu_window) {
		rx->cu_window = now;
		rx->cu_win_min = total;
	}
	if (total < rx->cu_win_min)
		rx->cu_win_min = total;

	if (now - rx->cu_window >= CU_WINDOW_MS) {
		/* the first window is the start: the buffer still settles */
		const unsigned kept = rx->cu_windows > CU_HISTORY ?
			(unsigned)CU_HISTORY :
			(rx->cu_windows ? rx->cu_windows - 1 : 0);
		size_t v[CU_HISTORY];

		/* the median: a window that ran dry during a stall, or one
		 * that happened to run high, does not move it */
		memcpy(v, rx->cu_hist, kept * sizeof(v[0]));
		std::sort(v, v + kept);
		size_t base = kept ? v[(kept - 1) / 2] : 0;
		bool have_base = kept >= 3;

		if (rx->jb) {
			/* right after a read the packet just played is out:
			 * the set delay less one packet */
			const uint32_t set = rx->prm.jb_min_ms > rx->prm.ptime ?
				rx->prm.jb_min_ms - rx->prm.ptime : 0;
			base = (size_t)set * per_ms;
			have_base = true;
		}

		/* against the set delay a packet above it is excess: jitter
		   only takes the lowest values below it */
		const size_t excess = (rx->jb ? rx->prm.ptime : CU_EXCESS_MS) *
			per_ms;

		if (have_base && rx->cu_win_min >= base + excess)
			rx->cu_remove = rx->cu_win_min - base;
		else
			rx->cu_remove = 0;

		if (rx->cu_windows)
			rx->cu_hist[(rx->cu_windows - 1) % CU_HISTORY] =
				rx->cu_win_min;
		rx->cu_windows++;
		rx->cu_window = now;
		rx->cu_win_min = total;
	}

	if (rx->cu_remove)
		shorten(rx, af);
}


/**
 * Fill one frame to play (player thread)
 */
void aurecv_fill_frame(struct aurecv *rx, struct auframe *af)
{
	if (!rx || !af || !af->sampv || !af->sampc)
		return;

	if (rx->has_engine.load()) {
		std::lock_guard<std::mutex> blk(rx->buf_mtx);
		if (rx->engine)
			engine_read(rx, af);
		else
			auframe_mute(af);
		return;
	}

	if (rx->jb) {
		const size_t min = (size_t)rx->prm.srate * rx->prm.ch / 1000 *
			rx->prm.buf_min_ms;
		jb_refill(rx, af->sampc > min ? af->sampc : min);
	}

	std::unique_lock<std::mutex> blk(rx->buf_mtx, std::try_to_lock);
	if (!blk.owns_lock() || !rx->have_buf) {
		auframe_mute(af);
		return;
	}

	const uint64_t now = now_ms(rx);
	bool away = false;

	if (rx->last_read && now - rx->last_read > PLAYER_AWAY_MS) {
		const size_t fbytes = af->sampc * 2;
		const size_t before = rx->buf.cur * 2;
		while (rx->buf.cur * 2 > fbytes + 2 * rx->min_bytes)
			rx->buf.drop(af->sampc);
		au_info("audio_recv: player away %llu ms, %zu ms buffered, "
			"%zu ms kept\n", (unsigned long long)(now - rx->last_read),
			(size_t)bytes_to_ms(rx, before),
			(size_t)bytes_to_ms(rx, rx->buf.cur * 2));
		away = true;
	}
	rx->last_read = now;

	const bool underrun = rx->buf.read((int16_t *)af->sampv, af->sampc);

	if (underrun) {
		if (!rx->ur_start) {
			rx->ur_start = now;
			/* audio that was there and not played in time */
			if (rx->jb && rx->jb_started.load() &&
			    rx->jb_held_ms.load())
				rx->jb_underruns++;
		}
	}
	else {
		if (af->fmt == AUFMT_S16LE)
			catch_up(rx, af, now);
		if (rx->ur_start) {
			const uint64_t len = now - rx->ur_start;
			au_info("audio_recv: underrun %llu ms\n",
				(unsigned long long)len);
			rx->st.underruns++;
			rx->st.underrun_ms += (uint32_t)len;
			rx->ur_start = 0;
		}
	}

	const uint64_t lvl = bytes_to_ms(rx, rx->buf.cur * 2);
	if (2ULL * rx->prm.srate * rx->prm.ch >= 1000) {
		if (lvl < rx->st.min_ms)
			rx->st.min_ms = (uint32_t)lvl;
		if (lvl > rx->st.max_ms)
			rx->st.max_ms = (uint32_t)lvl;
	}

	if (af->fmt != AUFMT_S16LE)
		return;

	if (rx->cc && (conceal_srate(rx->cc) != af->srate ||
		       conceal_channels(rx->cc) != af->ch)) {
		rx->concealed_frames += conceal_total_frames(rx->cc) *
			af->srate / conceal_srate(rx->cc);
		rx->cc = (struct conceal *)mem_deref(rx->cc);
	}
	if (!rx->cc)
		(void)conceal_alloc(&rx->cc, af->srate, af->ch);

	if (rx->cc) {
		if (away)
			conceal_reset(rx->cc);
		if (underrun)
			conceal_fill(rx->cc, (int16_t *)af->sampv, af->sampc);
		else
			conceal_feed(rx->cc, (int16_t *)af->sampv, af->sampc);
	}
}


/**
 * The player's write handler (player thread)
 */
void aurecv_player_write(struct auframe *af, void *arg)
{
	struct aurecv *rx = (struct aurecv *)arg;

	if (!rx || !af)
		return;

	rx->played++;
	aurecv_fill_frame(rx, af);

	const void *key = rx->mix_key.load();
	if (key)
		mixminus_played(key, af);

	if (!rx->first_frame_done) {
		rx->first_frame_done = true;
		if (af->srate != rx->play_srate || af->ch != rx->play_ch)
			au_warning("audio_recv: srate/ch of frame %u/%u vs "
				   "player %u/%u. Use module auresamp!\n",
				   rx->play_srate, rx->play_ch, af->srate,
				   af->ch);
		if (af->fmt != AUFMT_S16LE)
			au_warning("audio_recv: invalid sample formats "
				   "(%s -> %s). %s\n", aufmt_name(AUFMT_S16LE),
				   aufmt_name(af->fmt), "Use module auconv!");
	}

	if (rx->echo_st && rx->echo && rx->echo->render)
		rx->echo->render(rx->echo_st, af);
	if (rx->tap_st && rx->tap && rx->tap->played) {
		/* no stage before measures it: the consumers get the level of
		   what is played */
		af->level = auframe_level(af);
		rx->tap->played(rx->tap_st, af);
	}
}


void aurecv_set_mix_key(struct aurecv *rx, const void *key)
{
	if (rx)
		rx->mix_key = key;
}


void aurecv_set_play_error(struct aurecv *rx, auplay_error_h *errh,
			   void *arg)
{
	if (!rx)
		return;
	rx->play_errh = errh;
	rx->play_errarg = arg;
}


/* player thread */
static void player_error(int err, const char *str, void *arg)
{
	struct aurecv *rx = (struct aurecv *)arg;

	if (rx->play_errh)
		rx->play_errh(err, str, rx->play_errarg);
}


int aurecv_start_player(struct aurecv *rx, const char *module,
			const char *device)
{
	struct auplay_prm prm;

	if (!rx)
		return EINVAL;
	if (rx->play)
		return 0;
	if (module)
		str_ncpy(rx->module, module, sizeof(rx->module));
	if (device)
		str_ncpy(rx->device, device, sizeof(rx->device));

	prm.srate = rx->play_srate;
	prm.ch = rx->play_ch;
	prm.ptime = rx->prm.ptime;
	prm.fmt = AUFMT_S16LE;

	return auplay_alloc(&rx->play, rx->module, &prm, rx->device,
			    aurecv_player_write, player_error, rx);
}


void aurecv_stop_player(struct aurecv *rx)
{
	if (rx)
		rx->play = (struct auplay_st *)mem_deref(rx->play);
}


bool aurecv_player_started(const struct aurecv *rx)
{
	return rx ? rx->play != NULL : false;
}


/**
 * Frames the player has taken so far (any thread): a count that moves
 * tells that the player works
 */
uint64_t aurecv_played_frames(const struct aurecv *rx)
{
	return rx ? rx->played.load() : 0;
}


/**
 * Take the buffer statistics and reset them (core thread)
 */
void aurecv_take_stats(struct aurecv *rx, struct RecvJitterStats *st)
{
	if (!st)
		return;

	memset(st, 0, sizeof(*st));
	if (!rx)
		return;

	std::lock_guard<std::mutex> blk(rx->buf_mtx);
	*st = rx->st;
	if (st->min_ms == UINT32_MAX)
		st->min_ms = 0;
	memset(&rx->st, 0, sizeof(rx->st));
	rx->st.min_ms = UINT32_MAX;
}


uint64_t aurecv_latency_ms(const struct aurecv *rx)
{
	return rx ? rx->latency_ms.load() : 0;
}


void *aurecv_engine(const struct aurecv *rx)
{
	return rx ? rx->engine : NULL;
}


/**
 * Run a function on the receive engine under the buffer mutex, so that it
 * does not race the engine's insert and read (core thread)
 *
 * @param rx   Receiver
 * @param fn   Called as fn(engine, arg); its result is returned
 * @param arg  Handler argument
 *
 * @return fn's result, EINVAL, or ENOENT when no engine plays
 */
int aurecv_engine_call(struct aurecv *rx, aurecv_engine_h *fn, void *arg)
{
	if (!rx || !fn)
		return EINVAL;

	std::lock_guard<std::mutex> blk(rx->buf_mtx);
	if (!rx->engine)
		return ENOENT;

	return fn(rx->engine, arg);
}


uint64_t aurecv_caught_up_ms(const struct aurecv *rx)
{
	return rx ? rx->caught_up_total : 0;
}


uint64_t aurecv_concealed_ms(const struct aurecv *rx)
{
	return rx ? concealed_ms(rx) : 0;
}


size_t aurecv_buffered_bytes(struct aurecv *rx)
{
	if (!rx)
		return 0;
	std::lock_guard<std::mutex> blk(rx->buf_mtx);
	return rx->have_buf ? rx->buf.cur * 2 : 0;
}


uint32_t aurecv_decode_errors(const struct aurecv *rx)
{
	return rx ? rx->dec_errors : 0;
}
