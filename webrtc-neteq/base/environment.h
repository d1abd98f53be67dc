/**
 * @file environment.h  What a jitter-buffer instance receives from its owner
 *
 * The field-trials view answers named trial texts, the clock gives the
 * wall time, and the task-queue factory exists only to complete the
 * environment: the jitter buffer runs on its caller's thread and never asks
 * it for a queue.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orkiv::neteq
{

/** Answers the text of a named field trial ("" when it is not set). */
class FieldTrialsView
{
      public:
	virtual ~FieldTrialsView() = default;
	virtual std::string Lookup(std::string_view key) const = 0;

	bool IsEnabled(std::string_view key) const
	{
		return Lookup(key).rfind("Enabled", 0) == 0;
	}
	bool IsDisabled(std::string_view key) const
	{
		return Lookup(key).rfind("Disabled", 0) == 0;
	}
};

/** Every trial unset. */
class EmptyFieldTrials : public FieldTrialsView
{
      public:
	std::string Lookup(std::string_view) const override
	{
		return {};
	}
};

class Clock
{
      public:
	virtual ~Clock() = default;
	virtual int64_t TimeInMicroseconds() = 0;
	int64_t TimeInMilliseconds()
	{
		return TimeInMicroseconds() / 1000;
	}
};

/** Monotonic real-time clock. */
class RealTimeClock : public Clock
{
      public:
	int64_t TimeInMicroseconds() override;
};

/** A clock a test moves by hand. */
class SimulatedClock : public Clock
{
      public:
	explicit SimulatedClock(int64_t start_us) : now_us_(start_us) {}
	int64_t TimeInMicroseconds() override
	{
		return now_us_;
	}
	void AdvanceTimeMicroseconds(int64_t us)
	{
		now_us_ += us;
	}
	void AdvanceTimeMilliseconds(int64_t ms)
	{
		now_us_ += ms * 1000;
	}

      private:
	int64_t now_us_;
};

class TaskQueue
{
      public:
	virtual ~TaskQueue() = default;
};

class TaskQueueFactory
{
      public:
	virtual ~TaskQueueFactory() = default;
	virtual std::unique_ptr<TaskQueue>
	CreateTaskQueue(std::string_view name) const = 0;
};

/** A factory that must never be asked: asking is a fatal error. */
class NoTaskQueueFactory : public TaskQueueFactory
{
      public:
	std::unique_ptr<TaskQueue>
	CreateTaskQueue(std::string_view name) const override;
};

/**
 * The environment of one instance: shared, cheap to copy. Every member is
 * present; `Environment::Default()` fills the ones a caller leaves out.
 */
class Environment
{
      public:
	Environment(std::shared_ptr<const FieldTrialsView> field_trials,
		    std::shared_ptr<Clock> clock,
		    std::shared_ptr<const TaskQueueFactory> task_queue_factory);

	/** Empty trials, real-time clock, no task queues. */
	static Environment Default();

	const FieldTrialsView &field_trials() const
	{
		return *field_trials_;
	}
	Clock &clock() const
	{
		return *clock_;
	}
	const TaskQueueFactory &task_queue_factory() const
	{
		return *task_queue_factory_;
	}

      private:
	std::shared_ptr<const FieldTrialsView> field_trials_;
	std::shared_ptr<Clock> clock_;
	std::shared_ptr<const TaskQueueFactory> task_queue_factory_;
};

} // namespace orkiv::neteq
