/* The pitch search of the gain's music watch: the period of a held note,
 * none where nothing repeats */
#include <gtest/gtest.h>

#include <math.h>
#include <random>
#include <vector>

#include <re.h>
#include "audio/audio.h"
#include "echo/echo_int.h"

namespace {

static const double RATE = 8000;

/* The period found in a signal at 8 kHz: a sum of harmonics of f0 (none:
   white noise) at the given level, the history's length as the gain
   keeps it */
float period_of(double f0, double amp, unsigned harmonics)
{
	std::vector<float> x(NearGain::PITCH_HIST);
	std::mt19937 rng(3);
	std::normal_distribution<float> noise(0.0f, 1.0f);

	for (size_t i = 0; i < x.size(); i++) {
		double v = 0;
		for (unsigned h = 1; h <= harmonics; h++)
			v += sin(2 * M_PI * f0 * h * i / RATE) / h;
		x[i] = harmonics ? (float)(amp * v) : (float)(amp * noise(rng));
	}
	return echo_pitch_period(x.data(), x.size());
}

/* Notes over the range looked for (40-400 Hz), with harmonics and at any
   level, fall within a twentieth of a sample of their period (the lag
   refined between its neighbours); a signal that does not repeat itself,
   or none, has no period. Every lag's sum counts here: a slip in any of
   them moves the refined period or the best lag. */
TEST(EchoPitch, HeldNotesGiveTheirPeriodNoiseAndSilenceNone)
{
	static const struct {
		const char *name;
		double f0, amp;
		unsigned harmonics;
		double period; /* [samples], 0 none */
	} cases[] = {
		{"a bass note of 55 Hz", 55.0, 3000, 3, 8000.0 / 55.0},
		{"100 Hz, a pure tone", 100.0, 8000, 1, 80.0},
		{"220 Hz with harmonics, quiet", 220.0, 30, 5, 8000.0 / 220.0},
		{"333 Hz", 333.0, 12000, 2, 8000.0 / 333.0},
		{"398 Hz, near the shortest lag", 398.0, 5000, 1,
		 8000.0 / 398.0},
		{"white noise", 0, 3000, 0, 0},
		{"digital silence", 0, 0, 0, 0},
	};

	for (const auto &c : cases) {
		const float p = period_of(c.f0, c.amp, c.harmonics);

		if (c.period == 0)
			EXPECT_EQ(0.0f, p) << c.name;
		else
			EXPECT_NEAR(c.period, p, 0.05) << c.name;
	}
}

}
