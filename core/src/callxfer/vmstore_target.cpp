/**
 * @file vmstore_target.cpp  The dial target that reaches a voicemail box
 *
 * The setting "voicemail.transfer_prefix" (digits, '*' and '#') followed by
 * the mailbox digits; every '#' is written "%23" so the target stays one
 * SIP URI user part.
 */
#include <re.h>
#include <string.h>
#include "runtime/settings.h"
#include "vmstore_target.h"


static bool only(const char *s, const char *set)
{
	return strspn(s, set) == strlen(s);
}


/**
 * Build the target that reaches a mailbox directly
 *
 * @param mailbox  Mailbox number: 1 to 32 digits
 * @param buf      Output buffer (the result is cut to it)
 * @param size     Its size [bytes]
 * @param codep    Short error code on failure: "invalid" (mailbox) or
 *                 "no_prefix" (the prefix setting)
 *
 * @return 0 if success, otherwise EINVAL
 */
int vmstore_transfer_target(const char *mailbox, char *buf, size_t size,
			    const char **codep)
{
	const struct odict_entry *e = settings_get("voicemail.transfer_prefix");
	const char *prefix = e && e->type == ODICT_STRING ? e->u.str : NULL;
	size_t n = 0;

	if (!str_isset(mailbox) || strlen(mailbox) > VMSTORE_MAILBOX_MAX ||
	    !only(mailbox, "0123456789")) {
		if (codep)
			*codep = "invalid";
		return EINVAL;
	}
	if (!str_isset(prefix) || strlen(prefix) > VMSTORE_PREFIX_MAX ||
	    !only(prefix, "0123456789*#")) {
		if (codep)
			*codep = "no_prefix";
		return EINVAL;
	}
	if (!buf || !size)
		return EINVAL;

	for (const char *p = prefix; *p; p++) {
		const char *piece = *p == '#' ? "%23" : NULL;
		size_t len = piece ? 3 : 1;

		if (n + len >= size)
			break;
		if (piece)
			memcpy(buf + n, piece, len);
		else
			buf[n] = *p;
		n += len;
	}
	buf[n] = '\0';
	str_ncpy(buf + n, mailbox, size - n);

	return 0;
}
