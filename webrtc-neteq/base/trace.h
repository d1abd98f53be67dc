/**
 * @file trace.h  Trace scopes
 *
 * A trace scope marks a region of work by category and name. This program
 * collects no traces, so a scope costs nothing; the names stay in the code
 * so that a tracer can be attached later without touching the callers.
 */
#pragma once

namespace orkiv::neteq
{

class TraceScope
{
      public:
	TraceScope(const char *category, const char *name)
	    : category_(category), name_(name)
	{
	}
	TraceScope(const TraceScope &) = delete;
	TraceScope &operator=(const TraceScope &) = delete;

	const char *category() const
	{
		return category_;
	}
	const char *name() const
	{
		return name_;
	}

      private:
	const char *category_;
	const char *name_;
};

} // namespace orkiv::neteq

#define NQ_TRACE_CONCAT2_(a, b) a##b
#define NQ_TRACE_CONCAT_(a, b) NQ_TRACE_CONCAT2_(a, b)
#define NQ_TRACE_SCOPE(category, name)                                         \
	::orkiv::neteq::TraceScope NQ_TRACE_CONCAT_(nq_trace_,                 \
						    __LINE__)(category, name)
