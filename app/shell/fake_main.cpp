/**
 * @file fake_main.cpp  The program linked with the scriptable stand-in core
 *
 * For UI tests: the core answers every command from its script; the test
 * drives it with the commands "test.emit" and "test.reply" (through the test
 * command file). ORKIV_FAKE_FAIL_START makes the core refuse to start;
 * ORKIV_FAKE_COMMAND_LOG names a file that receives every command sent.
 */
#include "AppMain.h"

#include "fakecore.h"

#include <cerrno>

int main(int argc, char *argv[])
{
	if (qEnvironmentVariableIsSet("ORKIV_FAKE_FAIL_START"))
		fakecore::failStart(EIO);
	if (qEnvironmentVariableIsSet("ORKIV_FAKE_COMMAND_LOG"))
		fakecore::setCommandLog(qEnvironmentVariable("ORKIV_FAKE_COMMAND_LOG"));
	return runOrkiv(argc, argv);
}
