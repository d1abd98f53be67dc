/**
 * @file audio_frame.h  The 10 ms output frame handed to the caller
 *
 * Samples are stored inside the frame (interleaved). A muted frame reads
 * as zeros whatever its storage holds; the storage is cleared only when
 * someone asks to write it.
 */
#pragma once

#include "neteq/audio_view.h"
#include "neteq/neteq_types.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orkiv::neteq
{

/** Shared list of the packets the audio of one output came from. */
using PacketInfos = std::shared_ptr<const std::vector<PacketInfoRecord>>;

class AudioFrame
{
      public:
	static constexpr size_t kMaxDataSizeSamples = 7680;

	enum SpeechType {
		kNormalSpeech = 0,
		kPLC = 1,
		kCNG = 2,
		kPLCCNG = 3,
		kUndefined = 4,
		kCodecPLC = 5,
	};
	enum VADActivity { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2 };
	enum ChannelLayout { kLayoutNone = 0 };

	AudioFrame();
	AudioFrame(const AudioFrame &) = delete;
	AudioFrame &operator=(const AudioFrame &) = delete;

	/** Every field back to its initial value, muted. */
	void Reset();
	/** The same, keeping the muted flag. */
	void ResetWithoutMuting();

	void Mute()
	{
		muted_ = true;
	}
	bool muted() const
	{
		return muted_;
	}

	/** The samples, or a shared block of zeros when muted. */
	const int16_t *data() const;
	/** Unmutes (zeroing the whole storage first when muted). */
	int16_t *mutable_data();
	/**
	 * Unmutes (zeroing the first samples_per_channel x channels samples
	 * first when muted), stores the shape and returns a view of it.
	 * More than 7680 samples or 16 channels is fatal.
	 */
	InterleavedView<int16_t> mutable_data(size_t samples_per_channel,
					      size_t num_channels);

	void SetSampleRateAndChannelSize(int sample_rate_hz);
	void set_sample_rate(int sample_rate_hz)
	{
		SetSampleRateAndChannelSize(sample_rate_hz);
	}
	size_t max_16bit_samples() const
	{
		return kMaxDataSizeSamples;
	}

	uint32_t timestamp_ = 0;
	int64_t elapsed_time_ms_ = -1;
	int64_t ntp_time_ms_ = -1;
	size_t samples_per_channel_ = 0;
	int sample_rate_hz_ = 0;
	size_t num_channels_ = 0;
	SpeechType speech_type_ = kUndefined;
	VADActivity vad_activity_ = kVadUnknown;
	PacketInfos packet_infos_;
	std::optional<int64_t> absolute_capture_timestamp_ms_;
	ChannelLayout channel_layout_ = kLayoutNone;

      private:
	std::array<int16_t, kMaxDataSizeSamples> data_;
	bool muted_ = true;
};

} // namespace orkiv::neteq
