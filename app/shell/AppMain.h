/**
 * @file AppMain.h  The program's start-up, event loop and teardown
 *
 * Shared by the program and by its test build, which links a stand-in core.
 */
#pragma once

/** @return The process exit code */
int runOrkiv(int argc, char *argv[]);
