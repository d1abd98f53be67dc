/**
 * @file probe_int.h  Delay probe: the per-stream state shared by the tap
 *                    members (media threads) and the reporting (core thread)
 */
#pragma once

#include <stdint.h>
#include "probe/probe.h"

struct probe_stream;
struct audio;
struct auframe;

int  probe_tap_alloc(void **statep, struct audio *a, void *arg);
void probe_tap_played(void *state, const struct auframe *af);
void probe_tap_captured(void *state, struct auframe *af, bool after);

/* Core thread */
void probe_stream_start(struct probe_stream *ps);
bool probe_stream_take(struct probe_stream *ps, int *beep, int64_t *ms);
void probe_stream_stop(struct probe_stream *ps);
