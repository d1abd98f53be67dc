/**
 * @file call_req.cpp  Calls: the requests a call sends in its dialog
 *                     besides BYE: re-INVITE (hold and resume, with its
 *                     failures), INFO and DTMF, and the OPTIONS that asks
 *                     a silent far end whether it is still there
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/call.h"
#include "sip/call_int.h"


bool call_refresh_allowed(const struct call *call)
{
	return call && call->state == CALL_STATE_ESTABLISHED &&
		!call->reinv_pending && !call->resp2xx;
}


/* Send the re-INVITE with the current local SDP */
int call_reinvite_send(struct call *call)
{
	struct mbuf *desc = NULL;
	int err;

	err = call_menc_offer(call);
	if (!err)
		err = sdp_encode(&desc, call->sdp, true);
	if (err)
		return err;

	call->inv_cseq = ++call->lseq;
	call->req = (struct sip_request *)mem_deref(call->req);
	err = call_dlg_request(call, &call->req, "INVITE", call->inv_cseq,
			  call_invite_resp_handler, "application/sdp", desc);
	if (!err)
		call->reinv_pending = call->reinv_out = true;
	mem_deref(desc);

	return err;
}


/**
 * Re-INVITE with the current local SDP
 *
 * @return 0, EBUSY while another offer/answer runs, or errorcode
 */
int call_reinvite(struct call *call)
{
	if (!call)
		return EINVAL;
	if (!call_refresh_allowed(call))
		return EBUSY;

	call->hold_before = call->hold_local;
	call->reinv_auth = 0;
	/* a new request: a proxy that challenges every INVITE gets its new
	   nonce answered, whatever the INVITE before it was asked */
	digauth_new_attempt(call->auth);

	return call_reinvite_send(call);
}


/**
 * Hold (a=sendonly) or resume (a=sendrecv) through a re-INVITE
 *
 * @param call  Call
 * @param hold  true to hold, false to resume
 *
 * @return 0 if success, EBUSY when a re-INVITE is pending, errorcode
 */
int call_hold(struct call *call, bool hold)
{
	int err;

	if (!call || call->state != CALL_STATE_ESTABLISHED)
		return EINVAL;
	if (!call_refresh_allowed(call))
		return EBUSY;
	if (hold == call->hold_local)
		return 0;

	sdp_media_set_ldir(call->sdpm, hold ? SDP_SENDONLY : SDP_SENDRECV);
	call->hold_local = hold;
	err = call_reinvite(call);
	call->hold_before = !hold;
	if (err) {
		call->hold_local = !hold;
		sdp_media_set_ldir(call->sdpm, hold ? SDP_SENDRECV
				   : SDP_SENDONLY);
	}
	else if (hold) {
		/* the microphone stops now; sending comes back with the
		   answer to the resume */
		audio_set_sending(call->audio, false);
	}

	return err;
}


/* Our re-INVITE failed: the media stay as they were, so does the hold */
void call_reinvite_restore(struct call *call)
{
	if (call->hold_local == call->hold_before)
		return;

	call->hold_local = call->hold_before;
	sdp_media_set_ldir(call->sdpm, call->hold_local ? SDP_SENDONLY
			   : SDP_SENDRECV);
	call_media_direction(call);
}


static void info_resp_handler(int err, const struct sip_msg *msg, void *arg)
{
	struct call *call = (struct call *)arg;

	if (msg && msg->scode < 200)
		return;
	if (call->state == CALL_STATE_TERMINATED)
		return;

	if (msg && (msg->scode == 401 || msg->scode == 407) && call->auth &&
	    call->info_body && !call->info_auth++ &&
	    !digauth_challenge(call->auth, msg)) {
		call->info_body->pos = 0;
		if (!call_dlg_request(call, &call->req2, "INFO", ++call->lseq,
				      info_resp_handler, call->info_ctype,
				      call->info_body))
			return;
	}

	(void)call_dlg_failed(call, err, msg, "INFO");
}


/**
 * Send an INFO in the dialog
 *
 * @param call   Call
 * @param ctype  Content type
 * @param body   Body text
 *
 * @return 0 if success, otherwise errorcode
 */
int call_send_info(struct call *call, const char *ctype, const char *body)
{
	struct mbuf *mb;
	int err;

	if (!call || !ctype || !body)
		return EINVAL;
	if (call->state != CALL_STATE_ESTABLISHED &&
	    call->state != CALL_STATE_EARLY)
		return ENOTCONN;

	mb = mbuf_alloc(128);
	if (!mb)
		return ENOMEM;
	err = mbuf_write_str(mb, body);
	call->req2 = (struct sip_request *)mem_deref(call->req2);
	digauth_new_attempt(call->auth);
	if (!err)
		err = call_dlg_request(call, &call->req2, "INFO", ++call->lseq,
				  info_resp_handler, ctype, mb);

	/* kept to send again when a proxy challenges it */
	mem_deref(call->info_body);
	mem_deref(call->info_ctype);
	call->info_body = err ? (struct mbuf *)mem_deref(mb) : mb;
	call->info_ctype = NULL;
	call->info_auth = 0;
	if (!err)
		err = str_dup(&call->info_ctype, ctype);

	return err;
}


/**
 * Send a DTMF digit: RFC 4733 events when the peer takes them, else an
 * INFO with application/dtmf-relay. CALL_KEYCODE_REL ends the digit.
 *
 * @param call  Call
 * @param key   '0'-'9', '*', '#', 'A'-'D', or CALL_KEYCODE_REL
 *
 * @return 0 if success, otherwise errorcode
 */
int call_send_digit(struct call *call, char key)
{
	char body[48];

	if (!call)
		return EINVAL;

	if (call->telev_pt >= 0 && call->audio)
		return audio_send_digit(call->audio,
					key == CALL_KEYCODE_REL ? 0 : key);

	if (key == CALL_KEYCODE_REL)
		return 0;
	if (!strchr("0123456789*#ABCDabcd", key) || !key)
		return EINVAL;

	(void)re_snprintf(body, sizeof(body), "Signal=%c\r\nDuration=160\r\n",
			  key);
	return call_send_info(call, "application/dtmf-relay", body);
}


/**
 * Set the handler of a call's INFO requests that are no DTMF relay
 *
 * @param call   Call
 * @param infoh  Handler, NULL for none
 * @param arg    Handler argument
 */
void call_set_info_hook(struct call *call, call_info_h *infoh, void *arg)
{
	if (!call)
		return;

	call->infoh = infoh;
	call->info_arg = arg;
}


/**
 * Add a header to every INVITE and INFO the calls send
 *
 * @param name   Header name
 * @param value  Header value
 *
 * @return 0 if success, otherwise errorcode
 */
int call_add_custom_hdr(const char *name, const char *value)
{
	char *x = NULL;
	int err;

	if (!str_isset(name) || !value || strpbrk(name, ":\r\n") ||
	    strpbrk(value, "\r\n"))
		return EINVAL;

	err = re_sdprintf(&x, "%s%s: %s\r\n", callg.xhdr ? callg.xhdr : "", name,
			  value);
	if (err)
		return err;

	mem_deref(callg.xhdr);
	callg.xhdr = x;

	return 0;
}


const char *call_did(const struct call *call)
{
	return call && call->did[0] ? call->did : NULL;
}



/**
 * Remove a header added by call_add_custom_hdr(); calls already allocated
 * keep theirs
 *
 * @param name  Header name (compared without regard to case)
 */
void call_remove_custom_hdr(const char *name)
{
	size_t n = str_len(name);
	char *p;

	if (!n || !callg.xhdr)
		return;

	p = callg.xhdr;
	while (*p) {
		char *eol = strstr(p, "\r\n");
		char *next = eol ? eol + 2 : p + strlen(p);

		if (!strncasecmp(p, name, n) && p[n] == ':')
			memmove(p, next, strlen(next) + 1);
		else
			p = next;
	}

	if (!callg.xhdr[0])
		callg.xhdr = (char *)mem_deref(callg.xhdr);
}


/*
 * Is the far end still there?
 */

static void probe_resp_handler(int err, const struct sip_msg *msg,
			       void *arg)
{
	struct call *call = (struct call *)arg;
	uint16_t scode = msg ? msg->scode : 0;

	if (msg && scode < 200)
		return;
	if (call->state == CALL_STATE_TERMINATED)
		return;

	if (msg && (scode == 401 || scode == 407) && call->auth &&
	    !call->probe_auth++ && !digauth_challenge(call->auth, msg) &&
	    !call_dlg_request(call, &call->req_probe, "OPTIONS",
			      ++call->lseq, probe_resp_handler, NULL, NULL))
		return;

	/* any answer but these comes from a dialog that lives on (a far
	   end that takes no OPTIONS still answers, 405 or 501) */
	if (msg && scode != 408 && scode != 481) {
		sipua_log(1, "call: %s: the far end answered %u: still there\n",
			  call->callid, scode);
		audio_peer_alive(call->audio);
		return;
	}

	/* RFC 3261 12.2.1.2: the dialog is gone, and the call with it */
	sipua_log(1, "call: %s: the far end is gone (%s%m)\n", call->callid,
		  msg ? "" : "no answer: ", err);
	call->scode = CALL_SCODE_LOST;
	if (scode == 481)
		call_end(call, "Far end lost: 481 Call/Transaction Does Not "
			 "Exist");
	else
		call_bye(call, msg ? "Far end lost: 408 Request Timeout" :
			 "Far end lost: no answer in the dialog");
}


/**
 * Ask the far end in the call's dialog whether it is still there: it sent
 * nothing to watch it on for the RTP time-out (core thread). A 408, a 481
 * or no answer at all ends the call as lost; any other answer keeps it,
 * and the far end is watched anew.
 *
 * @param call  Established call
 *
 * @return 0 if sent (or one is out already), otherwise errorcode
 */
int call_probe(struct call *call)
{
	if (!call || call->state != CALL_STATE_ESTABLISHED)
		return EINVAL;
	if (call->req_probe)
		return 0;

	sipua_log(1, "call: %s: nothing from the far end for %u s: asking "
		  "in the dialog\n", call->callid,
		  audio_config()->rtp_timeout);
	call->probe_auth = 0;
	digauth_new_attempt(call->auth);

	return call_dlg_request(call, &call->req_probe, "OPTIONS",
				++call->lseq, probe_resp_handler, NULL, NULL);
}
