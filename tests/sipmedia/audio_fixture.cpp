/*
 * Makes and measures 16-bit PCM for the media tests, and gives them a socket pair, hand-made
 * packets and a timed event loop. Samples are interleaved: n counts the samples of all channels,
 * while the frequency and silence functions step by ch and so hear the first channel alone. A test
 * typically builds a tone, sends it through the code under test and measures what comes out.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>

#include "audio_fixture.h"

double tone_frequency(const int16_t *v, size_t n, uint32_t srate, unsigned ch)
{
	size_t first = n, last = 0;
	// Samples up to 1000 are skipped at both ends, so leading and trailing silence does not dilute
	// the result.
	for (size_t i = 0; i < n; i += ch) {
		if (abs(v[i]) > 1000) {
			if (first == n)
				first = i;
			last = i;
		}
	}
	if (first >= last)
		return 0;
	size_t crossings = 0;
	size_t a = 0, b = 0;
	for (size_t i = first + ch; i <= last; i += ch) {
		if (v[i - ch] < 0 && v[i] >= 0) {
			if (!crossings)
				a = i;
			b = i;
			crossings++;
		}
	}
	if (crossings < 2)
		return 0;
	// Rising crossings at frames 0, 8 and 16 at 8000 Hz span two periods: 2 * 8000 / 16 = 1000 Hz.
	return (double)(crossings - 1) * srate / ((double)(b - a) / ch);
}

double tone_level_db(const int16_t *v, size_t n)
{
	double s = 0;
	for (size_t i = 0; i < n; i++)
		s += (double)v[i] * v[i];
	if (!n || s <= 0)
		return -128;
	return 20 * log10(sqrt(s / n) / 32768.0);
}

std::vector<int16_t> make_tone(double hz, uint32_t srate, size_t frames,
			       double amplitude, unsigned ch)
{
	std::vector<int16_t> v(frames * ch);
	for (size_t i = 0; i < frames; i++)
		for (unsigned c = 0; c < ch; c++)
			v[i * ch + c] = (int16_t)(amplitude *
				sin(2 * M_PI * hz * (double)i / srate));
	return v;
}

size_t longest_silence(const int16_t *v, size_t n, int thr, unsigned ch)
{
	size_t run = 0, best = 0;
	for (size_t i = 0; i < n; i += ch) {
		if (abs(v[i]) < thr) {
			run++;
			if (run > best)
				best = run;
		}
		else
			run = 0;
	}
	return best;
}

double tone_frequency_median(const int16_t *v, size_t n, uint32_t srate,
			     unsigned ch)
{
	const size_t win = srate / 20 * ch;   /* 50 ms */
	std::vector<double> f;
	// A last part shorter than a window is left out; input shorter than one window gives 0.
	for (size_t off = 0; off + win <= n; off += win) {
		double x = tone_frequency(v + off, win, srate, ch);
		if (x > 0)
			f.push_back(x);
	}
	if (f.empty())
		return 0;
	std::sort(f.begin(), f.end());
	return f[f.size() / 2];
}


void loop_run_ms(unsigned ms)
{
	struct tmr t;

	tmr_init(&t);
	tmr_start(&t, ms, [](void *) { re_cancel(); }, nullptr);
	(void)re_main(nullptr);
	// Something else may have ended the loop first, and t lives on this stack.
	tmr_cancel(&t);
}


int audio_pcmu_to_far(struct audio **ap, struct udp_sock **farp,
		      udp_recv_h *recvh, audio_event_h *eventh, void *arg)
{
	struct audio_prm prm;
	struct sa laddr, raddr;
	int err;

	sa_set_str(&laddr, "127.0.0.1", 0);
	err = udp_listen(farp, &laddr, recvh, arg);
	if (err)
		return err;

	memset(&prm, 0, sizeof(prm));
	prm.laddr = laddr;
	err = audio_alloc(ap, &prm, eventh, nullptr, arg);
	if (!err)
		err = audio_encoder_set(*ap, aucodec_find("PCMU", 0, 0), 0,
					nullptr);
	// Port 0 let the system choose, so the real port is read back here.
	if (!err)
		err = udp_local_get(*farp, &raddr);
	if (!err)
		err = audio_set_raddr(*ap, &raddr, nullptr);
	return err;
}


/* One hand-made RTP packet of len zero bytes of payload */
void send_raw_rtp(struct udp_sock *us, const struct sa *dst, uint32_t ssrc,
		  uint16_t seq, uint32_t ts, bool m, size_t len)
{
	struct rtp_header h;
	memset(&h, 0, sizeof(h));
	h.ver = 2;
	h.m = m;
	h.seq = seq;
	h.ts = ts;
	h.ssrc = ssrc;
	struct mbuf *mb = mbuf_alloc(RTP_HEADER_SIZE + len);
	rtp_hdr_encode(mb, &h);
	(void)mbuf_fill(mb, 0, len);
	// Encoding and filling moved pos to the end, and sending starts at pos.
	mb->pos = 0;
	udp_send(us, dst, mb);
	mem_deref(mb);
}
