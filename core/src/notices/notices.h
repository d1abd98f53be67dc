/**
 * @file notices.h  The provider's notices to this customer (incidents,
 * maintenance, information, messages), each a thread of posts, mirrored in
 * "notices.json"; the user reads them, replies and answers requests for
 * logs
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

/* Module life cycle (module registry) */
int  notices_init(void);
void notices_close(void);

/* Provisioning: each applied configuration (an empty object when
   provisioning stops); its "notices_seq" (0 or absent: off) */
void notices_apply_config(const struct odict *config);
