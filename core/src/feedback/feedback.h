/**
 * @file feedback.h  The user's suggestions (a new feature or a change)
 * sent to the provider, and the list of those sent with their status
 *
 * Core thread only.
 */
#pragma once

/* Module life cycle (module registry) */
int  feedback_init(void);
void feedback_close(void);
