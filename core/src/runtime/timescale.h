/**
 * @file timescale.h  Delays of the cloud modules' one-shot timers
 *
 * Every retry, poll and back-off delay of the cloud modules (call log,
 * contacts, chat, notices, voicemail...) goes through timescale_ms(), so a
 * test build can run 60 s, 300 s or 6 h rules in seconds. The waits of a
 * transfer's REFER subscription (a minute at most) use it too. The product
 * never sets a divisor; the test tools (orkiv-core-cli "--timer-div") and
 * the benchmarks do, before core_start().
 *
 *   tmr_start(&m.tmr, timescale_ms(RETRY_MS), retry, NULL);
 *
 * A delay of 0 stays 0 ("at once"); any other delay is divided and never
 * becomes shorter than 1 ms, so a rule that waits still waits.
 */
#pragma once

#include <stdint.h>

/* Any thread, before core_start(): divide every delay by div (0 or 1 is
   the real time) */
void timescale_set_divisor(uint32_t div);

/* Core thread: the delay a module's timer is armed with [ms] */
uint64_t timescale_ms(uint64_t ms);
