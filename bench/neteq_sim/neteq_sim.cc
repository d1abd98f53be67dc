/**
 * @file neteq_sim.cc  Network and player simulation around the jitter buffer
 */
#include "neteq_sim.h"

#include "neteq/neteq.h"
#include "neteq/neteq_impl.h"
#include "neteq/pcm_codecs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <random>

namespace orkiv::neteq::sim
{

namespace
{

// Simulates one voice stream through a jitter buffer, scores what comes out and holds the scores
// against limits. Run first builds the whole list of packets with their arrival times, sorts it by
// arrival, then steps a 10 ms clock that inserts what has arrived and pulls audio. Played RTP
// timestamps are mapped back to indexes in the same synthetic source, which gives both the delay
// and the reference samples. One seeded generator feeds the random choices made here, so the
// simulated network repeats from run to run, and an extra draw shifts those after it.
constexpr double kPi = 3.14159265358979323846;

/* Speech-like source: voiced talk spurts with a wandering pitch and short
 * pauses. Deterministic in the sample index. */
class Source
{
      public:
	explicit Source(int rate) : rate_(rate) {}
	// Samples are made in order and kept, because the phase of each depends on the one before;
	// sender and reference can then read any index in any order. n must not be negative.
	int16_t At(int64_t n)
	{
		while (static_cast<int64_t>(cache_.size()) <= n)
			Extend();
		return cache_[static_cast<size_t>(n)];
	}

      private:
	void Extend()
	{
		const int64_t n = static_cast<int64_t>(cache_.size());
		const double t = static_cast<double>(n) / rate_;
		const double pitch = 160 + 50 * std::sin(2 * kPi * 0.7 * t);
		// The phase is summed sample by sample, so the moving pitch (110 to 210 Hz) causes no
		// jumps in the waveform.
		phase_ += 2 * kPi * pitch / rate_;
		/* 1.6 s cycles: 1.3 s of speech, 0.3 s pause. */
		double cyc = std::fmod(t, 1.6);
		double env = cyc < 1.3 ? std::sin(kPi * cyc / 1.3) : 0.0;
		// The level stays between 0.15 and 1.0, so a pause is quiet but not digital silence.
		env = 0.15 + 0.85 * env;
		double v = 0;
		for (int h = 1; h <= 8; h++)
			v += std::sin(h * phase_ + 0.3 * h) / h;
		// Eight harmonics weighted 1/h sum to at most 2.718, so the peak is about 5033 and fits 16
		// bits.
		cache_.push_back(static_cast<int16_t>(5000 * env * v / 2.7));
	}
	int rate_;
	double phase_ = 0;
	std::vector<int16_t> cache_;
};

struct Wire {
	double arrival_ms;
	uint16_t seq;
	uint32_t ts;
	int64_t first_sample; /* source index of the payload */
	double send_ms;
};

// Inverse-transform draw, shifted to start at 0. The lower bound of 1e-9 keeps the power finite.
// With scale 10 and shape 2.5, u = 0.01 gives 10 * (6.31 - 1) = 53 ms.
double Pareto(std::mt19937 &gen, double scale, double shape)
{
	std::uniform_real_distribution<double> u(1e-9, 1.0);
	return scale * (std::pow(u(gen), -1.0 / shape) - 1.0);
}

/* Power at 32 frequencies up to 4 kHz. */
void Spectrum(const int16_t *x, size_t n, int rate, double *p)
{
	// Goertzel filter for each frequency, evenly spaced from 100 to 3900 Hz at the rates used
	// here. p must hold 32 values and n must not be 0; dividing by n squared makes the power
	// independent of the block length.
	for (int k = 0; k < 32; k++) {
		double f = 100.0 + k * (std::min(4000, rate / 2) - 200.0) / 31;
		double w = 2 * kPi * f / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
		for (size_t i = 0; i < n; i++) {
			double s0 = x[i] + c * s1 - s2;
			s2 = s1;
			s1 = s0;
		}
		p[k] = (s1 * s1 + s2 * s2 - c * s1 * s2) / (double(n) * n);
	}
}

// E-model mapping from R to a mean opinion score, held to 1.0 and 4.5 at the ends. R = 93.2, no
// impairment at all, gives 4.41.
double MosFromRFactor(double r)
{
	if (r <= 0)
		return 1.0;
	if (r >= 100)
		return 4.5;
	return 1 + 0.035 * r + 7e-6 * r * (r - 60) * (100 - r);
}

} // namespace

Report Run(const Scenario &sc)
{
	Report rep;
	std::mt19937 gen(sc.seed);
	std::uniform_real_distribution<double> uni(0.0, 1.0);

	const int rate = sc.rate_hz;
	const bool g711 = rate == 8000;
	const int spp = rate / 1000 * sc.packet_ms; /* samples per packet */
	const uint8_t pt = g711 ? 0 : 96;
	Source source(rate);

	/* The sender and the network. */
	std::vector<Wire> wire;
	/* Enough packets to outlast the run whatever the sender's clock. */
	const int num_packets = static_cast<int>(
	    sc.duration_s * 1000 / sc.packet_ms * (1.0 + std::fabs(sc.drift)) + 50);
	double queue_free_ms = 0; /* a spike is a queue: nothing overtakes */
	bool in_burst = false;
	int lost = 0;
	uint32_t ts_base = sc.first_timestamp;
	uint16_t seq_base = 0;
	int k_base = 0;
	bool switched = false;
	for (int k = 0; k < num_packets; k++) {
		// A fast sender spaces its packets closer: with drift 0.01, packet 100 leaves at 1980 ms
		// instead of 2000.
		const double send_ms = k * sc.packet_ms / (1.0 + sc.drift);
		if (!switched && sc.ssrc_change_at_s >= 0 &&
		    send_ms >= sc.ssrc_change_at_s * 1000) {
			// Happens once. Sequence and timestamp restart from new bases while k runs on, so the
			// speech itself continues without a gap; to_index needs k_base to undo this.
			switched = true;
			ts_base = sc.first_timestamp + 0x3A000000u;
			seq_base = 30000;
			k_base = k;
		}
		bool drop;
		// Two-state loss: sc.loss is the chance to enter a burst and burst_stay the chance to
		// remain in it. With 0.02 and 0.3 the long-run loss is 0.02 / (0.02 + 0.7) = 2.8 %.
		if (sc.burst_stay > 0) {
			in_burst = in_burst ? uni(gen) < sc.burst_stay
					    : uni(gen) < sc.loss;
			drop = in_burst;
		} else {
			drop = uni(gen) < sc.loss;
		}
		double delay = sc.base_delay_ms;
		if (sc.jitter == Jitter::kUniform)
			delay += uni(gen) * sc.jitter_ms;
		else if (sc.jitter == Jitter::kPareto)
			delay += std::min(Pareto(gen, sc.jitter_ms, sc.pareto_shape),
					  2000.0);
		if (sc.spike_at_s >= 0 && send_ms >= sc.spike_at_s * 1000 &&
		    send_ms < (sc.spike_at_s + sc.spike_len_s) * 1000)
			delay += sc.spike_ms;
		// Also applies after the spike, until the queue has drained. With a 500 ms spike from 4 s
		// to 5 s and 30 ms base delay, the packet sent at 4980 arrives at 5510; the one sent at
		// 5000 is held to 5510 too, and the one sent at 5480 gets there with its normal delay.
		if (sc.spike_at_s >= 0 && send_ms >= sc.spike_at_s * 1000) {
			delay = std::max(delay, queue_free_ms - send_ms);
			queue_free_ms = send_ms + delay;
		}
		// Added after the queue rule, so this packet can still be overtaken. uni is below 1 and
		// not below 0, so a probability of 0 never fires.
		if (uni(gen) < sc.reorder)
			delay += 2.0 * sc.packet_ms;
		// Dropped only here, so that a lost packet has still taken its place in the queue.
		if (drop) {
			lost++;
			continue;
		}
		// Sequence and timestamp wrap at 16 and 32 bits as in RTP; the source index is 64-bit and
		// does not.
		Wire w{send_ms + delay,
		       static_cast<uint16_t>(seq_base + (k - k_base)),
		       ts_base + static_cast<uint32_t>((k - k_base) * spp),
		       static_cast<int64_t>(k) * spp, send_ms};
		wire.push_back(w);
		// The copy keeps its sequence number and timestamp and arrives 1 to 5 ms later.
		if (uni(gen) < sc.duplicate) {
			w.arrival_ms += 1 + 4 * uni(gen);
			wire.push_back(w);
		}
	}
	rep.loss_pct = 100.0 * lost / num_packets;
	/* A spike delays the queue: nothing overtakes inside it. */
	std::stable_sort(wire.begin(), wire.end(),
			 [](const Wire &a, const Wire &b) {
				 return a.arrival_ms < b.arrival_ms;
			 });

	/* The receiver. */
	NetEqConfig config;
	config.sample_rate_hz = rate;
	DefaultNetEqFactory factory;
	std::unique_ptr<NetEq> neteq = factory.Create(
	    Environment::Default(), config,
	    RefPtr<AudioDecoderFactory>(MakeRefCounted<PcmDecoderFactory>()));
	neteq->RegisterPayloadType(0, AudioFormatSpec("PCMU", 8000, 1));
	neteq->RegisterPayloadType(96, AudioFormatSpec("L16", rate, 1));

	/* Ideal decoded stream by source index. */
	auto ideal = [&](int64_t n) -> int16_t {
		// G.711 is compared after a mu-law round trip, so coding noise is not counted as an error
		// of the jitter buffer.
		int16_t s = source.At(n);
		return g711 ? MuLawToLinear(LinearToMuLaw(s)) : s;
	};
	/* Played RTP timestamp to source index, per stream segment. */
	auto to_index = [&](uint32_t ts) -> std::optional<int64_t> {
		uint32_t base = sc.first_timestamp;
		int64_t kb = 0;
		// The sender loop has finished by now, so switched only says that a change occurs; the
		// segment is chosen by signed distance from the new base, with eight packets of slack
		// before it.
		if (switched &&
		    static_cast<int32_t>(ts - (sc.first_timestamp + 0x3A000000u)) >= -8 * spp) {
			base = sc.first_timestamp + 0x3A000000u;
			kb = k_base;
		}
		// The signed 32-bit difference stays right across a timestamp wrap. For a change at packet
		// 300 with 160 samples each, new base + 160 gives 48000 + 160 = 48160.
		int64_t rel = static_cast<int32_t>(ts - base);
		if (rel < -spp || rel > int64_t(3600) * rate)
			return std::nullopt;
		return kb * spp + rel;
	};

	AudioFrame frame;
	size_t next_wire = 0;
	const size_t block = static_cast<size_t>(rate / 100);
	std::vector<int16_t> ref(block);
	double delay_sum = 0;
	int delay_count = 0;
	double lsd_sum = 0, snr_sum = 0;
	int lsd_count = 0, snr_count = 0;
	std::optional<uint32_t> last_ts;
	int held = 0;
	const double spike_end_ms = (sc.spike_at_s + sc.spike_len_s) * 1000;

	NetEqNetworkStats ns;
	bool warm = false;
	const int steps = static_cast<int>(sc.duration_s * 100);
	for (int step = 0; step < steps; step++) {
		const double now = step * 10.0;
		if (!warm && now >= sc.warmup_s * 1000) {
			warm = true;
			neteq->NetworkStats(&ns); /* starts the measured interval */
		}
		int n_pulls = 1;
		if (sc.pulls == Pulls::kDouble20ms)
			n_pulls = (step % 2 == 1) ? 2 : 0;
		else if (sc.pulls == Pulls::kSkipped && uni(gen) < sc.skip_probability)
			n_pulls = 0;
		/* Packets that arrived by the time of this pull. */
		const double pull_time = sc.pulls == Pulls::kDouble20ms ? now : now;
		// Runs even in steps without a pull, so packets keep piling up while the player is away.
		while (next_wire < wire.size() &&
		       wire[next_wire].arrival_ms <= pull_time) {
			const Wire &w = wire[next_wire++];
			std::vector<int16_t> pcm(static_cast<size_t>(spp));
			for (int i = 0; i < spp; i++)
				pcm[static_cast<size_t>(i)] = source.At(w.first_sample + i);
			std::vector<uint8_t> payload =
			    g711 ? EncodeMuLaw(pcm.data(), pcm.size())
				 : EncodeL16(pcm.data(), pcm.size());
			RtpHeaderRecord h;
			h.payload_type = pt;
			h.sequence_number = w.seq;
			h.timestamp = w.ts;
			neteq->InsertPacket(h, payload);
		}
		for (int p = 0; p < n_pulls; p++) {
			bool muted = false;
			int r = neteq->GetAudio(&frame, &muted);
			if (getenv("SIMDBG") && sc.name == getenv("SIMDBG")) {
				auto *impl = static_cast<NetEqImpl *>(neteq.get());
				std::fprintf(stderr, "t=%.0f op=%d mode=%d buf=%zu sync=%d target=%d ts=%u\n", now, (int)impl->last_operation(), (int)impl->last_mode(), impl->packet_buffer().NumPacketsInBuffer(), neteq->SyncBufferSizeMs(), neteq->TargetDelayMs(), frame.timestamp_);
			}
			rep.pulls++;
			if (r != 0)
				rep.failed_pulls++;
			if (frame.samples_per_channel_ != block)
				rep.invariant_violations++;
			// Playout must not step back; the signed difference allows for a wrap. In a scenario
			// with a base change the check is off for the whole run.
			std::optional<uint32_t> pts = neteq->PlayoutTimestamp();
			if (pts && last_ts && !switched &&
			    static_cast<int32_t>(*pts - *last_ts) < 0)
				rep.invariant_violations++;
			if (pts)
				last_ts = pts;
			if (!warm || frame.timestamp_ == 0)
				continue;
			std::optional<int64_t> idx = to_index(frame.timestamp_);
			if (!idx)
				continue;
			/* Delay: now against the send time of the played audio. */
			double send_ms = static_cast<double>(*idx) / (rate / 1000.0) /
					 (1.0 + sc.drift);
			// At 8 kHz without drift, index 8080 was sent at 1010 ms; played at 1060 ms, its delay
			// is 50 ms.
			double d = now - send_ms;
			delay_sum += d;
			delay_count++;
			if (sc.spike_at_s >= 0 && now >= spike_end_ms) {
				rep.max_delay_after_spike_ms =
				    std::max(rep.max_delay_after_spike_ms, d);
				if (now >= sc.duration_s * 1000 - 1000)
					rep.final_delay_ms = d;
			}
			/* Quality against the ideal stream. */
			if (*idx < 0)
				continue;
			double e_ref = 0, e_err = 0;
			const int16_t *out = frame.data();
			for (size_t i = 0; i < block; i++) {
				ref[i] = ideal(*idx + static_cast<int64_t>(i));
				e_ref += double(ref[i]) * ref[i];
				double diff = double(ref[i]) - out[i];
				e_err += diff * diff;
			}
			if (e_ref / block < 200.0 * 200.0)
				continue; /* pauses carry no speech to compare */
			// The + 1 avoids dividing by zero on an exact match. Clamping keeps single blocks from
			// ruling the mean: a perfect block would otherwise score 65 dB or more.
			double snr = 10 * std::log10(e_ref / (e_err + 1));
			snr_sum += std::clamp(snr, -10.0, 35.0);
			snr_count++;
			double pr[32], po[32];
			Spectrum(ref.data(), block, rate, pr);
			Spectrum(out, block, rate, po);
			// Root mean square of the dB differences over the 32 frequencies. It compares power
			// only, so a pure phase shift costs less here than in the SNR.
			double acc = 0;
			for (int k = 0; k < 32; k++) {
				double dl = 10 * std::log10(pr[k] + 1) -
					    10 * std::log10(po[k] + 1);
				acc += dl * dl;
			}
			lsd_sum += std::sqrt(acc / 32);
			lsd_count++;
		}
		if (step % 100 == 99) {
			const int target = neteq->TargetDelayMs();
			rep.target_per_second.push_back(target);
			// Two repeats in a row, that is three equal readings, count as settled, and the time
			// is that of the first. Readings 40, 20, 20, 20 give 4 - 2 = 2 s. A later change does
			// not undo it.
			if (rep.target_per_second.size() >= 2 &&
			    target == rep.target_per_second[rep.target_per_second.size() - 2]) {
				if (++held == 2 && rep.target_converged_s < 0)
					rep.target_converged_s =
					    static_cast<double>(rep.target_per_second.size()) - 2;
			} else {
				held = 0;
			}
		}
	}
	NetEqNetworkStats end;
	neteq->NetworkStats(&end);
	// The rates are fractions of 16384 over the interval since the warm-up: 164 is 1 %.
	rep.expand_pct = 100.0 * end.expand_rate / 16384;
	rep.speech_expand_pct = 100.0 * end.speech_expand_rate / 16384;
	rep.accelerate_pct = 100.0 * end.accelerate_rate / 16384;
	rep.preemptive_pct = 100.0 * end.preemptive_rate / 16384;
	rep.fec_pct = 100.0 * end.secondary_decoded_rate / 16384;
	// A lifetime count, so unlike the rates above it includes the warm-up.
	rep.interruptions = neteq->LifetimeStats().interruption_count;
	rep.mean_delay_ms = delay_count ? delay_sum / delay_count : 0;
	rep.lsd_db = lsd_count ? lsd_sum / lsd_count : 0;
	rep.seg_snr_db = snr_count ? snr_sum / snr_count : 0;

	/* E-model: delay impairment plus the equipment impairment of
	 * concealment (G.711 with concealment: Bpl 25.1). */
	const double d = rep.mean_delay_ms + 20; /* plus packetisation */
	const double id = 0.024 * d + (d > 177.3 ? 0.11 * (d - 177.3) : 0);
	const double ppl = rep.expand_pct;
	// The share of expanded audio stands in for packet loss. With 80 ms mean delay and 3 % expand,
	// d is 100, id 2.4 and ie 10.1, so R is 80.7 and the MOS 4.05.
	const double ie = 95.0 * ppl / (ppl + 25.1);
	rep.mos = MosFromRFactor(93.2 - id - ie);
	return rep;
}

std::string Format(const Scenario &sc, const Report &r)
{
	char line[512];
	std::snprintf(
	    line, sizeof(line),
	    "%-24s loss %5.2f%% | expand %5.2f%% speech %5.2f%% accel %5.2f%% "
	    "preempt %5.2f%% fec %4.2f%% | intr %2d | delay %6.1f ms | "
	    "target conv %4.1f s last %3d ms | LSD %5.2f dB segSNR %5.1f dB | "
	    "MOS %.2f | fail %d viol %d",
	    sc.name.c_str(), r.loss_pct, r.expand_pct, r.speech_expand_pct,
	    r.accelerate_pct, r.preemptive_pct, r.fec_pct, r.interruptions,
	    r.mean_delay_ms, r.target_converged_s,
	    r.target_per_second.empty() ? -1 : r.target_per_second.back(),
	    r.lsd_db, r.seg_snr_db, r.mos, r.failed_pulls,
	    r.invariant_violations);
	return line;
}

int RunGates(bool verbose)
{
	struct Gate {
		Scenario sc;
		std::function<std::string(const Report &)> check;
	};
	int failures = 0;
	auto make = [](const char *name) {
		Scenario s;
		s.name = name;
		return s;
	};
	// Checks are plain function pointers, so the lambdas below must not capture. An empty string
	// means the gate passed.
	std::vector<std::pair<Scenario, std::string (*)(const Report &)>> table;

	Scenario clean = make("clean");
	clean.duration_s = 8;
	table.push_back({clean, [](const Report &r) -> std::string {
				 if (r.expand_pct > 0.1)
					 return "expand above 0.1 %";
				 if (r.target_per_second.empty() ||
				     r.target_per_second.back() != 20)
					 return "target is not one packet";
				 if (r.target_converged_s < 0 || r.target_converged_s > 2)
					 return "target did not settle within 2 s";
				 return "";
			 }});
	Scenario lossy = make("isolated loss 3%");
	lossy.loss = 0.03;
	lossy.duration_s = 30;
	table.push_back({lossy, [](const Report &r) -> std::string {
				 // Compared with the loss this run really drew, not with the nominal 3 %.
				 if (std::fabs(r.expand_pct - r.loss_pct) > 1.5)
					 return "expand far from the loss rate";
				 return "";
			 }});
	Scenario fast = make("sender 1% fast");
	fast.drift = 0.01;
	fast.duration_s = 30;
	table.push_back({fast, [](const Report &r) -> std::string {
				 if (r.accelerate_pct < 0.5 || r.accelerate_pct > 2.0)
					 return "accelerate not near 1 %";
				 if (r.expand_pct > 0.2)
					 return "expand while the sender is fast";
				 return "";
			 }});
	Scenario slow = make("sender 1% slow");
	slow.drift = -0.01;
	slow.duration_s = 30;
	table.push_back({slow, [](const Report &r) -> std::string {
				 // Either kind of stretching can fill the missing 1 %, so the sum is checked.
				 if (r.preemptive_pct + r.expand_pct < 0.5 ||
				     r.preemptive_pct + r.expand_pct > 2.0)
					 return "stretching not near 1 %";
				 return "";
			 }});
	Scenario spike = make("500 ms spike");
	spike.spike_at_s = 4;
	spike.spike_ms = 500;
	spike.spike_len_s = 1;
	spike.duration_s = 25;
	table.push_back({spike, [](const Report &r) -> std::string {
				 if (r.max_delay_after_spike_ms > 500 + 250)
					 return "delay unbounded after the spike";
				 if (r.final_delay_ms > 150)
					 return "delay not back 15 s after the spike";
				 return "";
			 }});
	Scenario jitter = make("uniform jitter 60 ms");
	jitter.jitter = Jitter::kUniform;
	jitter.jitter_ms = 60;
	jitter.duration_s = 20;
	table.push_back({jitter, [](const Report &r) -> std::string {
				 if (r.expand_pct > 3)
					 return "too much concealment under jitter";
				 if (r.mean_delay_ms > 250)
					 return "delay unbounded under jitter";
				 if (r.target_converged_s < 0 || r.target_converged_s > 5)
					 return "target did not settle within 5 s";
				 return "";
			 }});
	Scenario wrap = make("timestamp wrap + ssrc");
	// Wraps after 3 s of 8 kHz audio; the base change follows at 6 s. Both come after the 2 s
	// warm-up, so concealment they cause is measured.
	wrap.first_timestamp = 0xFFFFFFFFu - 8000 * 3;
	wrap.ssrc_change_at_s = 6;
	wrap.duration_s = 10;
	table.push_back({wrap, [](const Report &r) -> std::string {
				 if (r.expand_pct > 1)
					 return "concealment across the wrap";
				 return "";
			 }});
	Scenario pareto = make("pareto+reorder+dup 48k");
	pareto.rate_hz = 48000;
	pareto.jitter = Jitter::kPareto;
	pareto.jitter_ms = 10;
	pareto.reorder = 0.02;
	pareto.duplicate = 0.02;
	pareto.loss = 0.02;
	pareto.burst_stay = 0.3;
	pareto.duration_s = 8;
	table.push_back({pareto, [](const Report &r) -> std::string {
				 if (r.expand_pct > 10)
					 return "concealment out of bounds";
				 return "";
			 }});
	Scenario dbl = make("20 ms double pulls");
	dbl.pulls = Pulls::kDouble20ms;
	dbl.duration_s = 8;
	table.push_back({dbl, [](const Report &r) -> std::string {
				 if (r.expand_pct > 1)
					 return "concealment with double pulls";
				 return "";
			 }});
	Scenario skip = make("skipped pulls 2%");
	// At the default 2 %, about 30 of the 1500 pulls are missing, 300 ms of audio that has to be
	// caught up.
	skip.pulls = Pulls::kSkipped;
	skip.duration_s = 15;
	table.push_back({skip, [](const Report &r) -> std::string {
				 if (r.accelerate_pct < 0.5)
					 return "skipped pulls not absorbed by accelerate";
				 if (r.mean_delay_ms > 200)
					 return "delay grows with skipped pulls";
				 return "";
			 }});

	for (auto &[sc, check] : table) {
		Report r = Run(sc);
		std::string why = check(r);
		// Takes precedence over the scenario's own reason, and fails gates whose limits were met.
		if (r.failed_pulls || r.invariant_violations)
			why = "failed pulls or broken output invariants";
		if (!why.empty())
			failures++;
		if (verbose || !why.empty())
			std::printf("%s %s%s%s\n", why.empty() ? "PASS" : "FAIL",
				    Format(sc, r).c_str(), why.empty() ? "" : " -- ",
				    why.c_str());
	}
	return failures;
}

} // namespace orkiv::neteq::sim
