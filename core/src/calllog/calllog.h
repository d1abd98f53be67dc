/**
 * @file calllog.h  Server call history: the provider's "/v1/calls" mirrored
 * in "calllog.json", a pending entry for every call that ends here until
 * the server lists it, and a queue of the user's changes that survives
 * restarts
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

/* Module life cycle (module registry) */
int  calllog_init(void);
void calllog_close(void);

/* Event bridge: every "call.state" event, before it is emitted */
void calllog_on_call_state(const struct odict *ev);

/* Provisioning: each applied configuration (an empty object when
   provisioning stops), and a replaced or forgotten identity */
void calllog_apply_config(const struct odict *config);
void calllog_reset(void);

/* Voice clips: a clip file written ({call, id, seconds, at}); a clip
   deleted */
void calllog_clip(const struct odict *clip);
void calllog_unclip(const char *clip_id);
