/**
 * @file modules_test.cpp  The module registry: order, errors, close order
 */
#include <gtest/gtest.h>
#include <string>
#include "runtime/cmd.h"
#include "runtime/modules.h"
#include "core_int.h"


static std::string trace;
static int fail_of[4];

#define MOD(n)								\
	static int init##n(void)					\
	{								\
		trace += "i" #n;					\
		return fail_of[n];					\
	}								\
	static void close##n(void)					\
	{								\
		trace += "c" #n;					\
	}

MOD(0)
MOD(1)
MOD(2)
MOD(3)


class Registry : public ::testing::Test {
protected:
	void SetUp() override
	{
		trace.clear();
		for (auto &f : fail_of)
			f = 0;
		core_modules_use(table, 5);
	}

	void TearDown() override
	{
		core_modules_use(NULL, 0);
	}

	/* log file, settings, a module not built yet, then two others */
	struct core_module table[5] = {
		{"log", init0, close0, 5, false},
		{"settings", init1, close1, 4, false},
		{"later", NULL, NULL, 1, false},
		{"a", init2, close2, 3, false},
		{"b", init3, close3, 2, false},
	};
};


TEST_F(Registry, InitInTableOrderCloseInItsOwnOrder)
{
	EXPECT_EQ(0, core_modules_init());
	core_modules_close();
	EXPECT_EQ("i0i1i2i3c3c2c1c0", trace);

	trace.clear();
	core_modules_close();  /* nothing started: nothing closes */
	EXPECT_EQ("", trace);
}


TEST_F(Registry, LogFileAndSettingsStopAtOnce)
{
	fail_of[1] = EIO;
	EXPECT_EQ(EIO, core_modules_init());
	core_modules_close();
	EXPECT_EQ("i0i1c1c0", trace);
}


TEST_F(Registry, OtherFailuresLetEveryModuleStartAndKeepTheFirstError)
{
	fail_of[2] = ENOMEM;   /* 12 */
	fail_of[3] = ENOENT;   /* 2: OR-ed together this would read 14 */
	EXPECT_EQ(ENOMEM, core_modules_init());
	core_modules_close();
	EXPECT_EQ("i0i1i2i3c3c2c1c0", trace);
}


TEST(RegistryReal, LogFileAndSettingsRegisterTheirCommands)
{
	const size_t before = cmd_table_count();

	core_use_modules();
	/* log file and settings (and every later module with commands) add
	   their tables at init and remove them all at close */
	ASSERT_EQ(0, core_modules_init());
	EXPECT_GE(cmd_table_count(), before + 2);
	core_modules_close();
	EXPECT_EQ(before, cmd_table_count());
}
