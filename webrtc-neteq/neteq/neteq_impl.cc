/**
 * @file neteq_impl.cc  The jitter buffer: creation, set-up and the small
 * operations of the interface
 */
#include "neteq/neteq_impl.h"

#include "base/checks.h"
#include "base/trace.h"

#include <algorithm>

namespace orkiv::neteq
{

namespace
{
// Samples per channel. SetSampleRateAndChannels multiplies it by the channel count, so stereo
// needs 11520. At 48 kHz, 5760 samples last 120 ms.
constexpr size_t kDecodedBufferSamples = 5760;
// Upper bound, inclusive, shared by the three delay setters below.
constexpr int kMaxDelaySettingMs = 10000;

// The accepted rates are multiples of 8000, so fs / 8000 is exactly 1, 2, 4 or 6 and fs / 1000
// leaves no remainder. The sample arithmetic in this class depends on both.
bool ValidRate(int fs)
{
	return fs == 8000 || fs == 16000 || fs == 32000 || fs == 48000;
}
} // namespace

/* Factories */

std::unique_ptr<NetEqController>
DefaultNetEqControllerFactory::Create(const Environment &env,
				      const NetEqControllerConfig &config) const
{
	DelayManager::Config dm_config(env.field_trials());
	auto delay_manager =
	    std::make_unique<DelayManager>(dm_config, config.tick_timer);
	return std::make_unique<DecisionLogic>(env, config,
					       std::move(delay_manager));
}

std::unique_ptr<NetEq>
DefaultNetEqFactory::Create(const Environment &env, const NetEqConfig &config,
			    RefPtr<AudioDecoderFactory> decoder_factory) const
{
	// Dependencies gathers the parts and the NetEqImpl constructor then moves them out. The raw
	// pointers the parts hold to each other stay valid, because moving a unique_ptr does not move
	// the object it owns.
	NetEqImpl::Dependencies deps(env, config, std::move(decoder_factory),
				     controller_factory_);
	return std::make_unique<NetEqImpl>(config, std::move(deps));
}

// The parts are built in the order the members are declared, not in the order listed here. The
// timer has to exist before the statistics, packet buffer and controller, and the decoder database
// before the timestamp scaler. The first parameter is called e so that env in the initialisers
// names the member.
NetEqImpl::Dependencies::Dependencies(
    const Environment &e, const NetEqConfig &config,
    RefPtr<AudioDecoderFactory> decoder_factory,
    const NetEqControllerFactory &controller_factory)
    : env(e), tick_timer(std::make_unique<TickTimer>()),
      stats(std::make_unique<StatisticsCalculator>(tick_timer.get())),
      decoder_database(
	  std::make_unique<DecoderDatabase>(env, std::move(decoder_factory))),
      dtmf_buffer(std::make_unique<DtmfBuffer>(
	  ValidRate(config.sample_rate_hz) ? config.sample_rate_hz : 8000)),
      dtmf_tone_generator(std::make_unique<DtmfToneGenerator>()),
      packet_buffer(std::make_unique<PacketBuffer>(
	  env.field_trials(), config.max_packets_in_buffer, tick_timer.get(),
	  stats.get())),
      red_payload_splitter(std::make_unique<RedPayloadSplitter>()),
      timestamp_scaler(
	  std::make_unique<TimestampScaler>(*decoder_database)),
      accelerate_factory(std::make_unique<AccelerateFactory>()),
      expand_factory(std::make_unique<ExpandFactory>()),
      preemptive_expand_factory(std::make_unique<PreemptiveExpandFactory>())
{
	NetEqControllerConfig controller_config;
	controller_config.allow_time_stretching =
	    !config.for_test_no_time_stretching;
	controller_config.max_packets_in_buffer =
	    static_cast<int>(config.max_packets_in_buffer);
	controller_config.base_min_delay_ms = config.min_delay_ms;
	controller_config.tick_timer = tick_timer.get();
	// Built in the body because its configuration must be filled in first, including the timer
	// that the initialisers created.
	neteq_controller = controller_factory.Create(env, controller_config);
}

NetEqImpl::Dependencies::~Dependencies() = default;

/* NetEqImpl */

NetEqImpl::NetEqImpl(const NetEqConfig &config, Dependencies &&deps,
		     bool create_components)
    : env_(deps.env), tick_timer_(std::move(deps.tick_timer)),
      decoder_database_(std::move(deps.decoder_database)),
      dtmf_buffer_(std::move(deps.dtmf_buffer)),
      dtmf_tone_generator_(std::move(deps.dtmf_tone_generator)),
      packet_buffer_(std::move(deps.packet_buffer)),
      red_payload_splitter_(std::move(deps.red_payload_splitter)),
      timestamp_scaler_(std::move(deps.timestamp_scaler)),
      expand_factory_(std::move(deps.expand_factory)),
      accelerate_factory_(std::move(deps.accelerate_factory)),
      preemptive_expand_factory_(std::move(deps.preemptive_expand_factory)),
      stats_(std::move(deps.stats)),
      controller_(std::move(deps.neteq_controller)),
      decoded_buffer_length_(kDecodedBufferSamples),
      decoded_buffer_(new int16_t[kDecodedBufferSamples]),
      enable_fast_accelerate_(config.enable_fast_accelerate),
      enable_muted_state_(config.enable_muted_state),
      no_time_stretching_(config.for_test_no_time_stretching)
{
	// Unsupported rates fall back to 8000 here, matching the rate the DTMF buffer was given in
	// Dependencies.
	int fs = config.sample_rate_hz;
	if (!ValidRate(fs))
		fs = 8000;
	controller_->SetMaximumDelay(config.max_delay_ms);
	// Set before the components are built, since SetSampleRateAndChannels reads fs_hz_ as the
	// outgoing rate when it ends a concealment event.
	fs_hz_ = fs;
	fs_mult_ = fs / 8000;
	last_output_sample_rate_hz_ = fs;
	// Samples per channel in 10 ms: 80 at 8 kHz, and 80 * 6 = 480 at 48 kHz.
	output_size_samples_ = static_cast<size_t>(80 * fs_mult_);
	controller_->SetSampleRate(fs_hz_, output_size_samples_);
	// Starts at 20 ms. SetSampleRateAndChannels raises it to 30 ms, so this value lasts only when
	// create_components is false.
	decoder_frame_length_ = 2 * output_size_samples_;
	concealment_audio_.reserve(kDecodedBufferSamples);
	// With create_components false, the sync buffer, Expand and the other processors stay null.
	// Methods that dereference them, such as SyncBufferSizeMs, must then wait for
	// SetSampleRateAndChannels.
	if (create_components)
		SetSampleRateAndChannels(fs, 1);
}

NetEqImpl::~NetEqImpl() = default;

// Rebuilds what depends on the rate or channel count and drops the audio held in the old buffers.
// The order matters: old users go before the buffers they point to, and Expand comes back before
// the processors that need it or its overlap length.
void NetEqImpl::SetSampleRateAndChannels(int fs_hz, size_t channels)
{
	NQ_CHECK(fs_hz == 8000 || fs_hz == 16000 || fs_hz == 32000 ||
		 fs_hz == 48000);
	NQ_CHECK(channels > 0);
	NQ_CHECK(channels <= kMaxNumberOfAudioChannels);
	// 10 ms of all channels together must fit in one AudioFrame; stereo at 48 kHz needs 2 * 480 =
	// 960 samples.
	NQ_CHECK(channels * static_cast<size_t>(fs_hz / 100) <=
		 AudioFrame::kMaxDataSizeSamples);
	output_size_samples_ = static_cast<size_t>(fs_hz / 100);
	// Must run before fs_hz_ is overwritten, because it takes the rate at which the concealed
	// samples were counted.
	stats_->EndConcealmentEvent(fs_hz_);
	fs_hz_ = fs_hz;
	fs_mult_ = fs_hz / 8000;
	// Assumes 30 ms frames after a format change, for example 1440 samples at 48 kHz.
	decoder_frame_length_ = 3 * output_size_samples_;
	last_mode_ = NetEqMode::kNormal;

	if (SidNoiseDecoder *cng = decoder_database_->ActiveNoiseDecoder())
		cng->Reset();

	algorithm_buffer_ = std::make_unique<AudioMultiVector>(channels);
	/* Replace the components that use the buffers before the buffers. */
	comfort_noise_.reset();
	// Normal and Merge hold raw pointers to Expand, so both are released before it. Accelerate,
	// PreemptiveExpand and Normal were given the background noise object, which is replaced
	// further down once they are gone.
	preemptive_expand_.reset();
	accelerate_.reset();
	normal_.reset();
	merge_.reset();
	expand_.reset();
	// Uses the new fs_mult_. The length is 1080 ms at any accepted rate: 8640 samples at 8 kHz,
	// 51840 at 48 kHz.
	sync_buffer_ = std::make_unique<SyncBuffer>(
	    channels, static_cast<size_t>(8640 * fs_mult_));
	/* Room for the largest append (a decoded buffer) up front, so that
	 * the output path does not grow the rings later. */
	for (size_t ch = 0; ch < channels; ch++) {
		(*sync_buffer_)[ch].Reserve(sync_buffer_->Size() +
					    kDecodedBufferSamples);
		(*algorithm_buffer_)[ch].Reserve(kDecodedBufferSamples + 1440);
	}
	background_noise_ = std::make_unique<BackgroundNoise>(channels);
	random_vector_.Reset();
	dtmf_temp_ = std::make_unique<AudioMultiVector>(channels);

	// Creates Expand and Merge. It needs the new sync buffer and background noise, and has to
	// precede the uses of expand_ below.
	UpdatePlcComponents(fs_hz, channels);

	// Moves the playout position back so that overlap_length() more samples count as still to be
	// played, which gives the next segment something to overlap with. FlushBuffers repeats this
	// step.
	sync_buffer_->set_next_index(sync_buffer_->next_index() -
				     expand_->overlap_length());

	normal_ = std::make_unique<Normal>(fs_hz, decoder_database_.get(),
					   *background_noise_, expand_.get(),
					   stats_.get());
	accelerate_.reset(accelerate_factory_->Create(fs_hz, channels,
						      *background_noise_));
	preemptive_expand_.reset(preemptive_expand_factory_->Create(
	    fs_hz, channels, *background_noise_, expand_->overlap_length()));
	comfort_noise_ = std::make_unique<ComfortNoiseStage>(
	    fs_hz, decoder_database_.get(), sync_buffer_.get());

	// The buffer grows but does not shrink: going from mono to stereo reallocates 5760 to 11520
	// samples, and returning to mono keeps 11520. Reallocation discards the contents and
	// invalidates earlier pointers into the buffer.
	if (decoded_buffer_length_ < kDecodedBufferSamples * channels) {
		decoded_buffer_length_ = kDecodedBufferSamples * channels;
		decoded_buffer_.reset(new int16_t[decoded_buffer_length_]);
	}
	if (!controller_)
		FatalError(__FILE__, __LINE__,
			   "Unexpectedly found no NetEqController");
	controller_->SetSampleRate(fs_hz_, output_size_samples_);
}

// Merge is released first because it points to the Expand being replaced. Normal takes that
// pointer too, which is why SetSampleRateAndChannels creates it after this call.
void NetEqImpl::UpdatePlcComponents(int fs_hz, size_t channels)
{
	merge_.reset();
	expand_.reset(expand_factory_->Create(background_noise_.get(),
					      sync_buffer_.get(), &random_vector_,
					      stats_.get(), fs_hz, channels));
	merge_ = std::make_unique<Merge>(fs_hz, channels, expand_.get(),
					 sync_buffer_.get());
}

void NetEqImpl::SetCodecs(const std::map<int, AudioFormatSpec> &codecs)
{
	// Packets already queued under a payload type that ReplaceFormats returns are dropped, so they
	// are not decoded under the new mapping.
	for (int pt : decoder_database_->ReplaceFormats(codecs))
		packet_buffer_->DiscardPacketsWithPayloadType(
		    static_cast<uint8_t>(pt));
}

bool NetEqImpl::RegisterPayloadType(int rtp_payload_type,
				    const AudioFormatSpec &audio_format)
{
	return decoder_database_->RegisterFormat(rtp_payload_type,
						 audio_format) ==
	       DecoderDatabase::kOK;
}

bool NetEqImpl::CreateDecoder(int rtp_payload_type)
{
	// Checked before narrowing to uint8_t; otherwise 256 would wrap to 0 and select another
	// payload type.
	if (rtp_payload_type < 0 || rtp_payload_type > 127)
		return false;
	return decoder_database_->DecoderFor(
		   static_cast<uint8_t>(rtp_payload_type)) != nullptr;
}

int NetEqImpl::RemovePayloadType(uint8_t rtp_payload_type)
{
	int ret = decoder_database_->RemoveType(rtp_payload_type);
	// An unknown type counts as success, so removing the same type twice returns 0 both times.
	// Queued packets of that type are discarded in either case.
	if (ret == DecoderDatabase::kOK ||
	    ret == DecoderDatabase::kDecoderNotFound) {
		packet_buffer_->DiscardPacketsWithPayloadType(rtp_payload_type);
		return 0;
	}
	return -1;
}

void NetEqImpl::RemoveAllPayloadTypes()
{
	decoder_database_->RemoveAllTypes();
}

void NetEqImpl::SetMaxPacketsInBuffer(size_t count)
{
	packet_buffer_->SetMaxPacketsInBuffer(count);
}

bool NetEqImpl::SetMinimumDelay(int delay_ms)
{
	// Out-of-range values leave the controller untouched. A value within range can still be
	// refused by the controller, whose answer is returned.
	if (delay_ms < 0 || delay_ms > kMaxDelaySettingMs)
		return false;
	return controller_->SetMinimumDelay(delay_ms);
}

bool NetEqImpl::SetMaximumDelay(int delay_ms)
{
	if (delay_ms < 0 || delay_ms > kMaxDelaySettingMs)
		return false;
	return controller_->SetMaximumDelay(delay_ms);
}

bool NetEqImpl::SetBaseMinimumDelayMs(int delay_ms)
{
	if (delay_ms < 0 || delay_ms > kMaxDelaySettingMs)
		return false;
	return controller_->SetBaseMinimumDelay(delay_ms);
}

int NetEqImpl::GetBaseMinimumDelayMs() const
{
	return controller_->GetBaseMinimumDelay();
}

int NetEqImpl::TargetDelayMs() const
{
	return controller_->TargetLevelMs();
}

int NetEqImpl::FilteredCurrentDelayMs() const
{
	NQ_CHECK_DIVISIBLE(fs_hz_, 1000);
	// Adds the smoothed packet buffer level to the decoded audio not yet played, both in samples.
	// At 48 kHz, 1920 + 480 = 2400 samples, and 2400 / 48 gives 50 ms.
	const int delay_samples =
	    controller_->GetFilteredBufferLevel() +
	    static_cast<int>(sync_buffer_->FutureLength());
	return delay_samples / (fs_hz_ / 1000);
}

// Samples per channel waiting in both stages, still in packets and already decoded. Unlike
// FilteredCurrentDelayMs, it uses the present packet count without smoothing.
size_t NetEqImpl::BufferSamples() const
{
	return packet_buffer_->NumSamplesInBuffer(decoder_frame_length_) +
	       sync_buffer_->FutureLength();
}

int NetEqImpl::NetworkStatistics(NetEqNetworkStats *stats)
{
	if (!stats)
		return -1;
	*stats = CurrentNetworkStatistics();
	// Runs after the snapshot has zeroed the structure, so the calculator's figures are not wiped.
	// The buffer sizes are written again afterwards and therefore prevail.
	stats_->TakeNetworkStats(decoder_frame_length_, stats);
	stats->current_buffer_size_ms =
	    static_cast<uint16_t>(BufferSamples() * 1000 / fs_hz_);
	stats->preferred_buffer_size_ms =
	    static_cast<uint16_t>(controller_->TargetLevelMs());
	stats->jitter_peaks_found = 0;
	return 0;
}

NetEqNetworkStats NetEqImpl::CurrentNetworkStatistics() const
{
	NetEqNetworkStats stats;
	// Multiplies before dividing to keep precision: 2400 samples at 48 kHz give 2400000 / 48000 =
	// 50 ms.
	stats.current_buffer_size_ms =
	    static_cast<uint16_t>(BufferSamples() * 1000 / fs_hz_);
	stats.preferred_buffer_size_ms =
	    static_cast<uint16_t>(controller_->TargetLevelMs());
	stats.jitter_peaks_found = 0;
	stats.expand_rate = 0;
	stats.speech_expand_rate = 0;
	stats.preemptive_rate = 0;
	stats.accelerate_rate = 0;
	stats.secondary_decoded_rate = 0;
	stats.secondary_discarded_rate = 0;
	stats.mean_waiting_time_ms = 0;
	stats.median_waiting_time_ms = 0;
	stats.min_waiting_time_ms = 0;
	stats.max_waiting_time_ms = 0;
	return stats;
}

NetEqLifetimeStats NetEqImpl::GetLifetimeStatistics() const
{
	return stats_->LifetimeStats();
}

NetEqOperationsState NetEqImpl::GetOperationsAndState() const
{
	NetEqOperationsState result = stats_->OperationsState();
	result.current_buffer_size_ms = BufferSamples() * 1000 / fs_hz_;
	result.current_frame_size_ms = decoder_frame_length_ * 1000 / fs_hz_;
	const Packet *next = packet_buffer_->PeekNextPacket();
	// True only if the next packet starts exactly where the sync buffer's audio ends. An empty
	// packet buffer, or a packet lying beyond a gap, gives false.
	result.next_packet_available =
	    next && next->timestamp == sync_buffer_->end_timestamp();
	return result;
}

std::optional<uint32_t> NetEqImpl::GetPlayoutTimestamp() const
{
	// There is no position to report before the first packet, nor while the last output was
	// comfort noise.
	if (first_packet_ || last_mode_ == NetEqMode::kRfc3389Cng ||
	    last_mode_ == NetEqMode::kCodecInternalCng)
		return std::nullopt;
	// playout_timestamp_ is kept in the internal timestamp scale, so it is converted back to the
	// sender's scale for the caller.
	return timestamp_scaler_->InternalToExternal(playout_timestamp_);
}

std::optional<DecoderFormatRecord> NetEqImpl::CurrentDecoderFormat() const
{
	if (!current_rtp_payload_type_)
		return std::nullopt;
	const DecoderEntry *entry =
	    decoder_database_->FindEntry(*current_rtp_payload_type_);
	if (!entry)
		return std::nullopt;
	DecoderFormatRecord record;
	record.payload_type = *current_rtp_payload_type_;
	// For a DTMF entry the rate comes from the negotiated format's clock rate instead of from the
	// entry's decoder rate.
	if (entry->IsDtmf())
		record.sample_rate_hz = entry->GetFormat().clockrate_hz;
	else
		record.sample_rate_hz = entry->SampleRateHz();
	AudioDecoder *decoder = entry->GetDecoder();
	record.num_channels = decoder ? decoder->Channels() : 0;
	record.sdp_format = entry->GetFormat();
	return record;
}

void NetEqImpl::FlushBuffers()
{
	packet_buffer_->Flush();
	// Both are null if the instance was built with create_components false and no rate has been
	// set since.
	NQ_CHECK(sync_buffer_);
	NQ_CHECK(expand_);
	sync_buffer_->Flush();
	sync_buffer_->set_next_index(sync_buffer_->next_index() -
				     expand_->overlap_length());
	// Until this is cleared again, GetPlayoutTimestamp returns nullopt.
	first_packet_ = true;
}

int NetEqImpl::SyncBufferSizeMs() const
{
	NQ_CHECK_DIVISIBLE(fs_hz_, 1000);
	// Counts decoded audio alone, leaving out queued packets: 480 future samples at 48 kHz are 480
	// / 48 = 10 ms.
	return static_cast<int>(sync_buffer_->FutureLength() /
				static_cast<size_t>(fs_hz_ / 1000));
}

} // namespace orkiv::neteq
