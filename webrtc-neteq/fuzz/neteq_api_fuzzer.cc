/**
 * @file neteq_api_fuzzer.cc  Random packets and pulls through the whole
 * jitter buffer
 *
 * The input is a script: each step either inserts a packet with a header
 * and payload taken from the input (payload types of every kind the
 * buffer knows, and unknown ones), or pulls some 10 ms blocks. Nothing
 * may crash, reach a fatal check, or break the output rules: every pull
 * yields one 10 ms block.
 */
#include "neteq/neteq.h"
#include "neteq/pcm_codecs.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace orkiv::neteq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzedDataProvider in(data, size);
	NetEqConfig config;
	config.sample_rate_hz = in.PickValueInArray({8000, 16000, 48000, 44100});
	config.enable_muted_state = in.ConsumeBool();
	config.enable_fast_accelerate = in.ConsumeBool();
	config.max_packets_in_buffer = in.ConsumeIntegralInRange<size_t>(0, 60);
	DefaultNetEqFactory factory;
	std::unique_ptr<NetEq> neteq = factory.Create(
	    Environment::Default(), config,
	    RefPtr<AudioDecoderFactory>(MakeRefCounted<PcmDecoderFactory>()));
	neteq->RegisterPayloadType(0, AudioFormatSpec("PCMU", 8000, 1));
	neteq->RegisterPayloadType(8, AudioFormatSpec("PCMA", 8000, 1));
	neteq->RegisterPayloadType(96, AudioFormatSpec("L16", 48000, 1));
	neteq->RegisterPayloadType(97, AudioFormatSpec("L16", 16000, 2));
	neteq->RegisterPayloadType(13, AudioFormatSpec("CN", 8000, 1));
	neteq->RegisterPayloadType(98, AudioFormatSpec("CN", 48000, 1));
	neteq->RegisterPayloadType(101, AudioFormatSpec("telephone-event", 8000, 1));
	neteq->RegisterPayloadType(102, AudioFormatSpec("telephone-event", 48000, 1));
	neteq->RegisterPayloadType(100, AudioFormatSpec("red", 8000, 1));

	static const uint8_t kTypes[] = {0, 8, 96, 97, 13, 98, 101, 102, 100, 55};
	uint16_t seq = in.ConsumeIntegral<uint16_t>();
	uint32_t ts = in.ConsumeIntegral<uint32_t>();
	AudioFrame frame;
	while (in.remaining_bytes() > 0) {
		const uint8_t op = in.ConsumeIntegral<uint8_t>();
		if (op < 160) {
			RtpHeaderRecord h;
			h.payload_type = kTypes[op % sizeof(kTypes)];
			if (op >= 150)
				h.payload_type = in.ConsumeIntegral<uint8_t>() & 0x7f;
			seq = static_cast<uint16_t>(
			    seq + in.ConsumeIntegralInRange<int>(-3, 5));
			const int jump = in.ConsumeIntegralInRange<int>(0, 15);
			if (jump == 15)
				ts = in.ConsumeIntegral<uint32_t>();
			else
				ts += static_cast<uint32_t>((jump - 4) * 80);
			h.sequence_number = seq;
			h.timestamp = ts;
			const size_t len = in.ConsumeIntegralInRange<size_t>(0, 1200);
			std::vector<uint8_t> payload = in.ConsumeBytes<uint8_t>(len);
			neteq->InsertPacket(h, payload);
		} else if (op < 250) {
			const int pulls = 1 + (op & 7);
			for (int i = 0; i < pulls; i++) {
				bool muted = false;
				neteq->GetAudio(&frame, &muted);
				if (frame.samples_per_channel_ !=
				    static_cast<size_t>(frame.sample_rate_hz_ / 100))
					abort();
			}
		} else if (op == 250) {
			neteq->Flush();
		} else if (op == 251) {
			neteq->SetMinimumDelay(in.ConsumeIntegralInRange<int>(-10, 12000));
		} else if (op == 252) {
			neteq->SetMaximumDelay(in.ConsumeIntegralInRange<int>(-10, 12000));
		} else if (op == 253) {
			NetEqNetworkStats stats;
			neteq->NetworkStats(&stats);
			(void)neteq->LifetimeStats();
			(void)neteq->GetOperationsAndState();
		} else if (op == 254) {
			neteq->SetMaxPacketsInBuffer(in.ConsumeIntegralInRange<size_t>(0, 50));
		} else {
			neteq->RemovePayloadType(in.ConsumeIntegral<uint8_t>() & 0x7f);
		}
	}
	return 0;
}
