/**
 * @file http_websock_test.cpp  WebSocket client: handshake values, frame
 * encoding and decoding, and a connection to a scripted server
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "http/websock.h"
#include "http_server_fixture.h"


// Checks the WebSocket client at three levels: handshake values, frames encoded to memory and fed
// to a decoder, and connections to a scripted server. Decoded frames are collected in Got through
// on_frame(), whichever side sent them. In the connection tests the server's responder answers the
// handshake inside the loop, while the client's handlers record what happened in Client. Some
// handlers also call re_cancel(), so a run_loop() ends at the awaited event or at its timeout, and
// the checks come after it.
TEST(WebSocket, AcceptValueOfTheKey)
{
	char out[WSC_ACCEPT_LEN + 1];
	char key[WSC_KEY_LEN + 1], key2[WSC_KEY_LEN + 1];

	ASSERT_EQ(0, wsc_accept_value(out, "dGhlIHNhbXBsZSBub25jZQ=="));
	EXPECT_STREQ("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", out);

	ASSERT_EQ(0, wsc_key_make(key));
	ASSERT_EQ(0, wsc_key_make(key2));
	// 16 bytes in base64 take 24 characters, padding included.
	EXPECT_EQ(24u, strlen(key));
	EXPECT_STRNE(key, key2);
}


namespace {

// Keeps opcode and payload in order of delivery; the payload is copied, so it can be checked after
// the callback has returned.
struct Got {
	std::vector<std::pair<int, std::string>> frames;
};

void on_frame(enum wsc_opcode op, const uint8_t *p, size_t n, void *arg)
{
	((Got *)arg)->frames.emplace_back(op, std::string((const char *)p, n));
}

// Without a mask the frame looks as a server sends it, with one as a client does. The 16 spare
// bytes cover the longest header: 2, plus 8 of extended length, plus 4 of mask.
std::string encode(enum wsc_opcode op, bool fin, const std::string &pl,
		   const uint8_t *mask = nullptr)
{
	struct mbuf *mb = mbuf_alloc(pl.size() + 16);
	EXPECT_EQ(0, wsc_frame_encode(mb, op, fin, (const uint8_t *)pl.data(),
				      pl.size(), mask));
	std::string out((const char *)mb->buf, mb->end);
	mem_deref(mb);
	return out;
}

// Cuts the bytes into pieces of step, or passes them whole when step is 0, and stops at the first
// error. Five bytes with step 2 arrive as 2, 2 and 1.
int feed(struct wsc_dec *d, const std::string &bytes, size_t step = 0)
{
	size_t i = 0;
	int err = 0;

	if (!step)
		step = bytes.size() ? bytes.size() : 1;
	while (i < bytes.size() && !err) {
		size_t n = std::min(step, bytes.size() - i);
		err = wsc_dec_feed(d, (const uint8_t *)bytes.data() + i, n);
		i += n;
	}
	return err;
}

}


TEST(WebSocket, FrameLengthsRoundTripByteByByte)
{
	const uint8_t mask[4] = {0x37, 0xfa, 0x21, 0x3d};
	// The sizes lie on both sides of each change of length form: 125/126 and 65535/65536.
	const size_t sizes[] = {0, 5, 125, 126, 65535, 65536, 70000};

	for (size_t n : sizes) {
		SCOPED_TRACE(n);
		std::string pl(n, 'x');
		// A varying payload shows a shifted mask or a lost piece, which equal bytes could hide.
		for (size_t i = 0; i < n; i++)
			pl[i] = (char)(i * 7);
		struct wsc_dec *d = nullptr;
		Got got;

		/* masked, as a client sends, into a server-side decoder */
		std::string f = encode(WSC_BINARY, true, pl, mask);
		// Up to 125 the length fits in the second byte; then 2 or 8 more bytes carry it. The mask
		// adds 4, so a payload of 126 gives 4 + 4 + 126 = 134 bytes.
		size_t hdr = n < 126 ? 2 : n <= 65535 ? 4 : 10;
		ASSERT_EQ(hdr + 4 + n, f.size());
		// The final bit 0x80 together with opcode 2, binary.
		EXPECT_EQ((char)0x82, f[0]);

		// The third argument selects the server side, which expects masked frames; the limit of 1
		// MiB is above the largest size here.
		ASSERT_EQ(0, wsc_dec_alloc(&d, 1 << 20, true, on_frame, &got));
		// Small frames arrive one byte at a time, so the header is split at every position.
		ASSERT_EQ(0, feed(d, f, n > 1000 ? 999 : 1));
		ASSERT_EQ(1u, got.frames.size());
		EXPECT_EQ(WSC_BINARY, got.frames[0].first);
		EXPECT_EQ(pl, got.frames[0].second);
		mem_deref(d);
	}
}


TEST(WebSocket, FragmentsJoinAroundControlFrames)
{
	struct wsc_dec *d = nullptr;
	Got got;

	ASSERT_EQ(0, wsc_dec_alloc(&d, 100, false, on_frame, &got));
	// The ping comes in the middle of the text message. It is delivered at once, while the text
	// waits for its final fragment, so the ping is first in the results.
	std::string s = encode(WSC_TEXT, false, "Hel") +
		encode(WSC_PING, true, "p") +
		encode(WSC_CONT, false, "lo ") +
		encode(WSC_CONT, true, "world") +
		encode(WSC_CLOSE, true, std::string("\x03\xe8", 2));
	// Pieces of 3 bytes do not follow the frame borders, so one call can end a frame and begin the
	// next.
	ASSERT_EQ(0, feed(d, s, 3));

	ASSERT_EQ(3u, got.frames.size());
	EXPECT_EQ(WSC_PING, got.frames[0].first);
	EXPECT_EQ(WSC_TEXT, got.frames[1].first);
	EXPECT_EQ("Hello world", got.frames[1].second);
	EXPECT_EQ(WSC_CLOSE, got.frames[2].first);
	mem_deref(d);
}


TEST(WebSocket, StrayContinuationsPassWhenAsked)
{
	struct wsc_dec *d = nullptr;
	Got got;

	/* a final one on its own, then one that a later one completes, with
	   an ordinary message between: each is a message of its own */
	ASSERT_EQ(0, wsc_dec_alloc(&d, 100, false, on_frame, &got));
	// Without this a continuation that opens a message is EPROTO, as the "continuation first" row
	// of ProtocolErrorsTable expects.
	wsc_dec_pass_stray(d, true);
	std::string s = encode(WSC_CONT, true, "{\"a\":1}") +
		encode(WSC_TEXT, true, "t") +
		encode(WSC_CONT, false, "ab") +
		encode(WSC_PING, true, "p") +
		encode(WSC_CONT, true, "cd");
	ASSERT_EQ(0, feed(d, s, 2));

	// Five frames give four messages: "ab" is held until "cd" completes it, and the ping between
	// them is delivered first.
	ASSERT_EQ(4u, got.frames.size());
	EXPECT_EQ(WSC_CONT, got.frames[0].first);
	EXPECT_EQ("{\"a\":1}", got.frames[0].second);
	EXPECT_EQ(WSC_TEXT, got.frames[1].first);
	EXPECT_EQ(WSC_PING, got.frames[2].first);
	EXPECT_EQ(WSC_CONT, got.frames[3].first);
	EXPECT_EQ("abcd", got.frames[3].second);

	/* still within the limit, and a message inside another still breaks
	   the protocol */
	EXPECT_EQ(EFBIG, feed(d, encode(WSC_CONT, true, std::string(101,
								    'x'))));
	mem_deref(d);
	d = nullptr;
	// A new decoder, because the one before has already stopped with an error.
	ASSERT_EQ(0, wsc_dec_alloc(&d, 100, false, on_frame, &got));
	wsc_dec_pass_stray(d, true);
	EXPECT_EQ(EPROTO, feed(d, encode(WSC_CONT, false, "a") +
			       encode(WSC_TEXT, true, "b")));
	mem_deref(d);
}


TEST(WebSocket, ProtocolErrorsTable)
{
	const uint8_t mask[4] = {1, 2, 3, 4};
	// Raw rows give the string length explicitly, since a literal would otherwise end at its first
	// zero byte. In the first row 0xc1 is the final bit, a reserved bit and the text opcode. The
	// long control frame declares 126 bytes, one above the 125 allowed. The two fragments of 60
	// are each within the limit of 100, but their sum of 120 is not.
	struct row {
		const char *name;
		std::string bytes;
		int err;
	} rows[] = {
		{"reserved bit", std::string("\xc1\x01x", 3), EPROTO},
		{"masked from the server", encode(WSC_TEXT, true, "x", mask),
		 EPROTO},
		{"long control frame", std::string("\x89\x7e\x00\x7e", 4) +
		 std::string(126, 'x'), EPROTO},
		{"fragmented control", std::string("\x09\x00", 2), EPROTO},
		{"continuation first", encode(WSC_CONT, true, "x"), EPROTO},
		{"message inside a message", encode(WSC_TEXT, false, "a") +
		 encode(WSC_TEXT, true, "b"), EPROTO},
		{"unknown opcode", std::string("\x83\x00", 2), EPROTO},
		{"64-bit length with top bit", std::string("\x82\x7f\x80\0\0\0"
		 "\0\0\0\0", 10), EPROTO},
		{"over the limit", encode(WSC_BINARY, true, std::string(101, 'x')),
		 EFBIG},
		{"fragments over the limit", encode(WSC_TEXT, false,
		 std::string(60, 'x')) + encode(WSC_CONT, true,
		 std::string(60, 'x')), EFBIG},
	};

	// Each row gets its own decoder, so an error or a half-read message cannot carry over to the
	// next.
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		struct wsc_dec *d = nullptr;
		Got got;

		ASSERT_EQ(0, wsc_dec_alloc(&d, 100, false, on_frame, &got));
		EXPECT_EQ(r.err, feed(d, r.bytes));
		mem_deref(d);
	}

	/* what a client never sends */
	struct mbuf *mb = mbuf_alloc(256);
	// One byte more than a control frame may hold.
	std::string big(126, 'x');
	EXPECT_EQ(EINVAL, wsc_frame_encode(mb, WSC_PING, true,
					   (const uint8_t *)big.data(),
					   big.size(), mask));
	// A control frame may not be fragmented, so a close without the final bit is refused.
	EXPECT_EQ(EINVAL, wsc_frame_encode(mb, WSC_CLOSE, false, NULL, 0,
					   mask));
	mem_deref(mb);
}


namespace {

// Builds the answer from the key in the request, so the accept value matches what the client
// expects.
std::string handshake_ok(const std::string &req)
{
	size_t p = req.find("Sec-WebSocket-Key: ");
	char acc[WSC_ACCEPT_LEN + 1] = "";

	if (p != std::string::npos) {
		// 19 is the length of the header name with its colon and space, 24 that of the key.
		std::string key = req.substr(p + 19, 24);
		wsc_accept_value(acc, key.c_str());
	}

	/* a text frame rides right behind the answer */
	return std::string("HTTP/1.1 101 Switching Protocols\r\n"
			   "Upgrade: websocket\r\nConnection: Upgrade\r\n"
			   "Sec-WebSocket-Accept: ") + acc + "\r\n\r\n"
		+ encode(WSC_TEXT, true, "hello");
}

// The accept value is the one for the fixed key in AcceptValueOfTheKey, so it does not fit the key
// this client made.
std::string handshake_bad(const std::string &req)
{
	(void)req;
	return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
		"Connection: Upgrade\r\nSec-WebSocket-Accept: "
		"s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
}

struct Client {
	bool opened = false;
	std::vector<std::string> msgs;
	bool closed = false;
	// Starts at -1 so that a close reported with 0 differs from no close at all.
	int err = -1;
	uint16_t code = 0;
	struct wsc *ws = nullptr;
};

void c_open(void *arg)
{
	((Client *)arg)->opened = true;
}

void c_recv(enum wsc_opcode op, const uint8_t *p, size_t n, void *arg)
{
	Client *c = (Client *)arg;

	c->msgs.emplace_back((const char *)p, n);
	// Only the first message is answered. c->ws is already set, because messages arrive in the
	// loop, after wsc_connect() has returned.
	if (c->msgs.size() == 1) {
		/* answer over the socket */
		(void)wsc_send(c->ws, WSC_TEXT, (const uint8_t *)"hi", 2);
	}
	re_cancel();
}

void c_close(int err, uint16_t code, void *arg)
{
	Client *c = (Client *)arg;

	c->closed = true;
	c->err = err;
	c->code = code;
	re_cancel();
}

}


TEST(WebSocket, ConnectionOverVerifiedTls)
{
	ASSERT_EQ(0, libre_init());
	{
		const TestCerts &certs = test_certs();
		ScriptServer srv;
		struct httpc *cli = nullptr;
		Client c;

		ASSERT_EQ(0, srv.start(certs.ip_pem.c_str()));
		// Can be set after start(), since no request is read before the loop runs.
		srv.responder = handshake_ok;
		ASSERT_EQ(0, httpc_alloc(&cli, NULL));
		ASSERT_EQ(0, httpc_set_ca(cli, certs.ca.c_str()));

		std::string url = "wss://127.0.0.1:" +
			std::to_string(srv.port()) + "/v1/messaging?x=1";
		ASSERT_EQ(0, wsc_connect(&c.ws, cli, url.c_str(),
					 "Authorization: Bearer t\r\n", c_open,
					 c_recv, c_close, &c));
		// Ends early when "hello" arrives, because c_recv() cancels the loop.
		run_loop(5000);

		EXPECT_TRUE(c.opened);
		ASSERT_EQ(1u, c.msgs.size());
		EXPECT_EQ("hello", c.msgs[0]);
		// Position 0 means the request begins with this line, path and query included.
		EXPECT_EQ(0u, srv.request.find("GET /v1/messaging?x=1 HTTP/1.1\r\n"));
		EXPECT_NE(std::string::npos,
			  srv.request.find("Sec-WebSocket-Version: 13\r\n"));
		EXPECT_NE(std::string::npos,
			  srv.request.find("Authorization: Bearer t\r\n"));

		/* the client's answer arrives masked; the server closes */
		run_loop(300);
		struct wsc_dec *d = nullptr;
		Got got;
		// Server side again: the bytes in srv.more came from the client and are masked.
		ASSERT_EQ(0, wsc_dec_alloc(&d, 100, true, on_frame, &got));
		EXPECT_EQ(0, feed(d, srv.more));
		ASSERT_EQ(1u, got.frames.size());
		EXPECT_EQ("hi", got.frames[0].second);
		mem_deref(d);

		// The payload is the status code in network order: 0x03e9 is 1001, which c_close()
		// receives as code.
		srv.send_raw(encode(WSC_CLOSE, true, std::string("\x03\xe9", 2)));
		run_loop(5000);
		EXPECT_TRUE(c.closed);
		EXPECT_EQ(0, c.err);
		EXPECT_EQ(1001, c.code);

		mem_deref(c.ws);
		mem_deref(cli);
		srv.stop();
	}
	{
		ScriptServer srv;
		struct httpc *cli = nullptr;
		Client c;

		/* an answer that does not prove the server read our key */
		ASSERT_EQ(0, srv.start());
		srv.responder = handshake_bad;
		ASSERT_EQ(0, httpc_alloc(&cli, NULL));
		std::string url = "ws://127.0.0.1:" +
			std::to_string(srv.port()) + "/";
		ASSERT_EQ(0, wsc_connect(&c.ws, cli, url.c_str(), NULL,
					 c_open, c_recv, c_close, &c));
		// The refused handshake ends the loop through c_close(), without c_open() having run.
		run_loop(5000);
		EXPECT_FALSE(c.opened);
		EXPECT_TRUE(c.closed);
		EXPECT_EQ(EPROTO, c.err);

		EXPECT_EQ(EACCES, wsc_connect(&c.ws, cli, "ws://192.0.2.1/",
					      NULL, c_open, c_recv, c_close,
					      &c));
		mem_deref(c.ws);
		mem_deref(cli);
		srv.stop();
	}
	libre_close();
}


namespace {

struct Shut {
	int calls = 0;
};

// Counts the calls, so that a second report would show, and ends the loop that waits for it.
void on_shutdown(void *arg)
{
	++((Shut *)arg)->calls;
	re_cancel();
}

void g_open(void *arg)
{
	((Client *)arg)->opened = true;
}

// Unlike c_recv() it neither answers nor cancels the loop, so run_loop() keeps going and pings can
// gather.
void g_recv(enum wsc_opcode op, const uint8_t *p, size_t n, void *arg)
{
	(void)op;
	((Client *)arg)->msgs.emplace_back((const char *)p, n);
}

/* The client's frames the server received, decoded */
std::vector<std::pair<int, std::string>> client_frames(const std::string &b)
{
	// Every call starts a new decoder, so the bytes must begin at a frame border.
	struct wsc_dec *d = nullptr;
	Got got;

	EXPECT_EQ(0, wsc_dec_alloc(&d, 1 << 20, true, on_frame, &got));
	EXPECT_EQ(0, feed(d, b));
	mem_deref(d);
	return got.frames;
}

}


TEST(WebSocket, ClientPingsLingersOnCloseAndReportsShutdown)
{
	ASSERT_EQ(0, libre_init());
	{
		ScriptServer srv;
		struct httpc *cli = nullptr;
		struct wscli *wc = nullptr;
		Client c;
		Shut shut;

		ASSERT_EQ(0, srv.start());
		srv.responder = handshake_ok;
		ASSERT_EQ(0, httpc_alloc(&cli, NULL));
		// 40 is the ping interval in ms.
		ASSERT_EQ(0, wscli_alloc(&wc, cli, 40, 0, on_shutdown, &shut));

		std::string url = "ws://127.0.0.1:" +
			std::to_string(srv.port()) + "/";
		ASSERT_EQ(0, wscli_connect(&c.ws, wc, url.c_str(), NULL,
					   g_open, g_recv, c_close, &c));
		// 230 ms hold five full intervals of 40 ms; the bounds of 3 and 6 below leave room for the
		// handshake and timer drift.
		run_loop(230);
		ASSERT_TRUE(c.opened);
		ASSERT_EQ(1u, c.msgs.size());

		/* pings every 40 ms while open */
		auto frames = client_frames(srv.more);
		size_t pings = 0;
		for (auto &f : frames)
			pings += f.first == WSC_PING;
		EXPECT_GE(pings, 3u);
		EXPECT_LE(pings, 6u);

		/* freed while open: a close 1001 goes out and the connection
		   waits for the server's answer without calling handlers */
		srv.more.clear();
		// srv.more was emptied first, so the frames decoded next are those sent from here on.
		mem_deref(c.ws);
		c.ws = nullptr;
		// The test's reference is gone, yet wc still counts the connection while it waits for the
		// server's close.
		EXPECT_EQ(1u, wscli_count(wc));
		run_loop(50);
		frames = client_frames(srv.more);
		ASSERT_FALSE(frames.empty());
		// The last frame is checked, as a ping may have gone out before the close.
		EXPECT_EQ(WSC_CLOSE, frames.back().first);
		EXPECT_EQ(std::string("\x03\xe9", 2), frames.back().second);

		wscli_shutdown(wc);
		// The handler has to wait, because one connection is still lingering.
		EXPECT_EQ(0, shut.calls);
		// After the shutdown has begun, no new connection is taken.
		EXPECT_EQ(EALREADY, wscli_connect(&c.ws, wc, url.c_str(), NULL,
						  g_open, g_recv, c_close, &c));

		srv.send_raw(encode(WSC_CLOSE, true,
				    std::string("\x03\xe8", 2)));
		// The server's close ends the lingering connection, the last one, and on_shutdown() then
		// cancels the loop.
		run_loop(2000);
		EXPECT_EQ(1, shut.calls);
		EXPECT_EQ(0u, wscli_count(wc));
		// Freeing c.ws ended its callbacks, so the later close is not reported to the Client.
		EXPECT_FALSE(c.closed);

		mem_deref(wc);
		mem_deref(cli);
		srv.stop();
	}
	{
		/* no connection: the handler runs at once */
		struct httpc *cli = nullptr;
		struct wscli *wc = nullptr;
		Shut shut;

		ASSERT_EQ(0, httpc_alloc(&cli, NULL));
		ASSERT_EQ(0, wscli_alloc(&wc, cli, 0, 0, on_shutdown, &shut));
		wscli_shutdown(wc);
		wscli_shutdown(wc);
		// The second shutdown does not call the handler again, and no loop was needed for the
		// first.
		EXPECT_EQ(1, shut.calls);
		mem_deref(wc);
		mem_deref(cli);
	}
	libre_close();
}
