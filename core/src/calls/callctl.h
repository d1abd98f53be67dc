/**
 * @file callctl.h  Call control: the call commands, the call in focus,
 *                  silenced calls and holds deferred while a re-INVITE runs;
 *                  call statistics and the SIP trace
 *
 * The features built on call control (conferences, transfer and redirect)
 * include this header; call control asks them what it must know through
 * the handlers they register here. Rooms below it (accounts, the call
 * recorder) are handed call control's handlers instead.
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct call;
struct ua;
struct CommandContext;

/* Call control (callctl.cpp) */
int  cmd_call_dial(struct CommandContext *ctx);
int  cmd_call_answer(struct CommandContext *ctx);
int  cmd_call_hangup(struct CommandContext *ctx);
int  cmd_call_hold(struct CommandContext *ctx);
int  cmd_call_mute(struct CommandContext *ctx);
int  cmd_call_dtmf(struct CommandContext *ctx);
int  cmd_call_list(struct CommandContext *ctx);
int  cmd_focus_call(struct call *call);
int  cmd_dial_uri(struct ua *ua, const char *target, struct call **callp,
		  const char **codep);
int  cmd_hold_call(struct call *call, bool hold);
void cmd_silence_call(struct call *call);
bool cmd_target_valid(const char *to);
void cmd_focus_referred(struct call *call, struct call *origin);
bool cmd_call_silenced(const struct call *call);
void cmd_call_established(struct call *call);
void cmd_call_closed(struct call *call);
int  cmd_audio_wait_tone(struct CommandContext *ctx);
int  cmd_audio_key_tone(struct CommandContext *ctx);
bool callctl_end_tone_allowed(const char *call, void *arg);
void callctl_cmd_register(void);
void callctl_close(void);
const char *callctl_focus(void);

/* A call's record in "call.list": the event bridge, which knows every
   feature's fields, hands its builder over (callevents/evbridge.h) */
typedef int (call_record_h)(struct odict **op, const struct call *call);
void callctl_set_record_handler(call_record_h *h);

/* Calls held together in a conference (conf/ registers them while it runs).
   Without them no two calls share a conference, and resuming a call
   resumes that call alone. */
struct callctl_conference_handlers {
	/* Both calls are in the conference; a or b may be NULL */
	bool (*both_in)(const struct call *a, const struct call *b);
	/* Resume every member: 0, or EIO when some resume failed */
	int  (*resume_all)(void);
};
void callctl_set_conference_handlers(
	const struct callctl_conference_handlers *h);

/* A ringing call being redirected elsewhere: its connect does not take
   the focus into account (callxfer/ registers it while it runs; without
   it no call is being redirected) */
typedef bool (call_redirecting_h)(const struct call *call);
void callctl_set_redirecting_handler(call_redirecting_h *h);

/* Statistics and trace (callstats.cpp) */
int  cmd_sip_trace(struct CommandContext *ctx);
void sip_trace_events(bool on);
void sip_trace_update(void);
void sip_trace_watch(bool on);
void call_stats_all(void);
int  call_stats_json(struct odict *o, const struct call *call);
