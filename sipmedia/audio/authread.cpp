/**
 * @file authread.cpp  Paced media threads
 */
#include <pthread.h>
#include <string.h>
#include <time.h>
#include <errno.h>

#include "audio/authread.h"


// Runs a callback on its own thread, either on a fixed time grid or as fast as it returns, timed
// by the monotonic clock. Each tick sleeps until an absolute time, so the callback's own run time
// adds no drift. run_ stays set when a callback ends the loop itself, so stop() must come before
// another start.
uint64_t aumono_us(void)
{
	struct timespec ts;

	(void)clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000 + (uint64_t)ts.tv_nsec / 1000;
}


uint64_t aumono_ms(void)
{
	return aumono_us() / 1000;
}


static void sleep_until_us(uint64_t t)
{
	struct timespec ts;

	ts.tv_sec = (time_t)(t / 1000000);
	ts.tv_nsec = (long)(t % 1000000) * 1000;
	// clock_nanosleep returns the error itself and leaves errno alone. The deadline is absolute,
	// so a signal just means sleeping again with the same ts.
	while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, NULL) ==
	       EINTR)
		;
}


int AuThread::start(const char *name, uint64_t period_us,
		    std::function<bool(uint64_t k)> fn, uint64_t offset_us)
{
	if (run_.load() || !period_us)
		return EALREADY;

	run_ = true;
	std::string nm(name ? name : "audio");
	try {
		const uint64_t first = aumono_us() + offset_us;
		thr_ = std::thread([this, nm, period_us, fn, first]() {
			(void)pthread_setname_np(pthread_self(),
						 nm.substr(0, 15).c_str());
			uint64_t t0 = first;
			for (uint64_t k = 0; run_.load(); k++) {
				sleep_until_us(t0 + k * period_us);
				if (!run_.load())
					break;
				if (!fn(k))
					break;
				/* fell far behind (debugger, suspend):
				 * restart the grid instead of bursting */
				uint64_t now = aumono_us();
				if (now > t0 + (k + 10) * period_us) {
					t0 = now;
					// Wraps to 0 at the k++, so fn counts from 0 again. With a 20 ms period, tick
					// 5 restarts the grid once now passes t0 + 300 ms.
					k = (uint64_t)-1;
				}
			}
		});
	}
	catch (...) {
		run_ = false;
		return ENOMEM;
	}
	return 0;
}


int AuThread::start_loop(const char *name, std::function<bool()> fn)
{
	if (run_.load())
		return EALREADY;

	run_ = true;
	std::string nm(name ? name : "audio");
	try {
		thr_ = std::thread([this, nm, fn]() {
			(void)pthread_setname_np(pthread_self(),
						 nm.substr(0, 15).c_str());
			while (run_.load()) {
				if (!fn())
					break;
			}
		});
	}
	catch (...) {
		run_ = false;
		return ENOMEM;
	}
	return 0;
}


void AuThread::stop()
{
	run_ = false;
	// A callback may call stop() on its own thread, where a join would deadlock.
	if (thr_.joinable() && thr_.get_id() != std::this_thread::get_id())
		thr_.join();
}
