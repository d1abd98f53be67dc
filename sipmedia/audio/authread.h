/**
 * @file authread.h  Paced media threads
 *
 * A driver or stream owns one AuThread (outside its mem_zalloc block, by
 * pointer). The loop body runs on the new thread once per period; stop()
 * is called on the owner's thread and joins.
 */
#pragma once

#include <stdint.h>
#include <atomic>
#include <functional>
#include <thread>

uint64_t aumono_us(void);
uint64_t aumono_ms(void);

class AuThread {
public:
	AuThread() = default;
	~AuThread() { stop(); }
	AuThread(const AuThread &) = delete;
	AuThread &operator=(const AuThread &) = delete;

	/**
	 * Start the thread; fn runs at start + offset_us + k x period_us for
	 * k = 0, 1, ... and returns false to end the loop.
	 */
	int start(const char *name, uint64_t period_us,
		  std::function<bool(uint64_t k)> fn, uint64_t offset_us = 0);
	/** Start a free-running thread; fn is called until it returns false */
	int start_loop(const char *name, std::function<bool()> fn);
	void stop();
	/** Ask the loop to end without joining (from any thread) */
	void stop_async() { run_ = false; }
	bool running() const { return run_.load(); }

private:
	std::thread thr_;
	std::atomic<bool> run_{false};
};
