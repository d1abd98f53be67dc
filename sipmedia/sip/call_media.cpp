/**
 * @file call_media.cpp  Calls: the audio object and the SDP exchanges of
 *                       a call
 */
#include <re.h>
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "menc/menc.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/call.h"
#include "sip/call_int.h"
#include "sip/sdp_check.h"


/*
 * Media
 */

static void audio_event_handler(enum audio_event ev, int err,
				const char *text, void *arg)
{
	struct call *call = (struct call *)arg;

	if (ev == AUDIO_EVENT_RTP_TIMEOUT) {
		/* the far end that sent is gone: the call is lost, which
		   the application tells apart from an ordinary end */
		call->scode = CALL_SCODE_LOST;
		call_hangup(call, 0, "RTP timeout");
		return;
	}

	if (ev == AUDIO_EVENT_PEER_QUIET) {
		/* nothing to watch the far end on (a holder that sends
		   nothing, one that left its RTP session, one that never
		   sent): its dialog tells whether it is still there. Before
		   the answer there is no dialog to ask yet. */
		if (call->state != CALL_STATE_ESTABLISHED ||
		    call_probe(call))
			audio_peer_alive(call->audio);
		return;
	}

	if (ev == AUDIO_EVENT_SRC_BACK || ev == AUDIO_EVENT_PLAY_BACK) {
		(void)bevent_emit(ev == AUDIO_EVENT_SRC_BACK ?
				  BEVENT_AUDIO_SRC_BACK :
				  BEVENT_AUDIO_PLAY_BACK, call->ua, call,
				  NULL, NULL);
		return;
	}

	(void)bevent_emit(ev == AUDIO_EVENT_PLAY_ERROR ?
			  BEVENT_AUDIO_PLAY_ERROR : BEVENT_AUDIO_SRC_ERROR,
			  call->ua, call, NULL, "%s%s%m",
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


static void menc_fail_handler(void *arg)
{
	struct call *call = (struct call *)arg;

	call_hangup(call, 0, call->menc_fail);
}


static void menc_event_handler(enum menc_event ev, const char *info,
			       void *arg)
{
	struct call *call = (struct call *)arg;

	if (call->state == CALL_STATE_TERMINATED)
		return;

	if (ev == MENC_EVENT_SECURE) {
		call_emit(call, BEVENT_CALL_MENC, NULL, info);
		return;
	}

	/* the handshake runs inside the media object: end the call from
	   the main loop, not from under it */
	str_ncpy(call->menc_fail, info ? info : "Media encryption failed",
		 sizeof(call->menc_fail));
	tmr_start(&call->tmr_menc, 0, menc_fail_handler, call);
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
	const struct account *acc = ua_account(call->ua);
	enum menc_mode mode = MENC_NONE;
	struct audio_prm prm;
	struct sa laddr;
	int err;

	err = local_media_addr(call, &laddr);
	if (err)
		return err;

	if (str_isset(account_mediaenc(acc))) {
		err = menc_mode_decode(&mode, account_mediaenc(acc));
		if (err)
			return err;
	}

	memset(&prm, 0, sizeof(prm));
	sa_cpy(&prm.laddr, &laddr);
	sa_set_port(&prm.laddr, 0);
	prm.rtcp_mux = account_rtcp_mux(ua_account(call->ua));

	err = audio_alloc(&call->audio, &prm, audio_event_handler,
			  telev_handler, call);
	if (err)
		return err;

	err = menc_media_alloc(&call->menc, mode, audio_strm(call->audio),
			       prm.rtcp_mux, menc_event_handler, call);
	if (err)
		return err;

	return call_media_sdp(call, 0);
}


/**
 * (Re)build the SDP session of the call on the audio stream's port
 *
 * @param call  Call with its audio object
 * @param lead  Disabled audio streams before ours: an offer whose first
 *              usable m=audio is not its first is answered in that one
 *
 * @return 0 if success, otherwise errorcode
 */
int call_media_sdp(struct call *call, unsigned lead)
{
	const struct account *acc = ua_account(call->ua);
	struct sa laddr;
	int err;

	err = local_media_addr(call, &laddr);
	if (err)
		return err;
	sa_set_port(&laddr, sa_port(stream_local(audio_strm(call->audio))));

	call->sdp = (struct sdp_session *)mem_deref(call->sdp);
	call->sdpm = NULL;
	err = call_sdp_alloc(&call->sdp, &call->sdpm, &laddr, lead,
			     account_audio_codecs(acc),
			     menc_media_proto(call->menc));
	if (err)
		return err;

	/* RTCP on the RTP port is offered when the account wants it; it is
	   used only when the peer takes it up (RFC 5761) */
	if (account_rtcp_mux(acc)) {
		err = sdp_media_set_lattr(call->sdpm, true, "rtcp-mux", NULL);
		if (err)
			return err;
	}

	/* an offer is answered in the profile it came with; the feedback
	   profiles' rtcp-fb lines are not taken up */
	return sdp_media_set_alt_protos(call->sdpm, 6, "RTP/AVP", "RTP/AVPF",
					"RTP/SAVP", "RTP/SAVPF",
					"UDP/TLS/RTP/SAVP",
					"UDP/TLS/RTP/SAVPF");
}


/* The call ended: the audio stops (devices released, no RTP or RTCP in
 * or out, out of any conference), but the objects stay until the call is
 * freed, so that what is said about the call's end (its last events, the
 * answer to its BYE) still reaches the stream's consumers */
void call_media_stop(struct call *call)
{
	tmr_cancel(&call->tmr_menc);
	if (!call->audio)
		return;
	audio_stop(call->audio);
	stream_stop(audio_strm(call->audio));
	if (audio_is_conference(call->audio))
		(void)audio_set_conference(call->audio, false);
}


/* Stop the audio, then its encryption (a filter on the stream's sockets
 * used by the audio threads), then the audio object */
void call_media_close(struct call *call)
{
	tmr_cancel(&call->tmr_menc);
	if (call->audio)
		audio_stop(call->audio);
	call->menc = (struct menc_media *)mem_deref(call->menc);
	call->audio = (struct audio *)mem_deref(call->audio);
}


/* Our encryption attributes for a new offer */
int call_menc_offer(struct call *call)
{
	if (!call->menc)
		return 0;

	menc_sdp_clear(call->sdpm);
	return menc_media_offer(call->menc, menc_sdp_lattr, call->sdpm);
}


/* The profile on the m=audio line of the peer's SDP body */
static void body_proto(const struct sip_msg *msg, char *buf, size_t size)
{
	struct pl proto;

	buf[0] = '\0';
	if (!re_regex((const char *)mbuf_buf(msg->mb), mbuf_get_left(msg->mb),
		      "m=audio [0-9]+[^ ]* [^ \r\n]+", NULL, NULL, &proto))
		(void)pl_strcpy(&proto, buf, size);
}


/**
 * Hand the peer's decoded SDP to the media encryption: an offer gets our
 * answer's attributes, an answer settles what our offer started
 *
 * @return 0, EPROTO when the encryption refuses it, or errorcode
 */
int call_menc_remote(struct call *call, const struct sip_msg *msg,
		     bool offer)
{
	const char *cryptov[8];
	struct menc_rsdp r;
	char proto[32];
	int err;

	if (!call->menc)
		return 0;

	if (offer)
		str_ncpy(proto, sdp_media_proto(call->sdpm), sizeof(proto));
	else
		body_proto(msg, proto, sizeof(proto));

	err = menc_sdp_rsdp(&r, cryptov, sizeof(cryptov) / sizeof(cryptov[0]), call->sdp,
			    call->sdpm, proto);
	if (err)
		return err;

	if (!offer)
		return menc_media_answered(call->menc, &r);

	menc_sdp_clear(call->sdpm);
	return menc_media_answer(call->menc, &r, menc_sdp_lattr, call->sdpm);
}


/* Send only what the agreed direction lets us send, and never while we
 * hold. RTP is due only while the direction brings it and the far end
 * does not hold us; on a hold (either way) the far end is watched on what
 * it still sends, its RTCP above all (RFC 3264 5.1: the direction does
 * not touch RTCP), and asked in its dialog when it sends nothing at all
 * (some end their RTP session with an RTCP BYE until the resume) */
static void media_direction(struct call *call, enum sdp_dir dir, bool rhold)
{
	bool due = (dir & SDP_RECVONLY) != 0 && !rhold;

	audio_set_sending(call->audio, (dir & SDP_SENDONLY) &&
			  !call->hold_local);
	if (due != call->rtp_due || !call->media_up) {
		call->rtp_due = due;
		audio_set_rtp_due(call->audio, due);
	}
}


/* The direction as the session stands now (after a failed offer) */
void call_media_direction(struct call *call)
{
	if (call->audio && call->media_up)
		media_direction(call, sdp_media_dir(call->sdpm),
				call->hold_remote);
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

	/* we send with the peer's payload numbers, receive with ours */
	if (audio_codec_tx(call->audio) != neg.ac || call->pt_tx != neg.pt ||
	    call->pt_rx != neg.pt_rx) {
		err = audio_encoder_set(call->audio, neg.ac, neg.pt, neg.fmtp);
		if (!err)
			err = audio_decoder_set(call->audio, neg.ac, neg.pt_rx,
						neg.fmtp);
		if (err)
			return err;
		call->pt_tx = neg.pt;
		call->pt_rx = neg.pt_rx;
	}
	audio_set_telev(call->audio, neg.telev_pt, neg.telev_pt_rx,
			neg.telev_srate);
	call->telev_pt = neg.telev_pt;
	media_direction(call, neg.dir, rhold);

	/* our offer or answer carried rtcp-mux only with the account's
	   consent; the peer's SDP says whether it took it up */
	stream_set_rtcp_mux_agreed(audio_strm(call->audio),
				   account_rtcp_mux(ua_account(call->ua)) &&
				   sdp_media_rattr(call->sdpm, "rtcp-mux"));

	call->media_raddr = neg.raddr;
	if (sa_isset(&neg.raddr, SA_ALL))
		(void)audio_set_raddr(call->audio, &neg.raddr,
				      sa_isset(&neg.raddr_rtcp, SA_ALL)
				      ? &neg.raddr_rtcp : NULL);

	if (call->menc && sa_isset(&neg.raddr, SA_ALL)) {
		err = menc_media_start(call->menc, &neg.raddr,
				       sa_isset(&neg.raddr_rtcp, SA_ALL)
				       ? &neg.raddr_rtcp : NULL);
		if (err)
			return err;
	}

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


int call_sdp_decode(struct call *call, const struct sip_msg *msg,
		    bool offer)
{
	size_t pos = msg->mb->pos;
	int err;

	if (!msg_ctype_cmp(&msg->ctyp, "application", "sdp"))
		return EPROTO;

	err = sdp_check_addresses(msg->mb);
	if (err)
		return err;

	err = sdp_decode(call->sdp, msg->mb, offer);
	msg->mb->pos = pos;
	if (!err && offer)
		call_sdp_answer_one(call->sdpm);

	/* an answer names rtcp-mux only when the offer did */
	if (!err && offer && account_rtcp_mux(ua_account(call->ua))) {
		if (sdp_media_rattr(call->sdpm, "rtcp-mux"))
			err = sdp_media_set_lattr(call->sdpm, true, "rtcp-mux",
						  NULL);
		else
			sdp_media_del_lattr(call->sdpm, "rtcp-mux");
	}

	return err;
}



/* Decode the peer's SDP and let the media encryption judge it */
int call_sdp_take(struct call *call, const struct sip_msg *msg,
		    bool offer)
{
	int err;

	err = call_sdp_decode(call, msg, offer);
	if (!err)
		err = call_menc_remote(call, msg, offer);

	return err;
}


/**
 * The local address may have changed (the transports were reset): each
 * established call offers its session again from the address the SIP
 * transport has now, so the peer sends to it (and our Contact names it)
 */
void call_laddr_changed(void)
{
	for (struct le *le = list_head(&callg.calls); le; le = le->next) {
		struct call *call = (struct call *)le->data;
		struct sa laddr;

		if (call->state != CALL_STATE_ESTABLISHED)
			continue;
		if (sip_transp_laddr(call->sip, &laddr, SIP_TRANSP_UDP, NULL))
			continue;

		sdp_session_set_laddr(call->sdp, &laddr);
		int err = call_reinvite(call);
		if (err)
			sipua_log(1, "call: %s: no re-INVITE after the network "
				  "change (%m)\n", call->callid, err);
	}
}
