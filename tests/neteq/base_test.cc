/**
 * @file base_test.cc  Fatal-check report, reference counting and the
 * environment
 */
#include "base/checks.h"
#include "base/environment.h"
#include "base/ref_count.h"
#include "base/trace.h"

#include <gtest/gtest.h>

namespace orkiv::neteq
{
namespace
{

TEST(ChecksDeathTest, ReportLayout)
{
	// errno is cleared inside the statement because the report prints it, and a leftover value
	// would not match the 0 in the pattern.
	EXPECT_DEATH(
	    {
		    errno = 0;
		    int a = 3;
		    NQ_CHECK(a == 4);
	    },
	    "^\n\n#\n# Fatal error in: .*base_test\\.cc, line [0-9]+\n"
	    "# last system error: 0\n# Check failed: a == 4");
	// The comparison form also prints both operand values after the expression text.
	EXPECT_DEATH(
	    {
		    size_t n = 9;
		    size_t limit = 8;
		    NQ_CHECK_LE(n, limit);
	    },
	    "# Check failed: n <= limit \\(9 vs\\. 8\\)");
}

TEST(ChecksDeathTest, TaskQueueFactoryMustNeverBeAsked)
{
	Environment env = Environment::Default();
	EXPECT_DEATH((void)env.task_queue_factory().CreateTaskQueue("x"),
		     "Unreachable code reached");
}

// Reports its destruction through the caller's int, which can still be read once the object is
// gone. That int must outlive the object.
class Counted : public RefCountInterface
{
      public:
	explicit Counted(int *deleted) : deleted_(deleted) {}
	~Counted() override
	{
		++*deleted_;
	}

      private:
	int *deleted_;
};

// Copies, including one typed as the base interface, keep the object alive. A move hands over the
// reference and leaves the source empty, so the object dies only when moved leaves its scope.
TEST(RefCount, LastReferenceDeletes)
{
	int deleted = 0;
	{
		RefPtr<Counted> a = MakeRefCounted<Counted>(&deleted);
		{
			RefPtr<Counted> b = a;
			RefPtr<RefCountInterface> c = a;
			EXPECT_EQ(deleted, 0);
		}
		RefPtr<Counted> moved = std::move(a);
		EXPECT_FALSE(a);
		EXPECT_EQ(deleted, 0);
	}
	EXPECT_EQ(deleted, 1);
}

TEST(Environment, DefaultsAndSimulatedClock)
{
	Environment env = Environment::Default();
	EXPECT_EQ(env.field_trials().Lookup("WebRTC-Audio-NetEqSmartFlushing"),
		  "");
	int64_t t0 = env.clock().TimeInMilliseconds();
	EXPECT_GE(env.clock().TimeInMilliseconds(), t0);
	// The constructor takes microseconds: 1000000 is 1000 ms, and advancing by 20 ms gives 1020.
	auto clock = std::make_shared<SimulatedClock>(1000000);
	Environment sim(nullptr, clock, nullptr);
	clock->AdvanceTimeMilliseconds(20);
	EXPECT_EQ(sim.clock().TimeInMilliseconds(), 1020);
	TraceScope scope("webrtc", "AudioDecoder::Decode");
	EXPECT_STREQ(scope.name(), "AudioDecoder::Decode");
}

} // namespace
} // namespace orkiv::neteq
