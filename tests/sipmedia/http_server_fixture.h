/**
 * @file http_server_fixture.h  A scripted TCP/TLS server on 127.0.0.1 and
 * test certificates made with the openssl command
 */
#pragma once

#include <re.h>
#include <string>
#include <vector>


/* A CA with server certificates, made once per test program */
struct TestCerts {
	std::string dir;
	std::string ca;            /* CA that signed the server certificates */
	std::string other_ca;      /* an unrelated CA */
	std::string ip_pem;        /* cert+key for 127.0.0.1 and localhost */
	std::string other_pem;     /* cert+key for other.invalid only */
	std::string self_pem;      /* cert+key signed by other_ca, 127.0.0.1 */
};

const TestCerts &test_certs(void);

/* The server answers each connection with the scripted bytes */
struct ScriptServer {
	struct tcp_sock *ts = nullptr;
	struct tls *tls = nullptr;
	struct sa laddr;
	std::string reply;          /* bytes sent once the request is whole */
	uint32_t delay_ms = 0;      /* wait before replying */
	bool close_after = true;    /* close after the reply */
	bool tls_close_only = false; /* close_notify, but keep TCP open */
	bool never_reply = false;
	/* when set, the reply is made from the request (and the server
	   stays open for more bytes, which go to on_more) */
	std::string (*responder)(const std::string &request) = nullptr;
	std::string more;           /* bytes after the first request */
	bool answered = false;
	std::string request;        /* the last request received */
	std::vector<struct tcp_conn *> conns;
	std::vector<struct tls_conn *> tlsc;
	struct tmr tmr;
	unsigned accepted = 0;

	ScriptServer() { tmr_init(&tmr); }
	int start(const char *pem = nullptr);
	void send_raw(const std::string &bytes);
	void stop();
	uint16_t port() const { return sa_port(&laddr); }
};

/* Runs the libre loop until re_cancel() or the timeout [ms] */
void run_loop(uint32_t timeout_ms);
