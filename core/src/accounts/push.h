/**
 * @file push.h  Push: registrations that a push service can wake
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct ua;

enum {
	PUSH_EXPIRES_MIN = 600,            /* [s] */
	PUSH_EXPIRES_MAX = 31536000,       /* [s] */
	PUSH_EXPIRES_DEFAULT = 86400,      /* [s] */
	PUSH_DOMAINS_MAX = 8,
};

int  push_init(void);
void push_close(void);
int  push_apply(struct ua *ua, const char *proxy, uint32_t regint,
		bool rereg);
bool push_proxy_unchanged(const struct ua *ua, const char *proxy);
bool push_enabled(const struct ua *ua);
