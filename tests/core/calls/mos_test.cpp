/* The E-model estimate behind "call.stats" mos and the diagnostics */
#include <gtest/gtest.h>

#include <math.h>

#include "calls/mos.h"

namespace {

struct Case {
	double rtt, jitter, loss;
	const char *codec;
	double r, mos;
	const char *verdict;
};

TEST(Mos, EModelTable)
{
	const Case cases[] = {
		/* a clean Opus call: 93.2 - 0.024 x 105 */
		{0, 0, 0, "opus", 90.68, 4.355, "excellent"},
		{0, 0, 5, "opus", 77.11, 3.91, "good"},
		/* 60 ms of jitter adds 5 points of loss */
		{0, 60, 0, "opus", 77.11, 3.91, "good"},
		/* G.711 is less robust to loss */
		{0, 0, 5, "PCMU", 74.90, 3.82, "good"},
		{0, 0, 5, "G722/16000", 71.68, 3.675, "fair"},
		/* a long delay: past 177.3 ms one way the slope steepens */
		{300, 0, 0, "opus", 78.53, 3.967, "good"},
		/* nothing left: R 0, MOS 1 */
		{0, 0, 100, "opus", 17.60, 1.186, "poor"},
		/* missing, negative or not-a-number figures count as 0 */
		{-50, NAN, -30, nullptr, 90.68, 4.355, "excellent"},
	};

	for (const auto &c : cases) {
		double r = -1;
		const double mos = diag_mos_estimate(c.rtt, c.jitter, c.loss,
						     c.codec, &r);
		EXPECT_NEAR(c.r, r, 0.01) << c.rtt << " " << c.loss;
		EXPECT_NEAR(c.mos, mos, 0.005) << c.rtt << " " << c.loss;
		EXPECT_STREQ(c.verdict, diag_mos_verdict(mos));
	}
}

}
