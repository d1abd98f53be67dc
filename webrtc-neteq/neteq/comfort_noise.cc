/**
 * @file comfort_noise.cc  The output side of received comfort noise
 */
#include "neteq/comfort_noise.h"

#include "neteq/decoder_database.h"
#include "neteq/signal_helpers.h"

#include <algorithm>

namespace orkiv::neteq
{

// The overlap is 5 samples at 8000 Hz and scales with the rate, giving 30 at 48000 Hz. Both
// pointers are borrowed and must outlive this object.
ComfortNoiseStage::ComfortNoiseStage(int fs_hz,
				     DecoderDatabase *decoder_database,
				     SyncBuffer *sync_buffer)
    : fs_hz_(fs_hz), overlap_length_(static_cast<size_t>(5 * fs_hz / 8000)),
      decoder_database_(decoder_database), sync_buffer_(sync_buffer)
{
}

int ComfortNoiseStage::UpdateParameters(const Packet &packet)
{
	if (decoder_database_->ActivateNoiseType(packet.payload_type) !=
	    DecoderDatabase::kOK)
		return kUnknownPayloadType;
	SidNoiseDecoder *cng = decoder_database_->ActiveNoiseDecoder();
	if (!cng)
		return kUnknownPayloadType;
	cng->UpdateSid(packet.payload);
	return kOK;
}

// Produces mono noise. The first call of a period makes extra samples, blends them into the end of
// the sync buffer and drops them from the output: at 8000 Hz a request for 80 generates 85, mixes
// 5 and leaves 80 in an initially empty output.
int ComfortNoiseStage::Generate(size_t requested_length,
				AudioMultiVector *output)
{
	if (output->Channels() != 1)
		return kMultiChannelNotSupported;
	size_t number_of_samples = requested_length;
	bool new_period = false;
	if (first_call_) {
		number_of_samples += overlap_length_;
		new_period = true;
	}
	output->GrowTo(number_of_samples);
	SidNoiseDecoder *cng = decoder_database_->ActiveNoiseDecoder();
	if (!cng)
		return kUnknownPayloadType;
	int16_t temp[SidNoiseDecoder::kMaxGenerate + 64];
	if (number_of_samples > SidNoiseDecoder::kMaxGenerate ||
	    !cng->Generate(std::span<int16_t>(temp, number_of_samples),
			   new_period)) {
		// Failure leaves silence of the requested length, and first_call_ stays set, so the next
		// attempt still starts a new period.
		output->FillZeros(requested_length);
		return kInternalError;
	}
	(*output)[0].Overwrite(temp, number_of_samples, 0);

	if (first_call_) {
		SignalHelpers::OverlapWindows w =
		    SignalHelpers::OverlapWindowsFor(fs_hz_);
		int muting_window = w.mute_start;
		int unmuting_window = w.unmute_start;
		// The sync buffer must already hold at least overlap_length_ samples.
		size_t start_ix = (*sync_buffer_)[0].Size() - overlap_length_;
		for (size_t i = 0; i < overlap_length_; i++) {
			int16_t &s = (*sync_buffer_)[0][start_ix + i];
			// The weights are scaled by 32768, so adding 16384 before the shift by 15 rounds to
			// nearest.
			s = static_cast<int16_t>(
			    (s * muting_window +
			     (*output)[0][i] * unmuting_window + 16384) >>
			    15);
			muting_window += w.mute_step;
			unmuting_window += w.unmute_step;
		}
		output->PopFront(overlap_length_);
	}
	first_call_ = false;
	return kOK;
}

} // namespace orkiv::neteq
