/**
 * @file audio.cpp  The audio object of a call: source path, transmit
 *                  cycles, RTP reception into the receiver, hook tables
 *
 * Sending runs on one paced thread: the source's. Each frame the source
 * delivers is processed (tap, echo canceller, mix), put in the transmit
 * buffer and, once a packet's worth (the prime at first) is there, encoded
 * and sent by the same thread in the same wake-up: no second thread waits
 * on a timer to take it. While the source gives nothing, the core thread
 * sends silence in its place; the two meet when the source comes back, so
 * one transmit cycle runs at a time (the send mutex), from the encode to
 * the packet on the wire.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <stdlib.h>
#include <string.h>

#include <re.h>

#include "audio/audio.h"
#include "audio/resamp.h"
#include "audio/mixminus.h"
#include "audio/ring16.h"

enum {
	REOPEN_MS = 1000,          /* a failed device is opened again   */
	SILENCE_WAIT_MS = 500,     /* no microphone yet: silence is sent */
	WATCH_MS = 100,            /* the devices are looked at          */
	STALL_MS = 200,            /* a source silent that long is
				      replaced by silence                */
	BURST_MAX_MS = 2000,       /* the longest period a source may give
				      its audio in before it counts as
				      stalled, however it paid back       */
	SILENCE_CATCHUP_MAX = 5,   /* silent frames one late tick sends */
	TX_MAX_PACKETS = 8,        /* transmit buffer beyond the prime */
	TX_DRAIN_MAX = 2,          /* extra packets a cycle may send    */
	TELEV_CATCHUP_MAX = 3,     /* event packets a late cycle adds   */
	ENC_BUF = 1500,
	MQ_SRC_ERROR = 1,
	MQ_PLAY_ERROR,
};

struct src_error {
	int err;
	char text[128];
};

struct audio {
	struct audio_conf cfg;
	struct stream *strm;
	struct aurecv *rx;
	struct mqueue *mq;
	audio_event_h *eventh;
	audio_telev_h *televh;
	void *arg;

	char src_mod[32], src_dev[128];
	char play_mod[32], play_dev[128];
	struct ausrc_st *src;
	bool started;

	/* hooks, as seen when the object was made */
	const struct EchoHook *echo;
	void *echo_st;
	const struct AudioTapHook *tap;
	void *tap_st;

	std::atomic<bool> muted{false};
	std::atomic<bool> conference{false};  /* marked: mixed with the others */
	std::atomic<bool> tx_off{false};  /* direction: send nothing      */

	/* transmit mutex: buffer, converter, telephone events */
	std::mutex tx_mtx;
	int16_t *txv;             /* ring at the codec's format */
	size_t txcap, txrd, txcur;
	struct resamp txrs;
	int16_t *txconv;
	size_t txconv_cap;
	uint64_t tx_overruns;
	bool tx_primed;
	struct telev *telev;
	int telev_pt;             /* sent with this number            */
	int telev_pt_rx;          /* received with this one           */
	uint32_t telev_ts;
	uint64_t telev_due;       /* µs of the monotonic clock: next packet */
	std::atomic<int> telev_active{0};
	int digit_event;          /* running keypad event, -1 = none */

	/* send mutex: one transmit cycle at a time (the source thread, or
	 * the core thread's silence in its place); the packet buffer and
	 * the stream's RTP sequence belong to its holder. Taken before the
	 * encoder mutex. */
	std::mutex send_mtx;

	/* encoder mutex: codec and encoder state (core thread swaps them,
	 * the transmit thread encodes) */
	std::mutex enc_mtx;
	const struct aucodec *ac_tx;
	struct auenc_state *enc;
	int pt_tx;
	char fmtp_tx[128];        /* the peer's fmtp of the transmit codec */
	uint32_t psamp;           /* samples per packet, codec format */
	uint32_t ts_step;         /* RTP clock units per packet       */
	uint32_t ts;
	bool marker;
	int16_t *encin;
	struct mbuf *encmb;       /* the packet on its way: send mutex */

	std::atomic<bool> tx_direct{false};  /* started: the source sends */

	/* devices that failed (core thread): opened again every REOPEN_MS
	 * until they work; meanwhile silence goes out in the source's
	 * place, so the far end keeps the call. The watch sends silence
	 * too whenever the source gives nothing, failure or not, and
	 * reports a failed device back once it works again. */
	std::atomic<uint64_t> src_frames{0};  /* frames the source gave */
	struct tmr reopen_tmr;
	struct tmr silence_tmr;
	struct tmr watch_tmr;
	bool src_down, play_down;
	bool src_told, play_told;    /* the running outage was reported */
	uint64_t watch_src;          /* src_frames at the last look */
	uint64_t watch_src_ms;       /* ms: when they last moved */
	uint64_t watch_play;         /* frames played at the last look */
	uint64_t sil_start;          /* ms: silence started */
	uint64_t sil_sent;           /* frames of silence sent */
	uint64_t sil_src_mark;       /* src_frames when it started */

	/* a source that gives its audio in bursts (a sound server's long
	 * period) is no stalled source: each gap it pays back at once with
	 * the audio it owed teaches the watch its period; and silence sent
	 * for a gap the source then pays back is taken out of that burst,
	 * so the stream stays in step with the clock */
	uint64_t src_last_ms;        /* source thread: its last frame     */
	uint64_t burst_gap_ms;       /* source thread: the gap before the
					burst running, 0 none            */
	uint64_t burst_paid_ms;      /* source thread: its audio so far   */
	std::atomic<uint32_t> src_period_ms{0}; /* the longest gap a burst
						   paid back              */
	std::atomic<uint32_t> sil_debt{0};      /* frames of silence sent
						   that a burst may repay */
	int16_t *silv;               /* one frame of zeros */
	size_t silc;
};


static void stop_media(struct audio *a)
{
	tmr_cancel(&a->reopen_tmr);
	tmr_cancel(&a->silence_tmr);
	tmr_cancel(&a->watch_tmr);
	a->src_down = a->play_down = false;
	a->src_told = a->play_told = false;
	a->tx_direct = false;
	a->src = (struct ausrc_st *)mem_deref(a->src);
	aurecv_stop_player(a->rx);
	a->started = false;
}


/**
 * Whether the configuration puts received packets through the packet
 * jitter buffer: type "fixed" (or "adaptive") with a delay; "off" and the
 * receive engine's type decode in arrival order
 */
bool audio_jb_packets(const struct audio_conf *cfg)
{
	if (!cfg || !cfg->jbuf_min_ms)
		return false;
	return !str_casecmp(cfg->jbuf_type, "fixed") ||
		!str_casecmp(cfg->jbuf_type, "adaptive");
}


static void audio_destructor(void *arg)
{
	struct audio *a = (struct audio *)arg;

	stop_media(a);
	/* no media thread passes this object any more */
	mixminus_leave(a);
	aurecv_set_mix_key(a->rx, NULL);
	a->strm = (struct stream *)mem_deref(a->strm);
	a->rx = aurecv_deref(a->rx);
	mem_deref(a->enc);
	mem_deref(a->telev);
	mem_deref(a->encmb);
	mem_deref(a->mq);
	free(a->txv);
	free(a->txconv);
	free(a->encin);
	free(a->silv);

	/* after everything else: the echo state, then the tap state */
	mem_deref(a->echo_st);
	if (a->echo)
		audio_hook_release(AUDIO_HOOK_ECHO);
	mem_deref(a->tap_st);
	if (a->tap)
		audio_hook_release(AUDIO_HOOK_TAP);

	a->~audio();
}


static void device_down(struct audio *a, bool src);
static bool tx_put(struct audio *a, const struct auframe *af);


/* core thread: a device failed. One report an outage: the attempts to
 * open it again that fail while it lasts only go to the debug log; the
 * watch reports it back once it works, and a later failure is a new
 * outage. */
static void device_failed(struct audio *a, bool src, int err,
			  const char *text)
{
	bool &told = src ? a->src_told : a->play_told;

	if (!a->started || !told) {
		au_warning("audio: %s error: %s (%m)\n",
			   src ? "source" : "player", text, err);
		if (a->eventh)
			a->eventh(src ? AUDIO_EVENT_SRC_ERROR :
				  AUDIO_EVENT_PLAY_ERROR, err, text, a->arg);
	}
	else {
		au_debug("audio: %s still failing: %s (%m)\n",
			 src ? "source" : "player", text, err);
	}
	if (a->started) {
		told = true;
		device_down(a, src);
	}
}


static void mq_handler(int id, void *data, void *arg)
{
	struct audio *a = (struct audio *)arg;

	if (id == MQ_SRC_ERROR || id == MQ_PLAY_ERROR) {
		struct src_error *e = (struct src_error *)data;

		device_failed(a, id == MQ_SRC_ERROR, e->err, e->text);
	}
	mem_deref(data);
}


/* Source or player thread: hand the error to the core thread */
static void post_error(struct audio *a, int id, int err, const char *str)
{
	struct src_error *e;

	e = (struct src_error *)mem_zalloc(sizeof(*e), NULL);
	if (!e)
		return;
	e->err = err;
	str_ncpy(e->text, str ? str : "", sizeof(e->text));
	if (mqueue_push(a->mq, id, e))
		mem_deref(e);
}


static void src_error_handler(int err, const char *str, void *arg)
{
	post_error((struct audio *)arg, MQ_SRC_ERROR, err, str);
}


static void play_error_handler(int err, const char *str, void *arg)
{
	post_error((struct audio *)arg, MQ_PLAY_ERROR, err, str);
}


static void rtp_timeout(enum stream_peer verdict, void *arg)
{
	struct audio *a = (struct audio *)arg;

	if (!a->eventh)
		return;
	if (verdict == STREAM_PEER_QUIET)
		a->eventh(AUDIO_EVENT_PEER_QUIET, 0, "nothing from the peer",
			  a->arg);
	else
		a->eventh(AUDIO_EVENT_RTP_TIMEOUT, ETIMEDOUT, "rtp timeout",
			  a->arg);
}


/**
 * Create the audio object of a call
 *
 * @param ap     Audio object
 * @param prm    Local address and RTCP options
 * @param eventh Event handler (source error, RTP time-out), or NULL
 * @param televh Received telephone events, or NULL
 * @param arg    Handler argument
 *
 * @return 0 or errno
 */
int audio_alloc(struct audio **ap, const struct audio_prm *prm,
		audio_event_h *eventh, audio_telev_h *televh, void *arg)
{
	struct aurecv_prm rprm;
	struct audio *a;
	void *mem;
	int err;

	if (!ap || !prm)
		return EINVAL;

	mem = mem_zalloc(sizeof(struct audio), audio_destructor);
	if (!mem)
		return ENOMEM;
	a = new (mem) audio();

	a->cfg = *audio_config();
	a->eventh = eventh;
	a->televh = televh;
	a->arg = arg;
	a->pt_tx = -1;
	a->telev_pt = -1;
	a->telev_pt_rx = -1;
	a->digit_event = -1;
	str_ncpy(a->src_mod, a->cfg.src_mod, sizeof(a->src_mod));
	str_ncpy(a->src_dev, a->cfg.src_dev, sizeof(a->src_dev));
	str_ncpy(a->play_mod, a->cfg.play_mod, sizeof(a->play_mod));
	str_ncpy(a->play_dev, a->cfg.play_dev, sizeof(a->play_dev));
	a->ts = rand_u32();
	tmr_init(&a->reopen_tmr);
	tmr_init(&a->silence_tmr);
	tmr_init(&a->watch_tmr);

	err = mqueue_alloc(&a->mq, mq_handler, a);
	if (err)
		goto out;

	/* one event packet per transmit cycle: its duration advances by
	   the packet time */
	err = telev_alloc(&a->telev, a->cfg.ptime ? a->cfg.ptime : 20);
	if (err)
		goto out;

	a->encmb = mbuf_alloc((size_t)RTP_HEADER_SIZE + (size_t)ENC_BUF);
	if (!a->encmb) {
		err = ENOMEM;
		goto out;
	}

	err = stream_alloc(&a->strm, &prm->laddr, prm->port_min,
			   prm->port_max, prm->rtcp_mux, audio_rtp_handler,
			   audio_rtcp_handler, a);
	if (err)
		goto out;
	if (prm->cname)
		stream_set_cname(a->strm, prm->cname);
	stream_set_rtp_timeout(a->strm, a->cfg.rtp_timeout, rtp_timeout);

	rprm.srate = a->cfg.srate;
	rprm.ch = a->cfg.ch;
	rprm.ptime = a->cfg.ptime;
	rprm.buf_min_ms = a->cfg.buf_min_ms;
	rprm.buf_max_ms = a->cfg.buf_max_ms;
	rprm.jb_min_ms = 0;
	rprm.jb_max_ms = 0;
	if (audio_jb_packets(&a->cfg)) {
		/* the delay waits in the packet buffer, which the player
		 * takes from; the receive buffer holds what is left of the
		 * last packet decoded */
		rprm.jb_min_ms = a->cfg.jbuf_min_ms;
		rprm.jb_max_ms = a->cfg.jbuf_max_ms;
		rprm.buf_min_ms = a->cfg.ptime;
	}
	err = aurecv_alloc(&a->rx, &rprm);
	if (err)
		goto out;
	aurecv_set_play_error(a->rx, play_error_handler, a);

	/* hooks: a failing or empty alloc leaves the call without it */
	{
		const struct EchoHook *eh = audio_echo_hook();
		void *st = NULL;
		if (eh && eh->alloc && eh->alloc(&st, eh->arg) == 0 && st) {
			a->echo = eh;
			a->echo_st = st;
			audio_hook_adopt(AUDIO_HOOK_ECHO);
			aurecv_set_echo(a->rx, eh, st);
		}
	}
	{
		const struct AudioTapHook *th = audio_tap_hook();
		void *st = NULL;
		if (th && th->alloc && th->alloc(&st, a, th->arg) == 0 && st) {
			a->tap = th;
			a->tap_st = st;
			audio_hook_adopt(AUDIO_HOOK_TAP);
			aurecv_set_tap(a->rx, th, st);
		}
	}

 out:
	if (err)
		mem_deref(a);
	else
		*ap = a;
	return err;
}


int audio_set_raddr(struct audio *a, const struct sa *rtp,
		    const struct sa *rtcp)
{
	return a ? stream_set_raddr(a->strm, rtp, rtcp) : EINVAL;
}


/**
 * Set the transmit codec (core thread)
 */
int audio_encoder_set(struct audio *a, const struct aucodec *ac, int pt,
		      const char *fmtp)
{
	int err = 0;

	if (!a || !ac || pt < 0 || pt > 127)
		return EINVAL;

	const uint8_t pch = ac->pch ? ac->pch : 1;
	const uint32_t psamp = ac->crate * pch * a->cfg.ptime / 1000;

	/* lock order: encoder mutex, then transmit mutex */
	std::lock_guard<std::mutex> elk(a->enc_mtx);
	std::lock_guard<std::mutex> tlk(a->tx_mtx);

	if (ac != a->ac_tx) {
		a->enc = (struct auenc_state *)mem_deref(a->enc);
		if (ac->encupdh) {
			err = ac->encupdh(&a->enc, ac, NULL, fmtp);
			if (err) {
				au_warning("audio: encoder update: %m\n", err);
				return err;
			}
		}

		free(a->encin);
		free(a->txv);
		free(a->txconv);
		a->encin = (int16_t *)calloc(psamp, 2);
		a->txcap = (size_t)psamp * (a->cfg.tx_prime + TX_MAX_PACKETS);
		a->txv = (int16_t *)calloc(a->txcap, 2);
		a->txconv_cap = (size_t)a->cfg.srate * a->cfg.ch *
			a->cfg.ptime / 1000 * 8 + 64;
		a->txconv = (int16_t *)calloc(a->txconv_cap, 2);
		if (!a->encin || !a->txv || !a->txconv) {
			a->ac_tx = NULL;
			return ENOMEM;
		}
		a->txrd = a->txcur = 0;
		a->tx_primed = false;
		memset(&a->txrs, 0, sizeof(a->txrs));
		err = resamp_setup(&a->txrs, a->cfg.srate, a->cfg.ch,
				   ac->crate, pch);
		if (err)
			return err;
		a->ac_tx = ac;
		a->psamp = psamp;
		a->ts_step = ac->srate * a->cfg.ptime / 1000;
		a->marker = true;
	}
	else if (ac->encupdh && fmtp) {
		err = ac->encupdh(&a->enc, ac, NULL, fmtp);
	}
	a->pt_tx = pt;
	if (fmtp)
		str_ncpy(a->fmtp_tx, fmtp, sizeof(a->fmtp_tx));

	stream_set_srate(a->strm, ac->srate, 0);
	return err;
}


int audio_decoder_set(struct audio *a, const struct aucodec *ac, int pt,
		      const char *fmtp)
{
	if (!a || !ac || pt < 0 || pt > 127)
		return EINVAL;

	int err = aurecv_decoder_set(a->rx, ac, pt, fmtp);
	if (!err)
		stream_set_srate(a->strm, a->ac_tx ? a->ac_tx->srate : 0,
				 ac->srate);
	return err;
}


void audio_set_telev_pt(struct audio *a, int pt)
{
	audio_set_telev(a, pt, pt, TELEV_SRATE);
}


/**
 * Set the telephone-event formats (core thread)
 *
 * @param a      Audio object
 * @param pt_tx  Payload type the events are sent with, -1 for none
 * @param pt_rx  Payload type they are received with, -1 for none
 * @param srate  Clock rate of the events' duration [Hz]
 */
void audio_set_telev(struct audio *a, int pt_tx, int pt_rx, uint32_t srate)
{
	if (!a)
		return;
	std::lock_guard<std::mutex> tlk(a->tx_mtx);
	a->telev_pt = pt_tx;
	a->telev_pt_rx = pt_rx;
	(void)telev_set_srate(a->telev, srate ? srate : (uint32_t)TELEV_SRATE);
}


/**
 * Send audio or nothing, as the agreed direction says (core thread).
 * While off the source keeps running and its frames are dropped; the RTP
 * clock keeps running too.
 */
void audio_set_sending(struct audio *a, bool send)
{
	if (!a)
		return;
	if (send && a->tx_off) {
		std::lock_guard<std::mutex> elk(a->enc_mtx);
		a->marker = true;
	}
	a->tx_off = !send;
}


bool audio_is_sending(const struct audio *a)
{
	return a ? !a->tx_off.load() : false;
}


/**
 * Say whether the agreed direction brings RTP (core thread): the peer is
 * watched on its RTP and RTCP while it does, on what it sends during a
 * hold while it does not (stream_set_rtp_due())
 */
void audio_set_rtp_due(struct audio *a, bool due)
{
	if (a)
		stream_set_rtp_due(a->strm, due);
}


/** A quiet peer answered in its dialog (core thread): it is watched anew */
void audio_peer_alive(struct audio *a)
{
	if (a)
		stream_peer_alive(a->strm);
}


static int start_source(struct audio *a)
{
	struct ausrc_prm prm;

	prm.srate = a->cfg.srate;
	prm.ch = a->cfg.ch;
	prm.ptime = a->cfg.ptime;
	prm.fmt = AUFMT_S16LE;

	return ausrc_alloc(&a->src, a->src_mod, &prm, a->src_dev,
			   audio_src_read, src_error_handler, a);
}


/* source thread: after a packet was taken, a whole prime is still
 * queued (the source delivered a burst after a stall): that much stands
 * as delay */
static bool tx_backlog(struct audio *a)
{
	std::lock_guard<std::mutex> tlk(a->tx_mtx);
	return a->psamp && a->tx_primed &&
		a->txcur >= (size_t)a->psamp * a->cfg.tx_prime;
}


/* source thread: whether the buffer holds what the next cycle takes (a
 * packet; the whole prime before the first one). A source that delivers
 * less than a packet a frame waits for the next frame instead of
 * counting as late. */
static bool tx_ready(struct audio *a)
{
	std::lock_guard<std::mutex> tlk(a->tx_mtx);
	size_t need = a->psamp;

	if (!a->txv || !need)
		return false;
	if (!a->tx_primed && !a->tx_off && !a->telev_active)
		need *= a->cfg.tx_prime;
	return a->txcur >= need;
}


static int encode_send(struct audio *a);


/* source thread (or the core thread's silence in its place): one transmit
 * cycle; a backlog is sent out within a few cycles (old audio is worth
 * less than low delay), and the receiver's catch-up takes the burst out of
 * its buffer. The whole cycle is one sender's: another one that found the
 * same packet ready would find it gone and count the source late. */
static void tx_cycle(struct audio *a)
{
	std::lock_guard<std::mutex> slk(a->send_mtx);

	if (!tx_ready(a))
		return;
	(void)encode_send(a);
	for (int i = 0; i < TX_DRAIN_MAX && tx_backlog(a); i++)
		(void)encode_send(a);
}


static uint64_t mono_ms(void)
{
	using namespace std::chrono;
	return (uint64_t)duration_cast<milliseconds>(
		steady_clock::now().time_since_epoch()).count();
}


/* core thread: silence in the source's place, one packet time a frame
 * on the real clock, until the source gives frames again */
static void silence_tick(void *arg)
{
	struct audio *a = (struct audio *)arg;
	const uint32_t ptime = a->cfg.ptime ? a->cfg.ptime : 20;

	if (!a->src_down && a->src_frames.load() != a->sil_src_mark) {
		au_info("audio: the source gives frames again after %llu ms "
			"of silence\n", (unsigned long long)
			(mono_ms() - a->sil_start));
		return;
	}

	uint64_t due = (mono_ms() - a->sil_start) / ptime + 1;
	if (due > a->sil_sent + SILENCE_CATCHUP_MAX)
		a->sil_sent = due - SILENCE_CATCHUP_MAX;
	for (; a->sil_sent < due; a->sil_sent++) {
		struct auframe af;

		memset(a->silv, 0, a->silc * sizeof(int16_t));
		auframe_init(&af, AUFMT_S16LE, a->silv, a->silc,
			     a->cfg.srate, a->cfg.ch);
		if (tx_put(a, &af) && a->tx_direct.load())
			tx_cycle(a);
		a->sil_debt++;
	}
	tmr_start(&a->silence_tmr, ptime / 2, silence_tick, a);
}


static void silence_start(struct audio *a)
{
	const uint32_t ptime = a->cfg.ptime ? a->cfg.ptime : 20;

	if (tmr_isrunning(&a->silence_tmr))
		return;
	if (!a->silv) {
		a->silc = (size_t)a->cfg.srate * a->cfg.ch * ptime / 1000;
		a->silv = (int16_t *)calloc(a->silc ? a->silc : 1,
					    sizeof(int16_t));
		if (!a->silv || !a->silc)
			return;
	}
	a->sil_start = mono_ms();
	a->sil_sent = 0;
	a->sil_src_mark = a->src_frames.load();
	tmr_start(&a->silence_tmr, 0, silence_tick, a);
}


/* How long the source may give nothing before it counts as stalled [ms]:
 * STALL_MS, or the period it showed it gives its audio in, a little
 * more (a sound server with a long period is no stalled source) */
static uint64_t stall_ms(const struct audio *a)
{
	const uint64_t period = a->src_period_ms.load();

	return period + WATCH_MS > (uint64_t)STALL_MS ?
		period + WATCH_MS : (uint64_t)STALL_MS;
}


/* core thread, every WATCH_MS while the call's audio runs:
 * - a source that has given nothing for its stall time (SILENCE_WAIT_MS
 *   at the start, for a server slow to open it) is replaced by silence,
 *   whether it failed or just went quiet (a microphone lost without an
 *   error), so RTP never stops while the call is up;
 * - a device whose outage was reported and that works again (the source
 *   gives frames, the player takes them) is reported back, and its next
 *   failure is a new outage. */
static void watch_tick(void *arg)
{
	struct audio *a = (struct audio *)arg;
	const uint64_t now = mono_ms();

	if (!a->started)
		return;
	tmr_start(&a->watch_tmr, WATCH_MS, watch_tick, a);

	const uint64_t sf = a->src_frames.load();
	if (sf != a->watch_src) {
		a->watch_src = sf;
		a->watch_src_ms = now;
		if (a->src_told && !a->src_down) {
			a->src_told = false;
			au_info("audio: the source %s,%s works again\n",
				a->src_mod, a->src_dev);
			if (a->eventh)
				a->eventh(AUDIO_EVENT_SRC_BACK, 0, NULL,
					  a->arg);
		}
	}
	else if (now - a->watch_src_ms >= (sf ? stall_ms(a)
					  : (uint64_t)SILENCE_WAIT_MS)) {
		silence_start(a);
	}

	const uint64_t pf = aurecv_played_frames(a->rx);
	if (pf != a->watch_play) {
		a->watch_play = pf;
		if (a->play_told && !a->play_down) {
			a->play_told = false;
			au_info("audio: the player %s,%s works again\n",
				a->play_mod, a->play_dev);
			if (a->eventh)
				a->eventh(AUDIO_EVENT_PLAY_BACK, 0, NULL,
					  a->arg);
		}
	}
}


/* core thread: frames of a device that was just replaced count for the
 * old one; only those of the new one tell that it works */
static void watch_mark(struct audio *a, bool src)
{
	if (src) {
		a->watch_src = a->sil_src_mark = a->src_frames.load();
		a->watch_src_ms = mono_ms();
	}
	else {
		a->watch_play = aurecv_played_frames(a->rx);
	}
}


static void reopen(void *arg)
{
	struct audio *a = (struct audio *)arg;
	int err;

	if (!a->started)
		return;

	if (a->play_down) {
		a->play_down = false;
		aurecv_stop_player(a->rx);
		watch_mark(a, false);
		err = aurecv_start_player(a->rx, a->play_mod, a->play_dev);
		if (err)
			a->play_down = true;
		else
			au_debug("audio: opening the player %s,%s again\n",
				 a->play_mod, a->play_dev);
	}
	if (a->src_down) {
		a->src_down = false;
		a->src = (struct ausrc_st *)mem_deref(a->src);
		/* the silence goes on until the new source gives frames */
		watch_mark(a, true);
		err = start_source(a);
		if (err)
			a->src_down = true;
		else
			au_debug("audio: opening the source %s,%s again\n",
				 a->src_mod, a->src_dev);
	}
	if (a->src_down || a->play_down)
		tmr_start(&a->reopen_tmr, REOPEN_MS, reopen, a);
}


/* core thread: a device of a started call failed; it is opened again
 * shortly (and again while that fails), a source's frames meanwhile are
 * silence */
static void device_down(struct audio *a, bool src)
{
	if (src) {
		a->src_down = true;
		silence_start(a);
	}
	else {
		a->play_down = true;
	}
	if (!tmr_isrunning(&a->reopen_tmr))
		tmr_start(&a->reopen_tmr, REOPEN_MS, reopen, a);
}


/**
 * Start the player and the source, whose frames are sent as they come
 * (core thread). A device that cannot be opened is reported through the
 * event handler like one that fails later, and tried again while the call
 * lasts; silence is sent while the source gives nothing.
 *
 * @return 0 (also when a device failed: the call goes on), ENOENT
 *         without a transmit codec
 */
int audio_start(struct audio *a)
{
	int err, e;

	if (!a)
		return EINVAL;
	if (a->started)
		return 0;
	if (!a->ac_tx)
		return ENOENT;

	a->started = true;
	/* from now on each source frame ends in a transmit cycle */
	a->tx_direct = true;

	watch_mark(a, false);
	watch_mark(a, true);
	tmr_start(&a->watch_tmr, WATCH_MS, watch_tick, a);

	err = aurecv_start_player(a->rx, a->play_mod, a->play_dev);
	if (err) {
		char text[160];

		re_snprintf(text, sizeof(text), "player %s,%s", a->play_mod,
			    a->play_dev);
		device_failed(a, false, err, text);
	}

	e = start_source(a);
	if (e) {
		char text[160];

		re_snprintf(text, sizeof(text), "source %s,%s", a->src_mod,
			    a->src_dev);
		device_failed(a, true, e, text);
	}

	return 0;
}


void audio_stop(struct audio *a)
{
	if (a)
		stop_media(a);
}


/**
 * Switch the source of a running call (core thread)
 */
int audio_set_source(struct audio *a, const char *mod, const char *dev)
{
	if (!a || !mod)
		return EINVAL;

	str_ncpy(a->src_mod, mod, sizeof(a->src_mod));
	str_ncpy(a->src_dev, dev ? dev : "", sizeof(a->src_dev));

	if (!a->started)
		return 0;

	/* an outage that was reported ends when the new device gives
	   frames: the watch reports it back then */
	a->src = (struct ausrc_st *)mem_deref(a->src);
	a->src_down = false;
	watch_mark(a, true);
	return start_source(a);
}


int audio_set_player(struct audio *a, const char *mod, const char *dev)
{
	if (!a || !mod)
		return EINVAL;

	str_ncpy(a->play_mod, mod, sizeof(a->play_mod));
	str_ncpy(a->play_dev, dev ? dev : "", sizeof(a->play_dev));

	if (!a->started)
		return 0;

	a->play_down = false;
	aurecv_stop_player(a->rx);
	watch_mark(a, false);
	return aurecv_start_player(a->rx, a->play_mod, a->play_dev);
}


void audio_mute(struct audio *a, bool muted)
{
	if (a)
		a->muted = muted;
}


bool audio_ismuted(const struct audio *a)
{
	return a ? a->muted.load() : false;
}


/**
 * Mark or unmark the call's audio as part of the local conference (core
 * thread). A marked call sends the local capture plus what every other
 * marked call receives; its own player goes on playing what it receives.
 * The mark stays even when the mix cannot take the call.
 *
 * @param a   Audio object
 * @param on  True to mark
 *
 * @return 0, or the mixer's error (ENOSYS without the "mixminus" module)
 */
int audio_set_conference(struct audio *a, bool on)
{
	int err = 0;

	if (!a)
		return EINVAL;

	if (on) {
		err = mixminus_join(a, a->cfg.srate, a->cfg.ch);
		aurecv_set_mix_key(a->rx, err ? NULL : a);
		a->conference = true;
	}
	else {
		a->conference = false;
		aurecv_set_mix_key(a->rx, NULL);
		mixminus_leave(a);
	}

	return err;
}


bool audio_is_conference(const struct audio *a)
{
	return a ? a->conference.load() : false;
}


/**
 * Start or end a telephone event (core thread); the packets are sent by
 * the transmit cycles in place of audio
 */
int audio_send_telev(struct audio *a, int event, bool end)
{
	if (!a)
		return EINVAL;

	std::lock_guard<std::mutex> tlk(a->tx_mtx);
	if (a->telev_pt < 0)
		return ENOTSUP;

	int err = telev_send(a->telev, event, end);
	if (!err && !end)
		a->telev_active = 1;
	return err;
}


/**
 * Send a keypad digit as a telephone event; 0 ends the running one
 */
int audio_send_digit(struct audio *a, char key)
{
	if (!a)
		return EINVAL;

	if (key) {
		int ev = telev_digit2code(key);
		if (ev < 0)
			return EINVAL;
		a->digit_event = ev;
		return audio_send_telev(a, ev, false);
	}
	if (a->digit_event < 0)
		return 0;
	int err = audio_send_telev(a, a->digit_event, true);
	a->digit_event = -1;
	return err;
}


/**
 * Hand run-time encoder parameters to the codec; it applies them on the
 * transmit cycle before its next encode (core thread)
 *
 * @return 0, EINVAL, ENOENT (no encoder) or the codec's error
 */
int audio_set_encoder_param(struct audio *a, const struct EncoderParams *prm)
{
	int err;

	if (!a || !prm)
		return EINVAL;

	std::lock_guard<std::mutex> elk(a->enc_mtx);

	if (!a->ac_tx || !a->ac_tx->encupdh || !a->enc) {
		au_info("audio: set_encoder_param: no audio encoder\n");
		return ENOENT;
	}

	err = a->ac_tx->encupdh(&a->enc, a->ac_tx, prm, NULL);
	if (err)
		au_warning("audio: encupdh error: %m\n", err);
	return err;
}




/* source thread: the pace of the source's frames. A frame that comes
 * after a gap opens a burst; the frames that follow at once (well before
 * their time) pay the gap back, and a gap paid back to three quarters is
 * the source's own period, which the watch waits out before it sends
 * silence. Frames of a burst repay silence already sent for the gap:
 * true when the frame is to be dropped. A frame in its time shows the
 * source in step again: what silence stood for is settled. */
static bool src_pace(struct audio *a, const struct auframe *af)
{
	const uint64_t now = mono_ms();
	const uint64_t ptime = a->cfg.ptime ? a->cfg.ptime : 20;
	const bool first = !a->src_last_ms;
	const uint64_t gap = now - a->src_last_ms;
	const uint64_t rate = (uint64_t)af->srate * (af->ch ? af->ch : 1);
	const uint64_t frame_ms = rate ? af->sampc * 1000 / rate : 0;

	a->src_last_ms = now;

	if (first || gap > 2 * ptime) {
		a->burst_gap_ms = gap;
		a->burst_paid_ms = frame_ms;
		return false;
	}
	if (gap * 2 >= ptime) {
		a->burst_gap_ms = 0;
		a->sil_debt = 0;
		return false;
	}

	if (a->burst_gap_ms) {
		a->burst_paid_ms += frame_ms;
		if (a->burst_paid_ms * 4 >= a->burst_gap_ms * 3 &&
		    a->burst_gap_ms > a->src_period_ms.load() &&
		    a->burst_gap_ms <= BURST_MAX_MS) {
			a->src_period_ms = (uint32_t)a->burst_gap_ms;
			au_info("audio: the source gives its audio every "
				"%llu ms\n",
				(unsigned long long)a->burst_gap_ms);
		}
	}

	uint32_t debt = a->sil_debt.load();
	while (debt && !a->sil_debt.compare_exchange_weak(debt, debt - 1))
		;
	return debt != 0;
}


/**
 * The source's frame handler (source thread)
 */
void audio_src_read(struct auframe *af, void *arg)
{
	struct audio *a = (struct audio *)arg;

	if (!a || !af)
		return;
	a->src_frames++;

	if (af->fmt != AUFMT_S16LE) {
		au_warning("audio: ausrc format mismatch: expected=%d(%s), "
			   "actual=%d(%s)\n", AUFMT_S16LE,
			   aufmt_name(AUFMT_S16LE), af->fmt,
			   aufmt_name(af->fmt));
		return;
	}

	const bool muted = a->muted.load();

	/* drivers do not measure levels: the tap's consumers get them */
	if (a->tap_st && !muted && a->tap->captured) {
		af->level = auframe_level(af);
		a->tap->captured(a->tap_st, af, false);
	}
	if (a->echo_st && a->echo->capture)
		a->echo->capture(a->echo_st, af);
	if (muted)
		auframe_mute(af);
	if (a->conference.load())
		mixminus_mix(a, af);
	if (a->tap_st && a->tap->captured) {
		af->level = auframe_level(af);
		a->tap->captured(a->tap_st, af, true);
	}

	/* what silence already stood for leaves only once */
	if (src_pace(a, af))
		return;

	if (tx_put(a, af) && a->tx_direct.load())
		tx_cycle(a);
}


/* source thread: the frame into the transmit buffer, converted to the
 * codec's format; false when there is no buffer */
static bool tx_put(struct audio *a, const struct auframe *af)
{
	std::lock_guard<std::mutex> tlk(a->tx_mtx);
	if (!a->txv)
		return false;

	const int16_t *p = (const int16_t *)af->sampv;
	size_t n = af->sampc;
	if (af->srate != a->txrs.irate || af->ch != a->txrs.ich) {
		if (resamp_setup(&a->txrs, af->srate, af->ch, a->txrs.orate,
				 a->txrs.och))
			return true;
	}
	if (resamp_needed(&a->txrs)) {
		n = a->txconv_cap;
		if (resamp_process(&a->txrs, a->txconv, &n, p, af->sampc))
			return true;
		p = a->txconv;
	}

	if (a->txcur + n > a->txcap) {
		size_t drop = a->txcur + n - a->txcap;
		if (drop > a->txcur)
			drop = a->txcur;
		a->txrd = (a->txrd + drop) % a->txcap;
		a->txcur -= drop;
		a->tx_overruns++;
		au_debug("audio: tx aubuf overrun (total %llu)\n",
			 (unsigned long long)a->tx_overruns);
		if (n > a->txcap) {
			p += n - a->txcap;
			n = a->txcap;
		}
	}
	ring16_put(a->txv, a->txcap, (a->txrd + a->txcur) % a->txcap, p, n);
	a->txcur += n;
	return true;
}


static uint64_t now_us(void)
{
	using namespace std::chrono;
	return (uint64_t)duration_cast<microseconds>(
		steady_clock::now().time_since_epoch()).count();
}


/* transmit thread, tx mutex held: whether a telephone event runs and its
 * next packet is due. The event's packets follow the real clock, one per
 * packet time from its first: its duration (one packet time a packet)
 * then advances 8000 a second, whatever bursts or stalls the source and
 * this thread's cycles have. */
static bool telev_due(struct audio *a, uint64_t now)
{
	const uint64_t half = (uint64_t)(a->cfg.ptime ? a->cfg.ptime : 20)
		* 500;

	if (!a->telev_active || a->telev_pt < 0)
		return false;

	/* the cycle nearest to the packet's time sends it */
	return now + half >= a->telev_due;
}


/* transmit thread, tx mutex held: the next telephone-event packet in mb,
 * false when the events are over */
static bool telev_packet(struct audio *a, struct mbuf *mb, uint64_t now,
			 uint32_t ts, bool *markerp)
{
	const uint64_t pt_us = (uint64_t)(a->cfg.ptime ? a->cfg.ptime : 20)
		* 1000;
	bool marker = false;

	mb->pos = mb->end = RTP_HEADER_SIZE;
	int err = telev_poll(a->telev, &marker, mb);
	if (err || mb->end <= RTP_HEADER_SIZE) {
		a->telev_active = 0;
		a->telev_due = 0;
		return false;
	}
	if (marker) {
		a->telev_ts = ts;
		a->telev_due = now + pt_us;
	}
	else {
		a->telev_due += pt_us;
	}
	*markerp = marker;
	mb->pos = RTP_HEADER_SIZE;
	return true;
}


/* transmit thread: send one telephone-event packet (tap, stream) */
static void telev_emit(struct audio *a, struct mbuf *mb, bool marker)
{
	const uint8_t pt = (uint8_t)a->telev_pt;

	if (a->tap_st && a->tap->tx_rtp)
		a->tap->tx_rtp(a->tap_st, pt, a->telev_ts, marker,
			       mbuf_buf(mb), mbuf_get_left(mb));
	(void)stream_send(a->strm, marker, pt, a->telev_ts, mb);
}


/* transmit thread, a cycle in which a telephone event runs (ts: the
 * cycle's RTP time): the packets due, a late cycle catching up with the
 * event's clock */
static int telev_cycle(struct audio *a, uint32_t ts)
{
	struct mbuf *mb = a->encmb;

	for (int i = 0; i < TELEV_CATCHUP_MAX; i++) {
		bool marker = false;
		{
			std::lock_guard<std::mutex> tlk(a->tx_mtx);
			const uint64_t now = now_us();

			if (!telev_due(a, now))
				return 0;
			if (!telev_packet(a, mb, now, ts, &marker)) {
				/* over: audio again, primed anew */
				a->tx_primed = false;
				return 0;
			}
		}
		telev_emit(a, mb, marker);
	}

	return 0;
}


/**
 * One transmit cycle: read a packet's worth, encode with the pending
 * parameters, tap, send (the source's thread, once per packet; the core
 * thread while silence stands in for the source)
 *
 * @return 0, or ENODATA when nothing was sent
 */
int audio_encode_send(struct audio *a)
{
	std::lock_guard<std::mutex> slk(a->send_mtx);

	return encode_send(a);
}


/* send mutex held: one sender, to the packet on the wire. A second one
 * would rewrite the buffer being sent (or encrypted in place), and the RTP
 * sequence and timestamps would leave out of step. */
static int encode_send(struct audio *a)
{
	struct mbuf *mb = a->encmb;
	bool telev = false;
	uint8_t pt;
	uint32_t ts;
	bool marker;
	int err;

	/* the encoder mutex is held until the packet is made, so the core
	 * thread cannot swap the codec and its buffers in between */
	std::unique_lock<std::mutex> elk(a->enc_mtx);

	{
		std::lock_guard<std::mutex> tlk(a->tx_mtx);

		if (!a->txv || a->pt_tx < 0)
			return ENODATA;

		if (a->tx_off) {
			/* held: drop what the source gave, keep the clock */
			size_t n = a->txcur < a->psamp ? a->txcur : a->psamp;
			a->txrd = (a->txrd + n) % a->txcap;
			a->txcur -= n;
			a->ts += a->ts_step;
			return ENODATA;
		}

		if (a->telev_active && a->telev_pt >= 0) {
			/* an event runs in place of audio: the audio of this
			 * cycle is dropped, the clock goes on */
			size_t n = a->txcur < a->psamp ? a->txcur : a->psamp;

			a->txrd = (a->txrd + n) % a->txcap;
			a->txcur -= n;
			ts = a->ts;
			a->ts += a->ts_step;
			telev = true;
		}
	}

	if (telev) {
		elk.unlock();
		return telev_cycle(a, ts);
	}

	{
		std::lock_guard<std::mutex> tlk(a->tx_mtx);

		if (!a->tx_primed) {
			if (a->txcur < (size_t)a->psamp * a->cfg.tx_prime)
				return ENODATA;
			a->tx_primed = true;
		}

		if (a->txcur < a->psamp) {
			/* source late: keep the clock running */
			a->ts += a->ts_step;
			a->tx_primed = false;
			return ENODATA;
		}

		ring16_get(a->txv, a->txcap, a->txrd, a->encin, a->psamp);
		a->txrd = (a->txrd + a->psamp) % a->txcap;
		a->txcur -= a->psamp;
	}

	{
		if (!a->ac_tx || !a->ac_tx->ench)
			return ENODATA;

		size_t len = ENC_BUF;
		bool m = false;
		mb->pos = mb->end = RTP_HEADER_SIZE;
		err = a->ac_tx->ench(a->enc, &m, mb->buf + RTP_HEADER_SIZE,
				     &len, AUFMT_S16LE, a->encin, a->psamp);
		ts = a->ts;
		a->ts += a->ts_step;
		if (err)
			return err;
		if (!len)
			return ENODATA;
		mb->end = RTP_HEADER_SIZE + len;
		pt = (uint8_t)a->pt_tx;
		marker = a->marker || m;
		a->marker = false;
	}
	elk.unlock();

	if (a->tap_st && a->tap->tx_rtp)
		a->tap->tx_rtp(a->tap_st, pt, ts, marker, mbuf_buf(mb),
			       mbuf_get_left(mb));

	return stream_send(a->strm, marker, pt, ts, mb);
}


/**
 * The stream's RTP handler (core thread)
 */
void audio_rtp_handler(const struct rtp_header *hdr, struct mbuf *mb,
		       unsigned lost, bool restart, void *arg)
{
	struct audio *a = (struct audio *)arg;

	if (!a || !a->rx)
		return;

	if (restart)
		aurecv_jbuf_reset(a->rx);

	if (a->tap_st && a->tap->rx_rtp)
		a->tap->rx_rtp(a->tap_st, hdr, mb ? mbuf_buf(mb) : NULL,
			       mb ? mbuf_get_left(mb) : 0);

	if (a->telev_pt_rx >= 0 && hdr->pt == a->telev_pt_rx && mb) {
		int event = 0;
		bool end = false;
		int err;
		{
			std::lock_guard<std::mutex> tlk(a->tx_mtx);
			err = telev_recv(a->telev, mb, &event, &end);
		}
		if (!err && a->televh)
			a->televh(event, end, a->arg);
		return;
	}

	(void)aurecv_receive(a->rx, hdr, mb, lost);
}


void audio_rtcp_handler(struct rtcp_msg *msg, void *arg)
{
	struct audio *a = (struct audio *)arg;

	if (a && a->tap_st && a->tap->rtcp)
		a->tap->rtcp(a->tap_st, msg);
}


/** The peer's fmtp of the transmit codec (core thread), "" for none */
const char *audio_fmtp_tx(const struct audio *a)
{
	return a ? a->fmtp_tx : NULL;
}


const struct EchoHook *audio_echo_table(const struct audio *a)
{
	return a ? a->echo : NULL;
}


void *audio_echo_state(const struct audio *a)
{
	return a ? a->echo_st : NULL;
}


void *audio_tap_state(const struct audio *a)
{
	return a ? a->tap_st : NULL;
}


const struct AudioTapHook *audio_tap_table(const struct audio *a)
{
	return a ? a->tap : NULL;
}


void *audio_rx_engine(const struct audio *a)
{
	return a ? aurecv_engine(a->rx) : NULL;
}


void audio_take_rx_stats(const struct audio *a, struct RecvJitterStats *st)
{
	if (!st)
		return;
	if (!a) {
		memset(st, 0, sizeof(*st));
		return;
	}
	aurecv_take_stats(a->rx, st);
}


uint64_t audio_rx_buffer_ms(const struct audio *a)
{
	return a ? aurecv_latency_ms(a->rx) : 0;
}


uint64_t audio_tx_buffer_ms(struct audio *a)
{
	if (!a)
		return 0;

	std::lock_guard<std::mutex> tlk(a->tx_mtx);
	const uint64_t bpp = (uint64_t)a->psamp * 2;
	if (!bpp)
		return 0;
	return (uint64_t)a->cfg.ptime * a->txcur * 2 / bpp;
}


struct stream *audio_strm(const struct audio *a)
{
	return a ? a->strm : NULL;
}


struct aurecv *audio_rx(const struct audio *a)
{
	return a ? a->rx : NULL;
}


const struct aucodec *audio_codec_tx(const struct audio *a)
{
	return a ? a->ac_tx : NULL;
}


uint64_t audio_tx_overruns(const struct audio *a)
{
	return a ? a->tx_overruns : 0;
}


/**
 * The packet jitter buffer's figures of the call
 *
 * @return 0, or ENOENT when the call plays without one
 */
int audio_jb_stats(const struct audio *a, struct aurecv_jb_stats *st)
{
	if (!a) {
		if (st)
			memset(st, 0, sizeof(*st));
		return ENOENT;
	}
	return aurecv_jb_stats(a->rx, st);
}
