/* One libre runtime for the whole test program, on the main thread */
#include <gtest/gtest.h>

#include <re.h>

namespace {

struct LibreEnv : ::testing::Environment {
	void SetUp() override { ASSERT_EQ(0, libre_init()); }
	void TearDown() override { libre_close(); }
};

const auto *env = ::testing::AddGlobalTestEnvironment(new LibreEnv);

}
