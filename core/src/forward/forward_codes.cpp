/**
 * @file forward_codes.cpp  Call forwarding by feature codes: short hidden
 *                          calls, one after the other
 *
 * States: idle -> dialling (a code call is placed; every call event while
 * it is placed belongs to it) -> code call up (at most 8 s, then hung up
 * without an end tone) -> 200 ms pause -> the next code, or idle.
 */
#include <string.h>
#include <string>
#include <deque>
#include "baresip.h"
#include "audio/audio.h"
#include "audio/endtone.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "runtime/timescale.h"
#include "accounts/account.h"
#include "forward_int.h"


enum {
	CODE_CALL_MS = 8000,   /* longest a code call stays up [ms] */
	CODE_PAUSE_MS = 200,   /* between two code calls [ms]        */
};

struct FeatureCode {
	struct ua *ua;
	std::string text;
};

static struct {
	std::deque<FeatureCode> *queue;
	struct call *cur;
	char cur_id[64];
	bool connecting;
	struct tmr tmr;
} fc;


static void next_code(void);


static void pause_over(void *arg)
{
	(void)arg;
	next_code();
}


static void code_timeout(void *arg)
{
	(void)arg;

	if (!fc.cur || !uag_call_find(fc.cur_id))
		return;

	endtone_suppress(fc.cur_id);
	ua_hangup(call_get_ua(fc.cur), fc.cur, 0, NULL);
}


/* The first code of the queue: complete it into a SIP URI with the line's
 * account and connect it */
static void next_code(void)
{
	fc.cur = NULL;
	fc.cur_id[0] = '\0';
	tmr_cancel(&fc.tmr);

	while (fc.queue && !fc.queue->empty()) {
		FeatureCode code = fc.queue->front();
		struct call *call = NULL;
		char *uri = NULL;
		struct pl pl;
		int err;

		fc.queue->pop_front();

		/* the line went meanwhile */
		if (!account_id(code.ua))
			continue;

		pl_set_str(&pl, code.text.c_str());
		err = account_uri_complete_strdup(ua_account(code.ua), &uri,
						  &pl);
		if (!err) {
			fc.connecting = true;
			err = ua_connect(code.ua, &call, NULL, uri, 0);
			fc.connecting = false;
		}
		mem_deref(uri);
		if (err) {
			warning("forward: feature code call failed (%m)\n",
				err);
			continue;
		}

		fc.cur = call;
		str_ncpy(fc.cur_id, call_id(call), sizeof(fc.cur_id));
		tmr_start(&fc.tmr, timescale_ms(CODE_CALL_MS), code_timeout,
			  NULL);
		return;
	}
}


/**
 * Queue the two codes of a state and start dialling
 *
 * @param ua  The line
 * @param st  The state to set
 *
 * @return 0 if success, otherwise errorcode
 */
int forward_codes_start(struct ua *ua, const struct fwd_state *st)
{
	const char *first, *second;
	char buf[64];

	if (!ua || !st || !fc.queue)
		return EINVAL;

	/* "%23" is "#" in a URI */
	if (!strcmp(st->mode, "off")) {
		first = "**100%23";
		second = "**102%23";
		buf[0] = '\0';
	}
	else if (!strcmp(st->mode, "internal")) {
		first = "**100%23";
		second = "**102%23";
	}
	else {
		first = "**102%23";
		second = st->confirm ? "**101%23" : "**100%23";
	}
	(void)re_snprintf(buf, sizeof(buf), "%s%s", second,
			  strcmp(st->mode, "off") ? st->to : "");

	try {
		fc.queue->push_back({ua, first});
		fc.queue->push_back({ua, buf});
	}
	catch (...) {
		fc.queue->clear();
		return ENOMEM;
	}

	return 0;
}


/** Codes are queued, or a code call is up */
bool forward_codes_busy(void)
{
	return fc.cur || fc.connecting || (fc.queue && !fc.queue->empty());
}


/** Start dialling the queued codes (after the state was shown) */
void forward_codes_next(void)
{
	if (!fc.cur)
		next_code();
}


/**
 * Whether a call belongs to the feature codes: the code call, and any call
 * while one is being placed
 *
 * @param call  Call
 *
 * @return true when it does
 */
bool forward_call_hidden(const struct call *call)
{
	if (!call)
		return false;

	return fc.connecting || (fc.cur && call == fc.cur &&
				 !str_cmp(call_id(call), fc.cur_id));
}


/* Events of the code call: silent once up, the next code after its end */
void forward_codes_event(enum bevent_ev ev, struct call *call)
{
	if (!fc.cur || call != fc.cur)
		return;

	if (ev == BEVENT_CALL_ESTABLISHED) {
		struct audio *a = call_audio(call);

		audio_set_sending(a, false);
		audio_stop(a);
	}
	else if (ev == BEVENT_CALL_CLOSED) {
		fc.cur = NULL;
		fc.cur_id[0] = '\0';
		tmr_start(&fc.tmr, timescale_ms(CODE_PAUSE_MS), pause_over,
			  NULL);
	}
}


int forward_codes_init(void)
{
	tmr_init(&fc.tmr);
	fc.cur = NULL;
	fc.cur_id[0] = '\0';
	fc.connecting = false;
	fc.queue = new (std::nothrow) std::deque<FeatureCode>();

	return fc.queue ? 0 : ENOMEM;
}


void forward_codes_close(void)
{
	tmr_cancel(&fc.tmr);
	fc.cur = NULL;
	fc.cur_id[0] = '\0';
	delete fc.queue;
	fc.queue = NULL;
}
