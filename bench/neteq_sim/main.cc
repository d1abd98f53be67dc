/**
 * @file main.cc  Runs the jitter-buffer simulation: the gated table
 * (--gates, -v for every line), the delay-vs-jitter curve (--curve) or
 * both. SIMDBG=<scenario name> traces every pull of that scenario.
 */
#include "neteq_sim.h"

#include <cstdio>
#include <cstring>

using namespace orkiv::neteq::sim;

static void Curve()
{
	std::printf("delay vs uniform jitter (8 kHz, 20 s, base delay 30 ms):\n");
	for (int j : {0, 20, 40, 80, 160}) {
		Scenario s;
		s.name = "jitter " + std::to_string(j) + " ms";
		s.jitter = j ? Jitter::kUniform : Jitter::kNone;
		s.jitter_ms = j;
		s.duration_s = 20;
		Report r = Run(s);
		std::printf("  %s\n    target per second:", Format(s, r).c_str());
		for (int t : r.target_per_second)
			std::printf(" %d", t);
		std::printf("\n");
	}
}

int main(int argc, char **argv)
{
	bool gates = argc < 2 || !std::strcmp(argv[1], "--gates");
	bool curve = argc < 2 || !std::strcmp(argv[1], "--curve");
	int failures = 0;
	if (gates)
		failures = RunGates(argc < 2 || (argc > 2 && !std::strcmp(argv[2], "-v")));
	if (curve)
		Curve();
	if (gates)
		std::printf("%d gate(s) failed\n", failures);
	return failures == 0 ? 0 : 1;
}
