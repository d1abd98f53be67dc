/**
 * @file dialog_int.h  Busy lamps: the dialog-info body reader, shared by
 *                     the module and its fuzz target
 *
 * Any thread; pure.
 */
#pragma once

#include <re.h>

enum {
	DIALOG_ID_MAX = 63,        /* [chars] */
	DIALOG_CALLID_MAX = 127,   /* [chars] */
	DIALOG_STATE_MAX = 15,     /* [chars] */
	DIALOG_DIR_MAX = 15,       /* [chars] */
	DIALOG_REMOTE_MAX = 127,   /* [chars] */
	DIALOG_NAME_MAX = 63,      /* [chars] */
};

/** One dialog of a dialog-info body; longer values are cut */
struct dialog_info {
	char id[DIALOG_ID_MAX + 1];
	char call_id[DIALOG_CALLID_MAX + 1];
	char state[DIALOG_STATE_MAX + 1];
	char direction[DIALOG_DIR_MAX + 1];
	char remote[DIALOG_REMOTE_MAX + 1];
	char remote_name[DIALOG_NAME_MAX + 1];
};

/**
 * One dialog read from the body, in body order
 *
 * @param d    The dialog (it has an id)
 * @param arg  Handler argument
 */
typedef void (dialog_info_h)(const struct dialog_info *d, void *arg);

/**
 * Read a dialog-info body (RFC 4235); reads only within len, the body is
 * not terminated
 *
 * @param p      Body
 * @param len    Its length [bytes]
 * @param fullp  Set true when the state attribute is "full"
 * @param h      Called per dialog with an id
 * @param arg    Handler argument
 *
 * @return 0 if success, EBADMSG without a dialog-info element
 */
int dialog_info_parse(const char *p, size_t len, bool *fullp,
		      dialog_info_h *h, void *arg);

/* "early", "proceeding" or "trying" with a direction other than
   "initiator": the watched party is being called */
bool dialog_info_ringing(const char *state, const char *direction);
