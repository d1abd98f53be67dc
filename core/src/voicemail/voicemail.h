/**
 * @file voicemail.h  Message waiting: the voicemail indication of each line
 *
 * Core thread only (the parser is pure and runs anywhere).
 */
#pragma once

#include <re.h>

enum {
	VOICEMAIL_ACCOUNT_MAX = 127,   /* longest Message-Account kept [chars] */
};

/** One "application/simple-message-summary" body (RFC 3842) */
struct vm_summary {
	bool waiting;
	uint32_t new_msgs;
	uint32_t old_msgs;
	uint32_t urgent_new;
	uint32_t urgent_old;
	char account[VOICEMAIL_ACCOUNT_MAX + 1];
};

int  voicemail_parse(struct vm_summary *s, const char *body, size_t len);
int  voicemail_init(void);
void voicemail_close(void);
void voicemail_forget(const char *account_id);
