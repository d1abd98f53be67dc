/**
 * @file confinfo_fuzz.cpp  Fuzz target: the conference-info parser over a
 *                          body that is not terminated (ASan catches any
 *                          read past it)
 */
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include "conf/confinfo.h"


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static struct confinfo ci;

	if (confinfo_parse(&ci, (const char *)data, size))
		return 0;

	if (ci.userc > CONFINFO_USERS_MAX)
		__builtin_trap();
	for (size_t i = 0; i < ci.userc; i++) {
		if (strlen(ci.userv[i].entity) > CONFINFO_ENTITY_MAX ||
		    strlen(ci.userv[i].display) > CONFINFO_TEXT_MAX ||
		    strlen(ci.userv[i].status) > CONFINFO_STATUS_MAX)
			__builtin_trap();
	}

	return 0;
}
