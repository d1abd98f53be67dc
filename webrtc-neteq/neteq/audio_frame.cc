/**
 * @file audio_frame.cc  The 10 ms output frame
 */
#include "neteq/audio_frame.h"

#include "base/checks.h"
#include "neteq/audio_multi_vector.h"

#include <algorithm>

namespace orkiv::neteq
{

namespace
{

// Shared all-zero block that data() returns for muted frames, so reading one never touches the
// frame's own storage. The array is never deleted, which keeps the pointer valid until the process
// ends.
const int16_t *ZeroBlock()
{
	/* Created once on first use; thread-safe initialisation. */
	static const auto *zeros =
	    new std::array<int16_t, AudioFrame::kMaxDataSizeSamples>{};
	return zeros->data();
}

} // namespace

AudioFrame::AudioFrame() = default;

void AudioFrame::ResetWithoutMuting()
{
	timestamp_ = 0;
	elapsed_time_ms_ = -1;
	ntp_time_ms_ = -1;
	samples_per_channel_ = 0;
	sample_rate_hz_ = 0;
	num_channels_ = 0;
	speech_type_ = kUndefined;
	vad_activity_ = kVadUnknown;
	packet_infos_.reset();
	absolute_capture_timestamp_ms_.reset();
	channel_layout_ = kLayoutNone;
}

void AudioFrame::Reset()
{
	ResetWithoutMuting();
	muted_ = true;
}

const int16_t *AudioFrame::data() const
{
	return muted_ ? ZeroBlock() : data_.data();
}

int16_t *AudioFrame::mutable_data()
{
	// The storage is cleared before the flag drops, because stale samples hidden by the muted
	// state would otherwise become readable.
	if (muted_) {
		data_.fill(0);
		muted_ = false;
	}
	return data_.data();
}

InterleavedView<int16_t> AudioFrame::mutable_data(size_t samples_per_channel,
						  size_t num_channels)
{
	const size_t total_samples = samples_per_channel * num_channels;
	NQ_CHECK_LE(total_samples, data_.size());
	NQ_CHECK_LE(num_channels, kMaxNumberOfAudioChannels);
	if (muted_) {
		// Clears just the requested shape, so entries beyond it keep their old content. For 480
		// samples in 2 channels that is 960 of the 7680 entries.
		std::fill_n(data_.begin(), total_samples, int16_t{0});
		muted_ = false;
	}
	samples_per_channel_ = samples_per_channel;
	num_channels_ = num_channels;
	return InterleavedView<int16_t>(data_.data(), samples_per_channel,
					num_channels);
}

void AudioFrame::SetSampleRateAndChannelSize(int sample_rate_hz)
{
	sample_rate_hz_ = sample_rate_hz;
	// 10 ms is a hundredth of a second, so 48000 Hz gives 480 samples per channel.
	samples_per_channel_ = static_cast<size_t>(sample_rate_hz / 100);
}

} // namespace orkiv::neteq
