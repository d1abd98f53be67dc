// links: orkiv_sipmedia
/**
 * @file bench_sip_register.cpp  Registrations per second: 50 accounts
 *                               registering with digest authentication
 *                               against a registrar in the same process
 *
 * Each iteration makes 50 new user agents and registers them; each
 * registration is a full exchange: REGISTER, 401 with a fresh nonce,
 * REGISTER with credentials (checked by the registrar), 200 OK. Client and
 * registrar share one libre loop over UDP on 127.0.0.1, so the figure is
 * the cost of both sides together.
 */
#include <re.h>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include "sip/sip_ua.h"

namespace {

enum { ACCOUNTS = 50 };

struct Registrar {
	struct sip *sip = nullptr;
	struct sip_lsnr *lsnr = nullptr;
	struct sa addr;
	uint32_t nonce = 0;
};

bool registrar_handler(const struct sip_msg *msg, void *arg)
{
	auto *r = static_cast<Registrar *>(arg);
	const struct sip_hdr *auth = sip_msg_hdr(msg, SIP_HDR_AUTHORIZATION);
	const struct sip_hdr *contact = sip_msg_hdr(msg, SIP_HDR_CONTACT);
	struct httpauth_digest_resp resp;

	if (!auth || httpauth_digest_response_decode(&resp, &auth->val)) {
		(void)sip_replyf(r->sip, msg, 401, "Unauthorized",
				 "WWW-Authenticate: Digest realm=\"orkiv.test\""
				 ", nonce=\"%08x%08x\", qop=\"auth\"\r\n"
				 "Content-Length: 0\r\n\r\n", ++r->nonce,
				 rand_u32());
		return true;
	}

	/* check the answer as a registrar would */
	uint8_t ha1[DIGEST_MAXSIZE], want[DIGEST_MAXSIZE];
	struct pl realm = PL("orkiv.test");
	char user[64], pass[80], uri[64], hex[2 * DIGEST_MAXSIZE + 1];
	(void)pl_strcpy(&resp.username, user, sizeof(user));
	(void)pl_strcpy(&resp.uri, uri, sizeof(uri));
	(void)re_snprintf(pass, sizeof(pass), "%s-secret", user);
	(void)digest_ha1(ha1, DIGEST_MD5, user, &realm, pass);
	(void)digest_response(want, DIGEST_MD5, ha1, &resp.nonce,
			      pl_x32(&resp.nc), &resp.cnonce, true,
			      "REGISTER", uri);
	(void)re_snprintf(hex, sizeof(hex), "%w", want, (size_t)16);
	if (pl_strcmp(&resp.response, hex)) {
		(void)sip_reply(r->sip, msg, 403, "Forbidden");
		return true;
	}

	(void)sip_replyf(r->sip, msg, 200, "OK", "Contact: %r\r\n"
			 "Content-Length: 0\r\n\r\n",
			 contact ? &contact->val : &pl_null);
	return true;
}

void exit_handler(void *arg)
{
	(void)arg;
}

struct sip *stack(const char *name)
{
	struct sip *sip = nullptr;
	struct sa laddr;

	(void)sa_set_str(&laddr, "127.0.0.1", 0);
	if (sip_alloc(&sip, NULL, 256, 256, 32, name, exit_handler, NULL))
		return nullptr;
	(void)sip_transp_add(sip, SIP_TRANSP_UDP, &laddr);
	return sip;
}

unsigned registered;

void event_handler(enum sipua_event ev, struct ua *ua, unsigned ix,
		   const char *text, const struct sip_msg *msg, void *arg)
{
	(void)ua;
	(void)ix;
	(void)text;
	(void)msg;
	(void)arg;

	if (ev == SIPUA_EV_REGISTER_OK || ev == SIPUA_EV_REGISTER_FAIL) {
		if (++registered == ACCOUNTS)
			re_cancel();
	}
}

void BM_Register50(benchmark::State &state)
{
	(void)libre_init();

	Registrar r;
	r.sip = stack("registrar");
	(void)sip_listen(&r.lsnr, r.sip, true, registrar_handler, &r);
	(void)sip_transp_laddr(r.sip, &r.addr, SIP_TRANSP_UDP, NULL);

	struct sip *sip = stack("bench");
	(void)sipua_init(sip, NULL);
	sipua_set_event_handler(event_handler, NULL);

	char ob[64];
	(void)re_snprintf(ob, sizeof(ob), "sip:127.0.0.1:%u",
			  sa_port(&r.addr));

	uint64_t ok = 0;
	std::vector<struct ua *> uas(ACCOUNTS);
	for (auto _ : state) {
		/* new user agents: every registration starts unchallenged */
		for (unsigned i = 0; i < ACCOUNTS; i++) {
			char line[80], pass[80];
			(void)re_snprintf(line, sizeof(line),
					  "<sip:user%u@orkiv.test>", i);
			(void)re_snprintf(pass, sizeof(pass), "user%u-secret",
					  i);
			(void)ua_alloc(&uas[i], line);
			struct account *acc = ua_account(uas[i]);
			(void)account_set_auth_pass(acc, pass);
			(void)account_set_outbound(acc, ob, 0);
			(void)account_set_regint(acc, 600);
			(void)ua_update_account(uas[i]);
		}

		registered = 0;
		for (struct ua *ua : uas)
			(void)ua_register(ua);
		(void)re_main(NULL);

		for (struct ua *ua : uas) {
			ok += ua_reg_ok(ua, 0);
			ua_keep_registrations(ua);
			mem_deref(ua);
		}
	}

	state.counters["registrations_per_s"] =
		benchmark::Counter((double)ok, benchmark::Counter::kIsRate);
	state.counters["failed"] = (double)(ACCOUNTS * state.iterations() - ok);

	sipua_close();
	sip_close(sip, true);
	mem_deref(sip);
	mem_deref(r.lsnr);
	sip_close(r.sip, true);
	mem_deref(r.sip);
	libre_close();
}

}

BENCHMARK(BM_Register50)->Unit(benchmark::kMillisecond)->UseRealTime();
