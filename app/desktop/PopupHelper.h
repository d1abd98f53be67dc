/**
 * @file PopupHelper.h  The incoming-call popup process ("--incoming-popup")
 */
#pragma once

/**
 * Run the popup helper: one window on X11 that shows the calls the
 * application writes to standard input and writes the user's answers to
 * standard output. Ends when standard input ends.
 * @return the process's exit code
 */
int runIncomingPopupHelper(int argc, char *argv[]);
