/**
 * @file neteq_driver_fixture.cc  Drives a jitter buffer in tests
 */
#include "neteq_driver_fixture.h"

namespace orkiv::neteq::test
{

// Adds the first five harmonics of pitch_hz, each at 1/h of the fundamental and with its own phase
// h. The time comes from i + start_sample, so a call with start_sample set to the end of an
// earlier block continues the same waveform.
std::vector<int16_t> VoicedSignal(int rate_hz, size_t samples, double pitch_hz,
				  double amplitude, size_t start_sample)
{
	std::vector<int16_t> out(samples);
	const double pi = 3.14159265358979323846;
	for (size_t i = 0; i < samples; i++) {
		double t = static_cast<double>(i + start_sample) / rate_hz;
		double v = 0;
		for (int h = 1; h <= 5; h++)
			v += std::sin(2 * pi * pitch_hz * h * t + h) / h;
		// The weights 1 + 1/2 + 1/3 + 1/4 + 1/5 add up to about 2.283, so dividing by 2.3 keeps
		// every sample below the amplitude.
		out[i] = static_cast<int16_t>(amplitude * v / 2.3);
	}
	return out;
}

// Runs the two-state recursion over the block and takes the squared magnitude at one frequency.
// Dividing by n squared makes block lengths comparable: a sine of amplitude A at freq_hz gives
// about A * A / 4.
double Goertzel(const int16_t *x, size_t n, int rate_hz, double freq_hz)
{
	const double w = 2 * 3.14159265358979323846 * freq_hz / rate_hz;
	const double c = 2 * std::cos(w);
	double s1 = 0, s2 = 0;
	for (size_t i = 0; i < n; i++) {
		double s0 = x[i] + c * s1 - s2;
		s2 = s1;
		s1 = s0;
	}
	double power = s1 * s1 + s2 * s2 - c * s1 * s2;
	return power / (static_cast<double>(n) * n);
}

NetEqDriver::NetEqDriver(NetEqConfig config)
{
	DefaultNetEqFactory factory;
	neteq_ = factory.Create(Environment::Default(), config,
				RefPtr<AudioDecoderFactory>(
				    MakeRefCounted<PcmDecoderFactory>()));
	neteq_->RegisterPayloadType(0, AudioFormatSpec("PCMU", 8000, 1));
	neteq_->RegisterPayloadType(8, AudioFormatSpec("PCMA", 8000, 1));
	neteq_->RegisterPayloadType(13, AudioFormatSpec("CN", 8000, 1));
	neteq_->RegisterPayloadType(101,
				    AudioFormatSpec("telephone-event", 8000, 1));
	neteq_->RegisterPayloadType(96, AudioFormatSpec("L16", 48000, 1));
	neteq_->RegisterPayloadType(98, AudioFormatSpec("CN", 48000, 1));
	neteq_->RegisterPayloadType(102,
				    AudioFormatSpec("telephone-event", 48000, 1));
	source = VoicedSignal(8000, 8000 * 60);
}

int NetEqDriver::Insert(uint8_t pt, uint16_t seq, uint32_t ts,
			const std::vector<uint8_t> &payload, bool marker)
{
	RtpHeaderRecord header;
	header.payload_type = pt;
	header.sequence_number = seq;
	header.timestamp = ts;
	header.ssrc = 0x1234;
	header.marker = marker;
	return neteq_->InsertPacket(header, payload);
}

int NetEqDriver::InsertPcmu(uint32_t index, uint32_t ts_offset)
{
	// The modulus leaves room for 160 samples after the start. With 480000 source samples, index
	// 2999 gives 479840 and wraps to 0.
	const size_t start = (index * 160) % (source.size() - 160);
	return Insert(0, static_cast<uint16_t>(index),
		      ts_offset + index * 160,
		      EncodeMuLaw(&source[start], 160));
}

int NetEqDriver::Pull()
{
	bool muted = false;
	int rate = 0;
	int r = neteq_->GetAudio(&frame, &muted, &rate);
	pulls++;
	if (r != 0)
		failed_pulls++;
	// The 10 ms size must hold even when the pull failed; the rate is compared only after success.
	if (frame.samples_per_channel_ !=
	    static_cast<size_t>(frame.sample_rate_hz_ / 100))
		invariant_violations++;
	if (r == 0 && rate != frame.sample_rate_hz_)
		invariant_violations++;
	std::optional<uint32_t> ts = neteq_->PlayoutTimestamp();
	// The signed difference survives the timestamp wrap: from 0xFFFFFFF0 to 0x10 is +32. An
	// unchanged timestamp is accepted.
	if (ts && last_playout_ts &&
	    static_cast<int32_t>(*ts - *last_playout_ts) < 0)
		invariant_violations++;
	// A pull without a timestamp keeps the last known one, so the check also spans gaps such as
	// comfort noise.
	if (ts)
		last_playout_ts = ts;
	const int16_t *d = frame.data();
	for (size_t i = 0; i < frame.samples_per_channel_; i++)
		output.push_back(d[i * frame.num_channels_]);
	// One entry per pull, so at a constant 8 kHz entry i belongs to the output starting at sample
	// i * 80.
	operations.push_back(impl().last_operation());
	return r;
}

} // namespace orkiv::neteq::test
