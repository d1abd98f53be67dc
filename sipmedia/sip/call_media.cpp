/**
 * @file call_media.cpp  Calls: the audio object and the SDP exchanges of
 *                       a call
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/call.h"
#include "sip/call_int.h"


/*
 * Media
 */

static void audio_event_handler(enum audio_event ev, int err,
				const char *text, void *arg)
{
	struct call *call = (struct call *)arg;

	if (ev == AUDIO_EVENT_RTP_TIMEOUT) {
		call_hangup(call, 0, "RTP timeout");
		return;
	}

	(void)bevent_emit(BEVENT_AUDIO_ERROR, call->ua, call, NULL, "%s%s%m",
			  text ? text : "", text ? ": " : "", err);
}


static void telev_handler(int event, bool end, void *arg)
{
	static const char keys[] = "0123456789*#ABCD";
	struct call *call = (struct call *)arg;
	char key[2] = {0, 0};

	if (end) {
		call->last_telev = -1;
		return;
	}
	if (event == call->last_telev || event < 0 || event > 15)
		return;

	call->last_telev = event;
	key[0] = keys[event];
	call_emit(call, BEVENT_CALL_DTMF_START, NULL, key);
}


static int local_media_addr(struct call *call, struct sa *laddr)
{
	if (!ua_reg_laddr(call->ua, laddr) && sa_isset(laddr, SA_ADDR))
		return 0;

	return sip_transp_laddr(call->sip, laddr, SIP_TRANSP_UDP, NULL);
}


/* The audio object and the SDP session; the local port comes from the
 * audio stream */
int call_media_alloc(struct call *call)
{
	struct audio_prm prm;
	struct sa laddr;
	int err;

	err = local_media_addr(call, &laddr);
	if (err)
		return err;

	memset(&prm, 0, sizeof(prm));
	sa_cpy(&prm.laddr, &laddr);
	sa_set_port(&prm.laddr, 0);
	prm.rtcp_mux = account_rtcp_mux(ua_account(call->ua));

	err = audio_alloc(&call->audio, &prm, audio_event_handler,
			  telev_handler, call);
	if (err)
		return err;

	sa_set_port(&laddr, sa_port(stream_local(audio_strm(call->audio))));

	return call_sdp_alloc(&call->sdp, &call->sdpm, &laddr,
			      account_audio_codecs(ua_account(call->ua)));
}


/* Apply what the SDP exchange settled on; starts the audio once */
int call_media_update(struct call *call)
{
	struct call_media neg;
	int err;

	err = call_sdp_negotiated(call->sdpm, &neg);
	if (err)
		return err;

	/* libre reports the peer's direction as seen from our side: a peer
	   that only sends is "recvonly" here */
	bool rhold = neg.rdir == SDP_RECVONLY || neg.rdir == SDP_INACTIVE ||
		!sa_isset(&neg.raddr, SA_ADDR);

	if (audio_codec_tx(call->audio) != neg.ac) {
		err = audio_encoder_set(call->audio, neg.ac, neg.pt, neg.fmtp);
		if (!err)
			err = audio_decoder_set(call->audio, neg.ac, neg.pt,
						neg.fmtp);
		if (err)
			return err;
	}
	audio_set_telev_pt(call->audio, neg.telev_pt);
	call->telev_pt = neg.telev_pt;

	call->media_raddr = neg.raddr;
	if (sa_isset(&neg.raddr, SA_ALL))
		(void)audio_set_raddr(call->audio, &neg.raddr,
				      sa_isset(&neg.raddr_rtcp, SA_ALL)
				      ? &neg.raddr_rtcp : NULL);

	if (!call->media_up) {
		call->media_up = true;
		err = audio_start(call->audio);
		if (err)
			(void)bevent_emit(BEVENT_AUDIO_ERROR, call->ua, call,
					  NULL, "audio start: %m", err);
		err = 0;
	}

	if (rhold != call->hold_remote && call->state ==
	    CALL_STATE_ESTABLISHED) {
		call->hold_remote = rhold;
		call_emit(call, rhold ? BEVENT_CALL_HOLD : BEVENT_CALL_RESUME,
		     NULL, NULL);
	}
	else {
		call->hold_remote = rhold;
	}

	return err;
}


bool call_has_sdp(const struct sip_msg *msg)
{
	return mbuf_get_left(msg->mb) > 0 &&
		msg_ctype_cmp(&msg->ctyp, "application", "sdp");
}


int call_sdp_take(struct call *call, const struct sip_msg *msg,
		    bool offer)
{
	size_t pos = msg->mb->pos;
	int err;

	if (!msg_ctype_cmp(&msg->ctyp, "application", "sdp"))
		return EPROTO;

	err = sdp_decode(call->sdp, msg->mb, offer);
	msg->mb->pos = pos;

	return err;
}

