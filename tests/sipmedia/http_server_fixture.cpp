/**
 * @file http_server_fixture.cpp  Scripted server and test certificates
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include "http_server_fixture.h"


// Serves scripted bytes over TCP or TLS from the libre event loop, and makes the test certificates
// by running the openssl command. A request is gathered piece by piece until it is whole, then
// answered from a timer, or at once when a responder builds the reply. The handlers share the
// ScriptServer passed as their argument, so it must outlive its sockets until stop() has released
// them. Accepting and receiving happen only while the caller runs the loop, as run_loop() does for
// a limited time.
static void sh(const std::string &cmd)
{
	if (system((cmd + " >/dev/null 2>&1").c_str()) != 0)
		throw std::runtime_error("failed: " + cmd);
}


static std::string slurp(const std::string &path)
{
	std::ifstream f(path);
	std::stringstream ss;

	ss << f.rdbuf();
	return ss.str();
}


// The key is left unencrypted (-nodes), so issue() can sign with it without a passphrase prompt.
static void make_ca(const std::string &dir, const std::string &stem,
		    const std::string &cn)
{
	sh("cd " + dir + " && openssl req -x509 -newkey ec -pkeyopt "
	   "ec_paramgen_curve:P-256 -nodes -keyout " + stem + ".key -out " +
	   stem + ".pem -days 2 -subj '/CN=" + cn + "' -addext "
	   "basicConstraints=critical,CA:TRUE -addext "
	   "keyUsage=critical,keyCertSign,cRLSign");
}


// Needs the .pem and .key that make_ca() wrote under the name ca in the same folder.
static std::string issue(const std::string &dir, const std::string &ca,
			 const std::string &stem, const std::string &san)
{
	// The temporary stream closes at the end of the statement, so the file is complete before
	// openssl reads it through -extfile.
	std::ofstream(dir + "/" + stem + ".ext")
		<< "subjectAltName=" << san
		<< "\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n";
	sh("cd " + dir + " && openssl req -newkey ec -pkeyopt "
	   "ec_paramgen_curve:P-256 -nodes -keyout " + stem + ".key -out " +
	   stem + ".csr -subj '/CN=" + stem + "'");
	sh("cd " + dir + " && openssl x509 -req -in " + stem + ".csr -CA " +
	   ca + ".pem -CAkey " + ca + ".key -CAcreateserial -out " + stem +
	   ".crt -days 2 -extfile " + stem + ".ext");

	std::string both = dir + "/" + stem + ".both.pem";
	std::ofstream(both) << slurp(dir + "/" + stem + ".crt")
			    << slurp(dir + "/" + stem + ".key");
	return both;
}


/* The certificates' folder goes with the test program that made it (not
 * with a child it forked, which may exit while the parent still uses it) */
struct OwnedCerts : TestCerts {
	pid_t owner = 0;

	~OwnedCerts()
	{
		// A forked child inherits the parent's pid in owner, so its own getpid() differs and the
		// folder stays.
		if (!dir.empty() && owner == getpid()) {
			// With an error code a failed removal does not throw out of the destructor.
			std::error_code ec;
			std::filesystem::remove_all(dir, ec);
		}
	}
};


const TestCerts &test_certs(void)
{
	static OwnedCerts c;

	if (!c.dir.empty())
		return c;

	char tmpl[] = "/tmp/orkiv-httpc-XXXXXX";
	if (!mkdtemp(tmpl))
		throw std::runtime_error("mkdtemp");
	// Set before the first openssl command, so the folder is removed at exit even if one of them
	// throws.
	c.dir = tmpl;
	c.owner = getpid();

	make_ca(c.dir, "ca", "Orkiv Test CA");
	make_ca(c.dir, "other", "Other CA");
	c.ca = c.dir + "/ca.pem";
	c.other_ca = c.dir + "/other.pem";
	c.ip_pem = issue(c.dir, "ca", "server", "IP:127.0.0.1,DNS:localhost");
	c.other_pem = issue(c.dir, "ca", "elsewhere", "DNS:other.invalid");
	c.self_pem = issue(c.dir, "other", "foreign", "IP:127.0.0.1");

	return c;
}


// Replies on every connection still held; a null slot is one already closed.
static void reply_now(ScriptServer *s)
{
	for (struct tcp_conn *tc : s->conns) {
		struct mbuf *mb;

		if (!tc)
			continue;
		mb = mbuf_alloc(s->reply.size() + 1);
		(void)mbuf_write_mem(mb, (const uint8_t *)s->reply.data(),
				     s->reply.size());
		// Writing left the position at the end, and tcp_send() sends from the position onwards.
		mb->pos = 0;
		(void)tcp_send(tc, mb);
		mem_deref(mb);
	}

	if (s->tls_close_only) {
		for (auto &t : s->tlsc)
			t = (struct tls_conn *)mem_deref(t);
		return;
	}

	// TLS goes before the TCP connection it runs over. mem_deref() returns NULL, which marks the
	// slot as closed.
	if (s->close_after) {
		for (auto &t : s->tlsc)
			t = (struct tls_conn *)mem_deref(t);
		for (auto &c : s->conns)
			c = (struct tcp_conn *)mem_deref(c);
	}
}


static void tmr_reply(void *arg)
{
	reply_now((ScriptServer *)arg);
}


static void srv_recv(struct mbuf *mb, void *arg)
{
	ScriptServer *s = (ScriptServer *)arg;

	if (s->answered) {
		s->more.append((const char *)mbuf_buf(mb), mbuf_get_left(mb));
		return;
	}

	s->request.append((const char *)mbuf_buf(mb), mbuf_get_left(mb));

	if (s->never_reply)
		return;

	if (s->responder) {
		size_t he = s->request.find("\r\n\r\n");

		if (he == std::string::npos)
			return;
		// Copied before the resize cuts it off: bytes right behind the header block already belong
		// to the next protocol.
		s->more = s->request.substr(he + 4);
		s->request.resize(he + 4);
		s->reply = s->responder(s->request);
		s->answered = true;
		s->close_after = false;
		reply_now(s);
		return;
	}

	/* a request is whole at the end of its header block, plus its
	   declared body */
	size_t he = s->request.find("\r\n\r\n");
	if (he == std::string::npos)
		return;
	size_t cl = 0;
	size_t p = s->request.find("Content-Length: ");
	// Counts only inside the header block. With he = 100 and a declared length of 20, the request
	// is whole at 124 bytes.
	if (p != std::string::npos && p < he)
		cl = strtoul(s->request.c_str() + p + 16, NULL, 10);
	if (s->request.size() < he + 4 + cl)
		return;

	// Even with no delay the reply leaves from the timer, so a connection is not freed inside its
	// own receive handler.
	tmr_start(&s->tmr, s->delay_ms, tmr_reply, s);
}


static void srv_close(int err, void *arg)
{
	(void)err;
	(void)arg;
}


static void srv_conn(const struct sa *peer, void *arg)
{
	ScriptServer *s = (ScriptServer *)arg;
	struct tcp_conn *tc = NULL;
	struct tls_conn *sc = NULL;
	(void)peer;

	s->request.clear();
	if (tcp_accept(&tc, s->ts, NULL, srv_recv, srv_close, s))
		return;
	if (s->tls)
		(void)tls_start_tcp(&sc, s->tls, tc, 0);

	++s->accepted;
	// Both lists grow together, with a null TLS entry for plain TCP, so an index means the same
	// connection in each.
	s->conns.push_back(tc);
	s->tlsc.push_back(sc);
}


void ScriptServer::send_raw(const std::string &bytes)
{
	reply = bytes;
	close_after = false;
	reply_now(this);
}


int ScriptServer::start(const char *pem)
{
	int err;

	tmr_init(&tmr);
	(void)sa_set_str(&laddr, "127.0.0.1", 0);

	if (pem) {
		err = tls_alloc(&tls, TLS_METHOD_SSLV23, pem, NULL);
		if (err)
			return err;
	}

	err = tcp_listen(&ts, &laddr, srv_conn, this);
	if (err)
		return err;

	// Port 0 let the system choose; the real port is read back for port().
	return tcp_sock_local_get(ts, &laddr);
}


void ScriptServer::stop()
{
	// First, because the pending reply would use the connections released below.
	tmr_cancel(&tmr);
	for (auto &t : tlsc)
		t = (struct tls_conn *)mem_deref(t);
	for (auto &c : conns)
		c = (struct tcp_conn *)mem_deref(c);
	ts = (struct tcp_sock *)mem_deref(ts);
	tls = (struct tls *)mem_deref(tls);
}


static void loop_timeout(void *arg)
{
	*(bool *)arg = true;
	re_cancel();
}


void run_loop(uint32_t timeout_ms)
{
	struct tmr t;
	bool fired = false;

	tmr_init(&t);
	tmr_start(&t, timeout_ms, loop_timeout, &fired);
	(void)re_main(NULL);
	// The timer is on the stack and may still be pending when a handler ended the loop early.
	tmr_cancel(&t);
}
