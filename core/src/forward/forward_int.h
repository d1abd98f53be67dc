/**
 * @file forward_int.h  Call forwarding: internals shared by its files
 *
 * Core thread only.
 */
#pragma once

#include "baresip.h"
#include "sip/sub.h"
#include "forward.h"

struct ua;

/* The feature codes (forward_codes.cpp) */
int  forward_codes_init(void);
int  forward_codes_start(struct ua *ua, const struct fwd_state *st);
bool forward_codes_busy(void);
void forward_codes_next(void);
void forward_codes_event(enum bevent_ev ev, struct call *call);
void forward_codes_close(void);
