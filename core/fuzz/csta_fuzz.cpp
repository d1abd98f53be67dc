/**
 * @file csta_fuzz.cpp  Fuzz target: the as-feature-event notification
 *                      parser, as a plain and as a multipart body; the
 *                      body is not terminated (ASan catches any read past
 *                      it), and the state it gives stays in bounds
 */
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include "forward/forward.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	struct fwd_state st;

	for (int multipart = 0; multipart < 2; multipart++) {
		if (forward_csta_parse(&st, (const char *)data, size,
				       multipart))
			continue;
		if (strlen(st.to) > FORWARD_TO_MAX ||
		    (strcmp(st.mode, "off") && strcmp(st.mode, "internal") &&
		     strcmp(st.mode, "external")))
			__builtin_trap();
	}

	return 0;
}
