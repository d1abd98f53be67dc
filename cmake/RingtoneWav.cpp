/**
 * @file RingtoneWav.cpp  Writes the program's ring tone as a WAV file
 *
 * Usage: RingtoneWav OUT.wav
 *
 * The build runs this and puts the file into the program's resources
 * (":/assets/ringtone.wav"): 16-bit PCM, mono, 48 kHz, exactly 60 s. The
 * sound is a ring cadence a caller knows as a phone's: two quick rising
 * arpeggios of mallet notes (A major: A5, C#6, E6, A6), half a second
 * apart, then a pause, every 3 s. Every note has faded out well before
 * its cycle ends, so the file loops without a click and may stop anywhere.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 60;
constexpr int kSamples = kRate * kSeconds;
constexpr double kCycle = 3.0;         /* [s] one ring and its pause */
constexpr double kPhraseGap = 0.5;     /* [s] from one arpeggio to the next */
constexpr double kNoteStep = 0.07;     /* [s] between the notes of one arpeggio */
constexpr double kAttack = 0.003;      /* [s] raised-cosine onset: no click */
constexpr double kNoteLength = 1.4;    /* [s] a note is silent after this */
constexpr double kPeak = 14000.0;      /* about -7 dBFS */

constexpr double kNotes[] = {880.0, 1108.73, 1318.51, 1760.0};

/* A mallet note: the fundamental rings longest, the octave and the bright
 * fourth partial (what makes it a marimba's knock) die away quickly. */
struct Partial {
	double ratio;
	double gain;
	double decay;   /* time constant [s] */
};
constexpr Partial kPartials[] = {{1.0, 1.0, 0.30}, {2.0, 0.22, 0.15}, {4.0, 0.30, 0.05}};

double envelope(double t)
{
	double g = 1.0;
	if (t < kAttack)
		g = 0.5 - 0.5 * std::cos(M_PI * t / kAttack);
	/* the last fifth of a note fades to zero */
	const double tail = 0.8 * kNoteLength;
	if (t > tail)
		g *= 0.5 + 0.5 * std::cos(M_PI * (t - tail) / (kNoteLength - tail));
	return g;
}

void addNote(std::vector<double> &cycle, double at, double freq)
{
	const int first = int(std::lround(at * kRate));
	const int count = int(kNoteLength * kRate);
	for (int i = 0; i < count && first + i < int(cycle.size()); i++) {
		const double t = double(i) / kRate;
		double v = 0;
		for (const Partial &p : kPartials)
			v += p.gain * std::exp(-t / p.decay) * std::sin(2 * M_PI * freq * p.ratio * t);
		cycle[size_t(first + i)] += envelope(t) * v;
	}
}

void put16(std::FILE *f, uint16_t v)
{
	const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
	std::fwrite(b, 1, 2, f);
}

void put32(std::FILE *f, uint32_t v)
{
	put16(f, uint16_t(v));
	put16(f, uint16_t(v >> 16));
}

}

int main(int argc, char *argv[])
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
		return 1;
	}

	std::vector<double> cycle(size_t(kCycle * kRate), 0.0);
	for (int phrase = 0; phrase < 2; phrase++) {
		for (int n = 0; n < 4; n++)
			addNote(cycle, phrase * kPhraseGap + n * kNoteStep, kNotes[n]);
	}
	double peak = 0;
	for (double v : cycle)
		peak = std::fmax(peak, std::fabs(v));

	std::vector<int16_t> samples(kSamples);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = int16_t(std::lround(cycle[i % cycle.size()] * kPeak / peak));

	std::FILE *f = std::fopen(argv[1], "wb");
	if (!f) {
		std::perror(argv[1]);
		return 1;
	}
	const uint32_t data = uint32_t(kSamples * 2);
	std::fwrite("RIFF", 1, 4, f);
	put32(f, 36 + data);
	std::fwrite("WAVEfmt ", 1, 8, f);
	put32(f, 16);
	put16(f, 1);              /* PCM */
	put16(f, 1);              /* mono */
	put32(f, kRate);
	put32(f, kRate * 2);      /* bytes per second */
	put16(f, 2);              /* bytes per frame */
	put16(f, 16);
	std::fwrite("data", 1, 4, f);
	put32(f, data);
	for (int16_t s : samples)
		put16(f, uint16_t(s));
	const bool failed = std::ferror(f) != 0;
	if (std::fclose(f) != 0 || failed) {
		std::perror(argv[1]);
		std::remove(argv[1]);
		return 1;
	}
	return 0;
}
