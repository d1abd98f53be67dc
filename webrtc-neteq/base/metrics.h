/**
 * @file metrics.h  Usage histograms
 *
 * The jitter buffer reports a few usage histograms by name. In the product
 * the sink drops them; tests install a recording sink to see what was
 * reported. The sink is process-wide and is set before any instance runs.
 */
#pragma once

#include <string>

namespace orkiv::neteq
{

class MetricsSink
{
      public:
	virtual ~MetricsSink() = default;
	/** A sample of a counts histogram with @p buckets buckets in [min,
	 * max]. */
	virtual void AddCounts(const std::string &name, int sample, int min,
			       int max, int buckets) = 0;
	/** A sample of an enumeration (percentage) histogram. */
	virtual void AddEnumeration(const std::string &name, int sample,
				    int boundary) = 0;
};

/** Installs @p sink (nullptr: drop everything); returns the previous one. */
MetricsSink *SetMetricsSink(MetricsSink *sink);

namespace metrics
{
void HistogramCounts(const std::string &name, int sample, int min, int max,
		     int buckets);
void HistogramPercentage(const std::string &name, int sample);
void HistogramEnumeration(const std::string &name, int sample, int boundary);
} // namespace metrics

} // namespace orkiv::neteq
