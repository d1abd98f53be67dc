/**
 * @file evbridge.h  Event bridge: the call events of the SIP layer handed
 *                   to the features and to the application
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct call;

int  bridge_init(void);
void bridge_close(void);
int  call_to_json(struct odict **op, const struct call *call);
void bridge_call_state(const char *word, struct call *call,
		       const char *text);
