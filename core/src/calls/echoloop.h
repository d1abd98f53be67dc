/**
 * @file echoloop.h  Loop-back audio driver for tests without sound hardware
 *
 * Registers an audio source and an audio player, both "echoloop": what the
 * player plays comes back as the source's microphone signal after
 * ORKIV_ECHOLOOP_DELAY_MS (default 60) plus one packet time, scaled by
 * ORKIV_ECHOLOOP_GAIN_DB (default -6), optionally mixed with a near-end
 * voice read from a WAV file (the source's device). ORKIV_ECHOLOOP_GAIN_STEP
 * "seconds:dB" changes the gain after that long of a source's audio (an
 * echo path that changes during a call).
 *
 * Core thread: init and close. The driver runs the threads "echoloop play"
 * and "echoloop src", which share only the loop ring under one mutex.
 */
#pragma once

int  echoloop_init(void);
void echoloop_close(void);
