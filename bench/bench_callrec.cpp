// links: orkiv_core_internal
/**
 * @file bench_callrec.cpp  The call recorder: CPU per call-second (the
 * writer's Opus, cipher and file work with the producers' copies), bytes
 * per call-minute, how many calls recorded at once in real time before the
 * first dropped item, and the producers' time in the queue (p99).
 *
 * One call-second: 50 played frames (48 kHz mono, 20 ms), 50 captured
 * frames before and 50 after processing, 50 received and 50 sent RTP
 * packets of 120 bytes, one RTCP report and one "call.stats"-sized event.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include <re.h>
#include "audio/audio.h"
#include "callrec/callrec.h"
#include "callrec/callrec_int.h"

namespace {

double cpu_s()
{
	struct timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

double mono_s()
{
	return callrec_now_us() / 1e6;
}

struct Folder {
	std::string path;
	Folder()
	{
		char t[] = "/tmp/orkiv-bench-callrec-XXXXXX";
		path = mkdtemp(t);
		EVP_PKEY *k = EVP_PKEY_Q_keygen(NULL, NULL, "X25519");
		uint8_t pub[32];
		size_t n = 32;
		char b64[64];
		EVP_PKEY_get_raw_public_key(k, pub, &n);
		EVP_EncodeBlock((unsigned char *)b64, pub, 32);
		EVP_PKEY_free(k);
		callrec_start(path.c_str(), b64);
	}
	~Folder()
	{
		callrec_close();
		std::string cmd = "rm -rf " + path;
		(void)system(cmd.c_str());
	}
	uint64_t bytes() const
	{
		uint64_t total = 0;
		std::string dir = path + "/callrec";
		FILE *p = popen(("du -b -s " + dir).c_str(), "r");
		if (p) {
			unsigned long long v = 0;
			if (fscanf(p, "%llu", &v) == 1)
				total = v;
			pclose(p);
		}
		return total;
	}
};

/* One 20 ms tick of a call: frames, RTP both ways */
struct Call {
	void *st = NULL;
	std::vector<int16_t> near, far;
	uint32_t tick = 0;

	Call() : near(960), far(960)
	{
		(void)callrec_tap.alloc(&st, NULL, NULL);
	}
	~Call()
	{
		mem_deref(st);
	}

	void frame(unsigned sub, std::vector<int16_t> &v, double f)
	{
		struct auframe af;
		for (size_t i = 0; i < v.size(); i++)
			v[i] = (int16_t)(6000 * sin(2 * M_PI * f *
					 (tick * 960 + i) / 48000.0) +
					 (rand() % 400 - 200));
		auframe_init(&af, AUFMT_S16LE, v.data(), v.size(), 48000, 1);
		af.level = -30;
		if (sub == 0)
			callrec_tap.played(st, &af);
		else
			callrec_tap.captured(st, &af, sub == 2);
	}

	void run_tick()
	{
		uint8_t pl[120];
		struct rtp_header h = {};

		memset(pl, tick, sizeof(pl));
		h.pt = 111;
		h.seq = (uint16_t)tick;
		h.ts = tick * 960;
		frame(0, far, 440);
		frame(1, near, 1000);
		frame(2, near, 1000);
		callrec_tap.rx_rtp(st, &h, pl, sizeof(pl));
		callrec_tap.tx_rtp(st, 111, tick * 960, false, pl, sizeof(pl));
		if (tick % 50 == 0) {
			struct rtcp_msg m = {};
			struct rtcp_rr rr = {};
			m.hdr.pt = RTCP_RR;
			m.hdr.count = 1;
			m.r.rr.rrv = &rr;
			callrec_tap.rtcp(st, &m);
		}
		tick++;
	}
};

}


/* CPU of the whole process per call-second, calls fed as fast as the
   writer takes them */
static void BM_CpuPerCallSecond(benchmark::State &state)
{
	Folder folder;
	const int seconds = 20;

	for (auto _ : state) {
		Call call;
		double c0 = cpu_s();
		for (int i = 0; i < seconds * 50; i++) {
			call.run_tick();
			if (i % 50 == 0)
				callrec_wait_idle(10000);
		}
		callrec_wait_idle(10000);
		double c1 = cpu_s();
		state.SetIterationTime((c1 - c0) / seconds);
		state.counters["cpu_ms_per_call_s"] =
			(c1 - c0) / seconds * 1000;
	}
}
BENCHMARK(BM_CpuPerCallSecond)->UseManualTime()->Iterations(3)
	->Unit(benchmark::kMillisecond);


/* File bytes per call-minute */
static void BM_BytesPerCallMinute(benchmark::State &state)
{
	for (auto _ : state) {
		Folder folder;
		{
			Call call;
			for (int i = 0; i < 60 * 50; i++) {
				call.run_tick();
				if (i % 50 == 0)
					callrec_wait_idle(10000);
			}
		}
		callrec_wait_idle(10000);
		state.counters["bytes_per_call_min"] = (double)folder.bytes();
	}
}
BENCHMARK(BM_BytesPerCallMinute)->Iterations(1)->Unit(benchmark::kMillisecond);


/* N calls paced in real time for 3 s: items dropped (0 = keeps up) */
static void BM_ConcurrentCalls(benchmark::State &state)
{
	const int n = (int)state.range(0);

	for (auto _ : state) {
		Folder folder;
		std::vector<Call> calls(n);
		uint64_t d0 = callrec_dropped();
		double t0 = mono_s();

		for (int tick = 0; tick < 150; tick++) {
			for (auto &c : calls)
				c.run_tick();
			double due = t0 + (tick + 1) * 0.02;
			double now = mono_s();
			if (due > now)
				std::this_thread::sleep_for(
					std::chrono::microseconds(
						(int64_t)((due - now) * 1e6)));
		}
		state.counters["dropped"] = (double)(callrec_dropped() - d0);
		calls.clear();
		callrec_wait_idle(30000);
	}
}
BENCHMARK(BM_ConcurrentCalls)->DenseRange(1, 8)->Iterations(1)
	->Unit(benchmark::kMillisecond);


/* The producers' time per item, lock included, while the writer works:
   p99 and maximum [us] */
static void BM_ProducerQueueTime(benchmark::State &state)
{
	for (auto _ : state) {
		Folder folder;
		Call call;
		std::vector<double> us;
		uint8_t pl[120] = {0};
		struct rtp_header h = {};

		for (int i = 0; i < 3000; i++) {
			call.run_tick();   /* keeps the writer busy */
			double a = mono_s();
			callrec_tap.rx_rtp(call.st, &h, pl, sizeof(pl));
			us.push_back((mono_s() - a) * 1e6);
			if (i % 50 == 0)
				std::this_thread::sleep_for(
					std::chrono::milliseconds(1));
		}
		std::sort(us.begin(), us.end());
		state.counters["p99_us"] = us[us.size() * 99 / 100];
		state.counters["max_us"] = us.back();
		callrec_wait_idle(30000);
	}
}
BENCHMARK(BM_ProducerQueueTime)->Iterations(1)->Unit(benchmark::kMillisecond);
