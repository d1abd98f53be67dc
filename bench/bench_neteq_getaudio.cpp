// links: orkiv_neteq
/**
 * @file bench_neteq_getaudio.cpp  Cost of one 10 ms output call of the
 * jitter buffer at 48 kHz, per operation (p50/p99), and the allocations of
 * a steady-state call.
 *
 * A scripted 48 kHz stream exercises every operation: clean speech, single
 * and burst losses (first and later concealment, merge), a fast and a slow
 * sender (accelerate, preemptive expand), comfort noise and a telephone
 * event. Each call is timed and filed under the operation it ran.
 */
#include "neteq/neteq.h"
#include "neteq/neteq_impl.h"
#include "neteq/pcm_codecs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

using namespace orkiv::neteq;

// Counts calls to the replaced operator new across the whole process. Relaxed order is enough
// because the counter guards no other data.
static std::atomic<long> g_allocations{0};

// Replaces the global allocator so that allocations inside the jitter buffer are counted too. The
// default array form forwards here; direct malloc calls are not counted.
void *operator new(std::size_t n)
{
	g_allocations.fetch_add(1, std::memory_order_relaxed);
	// malloc(0) may return null, which would be taken for lack of memory, so at least one byte is
	// requested.
	if (void *p = std::malloc(n ? n : 1))
		return p;
	throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
	std::free(p);
}
// The sized form must be replaced as well, so that memory from malloc above goes back through
// free.
void operator delete(void *p, std::size_t) noexcept
{
	std::free(p);
}

namespace
{

constexpr int kRate = 48000;
constexpr int kSpp = 960; /* 20 ms */

std::vector<int16_t> Speech(size_t n)
{
	std::vector<int16_t> x(n);
	double phase = 0;
	for (size_t i = 0; i < n; i++) {
		double t = double(i) / kRate;
		// The pitch glides between 110 and 190 Hz over two seconds. Adding up the phase keeps the
		// wave continuous while the frequency changes.
		phase += 2 * M_PI * (150 + 40 * std::sin(2 * M_PI * 0.5 * t)) / kRate;
		double v = 0;
		for (int h = 1; h <= 6; h++)
			v += std::sin(h * phase) / h;
		// The six harmonics sum to less than 2.45, so the peak stays below 9800 and the cast
		// cannot overflow.
		x[i] = static_cast<int16_t>(4000 * v);
	}
	return x;
}

struct Rig {
	Rig()
	{
		NetEqConfig config;
		config.sample_rate_hz = kRate;
		config.enable_fast_accelerate = true;
		neteq = DefaultNetEqFactory().Create(
		    Environment::Default(), config,
		    RefPtr<AudioDecoderFactory>(MakeRefCounted<PcmDecoderFactory>()));
		neteq->RegisterPayloadType(96, AudioFormatSpec("L16", kRate, 1));
		neteq->RegisterPayloadType(98, AudioFormatSpec("CN", kRate, 1));
		neteq->RegisterPayloadType(102,
					   AudioFormatSpec("telephone-event", kRate, 1));
	}
	// Sequence numbers advance only for packets really inserted, so a skipped frame shows as a
	// jump in the timestamp, which follows k. A ts_override of 0 means none was given.
	void Insert(uint8_t pt, uint32_t k, std::vector<uint8_t> payload,
		    uint32_t ts_override = 0)
	{
		RtpHeaderRecord h;
		h.payload_type = pt;
		h.sequence_number = static_cast<uint16_t>(seq++);
		h.timestamp = ts_override ? ts_override : k * kSpp;
		neteq->InsertPacket(h, payload);
	}
	std::unique_ptr<NetEq> neteq;
	uint32_t seq = 0;
};

std::string Name(NetEqOperation op, bool first_expand)
{
	switch (op) {
	case NetEqOperation::kNormal:
		return "normal";
	case NetEqOperation::kMerge:
		return "merge";
	case NetEqOperation::kExpand:
		return first_expand ? "expand_first" : "expand_later";
	case NetEqOperation::kAccelerate:
	case NetEqOperation::kFastAccelerate:
		return "accelerate";
	case NetEqOperation::kPreemptiveExpand:
		return "preemptive";
	case NetEqOperation::kRfc3389Cng:
	case NetEqOperation::kRfc3389CngNoPacket:
		return "cng";
	case NetEqOperation::kDtmf:
		return "dtmf";
	default:
		return "other";
	}
}

void BM_GetAudio48kByOperation(benchmark::State &state)
{
	const std::vector<int16_t> speech = Speech(kRate * 12);
	std::map<std::string, std::vector<double>> times;
	for (auto _ : state) {
		Rig rig;
		// last_operation() is read through the implementation class, so the factory has to return
		// a NetEqImpl.
		auto *impl = static_cast<NetEqImpl *>(rig.neteq.get());
		AudioFrame frame;
		double total = 0;
		uint32_t k = 0;
		NetEqOperation prev = NetEqOperation::kNormal;
		/* 12 s: packets every 20 ms with phases of loss, drift, noise
		 * and a key press; one pull per 10 ms. */
		double send_clock = 0;
		for (int tick = 0; tick < 1200; tick++) {
			const double now = tick * 10.0;
			const int phase = tick / 100; /* one phase per second */
			// Against a 20 ms playout, a 19.4 ms step delivers about 51.5 packets in the second
			// and fills the buffer, while 20.6 ms delivers about 48.5 and drains it.
			double step = phase == 3 ? 19.4 : phase == 4 ? 20.6 : 20.0;
			while (send_clock <= now) {
				const bool cng_phase = phase == 7;
				const bool tone_only = phase == 9 && k % 50 < 10;
				// Phase 2 drops single packets, one in seven. Phase 5 drops four in a row out of
				// 25, an 80 ms gap twice a second.
				const bool lost = (phase == 2 && k % 7 == 3) ||
						  (phase == 5 && k % 25 < 4);
				if (cng_phase) {
					if (k % 5 == 0)
						rig.Insert(98, k, {45});
				} else if (!lost && !tone_only) {
					// Taking the modulus by size minus kSpp leaves a whole packet after any start:
					// with 576000 samples the start wraps at 575040, so k = 599 begins again at 0.
					rig.Insert(96, k,
						   EncodeL16(&speech[(k * kSpp) % (speech.size() - kSpp)],
							     kSpp));
				}
				if (phase == 9 && k % 50 < 10) {
					// The duration counts from the start of the event: 960 for its first packet
					// and 9600 for the tenth, sent high byte first as 0x25, 0x80. The tenth also
					// sets the end bit, and all share the timestamp of the event's first frame.
					const int dur = (k % 50 + 1) * kSpp;
					rig.Insert(102, k,
						   {5, static_cast<uint8_t>(10 | (k % 50 == 9 ? 0x80 : 0)),
						    static_cast<uint8_t>(dur >> 8),
						    static_cast<uint8_t>(dur & 0xff)},
						   (k - k % 50) * kSpp);
				}
				k++;
				send_clock += step;
			}
			auto t0 = std::chrono::steady_clock::now();
			rig.neteq->GetAudio(&frame);
			auto t1 = std::chrono::steady_clock::now();
			const double us =
			    std::chrono::duration<double, std::micro>(t1 - t0).count();
			total += us;
			const NetEqOperation op = impl->last_operation();
			// An expand call counts as the first only when the call before it was not one, which
			// separates the start of concealment from its continuation.
			times[Name(op, prev != NetEqOperation::kExpand)].push_back(us);
			prev = op;
		}
		// Only the GetAudio calls make up the reported time; encoding and insertion are left out.
		state.SetIterationTime(total / 1e6);
	}
	for (auto &[name, v] : times) {
		std::sort(v.begin(), v.end());
		state.counters[name + "_p50_us"] = v[v.size() / 2];
		state.counters[name + "_p99_us"] = v[std::min(v.size() - 1, v.size() * 99 / 100)];
		state.counters[name + "_n"] = static_cast<double>(v.size());
	}
}
BENCHMARK(BM_GetAudio48kByOperation)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SteadyStateAllocations(benchmark::State &state)
{
	const std::vector<int16_t> speech = Speech(kRate * 2);
	Rig rig;
	AudioFrame frame;
	uint32_t k = 0;
	// Captures k by reference, so each call encodes the frame for the current k.
	auto packet = [&] {
		return EncodeL16(&speech[(k * kSpp) % (speech.size() - kSpp)], kSpp);
	};
	// Each 20 ms packet is matched by two 10 ms pulls, which keeps the buffer level steady before
	// counting starts.
	for (; k < 200; k++) { /* 4 s of warm-up */
		rig.Insert(96, k, packet());
		rig.neteq->GetAudio(&frame);
		rig.neteq->GetAudio(&frame);
	}
	long get_allocs = 0, insert_allocs = 0, calls = 0, inserts = 0;
	for (auto _ : state) {
		// Encoded before the first counter reading, so the payload's own allocation is not charged
		// to the insertion.
		std::vector<uint8_t> p = packet();
		long a0 = g_allocations.load();
		rig.Insert(96, k++, std::move(p));
		long a1 = g_allocations.load();
		rig.neteq->GetAudio(&frame);
		rig.neteq->GetAudio(&frame);
		long a2 = g_allocations.load();
		insert_allocs += a1 - a0;
		get_allocs += a2 - a1;
		inserts++;
		calls += 2;
	}
	state.counters["allocs_per_GetAudio"] = double(get_allocs) / calls;
	state.counters["allocs_per_InsertPacket"] = double(insert_allocs) / inserts;
}
BENCHMARK(BM_SteadyStateAllocations)->Iterations(2000);

} // namespace
