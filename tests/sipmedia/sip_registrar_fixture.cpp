/**
 * @file sip_registrar_fixture.cpp  A small registrar for REGISTER tests
 */
#include "sip_registrar.h"


static void sip_exit_handler(void *arg)
{
	(void)arg;
}


// Binding to port 0 lets the system pick a free port; sip_transp_laddr then reads the chosen one
// back into addr_, which port() and uri() rely on.
TestRegistrar::TestRegistrar(enum sip_transp tp) : tp_(tp)
{
	struct sa laddr;

	(void)sa_set_str(&laddr, "127.0.0.1", 0);
	if (sip_alloc(&sip_, NULL, 32, 32, 32, "registrar", sip_exit_handler,
		      NULL))
		return;
	(void)sip_transp_add(sip_, tp, &laddr);
	(void)sip_listen(&lsnr_, sip_, true, request_handler, this);
	(void)sip_transp_laddr(sip_, &addr_, tp, NULL);
}


TestRegistrar::~TestRegistrar()
{
	// The listener goes first because it holds a pointer to this object and must not be called
	// while the stack is torn down.
	mem_deref(lsnr_);
	sip_close(sip_, true);
	mem_deref(sip_);
}


std::string TestRegistrar::uri() const
{
	char buf[64];

	(void)re_snprintf(buf, sizeof(buf), "sip:127.0.0.1:%u%s%s",
			  sa_port(&addr_), tp_ == SIP_TRANSP_UDP ? "" :
			  ";transport=", tp_ == SIP_TRANSP_UDP ? "" :
			  sip_transp_name(tp_));
	return buf;
}


bool TestRegistrar::request_handler(const struct sip_msg *msg, void *arg)
{
	return static_cast<TestRegistrar *>(arg)->handle(msg);
}


void TestRegistrar::challenge(const struct sip_msg *msg, bool stale)
{
	char nonce[32];

	(void)re_snprintf(nonce, sizeof(nonce), "n%u-%08x", ++nonces_,
			  rand_u32());
	// handle() compares credentials with this latest nonce alone, so a new challenge voids
	// whatever was computed for the one before.
	nonce_ = nonce;
	(void)sip_replyf(sip_, msg, 401, "Unauthorized",
			 "WWW-Authenticate: Digest realm=\"%s\", nonce=\"%s\","
			 " qop=\"auth\", algorithm=%s%s\r\n"
			 "Content-Length: 0\r\n\r\n",
			 realm.c_str(), nonce, digest_alg_name(alg),
			 stale ? ", stale=true" : "");
}


static std::string str(const struct pl *pl)
{
	return pl_isset(pl) ? std::string(pl->p, pl->l) : std::string();
}


bool TestRegistrar::handle(const struct sip_msg *msg)
{
	SeenRegister r;
	const struct sip_hdr *hdr;
	struct httpauth_digest_resp resp;
	struct sip_addr addr;
	struct pl v;

	if (pl_strcmp(&msg->met, "REGISTER")) {
		(void)sip_reply(sip_, msg, 405, "Method Not Allowed");
		return true;
	}

	r.callid = str(&msg->callid);
	r.cseq = msg->cseq.num;
	r.from = str(&msg->from.val);
	if ((hdr = sip_msg_hdr(msg, SIP_HDR_CONTACT)))
		r.contact = str(&hdr->val);
	if ((hdr = sip_msg_hdr(msg, SIP_HDR_ROUTE)))
		r.route = str(&hdr->val);
	// The lifetime comes from the Contact's own parameter. An Expires header is not looked at, and
	// without the parameter expires stays 0.
	if (hdr = sip_msg_hdr(msg, SIP_HDR_CONTACT),
	    hdr && !sip_addr_decode(&addr, &hdr->val) &&
	    !msg_param_decode(&addr.params, "expires", &v))
		r.expires = pl_u32(&v);

	// Returning true claims the request although nothing is sent, so the client meets a registrar
	// that does not respond. The record keeps answer 0.
	if (silent) {
		seen.push_back(r);
		return true;
	}

	hdr = sip_msg_hdr(msg, SIP_HDR_AUTHORIZATION);
	if (hdr && !httpauth_digest_response_decode(&resp, &hdr->val)) {
		std::string user = str(&resp.username);
		auto it = users.find(user);

		r.credentials = true;
		// An unknown user or an outdated nonce leaves authorized false and ends in a fresh 401
		// below.
		if (it != users.end() && !pl_strcmp(&resp.nonce,
						    nonce_.c_str())) {
			uint8_t ha1[DIGEST_MAXSIZE], want[DIGEST_MAXSIZE];
			struct pl rl;
			std::string uri = str(&resp.uri);

			pl_set_str(&rl, realm.c_str());
			if (!digest_ha1(ha1, alg, user.c_str(), &rl,
					it->second.c_str()) &&
			    !digest_response(want, alg, ha1, &resp.nonce,
					     pl_x32(&resp.nc), &resp.cnonce,
					     pl_isset(&resp.qop), "REGISTER",
					     uri.c_str())) {
				// Two hex digits a byte plus the terminator: a 16-byte MD5 digest becomes 32
				// characters.
				char hex[2 * DIGEST_MAXSIZE + 1];
				(void)re_snprintf(hex, sizeof(hex), "%w", want,
						  digest_size(alg));
				r.authorized = !pl_strcmp(&resp.response, hex);
			}
		}
	}

	if (r.authorized && stale_once) {
		// Cleared here so that the retry with the new nonce gets through. This record shows
		// authorized true together with answer 401.
		stale_once = false;
		r.answer = 401;
		seen.push_back(r);
		challenge(msg, true);
		return true;
	}

	if (!r.authorized) {
		r.answer = 401;
		seen.push_back(r);
		challenge(msg, false);
		return true;
	}

	// Zero is exempt since it asks for removal of the binding: with min_expires 60, a request for
	// 30 gets 423, one for 0 goes on to the 200.
	if (r.expires && r.expires < min_expires) {
		r.answer = 423;
		seen.push_back(r);
		(void)sip_replyf(sip_, msg, 423, "Interval Too Brief",
				 "Min-Expires: %u\r\nContent-Length: 0\r\n\r\n",
				 min_expires);
		return true;
	}

	r.answer = 200;
	seen.push_back(r);

	// A grant of 5 turns 3600 into 5, but a request for 0 stays 0, so unregistering still works
	// with a grant set.
	uint32_t expires = grant && r.expires ? grant : r.expires;
	char *contact = NULL;
	if (sip_msg_hdr(msg, SIP_HDR_CONTACT) &&
	    !sip_addr_decode(&addr, &sip_msg_hdr(msg, SIP_HDR_CONTACT)->val))
		(void)re_sdprintf(&contact, "<%r>", &addr.auri);
	(void)sip_replyf(sip_, msg, 200, "OK",
			 "Contact: %s;expires=%u\r\n"
			 "Content-Length: 0\r\n\r\n",
			 contact ? contact : "<sip:x@0.0.0.0>", expires);
	mem_deref(contact);

	return true;
}


struct RunState {
	const std::function<bool()> *done;
	struct tmr tmr;
	uint64_t deadline;
	bool ok;
};


static void poll_handler(void *arg)
{
	auto *st = static_cast<RunState *>(arg);

	// The condition is tested before the deadline, so one that comes true just in time for the
	// last poll still counts as success.
	if ((*st->done)()) {
		st->ok = true;
		re_cancel();
		return;
	}
	if (tmr_jiffies() >= st->deadline) {
		re_cancel();
		return;
	}
	tmr_start(&st->tmr, 5, poll_handler, st);
}


bool run_until(const std::function<bool()> &done, uint32_t timeout_ms)
{
	RunState st;

	if (done())
		return true;

	st.done = &done;
	st.deadline = tmr_jiffies() + timeout_ms;
	st.ok = false;
	tmr_init(&st.tmr);
	tmr_start(&st.tmr, 5, poll_handler, &st);
	(void)re_main(NULL);
	// re_main also returns when other code calls re_cancel. The timer would then still be armed
	// and point into this stack frame.
	tmr_cancel(&st.tmr);

	return st.ok;
}


void run_for(uint32_t ms)
{
	(void)run_until([] { return false; }, ms);
}


struct sip *client_stack(void)
{
	struct sip *sip = NULL;
	struct sa laddr;

	(void)sa_set_str(&laddr, "127.0.0.1", 0);
	if (sip_alloc(&sip, NULL, 32, 32, 32, "orkiv-test", sip_exit_handler,
		      NULL))
		return NULL;
	(void)sip_transp_add(sip, SIP_TRANSP_UDP, &laddr);
	(void)sip_transp_add(sip, SIP_TRANSP_TCP, &laddr);

	return sip;
}
