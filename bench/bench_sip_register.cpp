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
#include "bench_registrar.h"

namespace {

using namespace bench;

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
