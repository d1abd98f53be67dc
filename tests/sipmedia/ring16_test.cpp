/* Sample rings: runs that wrap at the ring's end land where a sample-by-
 * sample copy would put them, and come back out in order */
#include <gtest/gtest.h>

#include <vector>
#include "audio/ring16.h"

TEST(Ring16, RunsWrapLikeSampleBySampleCopies)
{
	const size_t caps[] = {1, 7, 960};

	for (size_t cap : caps) {
		for (size_t at = 0; at < cap; at += (cap > 10 ? 97 : 1)) {
			/* nothing, one, up to the end, one past it, all */
			const size_t past = cap - at + 1 > cap ? cap : cap - at + 1;
			for (size_t n : {(size_t)0, (size_t)1, cap - at, past, cap}) {
				std::vector<int16_t> ring(cap, -1), model(cap, -1);
				std::vector<int16_t> in(n), out(n, 0);
				for (size_t i = 0; i < n; i++)
					in[i] = (int16_t)(i + 1);
				for (size_t i = 0; i < n; i++)
					model[(at + i) % cap] = in[i];

				ring16_put(ring.data(), cap, at, in.data(), n);
				EXPECT_EQ(ring, model) << "cap " << cap << " at " << at << " n " << n;

				ring16_get(ring.data(), cap, at, out.data(), n);
				EXPECT_EQ(out, in) << "cap " << cap << " at " << at << " n " << n;
			}
		}
	}
}
