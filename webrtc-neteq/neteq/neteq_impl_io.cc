/**
 * @file neteq_impl_io.cc  The jitter buffer: packet insertion, the output
 * cycle, the decision input, extraction and decoding
 */
#include "neteq/neteq_impl.h"

#include "base/checks.h"
#include "base/trace.h"

#include <algorithm>
#include <cstring>

namespace orkiv::neteq
{

namespace
{
// Turns arriving RTP packets into fixed-size blocks of output audio. Insertion normalises
// timestamps, unpacks redundant payloads, sends telephone events to their own buffer and queues
// parsed frames. An output call then picks an operation, extracts matching packets, decodes them
// into a scratch buffer and lets a handler shape the result, which passes through the sync buffer
// on its way out. The decision must come before decoding, and decoding before the handler, because
// each step may change the operation or timestamps used by the next. The mode left by one cycle
// steers the following one, and a pending-codec flag set during insertion makes the next decision
// re-anchor the timeline.
bool IsStretchMode(NetEqMode mode)
{
	return mode == NetEqMode::kAccelerateSuccess ||
	       mode == NetEqMode::kAccelerateLowEnergy ||
	       mode == NetEqMode::kPreemptiveExpandSuccess ||
	       mode == NetEqMode::kPreemptiveExpandLowEnergy;
}
// GetDecision uses this group twice. A DTX frame turns these operations into normal playout, and
// they are the ones allowed to go on when a full block of decoded audio is already waiting.
bool IsStretchOrMerge(NetEqOperation op)
{
	return op == NetEqOperation::kMerge ||
	       op == NetEqOperation::kAccelerate ||
	       op == NetEqOperation::kFastAccelerate ||
	       op == NetEqOperation::kPreemptiveExpand;
}
} // namespace

/* Insertion */

int NetEqImpl::InsertPacket(const RtpHeaderRecord &rtp_header,
			    std::span<const uint8_t> payload,
			    const PacketInfoRecord &packet_info)
{
	NQ_TRACE_SCOPE("webrtc", "NetEqImpl::InsertPacket");
	// The specific error codes stop here: the caller sees only 0 or -1.
	if (InsertPacketInternal(rtp_header, payload, packet_info) != 0)
		return -1;
	return 0;
}

// The packet passes through a local list that is split, filtered and parsed before anything
// reaches the packet buffer. Error returns do not roll back earlier steps, so a first packet that
// fails later has still flushed the buffers.
int NetEqImpl::InsertPacketInternal(const RtpHeaderRecord &rtp_header,
				    std::span<const uint8_t> payload,
				    const PacketInfoRecord &packet_info)
{
	// An empty payload is refused before the counter, so it does not count as received.
	if (payload.empty())
		return kInvalidPointer;
	stats_->CountReceivedPacket();

	PacketList packet_list;
	{
		Packet packet;
		packet.payload_type = rtp_header.payload_type;
		packet.sequence_number = rtp_header.sequence_number;
		packet.timestamp = rtp_header.timestamp;
		packet.payload.assign(payload.begin(), payload.end());
		packet_list.push_back(std::move(packet));
	}

	// Copied now because first_packet_ is cleared before the sample rate check at the end, which
	// must still run for the first packet.
	bool update_sample_rate_and_channels = first_packet_;
	if (first_packet_)
		timestamp_scaler_->Reset();

	// For a redundant packet the timestamp conversion waits until the split has produced the
	// single blocks, so that each block is converted rather than the wrapper.
	const bool is_red = decoder_database_->IsRedType(rtp_header.payload_type);
	if (!is_red)
		timestamp_scaler_->ExternalToInternal(&packet_list);

	// Internal time for a plain packet, but still the unconverted header value for a redundant
	// one.
	const uint32_t main_timestamp = packet_list.front().timestamp;

	// The stream starts from empty buffers. The end timestamp moves by the difference between the
	// old and new positions, in unsigned arithmetic: from 100 to 1060 it advances 960, and a step
	// backwards works modulo 2^32.
	if (first_packet_) {
		packet_buffer_->Flush();
		dtmf_buffer_->Flush();
		sync_buffer_->AdvanceEndTimestamp(main_timestamp - timestamp_);
		timestamp_ = main_timestamp;
	}

	if (is_red) {
		if (!red_payload_splitter_->SplitRedPackets(&packet_list))
			return kRedundancySplitError;
		red_payload_splitter_->PruneRedPayloads(&packet_list,
							*decoder_database_);
		// A packet whose blocks were all pruned is reported with the same code as a failed split.
		if (packet_list.empty())
			return kRedundancySplitError;
	}

	// The whole list is checked before any event or frame is stored, so one unknown type rejects
	// the packet with all its blocks.
	if (decoder_database_->CheckTypesKnown(packet_list) ==
	    DecoderDatabase::kDecoderNotFound)
		return kUnknownRtpPayloadType;

	if (is_red)
		timestamp_scaler_->ExternalToInternal(&packet_list);

	/* Telephone events go to their own buffer. */
	for (auto it = packet_list.begin(); it != packet_list.end();) {
		if (!decoder_database_->IsTelephoneEventType(it->payload_type)) {
			++it;
			continue;
		}
		DtmfEvent event;
		// A bad event ends the call. Audio blocks from the same packet are then not queued either,
		// since queueing starts only after this loop and the parsing loop.
		if (DtmfBuffer::ParseEvent(it->timestamp, it->payload.data(),
					   it->payload.size(),
					   &event) != DtmfBuffer::kOK)
			return kDtmfParsingError;
		if (dtmf_buffer_->InsertEvent(event) != DtmfBuffer::kOK)
			return kDtmfInsertError;
		it = packet_list.erase(it);
	}

	PacketList parsed_packet_list;
	while (!packet_list.empty()) {
		Packet &packet = packet_list.front();
		const DecoderEntry *info =
		    decoder_database_->FindEntry(packet.payload_type);
		if (!info)
			return kUnknownRtpPayloadType;
		// Comfort noise is kept as a raw payload for DoRfc3389Cng to hand to the noise stage. The
		// splice moves the list node itself, which also removes it from packet_list, so no pop is
		// needed here.
		if (info->IsComfortNoise()) {
			parsed_packet_list.splice(parsed_packet_list.end(),
						  packet_list,
						  packet_list.begin());
			continue;
		}
		AudioDecoder *decoder = info->GetDecoder();
		if (!decoder)
			return kDecoderNotFound;
		// The payload is moved away here and must not be read again. The other fields of packet
		// are still needed for the new packets, so the node is popped only after the result loop.
		std::vector<AudioDecoder::ParseResult> results =
		    decoder->ParsePayload(std::move(packet.payload),
					  packet.timestamp);
		const Packet::Priority original_priority = packet.priority;
		for (auto &result : results) {
			if (!result.frame)
				continue;
			Packet new_packet;
			new_packet.timestamp = result.timestamp;
			new_packet.sequence_number = packet.sequence_number;
			new_packet.payload_type = packet.payload_type;
			// The codec level comes from the parser and the redundancy level from the packet the
			// frame was carried in, so both rankings survive parsing.
			new_packet.priority = Packet::Priority(
			    result.priority, original_priority.red_level);
			// Only a frame at the recorded RTP time inherits the reception details. Other frames
			// from the packet carry none, and ExtractPackets then counts their processing time as
			// zero.
			if (result.timestamp == packet_info.rtp_timestamp)
				new_packet.packet_info = packet_info;
			new_packet.frame = std::move(result.frame);
			parsed_packet_list.push_back(std::move(new_packet));
		}
		packet_list.pop_front();
	}

	// A codec level above zero marks secondary data. ExtractPackets applies the same test when it
	// counts how much of that data is used.
	size_t secondary = 0;
	for (const Packet &p : parsed_packet_list)
		if (p.priority.codec_level > 0)
			++secondary;
	if (secondary > 0)
		stats_->CountReceivedSecondary(secondary);

	// Read once, so the frames of one packet are inserted against the same target even though the
	// controller is told of an arrival between them.
	const int target_level_ms = controller_->TargetLevelMs();

	while (!parsed_packet_list.empty()) {
		Packet packet = std::move(parsed_packet_list.front());
		parsed_packet_list.pop_front();
		const DecoderEntry *info =
		    decoder_database_->FindEntry(packet.payload_type);
		if (!info)
			return kUnknownRtpPayloadType;

		// Filled in before the insertion below, because that call moves the packet away.
		NetEqController::PacketArrivedInfo arrived;
		// A packet without a frame, such as comfort noise, has no duration of its own, so the
		// length of the last decoded frame stands in.
		arrived.packet_length_samples =
		    packet.frame ? packet.frame->Duration()
				 : decoder_frame_length_;
		arrived.main_timestamp = packet.timestamp;
		arrived.main_sequence_number = packet.sequence_number;
		arrived.is_cng_or_dtmf = info->IsComfortNoise() || info->IsDtmf();
		arrived.is_dtx = packet.frame && packet.frame->IsDtx();
		arrived.buffer_flush = false;

		// One speech type and one noise type can be current together. A different noise type
		// clears the speech type, and a different speech type clears the noise type. Either counts
		// as a codec change, while the first type seen on an empty slot does not by itself.
		bool changed = false;
		if (info->IsComfortNoise()) {
			if (current_cng_rtp_payload_type_ &&
			    *current_cng_rtp_payload_type_ != packet.payload_type) {
				current_rtp_payload_type_.reset();
				changed = true;
			}
			current_cng_rtp_payload_type_ = packet.payload_type;
		} else if (!info->IsDtmf()) {
			if (current_rtp_payload_type_ &&
			    *current_rtp_payload_type_ != packet.payload_type) {
				current_cng_rtp_payload_type_.reset();
				changed = true;
			} else if (current_cng_rtp_payload_type_) {
				const DecoderEntry *cng_info =
				    decoder_database_->FindEntry(
					*current_cng_rtp_payload_type_);
				// A noise type whose sample rate differs from the speech codec's cannot stay
				// paired with it. Dropping it is handled as a codec change as well.
				if (!cng_info ||
				    cng_info->SampleRateHz() != info->SampleRateHz()) {
					current_cng_rtp_payload_type_.reset();
					changed = true;
				}
			}
			current_rtp_payload_type_ = packet.payload_type;
		}
		// The flush comes before the insertion, so the packet that announced the change survives
		// as the first one of the new codec.
		if (changed) {
			packet_buffer_->Flush();
			new_codec_ = true;
			update_sample_rate_and_channels = true;
			arrived.buffer_flush = true;
		}

		int ret = packet_buffer_->InsertPacket(
		    std::move(packet), decoder_frame_length_,
		    static_cast<size_t>(last_output_sample_rate_hz_),
		    target_level_ms);
		// A full flush by the buffer has the same effect as a codec change: the next decision
		// re-anchors on whatever packet is now first.
		if (ret == PacketBuffer::kFlushed) {
			new_codec_ = true;
			update_sample_rate_and_channels = true;
			arrived.buffer_flush = true;
		} else if (ret == PacketBuffer::kPartialFlush) {
			// After a partial flush the codec is unchanged, but the front has jumped forward. Both
			// timestamps move to the new first packet, so playout continues from there instead of
			// from the dropped packets.
			if (const Packet *first = packet_buffer_->PeekNextPacket()) {
				timestamp_ = first->timestamp;
				sync_buffer_->set_end_timestamp(timestamp_);
			}
			arrived.buffer_flush = true;
		} else if (ret != PacketBuffer::kOK) {
			return kOtherError;
		}

		// The second argument is false while a codec change is pending, which lasts until
		// GetDecision clears new_codec_.
		std::optional<int> relative_delay =
		    controller_->PacketArrived(fs_hz_, !new_codec_, arrived);
		if (relative_delay)
			stats_->AddArrivalDelay(*relative_delay);
	}

	// Cleared only after every frame was inserted. An earlier error return leaves it set, so the
	// next packet is again treated as the first.
	if (first_packet_) {
		first_packet_ = false;
		new_codec_ = true;
	}

	// The output format follows the packet that will be played next, not necessarily the one just
	// inserted. Comfort noise counts as mono, and the buffers are rebuilt only if rate or channel
	// count really differs.
	if (update_sample_rate_and_channels && !packet_buffer_->Empty()) {
		const Packet *first = packet_buffer_->PeekNextPacket();
		const DecoderEntry *info =
		    decoder_database_->FindEntry(first->payload_type);
		if (info) {
			size_t channels = 1;
			if (!info->IsComfortNoise()) {
				AudioDecoder *decoder = info->GetDecoder();
				channels = decoder ? decoder->Channels() : 1;
			}
			if (info->SampleRateHz() != fs_hz_ ||
			    channels != algorithm_buffer_->Channels())
				SetSampleRateAndChannels(info->SampleRateHz(),
							 channels);
		}
	}
	return 0;
}

/* Output */

int NetEqImpl::GetAudio(AudioFrame *audio_frame, bool *muted,
			int *current_sample_rate_hz,
			std::optional<NetEqOperation> action_override)
{
	NQ_TRACE_SCOPE("webrtc", "NetEqImpl::GetAudio");
	// On failure the statistics, the speech type and the remembered output rate stay as they were.
	if (GetAudioInternal(audio_frame, action_override) != 0)
		return -1;
	stats_->AdvanceOutput(output_size_samples_, fs_hz_);
	if (muted)
		*muted = audio_frame->muted();
	// The label comes from the mode the handler left behind. Expansion whose first channel has
	// faded to a mute factor of zero is labelled as noise rather than as concealed speech.
	switch (last_mode_) {
	case NetEqMode::kExpand:
		audio_frame->speech_type_ = expand_->MuteFactor(0) != 0
						? AudioFrame::kPLC
						: AudioFrame::kPLCCNG;
		break;
	case NetEqMode::kRfc3389Cng:
	case NetEqMode::kCodecInternalCng:
		audio_frame->speech_type_ = AudioFrame::kCNG;
		break;
	case NetEqMode::kCodecPlc:
		audio_frame->speech_type_ = AudioFrame::kCodecPLC;
		break;
	default:
		audio_frame->speech_type_ = AudioFrame::kNormalSpeech;
	}
	// Kept for later calls: insertion and GetDecision pass this rate to the packet buffer.
	last_output_sample_rate_hz_ = audio_frame->sample_rate_hz_;
	if (current_sample_rate_hz)
		*current_sample_rate_hz = last_output_sample_rate_hz_;
	return 0;
}

int NetEqImpl::GetAudioInternal(AudioFrame *audio_frame,
				std::optional<NetEqOperation> action_override)
{
	PacketList packet_list;
	DtmfEvent dtmf_event;
	NetEqOperation operation;
	bool play_dtmf = false;
	// Emptied each cycle so the output frame lists only packets decoded for it.
	last_decoded_packet_infos_.clear();
	// Advances once per call, before any stopwatch is read. GetDecision relies on this when it
	// subtracts one tick from the elapsed time.
	tick_timer_->Increment();

	// Shortcut for concealment that has faded out with nothing queued: no decision, decoding or
	// sync buffer work takes place. The playout clock still advances one block, and the frame is
	// stamped with the start of that block.
	if (enable_muted_state_ && expand_->Muted() && packet_buffer_->Empty()) {
		audio_frame->Reset();
		playout_timestamp_ += static_cast<uint32_t>(output_size_samples_);
		audio_frame->SetSampleRateAndChannelSize(fs_hz_);
		audio_frame->samples_per_channel_ = output_size_samples_;
		audio_frame->num_channels_ = sync_buffer_->Channels();
		audio_frame->timestamp_ =
		    first_packet_
			? 0
			: timestamp_scaler_->InternalToExternal(
			      playout_timestamp_) -
			      static_cast<uint32_t>(output_size_samples_);
		stats_->CountNoiseConcealment(output_size_samples_, false);
		controller_->NotifyMutedState();
		return 0;
	}

	int return_value = GetDecision(&operation, &packet_list, &dtmf_event,
				       &play_dtmf, action_override);
	if (return_value != 0) {
		last_mode_ = NetEqMode::kError;
		return return_value;
	}

	AudioDecoder::SpeechType speech_type;
	int length = 0;
	// Compared with the list size after Decode to tell whether a packet was really consumed.
	const size_t start_num_packets = packet_list.size();
	int decode_return_value =
	    Decode(&packet_list, &operation, &length, &speech_type);
	if (length > 0)
		last_decoded_type_ = speech_type;

	// DecodeLoop stops at a comfort-noise packet, so one still in the list is a new descriptor
	// waiting for DoRfc3389Cng.
	bool sid_frame_available =
	    operation == NetEqOperation::kRfc3389Cng && !packet_list.empty();
	// A new noise description, from a packet or from the codec itself, restarts the clock that
	// measures how much noise was generated since.
	if (sid_frame_available ||
	    (speech_type == AudioDecoder::kComfortNoise &&
	     start_num_packets > packet_list.size()))
		generated_noise_stopwatch_ = tick_timer_->GetNewStopwatch();

	algorithm_buffer_->Clear();
	// This length counts interleaved samples over all channels; the handlers divide by the channel
	// count where they need a per-channel figure.
	const size_t decoded = static_cast<size_t>(length);
	switch (operation) {
	case NetEqOperation::kNormal:
		DoNormal(decoded_buffer_.get(), decoded, speech_type, play_dtmf);
		break;
	case NetEqOperation::kMerge:
		DoMerge(decoded_buffer_.get(), decoded, speech_type, play_dtmf);
		break;
	case NetEqOperation::kExpand:
		// The codec's own concealment is tried first if a speech type is known. DoExpand takes
		// over when it is unavailable or yields nothing.
		if (!current_rtp_payload_type_ || !DoCodecPlc())
			return_value = DoExpand(play_dtmf);
		break;
	case NetEqOperation::kAccelerate:
	case NetEqOperation::kFastAccelerate: {
		const bool fast = enable_fast_accelerate_ &&
				  operation == NetEqOperation::kFastAccelerate;
		return_value = DoAccelerate(decoded_buffer_.get(), decoded,
					    speech_type, play_dtmf, fast);
		break;
	}
	case NetEqOperation::kPreemptiveExpand:
		return_value = DoPreemptiveExpand(decoded_buffer_.get(), decoded,
						  speech_type, play_dtmf);
		break;
	case NetEqOperation::kRfc3389Cng:
	case NetEqOperation::kRfc3389CngNoPacket:
		return_value = DoRfc3389Cng(&packet_list, play_dtmf);
		break;
	case NetEqOperation::kCodecInternalCng:
		DoCodecInternalCng(decoded_buffer_.get(), decoded);
		break;
	case NetEqOperation::kDtmf:
		return_value = DoDtmf(dtmf_event, &play_dtmf);
		break;
	case NetEqOperation::kUndefined:
		last_mode_ = NetEqMode::kError;
		return kInvalidOperation;
	}
	last_operation_ = operation;
	// A negative handler result ends the cycle before the sync buffer is read. A decode error
	// alone does not: it is returned at the very end, after the block has been produced.
	if (return_value < 0)
		return return_value;

	// Leaving comfort noise clears its state, so the next noise period does not continue from the
	// old one.
	if (last_mode_ != NetEqMode::kRfc3389Cng)
		comfort_noise_->Reset();

	PacketInfos packet_infos;
	if (!last_decoded_packet_infos_.empty())
		packet_infos = std::make_shared<const std::vector<PacketInfoRecord>>(
		    last_decoded_packet_infos_);

	// Concealment has already appended its samples to the sync buffer directly. The algorithm
	// buffer is empty then and this adds nothing.
	sync_buffer_->PushBack(*algorithm_buffer_);

	const size_t num_output_channels = sync_buffer_->Channels();
	audio_frame->ResetWithoutMuting();
	audio_frame->SetSampleRateAndChannelSize(fs_hz_);
	InterleavedView<int16_t> view =
	    audio_frame->mutable_data(output_size_samples_, num_output_channels);
	const bool read_ok = sync_buffer_->ReadNextInterleaved(view);
	audio_frame->packet_infos_ = std::move(packet_infos);
	// At least overlap_length() samples must stay unread, because later splices need them. If 3
	// remain and the overlap is 5, the read position moves back by 2. This keeps samples_left in
	// the next decision from starting below zero.
	if (sync_buffer_->FutureLength() < expand_->overlap_length()) {
		const size_t missing =
		    expand_->overlap_length() - sync_buffer_->FutureLength();
		sync_buffer_->set_next_index(sync_buffer_->next_index() - missing);
	}
	if (!read_ok) {
		audio_frame->Mute();
		return kSampleUnderrun;
	}

	// Covers an event that coincides with other audio. DoDtmf clears play_dtmf, so a block that is
	// already a pure tone is not written over again.
	if (play_dtmf) {
		int r = DtmfOverdub(dtmf_event, num_output_channels,
				    audio_frame->mutable_data());
		if (r < 0)
			return_value = r;
	}

	// The noise estimate learns only from these modes. Stretched, merged, concealed and tone audio
	// is left out because it would distort the estimate.
	if (last_mode_ == NetEqMode::kNormal ||
	    last_mode_ == NetEqMode::kAccelerateFail ||
	    last_mode_ == NetEqMode::kPreemptiveExpandFail ||
	    last_mode_ == NetEqMode::kRfc3389Cng ||
	    last_mode_ == NetEqMode::kCodecInternalCng)
		background_noise_->Update(*sync_buffer_);

	// Records where the tone in the sync buffer ends. DtmfOverdub starts after this point, so it
	// does not write a second tone over the first.
	if (operation == NetEqOperation::kDtmf)
		sync_buffer_->set_dtmf_index(sync_buffer_->Size());

	// The concealment handlers do not advance the end timestamp, so the clock simply steps one
	// block. Otherwise it is the end timestamp minus the unread samples: 10000 with 125 unread
	// gives 9875.
	if (last_mode_ == NetEqMode::kExpand ||
	    last_mode_ == NetEqMode::kCodecPlc) {
		playout_timestamp_ += static_cast<uint32_t>(output_size_samples_);
	} else {
		uint32_t candidate =
		    sync_buffer_->end_timestamp() -
		    static_cast<uint32_t>(sync_buffer_->FutureLength());
		// The signed difference lets the clock move forward only, even across wraparound: from
		// 4294967290 to 5 is a step of 11.
		if (static_cast<int32_t>(candidate - playout_timestamp_) > 0)
			playout_timestamp_ = candidate;
	}
	audio_frame->timestamp_ =
	    first_packet_ ? 0
			  : timestamp_scaler_->InternalToExternal(
				playout_timestamp_) -
				static_cast<uint32_t>(
				    audio_frame->samples_per_channel_);

	// The stopwatch survives only while generated sound continues, so its reading spans one
	// unbroken stretch of noise or concealment.
	if (!(last_mode_ == NetEqMode::kExpand ||
	      last_mode_ == NetEqMode::kRfc3389Cng ||
	      last_mode_ == NetEqMode::kCodecInternalCng ||
	      last_mode_ == NetEqMode::kCodecPlc))
		generated_noise_stopwatch_.reset();

	if (decode_return_value)
		return decode_return_value;
	return return_value;
}

/* Decision input and extraction */

int NetEqImpl::GetDecision(NetEqOperation *operation, PacketList *packet_list,
			   DtmfEvent *dtmf_event, bool *play_dtmf,
			   std::optional<NetEqOperation> action_override)
{
	*play_dtmf = false;
	*operation = NetEqOperation::kUndefined;

	uint32_t end_timestamp = sync_buffer_->end_timestamp();
	const uint32_t five_seconds = static_cast<uint32_t>(5 * fs_hz_);
	// Skipped while a codec change is pending, because the queued packets may then lie on a
	// different timeline from the end timestamp.
	if (!new_codec_)
		packet_buffer_->DiscardOldPackets(end_timestamp, five_seconds);
	const Packet *packet = packet_buffer_->PeekNextPacket();

	int64_t noise_so_far = 0;
	if (generated_noise_stopwatch_) {
		// The current tick has been counted but not yet played, hence the minus one. With 3 ticks,
		// 480-sample blocks and no fast-forward the result is 960. Signed arithmetic lets a zero
		// reading go negative and be clamped to 0 instead of wrapping.
		noise_so_far =
		    (static_cast<int64_t>(
			 generated_noise_stopwatch_->ElapsedTicks()) -
		     1) *
			static_cast<int64_t>(output_size_samples_) +
		    static_cast<int64_t>(controller_->noise_fast_forward());
		noise_so_far = std::max<int64_t>(noise_so_far, 0);
	}
	const uint32_t noise_ts = static_cast<uint32_t>(noise_so_far);

	if (last_mode_ == NetEqMode::kRfc3389Cng) {
		/* Only comfort-noise packets are ever dropped here: an old
		 * descriptor, or one that the noise played so far has
		 * already covered. Compared wrap-aware like every other
		 * timestamp of the stream. */
		while (packet &&
		       decoder_database_->IsComfortNoiseType(packet->payload_type) &&
		       (!IsNewerTimestamp(packet->timestamp, end_timestamp) ||
			IsNewerTimestamp(end_timestamp + noise_ts,
					 packet->timestamp))) {
			packet_buffer_->DiscardNextPacket();
			if (!new_codec_)
				packet_buffer_->DiscardOldPackets(end_timestamp,
								  five_seconds);
			// The previous pointer refers to a discarded packet, so the front must be fetched
			// again before the next test.
			packet = packet_buffer_->PeekNextPacket();
		}
	}

	// Decoded audio that can be played without touching the overlap reserve. It is signed because
	// the reserve may exceed what is left.
	const int samples_left =
	    static_cast<int>(sync_buffer_->FutureLength()) -
	    static_cast<int>(expand_->overlap_length());
	// The memory was set to the samples available before the stretch. Subtracting the block played
	// and what is left yields the net change: 1440 available, 480 played and 720 left means 240
	// were removed.
	if (IsStretchMode(last_mode_))
		controller_->AddSampleMemory(-(samples_left +
					       static_cast<int>(output_size_samples_)));

	// Generated noise does not move the end timestamp, so the lookup adds it to find the real
	// playout position.
	if (dtmf_buffer_->GetEvent(end_timestamp + noise_ts, dtmf_event))
		*play_dtmf = true;

	NetEqController::NetEqStatus status;
	status.target_timestamp = end_timestamp;
	status.expand_mutefactor = expand_->MuteFactor(0);
	status.last_packet_samples = decoder_frame_length_;
	status.last_mode = last_mode_;
	status.play_dtmf = *play_dtmf;
	// Unlike noise_so_far, this figure includes the current tick.
	status.generated_noise_samples =
	    generated_noise_stopwatch_
		? generated_noise_stopwatch_->ElapsedTicks() *
			  output_size_samples_ +
		      controller_->noise_fast_forward()
		: 0;
	status.sync_buffer_samples = sync_buffer_->FutureLength();
	if (packet) {
		NetEqController::PacketInfo info;
		info.timestamp = packet->timestamp;
		info.is_dtx = packet->frame && packet->frame->IsDtx();
		info.is_cng =
		    decoder_database_->IsComfortNoiseType(packet->payload_type);
		status.next_packet = info;
	}
	status.packet_buffer_info.dtx_or_cng =
	    packet_buffer_->ContainsDtxOrCngPacket(decoder_database_.get());
	status.packet_buffer_info.num_samples =
	    packet_buffer_->NumSamplesInBuffer(decoder_frame_length_);
	status.packet_buffer_info.span_samples = packet_buffer_->GetSpanSamples(
	    decoder_frame_length_,
	    static_cast<size_t>(last_output_sample_rate_hz_), false);
	status.packet_buffer_info.span_samples_wait_time =
	    packet_buffer_->GetSpanSamples(
		decoder_frame_length_,
		static_cast<size_t>(last_output_sample_rate_hz_), true);
	status.packet_buffer_info.num_packets =
	    packet_buffer_->NumPacketsInBuffer();

	*operation = controller_->GetDecision(status, &reset_decoder_);

	// A DTX frame holds no speech worth stretching or merging. An explicit override is applied
	// afterwards and so wins over this rule and over the controller.
	if (packet && packet->frame && packet->frame->IsDtx() &&
	    IsStretchOrMerge(*operation))
		*operation = NetEqOperation::kNormal;
	if (action_override)
		*operation = *action_override;

	// A full block is already decoded, so it is played without extracting anything. The return
	// precedes the codec change below, which therefore waits until the old audio has been used up.
	if (samples_left >= static_cast<int>(output_size_samples_) &&
	    !IsStretchOrMerge(*operation)) {
		*operation = NetEqOperation::kNormal;
		return 0;
	}

	controller_->NoteOperation(*operation);
	if (last_mode_ == NetEqMode::kCodecPlc &&
	    *operation != NetEqOperation::kExpand)
		stats_->EndConcealmentEvent(fs_hz_);

	// Playout is re-anchored on the first packet, or on the telephone event if no packet is
	// queued. With neither there is nothing to start from and the call fails. Going from end
	// timestamp 1000 to a packet at 5000 advances the end by 4000.
	if (new_codec_ || *operation == NetEqOperation::kUndefined) {
		if (packet) {
			timestamp_ = packet->timestamp;
			if (*operation == NetEqOperation::kRfc3389CngNoPacket &&
			    decoder_database_->IsComfortNoiseType(
				packet->payload_type))
				*operation = NetEqOperation::kRfc3389Cng;
			else if (*operation != NetEqOperation::kRfc3389Cng)
				*operation = NetEqOperation::kNormal;
		} else if (*play_dtmf) {
			timestamp_ = dtmf_event->timestamp;
		} else {
			return -1;
		}
		sync_buffer_->AdvanceEndTimestamp(timestamp_ - end_timestamp);
		end_timestamp = timestamp_;
		new_codec_ = false;
		controller_->SoftReset();
		stats_->ResetReportClock();
	}

	size_t required_samples = output_size_samples_;
	// 80 samples are 10 ms at 8 kHz, and fs_mult_ scales that to the current rate: a multiplier of
	// 2 gives 160, 320 and 480 samples for the three limits.
	const int samples_10_ms = 80 * fs_mult_;
	const int samples_20_ms = 2 * samples_10_ms;
	const int samples_30_ms = 3 * samples_10_ms;
	const int frame_length = static_cast<int>(decoder_frame_length_);

	switch (*operation) {
	case NetEqOperation::kExpand:
		timestamp_ = end_timestamp;
		return 0;
	case NetEqOperation::kRfc3389CngNoPacket:
	case NetEqOperation::kCodecInternalCng:
		return 0;
	case NetEqOperation::kDtmf:
		timestamp_ = end_timestamp;
		if (generated_noise_stopwatch_) {
			const uint64_t noise =
			    generated_noise_stopwatch_->ElapsedTicks() *
				output_size_samples_ +
			    controller_->noise_fast_forward();
			// The end timestamp skips the noise already played, for example 4 ticks of 480
			// samples, or 1920. This happens only when the tone starts, since repeating it for
			// each tone block would skip the same noise again.
			if (noise > 0 && last_mode_ != NetEqMode::kDtmf) {
				sync_buffer_->AdvanceEndTimestamp(
				    static_cast<uint32_t>(noise));
				timestamp_ += static_cast<uint32_t>(noise);
			}
		}
		return 0;
	case NetEqOperation::kAccelerate:
	case NetEqOperation::kFastAccelerate:
		// Stretching works on 30 ms. With a multiplier of 1, 240 samples left need no new packet,
		// while 100 left with 240-sample frames are played as they are. With 170 left and
		// 160-sample frames, extraction runs and acceleration stays possible.
		if (samples_left >= samples_30_ms) {
			controller_->set_sample_memory(samples_left);
			controller_->set_prev_time_scale(true);
			return 0;
		} else if (samples_left >= samples_10_ms &&
			   frame_length >= samples_30_ms) {
			*operation = NetEqOperation::kNormal;
			return 0;
		} else if (samples_left < samples_20_ms &&
			   frame_length < samples_30_ms) {
			// Too little audio to shorten yet, so two blocks are fetched and played normally,
			// which leaves a surplus for a later cycle.
			required_samples = 2 * output_size_samples_;
			*operation = NetEqOperation::kNormal;
		}
		break;
	case NetEqOperation::kPreemptiveExpand:
		// Expansion can proceed on what is already decoded, since DoPreemptiveExpand borrows the
		// rest of its 30 ms from the sync buffer.
		if (samples_left >= samples_30_ms ||
		    (samples_left >= samples_10_ms &&
		     frame_length >= samples_30_ms)) {
			controller_->set_sample_memory(samples_left);
			controller_->set_prev_time_scale(true);
			return 0;
		}
		if (samples_left < samples_20_ms &&
		    frame_length < samples_30_ms)
			required_samples = 2 * output_size_samples_;
		break;
	case NetEqOperation::kMerge:
		required_samples =
		    std::max(merge_->RequiredFutureSamples(), required_samples);
		break;
	default:
		break;
	}

	int extracted_samples = 0;
	if (packet) {
		// The end timestamp jumps to the packet about to be decoded, which absorbs any gap left by
		// lost packets. ExtractPackets takes this packet out of the buffer, so the pointer must
		// not be used after that call.
		sync_buffer_->AdvanceEndTimestamp(packet->timestamp -
						  end_timestamp);
		extracted_samples = ExtractPackets(required_samples, packet_list);
		if (extracted_samples < 0)
			return kPacketBufferCorruption;
	}

	if (*operation == NetEqOperation::kAccelerate ||
	    *operation == NetEqOperation::kFastAccelerate ||
	    *operation == NetEqOperation::kPreemptiveExpand) {
		controller_->set_sample_memory(samples_left + extracted_samples);
		controller_->set_prev_time_scale(true);
	}
	// Still under 30 ms in total, as with 60 left plus 160 extracted against 240, so the audio is
	// played unchanged.
	if ((*operation == NetEqOperation::kAccelerate ||
	     *operation == NetEqOperation::kFastAccelerate) &&
	    samples_left + extracted_samples < samples_30_ms)
		*operation = NetEqOperation::kNormal;

	// Replaces the value ExtractPackets left behind: from here on timestamp_ is the start of the
	// extracted audio, which Decode needs when the decoder changes.
	timestamp_ = sync_buffer_->end_timestamp();
	return 0;
}

// Takes a gapless run of packets of one payload type until the requested span is covered, and
// returns the span in samples per channel. It returns -1 if the buffer is empty, which the caller
// reports as corruption.
int NetEqImpl::ExtractPackets(size_t required_samples, PacketList *packet_list)
{
	const Packet *next_packet = packet_buffer_->PeekNextPacket();
	if (!next_packet)
		return -1;
	const uint32_t first_timestamp = next_packet->timestamp;
	timestamp_ = first_timestamp;
	size_t extracted_samples = 0;
	bool next_packet_available = false;
	do {
		std::optional<Packet> packet = packet_buffer_->GetNextPacket();
		if (!packet)
			return -1;
		const uint64_t waiting_time_ms =
		    packet->waiting_time ? packet->waiting_time->ElapsedMs() : 0;
		// Limited before the cast so that a very long wait cannot overflow an int.
		stats_->RecordWaitingTime(static_cast<int>(
		    std::min<uint64_t>(waiting_time_ms, 1u << 30)));
		const bool is_cng =
		    decoder_database_->IsComfortNoiseType(packet->payload_type);
		size_t packet_duration = 0;
		if (packet->frame) {
			packet_duration = packet->frame->Duration();
			if (packet->priority.codec_level > 0)
				stats_->CountSecondaryDecoded(
				    static_cast<int>(packet_duration));
		}
		// With no frame, or one of zero duration, the last decoded frame length is assumed.
		if (packet_duration == 0)
			packet_duration = decoder_frame_length_;
		int64_t processing_time_us = 0;
		if (packet->packet_info &&
		    packet->packet_info->receive_time_us !=
			PacketInfoRecord::kNoReceiveTime)
			processing_time_us = env_.clock().TimeInMicroseconds() -
					     packet->packet_info->receive_time_us;
		stats_->AddBufferDelay(
		    packet_duration, waiting_time_ms,
		    static_cast<uint64_t>(controller_->TargetLevelMs()),
		    static_cast<uint64_t>(controller_->UnlimitedTargetLevelMs()),
		    static_cast<uint64_t>(std::max<int64_t>(0, processing_time_us)));

		const Packet *next = packet_buffer_->PeekNextPacket();
		// The run continues only into the same payload type at exactly the expected time, and
		// comfort noise ends it. With 480-sample packets at 0, 480 and 1440, the first two are
		// taken and the gap at 960 stops the loop.
		next_packet_available =
		    next && next->payload_type == packet->payload_type &&
		    next->timestamp ==
			packet->timestamp +
			    static_cast<uint32_t>(packet_duration) &&
		    !is_cng;
		// Measured from the first timestamp, so the second packet of that run gives 480 + 480 =
		// 960. It must be computed before the packet is moved into the list.
		extracted_samples =
		    static_cast<uint32_t>(packet->timestamp - first_timestamp) +
		    packet_duration;
		packet_list->push_back(std::move(*packet));
		if (next_packet_available)
			timestamp_ = next->timestamp;
	} while (extracted_samples < required_samples && next_packet_available);

	// timestamp_ is now the next packet of the run or, if the run ended, the last one taken.
	// Packets made obsolete by this extraction are removed here.
	if (extracted_samples > 0)
		packet_buffer_->DiscardAllOldPackets(timestamp_);
	return static_cast<int>(std::min<size_t>(extracted_samples, 1u << 30));
}

/* Decoding */

int NetEqImpl::Decode(PacketList *packet_list, NetEqOperation *operation,
		      int *decoded_length, AudioDecoder::SpeechType *speech_type)
{
	*speech_type = AudioDecoder::kSpeech;
	AudioDecoder *decoder = decoder_database_->ActiveDecoder();

	if (!packet_list->empty() &&
	    !decoder_database_->IsComfortNoiseType(
		packet_list->front().payload_type)) {
		const uint8_t payload_type = packet_list->front().payload_type;
		// Looked up before activation, so a type without a decoder does not displace the active
		// one. Clearing the list on failure leaves the handler with no packets for this cycle.
		decoder = decoder_database_->DecoderFor(payload_type);
		if (!decoder) {
			packet_list->clear();
			return kDecoderNotFound;
		}
		bool decoder_changed = false;
		decoder_database_->ActivateDecoder(payload_type, &decoder_changed);
		decoder = decoder_database_->ActiveDecoder();
		if (!decoder) {
			packet_list->clear();
			return kDecoderNotFound;
		}
		// A new decoder may bring another format, so the output is rebuilt first. Only then are
		// the buffer end and the playout clock set to the start of the extracted audio.
		if (decoder_changed) {
			const DecoderEntry *info =
			    decoder_database_->FindEntry(payload_type);
			if (!info) {
				packet_list->clear();
				return kDecoderNotFound;
			}
			const int decoder_fs_hz = info->SampleRateHz();
			const size_t channels = decoder->Channels();
			if (decoder_fs_hz != fs_hz_ ||
			    channels != algorithm_buffer_->Channels())
				SetSampleRateAndChannels(decoder_fs_hz, channels);
			sync_buffer_->set_end_timestamp(timestamp_);
			playout_timestamp_ = timestamp_;
		}
	}

	// Requested by the controller during GetDecision. It is carried out after a possible switch,
	// so it reaches the decoder that is about to run.
	if (reset_decoder_) {
		if (decoder)
			decoder->Reset();
		if (SidNoiseDecoder *cng = decoder_database_->ActiveNoiseDecoder())
			cng->Reset();
		reset_decoder_ = false;
	}

	*decoded_length = 0;
	// Runs the codec's concealment before the first packet after a loss. The samples are not
	// counted in decoded_length, so DecodeLoop writes over them from offset 0.
	if (*operation == NetEqOperation::kMerge && decoder &&
	    decoder->HasCodecPlc())
		decoder->CodecPlc(1, decoded_buffer_.get());

	int return_value;
	if (*operation == NetEqOperation::kCodecInternalCng)
		return_value = DecodeCng(decoder, decoded_length, speech_type);
	else
		return_value = DecodeLoop(packet_list, *operation, decoder,
					  decoded_length, speech_type);

	// A negative length signals failure. The timeline still advances by one frame, as though the
	// bad frame had played, and the operation becomes expansion so that the hole is concealed.
	if (*decoded_length < 0) {
		*decoded_length = 0;
		sync_buffer_->AdvanceEndTimestamp(
		    static_cast<uint32_t>(decoder_frame_length_));
		const int error_code = decoder ? decoder->ErrorCode() : 0;
		return_value = error_code != 0 ? kDecoderErrorCode
					       : kOtherDecoderError;
		*operation = NetEqOperation::kExpand;
	}
	// Codec noise leaves the end timestamp alone because the stopwatch accounts for it. Other
	// audio advances it per channel: 1920 interleaved stereo samples count as 960.
	if (*speech_type != AudioDecoder::kComfortNoise)
		sync_buffer_->AdvanceEndTimestamp(static_cast<uint32_t>(
		    static_cast<size_t>(*decoded_length) /
		    sync_buffer_->Channels()));
	return return_value;
}

// Asks the active decoder for noise without any input until a block is filled. A missing decoder
// or an empty result is passed on as length -1, which Decode turns into concealment.
int NetEqImpl::DecodeCng(AudioDecoder *decoder, int *decoded_length,
			 AudioDecoder::SpeechType *speech_type)
{
	if (!decoder) {
		*decoded_length = -1;
		return 0;
	}
	while (*decoded_length < static_cast<int>(output_size_samples_)) {
		const size_t room =
		    decoded_buffer_length_ - static_cast<size_t>(*decoded_length);
		const int length = decoder->Decode(
		    nullptr, 0, fs_hz_, room * sizeof(int16_t),
		    &decoded_buffer_[*decoded_length], speech_type);
		if (length > 0) {
			*decoded_length += length;
		} else {
			*decoded_length = -1;
			break;
		}
		if (static_cast<size_t>(*decoded_length) > decoded_buffer_length_)
			return kDecodedTooMuch;
	}
	if (*decoded_length >= static_cast<int>(output_size_samples_))
		stats_->CountGeneratedNoise(static_cast<size_t>(*decoded_length));
	return 0;
}

int NetEqImpl::DecodeLoop(PacketList *packet_list,
			  const NetEqOperation &, AudioDecoder *decoder,
			  int *decoded_length,
			  AudioDecoder::SpeechType *speech_type)
{
	// A comfort-noise packet ends the loop and stays in the list for the noise handler.
	while (!packet_list->empty() &&
	       !decoder_database_->IsComfortNoiseType(
		   packet_list->front().payload_type)) {
		Packet &packet = packet_list->front();
		const size_t offset = static_cast<size_t>(*decoded_length);
		std::optional<AudioDecoder::EncodedAudioFrame::DecodeResult> result;
		// A packet without a frame leaves the result unset and is therefore handled like a failed
		// decode.
		if (packet.frame)
			result = packet.frame->Decode(std::span<int16_t>(
			    &decoded_buffer_[offset], decoded_buffer_length_ - offset));
		// Copied before the pop below, after which the packet reference is no longer valid.
		if (packet.packet_info)
			last_decoded_packet_infos_.push_back(*packet.packet_info);
		packet_list->pop_front();
		if (result) {
			*speech_type = result->speech_type;
			if (result->num_decoded_samples > 0) {
				*decoded_length +=
				    static_cast<int>(result->num_decoded_samples);
				const size_t channels =
				    decoder && decoder->Channels() > 0
					? decoder->Channels()
					: 1;
				// Later used wherever a packet does not know its own duration. It is kept per
				// channel, and a result with no samples leaves the old value in place.
				decoder_frame_length_ =
				    result->num_decoded_samples / channels;
			}
		} else {
			*decoded_length = -1;
			last_decoded_packet_infos_.clear();
			packet_list->clear();
			break;
		}
		if (static_cast<size_t>(*decoded_length) > decoded_buffer_length_) {
			packet_list->clear();
			return kDecodedTooMuch;
		}
	}
	return 0;
}

/* Operations */

void NetEqImpl::DoNormal(const int16_t *decoded_buffer, size_t decoded_length,
			 AudioDecoder::SpeechType speech_type, bool play_dtmf)
{
	// last_mode_ still holds the previous cycle's mode here, so the stage can tell what it
	// follows. It must be updated only afterwards.
	normal_->Process(decoded_buffer, decoded_length, last_mode_,
			 algorithm_buffer_.get());
	if (decoded_length != 0)
		stats_->MarkOutputPlayed();
	// After a reset the next event initialises the generator with its own number and volume. While
	// an event goes on, the state is kept so the tone continues across blocks.
	if (!play_dtmf)
		dtmf_tone_generator_->Reset();
	// With no decoded samples the mode stays as it was, which lets codec noise carry on through an
	// empty cycle.
	if (speech_type == AudioDecoder::kComfortNoise ||
	    (last_mode_ == NetEqMode::kCodecInternalCng && decoded_length == 0))
		last_mode_ = NetEqMode::kCodecInternalCng;
	else if (decoded_length > 0)
		last_mode_ = NetEqMode::kNormal;
}

void NetEqImpl::DoMerge(int16_t *decoded_buffer, size_t decoded_length,
			AudioDecoder::SpeechType speech_type, bool play_dtmf)
{
	const size_t new_length =
	    merge_->Process(decoded_buffer, decoded_length, algorithm_buffer_.get());
	// Merging can yield more or fewer samples than were decoded, and the concealment count is
	// adjusted by the difference: 500 out for 480 decoded adds 20, and 450 subtracts 30. Muted()
	// is read before expand_ is reset below.
	const int expand_length_correction =
	    static_cast<int>(new_length) -
	    static_cast<int>(decoded_length / algorithm_buffer_->Channels());
	if (expand_->Muted() ||
	    last_decoded_type_ == AudioDecoder::kComfortNoise)
		stats_->CorrectNoiseConcealment(expand_length_correction);
	else
		stats_->CorrectVoiceConcealment(expand_length_correction);
	last_mode_ = NetEqMode::kMerge;
	if (speech_type == AudioDecoder::kComfortNoise)
		last_mode_ = NetEqMode::kCodecInternalCng;
	expand_->Reset();
	if (!play_dtmf)
		dtmf_tone_generator_->Reset();
}

bool NetEqImpl::DoCodecPlc()
{
	AudioDecoder *decoder = decoder_database_->ActiveDecoder();
	if (!decoder)
		return false;
	const size_t channels = algorithm_buffer_->Channels();
	const int left = static_cast<int>(sync_buffer_->FutureLength()) -
			 static_cast<int>(expand_->overlap_length());
	// Only the shortage is requested: for a block of 480 with 150 usable samples left, that is
	// 330. With no shortage the method reports false, and DoExpand then finds its loop condition
	// already met.
	const int requested_int = static_cast<int>(output_size_samples_) - left;
	if (requested_int <= 0)
		return false;
	const size_t requested = static_cast<size_t>(requested_int);
	concealment_audio_.clear();
	decoder->GenerateConcealment(requested, concealment_audio_);
	if (concealment_audio_.empty())
		return false;
	// A shorter result would leave the coming read without enough samples, so this is enforced
	// rather than handled.
	NQ_CHECK(concealment_audio_.size() >= requested * channels);
	sync_buffer_->AppendInterleaved(concealment_audio_.data(),
					concealment_audio_.size());
	const size_t concealed = concealment_audio_.size() / channels;
	// Evaluated before last_mode_ changes, so only the first block of a concealment period counts
	// as a new event. Completely silent output is booked as noise, not voice.
	const bool is_new = last_mode_ != NetEqMode::kCodecPlc;
	const bool all_zero =
	    std::all_of(concealment_audio_.begin(), concealment_audio_.end(),
			[](int16_t s) { return s == 0; });
	if (all_zero)
		stats_->CountNoiseConcealment(concealed, is_new);
	else
		stats_->CountVoiceConcealment(concealed, is_new);
	last_mode_ = NetEqMode::kCodecPlc;
	// A running stopwatch is kept, so the measured time covers the whole concealment period.
	if (!generated_noise_stopwatch_)
		generated_noise_stopwatch_ = tick_timer_->GetNewStopwatch();
	return true;
}

int NetEqImpl::DoExpand(bool play_dtmf)
{
	// Each pass appends one piece of synthetic audio until a block is available beyond the overlap
	// reserve. last_mode_ is set inside the loop, so later passes do not register as new
	// concealment events.
	while (static_cast<int>(sync_buffer_->FutureLength()) -
		   static_cast<int>(expand_->overlap_length()) <
	       static_cast<int>(output_size_samples_)) {
		algorithm_buffer_->Clear();
		int return_value = expand_->Process(algorithm_buffer_.get());
		const size_t length = algorithm_buffer_->Size();
		const bool is_new = last_mode_ != NetEqMode::kExpand;
		if (expand_->Muted() ||
		    last_decoded_type_ == AudioDecoder::kComfortNoise)
			stats_->CountNoiseConcealment(length, is_new);
		else
			stats_->CountVoiceConcealment(length, is_new);
		last_mode_ = NetEqMode::kExpand;
		if (return_value < 0)
			return return_value;
		if (length == 0)
			break; /* cannot make progress */
		sync_buffer_->PushBack(*algorithm_buffer_);
		algorithm_buffer_->Clear();
	}
	if (!play_dtmf)
		dtmf_tone_generator_->Reset();
	if (!generated_noise_stopwatch_)
		generated_noise_stopwatch_ = tick_timer_->GetNewStopwatch();
	return 0;
}

// Shortens 30 ms of audio. If less was decoded, the missing part is borrowed from the end of the
// sync buffer and written back after processing, so no sample is played twice.
int NetEqImpl::DoAccelerate(int16_t *decoded_buffer, size_t decoded_length,
			    AudioDecoder::SpeechType speech_type, bool play_dtmf,
			    bool fast_accelerate)
{
	const size_t required_samples = static_cast<size_t>(240 * fs_mult_);
	const size_t num_channels = algorithm_buffer_->Channels();
	size_t borrowed_samples_per_channel = 0;
	const size_t decoded_length_per_channel = decoded_length / num_channels;
	if (decoded_length_per_channel < required_samples) {
		borrowed_samples_per_channel =
		    required_samples - decoded_length_per_channel;
		// The decoded samples make room at the front before the tail is read into it; the reverse
		// order would overwrite them. In mono with a multiplier of 1, 160 decoded samples move to
		// index 80 and the tail fills 0 to 79.
		memmove(&decoded_buffer[borrowed_samples_per_channel * num_channels],
			decoded_buffer, sizeof(int16_t) * decoded_length);
		sync_buffer_->ReadInterleavedTail(borrowed_samples_per_channel,
						  decoded_buffer);
		decoded_length = required_samples * num_channels;
	}

	size_t samples_removed = 0;
	TimeStretch::ReturnCodes return_code =
	    accelerate_->Process(decoded_buffer, decoded_length, fast_accelerate,
				 algorithm_buffer_.get(), &samples_removed);
	stats_->CountAcceleratedSamples(samples_removed);
	switch (return_code) {
	case TimeStretch::kSuccess:
		last_mode_ = NetEqMode::kAccelerateSuccess;
		break;
	case TimeStretch::kSuccessLowEnergy:
		last_mode_ = NetEqMode::kAccelerateLowEnergy;
		break;
	case TimeStretch::kNoStretch:
		last_mode_ = NetEqMode::kAccelerateFail;
		break;
	// Returns before the write-back, so the borrowed samples in the sync buffer stay as they were.
	case TimeStretch::kError:
		last_mode_ = NetEqMode::kAccelerateFail;
		return kAccelerateError;
	}

	if (borrowed_samples_per_channel > 0) {
		const size_t length = algorithm_buffer_->Size();
		// The output can be shorter than what was borrowed. With 200 borrowed and 150 produced,
		// 150 are written back and PrependZeros covers the other 50. Nothing then remains in the
		// algorithm buffer to append.
		if (length < borrowed_samples_per_channel) {
			sync_buffer_->OverwriteWithin(
			    *algorithm_buffer_, length,
			    sync_buffer_->Size() - borrowed_samples_per_channel);
			sync_buffer_->PrependZeros(borrowed_samples_per_channel -
						   length);
			algorithm_buffer_->PopFront(length);
		} else {
			sync_buffer_->OverwriteWithin(
			    *algorithm_buffer_, borrowed_samples_per_channel,
			    sync_buffer_->Size() - borrowed_samples_per_channel);
			algorithm_buffer_->PopFront(borrowed_samples_per_channel);
		}
	}

	if (speech_type == AudioDecoder::kComfortNoise)
		last_mode_ = NetEqMode::kCodecInternalCng;
	if (!play_dtmf)
		dtmf_tone_generator_->Reset();
	expand_->Reset();
	return 0;
}

// Mirrors DoAccelerate in borrowing and writing back, but lengthens the audio and must also tell
// the stage which borrowed samples were already played.
int NetEqImpl::DoPreemptiveExpand(int16_t *decoded_buffer,
				  size_t decoded_length,
				  AudioDecoder::SpeechType speech_type,
				  bool play_dtmf)
{
	const size_t required_samples = static_cast<size_t>(240 * fs_mult_);
	const size_t num_channels = algorithm_buffer_->Channels();
	size_t borrowed_samples_per_channel = 0;
	size_t old_borrowed_samples_per_channel = 0;
	const size_t decoded_length_per_channel = decoded_length / num_channels;
	if (decoded_length_per_channel < required_samples) {
		borrowed_samples_per_channel =
		    required_samples - decoded_length_per_channel;
		const size_t future = sync_buffer_->FutureLength();
		// Borrowed samples beyond the unread part have already been heard: with 200 borrowed and
		// 150 unread, that is 50.
		old_borrowed_samples_per_channel =
		    borrowed_samples_per_channel > future
			? borrowed_samples_per_channel - future
			: 0;
		memmove(&decoded_buffer[borrowed_samples_per_channel * num_channels],
			decoded_buffer, sizeof(int16_t) * decoded_length);
		sync_buffer_->ReadInterleavedTail(borrowed_samples_per_channel,
						  decoded_buffer);
		decoded_length = required_samples * num_channels;
	}

	size_t samples_added = 0;
	TimeStretch::ReturnCodes return_code = preemptive_expand_->Process(
	    decoded_buffer, decoded_length, old_borrowed_samples_per_channel,
	    algorithm_buffer_.get(), &samples_added);
	stats_->CountPreemptiveSamples(samples_added);
	switch (return_code) {
	case TimeStretch::kSuccess:
		last_mode_ = NetEqMode::kPreemptiveExpandSuccess;
		break;
	case TimeStretch::kSuccessLowEnergy:
		last_mode_ = NetEqMode::kPreemptiveExpandLowEnergy;
		break;
	case TimeStretch::kNoStretch:
		last_mode_ = NetEqMode::kPreemptiveExpandFail;
		break;
	case TimeStretch::kError:
		last_mode_ = NetEqMode::kPreemptiveExpandFail;
		return kPreemptiveExpandError;
	}

	if (borrowed_samples_per_channel > 0) {
		// Expansion does not shorten its input, so the output covers the borrowed part and the
		// short case of DoAccelerate has no counterpart here.
		sync_buffer_->OverwriteWithin(
		    *algorithm_buffer_, borrowed_samples_per_channel,
		    sync_buffer_->Size() - borrowed_samples_per_channel);
		algorithm_buffer_->PopFront(borrowed_samples_per_channel);
	}
	if (speech_type == AudioDecoder::kComfortNoise)
		last_mode_ = NetEqMode::kCodecInternalCng;
	if (!play_dtmf)
		dtmf_tone_generator_->Reset();
	expand_->Reset();
	return 0;
}

int NetEqImpl::DoRfc3389Cng(PacketList *packet_list, bool play_dtmf)
{
	// An empty list is normal for the variant without a packet, which goes on generating from the
	// parameters set earlier.
	if (!packet_list->empty()) {
		const Packet &packet = packet_list->front();
		if (!decoder_database_->IsComfortNoiseType(packet.payload_type))
			return kOtherError;
		int ret = comfort_noise_->UpdateParameters(packet);
		packet_list->clear();
		if (ret == ComfortNoiseStage::kInternalError) {
			algorithm_buffer_->FillZeros(output_size_samples_);
			return -ret;
		}
	}
	int cn_return =
	    comfort_noise_->Generate(output_size_samples_, algorithm_buffer_.get());
	expand_->Reset();
	// Set even if generation failed. GetAudioInternal resets the noise stage in any other mode, so
	// this keeps its parameters for the next block.
	last_mode_ = NetEqMode::kRfc3389Cng;
	if (!play_dtmf)
		dtmf_tone_generator_->Reset();
	if (cn_return == ComfortNoiseStage::kInternalError)
		return kComfortNoiseErrorCode;
	if (cn_return == ComfortNoiseStage::kUnknownPayloadType)
		return kUnknownRtpPayloadType;
	return 0;
}

void NetEqImpl::DoCodecInternalCng(const int16_t *decoded_buffer,
				   size_t decoded_length)
{
	// The previous mode is passed in before it is replaced, as in DoNormal.
	normal_->Process(decoded_buffer, decoded_length, last_mode_,
			 algorithm_buffer_.get());
	last_mode_ = NetEqMode::kCodecInternalCng;
	expand_->Reset();
}

int NetEqImpl::DoDtmf(const DtmfEvent &dtmf_event, bool *play_dtmf)
{
	int dtmf_return_value = 0;
	// Initialised only when a tone starts, so that consecutive blocks of one event join smoothly.
	if (!dtmf_tone_generator_->initialized())
		dtmf_return_value = dtmf_tone_generator_->Init(
		    fs_hz_, dtmf_event.event_no, dtmf_event.volume);
	if (dtmf_return_value == 0)
		dtmf_return_value = dtmf_tone_generator_->Generate(
		    output_size_samples_, algorithm_buffer_.get());
	if (dtmf_return_value < 0) {
		algorithm_buffer_->FillZeros(output_size_samples_);
		return dtmf_return_value;
	}
	// The tone takes the place of stream time, so the end timestamp moves on by one block.
	// Clearing play_dtmf afterwards stops GetAudioInternal from overdubbing the same event.
	sync_buffer_->AdvanceEndTimestamp(
	    static_cast<uint32_t>(output_size_samples_));
	expand_->Reset();
	last_mode_ = NetEqMode::kDtmf;
	*play_dtmf = false;
	return 0;
}

int NetEqImpl::DtmfOverdub(const DtmfEvent &dtmf_event, size_t num_channels,
			   int16_t *output) const
{
	size_t out_index = 0;
	size_t overdub_length = output_size_samples_;
	// Output still covered by a tone in the sync buffer is skipped. With a 480-sample block, a
	// tone ending at 1200 and a read index of 1000, writing starts at 200 and covers 280 samples.
	// If the tone spans the whole block, nothing is generated.
	if (sync_buffer_->dtmf_index() > sync_buffer_->next_index()) {
		out_index = std::min(sync_buffer_->dtmf_index() -
					 sync_buffer_->next_index(),
				     output_size_samples_);
		overdub_length = output_size_samples_ - out_index;
	}
	int dtmf_return_value = 0;
	if (!dtmf_tone_generator_->initialized())
		dtmf_return_value = dtmf_tone_generator_->Init(
		    fs_hz_, dtmf_event.event_no, dtmf_event.volume);
	if (dtmf_return_value == 0 && overdub_length > 0) {
		dtmf_temp_->Clear();
		dtmf_return_value =
		    dtmf_tone_generator_->Generate(overdub_length, dtmf_temp_.get());
		// The tone replaces the samples in the output rather than being added to them. The offset
		// is multiplied by the channel count because the output is interleaved.
		if (dtmf_return_value >= 0)
			dtmf_temp_->ReadInterleaved(overdub_length,
						    &output[out_index * num_channels]);
	}
	return dtmf_return_value < 0 ? dtmf_return_value : 0;
}

} // namespace orkiv::neteq
