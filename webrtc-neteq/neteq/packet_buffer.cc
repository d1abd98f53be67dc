/**
 * @file packet_buffer.cc  The packets of one stream awaiting decoding
 */
#include "neteq/packet_buffer.h"

#include "neteq/decoder_database.h"
#include "neteq/field_trial_parser.h"

#include <algorithm>

namespace orkiv::neteq
{

namespace
{

// Keeps the packets in a sorted list: decoding takes the oldest from the front, and insertion
// searches from the newest at the back. InsertPacket first makes room by a flush or a trim, then
// places the packet or drops one of two with equal timestamps. Discards go through
// LogPacketDiscarded, while GetNextPacket hands a packet out uncounted. The tick timer and the
// statistics are raw pointers that must stay valid while packets are inserted or discarded.
std::optional<PacketBuffer::SmartFlushingConfig>
ReadSmartFlushingConfig(const FieldTrialsView &field_trials)
{
	bool enabled = false;
	PacketBuffer::SmartFlushingConfig config;
	FieldTrialParser parser({
	    {"enabled", &enabled},
	    {"target_level_threshold_ms", &config.target_level_threshold_ms},
	    {"target_level_multiplier", &config.target_level_multiplier},
	});
	parser.Parse(field_trials.Lookup("WebRTC-Audio-NetEqSmartFlushing"));
	// The parsed limits are dropped unless enabled is set, so a value in smart_flushing_config_ is
	// also the on switch that later code tests.
	if (!enabled)
		return std::nullopt;
	return config;
}

} // namespace

PacketBuffer::PacketBuffer(const FieldTrialsView &field_trials,
			   size_t max_number_of_packets,
			   const TickTimer *tick_timer,
			   StatisticsCalculator *stats)
    : smart_flushing_config_(ReadSmartFlushingConfig(field_trials)),
      max_number_of_packets_(max_number_of_packets), tick_timer_(tick_timer),
      stats_(stats)
{
}

PacketBuffer::~PacketBuffer()
{
	// Packets left at destruction are not counted as discarded, so stats_ is not touched here.
	buffer_.clear();
}

void PacketBuffer::LogPacketDiscarded(int codec_level)
{
	if (codec_level > 0)
		stats_->CountDiscardedSecondary(1);
	else
		stats_->CountDiscardedPackets(1);
}

// The list must not be empty; both callers check that first.
void PacketBuffer::DiscardFront()
{
	LogPacketDiscarded(buffer_.front().priority.codec_level);
	buffer_.pop_front();
}

void PacketBuffer::Flush()
{
	for (const Packet &p : buffer_)
		LogPacketDiscarded(p.priority.codec_level);
	buffer_.clear();
	stats_->CountBufferFlush();
}

void PacketBuffer::PartialFlush(int target_level_ms, size_t sample_rate,
				size_t last_decoded_length)
{
	/* Integer arithmetic; a negative target counts as none. */
	size_t target_ms =
	    target_level_ms > 0 ? static_cast<size_t>(target_level_ms) : 0;
	// The target is capped at half the capacity: 200 ms at 16000 Hz is 3200 samples, and 50
	// packets of 320 allow up to 8000, so 3200 stands.
	size_t target_level_samples =
	    std::min(target_ms * sample_rate / 1000,
		     max_number_of_packets_ * last_decoded_length / 2);
	if (smart_flushing_config_) {
		int threshold =
		    smart_flushing_config_->target_level_threshold_ms;
		size_t threshold_samples =
		    threshold > 0
			? sample_rate * static_cast<size_t>(threshold) / 1000
			: 0;
		// The threshold is a floor applied after the cap and may exceed it; the packet count test
		// in the loop still holds the buffer to half its capacity.
		target_level_samples =
		    std::max(target_level_samples, threshold_samples);
	}
	// The span is measured again after each discard because the front has moved. A single packet
	// longer than the target goes too, so the buffer can end up empty.
	while (!buffer_.empty() &&
	       (GetSpanSamples(last_decoded_length, sample_rate, false) >
		    target_level_samples ||
		buffer_.size() > max_number_of_packets_ / 2))
		DiscardFront();
}

void PacketBuffer::SetMaxPacketsInBuffer(size_t max_packets)
{
	max_number_of_packets_ = max_packets;
	while (buffer_.size() > max_number_of_packets_)
		DiscardNextPacket();
}

int PacketBuffer::InsertPacket(Packet &&packet, size_t last_decoded_length,
			       size_t sample_rate, int target_level_ms)
{
	if (packet.empty())
		return kInvalidPacket;

	// The stopwatch starts at insertion; GetSpanSamples reads it as the newest packet's waiting
	// time.
	packet.waiting_time = tick_timer_->GetNewStopwatch();

	bool smart_flush = false;
	if (smart_flushing_config_) {
		double threshold_ms =
		    std::max(smart_flushing_config_->target_level_threshold_ms,
			     target_level_ms);
		// The larger of the two delays counts: a threshold of 600 ms and a target of 800 ms at
		// 16000 Hz with multiplier 1.0 give 12800 samples.
		uint64_t threshold = static_cast<uint64_t>(
		    threshold_ms *
		    smart_flushing_config_->target_level_multiplier *
		    static_cast<double>(sample_rate) / 1000.0);
		smart_flush = GetSpanSamples(last_decoded_length, sample_rate,
					     false) >= threshold;
	}

	int return_val = kOK;
	// Room is made before the insert, so a flush never discards the new packet. It also happens
	// when that packet then turns out to be a duplicate.
	if (buffer_.size() >= max_number_of_packets_ || smart_flush) {
		if (smart_flushing_config_) {
			PartialFlush(target_level_ms, sample_rate,
				     last_decoded_length);
			return_val = kPartialFlush;
		} else {
			Flush();
			return_val = kFlushed;
		}
	}

	/* Packets mostly arrive in order: search from the newest. */
	auto rit =
	    std::find_if(buffer_.rbegin(), buffer_.rend(),
			 [&packet](const Packet &p) { return !(packet < p); });

	/* The packet it would follow holds the same timestamp: the new
	 * one is the worse copy. */
	if (rit != buffer_.rend() && packet.timestamp == rit->timestamp) {
		// An exact duplicate ends here as well, since neither copy is before the other. The return
		// value does not report the drop.
		LogPacketDiscarded(packet.priority.codec_level);
		return return_val;
	}

	/* The packet it would precede holds the same timestamp: that one
	 * is the worse copy. */
	auto it = rit.base();
	if (it != buffer_.end() && packet.timestamp == it->timestamp) {
		LogPacketDiscarded(it->priority.codec_level);
		// erase returns the position after the removed packet, so the insert below keeps the
		// order.
		it = buffer_.erase(it);
	}
	buffer_.insert(it, std::move(packet));
	return return_val;
}

int PacketBuffer::NextTimestamp(uint32_t *next_timestamp) const
{
	if (Empty())
		return kBufferEmpty;
	if (!next_timestamp)
		return kInvalidPointer;
	*next_timestamp = buffer_.front().timestamp;
	return kOK;
}

int PacketBuffer::NextHigherTimestamp(uint32_t timestamp,
				      uint32_t *next_timestamp) const
{
	if (Empty())
		return kBufferEmpty;
	if (!next_timestamp)
		return kInvalidPointer;
	for (const Packet &p : buffer_) {
		if (p.timestamp >= timestamp) {
			*next_timestamp = p.timestamp;
			return kOK;
		}
	}
	return kNotFound;
}

const Packet *PacketBuffer::PeekNextPacket() const
{
	// The pointer is valid until this packet leaves the list; inserting others does not move it.
	return buffer_.empty() ? nullptr : &buffer_.front();
}

/* GCC 12 warns falsely about the moved packet's optional members. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
std::optional<Packet> PacketBuffer::GetNextPacket()
{
	if (Empty())
		return std::nullopt;
	std::optional<Packet> packet;
	// The contents must be moved out before pop_front destroys the node. The stopwatch moves along
	// with them.
	packet.emplace(std::move(buffer_.front()));
	buffer_.pop_front();
	return packet;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

int PacketBuffer::DiscardNextPacket()
{
	if (Empty())
		return kBufferEmpty;
	DiscardFront();
	return kOK;
}

void PacketBuffer::DiscardOldPackets(uint32_t timestamp_limit,
				     uint32_t horizon_samples)
{
	buffer_.remove_if([&](const Packet &p) {
		if (p.timestamp == timestamp_limit ||
		    !IsNewerTimestamp(timestamp_limit, p.timestamp))
			return false;
		// The limit itself and the far end of the horizon are kept: limit 1000 with horizon 300
		// discards 701 to 999 and keeps 700.
		if (horizon_samples > 0 &&
		    !IsNewerTimestamp(p.timestamp,
				      timestamp_limit - horizon_samples))
			return false;
		LogPacketDiscarded(p.priority.codec_level);
		return true;
	});
}

void PacketBuffer::DiscardPacketsWithPayloadType(uint8_t payload_type)
{
	buffer_.remove_if([&](const Packet &p) {
		if (p.payload_type != payload_type)
			return false;
		LogPacketDiscarded(p.priority.codec_level);
		return true;
	});
}

size_t PacketBuffer::NumSamplesInBuffer(size_t last_decoded_length) const
{
	size_t num_samples = 0;
	// The last known duration carries forward: with 160 passed in, a frame of 320 followed by a
	// packet without a frame gives 320 + 320 = 640.
	size_t last_duration = last_decoded_length;
	for (const Packet &p : buffer_) {
		if (p.frame) {
			/* Redundant copies add no audio of their own. */
			if (p.priority != Packet::Priority(0, 0))
				continue;
			size_t duration = p.frame->Duration();
			if (duration > 0)
				last_duration = duration;
		}
		num_samples += last_duration;
	}
	return num_samples;
}

size_t PacketBuffer::GetSpanSamples(size_t last_decoded_length,
				    size_t sample_rate,
				    bool count_waiting_time) const
{
	if (buffer_.empty())
		return 0;
	// The subtraction is done in 32 bits, so a wrap inside the buffer is harmless: 0x40 -
	// 0xFFFFFF60 gives 224. Gaps between packets count as part of the span.
	size_t span = buffer_.back().timestamp - buffer_.front().timestamp;
	const Packet &newest = buffer_.back();
	size_t waiting_time_samples = 0;
	if (newest.waiting_time)
		waiting_time_samples = static_cast<size_t>(
		    newest.waiting_time->ElapsedMs() * (sample_rate / 1000));
	// Timestamps mark packet starts, so something must be added for the newest packet: its waiting
	// time if asked for, else its own length.
	if (count_waiting_time) {
		span += waiting_time_samples;
	} else if (newest.frame && newest.frame->Duration() > 0) {
		size_t duration = newest.frame->Duration();
		// A DTX frame counts for as long as it has waited: 60 ms at 16000 Hz gives 960 samples,
		// which replaces a duration of 320.
		if (newest.frame->IsDtx())
			duration = std::max(duration, waiting_time_samples);
		span += duration;
	} else {
		span += last_decoded_length;
	}
	return span;
}

bool PacketBuffer::ContainsDtxOrCngPacket(
    const DecoderDatabase *decoder_database) const
{
	for (const Packet &p : buffer_) {
		// Without a decoder database only frames that report DTX are found.
		if ((p.frame && p.frame->IsDtx()) ||
		    (decoder_database &&
		     decoder_database->IsComfortNoiseType(p.payload_type)))
			return true;
	}
	return false;
}

} // namespace orkiv::neteq
