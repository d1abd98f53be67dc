/**
 * @file metrics.cc  Process-wide histogram sink
 */
#include "base/metrics.h"

#include <atomic>

namespace orkiv::neteq
{

namespace
{
std::atomic<MetricsSink *> g_sink{nullptr};
}

MetricsSink *SetMetricsSink(MetricsSink *sink)
{
	return g_sink.exchange(sink);
}

namespace metrics
{

void HistogramCounts(const std::string &name, int sample, int min, int max,
		     int buckets)
{
	if (MetricsSink *s = g_sink.load())
		s->AddCounts(name, sample, min, max, buckets);
}

void HistogramPercentage(const std::string &name, int sample)
{
	HistogramEnumeration(name, sample, 101);
}

void HistogramEnumeration(const std::string &name, int sample, int boundary)
{
	if (MetricsSink *s = g_sink.load())
		s->AddEnumeration(name, sample, boundary);
}

} // namespace metrics
} // namespace orkiv::neteq
