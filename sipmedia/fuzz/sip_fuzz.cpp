/**
 * @file sip_fuzz.cpp  Fuzz target: what a stranger can send to the SIP port
 *
 * The input is one to four datagrams separated by a NUL byte, sent to the
 * user agent in turn: SIP requests and responses, a new INVITE going
 * through the checks, the answer path (the call is answered at once) and,
 * for the later datagrams, requests in the call's dialog ("$TAG" in them
 * becomes the call's local tag). The first byte chooses the sender: the
 * accounts' server or a stranger. Every SDP body is also taken as an offer
 * and as an answer by a session of its own. After each input every call
 * is ended and released.
 *
 * By hand: build/bin/fuzz_sip_ua -max_total_time=600 \
 *   build/fuzz-corpus/fuzz_sip_ua sipmedia/fuzz/corpus-sip_fuzz
 */
#include <re.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "baresip.h"
#include "sip/call.h"
#include "sip/call_int.h"
#include "sip/sdp_check.h"
#include "fuzz/fuzz_ua.h"


enum {
	MSG_MAX = 4,
};


extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;

	if (fuzz_ua_init())
		abort();

	return 0;
}


/* An SDP body as an offer, and as the answer to an offer of ours */
static void sdp_both_ways(const std::string &body)
{
	struct sdp_session *sess = NULL;
	struct sdp_media *m = NULL;
	struct call_media neg;
	struct mbuf *mb, *offer = NULL;

	mb = mbuf_alloc(body.size() + 1);
	if (!mb)
		return;
	(void)mbuf_write_mem(mb, (const uint8_t *)body.data(), body.size());

	for (int answer = 0; answer < 2; answer++) {
		mb->pos = 0;
		(void)sdp_check_addresses(mb);
		if (call_sdp_alloc(&sess, &m, fuzz_ua_sip_addr(), 0, NULL, NULL))
			break;
		if (answer)
			(void)sdp_encode(&offer, sess, true);
		mb->pos = 0;
		if (!sdp_decode(sess, mb, !answer))
			(void)call_sdp_negotiated(m, &neg);
		offer = (struct mbuf *)mem_deref(offer);
		sess = (struct sdp_session *)mem_deref(sess);
	}

	mem_deref(mb);
}


static std::string with_tag(std::string text)
{
	const struct call *call = fuzz_ua_last_call();
	const char *tag = call ? call->ltag : NULL;
	size_t p;

	while (tag && (p = text.find("$TAG")) != std::string::npos)
		text.replace(p, 4, tag);

	return text;
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	enum fuzz_from from;
	size_t start = 1;
	unsigned n = 0;

	if (size < 2)
		return 0;

	from = data[0] & 1 ? FUZZ_FROM_STRANGER : FUZZ_FROM_SERVER;

	while (start < size && n < MSG_MAX) {
		const uint8_t *end = (const uint8_t *)memchr(data + start, 0,
							     size - start);
		size_t len = end ? (size_t)(end - (data + start))
			: size - start;
		std::string text = with_tag(std::string(
			(const char *)data + start, len));
		size_t body = text.find("\r\n\r\n");

		if (!text.empty())
			(void)fuzz_ua_send_sip(from, (const uint8_t *)text.data(),
					       text.size());
		if (body != std::string::npos)
			sdp_both_ways(text.substr(body + 4));

		start += len + 1;
		++n;
	}

	fuzz_ua_end_calls();
	return 0;
}
