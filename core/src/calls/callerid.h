/**
 * @file callerid.h  Caller-id choice: "caller_id.suggest" and the dial
 *                   with a chosen caller id
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct ua;
struct call;

int  callerid_init(void);
void callerid_close(void);
int  callerid_dial(struct ua *ua, const char *to, const char *number,
		   struct call **callp, const char **codep);
bool callerid_allowed(const struct ua *ua, const char *number);
bool callerid_emergency(const char *to);
void callerid_number_key(const char *to, char *key, size_t size);
