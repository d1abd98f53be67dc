/**
 * @file bench_spam_data.h  Generated data of the spam and place label
 * benchmarks: a confirmed list reply and a key file of place prefixes
 */
#pragma once

#include <string>


/**
 * A reply of "/v1/spam/numbers" with n numbers (about 45 bytes each)
 *
 * @param n         Numbers
 * @param revision  Its revision, NULL for none
 */
inline std::string spam_bench_list(size_t n, const char *revision)
{
	std::string s = "{";

	if (revision)
		s += std::string("\"revision\":\"") + revision + "\",";
	s += "\"numbers\":[";
	for (size_t i = 0; i < n; i++) {
		s += i ? ",{\"number\":\"" : "{\"number\":\"";
		s += std::to_string(2000000000ULL + i * 7);
		s += "\",\"label\":\"reported by many\"}";
	}

	return s + "]}";
}


/**
 * A key file for the key "1" with n prefixes of 4 to 7 digits over 500
 * places
 *
 * @param n  Prefixes
 */
inline std::string places_bench_file(size_t n)
{
	std::string s = "{\"version\":\"v1\",\"prefixes\":{";

	for (size_t i = 0; i < n; i++) {
		/* "1" and an area code, then up to three more digits */
		const size_t area = 200 + i % 800;
		std::string p = "1" + std::to_string(area);

		if (i >= 800)
			p += std::to_string(i / 800 % 1000);
		s += (i ? ",\"" : "\"") + p + "\":" +
			std::to_string(i % 500);
	}
	s += "},\"places\":[";
	for (size_t i = 0; i < 500; i++)
		s += (i ? ",[\"Place " : "[\"Place ") + std::to_string(i) +
			"\",\"US\"]";

	return s + "]}";
}
