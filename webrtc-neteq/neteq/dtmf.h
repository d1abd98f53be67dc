/**
 * @file dtmf.h  Telephone events: the event buffer and the tone generator
 */
#pragma once

#include "neteq/audio_multi_vector.h"

#include <cstddef>
#include <cstdint>
#include <list>

namespace orkiv::neteq
{

// One telephone event as plain values. The default constructor leaves the numbers at zero and
// end_bit false, while the five-argument one stores what it is given without a range check.
struct DtmfEvent {
	uint32_t timestamp = 0;
	int event_no = 0;
	int volume = 0;
	int duration = 0;
	bool end_bit = false;
	DtmfEvent() = default;
	DtmfEvent(uint32_t ts, int ev, int vol, int dur, bool end)
	    : timestamp(ts), event_no(ev), volume(vol), duration(dur),
	      end_bit(end)
	{
	}
};

class DtmfBuffer
{
      public:
	// Success is zero and the errors count up from 1, so a nonzero code means failure.
	// DtmfToneGenerator uses negative codes instead, so the two sets need different tests.
	enum BufferReturnCodes {
		kOK = 0,
		kInvalidPointer,
		kPayloadTooShort,
		kInvalidEventParameters,
		kInvalidSampleRate,
	};

	explicit DtmfBuffer(int fs_hz);
	virtual ~DtmfBuffer();
	DtmfBuffer(const DtmfBuffer &) = delete;
	DtmfBuffer &operator=(const DtmfBuffer &) = delete;

	virtual void Flush()
	{
		// Drops the stored events only. max_extrapolation_samples_ and frame_len_samples_ keep the
		// values they had.
		buffer_.clear();
	}
	/** Parses a 4-byte event payload. */
	static int ParseEvent(uint32_t rtp_timestamp, const uint8_t *payload,
			      size_t payload_length_bytes, DtmfEvent *event);
	virtual int InsertEvent(const DtmfEvent &event);
	/** The event sounding at @p current_timestamp, if any. */
	virtual bool GetEvent(uint32_t current_timestamp, DtmfEvent *event);
	virtual size_t Length() const
	{
		return buffer_.size();
	}
	virtual bool Empty() const
	{
		return buffer_.empty();
	}
	virtual int SetSampleRate(int fs_hz);

	/* Names used by the rest of the buffer. */
	int AddEvent(const DtmfEvent &event)
	{
		// Goes through the virtual InsertEvent, so an override in a derived class also serves
		// callers of this name, and its return code is passed on unchanged.
		return InsertEvent(event);
	}
	bool EventAt(uint32_t current_timestamp, DtmfEvent *event)
	{
		return GetEvent(current_timestamp, event);
	}

      private:
	typedef std::list<DtmfEvent> DtmfList;
	static bool CompareEvents(const DtmfEvent &a, const DtmfEvent &b);
	bool MergeEvents(DtmfList::iterator it, const DtmfEvent &event);

	int max_extrapolation_samples_;
	int frame_len_samples_;
	DtmfList buffer_;
};

class DtmfToneGenerator
{
      public:
	enum ReturnCodes {
		kNotInitialized = -1,
		kParameterError = -2,
	};

	DtmfToneGenerator() = default;
	virtual ~DtmfToneGenerator() = default;
	DtmfToneGenerator(const DtmfToneGenerator &) = delete;
	DtmfToneGenerator &operator=(const DtmfToneGenerator &) = delete;

	virtual int Init(int fs, int event, int attenuation);
	virtual void Reset()
	{
		// Clears the flag alone. The coefficients, the amplitude and both sample histories keep
		// their old contents, so they mean nothing while initialized() is false.
		initialized_ = false;
	}
	virtual int Generate(size_t num_samples, AudioMultiVector *output);
	virtual bool initialized() const
	{
		return initialized_;
	}

	/* Names used by the rest of the buffer. */
	int Start(int fs, int event, int attenuation)
	{
		return Init(fs, event, attenuation);
	}
	bool IsStarted() const
	{
		// Asks the virtual initialized() rather than reading initialized_, so a derived class that
		// overrides it stays consistent here.
		return initialized();
	}

      private:
	bool initialized_ = false;
	int coeff1_ = 0;
	int coeff2_ = 0;
	int amplitude_ = 0;
	int16_t sample_history1_[2] = {0, 0};
	int16_t sample_history2_[2] = {0, 0};
};

} // namespace orkiv::neteq
