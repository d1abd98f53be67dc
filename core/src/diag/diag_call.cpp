/**
 * @file diag_call.cpp  The test call: a call from a line to a target with
 *                      a 1000 Hz tone as its source and live figures
 *
 * At most one runs. It reports "diag.call_test" {phase "calling"} when
 * placed, {phase "running", figures} when established and then every
 * second, and ends with one "diag.result": ok with phase "done" after its
 * time or a stop, "call_failed" when the call closed before. Its end never
 * plays the end-of-call tone.
 */
#include <math.h>
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "audio/audio.h"
#include "core_int.h"
#include "accounts/account.h"
#include "calls/callctl.h"
#include "diag/diag_int.h"


// Runs one test call, from dialling to its single result. The state is in tc, where a set call
// pointer means that a test is running. diag_cmd_call_test dials and fills it, diag_call_event
// follows that call, and tick reports until the time is up. The test ends through finish (time or
// stop) or closed (the call ended first), and both use forget to make room for the next one.
enum {
	CALL_SECONDS_DEFAULT = 10,
	CALL_SECONDS_MIN = 3,
	CALL_SECONDS_MAX = 60,
	CALL_TICK = 1000,          /* [ms] */
	CALL_ID_MAX = 127,
	CODEC_MAX = 31,
};

static struct {
	struct call *call;
	char id[CALL_ID_MAX + 1];
	char tag[DIAG_TAG_LEN];
	uint32_t seconds;
	// When set, the call keeps its normal source instead of the tone.
	bool voice;
	bool established;
	// Taken when the call is established, so ringing does not use up the test's time.
	uint64_t started;          /* [ms] monotonic */
	struct tmr tmr;
} tc;


uint32_t diag_call_seconds(int64_t seconds, bool given)
{
	// The flag tells a missing value from a given 0: missing gives 10, while 0 gives the minimum
	// of 3. Above the range, 75 gives 60.
	if (!given)
		return CALL_SECONDS_DEFAULT;
	if (seconds <= 2)
		return CALL_SECONDS_MIN;
	if (seconds > CALL_SECONDS_MAX)
		return CALL_SECONDS_MAX;

	return (uint32_t)seconds;
}


static double round1(double v)
{
	// One decimal, halves away from zero: 2.34 becomes 2.3.
	return (double)llround(v * 10) / 10;
}


/* The call's figures, while it has audio */
static int figures_add(struct odict *o)
{
	struct audio *a = call_audio(tc.call);
	struct stream *s = audio_strm(a);
	const struct aucodec *ac = audio_codec_tx(a);
	struct stream_stats st;
	char codec[CODEC_MAX + 1] = "";
	double rx_loss = 0, tx_loss = 0, loss, jitter, rtt;
	int err;

	// Not an error: before the call is established the event simply goes out without figures.
	if (!tc.established || !a || !s)
		return 0;

	stream_stats_get(s, &st);
	if (ac)
		str_ncpy(codec, ac->name, sizeof(codec));

	// The loss is a share of the packets expected, lost plus received: 5 lost and 95 received give
	// 5 %. The conditions keep out a negative count and a division by zero.
	if (st.rx_lost > 0 && st.rx_lost + (int64_t)st.rx_packets > 0)
		rx_loss = st.rx_lost * 100.0 /
			(st.rx_lost + (double)st.rx_packets);
	if (st.tx_lost > 0 && st.tx_packets > 0)
		tx_loss = st.tx_lost * 100.0 / st.tx_packets;
	// The worse direction counts. The values are rounded before diag_mos_add, so the score rests
	// on the same numbers as the event shows.
	loss = round1(rx_loss > tx_loss ? rx_loss : tx_loss);
	jitter = round1(st.rx_jitter_us / 1000.0);
	rtt = (double)llround(st.rtt_us / 1000.0);

	err  = odict_entry_add(o, "seconds", ODICT_INT,
			       (int64_t)((tmr_jiffies() - tc.started) / 1000));
	err |= odict_entry_add(o, "codec", ODICT_STRING, codec);
	err |= odict_entry_add(o, "rx_packets", ODICT_INT,
			       (int64_t)st.rx_packets);
	err |= odict_entry_add(o, "loss_pct", ODICT_DOUBLE, loss);
	err |= odict_entry_add(o, "jitter_ms", ODICT_DOUBLE, jitter);
	err |= odict_entry_add(o, "rtt_ms", ODICT_INT, (int64_t)rtt);
	err |= diag_mos_add(o, rtt, jitter, loss, codec);

	return err;
}


static void phase_emit(const char *phase)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "diag.call_test"))
		return;

	err  = odict_entry_add(ev, "tag", ODICT_STRING, tc.tag);
	err |= odict_entry_add(ev, "phase", ODICT_STRING, phase);
	err |= figures_add(ev);
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


// Releases no reference and does not hang up. From here on diag_call_event ignores the call and a
// new test may start.
static void forget(void)
{
	tmr_cancel(&tc.tmr);
	tc.call = NULL;
	tc.id[0] = '\0';
	tc.established = false;
}


/* The time is up or a stop came: report, hang up, forget */
static void finish(void)
{
	// Kept aside, since forget() clears the pointer before the call is hung up.
	struct call *call = tc.call;
	struct odict *ev = NULL;
	int err;

	tmr_cancel(&tc.tmr);

	if (!core_event_new(&ev, "diag.result")) {
		err  = odict_entry_add(ev, "test", ODICT_STRING, "call_test");
		err |= odict_entry_add(ev, "tag", ODICT_STRING, tc.tag);
		err |= odict_entry_add(ev, "ok", ODICT_BOOL, true);
		err |= odict_entry_add(ev, "phase", ODICT_STRING, "done");
		// Must come before forget(), which clears the call and the flag the figures depend on. A
		// stop while still ringing reports "done" without them.
		err |= figures_add(ev);
		if (err)
			mem_deref(ev);
		else
			core_event_emit(ev);
	}

	// Before the hang-up, so that a close event for this call finds no running test and adds no
	// second result.
	forget();
	endtone_suppress(call_id(call));
	ua_hangup(call_get_ua(call), call, 0, NULL);
}


static void tick(void *arg)
{
	(void)arg;

	// Whole seconds: with a limit of 10, 9999 ms count as 9 and the test goes on.
	if ((tmr_jiffies() - tc.started) / 1000 >= tc.seconds) {
		finish();
		return;
	}

	phase_emit("running");
	// The timer fires once per start, so each tick rearms it; the path that finishes does not.
	tmr_start(&tc.tmr, CALL_TICK, tick, NULL);
}


static void established(void)
{
	// Set before phase_emit(), which adds figures only to an established call.
	tc.established = true;
	tc.started = tmr_jiffies();

	if (!tc.voice) {
		int err = audio_set_source(call_audio(tc.call), "ausine",
					   "1000");
		// The test goes on without the tone, as the network figures do not depend on it.
		if (err)
			warning("diag: test call tone source (%m)\n", err);
	}

	phase_emit("running");
	tmr_start(&tc.tmr, CALL_TICK, tick, NULL);
}


static void closed(struct bevent *event)
{
	const char *text = bevent_get_text(event);
	struct odict *ev = NULL;
	int err;

	if (!core_event_new(&ev, "diag.result")) {
		err  = odict_entry_add(ev, "test", ODICT_STRING, "call_test");
		err |= odict_entry_add(ev, "tag", ODICT_STRING, tc.tag);
		err |= odict_entry_add(ev, "ok", ODICT_BOOL, false);
		err |= odict_entry_add(ev, "error", ODICT_STRING,
				       "call_failed");
		// Read while tc.call is still set, hence before forget().
		err |= odict_entry_add(ev, "code", ODICT_INT,
				       (int64_t)call_scode(tc.call));
		if (str_isset(text))
			err |= odict_entry_add(ev, "message", ODICT_STRING,
					       text);
		if (err)
			mem_deref(ev);
		else
			core_event_emit(ev);
	}

	forget();
}


void diag_call_event(int ev, struct bevent *event)
{
	struct call *call = bevent_get_call(event);

	// The first check matters for events without a call: their NULL would equal an idle tc.call.
	if (!tc.call || call != tc.call)
		return;

	// A repeated event must not restart the clock or switch the source again.
	if (ev == BEVENT_CALL_ESTABLISHED && !tc.established)
		established();
	else if (ev == BEVENT_CALL_CLOSED)
		closed(event);
}


int diag_cmd_call_test(const struct odict *params, struct odict **resultp,
		       const char **codep)
{
	const char *acc = odict_string(params, "account");
	const char *to = odict_string(params, "to");
	const struct odict_entry *secs = odict_lookup(params, "seconds");
	const struct odict_entry *voice = odict_lookup(params, "voice");
	struct call *call = NULL;
	struct ua *ua;
	int err;

	ua = acc ? account_find_ua(acc) : NULL;
	if (!ua) {
		*codep = "no_account";
		return ENOENT;
	}
	if (!cmd_target_valid(to)) {
		*codep = "invalid";
		return EINVAL;
	}
	// Checked before dialling, as tc has room for one call and a second would overwrite it.
	if (tc.call) {
		*codep = "busy";
		return EBUSY;
	}

	/* placed as a dial is: it takes the focus */
	err = cmd_dial_uri(ua, to, &call, codep);
	if (err)
		return err;

	tc.call = call;
	str_ncpy(tc.id, call_id(call), sizeof(tc.id));
	(void)re_snprintf(tc.tag, sizeof(tc.tag), "t%llu",
			  (unsigned long long)diag_next_tag());
	// Takes whole and fractional numbers, cutting 5.9 to 5; a value of another type counts as
	// missing.
	tc.seconds = diag_call_seconds(
		secs && secs->type == ODICT_INT ? secs->u.integer :
		secs && secs->type == ODICT_DOUBLE ? (int64_t)secs->u.dbl : 0,
		secs && (secs->type == ODICT_INT ||
			 secs->type == ODICT_DOUBLE));
	tc.voice = voice && voice->type == ODICT_BOOL && voice->u.boolean;
	tc.established = false;
	// Already here, not only in finish(), to cover a call that the far end closes.
	endtone_suppress(tc.id);

	err = odict_alloc(resultp, 2);
	if (!err) {
		err  = odict_entry_add(*resultp, "tag", ODICT_STRING, tc.tag);
		err |= odict_entry_add(*resultp, "call", ODICT_STRING, tc.id);
	}
	// The call is already placed, so a failed reply does not fail the command; the events still
	// carry the tag.
	if (err)
		*resultp = (struct odict *)mem_deref(*resultp);

	phase_emit("calling");
	return 0;
}


int diag_cmd_call_test_stop(const struct odict *params,
			    struct odict **resultp, const char **codep)
{
	(void)params;
	(void)resultp;

	if (!tc.call) {
		*codep = "not_running";
		return EINVAL;
	}

	finish();
	return 0;
}


void diag_call_close(void)
{
	// Stops the timer without a result or a hang-up.
	forget();
}
