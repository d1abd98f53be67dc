/**
 * @file delay_manager.cc  Target delay, arrival history and buffer-level
 * filter
 */
#include "neteq/delay_manager.h"

#include "base/checks.h"
#include "neteq/field_trial_parser.h"
#include "neteq/packet.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace orkiv::neteq
{

namespace
{
// Turns packet delays into a target delay and smooths the measured buffer level. DelayManager
// feeds delays into histograms of 20 ms buckets: one optimizer picks a quantile, an optional
// second one weighs extra delay against losing reordered packets, and the larger answer becomes
// the target. PacketArrivalHistory measures how late a packet is against the fastest recent one,
// and BufferLevelFilter is a fixed-point low-pass whose speed follows a target level. These three
// classes share no state. Probabilities are in Q30, forget factors in Q15 and the filtered level
// in Q8.
constexpr int kBucketSizeMs = 20;
// With 20 ms buckets this covers delays from 0 to 1999 ms.
constexpr int kNumBuckets = 100;
} // namespace

/* Histogram */

Histogram::Histogram(size_t num_buckets, int forget_factor,
		     std::optional<double> start_forget_weight)
    : buckets_(num_buckets, 0), base_forget_factor_(forget_factor),
      start_forget_weight_(start_forget_weight)
{
	// A factor of 1.0 in Q15 would give new values no weight at all.
	NQ_CHECK_LT(base_forget_factor_, 1 << 15);
	Reset();
}

Histogram::~Histogram() = default;

void Histogram::Reset()
{
	// Halving from this start gives 0x2001, 0x1000, 0x800 and so on down to 1, which add up to
	// 0x4000. Shifted by 16 that is exactly 1 << 30, the total Add maintains; it takes at least 14
	// buckets to get there.
	uint16_t temp_prob = 0x4002;
	for (int &bucket : buckets_) {
		temp_prob >>= 1;
		bucket = temp_prob << 16;
	}
	// A zero factor makes the first Add wipe the starting shape and put the whole probability into
	// one bucket.
	forget_factor_ = 0;
	add_count_ = 0;
}

void Histogram::Add(int value)
{
	NQ_CHECK_GE(value, 0);
	NQ_CHECK_LT(value, static_cast<int>(buckets_.size()));
	int64_t vector_sum = 0;
	for (int &bucket : buckets_) {
		// The product of a Q30 and a Q15 value needs 64 bits. The shift rounds down, so the
		// buckets together may lose a few units.
		bucket = static_cast<int>(
		    (static_cast<int64_t>(bucket) * forget_factor_) >> 15);
		vector_sum += bucket;
	}
	// The share taken from the old buckets goes to the new value; the shift by 15 takes it from
	// Q15 to Q30.
	buckets_[value] += (32768 - forget_factor_) << 15;
	vector_sum += (32768 - forget_factor_) << 15;

	// From here vector_sum is the deviation from 1.0. It is spread from the first bucket on, at
	// most a sixteenth of each, so no bucket turns negative. If 3 units are missing and the first
	// bucket holds 1000, its limit is 62 and it takes all 3.
	vector_sum -= 1 << 30;
	if (vector_sum != 0) {
		int flip_sign = vector_sum > 0 ? -1 : 1;
		for (int &bucket : buckets_) {
			int correction = flip_sign *
			    static_cast<int>(std::min<int64_t>(
				std::llabs(vector_sum), bucket >> 4));
			bucket += correction;
			vector_sum += correction;
			if (vector_sum == 0)
				break;
		}
	}
	++add_count_;
	if (start_forget_weight_) {
		if (forget_factor_ != base_forget_factor_) {
			int old = forget_factor_;
			// The factor grows with the number of values seen, so early ones count about equally.
			// With weight 2 it is 0 after the first Add, 10922 after the second and 16384 after
			// the third, until it reaches the base factor.
			int ff = static_cast<int>(
			    (1 << 15) *
			    (1 - *start_forget_weight_ / (add_count_ + 1)));
			forget_factor_ =
			    std::max(0, std::min(base_forget_factor_, ff));
			(void)old;
		}
	} else {
		// Moves a quarter of the remaining way. Adding 3 rounds the step up, so the last unit is
		// also covered: from 0 towards 32210 the first step is 8053.
		forget_factor_ +=
		    (base_forget_factor_ - forget_factor_ + 3) >> 2;
	}
}

int Histogram::Quantile(int probability)
{
	// Works on the tail: sum is the probability of lying above index, and the walk stops once that
	// is no more than 1 - probability. For 0.95 and buckets of 0.90, 0.04 and 0.03 the tails are
	// 0.10, 0.06 and 0.03, giving index 2. The last bucket is the upper limit.
	int inverse_probability = (1 << 30) - probability;
	size_t index = 0;
	int sum = (1 << 30) - buckets_[0];
	while (sum > inverse_probability && index < buckets_.size() - 1) {
		++index;
		sum -= buckets_[index];
	}
	return static_cast<int>(index);
}

/* DelayManager */

DelayManager::Config::Config(const FieldTrialsView &field_trials)
{
	// The members already hold their in-class defaults when their addresses are passed here.
	FieldTrialParser parser({
	    {"quantile", &quantile},
	    {"forget_factor", &forget_factor},
	    {"start_forget_weight", &start_forget_weight},
	    {"resample_interval_ms", &resample_interval_ms},
	    {"use_reorder_optimizer", &use_reorder_optimizer},
	    {"reorder_forget_factor", &reorder_forget_factor},
	    {"ms_per_loss_percent", &ms_per_loss_percent},
	    {"start_delay_ms", &start_delay_ms},
	});
	parser.Parse(
	    field_trials.Lookup("WebRTC-Audio-NetEqDelayManagerConfig"));
}

namespace
{
std::optional<int> TruncatedWeight(const std::optional<double> &w)
{
	// No weight stays no weight, which selects the quarter-step rule in Histogram::Add. A fraction
	// is dropped: 2.7 becomes 2.
	if (!w)
		return std::nullopt;
	return static_cast<int>(*w);
}

/* Q15 factors, kept below 1.0 whatever the configuration says. */
int ForgetFactorQ15(double f)
{
	// Written as a negation so that NaN also ends up as 0. The default 0.983 gives 32210.
	if (!(f >= 0))
		return 0;
	if (f >= 32767.0 / 32768)
		return 32767;
	return static_cast<int>(f * (1 << 15));
}

int QuantileQ30(double q)
{
	// NaN and negative values become 0 here too; 0.95 gives 1020054732.
	if (!(q >= 0))
		return 0;
	if (q >= 1)
		return 1 << 30;
	return static_cast<int>(q * (1 << 30));
}
} // namespace

DelayManager::UnderrunOptimizer::UnderrunOptimizer(
    const TickTimer *tick_timer, int histogram_quantile, int forget_factor,
    std::optional<int> start_forget_weight,
    std::optional<int> resample_interval_ms)
    : tick_timer_(tick_timer),
      histogram_(kNumBuckets, forget_factor,
		 start_forget_weight ? std::optional<double>(
					   *start_forget_weight)
				     : std::nullopt),
      histogram_quantile_(histogram_quantile),
      resample_interval_ms_(resample_interval_ms)
{
}

void DelayManager::UnderrunOptimizer::Update(int relative_delay_ms)
{
	std::optional<int> histogram_update;
	if (resample_interval_ms_) {
		if (!resample_stopwatch_)
			resample_stopwatch_ = tick_timer_->GetNewStopwatch();
		// Only the largest delay of each interval enters the histogram. The packet that ends an
		// interval counts towards the next one, which is why the maximum is stored and cleared
		// before it is taken in below. With delays of 30, 90 and 10 ms in the first interval, 90
		// goes to bucket 4 and the optimum becomes 100 ms.
		if (static_cast<int>(resample_stopwatch_->ElapsedMs()) >
		    *resample_interval_ms_) {
			histogram_update = max_delay_in_interval_ms_;
			resample_stopwatch_ = tick_timer_->GetNewStopwatch();
			max_delay_in_interval_ms_ = 0;
		}
		max_delay_in_interval_ms_ =
		    std::max(max_delay_in_interval_ms_, relative_delay_ms);
	} else {
		histogram_update = relative_delay_ms;
	}
	// Until the first interval ends there is no optimum, and DelayManager falls back to its start
	// delay.
	if (!histogram_update)
		return;
	int index = *histogram_update / kBucketSizeMs;
	// Histogram::Add checks its range, so a delay of 2000 ms or more is left out.
	if (index >= 0 && index < histogram_.NumBuckets())
		histogram_.Add(index);
	int bucket_index = histogram_.Quantile(histogram_quantile_);
	// Uses the upper edge of the bucket, so that delays within it are covered.
	optimal_delay_ms_ = (1 + bucket_index) * kBucketSizeMs;
}

void DelayManager::UnderrunOptimizer::Reset()
{
	histogram_.Reset();
	resample_stopwatch_.reset();
	max_delay_in_interval_ms_ = 0;
	optimal_delay_ms_.reset();
}

DelayManager::ReorderOptimizer::ReorderOptimizer(
    int forget_factor, int ms_per_loss_percent,
    std::optional<int> start_forget_weight)
    : histogram_(kNumBuckets, forget_factor,
		 start_forget_weight ? std::optional<double>(
					   *start_forget_weight)
				     : std::nullopt),
      ms_per_loss_percent_(ms_per_loss_percent)
{
}

void DelayManager::ReorderOptimizer::Update(int relative_delay_ms,
					    bool reordered, int base_delay_ms)
{
	// In-order packets count as bucket 0, so the other buckets show how large a share arrives
	// reordered and how late.
	int index = reordered ? relative_delay_ms / kBucketSizeMs : 0;
	if (index >= 0 && index < histogram_.NumBuckets())
		histogram_.Add(index);
	int bucket_index = MinimizeCostFunction(base_delay_ms);
	optimal_delay_ms_ = (1 + bucket_index) * kBucketSizeMs;
}

void DelayManager::ReorderOptimizer::Reset()
{
	histogram_.Reset();
	optimal_delay_ms_.reset();
}

int DelayManager::ReorderOptimizer::MinimizeCostFunction(
    int base_delay_ms) const
{
	const std::vector<int> &buckets = histogram_.buckets();
	int64_t loss_probability = 1 << 30;
	int64_t min_cost = std::numeric_limits<int64_t>::max();
	int min_bucket = 0;
	for (size_t i = 0; i < buckets.size(); ++i) {
		// What remains is the share of packets that would arrive too late if the delay covered
		// buckets up to i.
		loss_probability -= buckets[i];
		// Only delay beyond base_delay_ms costs anything, since that much is spent already. Cost
		// is milliseconds in Q30, hence 64 bits.
		int64_t delay_ms = static_cast<int64_t>(
		    std::max(0, static_cast<int>(i) * kBucketSizeMs -
				    base_delay_ms))
		    << 30;
		// At 20 ms per loss percent, a 4% loss costs 80 ms. With base 40, 0.96 in bucket 0 and
		// 0.04 in bucket 5, bucket 0 costs 80 and bucket 5 costs 100 - 40 = 60, so 5 wins and
		// Update sets 120 ms.
		int64_t cost = delay_ms + 100LL * ms_per_loss_percent_ *
					      loss_probability;
		// The strict comparison keeps the smaller delay on a tie.
		if (cost < min_cost) {
			min_cost = cost;
			min_bucket = static_cast<int>(i);
		}
		// Once no loss is left, further buckets can only add delay.
		if (loss_probability == 0)
			break;
	}
	return min_bucket;
}

DelayManager::DelayManager(const Config &config, const TickTimer *tick_timer)
    : underrun_optimizer_(tick_timer, QuantileQ30(config.quantile),
			  ForgetFactorQ15(config.forget_factor),
			  TruncatedWeight(config.start_forget_weight),
			  config.resample_interval_ms),
      reorder_optimizer_(
	  config.use_reorder_optimizer
	      ? std::make_unique<ReorderOptimizer>(
		    ForgetFactorQ15(config.reorder_forget_factor),
		    config.ms_per_loss_percent,
		    TruncatedWeight(config.start_forget_weight))
	      : nullptr),
      start_delay_ms_(config.start_delay_ms)
{
	Reset();
}

DelayManager::~DelayManager() = default;

void DelayManager::Update(int arrival_delay_ms, bool reordered)
{
	// With a reorder optimizer present, late reordered packets stay out of the underrun histogram
	// and are weighed by cost instead.
	if (!reorder_optimizer_ || !reordered)
		underrun_optimizer_.Update(arrival_delay_ms);
	target_level_ms_ = underrun_optimizer_.GetOptimalDelayMs().value_or(
	    start_delay_ms_);
	if (reorder_optimizer_) {
		// Must follow the underrun step, whose result is the base delay. The maximum below means
		// reordering can raise the target but not lower it.
		reorder_optimizer_->Update(arrival_delay_ms, reordered,
					   target_level_ms_);
		target_level_ms_ = std::max(
		    target_level_ms_,
		    reorder_optimizer_->GetOptimalDelayMs().value_or(0));
	}
}

void DelayManager::Reset()
{
	underrun_optimizer_.Reset();
	target_level_ms_ = start_delay_ms_;
	if (reorder_optimizer_)
		reorder_optimizer_->Reset();
}

/* PacketArrivalHistory */

PacketArrivalHistory::PacketArrivalHistory(const TickTimer *tick_timer,
					   int window_size_ms)
    : tick_timer_(tick_timer), window_size_ms_(window_size_ms)
{
}

PacketArrivalHistory::~PacketArrivalHistory() = default;

// Extends a 32-bit timestamp to 64 bits relative to the last accepted one. After 0xFFFFFFF0, the
// value 0x10 is 32 ahead; after 100, the value 90 has diff 2^32 - 10 and comes out 10 behind.
int64_t PacketArrivalHistory::Unwrap(uint32_t ts) const
{
	if (!have_last_)
		return ts;
	uint32_t diff = ts - last_value_;
	/* The same value unwraps to itself, not one wrap back. */
	if (ts == last_value_ || IsNewerTimestamp(ts, last_value_))
		return last_unwrapped_ + static_cast<int64_t>(diff);
	return last_unwrapped_ + static_cast<int64_t>(diff) -
	       (static_cast<int64_t>(1) << 32);
}

bool PacketArrivalHistory::IsObsolete(const Arrival &a) const
{
	if (history_.empty())
		return false;
	return a.rtp_timestamp +
		   static_cast<int64_t>(window_size_ms_) * sample_rate_khz_ <
	       history_.rbegin()->second.rtp_timestamp;
}

bool PacketArrivalHistory::Insert(uint32_t rtp_timestamp,
				  int length_samples)
{
	int64_t unwrapped = Unwrap(rtp_timestamp);
	Arrival arrival{unwrapped,
			static_cast<int64_t>(tick_timer_->ticks()) *
			    tick_timer_->ms_per_tick() * sample_rate_khz_,
			length_samples};
	// Rejected packets must leave before last_unwrapped_ and last_value_ change, so they cannot
	// move the unwrapping reference.
	if (IsObsolete(arrival))
		return false;
	/* Covered by an earlier arrival. */
	auto it = history_.upper_bound(arrival.rtp_timestamp);
	// Looks at the closest entry starting at or before the packet. One at 1000 with 960 samples
	// covers a packet at 1480 with 480, as both end at 1960.
	if (it != history_.begin()) {
		const Arrival &prev = std::prev(it)->second;
		if (prev.rtp_timestamp <= arrival.rtp_timestamp &&
		    prev.rtp_timestamp + prev.length_samples >=
			arrival.rtp_timestamp + arrival.length_samples)
			return false;
	}
	last_unwrapped_ = unwrapped;
	last_value_ = rtp_timestamp;
	have_last_ = true;
	history_.emplace(arrival.rtp_timestamp, arrival);
	if (!(history_.rbegin()->second == arrival))
		return true; /* reordered or duplicate */

	// Both queues follow timestamp order, so comparing their heads is enough. The erase comes last
	// because old refers into the map.
	while (!history_.empty() && IsObsolete(history_.begin()->second)) {
		const Arrival &old = history_.begin()->second;
		if (!min_queue_.empty() && min_queue_.front() == old)
			min_queue_.pop_front();
		if (!max_queue_.empty() && max_queue_.front() == old)
			max_queue_.pop_front();
		history_.erase(history_.begin());
	}
	// Keeps keys rising in min_queue_ and falling in max_queue_, so the fronts are the extremes of
	// the window. If min_queue_ holds keys 5 and 8 and 6 arrives, 8 goes, as it can no longer
	// become the minimum.
	while (!min_queue_.empty() && min_queue_.back().key() >= arrival.key())
		min_queue_.pop_back();
	while (!max_queue_.empty() && max_queue_.back().key() <= arrival.key())
		max_queue_.pop_back();
	min_queue_.push_back(arrival);
	max_queue_.push_back(arrival);
	return true;
}

int64_t
PacketArrivalHistory::GetPacketArrivalDelayMs(const Arrival &a) const
{
	if (min_queue_.empty() || sample_rate_khz_ == 0)
		return 0;
	const Arrival &m = min_queue_.front();
	// Time between arrivals minus time between timestamps. A packet 20 ms later in media time that
	// arrives 50 ms after the fastest one is 30 ms late.
	int64_t d = (a.arrival_timestamp / sample_rate_khz_ -
		     m.arrival_timestamp / sample_rate_khz_) -
		    (a.rtp_timestamp / sample_rate_khz_ -
		     m.rtp_timestamp / sample_rate_khz_);
	return std::max<int64_t>(0, d);
}

int PacketArrivalHistory::GetDelayMs(uint32_t rtp_timestamp) const
{
	// Treats the packet as arriving at the current tick and stores nothing.
	Arrival now{Unwrap(rtp_timestamp),
		    static_cast<int64_t>(tick_timer_->ticks()) *
			tick_timer_->ms_per_tick() * sample_rate_khz_,
		    0};
	int64_t d = GetPacketArrivalDelayMs(now);
	return static_cast<int>(
	    std::min<int64_t>(d, std::numeric_limits<int>::max()));
}

int PacketArrivalHistory::GetMaxDelayMs() const
{
	if (max_queue_.empty() || min_queue_.empty())
		return 0;
	int64_t d = GetPacketArrivalDelayMs(max_queue_.front());
	return static_cast<int>(
	    std::min<int64_t>(d, std::numeric_limits<int>::max()));
}

bool PacketArrivalHistory::IsNewestRtpTimestamp(uint32_t rtp_timestamp) const
{
	if (history_.empty())
		return true;
	return Unwrap(rtp_timestamp) == history_.rbegin()->second.rtp_timestamp;
}

void PacketArrivalHistory::Reset()
{
	history_.clear();
	min_queue_.clear();
	max_queue_.clear();
	have_last_ = false;
	last_unwrapped_ = 0;
	last_value_ = 0;
}

/* BufferLevelFilter */

BufferLevelFilter::BufferLevelFilter()
{
	Reset();
}

void BufferLevelFilter::Reset()
{
	filtered_current_level_ = 0;
	level_factor_ = 253;
}

void BufferLevelFilter::Update(size_t buffer_size_samples,
			       int time_stretched_samples)
{
	// The old level keeps level_factor_ / 256 of its weight. With factor 253, a level of 1000
	// samples and a buffer of 2000, this is 253000 + 6000 = 259000 in Q8, or about 1012 samples.
	// Positive time_stretched_samples lower the level at once, unfiltered.
	int64_t level = ((static_cast<int64_t>(level_factor_) *
			  filtered_current_level_) >>
			 8) +
			(256 - level_factor_) *
			    static_cast<int64_t>(buffer_size_samples) -
			static_cast<int64_t>(time_stretched_samples) * 256;
	if (level < 0)
		level = 0;
	if (level > std::numeric_limits<int>::max())
		level = std::numeric_limits<int>::max();
	filtered_current_level_ = static_cast<int>(level);
}

void BufferLevelFilter::SetFilteredBufferLevel(int buffer_size_samples)
{
	int64_t v = static_cast<int64_t>(buffer_size_samples) * 256;
	v = std::clamp<int64_t>(v, std::numeric_limits<int>::min(),
				std::numeric_limits<int>::max());
	filtered_current_level_ = static_cast<int>(v);
}

void BufferLevelFilter::SetTargetBufferLevel(int target_buffer_level_ms)
{
	// A higher target gives slower smoothing: a new reading weighs 5, 4, 3 or 2 parts in 256.
	if (target_buffer_level_ms <= 20)
		level_factor_ = 251;
	else if (target_buffer_level_ms <= 60)
		level_factor_ = 252;
	else if (target_buffer_level_ms <= 140)
		level_factor_ = 253;
	else
		level_factor_ = 254;
}

} // namespace orkiv::neteq
