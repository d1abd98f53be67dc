/**
 * @file neteq_impl.h  The jitter buffer
 */
#pragma once

#include "neteq/audio_multi_vector.h"
#include "neteq/comfort_noise.h"
#include "neteq/decision_logic.h"
#include "neteq/decoder_database.h"
#include "neteq/dtmf.h"
#include "neteq/expand.h"
#include "neteq/merge.h"
#include "neteq/neteq.h"
#include "neteq/packet_buffer.h"
#include "neteq/red_payload_splitter.h"
#include "neteq/statistics_calculator.h"
#include "neteq/sync_buffer.h"
#include "neteq/tick_timer.h"
#include "neteq/time_stretch.h"
#include "neteq/timestamp_scaler.h"

#include <memory>
#include <optional>
#include <vector>

namespace orkiv::neteq
{

// Owns the whole receive chain: packets enter the packet buffer, the controller picks an operation
// for each output, and decoded audio passes through a processor such as Normal, Merge or Expand
// towards the sync buffer. The processors share buffers through raw pointers, so their creation
// and release order in SetSampleRateAndChannels and the member order below must agree.
class NetEqImpl : public NetEq
{
      public:
	enum class OutputType { kNormalSpeech, kPLC, kCNG, kPLCCNG, kVadPassive, kCodecPLC };

	// Values count up from kNoError, which has to remain 0. A code inserted in the middle
	// renumbers those after it.
	enum ErrorCodes {
		kNoError = 0,
		kOtherError,
		kUnknownRtpPayloadType,
		kDecoderNotFound,
		kInvalidPointer,
		kAccelerateError,
		kPreemptiveExpandError,
		kComfortNoiseErrorCode,
		kDecoderErrorCode,
		kOtherDecoderError,
		kInvalidOperation,
		kDtmfParsingError,
		kDtmfInsertError,
		kSampleUnderrun,
		kDecodedTooMuch,
		kRedundancySplitError,
		kPacketBufferCorruption,
	};

	/** Everything an instance is built from; it takes every member. */
	struct Dependencies {
		Dependencies(const Environment &env, const NetEqConfig &config,
			     RefPtr<AudioDecoderFactory> decoder_factory,
			     const NetEqControllerFactory &controller_factory);
		~Dependencies();

		// Members are initialised in this order, and later ones take pointers or references to
		// earlier ones, so reordering them can hand out a pointer to something not yet built.
		Environment env;
		std::unique_ptr<TickTimer> tick_timer;
		std::unique_ptr<StatisticsCalculator> stats;
		std::unique_ptr<DecoderDatabase> decoder_database;
		std::unique_ptr<DtmfBuffer> dtmf_buffer;
		std::unique_ptr<DtmfToneGenerator> dtmf_tone_generator;
		std::unique_ptr<PacketBuffer> packet_buffer;
		// Stays null through the initialisers and is assigned in the constructor body.
		std::unique_ptr<NetEqController> neteq_controller;
		std::unique_ptr<RedPayloadSplitter> red_payload_splitter;
		std::unique_ptr<TimestampScaler> timestamp_scaler;
		std::unique_ptr<AccelerateFactory> accelerate_factory;
		std::unique_ptr<ExpandFactory> expand_factory;
		std::unique_ptr<PreemptiveExpandFactory> preemptive_expand_factory;
	};

	// Takes the contents of deps, whose pointers are null afterwards. Passing false for
	// create_components leaves the sync buffer and processors unbuilt.
	NetEqImpl(const NetEqConfig &config, Dependencies &&deps,
		  bool create_components = true);
	~NetEqImpl() override;
	NetEqImpl(const NetEqImpl &) = delete;
	NetEqImpl &operator=(const NetEqImpl &) = delete;

	// Declaring this override would hide the two shorter overloads of the base class; the using
	// declaration that follows keeps them callable on a NetEqImpl.
	int InsertPacket(const RtpHeaderRecord &rtp_header,
			 std::span<const uint8_t> payload,
			 const PacketInfoRecord &packet_info) override;
	using NetEq::InsertPacket;
	int GetAudio(AudioFrame *audio_frame, bool *muted = nullptr,
		     int *current_sample_rate_hz = nullptr,
		     std::optional<NetEqOperation> action_override =
			 std::nullopt) override;
	void SetCodecs(const std::map<int, AudioFormatSpec> &codecs) override;
	bool RegisterPayloadType(int rtp_payload_type,
				 const AudioFormatSpec &audio_format) override;
	bool CreateDecoder(int rtp_payload_type) override;
	int RemovePayloadType(uint8_t rtp_payload_type) override;
	void SetMaxPacketsInBuffer(size_t count) override;
	void SetFastAccelerate(bool enabled) override
	{
		// Stores the flag and nothing else; no component is rebuilt.
		enable_fast_accelerate_ = enabled;
	}
	void RemoveAllPayloadTypes() override;
	bool SetMinimumDelay(int delay_ms) override;
	bool SetMaximumDelay(int delay_ms) override;
	bool SetBaseMinimumDelayMs(int delay_ms) override;
	int GetBaseMinimumDelayMs() const override;
	int TargetDelayMs() const override;
	int FilteredCurrentDelayMs() const override;
	int NetworkStatistics(NetEqNetworkStats *stats) override;
	NetEqNetworkStats CurrentNetworkStatistics() const override;
	NetEqLifetimeStats GetLifetimeStatistics() const override;
	NetEqOperationsState GetOperationsAndState() const override;
	std::optional<uint32_t> GetPlayoutTimestamp() const override;
	int last_output_sample_rate_hz() const override
	{
		// Starts as the rate chosen by the constructor. SetSampleRateAndChannels does not touch
		// it, so it can differ from fs_hz_ after a format change.
		return last_output_sample_rate_hz_;
	}
	std::optional<DecoderFormatRecord> CurrentDecoderFormat() const override;
	void FlushBuffers() override;
	int SyncBufferSizeMs() const override;

	/** Rebuilds the concealment-related processors. */
	void UpdatePlcComponents(int fs_hz, size_t channels);

	/* Read by tests. */
	NetEqMode last_mode() const
	{
		return last_mode_;
	}
	NetEqOperation last_operation() const
	{
		return last_operation_;
	}
	const SyncBuffer &sync_buffer() const
	{
		// Dereferenced without a check, so the components must exist. The reference also goes
		// stale at the next SetSampleRateAndChannels, which creates a new buffer; the same holds
		// for expand().
		return *sync_buffer_;
	}
	const NetEqController &controller() const
	{
		return *controller_;
	}
	const Expand &expand() const
	{
		return *expand_;
	}
	int fs_hz() const
	{
		return fs_hz_;
	}
	const PacketBuffer &packet_buffer() const
	{
		return *packet_buffer_;
	}

      private:
	int InsertPacketInternal(const RtpHeaderRecord &rtp_header,
				 std::span<const uint8_t> payload,
				 const PacketInfoRecord &packet_info);
	int GetAudioInternal(AudioFrame *audio_frame,
			     std::optional<NetEqOperation> action_override);
	// The decision comes back through the pointers: the operation, the packets to decode for it,
	// and any DTMF event to play. The int is left for the error status.
	int GetDecision(NetEqOperation *operation, PacketList *packet_list,
			DtmfEvent *dtmf_event, bool *play_dtmf,
			std::optional<NetEqOperation> action_override);
	int Decode(PacketList *packet_list, NetEqOperation *operation,
		   int *decoded_length, AudioDecoder::SpeechType *speech_type);
	int DecodeCng(AudioDecoder *decoder, int *decoded_length,
		      AudioDecoder::SpeechType *speech_type);
	int DecodeLoop(PacketList *packet_list, const NetEqOperation &operation,
		       AudioDecoder *decoder, int *decoded_length,
		       AudioDecoder::SpeechType *speech_type);
	void DoNormal(const int16_t *decoded_buffer, size_t decoded_length,
		      AudioDecoder::SpeechType speech_type, bool play_dtmf);
	// The buffer is not const, unlike in DoNormal, because Merge::Process takes its input as a
	// mutable pointer while Normal::Process reads through a const one.
	void DoMerge(int16_t *decoded_buffer, size_t decoded_length,
		     AudioDecoder::SpeechType speech_type, bool play_dtmf);
	bool DoCodecPlc();
	int DoExpand(bool play_dtmf);
	int DoAccelerate(int16_t *decoded_buffer, size_t decoded_length,
			 AudioDecoder::SpeechType speech_type, bool play_dtmf,
			 bool fast_accelerate);
	int DoPreemptiveExpand(int16_t *decoded_buffer, size_t decoded_length,
			       AudioDecoder::SpeechType speech_type,
			       bool play_dtmf);
	int DoRfc3389Cng(PacketList *packet_list, bool play_dtmf);
	void DoCodecInternalCng(const int16_t *decoded_buffer,
				size_t decoded_length);
	int DoDtmf(const DtmfEvent &dtmf_event, bool *play_dtmf);
	int DtmfOverdub(const DtmfEvent &dtmf_event, size_t num_channels,
			int16_t *output) const;
	int ExtractPackets(size_t required_samples, PacketList *packet_list);
	// The one place where rate, channel count and the components built for them change together.
	void SetSampleRateAndChannels(int fs_hz, size_t channels);
	NetEqOperationsState OperationsStateNow() const;
	size_t BufferSamples() const;

	Environment env_;
	// Declared ahead of the packet buffer, statistics and controller, which were given its raw
	// pointer. Members are destroyed in reverse order, so the timer outlives them.
	std::unique_ptr<TickTimer> tick_timer_;
	// Must outlive the timestamp scaler, Normal and the comfort noise stage, which were handed a
	// pointer or reference to it.
	std::unique_ptr<DecoderDatabase> decoder_database_;
	std::unique_ptr<DtmfBuffer> dtmf_buffer_;
	std::unique_ptr<DtmfToneGenerator> dtmf_tone_generator_;
	std::unique_ptr<PacketBuffer> packet_buffer_;
	std::unique_ptr<RedPayloadSplitter> red_payload_splitter_;
	std::unique_ptr<TimestampScaler> timestamp_scaler_;
	std::unique_ptr<ExpandFactory> expand_factory_;
	std::unique_ptr<AccelerateFactory> accelerate_factory_;
	std::unique_ptr<PreemptiveExpandFactory> preemptive_expand_factory_;
	std::unique_ptr<StatisticsCalculator> stats_;

	// Shared by Expand, Normal, Accelerate and PreemptiveExpand, so it is declared before them and
	// destroyed after them.
	std::unique_ptr<BackgroundNoise> background_noise_;
	std::unique_ptr<NetEqController> controller_;
	std::unique_ptr<AudioMultiVector> algorithm_buffer_;
	// Expand, Merge and the comfort noise stage receive this raw pointer. Replacing the buffer
	// therefore means rebuilding all three.
	std::unique_ptr<SyncBuffer> sync_buffer_;
	// Normal and Merge point to this object; keeping it above them ensures they are destroyed
	// first.
	std::unique_ptr<Expand> expand_;
	std::unique_ptr<Normal> normal_;
	std::unique_ptr<Merge> merge_;
	std::unique_ptr<Accelerate> accelerate_;
	std::unique_ptr<PreemptiveExpand> preemptive_expand_;
	// Held by value, with its address given to Expand. It is reset in place on a format change,
	// and the deleted copy operations keep the address from moving with a copy.
	RandomNoise random_vector_;
	std::unique_ptr<ComfortNoiseStage> comfort_noise_;
	// fs_hz_, fs_mult_ and output_size_samples_ describe one rate and must change together. For
	// 32000 they are 32000, 4 and 320.
	int fs_hz_;
	int fs_mult_;
	int last_output_sample_rate_hz_;
	size_t output_size_samples_;
	// Samples per channel in a decoder frame, used for the buffer level and the statistics. It is
	// an assumed length, 20 or 30 ms, until a real one is known.
	size_t decoder_frame_length_;
	NetEqMode last_mode_ = NetEqMode::kNormal;
	NetEqOperation last_operation_ = NetEqOperation::kNormal;
	std::optional<AudioDecoder::SpeechType> last_decoded_type_;
	// Capacity in samples over all channels, not per channel. It must match the allocation in
	// decoded_buffer_, so the two are updated together.
	size_t decoded_buffer_length_;
	std::unique_ptr<int16_t[]> decoded_buffer_;
	// In the internal timestamp scale; GetPlayoutTimestamp converts it before returning it.
	uint32_t playout_timestamp_ = 0;
	bool new_codec_ = false;
	uint32_t timestamp_ = 0;
	bool reset_decoder_ = false;
	// Empty means no decoder is in use, and CurrentDecoderFormat then returns nullopt.
	std::optional<uint8_t> current_rtp_payload_type_;
	std::optional<uint8_t> current_cng_rtp_payload_type_;
	// Set at construction and again by FlushBuffers, so a flushed stream begins like a new one.
	bool first_packet_ = true;
	bool enable_fast_accelerate_;
	bool enable_muted_state_;
	std::unique_ptr<Stopwatch> generated_noise_stopwatch_;
	std::vector<PacketInfoRecord> last_decoded_packet_infos_;
	// Copy of the test setting; the controller got its own inverted copy, so changing this member
	// alone would not affect it.
	bool no_time_stretching_;
	// Capacity for 5760 samples is reserved in the constructor, so filling it up to that size does
	// not allocate on the output path.
	std::vector<int16_t> concealment_audio_;
	// Recreated with each format change because its channel count is fixed when it is built.
	std::unique_ptr<AudioMultiVector> dtmf_temp_;
};

} // namespace orkiv::neteq
