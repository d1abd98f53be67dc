/**
 * @file ring16.h  Sample rings: copies in and out of a ring of 16-bit
 *                 samples in at most two runs, not sample by sample
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/** Copy n samples (n <= cap) into the ring v of cap samples from index wr */
static inline void ring16_put(int16_t *v, size_t cap, size_t wr,
			      const int16_t *p, size_t n)
{
	const size_t first = cap - wr < n ? cap - wr : n;

	memcpy(v + wr, p, first * sizeof(*p));
	memcpy(v, p + first, (n - first) * sizeof(*p));
}


/** Copy n samples (n <= cap) out of the ring v of cap samples from index rd */
static inline void ring16_get(const int16_t *v, size_t cap, size_t rd,
			      int16_t *p, size_t n)
{
	const size_t first = cap - rd < n ? cap - rd : n;

	memcpy(p, v + rd, first * sizeof(*p));
	memcpy(p + first, v, (n - first) * sizeof(*p));
}
