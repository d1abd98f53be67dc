/**
 * @file neteq_sim.h  Network and player simulation around the jitter buffer
 *
 * A seeded sender produces 20 ms packets of a speech-like signal; a network
 * model delays, jitters, loses, reorders and duplicates them; a player
 * model pulls 10 ms blocks. The report compares the output with the ideal
 * decoded stream.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orkiv::neteq::sim
{

enum class Jitter { kNone, kUniform, kPareto };
enum class Pulls { kSteady10ms, kDouble20ms, kSkipped };

struct Scenario {
	std::string name;
	uint32_t seed = 1;
	double duration_s = 10;
	int rate_hz = 8000; /* 8000: G.711 mu-law; other rates: L16 */
	int packet_ms = 20;
	double base_delay_ms = 30;
	Jitter jitter = Jitter::kNone;
	double jitter_ms = 0; /* uniform width, or Pareto scale */
	double pareto_shape = 2.5;
	double spike_at_s = -1; /* a delay spike */
	double spike_ms = 0;
	double spike_len_s = 0;
	double loss = 0;	      /* Bernoulli loss, or burst entry */
	double burst_stay = 0;	      /* > 0: Gilbert burst loss */
	double reorder = 0;	      /* probability of an extra delay */
	double duplicate = 0;
	double drift = 0; /* +0.01: sender clock 1 % fast */
	uint32_t first_timestamp = 0;
	double ssrc_change_at_s = -1; /* new timestamp and sequence base */
	Pulls pulls = Pulls::kSteady10ms;
	double skip_probability = 0.02;
	double warmup_s = 2;
};

struct Report {
	double expand_pct = 0;
	double speech_expand_pct = 0;
	double accelerate_pct = 0;
	double preemptive_pct = 0;
	double fec_pct = 0;
	double loss_pct = 0; /* of packets actually lost by the network */
	int interruptions = 0;
	double mean_delay_ms = 0;
	double max_delay_after_spike_ms = 0;
	double final_delay_ms = 0; /* during the last second */
	double target_converged_s = -1; /* first time the target held */
	std::vector<int> target_per_second;
	double lsd_db = 0;
	double seg_snr_db = 0;
	double mos = 0;
	int failed_pulls = 0;
	int invariant_violations = 0;
	int pulls = 0;
};

Report Run(const Scenario &scenario);
std::string Format(const Scenario &scenario, const Report &report);

/** The gated table; returns the number of failed gates, prints a line
 * per scenario. */
int RunGates(bool verbose);

} // namespace orkiv::neteq::sim
