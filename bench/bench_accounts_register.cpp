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
#include "runtime/json.h"
#include "accounts/account.h"
#include "bench_registrar.h"

namespace {

using namespace bench;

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
		registered = 0;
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
