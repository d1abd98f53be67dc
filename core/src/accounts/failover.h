/**
 * @file failover.h  Server failover between an account's primary and backup
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct ua;

enum {
	FAILOVER_PRIMARY_CHECK = 60000,   /* [ms] */
};

int  failover_init(void);
void failover_close(void);
int  failover_add(struct ua *ua);
void failover_remove(struct ua *ua);
const char *failover_server(const struct ua *ua);
bool failover_active(void);

/* Told when an account starts being tracked: whoever installs the SIP
   stack's trace handler looks again at failover_active() (call control
   registers it at start; with none registered nothing is told) */
typedef void (failover_change_h)(void);
void failover_set_change_handler(failover_change_h *h);

/* Tests only: the primary check period [ms] (0 restores the default) */
void failover_set_check_period(uint32_t ms);
