/**
 * @file vmstore_target.h  The dial target that reaches a voicemail box
 *                         directly (the transfer prefix and the mailbox)
 *
 * Core thread only.
 */
#pragma once

#include <stddef.h>

enum {
	VMSTORE_PREFIX_MAX = 32,    /* [chars] */
	VMSTORE_MAILBOX_MAX = 32,   /* [chars] */
};

int vmstore_transfer_target(const char *mailbox, char *buf, size_t size,
			    const char **codep);
