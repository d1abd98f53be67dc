/**
 * @file spam.h  Spam list and reports: the numbers reported here ("mine")
 * and the provider's confirmed spam numbers, kept in "spam.json"; reports
 * to the provider with an optional voice clip; the spam mark of a peer
 *
 * Core thread only.
 */
#pragma once

#include <stddef.h>

enum {
	SPAM_KEY_MAX = 31,   /* digits of a spam key [chars] */
};

/* Module life cycle (module registry) */
int  spam_init(void);
void spam_close(void);

/* Provisioning: it became active; the confirmed list is fetched 1 s
   later */
void spam_resync(void);

/**
 * The spam mark of a peer (call record builder, for every call record)
 *
 * @param peer  Peer text: a number or a SIP address ("sip:5145551234@h")
 *
 * @return "mine", "confirmed" or NULL
 */
const char *spam_lookup(const char *peer);

/**
 * The spam key of a number: its decimal digits up to the first "@" or
 * ";" (at most 31), with a leading "1" added to exactly ten digits
 *
 * @param buf   Buffer of at least SPAM_KEY_MAX + 1 bytes
 * @param size  Its size [bytes]
 * @param text  Number text, may be NULL
 *
 * @return the number of digits of the key
 */
size_t spam_key(char *buf, size_t size, const char *text);
