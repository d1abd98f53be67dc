/**
 * @file environment.cc  Default environment members
 */
#include "base/environment.h"

#include "base/checks.h"

#include <time.h>

namespace orkiv::neteq
{

int64_t RealTimeClock::TimeInMicroseconds()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

std::unique_ptr<TaskQueue>
NoTaskQueueFactory::CreateTaskQueue(std::string_view) const
{
	NQ_NOTREACHED();
}

Environment::Environment(
    std::shared_ptr<const FieldTrialsView> field_trials,
    std::shared_ptr<Clock> clock,
    std::shared_ptr<const TaskQueueFactory> task_queue_factory)
    : field_trials_(field_trials ? std::move(field_trials)
				 : std::make_shared<EmptyFieldTrials>()),
      clock_(clock ? std::move(clock) : std::make_shared<RealTimeClock>()),
      task_queue_factory_(task_queue_factory
			      ? std::move(task_queue_factory)
			      : std::make_shared<NoTaskQueueFactory>())
{
}

Environment Environment::Default()
{
	return Environment(nullptr, nullptr, nullptr);
}

} // namespace orkiv::neteq
