/**
 * @file places.h  Place labels of telephone numbers: the provider's prefix
 * tables ("/v1/places" names the keys, "/v1/places/<key>" maps prefixes
 * to places), stored as "places/index.json" and "places/<key>.json" and
 * kept in a cache of 48 key files
 *
 * Core thread only, except places_number() (any thread, pure).
 */
#pragma once

#include <string>

enum {
	PLACES_DIGITS_MAX = 31,   /* digits read from a number */
};

/** The place of a number */
struct PlaceLabel {
	std::string label;     /* "Paris, France"; the place alone in CA, US */
	std::string country;   /* country code as in the key file ("CA") */
	std::string place;     /* localised place, possibly empty */
};

/* Module life cycle (module registry) */
int  places_init(void);
void places_close(void);

/* Provisioning: it became active; the index is fetched 1 s later */
void places_resync(void);

/**
 * The place label of a number
 *
 * @param number  Number or SIP address
 * @param pl      The label when 0 is returned
 *
 * @return 0 with a label, EAGAIN (11) while the number's key file is
 *         being fetched, ENOENT (2) when there is no label
 */
int places_lookup(const char *number, struct PlaceLabel *pl);

/**
 * The lookup digits of a number: international digits without "+"
 *
 * @param buf     Buffer of at least PLACES_DIGITS_MAX + 2 bytes
 * @param size    Its size [bytes]
 * @param number  Number or SIP address ("sip:", "sips:", "tel:")
 *
 * @return true with the digits, false when the number has no place
 */
bool places_number(char *buf, size_t size, const char *number);
