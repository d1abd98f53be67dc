// links: orkiv_core_internal
/**
 * @file bench_accounts_register.cpp  Registrations per second through the
 *                                    core's account_add(): 50 accounts
 *
 * Each iteration adds 50 accounts from their configuration objects (the
 * checks, the user agent with its preset Call-ID and instance UUID, the
 * registry entry) and waits until every one is registered with a digest
 * registrar in the same process; then removes them again. Against
 * Kamailio, bench/bench_accounts_register.py measures the same through
 * the core as a process.
 */
#include <re.h>
#include <benchmark/benchmark.h>
#include <string>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "json.h"
#include "account.h"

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

unsigned done;

void event_handler(enum sipua_event ev, struct ua *ua, unsigned ix,
		   const char *text, const struct sip_msg *msg, void *arg)
{
	(void)ua;
	(void)ix;
	(void)text;
	(void)msg;
	(void)arg;

	if (ev == SIPUA_EV_REGISTER_OK || ev == SIPUA_EV_REGISTER_FAIL) {
		if (++done == ACCOUNTS)
			re_cancel();
	}
}

void BM_AccountAdd50(benchmark::State &state)
{
	(void)libre_init();
	log_enable_stdout(false);

	Registrar r;
	r.sip = stack("registrar");
	(void)sip_listen(&r.lsnr, r.sip, true, registrar_handler, &r);
	(void)sip_transp_laddr(r.sip, &r.addr, SIP_TRANSP_UDP, NULL);

	struct sip *sip = stack("bench");
	(void)sipua_init(sip, NULL);
	sipua_set_event_handler(event_handler, NULL);
	(void)account_init();

	std::string ob = "sip:127.0.0.1:" + std::to_string(sa_port(&r.addr));
	uint64_t ok = 0, round = 0;

	for (auto _ : state) {
		done = 0;
		++round;
		for (unsigned i = 0; i < ACCOUNTS; i++) {
			std::string id = "r" + std::to_string(round) + "-" +
				std::to_string(i);
			std::string json = "{\"id\":\"" + id +
				"\",\"uri\":\"sip:user" + std::to_string(i) +
				"@orkiv.test\",\"password\":\"user" +
				std::to_string(i) + "-secret\",\"proxy\":\"" + ob +
				"\"}";
			struct odict *o = nullptr;
			const char *code = nullptr;

			(void)json_decode_object(&o, json.data(), json.size(),
						 8, 4);
			(void)account_add(o, &code);
			mem_deref(o);
		}

		(void)re_main(NULL);

		for (unsigned i = 0; i < ACCOUNTS; i++) {
			std::string id = "r" + std::to_string(round) + "-" +
				std::to_string(i);
			struct ua *ua = account_find_ua(id.c_str());

			ok += ua_isregistered(ua);
			ua_keep_registrations(ua);
			(void)account_remove(id.c_str());
		}
	}

	state.counters["registrations_per_s"] =
		benchmark::Counter((double)ok, benchmark::Counter::kIsRate);
	state.counters["failed"] = (double)(ACCOUNTS * state.iterations() - ok);

	account_close();
	sipua_close();
	sip_close(sip, true);
	mem_deref(sip);
	mem_deref(r.lsnr);
	sip_close(r.sip, true);
	mem_deref(r.sip);
	libre_close();
}

}

BENCHMARK(BM_AccountAdd50)->Unit(benchmark::kMillisecond)->UseRealTime();
