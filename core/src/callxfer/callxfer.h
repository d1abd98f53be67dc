/**
 * @file callxfer.h  Transfer and redirect: blind and attended transfer
 *                   ("call.transfer"), its cancel, the redirect of a ringing
 *                   call, and the hooks the event bridge calls
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct call;
struct CommandContext;

int  callxfer_init(void);
void callxfer_close(void);

/* "call.transfer", a built-in row (callxfer_cmd_register) */
int  cmd_call_transfer(struct CommandContext *ctx);
void callxfer_cmd_register(void);

int  callxfer_blind(struct call *call, const char *target,
		    const char **codep);
int  callxfer_attended_start(struct call *call, const char *target,
			     struct call **consultp, const char **codep);
const char *callxfer_consult_of(const struct call *call);

/* Hooks of the event bridge, run after it emitted its own event */
void callxfer_call_established(struct call *call);
void callxfer_call_closed(struct call *call, const char *reason);
void callxfer_transfer_failed(struct call *call, const char *reason);
void callxfer_transfer_asked(struct call *call, const char *target);

bool callxfer_is_redirecting(const struct call *call);
int  callxfer_record_fields(const struct call *call, struct odict *o);
