/**
 * @file vmstore.h  Visual voicemail: the provider's voicemail messages and
 * greetings, playback with pause and seek, greeting recording and import
 *
 * Core thread only.
 */
#pragma once

#include <re.h>


/* Module life cycle (module registry) */
int  vmstore_init(void);
void vmstore_close(void);

/**
 * Turn mono 16-bit audio into the 8 kHz greeting draft (trimmed to the
 * voice with 150 ms margins, low-passed at 3400 Hz, levelled) and make it
 * the module's draft. The old draft stays on any failure.
 *
 * @param x     Samples
 * @param n     Sample count
 * @param rate  Sample rate [Hz]
 *
 * @return 0 if success, EINVAL (nothing to filter), ENODATA (no voice or
 *         under half a second of it), ENOMEM
 */
int vmstore_prepare_draft(const int16_t *x, size_t n, uint32_t rate);

/** The current draft (8000 Hz mono), NULL when there is none */
const int16_t *vmstore_draft(size_t *countp);
