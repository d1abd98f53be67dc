/**
 * @file rxengine.h  Receive engine: calls that play through the NetEq
 *                   jitter buffer in place of the receiver's own
 *
 * Core thread. The engine's functions run as the receiver calls them
 * (insert on the RTP thread, read on the player thread), serialised by the
 * receiver's buffer mutex.
 */
#pragma once

#include <re.h>

struct audio;
struct aurecv;
struct NqStats;

void rxengine_enable(int min_ms, int max_ms, int start_ms, int complexity);
void rxengine_disable(void);
int  rxengine_stats(struct audio *a, struct odict *od);
int  rxengine_read_stats(struct aurecv *rx, struct NqStats *st);
