/**
 * @file sms.h  Text messages: the signed-in user's mailboxes, one
 * WebSocket each, conversations, search and sending
 *
 * Core thread only.
 */
#pragma once

/* Module life cycle (module registry) */
int  sms_init(void);
void sms_close(void);

/**
 * Messaging follows the sign-in (called with every "iam.state")
 *
 * @param on  A sign-in exists
 */
void sms_set_enabled(bool on);

/**
 * Orderly quit: close every socket, then call the continuation once
 *
 * @param cont  Called when the last socket has closed (at once without any)
 */
void sms_shutdown(void (*cont)(void));
