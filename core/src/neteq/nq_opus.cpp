/**
 * @file nq_opus.cpp  The jitter buffer's Opus decoder: 48 kHz mono, frames
 *                    recovered from in-band FEC (LBRR) and deep redundancy
 */
#include <stdlib.h>

#include <opus.h>

#include "base/checks.h"

#include "nq_int.h"

namespace nqglue
{

/* The deep redundancy of one packet, shared by the frames made from it */
struct DredState {
	void *dred = nullptr;         /* OpusDRED */
	int samples = 0;              /* how far back it reaches [samples] */

	~DredState()
	{
#ifdef ORKIV_HAVE_DRED
		if (dred)
			opus_dred_free((OpusDRED *)dred);
#endif
	}
};

namespace
{

class Frame : public AudioDecoder::EncodedAudioFrame
{
      public:
	Frame(OpusNqDecoder *dec, OpusNqDecoder::Kind kind,
	      std::vector<uint8_t> payload, size_t duration,
	      std::shared_ptr<const DredState> dred = nullptr, int offset = 0)
	    : dec_(dec), kind_(kind), payload_(std::move(payload)),
	      duration_(duration), dred_(std::move(dred)), offset_(offset)
	{
	}

	size_t Duration() const override
	{
		return duration_;
	}

	bool IsDtx() const override
	{
		return kind_ == OpusNqDecoder::Kind::kNormal &&
		       payload_.size() <= 2;
	}

	std::optional<DecodeResult>
	Decode(std::span<int16_t> decoded) const override
	{
		const int n = dec_->DecodeKind(kind_, payload_, dred_.get(),
					       offset_, decoded.data(),
					       kind_ == OpusNqDecoder::Kind::kNormal ?
					       decoded.size() :
					       std::min(decoded.size(), duration_));
		if (n < 0)
			return std::nullopt;
		return DecodeResult{(size_t)n, AudioDecoder::kSpeech};
	}

      private:
	OpusNqDecoder *dec_;
	OpusNqDecoder::Kind kind_;
	std::vector<uint8_t> payload_;
	size_t duration_;
	std::shared_ptr<const DredState> dred_;
	int offset_;
};


/* Samples per frame at 48 kHz (a SILK frame is 10 or 20 ms) */
int frame_samples(const uint8_t *pkt, size_t len)
{
	return len ? opus_packet_get_samples_per_frame(pkt, OpusNqDecoder::RATE)
		   : 0;
}


int dred_depth(void)
{
	const char *s = getenv("NETEQ_DRED_DEPTH");
	return s ? atoi(s) : OpusNqDecoder::DRED_DEPTH;
}

} // namespace


/**
 * Whether the first frame of a packet carries in-band FEC (LBRR)
 *
 * Read from the packet itself: a SILK or hybrid frame opens with one VAD
 * flag per 20 ms SILK frame and then the LBRR flag, each coded at an even
 * probability, so they are the first bits of the frame's first byte (mid
 * channel; the side channel's follow in stereo).
 *
 * @param pkt  Opus packet
 * @param len  Its length [bytes]
 *
 * @return true when the packet carries LBRR data
 */
bool opus_lbrr(const uint8_t *pkt, size_t len)
{
	const unsigned char *frames[48];
	opus_int16 sizes[48];
	unsigned char toc;

	if (!pkt || len < 3)
		return false;
	if ((pkt[0] >> 3) >= 16)        /* CELT only */
		return false;

	const int n = opus_packet_parse(pkt, (opus_int32)len, &toc, frames,
					sizes, NULL);
	if (n <= 0 || sizes[0] < 1)
		return false;

	const int fs = frame_samples(pkt, len);
	const int silk = fs <= 960 ? 1 : fs / 960;   /* 20 ms SILK frames */
	const uint8_t b = frames[0][0];
	bool lbrr = (b >> (7 - silk)) & 1;
	if (toc & 0x4)                                /* stereo */
		lbrr = lbrr || ((b >> (6 - 2 * silk)) & 1);

	return lbrr;
}


OpusNqDecoder::OpusNqDecoder(int complexity, bool dred)
{
	int err = 0;

	dec_ = opus_decoder_create(RATE, 1, &err);
	NQ_CHECK(dec_);
	if (complexity >= 0)
		(void)opus_decoder_ctl(dec_, OPUS_SET_COMPLEXITY(complexity));
#ifdef ORKIV_HAVE_DRED
	if (dred)
		dred_dec_ = opus_dred_decoder_create(&err);
#else
	(void)dred;
#endif
}


OpusNqDecoder::~OpusNqDecoder()
{
#ifdef ORKIV_HAVE_DRED
	if (dred_dec_)
		opus_dred_decoder_destroy((OpusDREDDecoder *)dred_dec_);
#endif
	opus_decoder_destroy(dec_);
}


/* DRED frames for the frames lost just before the packet at ts, from the
 * second one back (the first is the FEC frame's) */
void OpusNqDecoder::ParseDred(const std::vector<uint8_t> &payload,
			      uint32_t ts, int frame,
			      std::vector<ParseResult> &out)
{
#ifdef ORKIV_HAVE_DRED
	const int depth = dred_depth();
	const int missing = (int)(ts - last_ts_) / frame - 1;
	int err = 0;
	int end = 0;

	auto st = std::make_shared<DredState>();
	OpusDRED *dred = opus_dred_alloc(&err);
	if (!dred)
		return;
	st->dred = dred;
	st->samples = opus_dred_parse((OpusDREDDecoder *)dred_dec_, dred,
				      payload.data(), (opus_int32)payload.size(),
				      RATE, RATE, &end, 0);

	for (int i = 2; i <= missing && i <= depth &&
	     st->samples >= i * frame; i++) {
		out.emplace_back(ts - (uint32_t)(i * frame), 2,
				 std::make_unique<Frame>(
					 this, Kind::kDred, std::vector<uint8_t>(),
					 (size_t)frame, st, i * frame));
	}
#else
	(void)payload;
	(void)ts;
	(void)frame;
	(void)out;
#endif
}


std::vector<AudioDecoder::ParseResult>
OpusNqDecoder::ParsePayload(std::vector<uint8_t> &&payload, uint32_t timestamp)
{
	std::vector<ParseResult> out;
	const int dur = payload.empty() ? 0 :
		PacketDuration(payload.data(), payload.size());

	if (dur <= 0) {
		out.emplace_back(timestamp, 0,
				 std::make_unique<Frame>(this, Kind::kNormal,
							 std::move(payload),
							 DEFAULT_FRAME));
		return out;
	}

	const int frame = frame_samples(payload.data(), payload.size());

	if (dred_dec_ && payload.size() > 2 && have_ts_ &&
	    (int32_t)(timestamp - last_ts_) > 2 * frame)
		ParseDred(payload, timestamp, frame, out);
	if (!have_ts_ || (int32_t)(timestamp - last_ts_) > 0) {
		last_ts_ = timestamp;
		have_ts_ = true;
	}

	if (PacketHasFec(payload.data(), payload.size()))
		out.emplace_back(timestamp - (uint32_t)frame, 1,
				 std::make_unique<Frame>(this, Kind::kFec,
							 payload,
							 (size_t)frame));

	out.emplace_back(timestamp, 0,
			 std::make_unique<Frame>(this, Kind::kNormal,
						 std::move(payload),
						 (size_t)dur));
	return out;
}


int OpusNqDecoder::DecodeKind(Kind kind, const std::vector<uint8_t> &payload,
			      const DredState *dred, int offset, int16_t *out,
			      size_t cap)
{
	const int n = (int)std::min(cap, (size_t)MAX_SAMPLES);

	switch (kind) {

	case Kind::kNormal:
		return opus_decode(dec_, payload.data(), (opus_int32)payload.size(),
				   out, n, 0);

	case Kind::kFec:
		return opus_decode(dec_, payload.data(), (opus_int32)payload.size(),
				   out, n, 1);

	case Kind::kDred:
#ifdef ORKIV_HAVE_DRED
		if (dred && dred->dred)
			return opus_decoder_dred_decode(dec_,
							(OpusDRED *)dred->dred, offset,
							out, n);
#endif
		(void)dred;
		(void)offset;
		return -1;
	}

	return -1;
}


/* Codec concealment: Opus conceals in steps of 2.5 ms, so the request is
 * rounded up to one (the buffer takes what is beyond what it asked for) */
void OpusNqDecoder::GenerateConcealment(size_t requested,
					std::vector<int16_t> &audio)
{
	const size_t n = (requested + PLC_STEP - 1) / PLC_STEP * PLC_STEP;
	const size_t old = audio.size();

	audio.resize(old + n);
	const int r = opus_decode(dec_, NULL, 0, audio.data() + old, (int)n, 0);
	audio.resize(r < 0 ? old : old + (size_t)r);
}


void OpusNqDecoder::Reset()
{
	(void)opus_decoder_ctl(dec_, OPUS_RESET_STATE);
}


int OpusNqDecoder::PacketDuration(const uint8_t *encoded, size_t len) const
{
	if (!encoded || !len)
		return -1;
	return opus_packet_get_nb_samples(encoded, (opus_int32)len, RATE);
}


int OpusNqDecoder::RedundantPacketDuration(const uint8_t *encoded,
					   size_t len) const
{
	return PacketHasFec(encoded, len) ? frame_samples(encoded, len) : 0;
}


bool OpusNqDecoder::PacketHasFec(const uint8_t *encoded, size_t len) const
{
	return opus_lbrr(encoded, len);
}


int OpusNqDecoder::DecodeFrame(const uint8_t *encoded, size_t len, int rate,
			       int16_t *decoded, SpeechType *type)
{
	(void)rate;
	const int n = opus_decode(dec_, encoded, (opus_int32)len, decoded,
				  MAX_SAMPLES, 0);
	*type = kSpeech;
	return n < 0 ? -1 : n;
}


int OpusNqDecoder::DecodeRedundantFrame(const uint8_t *encoded, size_t len,
					int rate, int16_t *decoded,
					SpeechType *type)
{
	(void)rate;
	const int n = opus_decode(dec_, encoded, (opus_int32)len, decoded,
				  frame_samples(encoded, len), 1);
	*type = kSpeech;
	return n < 0 ? -1 : n;
}

} // namespace nqglue
