/**
 * @file comfort_noise.h  The output side of received comfort noise
 */
#pragma once

#include "neteq/audio_multi_vector.h"
#include "neteq/packet.h"
#include "neteq/sync_buffer.h"

#include <cstddef>

namespace orkiv::neteq
{

class DecoderDatabase;

class ComfortNoiseStage
{
      public:
	enum ReturnCodes {
		kOK = 0,
		kUnknownPayloadType = 1,
		kInternalError = 2,
		kMultiChannelNotSupported = 3,
	};

	ComfortNoiseStage(int fs_hz, DecoderDatabase *decoder_database,
			  SyncBuffer *sync_buffer);
	/** A new noise period begins with the next generation. */
	void Reset()
	{
		first_call_ = true;
	}
	int UpdateParameters(const Packet &packet);
	int Generate(size_t requested_length, AudioMultiVector *output);

      private:
	int fs_hz_;
	bool first_call_ = true;
	size_t overlap_length_;
	DecoderDatabase *decoder_database_;
	SyncBuffer *sync_buffer_;
};

} // namespace orkiv::neteq
