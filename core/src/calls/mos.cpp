/**
 * @file mos.cpp  Call quality estimate: a simplified ITU-T G.107 E-model
 */
#include <math.h>
#include <strings.h>

#include "mos.h"


/* Packet-loss robustness of the codec (Bpl) */
static double robustness(const char *codec)
{
	if (!codec)
		return 25.1;
	if (!strncasecmp(codec, "opus", 4))
		return 30;
	if (!strncasecmp(codec, "pcmu", 4) || !strncasecmp(codec, "pcma", 4))
		return 25.1;
	if (!strncasecmp(codec, "g722", 4))
		return 20;
	return 25.1;
}


/* a figure that is not a number, or negative, counts as 0 */
static double figure(double v)
{
	return isfinite(v) && v > 0 ? v : 0;
}


double diag_mos_estimate(double rtt_ms, double jitter_ms, double loss_pct,
			 const char *codec, double *rp)
{
	const double bpl = robustness(codec);
	double loss = figure(loss_pct);
	const double jitter = figure(jitter_ms);

	/* jitter beyond what the buffer absorbs turns into loss */
	if (jitter > 40)
		loss += (jitter - 40) * 0.25;
	if (loss > 100)
		loss = 100;

	/* one way: half the round trip, the jitter buffer and the codec */
	const double d = figure(rtt_ms) / 2 + 80 + 25;
	double r = 93.2 - (0.024 * d + (d > 177.3 ? 0.11 * (d - 177.3) : 0))
		- 95 * loss / (bpl + loss);

	if (r < 0)
		r = 0;
	else if (r > 100)
		r = 100;

	double mos = 1 + 0.035 * r + r * (r - 60) * (100 - r) * 7e-6;
	if (mos < 1)
		mos = 1;

	if (rp)
		*rp = r;
	return mos;
}


const char *diag_mos_verdict(double mos)
{
	if (mos >= 4.2)
		return "excellent";
	if (mos >= 3.8)
		return "good";
	if (mos >= 3.3)
		return "fair";
	return "poor";
}
