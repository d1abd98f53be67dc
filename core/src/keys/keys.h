/**
 * @file keys.h  Programmable keys: the desk-phone style layout of line,
 *               busy-lamp, speed-dial and park keys, "keys.get",
 *               "keys.press" and "keys.state"
 *
 * Core thread only.
 */
#pragma once

int  keys_init(void);
void keys_close(void);

/* Something the layout depends on may have changed: lay the keys out again
   50 ms later (a pending rebuild is restarted) */
void keys_changed(void);
