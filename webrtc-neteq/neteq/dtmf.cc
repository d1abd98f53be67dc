/**
 * @file dtmf.cc  Telephone events: the event buffer and the tone generator
 */
#include "neteq/dtmf.h"

#include "base/checks.h"
#include "neteq/packet.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orkiv::neteq
{

// Buffers telephone events received in RTP payloads and synthesizes their two-frequency tones.
// ParseEvent decodes a payload, InsertEvent validates it and merges it with an earlier report of
// the same event, and GetEvent picks the event to play at a timestamp and drops those that are
// over. DtmfToneGenerator needs a successful Init before Generate, and its oscillator state
// carries over between calls, so a tone continues without a phase jump. The buffer and the
// generator share no state.
DtmfBuffer::DtmfBuffer(int fs_hz)
{
	SetSampleRate(fs_hz);
}

DtmfBuffer::~DtmfBuffer() = default;

int DtmfBuffer::ParseEvent(uint32_t rtp_timestamp, const uint8_t *payload,
			   size_t payload_length_bytes, DtmfEvent *event)
{
	NQ_CHECK(payload);
	NQ_CHECK(event);
	// The four bytes read below must exist. Bytes 5, 0x8A, 0x03 and 0x20 give event 5 with the end
	// bit, volume 10 and duration 800.
	if (payload_length_bytes < 4)
		return kPayloadTooShort;
	event->event_no = payload[0];
	event->end_bit = ((payload[1] & 0x80) != 0);
	event->volume = (payload[1] & 0x3F);
	event->duration = payload[2] << 8 | payload[3];
	event->timestamp = rtp_timestamp;
	return kOK;
}

int DtmfBuffer::InsertEvent(const DtmfEvent &event)
{
	// ParseEvent passes through event numbers up to 255 and a zero duration; they are turned away
	// here, which keeps event_no within the 16 tone table entries.
	if (event.event_no < 0 || event.event_no > 15 || event.volume < 0 ||
	    event.volume > 63 || event.duration <= 0 || event.duration > 65535)
		return kInvalidEventParameters;
	for (auto it = buffer_.begin(); it != buffer_.end(); ++it) {
		if (MergeEvents(it, event))
			return kOK;
	}
	buffer_.push_back(event);
	// GetEvent takes the following list element as the next event in time, so the order must be
	// restored after each insertion.
	buffer_.sort(CompareEvents); /* stable */
	return kOK;
}

bool DtmfBuffer::GetEvent(uint32_t current_timestamp, DtmfEvent *event)
{
	/* Wrap-aware throughout, like the ordering of the list. */
	auto at_or_before = [](uint32_t a, uint32_t b) {
		return !IsNewerTimestamp(a, b); /* a <= b */
	};
	auto it = buffer_.begin();
	while (it != buffer_.end()) {
		uint32_t event_end = it->timestamp + static_cast<uint32_t>(it->duration);
		bool next_available = false;
		if (!it->end_bit) {
			// Without an end bit, the event may run 70 ms past its reported duration, bridging
			// late updates, but not into the next event. At 8000 Hz, start 1000 and duration 160
			// give an end of 1720.
			event_end += static_cast<uint32_t>(max_extrapolation_samples_);
			auto next = std::next(it);
			if (next != buffer_.end()) {
				if (IsNewerTimestamp(event_end, next->timestamp))
					event_end = next->timestamp;
				next_available = true;
			}
		}
		if (IsNewerTimestamp(it->timestamp, current_timestamp) &&
		    at_or_before(current_timestamp, event_end)) {
			++it; /* not started yet */
			continue;
		}
		if (at_or_before(it->timestamp, current_timestamp) &&
		    at_or_before(current_timestamp, event_end)) {
			if (event)
				*event = *it;
			// An ended event goes once the coming 10 ms frame reaches its end. At 8000 Hz, an
			// event ending at 1160 is removed when asked for at 1080. The copy above has to come
			// first.
			if (it->end_bit &&
			    at_or_before(event_end,
					 current_timestamp +
					     static_cast<uint32_t>(frame_len_samples_)))
				buffer_.erase(it);
			return true;
		}
		if (IsNewerTimestamp(current_timestamp, event_end)) {
			// An expired event is still reported once, then removed. Only an unfinished event with
			// a successor is dropped silently, and the search goes on with that successor.
			if (!next_available) {
				if (event)
					*event = *it;
				buffer_.erase(it);
				return true;
			}
			it = buffer_.erase(it);
			continue;
		}
		++it;
	}
	return false;
}

int DtmfBuffer::SetSampleRate(int fs_hz)
{
	// An unsupported rate is refused before either length changes.
	if (fs_hz != 8000 && fs_hz != 16000 && fs_hz != 32000 && fs_hz != 48000)
		return kInvalidSampleRate;
	max_extrapolation_samples_ = 7 * fs_hz / 100;
	frame_len_samples_ = fs_hz / 100;
	return kOK;
}

bool DtmfBuffer::CompareEvents(const DtmfEvent &a, const DtmfEvent &b)
{
	if (a.timestamp == b.timestamp)
		return a.event_no < b.event_no;
	// The unsigned difference makes the order survive a wrap: 0xFFFFFFF0 sorts before 0x10, as the
	// difference is 0x20.
	return static_cast<uint32_t>(b.timestamp - a.timestamp) < 0x7FFFFFFF;
}

bool DtmfBuffer::MergeEvents(DtmfList::iterator it, const DtmfEvent &event)
{
	if (it->event_no == event.event_no && it->timestamp == event.timestamp) {
		// Duration is updated before the end bit is set, so the final report still counts and
		// later ones change nothing. Taking the maximum keeps a late, older report from shortening
		// the event.
		if (!it->end_bit)
			it->duration = std::max(event.duration, it->duration);
		if (event.end_bit)
			it->end_bit = true;
		return true;
	}
	return false;
}

/* DtmfToneGenerator */

namespace
{
// Both frequency tables are indexed by event number; event 5 combines 770 and 1336 Hz.
const int kLowHz[16] = {941, 697, 697, 697, 770, 770, 770, 852,
			852, 852, 941, 941, 697, 770, 852, 941};
const int kHighHz[16] = {1336, 1209, 1336, 1477, 1209, 1336, 1477, 1209,
			 1336, 1477, 1209, 1477, 1633, 1633, 1633, 1633};
const int kRates[4] = {8000, 16000, 32000, 48000};

struct ToneTables {
	int coeff1[4][16];
	int coeff2[4][16];
	int init1[4][16];
	int init2[4][16];
	int amplitude[64];
	ToneTables()
	{
		const double pi = 3.14159265358979323846;
		for (int r = 0; r < 4; r++) {
			for (int e = 0; e < 16; e++) {
				double w1 = 2 * pi * kLowHz[e] / kRates[r];
				double w2 = 2 * pi * kHighHz[e] / kRates[r];
				// Factor 2cos(w) of the recursion in Generate, in Q14. It can approach 32768, so
				// it is kept as int.
				coeff1[r][e] = static_cast<int>(
				    std::lround(2 * std::cos(w1) * 16384));
				coeff2[r][e] = static_cast<int>(
				    std::lround(2 * std::cos(w2) * 16384));
				init1[r][e] = static_cast<int>(
				    std::lround(std::sin(w1) * 16384));
				init2[r][e] = static_cast<int>(
				    std::lround(std::sin(w2) * 16384));
			}
		}
		// Each step attenuates by 1 dB: entry 0 is 16141 and entry 20 is 1614.
		for (int a = 0; a < 64; a++)
			amplitude[a] = static_cast<int>(
			    std::lround(16141 * std::pow(10.0, -a / 20.0)));
	}
};

const ToneTables &Tables()
{
	// Built once, on the first call, and shared by later ones.
	static const ToneTables tables;
	return tables;
}
} // namespace

int DtmfToneGenerator::Init(int fs, int event, int attenuation)
{
	// Cleared first, so that after a failed Init Generate reports kNotInitialized instead of
	// continuing the old tone.
	initialized_ = false;
	size_t fs_index;
	if (fs == 8000)
		fs_index = 0;
	else if (fs == 16000)
		fs_index = 1;
	else if (fs == 32000)
		fs_index = 2;
	else if (fs == 48000)
		fs_index = 3;
	else
		fs_index = 1;
	// The unsigned casts reject negative values with the same comparison. An unlisted rate is no
	// error; it uses the 16000 Hz tables.
	if (static_cast<unsigned>(event) > 15u ||
	    static_cast<unsigned>(attenuation) > 63u)
		return kParameterError;
	const ToneTables &t = Tables();
	coeff1_ = t.coeff1[fs_index][event];
	coeff2_ = t.coeff2[fs_index][event];
	amplitude_ = t.amplitude[attenuation];
	// Slot 1 is the latest sample and slot 0 the one before. Starting from sin(w) and 0 yields a
	// sine of constant amplitude whose first sample is -sin(w).
	sample_history1_[0] = static_cast<int16_t>(t.init1[fs_index][event]);
	sample_history1_[1] = 0;
	sample_history2_[0] = static_cast<int16_t>(t.init2[fs_index][event]);
	sample_history2_[1] = 0;
	initialized_ = true;
	return 0;
}

int DtmfToneGenerator::Generate(size_t num_samples, AudioMultiVector *output)
{
	if (!initialized_)
		return kNotInitialized;
	if (!output)
		return kParameterError;
	output->GrowTo(num_samples);
	for (size_t i = 0; i < num_samples; ++i) {
		// Each sample is 2cos(w) times the last one minus the one before, so no sine is computed
		// per sample. Adding 8192 rounds the Q14 product.
		int16_t temp_val_low = static_cast<int16_t>(
		    ((coeff1_ * sample_history1_[1] + 8192) >> 14) -
		    sample_history1_[0]);
		int16_t temp_val_high = static_cast<int16_t>(
		    ((coeff2_ * sample_history2_[1] + 8192) >> 14) -
		    sample_history2_[0]);
		sample_history1_[0] = sample_history1_[1];
		sample_history1_[1] = temp_val_low;
		sample_history2_[0] = sample_history2_[1];
		sample_history2_[1] = temp_val_high;
		// 23171 / 32768 is about 0.707, which puts the low tone 3 dB below the high one.
		int32_t v = (23171 * temp_val_low + 32768 * temp_val_high + 16384) >> 15;
		(*output)[0][i] = static_cast<int16_t>((v * amplitude_ + 8192) >> 14);
	}
	// The tone is computed for channel 0 only and copied to the others.
	for (size_t channel = 1; channel < output->Channels(); ++channel)
		output->CopyChannel(0, channel);
	return static_cast<int>(num_samples);
}

} // namespace orkiv::neteq
