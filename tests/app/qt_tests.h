#pragma once

/* The Qt test classes of this folder are built into one program, qt_tests:
 * its first argument names the class's file ("tst_shares"), the rest go to
 * QTest as they would to a program of its own. Each run still has one class,
 * one application object and a process of its own. A file ends with
 * QTTESTS_MAIN(Class) where a test program of its own would have QTEST_MAIN. */

#include <QtTest/QtTest>

namespace qttests {

using Runner = int (*)(int argc, char **argv);

/* Registers the class of file (its __FILE__); returns true. */
bool add(const char *file, Runner run);

/* The program and the arguments that run this process's class again, for a
 * test that starts itself as another process. */
QStringList self();

/* The folder of the checkout this program was built from. */
const char *sourceDir();

}

#define QTTESTS_RUNNER(TestObject, ...)                                           \
	static int qttestsRun(int argc, char *argv[])                             \
	{                                                                         \
		QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
		__VA_ARGS__                                                       \
		TestObject tc;                                                    \
		QTEST_SET_MAIN_SOURCE_PATH                                        \
		return QTest::qExec(&tc, argc, argv);                             \
	}                                                                         \
	[[maybe_unused]] static const bool qttestsAdded = qttests::add(__FILE__, qttestsRun);

#define QTTESTS_MAIN(TestObject) QTTESTS_RUNNER(TestObject, QTEST_MAIN_SETUP())
#define QTTESTS_GUILESS_MAIN(TestObject) QTTESTS_RUNNER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
