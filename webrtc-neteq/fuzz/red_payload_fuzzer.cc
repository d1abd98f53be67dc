/**
 * @file red_payload_fuzzer.cc  Packet bytes through the redundant-audio
 * splitter, payload parsing, timestamp scaling and the packet buffer
 *
 * Nothing that arrives in a packet may crash the jitter buffer or reach a
 * fatal check. Built with clang's libFuzzer when it is available.
 */
#include "neteq/decoder_database.h"
#include "neteq/packet_buffer.h"
#include "neteq/red_payload_splitter.h"
#include "neteq/statistics_calculator.h"
#include "neteq/timestamp_scaler.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace orkiv::neteq;

namespace
{

/* Linear PCM, big-endian 16-bit samples. */
class PcmDecoder : public AudioDecoder
{
      public:
	explicit PcmDecoder(int rate) : rate_(rate) {}
	void Reset() override {}
	int PacketDuration(const uint8_t *, size_t len) const override
	{
		return static_cast<int>(len / 2);
	}
	int SampleRateHz() const override
	{
		return rate_;
	}
	size_t Channels() const override
	{
		return 1;
	}

      protected:
	int DecodeFrame(const uint8_t *in, size_t len, int, int16_t *out,
			SpeechType *type) override
	{
		for (size_t i = 0; i + 1 < len; i += 2)
			out[i / 2] =
			    static_cast<int16_t>((in[i] << 8) | in[i + 1]);
		*type = kSpeech;
		return static_cast<int>(len / 2);
	}

      private:
	int rate_;
};

class PcmFactory : public AudioDecoderFactory
{
      public:
	std::vector<AudioCodecSpecRecord> GetSupportedDecoders() override
	{
		return {};
	}
	bool IsSupportedDecoder(const AudioFormatSpec &f) override
	{
		return EqualsIgnoringCase(f.name, "pcm");
	}
	std::unique_ptr<AudioDecoder>
	Create(const Environment &, const AudioFormatSpec &f,
	       std::optional<AudioCodecPairId>) override
	{
		if (!IsSupportedDecoder(f))
			return nullptr;
		auto it = f.parameters.find("rate");
		int rate = it == f.parameters.end() ? f.clockrate_hz
						    : std::stoi(it->second);
		return std::make_unique<PcmDecoder>(rate);
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzedDataProvider fdp(data, size);
	Environment env = Environment::Default();
	DecoderDatabase db(
	    env, RefPtr<AudioDecoderFactory>(MakeRefCounted<PcmFactory>()));
	db.RegisterFormat(0, AudioFormatSpec("pcm", 8000, 1));
	db.RegisterFormat(96,
			  AudioFormatSpec("pcm", 8000, 1, {{"rate", "16000"}}));
	db.RegisterFormat(13, AudioFormatSpec("CN", 8000, 1));
	db.RegisterFormat(101, AudioFormatSpec("telephone-event", 8000, 1));
	db.RegisterFormat(100, AudioFormatSpec("red", 8000, 1));

	TickTimer timer;
	StatisticsCalculator stats(&timer);
	PacketBuffer buffer(env.field_trials(),
			    fdp.ConsumeIntegralInRange<size_t>(1, 50), &timer,
			    &stats);
	RedPayloadSplitter splitter;
	TimestampScaler scaler(db);

	while (fdp.remaining_bytes() > 0) {
		PacketList list;
		size_t count = fdp.ConsumeIntegralInRange<size_t>(1, 3);
		for (size_t i = 0; i < count; i++) {
			Packet p;
			p.timestamp = fdp.ConsumeIntegral<uint32_t>();
			p.sequence_number = fdp.ConsumeIntegral<uint16_t>();
			p.payload_type =
			    fdp.ConsumeBool()
				? 100
				: fdp.ConsumeIntegralInRange<uint8_t>(0, 127);
			p.payload = fdp.ConsumeBytes<uint8_t>(
			    fdp.ConsumeIntegralInRange<size_t>(0, 600));
			list.push_back(std::move(p));
		}
		if (list.front().payload_type == 100) {
			(void)splitter.SplitRedPackets(&list);
			splitter.PruneRedPayloads(&list, db);
		}
		if (db.CheckTypesKnown(list) != DecoderDatabase::kOK)
			continue;
		scaler.ExternalToInternal(&list);
		for (Packet &p : list) {
			AudioDecoder *dec = db.DecoderFor(p.payload_type);
			if (dec && !p.payload.empty()) {
				auto results = dec->ParsePayload(
				    std::move(p.payload), p.timestamp);
				for (auto &r : results) {
					Packet q;
					q.timestamp = r.timestamp;
					q.sequence_number = p.sequence_number;
					q.payload_type = p.payload_type;
					q.priority = Packet::Priority(
					    r.priority, p.priority.red_level);
					q.frame = std::move(r.frame);
					buffer.InsertPacket(std::move(q), 160,
							    8000, 100);
				}
			} else {
				buffer.InsertPacket(std::move(p), 160, 8000,
						    100);
			}
		}
		timer.Increment();
		(void)buffer.NumSamplesInBuffer(160);
		(void)buffer.GetSpanSamples(160, 8000, true);
		(void)buffer.ContainsDtxOrCngPacket(&db);
		if (fdp.ConsumeBool()) {
			if (auto p = buffer.GetNextPacket(); p && p->frame) {
				std::vector<int16_t> out(5760);
				(void)p->frame->Decode(out);
			}
		}
		if (fdp.ConsumeBool())
			buffer.DiscardOldPackets(
			    fdp.ConsumeIntegral<uint32_t>(),
			    fdp.ConsumeIntegral<uint32_t>());
	}
	return 0;
}
