/**
 * @file rtp_fuzz.cpp  Fuzz target: datagrams into a running call's stream
 *
 * Two calls are established once, each with a far end of the fuzzer's own
 * (a plain RTP call and an SRTP call). The first byte of an input chooses
 * the call, RTP or RTCP port and the sender (the agreed far end or a third
 * address); the rest is sent as one datagram, which goes through the
 * stream's receive path: the source check, SRTP, RTP/RTCP parsing, the
 * jitter accounting and the decoder.
 *
 * By hand: build/bin/fuzz_rtp_stream -max_total_time=600 \
 *   build/fuzz-corpus/fuzz_rtp_stream sipmedia/fuzz/corpus-rtp_fuzz
 */
#include <re.h>
#include <stdlib.h>
#include <string.h>
#include "baresip.h"
#include "audio/audio.h"
#include "audio/stream.h"
#include "sip/call.h"
#include "fuzz/fuzz_ua.h"


static struct {
	struct call *call[2];        /* plain, SRTP */
	struct udp_sock *far[2];     /* the agreed far ends */
	struct udp_sock *third;      /* another address */
} rf;


static void udp_recv(const struct sa *src, struct mbuf *mb, void *arg)
{
	(void)src;
	(void)mb;
	(void)arg;
}


/* (Re-)establish call i; a call may end on its own (RTP time-out) */
static void establish(int i)
{
	struct sa media;

	if (rf.call[i] && call_state(rf.call[i]) == CALL_STATE_ESTABLISHED)
		return;

	if (udp_local_get(rf.far[i], &media) ||
	    fuzz_ua_establish(&rf.call[i], i == 1, &media))
		abort();
}


extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	struct sa a;
	(void)argc;
	(void)argv;

	if (fuzz_ua_init())
		abort();

	(void)sa_set_str(&a, "127.0.0.1", 0);
	for (int i = 0; i < 2; i++) {
		if (udp_listen(&rf.far[i], &a, udp_recv, NULL))
			abort();
		establish(i);
	}

	(void)sa_set_str(&a, "127.0.0.2", 0);
	if (udp_listen(&rf.third, &a, udp_recv, NULL))
		abort();

	return 0;
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const unsigned sel = size ? data[0] : 0;
	struct stream *s;
	struct mbuf *mb;
	struct sa dst;

	if (size < 2)
		return 0;

	establish(sel & 1);
	s = audio_strm(call_audio(rf.call[sel & 1]));
	if (!s)
		abort();
	dst = *((sel & 2) ? stream_local_rtcp(s) : stream_local(s));
	if (!sa_isset(&dst, SA_ALL))
		dst = *stream_local(s);
	(void)sa_set_str(&dst, "127.0.0.1", sa_port(&dst));

	mb = mbuf_alloc(size);
	if (!mb)
		return 0;
	(void)mbuf_write_mem(mb, data + 1, size - 1);
	mb->pos = 0;
	(void)udp_send((sel & 4) ? rf.third : rf.far[sel & 1], &dst, mb);
	mem_deref(mb);

	fuzz_ua_run(1);

	return 0;
}
