/**
 * @file endtone.h  The call's short sounds: end-of-call tone, keypad tones
 *                  and the call-waiting beep, played on the configured call
 *                  audio player ("audio_player")
 *
 * Core thread. Whether an eligible call's end may sound at all (the setting
 * "audio.end_tone", other established calls not on hold) is asked of the
 * policy handler the core installs.
 */
#pragma once

#include <stdbool.h>

/* Core thread: true when the end tone of this call may play */
typedef bool (endtone_policy_h)(const char *call, void *arg);

enum { ENDTONE_LIST_MAX = 16, ENDTONE_ID_MAX = 64 };

void endtone_set_policy(endtone_policy_h *h, void *arg);
void endtone_call_established(const char *call);
void endtone_suppress(const char *call);
void endtone_unsuppress(const char *call);
bool endtone_call_ended(const char *call);
int  endtone_key_tone(const char *key, const char *level);
int  endtone_wait_tone(bool on);
void endtone_close(void);
