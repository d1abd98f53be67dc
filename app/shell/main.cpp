/**
 * @file main.cpp  Program entry
 */
#include "AppMain.h"
#include "QuitWatch.h"

#include <dlfcn.h>

/* Qt's X11 platform calls exit(1) when the display goes away: the program's
 * own exit() runs the quit armed for it first (QuitWatch), then the C
 * library's. */
extern "C" void exit(int status) noexcept
{
	QuitWatch::beforeExit();
	using ExitFn = void (*)(int);
	static const auto next = reinterpret_cast<ExitFn>(dlsym(RTLD_NEXT, "exit"));
	if (next)
		next(status);
	_exit(status);
}

int main(int argc, char *argv[])
{
	return runOrkiv(argc, argv);
}
