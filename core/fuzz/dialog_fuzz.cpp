/**
 * @file dialog_fuzz.cpp  Fuzz target: the dialog-info body reader; the body
 *                        is not terminated (ASan catches any read past
 *                        it), and every dialog it hands up has an id and
 *                        terminated fields within their limits
 */
#include <stdint.h>
#include <stddef.h>
#include <string.h>
#include "dialog/dialog_int.h"


static void check(const struct dialog_info *d, void *arg)
{
	(void)arg;

	if (!d->id[0] || strlen(d->id) > DIALOG_ID_MAX ||
	    strlen(d->call_id) > DIALOG_CALLID_MAX ||
	    strlen(d->state) > DIALOG_STATE_MAX ||
	    strlen(d->direction) > DIALOG_DIR_MAX ||
	    strlen(d->remote) > DIALOG_REMOTE_MAX ||
	    strlen(d->remote_name) > DIALOG_NAME_MAX)
		__builtin_trap();
	(void)dialog_info_ringing(d->state, d->direction);
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	bool full = false;

	(void)dialog_info_parse((const char *)data, size, &full, check, NULL);

	return 0;
}
