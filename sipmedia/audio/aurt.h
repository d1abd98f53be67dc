/**
 * @file aurt.h  Real-time scheduling of the audio threads
 *
 * Any audio thread, once, as it starts: asks RealtimeKit (system bus) for
 * real-time priority, else for a raised nice level, else raises its own
 * nice level as far as it may; never fails, and logs one line saying what
 * it got. The call returns at once: the bus is spoken to on a worker thread.
 */
#pragma once

void aurt_request(const char *name);
