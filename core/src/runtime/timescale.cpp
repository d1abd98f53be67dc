/**
 * @file timescale.cpp  Delays of the cloud modules' one-shot timers
 */
#include <atomic>
#include "timescale.h"


static std::atomic<uint32_t> divisor{1};


/**
 * Set the divisor of every cloud timer delay (test tools only)
 *
 * @param div  Divisor; 0 and 1 give the real delays
 */
void timescale_set_divisor(uint32_t div)
{
	divisor.store(div ? div : 1);
}


/**
 * The delay to arm a cloud timer with
 *
 * @param ms  The rule's delay [ms]
 *
 * @return the delay divided by the test divisor, at least 1 when ms is not
 *         0 [ms]
 */
uint64_t timescale_ms(uint64_t ms)
{
	const uint32_t div = divisor.load();
	uint64_t v;

	if (!ms || div <= 1)
		return ms;

	v = ms / div;

	return v ? v : 1;
}
