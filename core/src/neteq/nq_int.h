/**
 * @file nq_int.h  Jitter-buffer glue internals: field trials, the decoder
 *                 factory and the Opus and G.711 decoders
 *
 * The decoders run wherever the buffer runs (the thread that holds its
 * owner's lock); the factory is shared by reference counting.
 */
#pragma once

#include "neteq/audio_decoder.h"
#include "neteq/audio_format.h"
#include "base/environment.h"

#include "nq.h"

#include <memory>
#include <string>

struct OpusDecoder;

namespace nqglue
{

using namespace orkiv::neteq;

/** The one trial the buffer is given: its start delay */
class NqFieldTrials : public FieldTrialsView
{
      public:
	explicit NqFieldTrials(int start_delay_ms);
	std::string Lookup(std::string_view key) const override;
	const std::string &text() const
	{
		return text_;
	}

      private:
	std::string text_;
};

/** The buffer runs on its caller's thread and never asks for a queue */
class NoTaskQueues : public TaskQueueFactory
{
      public:
	std::unique_ptr<TaskQueue>
	CreateTaskQueue(std::string_view name) const override;
};

class NqDecoderFactory : public AudioDecoderFactory
{
      public:
	explicit NqDecoderFactory(const NqConfig &cfg) : cfg_(cfg) {}
	std::vector<AudioCodecSpecRecord> GetSupportedDecoders() override;
	bool IsSupportedDecoder(const AudioFormatSpec &format) override;
	std::unique_ptr<AudioDecoder>
	Create(const Environment &env, const AudioFormatSpec &format,
	       std::optional<AudioCodecPairId> codec_pair_id) override;

      private:
	NqConfig cfg_;
};

struct DredState;

/** Opus at 48 kHz mono, with in-band FEC (LBRR) and optionally DRED */
class OpusNqDecoder : public AudioDecoder
{
      public:
	enum { RATE = 48000, MAX_SAMPLES = 5760, PLC_STEP = 120,
	       DEFAULT_FRAME = 960, DRED_DEPTH = 3 };
	enum class Kind { kNormal, kFec, kDred };

	OpusNqDecoder(int complexity, bool dred);
	~OpusNqDecoder() override;

	std::vector<ParseResult> ParsePayload(std::vector<uint8_t> &&payload,
					      uint32_t timestamp) override;
	void GenerateConcealment(size_t requested,
				 std::vector<int16_t> &audio) override;
	void Reset() override;
	int PacketDuration(const uint8_t *encoded,
			   size_t len) const override;
	int RedundantPacketDuration(const uint8_t *encoded,
				    size_t len) const override;
	bool PacketHasFec(const uint8_t *encoded, size_t len) const override;
	int SampleRateHz() const override
	{
		return RATE;
	}
	size_t Channels() const override
	{
		return 1;
	}

	/* used by the frames */
	int DecodeKind(Kind kind, const std::vector<uint8_t> &payload,
		       const DredState *dred, int offset, int16_t *out,
		       size_t cap);

      protected:
	int DecodeFrame(const uint8_t *encoded, size_t len, int rate,
			int16_t *decoded, SpeechType *type) override;
	int DecodeRedundantFrame(const uint8_t *encoded, size_t len,
				 int rate, int16_t *decoded,
				 SpeechType *type) override;

      private:
	void ParseDred(const std::vector<uint8_t> &payload, uint32_t ts,
		       int frame, std::vector<ParseResult> &out);

	OpusDecoder *dec_ = nullptr;
	void *dred_dec_ = nullptr;    /* OpusDREDDecoder, only with DRED */
	uint32_t last_ts_ = 0;
	bool have_ts_ = false;
};

/** ITU-T G.711 mu-law (PCMU) or A-law (PCMA), 8 kHz mono */
class G711NqDecoder : public AudioDecoder
{
      public:
	explicit G711NqDecoder(bool alaw) : alaw_(alaw) {}
	void Reset() override {}
	int PacketDuration(const uint8_t *encoded,
			   size_t len) const override
	{
		(void)encoded;
		return (int)len;
	}
	int SampleRateHz() const override
	{
		return 8000;
	}
	size_t Channels() const override
	{
		return 1;
	}

      protected:
	int DecodeFrame(const uint8_t *encoded, size_t len, int rate,
			int16_t *decoded, SpeechType *type) override;

      private:
	bool alaw_;
};

/** In-band FEC (LBRR) in the first frame of an Opus packet */
bool opus_lbrr(const uint8_t *pkt, size_t len);

} // namespace nqglue
