/**
 * @file probe.h  Round-trip delay probe: four 1 kHz beeps written into a
 *                call's processed capture, heard back in the played audio
 *                with a Goertzel detector, reported as "call.delay_probe"
 *
 * Core thread: init, close, the command and the reporting. The tap members
 * run on the source thread (beeps) and the player thread (detection).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
	PROBE_BEEPS = 4,
	PROBE_INTERVAL_MS = 3000,   /* between beeps [ms] */
	PROBE_FREQ = 1000,          /* [Hz] */
	PROBE_BEEP_MS = 60,
	PROBE_RAMP_MS = 5,
	PROBE_AMPLITUDE = 8000,
	PROBE_WINDOW_MIN = 20,      /* detection starts after the beep [ms] */
	PROBE_WINDOW_MAX = 2900,    /* ... and gives up after [ms] */
	PROBE_TICK_MS = 50,         /* reporting period [ms] */
};

int  probe_init(void);
void probe_close(void);

/**
 * Median of the delays heard back
 *
 * @param v  Delays [ms], -1 for a beep not heard back
 * @param n  Count
 *
 * @return The middle one (mean of the two middle ones for an even count),
 *         or -1 when none was heard
 */
int64_t probe_median(const int64_t *v, size_t n);

/**
 * Goertzel detector at 1 kHz on one channel
 *
 * @param x      Samples of the channel (stride ch)
 * @param n      Samples per channel
 * @param ch     Channels of the frame
 * @param rate   Sample rate [Hz]
 * @param share  1 kHz share of the frame's energy (0 for silence)
 * @param rms    RMS of the channel
 */
void probe_goertzel(const int16_t *x, size_t n, unsigned ch, uint32_t rate,
		    double *share, double *rms);
