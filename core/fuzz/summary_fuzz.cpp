/**
 * @file summary_fuzz.cpp  Fuzz target: the message-summary parser over a
 *                         body that is not terminated (ASan catches any
 *                         read past it)
 */
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include "voicemail/voicemail.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	struct vm_summary s;

	if (0 == voicemail_parse(&s, (const char *)data, size) &&
	    strlen(s.account) > VOICEMAIL_ACCOUNT_MAX)
		__builtin_trap();

	return 0;
}
