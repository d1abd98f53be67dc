/**
 * @file dialog.h  Busy lamps: "dialog" subscriptions to watched extensions
 *                 and to each line's own address, "dialog.get",
 *                 "dialog.watch" and "dialog.state"
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

enum {
	DIALOG_TARGETS_MAX = 64,   /* targets per line and list */
	DIALOG_TARGET_MAX = 63,    /* [chars] */
	DIALOG_CALLS_MAX = 16,     /* dialogs kept per watched target */
};

int  dialog_init(void);
void dialog_close(void);

/** Follows the busy lamps: called after every lamp change */
typedef void (dialog_lamp_h)(void);
void dialog_set_lamp_handler(dialog_lamp_h *h);

/**
 * Whether a text may be watched: 1 to 63 of "0-9 * # + - _ . a-z"
 *
 * @param s  Target text
 *
 * @return true when valid
 */
bool dialog_target_valid(const char *s);

/**
 * Replace the keys' target list of a line (the checks and effects of
 * "dialog.watch")
 *
 * @param account  Account id of the line
 * @param targets  Array of target texts
 *
 * @return 0 if success, ENOENT for no such line, EINVAL for a bad list
 */
int  dialog_set_key_targets(const char *account,
			    const struct odict *targets);

/**
 * The lamp of a watched target of a line
 *
 * @param account     Account id
 * @param target      Target, "" for the line's own address
 * @param supportedp  Set when the server sent state for it
 * @param countp      Number of its dialogs
 * @param ringingp    Set when one of its dialogs rings in
 *
 * @return false when nothing watches that target
 */
bool dialog_lamp(const char *account, const char *target, bool *supportedp,
		 unsigned *countp, bool *ringingp);
