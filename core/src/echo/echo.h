/**
 * @file echo.h  Echo glue: echo cancellation, noise suppression and
 * automatic gain of every call through the audio path's EchoHook
 *
 * One processing instance per audio stream: the player thread feeds it the
 * far-end frames (echo_render), the source thread has the near-end frames
 * processed in place (echo_capture). Level changes reach running calls.
 *
 * Core thread: enable, disable, levels, statistics. Render and capture run
 * on the media threads named above.
 */
#pragma once

#include <re.h>

struct audio;
struct auframe;

void echo_enable(bool aec, bool ns, bool agc);
void echo_disable(void);
void echo_set_levels(int ns_level, bool agc);
int  echo_alloc(void **statep, void *arg);
void echo_render(void *state, struct auframe *af);
void echo_capture(void *state, struct auframe *af);
int  echo_stats(const struct audio *a, struct odict *od);
unsigned echo_instances(void);
