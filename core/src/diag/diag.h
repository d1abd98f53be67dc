/**
 * @file diag.h  Network and call diagnostics; diagnostic report bundles
 *
 * Two modules of the registry: the diagnostics ("diag.dns", "diag.https",
 * "diag.options", "diag.lines", "diag.stun", "diag.mos", the test call,
 * the microphone meter, "diag.tone" and "audio.ring") and the report
 * bundles ("diag.report", "prov.report").
 *
 * Core thread only.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

int  diag_init(void);
void diag_close(void);

int  diag_report_init(void);
void diag_report_close(void);

/**
 * Level of a meter period in dBFS, one decimal, rounded down
 *
 * @param sum    Sum of the squared samples
 * @param count  Number of samples
 * @param peak   Largest magnitude
 * @param rmsp   Returned RMS level; -120 when nothing or only zeros were
 *               measured
 * @param peakp  Returned peak level; -120 for a zero peak
 */
void diag_meter_levels(double sum, uint64_t count, uint32_t peak,
		       double *rmsp, double *peakp);

/**
 * The test tone: a 1000 Hz sine at amplitude 8192, 48 kHz mono, faded in
 * over the first 960 samples and out over the last 960
 *
 * @param sampv  Output buffer
 * @param sampc  Samples to write
 */
void diag_tone_build(int16_t *sampv, size_t sampc);

/** Test call duration [s] from the command's "seconds" (0 = missing) */
uint32_t diag_call_seconds(int64_t seconds, bool given);

/**
 * Whether a name may stand as one path segment of an attachment URL: not
 * empty, not "." or "..", and no "/", "\", "?", "#", "%", blank or control
 * character
 */
bool diag_attachment_name_ok(const char *name);
