/**
 * @file sip_registrar.h  A small registrar on 127.0.0.1 for REGISTER tests,
 *                        and a loop runner with a timeout
 */
#pragma once

#include <re.h>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "sip/digest.h"

/** One REGISTER as the registrar saw it */
struct SeenRegister {
	std::string callid;
	uint32_t cseq = 0;
	std::string contact;     /* Contact header value */
	std::string route;       /* Route header value   */
	std::string from;
	uint32_t expires = 0;    /* from the Contact     */
	bool authorized = false; /* carried valid credentials */
	bool credentials = false;
	uint16_t answer = 0;
};

class TestRegistrar {
public:
	explicit TestRegistrar(enum sip_transp tp = SIP_TRANSP_UDP);
	~TestRegistrar();

	std::string uri() const;  /* "sip:127.0.0.1:port[;transport=x]" */
	uint16_t port() const { return sa_port(&addr_); }

	std::map<std::string, std::string> users{{"alice", "alice-secret"}};
	std::string realm = "orkiv.test";
	enum digest_alg alg = DIGEST_MD5;
	bool silent = false;          /* swallow every request          */
	uint32_t grant = 0;           /* expires granted (0: as asked)  */
	bool stale_once = false;      /* next authorized request: stale */
	uint32_t min_expires = 0;     /* 423 below this                 */
	std::vector<SeenRegister> seen;

private:
	static bool request_handler(const struct sip_msg *msg, void *arg);
	bool handle(const struct sip_msg *msg);
	void challenge(const struct sip_msg *msg, bool stale);

	struct sip *sip_ = nullptr;
	struct sip_lsnr *lsnr_ = nullptr;
	struct sa addr_;
	enum sip_transp tp_;
	unsigned nonces_ = 0;
	std::string nonce_;
};

/** Run the libre loop until done() holds or timeout_ms passed */
bool run_until(const std::function<bool()> &done, uint32_t timeout_ms);

/** Run the libre loop for a while */
void run_for(uint32_t ms);

/** A client SIP stack on 127.0.0.1 with UDP and TCP */
struct sip *client_stack(void);
