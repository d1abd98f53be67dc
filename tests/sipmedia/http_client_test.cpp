/**
 * @file http_client_test.cpp  HTTP client: framing, limits, timeouts and
 * TLS verification against a scripted server on 127.0.0.1
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <string>
#include <openssl/ssl.h>
#include "baresip.h"
#include "http/httpc.h"
#include "http_server_fixture.h"


namespace {

// What on_resp saw, copied so that it outlives the response. An err of -1 means that neither the
// handler nor get has set a result, and calls shows a handler that ran more than once.
struct Result {
	bool called = false;
	int calls = 0;
	int err = -1;
	uint16_t scode = 0;
	std::string body;
	std::string etag;
};

// Response handler shared by the tests; arg is the Result to fill. A failed request may come
// without a response, and the status, body and etag then keep their defaults.
void on_resp(int err, const struct httpc_resp *resp, void *arg)
{
	Result *r = (Result *)arg;
	struct pl v;

	r->called = true;
	++r->calls;
	r->err = err;
	if (resp) {
		r->scode = resp->scode;
		if (resp->body)
			r->body.assign((const char *)resp->body->buf,
				       resp->body->end);
		// The value is a pointer and a length without a terminating zero, hence the assign with
		// both.
		if (httpc_resp_header(resp, "etag", &v))
			r->etag.assign(v.p, v.l);
	}
	// Ends run_loop as soon as the answer is there, so its time is just an upper bound.
	re_cancel();
}

// Fixture with one client and one scripted server. A test starts the server itself, since some
// want TLS, and keeps its request in req, which TearDown releases.
class HttpClient : public ::testing::Test {
protected:
	struct httpc *cli = nullptr;
	struct httpc_req *req = nullptr;
	ScriptServer srv;

	void SetUp() override
	{
		ASSERT_EQ(0, libre_init());
		ASSERT_EQ(0, httpc_alloc(&cli, NULL));
		httpc_set_timeouts(cli, 2000, 2000);
	}

	void TearDown() override
	{
		// The request goes before its client, and the server and the library after both. Releasing
		// a null req is allowed.
		mem_deref(req);
		mem_deref(cli);
		srv.stop();
		libre_close();
	}

	// Takes the port from the running server, so srv must have been started before.
	std::string url(const char *scheme, const char *host = "127.0.0.1",
			const char *path = "/v1/config")
	{
		return std::string(scheme) + "://" + host + ":" +
			std::to_string(srv.port()) + path;
	}

	// Runs one GET to its end. An error returned at once and one given to the handler both land in
	// err; calls tells them apart, being 0 for the first.
	Result get(const std::string &u, const char *headers = nullptr)
	{
		Result r;

		int err = httpc_request(&req, cli, "GET", u.c_str(), headers,
					NULL, 0, on_resp, &r);
		if (err) {
			r.err = err;
			return r;
		}
		run_loop(5000);
		return r;
	}
};

}


TEST_F(HttpClient, PlainGetSendsHostAndReadsLengthBody)
{
	ASSERT_EQ(0, srv.start());
	srv.reply = "HTTP/1.1 200 OK\r\nETag: \"r42\"\r\n"
		"Content-Length: 5\r\n\r\nhello";

	Result r = get(url("http"), "Accept: application/json\r\n");

	EXPECT_EQ(0, r.err);
	EXPECT_EQ(200, r.scode);
	EXPECT_EQ("hello", r.body);
	EXPECT_EQ("\"r42\"", r.etag);
	EXPECT_EQ(1, r.calls);
	// Position 0: the request line must be the very first bytes sent.
	EXPECT_EQ(0u, srv.request.find("GET /v1/config HTTP/1.1\r\n"));
	EXPECT_NE(std::string::npos, srv.request.find(
		  "\r\nHost: 127.0.0.1:" + std::to_string(srv.port()) + "\r\n"));
	// The caller's header comes last here, directly followed by the empty line that ends the head.
	EXPECT_NE(std::string::npos,
		  srv.request.find("\r\nAccept: application/json\r\n\r\n"));
}


/* Each row: the server's bytes, the client's body limit and what the
   handler must see */
TEST_F(HttpClient, ResponseFramingTable)
{
	// A row with an error is checked for err and the number of calls alone; its scode and body are
	// fillers.
	struct row {
		const char *name;
		std::string reply;
		// 0 stands for the default, HTTPC_BODY_MAX. With a limit of 10, a declared length of 11 is
		// too much, and so are two chunks of 6, which pass it only with the second.
		size_t body_max;
		int err;
		uint16_t scode;
		const char *body;
	} rows[] = {
		{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked"
		 "\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n", 0, 0, 200,
		 "abcde"},
		{"until close", "HTTP/1.1 200 OK\r\n\r\nall of it", 0, 0, 200,
		 "all of it"},
		{"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 "
		 "Created\r\nContent-Length: 2\r\n\r\n{}", 0, 0, 201, "{}"},
		{"no body on 304", "HTTP/1.1 304 Not Modified\r\nETag: x\r\n"
		 "\r\n", 0, 0, 304, ""},
		{"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok",
		 0, 0, 200, "ok"},
		{"declared over the limit", "HTTP/1.1 200 OK\r\n"
		 "Content-Length: 11\r\n\r\n0123456789A", 10, EFBIG, 0, ""},
		{"chunks over the limit", "HTTP/1.1 200 OK\r\n"
		 "Transfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n6\r\n"
		 "6789AB\r\n0\r\n\r\n", 10, EFBIG, 0, ""},
		{"until close over the limit", "HTTP/1.1 200 OK\r\n\r\n"
		 "0123456789A", 10, EFBIG, 0, ""},
		{"truncated body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n"
		 "\r\n{\"a\":", 0, EBADMSG, 0, ""},
		{"truncated head", "HTTP/1.1 200 OK\r\nContent-Len", 0,
		 EBADMSG, 0, ""},
		{"not http", "SSH-2.0-OpenSSH\r\n\r\n", 0, EBADMSG, 0, ""},
		{"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
		 0, EBADMSG, 0, ""},
		{"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
		 "chunked\r\n\r\nzz\r\n", 0, EBADMSG, 0, ""},
		{"huge headers", "HTTP/1.1 200 OK\r\nX-Big: " +
		 std::string(70000, 'a') + "\r\n\r\n", 0, EOVERFLOW, 0, ""},
	};

	ASSERT_EQ(0, srv.start());

	for (const auto &rw : rows) {
		SCOPED_TRACE(rw.name);
		srv.reply = rw.reply;
		// Set for every row, since the client is shared and would otherwise keep the limit of the
		// row before.
		httpc_set_body_max(cli, rw.body_max ? rw.body_max
				   : (size_t)HTTPC_BODY_MAX);

		Result r = get(url("http"));
		// The next httpc_request overwrites req, so this one has to be released first.
		req = (struct httpc_req *)mem_deref(req);

		EXPECT_EQ(rw.err, r.err);
		// Also for the broken replies: an error is reported through the handler, exactly once.
		EXPECT_EQ(1, r.calls);
		if (rw.err == 0) {
			EXPECT_EQ(rw.scode, r.scode);
			EXPECT_EQ(rw.body, r.body);
		}
	}
}


TEST_F(HttpClient, SilentServerTimesOut)
{
	ASSERT_EQ(0, srv.start());
	srv.never_reply = true;
	// The second value limits the wait for the reply. 200 ms keeps the test short, and run_loop's
	// 5000 ms leaves ample room for the time-out to be reported.
	httpc_set_timeouts(cli, 1000, 200);

	Result r = get(url("http"));

	EXPECT_EQ(ETIMEDOUT, r.err);
	EXPECT_EQ(1, r.calls);
}


TEST_F(HttpClient, SlowReplyWithinTheLimitArrives)
{
	ASSERT_EQ(0, srv.start());
	srv.reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
	// 100 ms of delay against a limit of 400 ms: a slow reply is not yet a silent server.
	srv.delay_ms = 100;
	httpc_set_timeouts(cli, 1000, 400);

	Result r = get(url("http"));

	EXPECT_EQ(0, r.err);
	EXPECT_EQ(200, r.scode);
}


TEST_F(HttpClient, ClosedPortIsRefused)
{
	ASSERT_EQ(0, srv.start());
	// Built while the server runs, because its port is needed; after the stop nothing listens
	// there.
	std::string u = url("http");
	srv.stop();

	Result r = get(u);

	EXPECT_EQ(ECONNREFUSED, r.err);
}


TEST_F(HttpClient, PlainHttpOnlyToLoopback)
{
	Result r;

	// Refused in the call itself, before any connection: the handler stays uncalled and req null.
	EXPECT_EQ(EACCES, httpc_request(&req, cli, "GET",
					"http://192.0.2.1/x", NULL, NULL, 0,
					on_resp, &r));
	// Another address of the loopback network is refused as well.
	EXPECT_EQ(EACCES, httpc_request(&req, cli, "GET",
					"http://127.0.0.2:80/x", NULL, NULL, 0,
					on_resp, &r));
	// An unknown scheme is a malformed request, EINVAL, and not a forbidden one, EACCES.
	EXPECT_EQ(EINVAL, httpc_request(&req, cli, "GET",
					"ftp://127.0.0.1/x", NULL, NULL, 0,
					on_resp, &r));
	EXPECT_FALSE(r.called);
	EXPECT_EQ(nullptr, req);
}


TEST_F(HttpClient, AbortedRequestNeverCallsBack)
{
	Result r;

	ASSERT_EQ(0, srv.start());
	srv.never_reply = true;
	ASSERT_EQ(0, httpc_request(&req, cli, "GET", url("http").c_str(),
				   NULL, NULL, 0, on_resp, &r));
	// Releasing the request is the way to abort it. The loop then runs on for 300 ms, so that a
	// late callback would be seen in r.
	req = (struct httpc_req *)mem_deref(req);
	run_loop(300);

	EXPECT_FALSE(r.called);
}


TEST_F(HttpClient, BodyIntoFileAppearsOnlyWhenWhole)
{
	const std::string dir = test_certs().dir;
	const std::string good = dir + "/body-good.bin";
	const std::string bad = dir + "/body-bad.bin";
	struct stat st;
	Result r1, r2;

	ASSERT_EQ(0, srv.start());
	httpc_set_body_max(cli, 4);   /* files are not held to the limit */
	srv.reply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
	ASSERT_EQ(0, httpc_request(&req, cli, "GET", url("http").c_str(),
				   NULL, NULL, 0, on_resp, &r1));
	// Set between the request and the loop: the reply is handled only once the loop runs, so the
	// file is in place before the first byte of the body.
	ASSERT_EQ(0, httpc_req_set_file(req, good.c_str()));
	run_loop(5000);
	req = (struct httpc_req *)mem_deref(req);
	EXPECT_EQ(0, r1.err);
	ASSERT_EQ(0, stat(good.c_str(), &st));
	// All 10 bytes are there although the body limit is 4.
	EXPECT_EQ(10, st.st_size);

	// Declares 10 bytes and sends 5, then ends.
	srv.reply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234";
	ASSERT_EQ(0, httpc_request(&req, cli, "GET", url("http").c_str(),
				   NULL, NULL, 0, on_resp, &r2));
	ASSERT_EQ(0, httpc_req_set_file(req, bad.c_str()));
	run_loop(5000);
	EXPECT_EQ(EBADMSG, r2.err);
	// Neither the file nor the .part file beside it may be left after a truncated body.
	EXPECT_NE(0, stat(bad.c_str(), &st));
	EXPECT_NE(0, stat((bad + ".part").c_str(), &st));
}


/* A file takes only a success, and only up to its own limit */
TEST_F(HttpClient, BodyIntoFileErrorsStayInMemoryAndTheFileIsCapped)
{
	const std::string dir = test_certs().dir;
	const std::string path = dir + "/body-capped.bin";
	struct stat st;
	Result r1, r2, r3;

	ASSERT_EQ(0, srv.start());
	(void)unlink(path.c_str());
	srv.reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 7\r\n\r\n{\"e\":1}";
	ASSERT_EQ(0, httpc_request(&req, cli, "GET", url("http").c_str(),
				   NULL, NULL, 0, on_resp, &r1));
	ASSERT_EQ(0, httpc_req_set_file(req, path.c_str()));
	run_loop(5000);
	req = (struct httpc_req *)mem_deref(req);
	// A 404 is a complete answer and so no error of the client; the caller has to look at scode.
	EXPECT_EQ(0, r1.err);
	EXPECT_EQ(404, r1.scode);
	// The body of the error is given to the handler although a file was set, and no file is made
	// for it.
	EXPECT_EQ("{\"e\":1}", r1.body);
	EXPECT_NE(0, stat(path.c_str(), &st));
	EXPECT_NE(0, stat((path + ".part").c_str(), &st));

	/* over the limit by its length, and streamed without one */
	srv.reply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789";
	ASSERT_EQ(0, httpc_request(&req, cli, "GET", url("http").c_str(),
				   NULL, NULL, 0, on_resp, &r2));
	ASSERT_EQ(0, httpc_req_set_file(req, path.c_str()));
	// One byte less than the reply's 10, so its Content-Length alone is over the limit.
	ASSERT_EQ(0, httpc_req_set_file_max(req, 9));
	run_loop(5000);
	req = (struct httpc_req *)mem_deref(req);
	EXPECT_EQ(EFBIG, r2.err);

	// No length is declared here, so the limit can only be noticed by counting the bytes as they
	// arrive.
	srv.reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n0123456789";
	ASSERT_EQ(0, httpc_request(&req, cli, "GET", url("http").c_str(),
				   NULL, NULL, 0, on_resp, &r3));
	ASSERT_EQ(0, httpc_req_set_file(req, path.c_str()));
	ASSERT_EQ(0, httpc_req_set_file_max(req, 9));
	run_loop(5000);
	EXPECT_EQ(EFBIG, r3.err);
	EXPECT_NE(0, stat(path.c_str(), &st));
	EXPECT_NE(0, stat((path + ".part").c_str(), &st));
}


/* TLS: the chain must lead to our CA and the certificate must name the
   host of the URL */
TEST_F(HttpClient, TlsVerificationTable)
{
	const TestCerts &c = test_certs();
	// One handshake: the certificate the server shows, the CA the client trusts and the host in
	// the URL. Apart from the two good rows, each has one thing that does not fit.
	struct row {
		const char *name;
		std::string server_pem;
		std::string client_ca;   /* empty: none loaded */
		const char *host;
		bool ok;
	} rows[] = {
		{"right CA, address", c.ip_pem, c.ca, "127.0.0.1", true},
		{"right CA, name", c.ip_pem, c.ca, "localhost", true},
		{"certificate for another host", c.other_pem, c.ca,
		 "127.0.0.1", false},
		{"another CA", c.self_pem, c.ca, "127.0.0.1", false},
		{"client trusts another CA", c.ip_pem, c.other_ca,
		 "127.0.0.1", false},
		{"no CA file", c.ip_pem, "", "127.0.0.1", false},
	};

	for (const auto &rw : rows) {
		SCOPED_TRACE(rw.name);
		// A client and a server of its own for each row, so that no CA or connection is carried
		// over from the row before.
		struct httpc *tc = nullptr;
		ScriptServer s;
		Result r;

		ASSERT_EQ(0, s.start(rw.server_pem.c_str()));
		s.reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
		ASSERT_EQ(0, httpc_alloc(&tc, NULL));
		httpc_set_timeouts(tc, 2000, 2000);
		// Skipped for the row without a CA: the client must then refuse the server, not go on
		// unverified.
		if (!rw.client_ca.empty()) {
			ASSERT_EQ(0, httpc_set_ca(tc, rw.client_ca.c_str()));
		}

		std::string u = std::string("https://") + rw.host + ":" +
			std::to_string(s.port()) + "/v1/config";
		ASSERT_EQ(0, httpc_request(&req, tc, "GET", u.c_str(), NULL,
					   NULL, 0, on_resp, &r));
		run_loop(5000);
		req = (struct httpc_req *)mem_deref(req);

		// A failed verification is reported through the handler too, since the request itself was
		// accepted above.
		EXPECT_EQ(1, r.calls);
		if (rw.ok) {
			EXPECT_EQ(0, r.err);
			EXPECT_EQ("ok", r.body);
		}
		else {
			EXPECT_NE(0, r.err);
			/* nothing of the request reached the server */
			EXPECT_EQ(std::string::npos, s.request.find("GET"));
		}

		mem_deref(tc);
		s.stop();
	}
}


TEST(HttpUrl, DecodeTable)
{
	// The fields after err are compared only when err is 0. A missing port becomes 443 for https,
	// a missing path becomes "/", and a fragment is dropped. Port 65536 is refused, as it would be
	// 0 in 16 bits.
	struct row {
		const char *text;
		int err;
		bool secure;
		const char *host;
		uint16_t port;
		const char *path;
	} rows[] = {
		{"https://prov.example.com/sf/v1/config", 0, true,
		 "prov.example.com", 443, "/sf/v1/config"},
		{"http://127.0.0.1:8080", 0, false, "127.0.0.1", 8080, "/"},
		{"HTTPS://[::1]:9/a?b=c#frag", 0, true, "::1", 9, "/a?b=c"},
		{"https://h/x#", 0, true, "h", 443, "/x"},
		{"https://user:pw@h/", EINVAL, false, "", 0, ""},
		{"https://h:0/", EINVAL, false, "", 0, ""},
		{"https://h:65536/", EINVAL, false, "", 0, ""},
		{"https://h:/", EINVAL, false, "", 0, ""},
		{"https:///x", EINVAL, false, "", 0, ""},
		{"https://h/a b", EINVAL, false, "", 0, ""},
		{"https://h/a\r\nX: y", EINVAL, false, "", 0, ""},
		{"https://h?q", EINVAL, false, "", 0, ""},
		{"file:///etc/passwd", EINVAL, false, "", 0, ""},
	};

	for (const auto &rw : rows) {
		SCOPED_TRACE(rw.text);
		struct httpc_url u;

		ASSERT_EQ(rw.err, httpc_url_decode(&u, rw.text, false));
		if (rw.err)
			continue;
		EXPECT_EQ(rw.secure, u.secure);
		EXPECT_STREQ(rw.host, u.host);
		EXPECT_EQ(rw.port, u.port);
		// The path is a pointer and a length, so both sides are compared as strings of known
		// length.
		EXPECT_EQ(std::string(rw.path), std::string(u.path.p,
							    u.path.l));
	}

	// The name is matched without regard to case, but as a whole: a longer name that begins with
	// localhost is not loopback.
	EXPECT_TRUE(httpc_host_loopback("LOCALHOST"));
	EXPECT_TRUE(httpc_host_loopback("::1"));
	EXPECT_FALSE(httpc_host_loopback("127.0.0.2"));
	EXPECT_FALSE(httpc_host_loopback("localhost.example"));
}


/* A server that says close_notify and waits for ours before it closes
   TCP: a body without length ends there, not at the receive timeout */
TEST_F(HttpClient, TlsCloseNotifyEndsABodyWithoutLength)
{
	const TestCerts &c = test_certs();
	Result r;

	ASSERT_EQ(0, srv.start(c.ip_pem.c_str()));
	srv.reply = "HTTP/1.1 200 OK\r\n\r\nuntil the end";
	// The TLS session is ended but the TCP connection stays open, so the end of the body has to be
	// taken from close_notify.
	srv.tls_close_only = true;
	ASSERT_EQ(0, httpc_set_ca(cli, c.ca.c_str()));
	// The receive timeout of 3000 ms lies above the 2500 ms checked at the end, so a body ended by
	// the timeout would fail the test.
	httpc_set_timeouts(cli, 2000, 3000);

	const uint64_t t0 = tmr_jiffies();
	ASSERT_EQ(0, httpc_request(&req, cli, "GET", url("https").c_str(),
				   NULL, NULL, 0, on_resp, &r));
	run_loop(5000);

	EXPECT_EQ(0, r.err);
	EXPECT_EQ("until the end", r.body);
	EXPECT_LT(tmr_jiffies() - t0, 2500u);
}


namespace {

// Both streams are closed on return, so the copy is written out before the caller renames or loads
// it.
void copy_file(const std::string &from, const std::string &to)
{
	std::ifstream in(from, std::ios::binary);
	std::ofstream out(to, std::ios::binary | std::ios::trunc);
	out << in.rdbuf();
}

// Declared by hand with C linkage, so the signature here must match the library's.
extern "C" SSL_CTX *tls_openssl_context(const struct tls *tls);

// Loads cafile into a TLS context of its own and returns the address of that context's store, or
// null on failure. It serves for comparison: equal addresses mean a shared store. The function
// keeps no reference to the store.
X509_STORE *store_of(const char *cafile)
{
	struct tls *tls = nullptr;

	if (tls_alloc(&tls, TLS_METHOD_SSLV23, NULL, NULL) ||
	    tls_trust_ca(tls, cafile)) {
		// Also reached when tls_alloc failed; tls is then null, which mem_deref accepts.
		mem_deref(tls);
		return nullptr;
	}
	X509_STORE *st = SSL_CTX_get_cert_store(tls_openssl_context(tls));
	mem_deref(tls);
	return st;
}

}


/* Clients given one CA file share its parsed store; a file replaced on disk
 * is read again for the clients made after, and those made before keep
 * trusting what they were given */
TEST_F(HttpClient, OneCaFileIsLoadedOnceAndReadAgainOnceReplaced)
{
	const TestCerts &c = test_certs();
	const std::string path = c.dir + "/shared-ca.pem";
	const std::string next = c.dir + "/shared-ca.next";

	copy_file(c.ca, path);
	X509_STORE *first = store_of(path.c_str());
	ASSERT_NE(nullptr, first);
	// The same path with an unchanged file must give the same store, not a second parsed copy.
	EXPECT_EQ(first, store_of(path.c_str()));

	ASSERT_EQ(0, srv.start(c.ip_pem.c_str()));
	srv.reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
	srv.close_after = false;

	struct httpc *before = nullptr, *after = nullptr;
	ASSERT_EQ(0, httpc_alloc(&before, NULL));
	// This client takes the CA before the file is replaced, the one called after takes it later
	// from the same path.
	ASSERT_EQ(0, httpc_set_ca(before, path.c_str()));

	/* the bundle now names an unrelated CA only */
	copy_file(c.other_ca, next);
	// The new content is written beside the file and moved over it, so the path goes from the old
	// bundle to the new one in one step.
	ASSERT_EQ(0, rename(next.c_str(), path.c_str()));
	EXPECT_NE(first, store_of(path.c_str()));
	ASSERT_EQ(0, httpc_alloc(&after, NULL));
	ASSERT_EQ(0, httpc_set_ca(after, path.c_str()));

	// Both ask the same server, whose certificate comes from the first CA. Only the store each
	// client was given differs, so the first succeeds and the second must refuse.
	for (auto *cl : {before, after}) {
		Result r;
		httpc_set_timeouts(cl, 2000, 2000);
		ASSERT_EQ(0, httpc_request(&req, cl, "GET",
					   url("https").c_str(), NULL, NULL, 0,
					   on_resp, &r));
		run_loop(5000);
		// Released in each round, before the next request takes over req and before its client
		// goes.
		req = (struct httpc_req *)mem_deref(req);
		if (cl == before) {
			EXPECT_EQ(0, r.err) << "the client made first";
			EXPECT_EQ("ok", r.body);
		}
		else {
			EXPECT_NE(0, r.err) << "the client made after the change";
		}
	}

	/* a file that is not there is refused as before */
	struct httpc *none = nullptr;
	ASSERT_EQ(0, httpc_alloc(&none, NULL));
	EXPECT_NE(0, httpc_set_ca(none, (c.dir + "/missing.pem").c_str()));

	mem_deref(none);
	mem_deref(after);
	mem_deref(before);
}
