/**
 * @file quality.cpp  Quality control of established Opus calls
 *
 * Loss in both directions comes from the RTCP counters of the last second,
 * is smoothed (up fast, down slowly) and decides the expected loss given
 * to the encoder and whether deep redundancy (DRED) is worth its bits.
 */
#include <string.h>
#include <re.h>
#include "audio/aucodec.h"
#include "core_int.h"
#include "quality.h"

enum {
	TICK_MS = 1000,
	MIN_PACKETS = 10,       /* fewer between two reports: no loss */
	DRED_MS = 500,
	DRED_MIN_BITRATE = 40000,
	DRED_OFF_TICKS = 20,    /* ticks below 2 % before DRED goes off */
	LOSS_LOW = 10,          /* expected loss [%] */
	LOSS_HIGH = 20,
};

/** Per-call state, keyed by the call id */
struct qcall {
	struct le le;
	char *id;
	uint32_t tx_packets, rx_packets;  /* last RTCP counters seen */
	int32_t tx_lost, rx_lost;
	double loss;                      /* smoothed, 0..1 */
	double tx_loss, rx_loss;          /* last tick's, 0..1 */
	uint32_t bitrate;                 /* in force [bit/s] */
	int exp_loss;                     /* sent [%], -1 = never */
	int dred_ms;                      /* sent [ms], -1 = never */
	unsigned low_ticks;
	bool applied;
};

static struct {
	struct tmr tmr;
	struct list calls;
	bool adaptive;
	bool dred_allowed;
	uint32_t bitrate;
	const struct quality_src *src;
} q;

extern const struct quality_src quality_ua_src;


static void qcall_destructor(void *arg)
{
	struct qcall *qc = (struct qcall *)arg;

	list_unlink(&qc->le);
	mem_deref(qc->id);
}


static const struct quality_src *src(void)
{
	return q.src ? q.src : &quality_ua_src;
}


static struct qcall *find(const char *id)
{
	for (struct le *le = list_head(&q.calls); le; le = le->next) {
		struct qcall *qc = (struct qcall *)le->data;
		if (!str_cmp(qc->id, id))
			return qc;
	}
	return NULL;
}


/* Share of packets lost between two reports, 0 with too few packets */
static double period_loss(uint32_t packets, uint32_t last_packets,
			  int32_t lost, int32_t last_lost)
{
	uint32_t d = packets - last_packets;
	int64_t l = (int64_t)lost - last_lost;

	if (d < MIN_PACKETS || l <= 0)
		return 0;
	return (double)l / ((double)d + (double)l);
}


static int dred_decision(struct qcall *qc)
{
	const int e = qc->dred_ms;
	const bool rich = qc->bitrate >= DRED_MIN_BITRATE;

	if (q.dred_allowed && qc->loss >= 0.05 && rich) {
		qc->low_ticks = 0;
		return DRED_MS;
	}
	if (e > 0 && qc->loss < 0.02) {
		if (++qc->low_ticks >= DRED_OFF_TICKS)
			return 0;
		return rich ? e : 0;
	}
	return e > 0 && rich ? e : 0;
}


static void emit(const struct qcall *qc, const struct quality_sample *s)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "call.quality"))
		return;

	err  = odict_entry_add(ev, "call", ODICT_STRING, qc->id);
	err |= odict_entry_add(ev, "loss_pct", ODICT_DOUBLE, qc->loss * 100);
	err |= odict_entry_add(ev, "tx_loss_pct", ODICT_DOUBLE,
			       qc->tx_loss * 100);
	err |= odict_entry_add(ev, "rx_loss_pct", ODICT_DOUBLE,
			       qc->rx_loss * 100);
	if (s->has_stats) {
		err |= odict_entry_add(ev, "rtt_ms", ODICT_INT,
				       (int64_t)(s->rtt_us / 1000));
		err |= odict_entry_add(ev, "rx_jitter_ms", ODICT_INT,
				       (int64_t)(s->rx_jitter_us / 1000));
	}
	err |= odict_entry_add(ev, "bitrate", ODICT_INT, (int64_t)qc->bitrate);
	err |= odict_entry_add(ev, "expected_loss_pct", ODICT_INT,
			       (int64_t)qc->exp_loss);
	err |= odict_entry_add(ev, "dred_ms", ODICT_INT, (int64_t)qc->dred_ms);
	if (err) {
		mem_deref(ev);
		return;
	}
	core_event_emit(ev);
}


/**
 * Adapt one call's encoder to the loss of the last second
 *
 * @param call  Call (as the call source names it)
 */
void quality_update_call(void *call)
{
	struct quality_sample s;
	struct qcall *qc;

	memset(&s, 0, sizeof(s));
	if (src()->sample(call, &s) || !s.opus || !s.id)
		return;

	qc = find(s.id);
	if (!qc) {
		qc = (struct qcall *)mem_zalloc(sizeof(*qc), qcall_destructor);
		if (!qc || str_dup(&qc->id, s.id)) {
			mem_deref(qc);
			return;
		}
		qc->exp_loss = -1;
		qc->dred_ms = -1;
		list_append(&q.calls, &qc->le, qc);
	}

	if (s.has_stats) {
		qc->tx_loss = period_loss(s.tx_packets, qc->tx_packets,
					  s.tx_lost, qc->tx_lost);
		qc->rx_loss = period_loss(s.rx_packets, qc->rx_packets,
					  s.rx_lost, qc->rx_lost);
		qc->tx_packets = s.tx_packets;
		qc->tx_lost = s.tx_lost;
		qc->rx_packets = s.rx_packets;
		qc->rx_lost = s.rx_lost;
	}

	/* loss on what we receive counts half: our own redundancy does not
	   repair it, it only hints that the path back is as poor */
	double a = qc->rx_loss * 0.5;
	if (qc->tx_loss > a)
		a = qc->tx_loss;
	if (qc->loss < a)
		qc->loss = 0.5 * qc->loss + 0.5 * a;
	else
		qc->loss = 0.9 * qc->loss + 0.1 * a;

	qc->bitrate = q.bitrate;
	if (s.peer_max_bitrate && s.peer_max_bitrate < qc->bitrate)
		qc->bitrate = s.peer_max_bitrate;

	const int dred = dred_decision(qc);
	const int exp_loss = qc->loss >= 0.03 ? LOSS_HIGH : LOSS_LOW;

	if (qc->applied && exp_loss == qc->exp_loss && dred == qc->dred_ms)
		return;

	struct EncoderParams prm = {(int32_t)qc->bitrate, exp_loss, dred};
	if (src()->apply(call, &prm))
		return;   /* the next tick tries again */

	qc->exp_loss = exp_loss;
	qc->dred_ms = dred;
	qc->applied = true;
	emit(qc, &s);
}


static void update_h(void *call, void *arg)
{
	(void)arg;
	quality_update_call(call);
}


/**
 * The 1 s tick: forget ended calls, adapt every running one
 *
 * @param arg  Unused
 */
void quality_tick(void *arg)
{
	struct le *le = list_head(&q.calls);
	(void)arg;

	while (le) {
		struct qcall *qc = (struct qcall *)le->data;
		le = le->next;
		if (!src()->exists(qc->id))
			mem_deref(qc);
	}

	src()->foreach(update_h, NULL);

	if (q.adaptive)
		tmr_start(&q.tmr, TICK_MS, quality_tick, NULL);
}


/**
 * Start quality control
 *
 * @param adaptive      False: quality control does nothing
 * @param dred_allowed  Deep redundancy may be switched on
 * @param bitrate       Configured Opus bitrate [bit/s]
 *
 * @return 0
 */
int quality_init(bool adaptive, bool dred_allowed, uint32_t bitrate)
{
	tmr_init(&q.tmr);
	list_init(&q.calls);
	q.adaptive = adaptive;
	q.dred_allowed = dred_allowed;
	q.bitrate = bitrate;

	if (adaptive)
		tmr_start(&q.tmr, TICK_MS, quality_tick, NULL);
	return 0;
}


void quality_close(void)
{
	tmr_cancel(&q.tmr);
	list_flush(&q.calls);
	q.adaptive = false;
}


bool quality_active(void)
{
	return tmr_isrunning(&q.tmr);
}


void quality_set_src(const struct quality_src *s)
{
	q.src = s;
}


/**
 * The peer's maximum average bitrate in an fmtp text
 *
 * @param fmtp  Format parameters, or NULL
 *
 * @return [bit/s], 0 when the parameter is missing
 */
uint32_t quality_fmtp_max_bitrate(const char *fmtp)
{
	struct pl v;

	if (!str_isset(fmtp))
		return 0;
	if (re_regex(fmtp, strlen(fmtp), "maxaveragebitrate=[0-9]+", &v))
		return 0;
	return pl_u32(&v);
}
