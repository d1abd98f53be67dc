/* The receive engine inside the receiver: RTP in on one thread, 10 ms pulls
 * on the player thread and statistics reads on a third, as in a call (the
 * ThreadSanitizer run builds this file with -fsanitize=thread) */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <opus.h>

#include "audio/aucodec.h"
#include "audio/aurecv.h"
#include "neteq/nq.h"
#include "neteq/rxengine.h"

namespace {

// F is one packet's worth of samples: 960 at 48000 Hz is 20 ms. PT goes into both the RTP header
// in receive() and the decoder setup in Rx, so the two have to stay equal.
enum { RATE = 48000, F = 960, PT = 111 };

struct aucodec opus_codec = {LE_INIT, NULL, "opus", 48000, 48000, 2, 1,
			     NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL};
struct aucodec g722_codec = {LE_INIT, NULL, "G722", 8000, 16000, 1, 1,
			     NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL};

// One encoder makes the whole run, because Opus carries state from frame to frame. A failed encode
// leaves an empty packet in its place, so the index still matches the sequence number.
std::vector<std::vector<uint8_t>> tone_packets(int count)
{
	int err;
	OpusEncoder *enc = opus_encoder_create(RATE, 1, OPUS_APPLICATION_VOIP,
					       &err);
	std::vector<std::vector<uint8_t>> pk;
	int16_t pcm[F];
	for (int k = 0; k < count; k++) {
		// k * F + i counts samples from the start of the run, so the sine continues across packet
		// borders without a phase jump.
		for (int i = 0; i < F; i++)
			pcm[i] = (int16_t)(10000 * sin(2 * M_PI * 1000 *
						       (k * F + i) / (double)RATE));
		uint8_t buf[1500];
		const int n = opus_encode(enc, pcm, F, buf, sizeof(buf));
		pk.emplace_back(buf, buf + (n > 0 ? n : 0));
	}
	opus_encoder_destroy(enc);
	return pk;
}

void receive(struct aurecv *rx, const std::vector<uint8_t> &p, int k,
	     uint32_t ssrc = 1)
{
	struct rtp_header hdr;
	memset(&hdr, 0, sizeof(hdr));
	hdr.pt = PT;
	hdr.seq = (uint16_t)k;
	// RTP time advances by samples, not packets: k = 3 gives sequence 3 and timestamp 2880.
	hdr.ts = (uint32_t)(k * F);
	hdr.ssrc = ssrc;
	struct mbuf *mb = mbuf_alloc(p.size());
	ASSERT_TRUE(mb);
	(void)mbuf_write_mem(mb, p.data(), p.size());
	// Writing moved the position to the end; without the rewind the receiver would see no payload.
	mb->pos = 0;
	(void)aurecv_receive(rx, &hdr, mb, 0);
	mem_deref(mb);
}

struct Rx {
	struct aurecv *rx = nullptr;
	Rx(const struct aucodec *ac)
	{
		struct aurecv_prm prm = {RATE, 1, 20, 20, 160, 0, 0};
		EXPECT_EQ(aurecv_alloc(&rx, &prm), 0);
		// The engine is chosen while the decoder is set, so the hook has to be enabled around that
		// call only. An engine made here outlives the disable that follows.
		rxengine_enable(0, 0, 0, 7);
		EXPECT_EQ(aurecv_decoder_set(rx, ac, PT, nullptr), 0);
		rxengine_disable();
	}
	~Rx()
	{
		aurecv_deref(rx);
	}
};


TEST(RxEngine, CallThreadsPlayTheToneAndReadStatistics)
{
	const auto pk = tone_packets(100);
	Rx r(&opus_codec);
	ASSERT_TRUE(aurecv_engine(r.rx));

	std::atomic<bool> run{true};
	std::atomic<int> reads{0};
	std::thread rtp([&]() {
		auto next = std::chrono::steady_clock::now();
		for (int k = 0; k < (int)pk.size(); k++) {
			receive(r.rx, pk[k], k);
			// Stepping a fixed deadline keeps late wakeups from adding up: 100 packets of 20 ms
			// span the same 2 s as the player's 200 pulls of 10 ms.
			next += std::chrono::milliseconds(20);
			std::this_thread::sleep_until(next);
		}
	});
	std::thread core([&]() {
		struct NqStats st;
		while (run) {
			if (!rxengine_read_stats(r.rx, &st))
				reads++;
			std::this_thread::sleep_for(std::chrono::milliseconds(30));
		}
	});

	/* the player: 10 ms frames at the engine's rate */
	std::vector<int16_t> buf(480);
	int loud = 0;
	auto next = std::chrono::steady_clock::now();
	for (int i = 0; i < 200; i++) {
		struct auframe af;
		auframe_init(&af, AUFMT_S16LE, buf.data(), buf.size(), RATE, 1);
		aurecv_fill_frame(r.rx, &af);
		int peak = 0;
		for (int16_t s : buf)
			peak = std::max(peak, abs(s));
		// The tone peaks near 10000, so half of that tells a played frame from silence or a faded
		// one.
		loud += peak > 5000;
		next += std::chrono::milliseconds(10);
		std::this_thread::sleep_until(next);
	}
	// The statistics loop ends only on this flag, so it must be cleared before core is joined.
	run = false;
	rtp.join();
	core.join();

	EXPECT_GT(loud, 150);
	EXPECT_GT(reads.load(), 20);
	EXPECT_GT(aurecv_latency_ms(r.rx), 0u);

	struct NqStats st;
	ASSERT_EQ(rxengine_read_stats(r.rx, &st), 0);
	// 90 of the 100 packets, 86400 samples, are enough to pass.
	EXPECT_GE(st.samples_received, 90u * F);
}


TEST(RxEngine, NewSourceFlushesTheEngine)
{
	const auto pk = tone_packets(10);
	Rx r(&opus_codec);
	// Nothing pulls audio here, so the 200 ms sent stays buffered until the reset.
	for (int k = 0; k < 10; k++)
		receive(r.rx, pk[k], k);

	struct NqStats st;
	ASSERT_EQ(rxengine_read_stats(r.rx, &st), 0);
	EXPECT_GE(st.current_buffer_ms, 100u);

	aurecv_jbuf_reset(r.rx);
	ASSERT_EQ(rxengine_read_stats(r.rx, &st), 0);
	EXPECT_EQ(st.current_buffer_ms, 0u);
}


TEST(RxEngine, EnginePlaysInItsDecodersFormatFromTheStart)
{
	struct aucodec pcma = {LE_INIT, "8", "PCMA", 8000, 8000, 1, 1,
			       NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL};
	// Enabled just long enough to fetch the hook; the engines below are then made and freed
	// through it directly, with no receiver.
	rxengine_enable(0, 0, 0, -1);
	const struct RecvEngineHook *h = aurecv_engine_hook();
	rxengine_disable();
	ASSERT_TRUE(h && h->format);

	const struct {
		const struct aucodec *ac;
		uint32_t srate;
	} cases[] = {{&pcma, 8000}, {&opus_codec, 48000}};
	for (const auto &c : cases) {
		void *e = NULL;
		ASSERT_EQ(h->alloc(&e, c.ac, 8, h->arg), 0);
		uint32_t srate = 0;
		uint8_t ch = 0;
		ASSERT_EQ(h->format(e, &srate, &ch), 0);
		EXPECT_EQ(srate, c.srate);
		EXPECT_EQ(ch, 1);
		/* silence before the first packet, already in that format */
		int16_t buf[1920];
		size_t n = 1920;
		ASSERT_EQ(h->read(e, buf, &n, &srate, &ch), 0);
		EXPECT_EQ(srate, c.srate);
		// One read yields 10 ms: 80 samples at 8000 Hz, 480 at 48000.
		EXPECT_EQ(n, c.srate / 100);
		h->free(e);
	}
}


TEST(RxEngine, CodecWithoutDecoderKeepsTheReceiversPath)
{
	Rx r(&g722_codec);
	EXPECT_FALSE(aurecv_engine(r.rx));
	struct NqStats st;
	// Setting the decoder still succeeded in Rx; only the engine is absent, which the statistics
	// call reports as ENOENT.
	EXPECT_EQ(rxengine_read_stats(r.rx, &st), ENOENT);

	/* with the hook removed, a new decoder gets no engine either */
	Rx plain(&opus_codec);
	ASSERT_TRUE(aurecv_engine(plain.rx));
	// Rx has already disabled the hook, so setting the same codec again drops the engine it had.
	EXPECT_EQ(aurecv_decoder_set(plain.rx, &opus_codec, PT, nullptr), 0);
	EXPECT_FALSE(aurecv_engine(plain.rx));
}

} // namespace
