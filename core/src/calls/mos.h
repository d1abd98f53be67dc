/**
 * @file mos.h  Call quality estimate: a simplified ITU-T G.107 E-model
 *
 * Plain functions, any thread. Used by "call.stats" and the diagnostics'
 * "diag.mos" and test call.
 */
#pragma once

/**
 * Estimate the MOS of a call
 *
 * @param rtt_ms    Round-trip time [ms]
 * @param jitter_ms Interarrival jitter [ms]
 * @param loss_pct  Packet loss [%]
 * @param codec     Codec name ("opus", "PCMU", ...), or NULL
 * @param rp        The transmission rating R (0-100), or NULL
 *
 * @return MOS, 1 to about 4.4
 */
double diag_mos_estimate(double rtt_ms, double jitter_ms, double loss_pct,
			 const char *codec, double *rp);

/** "excellent" from 4.2, "good" from 3.8, "fair" from 3.3, else "poor" */
const char *diag_mos_verdict(double mos);
