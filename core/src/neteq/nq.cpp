/**
 * @file nq.cpp  Jitter-buffer glue: the handle, its environment, field
 *               trials and decoder factory
 */
#include <errno.h>
#include <string.h>
#include <strings.h>

#include <map>

#include "base/checks.h"
#include "neteq/neteq.h"

#include "nq_int.h"

using namespace orkiv::neteq;
using namespace nqglue;

struct nq {
	std::unique_ptr<NetEq> neteq;
	AudioFrame frame;
	RefPtr<NqDecoderFactory> factory;
	std::map<uint8_t, AudioCodecInfoRecord> formats;  /* what each plays */
};

namespace
{
const char DELAY_TRIAL[] = "WebRTC-Audio-NetEqDelayManagerConfig";
}


NqFieldTrials::NqFieldTrials(int start_delay_ms)
{
	if (start_delay_ms > 0)
		text_ = "start_delay_ms:" + std::to_string(start_delay_ms);
}


std::string NqFieldTrials::Lookup(std::string_view key) const
{
	return key == DELAY_TRIAL ? text_ : std::string();
}


std::unique_ptr<TaskQueue>
NoTaskQueues::CreateTaskQueue(std::string_view name) const
{
	(void)name;
	NQ_NOTREACHED();
}


std::vector<AudioCodecSpecRecord> NqDecoderFactory::GetSupportedDecoders()
{
	return {
		{AudioFormatSpec("opus", 48000, 2), {48000, 1, 48000}},
		{AudioFormatSpec("PCMU", 8000, 1), {8000, 1, 64000}},
		{AudioFormatSpec("PCMA", 8000, 1), {8000, 1, 64000}},
	};
}


bool NqDecoderFactory::IsSupportedDecoder(const AudioFormatSpec &format)
{
	return EqualsIgnoringCase(format.name, "opus") ||
	       EqualsIgnoringCase(format.name, "PCMU") ||
	       EqualsIgnoringCase(format.name, "PCMA");
}


std::unique_ptr<AudioDecoder>
NqDecoderFactory::Create(const Environment &env, const AudioFormatSpec &format,
			 std::optional<AudioCodecPairId> codec_pair_id)
{
	(void)env;
	(void)codec_pair_id;

	if (EqualsIgnoringCase(format.name, "opus"))
		return std::make_unique<OpusNqDecoder>(cfg_.opus_complexity,
						       cfg_.dred != 0);
	if (EqualsIgnoringCase(format.name, "PCMU"))
		return std::make_unique<G711NqDecoder>(false);
	if (EqualsIgnoringCase(format.name, "PCMA"))
		return std::make_unique<G711NqDecoder>(true);

	return nullptr;
}


/**
 * Create a jitter buffer
 *
 * @param nqp  Returned handle
 * @param cfg  Delays and decoder options
 *
 * @return 0, EINVAL or ENOMEM (the buffer was not created)
 */
int nq_alloc(struct nq **nqp, const struct NqConfig *cfg)
{
	if (!nqp || !cfg)
		return EINVAL;

	Environment env(std::make_shared<NqFieldTrials>(cfg->start_delay_ms),
			std::make_shared<RealTimeClock>(),
			std::make_shared<NoTaskQueues>());

	NetEqConfig config;
	config.sample_rate_hz = NQ_RATE;
	config.max_packets_in_buffer = NQ_MAX_PACKETS;
	config.min_delay_ms = cfg->min_delay_ms;
	config.max_delay_ms = cfg->max_delay_ms;

	auto *nq = new (std::nothrow) struct nq;
	if (!nq)
		return ENOMEM;

	nq->factory = RefPtr<NqDecoderFactory>(
		new RefCounted<NqDecoderFactory>(*cfg));
	nq->neteq = DefaultNetEqFactory().Create(env, config, nq->factory);
	if (!nq->neteq) {
		delete nq;
		return ENOMEM;
	}

	*nqp = nq;
	return 0;
}


/**
 * Destroy a jitter buffer and its output frame
 *
 * @param nq  Handle, or NULL
 */
void nq_free(struct nq *nq)
{
	delete nq;
}


/**
 * Register a payload type
 *
 * @param nq          Handle
 * @param pt          RTP payload type
 * @param name        Codec name ("opus", "PCMU", "PCMA")
 * @param clock_rate  RTP clock rate [Hz]
 * @param channels    RTP channels (0 counts as 1)
 *
 * @return 0, EINVAL or ENOTSUP (the buffer has no decoder for it)
 */
int nq_register(struct nq *nq, uint8_t pt, const char *name,
		uint32_t clock_rate, uint8_t channels)
{
	if (!nq || !name)
		return EINVAL;

	AudioFormatSpec format(name, (int)clock_rate, channels ? channels : 1);
	if (!nq->factory->IsSupportedDecoder(format) ||
	    !nq->neteq->RegisterPayloadType(pt, format))
		return ENOTSUP;

	for (const auto &rec : nq->factory->GetSupportedDecoders()) {
		if (EqualsIgnoringCase(rec.format.name, name)) {
			nq->formats.insert_or_assign(pt, rec.info);
			break;
		}
	}

	return 0;
}


/**
 * Put one received RTP packet into the buffer
 *
 * @return 0, EINVAL or EBADMSG (the buffer refused the packet)
 */
int nq_put(struct nq *nq, uint8_t pt, uint16_t seq, uint32_t ts,
	   uint32_t ssrc, bool marker, const uint8_t *payload, size_t len)
{
	if (!nq || (!payload && len))
		return EINVAL;

	RtpHeaderRecord hdr;
	hdr.payload_type = pt;
	hdr.sequence_number = seq;
	hdr.timestamp = ts;
	hdr.ssrc = ssrc;
	hdr.marker = marker;

	if (nq->neteq->InsertPacket(hdr, std::span<const uint8_t>(payload,
								 len)))
		return EBADMSG;

	return 0;
}


/**
 * Get 10 ms of audio
 *
 * @param nq     Handle
 * @param sampv  Buffer of *sampc 16-bit samples
 * @param sampc  In: buffer size [samples]; out: samples written
 * @param srate  Returned sample rate [Hz]
 * @param ch     Returned channel count
 *
 * @return 0, EINVAL, EIO (no audio was made) or ENOMEM (buffer too small)
 */
int nq_get(struct nq *nq, int16_t *sampv, size_t *sampc, uint32_t *srate,
	   uint8_t *ch)
{
	if (!nq || !sampv || !sampc || !srate || !ch)
		return EINVAL;

	bool muted = false;
	if (nq->neteq->GetAudio(&nq->frame, &muted))
		return EIO;

	const AudioFrame &f = nq->frame;
	const size_t n = f.samples_per_channel_ * f.num_channels_;
	if (*sampc < n)
		return ENOMEM;

	if (muted || f.muted())
		memset(sampv, 0, n * sizeof(*sampv));
	else
		memcpy(sampv, f.data(), n * sizeof(*sampv));

	*sampc = n;
	*srate = (uint32_t)f.sample_rate_hz_;
	*ch = (uint8_t)f.num_channels_;

	return 0;
}


/**
 * @return The buffer's filtered current delay [ms]
 */
int nq_delay_ms(const struct nq *nq)
{
	return nq ? nq->neteq->FilteredCurrentDelayMs() : 0;
}


double nq_q14_pct(uint16_t q14)
{
	return q14 * 100.0 / 16384.0;
}


/**
 * Read the statistics; the shares cover the time since the previous read
 *
 * @return 0 or EINVAL
 */
int nq_stats(struct nq *nq, struct NqStats *st)
{
	if (!nq || !st)
		return EINVAL;

	NetEqNetworkStats ns;
	(void)nq->neteq->NetworkStatistics(&ns);
	const NetEqLifetimeStats ls = nq->neteq->GetLifetimeStatistics();

	st->current_buffer_ms = ns.current_buffer_size_ms;
	st->preferred_buffer_ms = ns.preferred_buffer_size_ms;
	st->expand_pct = nq_q14_pct(ns.expand_rate);
	st->speech_expand_pct = nq_q14_pct(ns.speech_expand_rate);
	st->accelerate_pct = nq_q14_pct(ns.accelerate_rate);
	st->preemptive_pct = nq_q14_pct(ns.preemptive_rate);
	st->fec_pct = nq_q14_pct(ns.secondary_decoded_rate);
	st->concealed_samples = ls.concealed_samples;
	st->concealment_events = ls.concealment_events;
	st->samples_received = ls.total_samples_received;
	st->fec_packets = ls.fec_packets_received;
	st->packets_discarded = ls.packets_discarded;
	st->accelerate_samples = ls.removed_samples_for_acceleration;
	st->decelerate_samples = ls.inserted_samples_for_deceleration;
	st->interruptions = ls.interruption_count;
	st->interruption_ms = ls.total_interruption_duration_ms;
	st->mean_delay_ms = ls.jitter_buffer_emitted_count ?
		(double)ls.jitter_buffer_delay_ms /
		(double)ls.jitter_buffer_emitted_count : 0.0;

	return 0;
}


/**
 * Drop the buffered packets and the playout state
 */
void nq_flush(struct nq *nq)
{
	if (nq)
		nq->neteq->FlushBuffers();
}


/**
 * The format the decoder of a payload type plays in
 *
 * @return 0, EINVAL or ENOENT (no such payload type)
 */
int nq_format(const struct nq *nq, uint8_t pt, uint32_t *srate, uint8_t *ch)
{
	if (!nq || !srate || !ch)
		return EINVAL;

	const auto it = nq->formats.find(pt);
	if (it == nq->formats.end())
		return ENOENT;

	*srate = (uint32_t)it->second.sample_rate_hz;
	*ch = (uint8_t)it->second.num_channels;

	return 0;
}
