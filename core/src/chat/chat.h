/**
 * @file chat.h  Team chat: conversations between the user's own chat
 * addresses and other extensions, kept in "chat.json" and synchronised
 * with the provider's REST API
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

/* Module life cycle (module registry) */
int  chat_init(void);
void chat_close(void);

/* Provisioning: each applied configuration ("chat_seq" turns chat on; an
   empty object when provisioning stops), and a changed or forgotten
   device identity */
void chat_apply_config(const struct odict *config);
void chat_reset(void);
