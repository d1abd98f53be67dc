/**
 * @file quality_src.cpp  The calls of the user agents as quality control
 *                        sees them: state, codec, RTCP counters, peer fmtp
 */
#include <string.h>
#include <re.h>
#include "audio/audio.h"
#include "sip/call.h"
#include "quality.h"


static void ua_foreach(quality_call_h *h, void *arg)
{
	struct le *le = list_head(call_list());

	while (le) {
		struct call *call = (struct call *)le->data;
		le = le->next;
		h(call, arg);
	}
}


static bool ua_exists(const char *id)
{
	return uag_call_find(id) != NULL;
}


static int ua_sample(void *arg, struct quality_sample *s)
{
	const struct call *call = (const struct call *)arg;
	struct audio *a = call_audio(call);
	struct stream *strm = audio_strm(a);
	const struct aucodec *ac = audio_codec_tx(a);
	struct stream_stats st;

	s->id = call_id(call);
	s->opus = strm && call_state(call) == CALL_STATE_ESTABLISHED &&
		ac && !str_casecmp(ac->name, "opus");
	if (!s->opus)
		return 0;

	stream_stats_get(strm, &st);
	s->has_stats = st.rtcp_received || st.rtcp_sent;
	s->tx_packets = st.tx_packets;
	s->tx_lost = st.tx_lost;
	s->rx_packets = st.rx_packets;
	s->rx_lost = st.rx_lost;
	s->rtt_us = st.rtt_us;
	s->rx_jitter_us = st.rx_jitter_us;
	s->peer_max_bitrate = quality_peer_max_bitrate(a);
	return 0;
}


static int ua_apply(void *call, const struct EncoderParams *prm)
{
	return audio_set_encoder_param(call_audio((struct call *)call), prm);
}


extern const struct quality_src quality_ua_src;
const struct quality_src quality_ua_src = {
	ua_foreach, ua_exists, ua_sample, ua_apply,
};


/**
 * The peer's maximum average bitrate for the current encoder
 *
 * @param a  Audio object
 *
 * @return [bit/s], 0 when the peer's fmtp does not limit it
 */
uint32_t quality_peer_max_bitrate(const struct audio *a)
{
	return quality_fmtp_max_bitrate(audio_fmtp_tx(a));
}
