/**
 * @file callstats.cpp  The SIP trace (file and "sip.trace" events) and
 *                      "call.stats" for every established call
 */
#include <string.h>
#include <math.h>
#include "baresip.h"
#include "audio/audio.h"
#include "neteq/rxengine.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "menc/menc.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "runtime/logfile.h"
#include "accounts/failover.h"
#include "callrec/callrec.h"
#include "callctl.h"
#include "mos.h"
#include "echo/echo.h"


static bool trace_events;


static void trace_handler(bool tx, enum sip_transp tp, const struct sa *src,
			  const struct sa *dst, const uint8_t *pkt, size_t len,
			  void *arg)
{
	char s[64], d[64];
	char *msg = NULL;
	(void)arg;

	(void)re_snprintf(s, sizeof(s), "%J", src);
	(void)re_snprintf(d, sizeof(d), "%J", dst);
	callrec_sip_message(tx, (const char *)pkt, len);
	if (!trace_events && !sip_trace_file_active())
		return;
	if (re_sdprintf(&msg, "%b", pkt, len))
		return;

	if (sip_trace_file_active())
		sip_trace_file_write(tx, sip_transp_name(tp), s, d, msg);

	if (trace_events) {
		struct odict *ev = NULL;
		char *red = NULL;
		int err;

		/* the events carry what the trace file would: digest answers
		   and SDES keys never leave the core in the clear */
		if (!log_redact(&red, msg) &&
		    !core_event_new(&ev, "sip.trace")) {
			err  = odict_entry_add(ev, "dir", ODICT_STRING,
					       tx ? "tx" : "rx");
			err |= odict_entry_add(ev, "transport", ODICT_STRING,
					       sip_transp_name(tp));
			err |= odict_entry_add(ev, "src", ODICT_STRING, s);
			err |= odict_entry_add(ev, "dst", ODICT_STRING, d);
			err |= odict_entry_add(ev, "msg", ODICT_STRING, red);
			if (err)
				mem_deref(ev);
			else
				core_event_emit(ev);
		}
		mem_deref(red);
	}

	mem_deref(msg);
}


/** Install the SIP stack's trace handler exactly when someone needs it */
void sip_trace_update(void)
{
	bool on = trace_events || sip_trace_file_active() ||
		callrec_enabled() || failover_active();

	uag_set_trace_handler(on ? trace_handler : NULL);
}


/**
 * Be told when server failover or the call recorder may start needing SIP
 * messages (an account tracked, recording started or switched on again)
 *
 * @param on  true from call control's start, false at its close
 */
void sip_trace_watch(bool on)
{
	failover_set_change_handler(on ? sip_trace_update : NULL);
	callrec_set_change_handler(on ? sip_trace_update : NULL);
}


void sip_trace_events(bool on)
{
	trace_events = on;
	sip_trace_update();
}


/* "sip.trace" {enable (default true), file} */
int cmd_sip_trace(struct CommandContext *ctx)
{
	const struct odict_entry *e = odict_lookup(ctx->params, "enable");
	const char *file = odict_string(ctx->params, "file");
	bool enable = true;
	int err;

	if (e && e->type == ODICT_BOOL)
		enable = e->u.boolean;

	err = sip_trace_file(enable && str_isset(file) ? file : NULL);
	if (err) {
		ctx->code = "cannot_open";
		return err;
	}

	sip_trace_events(enable && !str_isset(file));

	return 0;
}


/* One decimal (or two): add 0.5 to the scaled value and cut */
static double round_to(double v, double scale)
{
	return floor(v * scale + 0.5) / scale;
}


static double kbps(uint64_t bytes, uint32_t secs)
{
	double v = secs ? (double)bytes * 8 / 1000 / secs : 0;

	return isfinite(v) ? round_to(v, 10) : 0;
}


/**
 * Add the statistics members of a call's audio stream
 *
 * @param o     Event object
 * @param call  Call
 *
 * @return 0, ENOENT without audio stream, or errorcode
 */
/* "srtp": the packet counters of a secure call's media encryption */
static int add_srtp(struct odict *o, const struct call *call)
{
	struct menc_stats ms;
	struct odict *srtp = NULL;
	int err;

	call_menc_stats(call, &ms);

	err = odict_alloc(&srtp, 8);
	if (err)
		return err;

	err |= odict_entry_add(srtp, "tx_protected", ODICT_INT,
			       (int64_t)ms.tx_protected);
	err |= odict_entry_add(srtp, "rx_unprotected", ODICT_INT,
			       (int64_t)ms.rx_unprotected);
	err |= odict_entry_add(srtp, "rx_auth_fail", ODICT_INT,
			       (int64_t)ms.rx_auth_fail);
	err |= odict_entry_add(srtp, "rx_dropped", ODICT_INT,
			       (int64_t)ms.rx_dropped);
	if (!err)
		err = odict_entry_add(o, "srtp", ODICT_OBJECT, srtp);

	mem_deref(srtp);
	return err;
}


int call_stats_json(struct odict *o, const struct call *call)
{
	struct audio *a = call_audio(call);
	struct stream *s = audio_strm(a);
	const struct aucodec *ac = audio_codec_tx(a);
	struct stream_stats st;
	uint32_t dur = call_duration(call);
	char buf[64];
	int err = 0;

	if (!a || !s)
		return ENOENT;

	stream_stats_get(s, &st);

	if (ac) {
		(void)re_snprintf(buf, sizeof(buf), "%s/%u/%u", ac->name,
				  ac->srate ? ac->srate : ac->crate,
				  ac->ch ? ac->ch : ac->pch);
		err |= odict_entry_add(o, "codec", ODICT_STRING, buf);
	}
	err |= odict_entry_add(o, "secure", ODICT_BOOL,
			       call_is_secure(call));
	if (call_is_secure(call))
		err |= add_srtp(o, call);
	err |= odict_entry_add(o, "tx_packets", ODICT_INT,
			       (int64_t)st.tx_packets);
	err |= odict_entry_add(o, "rx_packets", ODICT_INT,
			       (int64_t)st.rx_packets);
	if (stream_rx_foreign(s))
		err |= odict_entry_add(o, "rx_foreign", ODICT_INT,
				       (int64_t)stream_rx_foreign(s));
	err |= odict_entry_add(o, "tx_kbps", ODICT_DOUBLE,
			       kbps(st.tx_bytes, dur ? dur : 1));
	err |= odict_entry_add(o, "rx_kbps", ODICT_DOUBLE,
			       kbps(st.rx_bytes, dur ? dur : 1));

	if (st.rtcp_received || st.rtcp_sent) {
		int32_t lost = st.rx_lost > 0 ? st.rx_lost : 0;
		double loss = lost && st.rx_packets
			? (double)lost * 100 / (st.rx_packets + lost) : 0;

		err |= odict_entry_add(o, "rx_lost", ODICT_INT,
				       (int64_t)st.rx_lost);
		err |= odict_entry_add(o, "rx_jitter_ms", ODICT_INT,
				       (int64_t)(st.rx_jitter_us / 1000));
		err |= odict_entry_add(o, "tx_lost", ODICT_INT,
				       (int64_t)st.tx_lost);
		err |= odict_entry_add(o, "rtt_ms", ODICT_INT,
				       (int64_t)(st.rtt_us / 1000));
		err |= odict_entry_add(o, "loss_pct", ODICT_DOUBLE,
				       round_to(loss, 10));
		err |= odict_entry_add(o, "mos", ODICT_DOUBLE,
				       round_to(diag_mos_estimate(
					       st.rtt_us / 1000.0,
					       st.rx_jitter_us / 1000.0, loss,
					       ac ? ac->name : NULL, NULL),
						100));
	}

	(void)re_snprintf(buf, sizeof(buf), "%J", stream_local(s));
	err |= odict_entry_add(o, "local_addr", ODICT_STRING, buf);
	if (call_media_raddr(call)) {
		(void)re_snprintf(buf, sizeof(buf), "%J",
				  call_media_raddr(call));
		err |= odict_entry_add(o, "remote_addr", ODICT_STRING, buf);
	}
	err |= odict_entry_add(o, "tx_buffer_ms", ODICT_INT,
			       (int64_t)audio_tx_buffer_ms(a));
	err |= odict_entry_add(o, "rx_buffer_ms", ODICT_INT,
			       (int64_t)audio_rx_buffer_ms(a));

	/* a call that plays through the NetEq buffer shows its figures in
	 * place of the receiver's own buffer's */
	struct aurecv_jb_stats jb;
	if (rxengine_stats(a, o) && 0 == audio_jb_stats(a, &jb)) {
		err |= odict_entry_add(o, "jb_delay_ms", ODICT_INT,
				       (int64_t)jb.delay_ms);
		err |= odict_entry_add(o, "jb_packets", ODICT_INT,
				       (int64_t)jb.packets);
		err |= odict_entry_add(o, "jb_late", ODICT_INT,
				       (int64_t)jb.late);
		err |= odict_entry_add(o, "jb_lost", ODICT_INT,
				       (int64_t)jb.lost);
		err |= odict_entry_add(o, "jb_overflow", ODICT_INT,
				       (int64_t)jb.overflow);
		err |= odict_entry_add(o, "jb_underruns", ODICT_INT,
				       (int64_t)jb.underruns);
	}

	/* only calls with an echo instance carry "echo" */
	(void)echo_stats(a, o);

	return err ? ENOMEM : 0;
}


/* Every 10 s of call time: where the delay of the call sits */
static void delay_line(struct call *call)
{
	struct audio *a = call_audio(call);
	struct stream *s = audio_strm(a);
	struct RecvJitterStats rx;
	struct stream_stats st;
	struct aurecv_jb_stats jb;
	char jbtxt[64] = "off";

	if (!a || !s)
		return;

	if (0 == audio_jb_stats(a, &jb))
		(void)re_snprintf(jbtxt, sizeof(jbtxt),
				  "%u ms (%u pkts), late %u", jb.delay_ms,
				  jb.packets, jb.late);

	memset(&rx, 0, sizeof(rx));
	stream_stats_get(s, &st);
	audio_take_rx_stats(a, &rx);
	if (!st.rtcp_received && !st.rtcp_sent)
		memset(&st, 0, sizeof(st));

	info("delay: %s mic %llu ms | net gap max %u ms, jitter %u ms, "
	     "lost %d, rtt %u ms | jbuf %s | play %llu ms (%u-%u, %u underruns "
	     "%u ms, caught up %u ms)\n", call_id(call),
	     (unsigned long long)audio_tx_buffer_ms(a),
	     stream_take_rx_gap_ms(s), st.rx_jitter_us / 1000, st.rx_lost,
	     st.rtt_us / 1000, jbtxt,
	     (unsigned long long)audio_rx_buffer_ms(a), rx.min_ms, rx.max_ms,
	     rx.underruns, rx.underrun_ms, rx.caught_up_ms);
}


static void stats_emit(struct call *call)
{
	struct odict *ev = NULL;
	int err;

	if (call_state(call) != CALL_STATE_ESTABLISHED)
		return;
	if (core_event_new(&ev, "call.stats"))
		return;

	err  = odict_entry_add(ev, "call", ODICT_STRING, call_id(call));
	err |= odict_entry_add(ev, "duration", ODICT_INT,
			       (int64_t)call_duration(call));
	if (!err)
		err = call_stats_json(ev, call);
	if (err) {
		mem_deref(ev);
		return;
	}

	if (call_duration(call) % 10 == 0)
		delay_line(call);

	callrec_call_stats(call, ev);
	core_event_emit(ev);
}


/** "call.stats" for every established call; run by the stats timer */
void call_stats_all(void)
{
	for (struct le *le = list_head(call_list()); le; le = le->next)
		stats_emit((struct call *)le->data);
}
