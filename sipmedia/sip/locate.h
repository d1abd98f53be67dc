/**
 * @file locate.h  Locating SIP servers (RFC 3263): NAPTR, SRV and address
 *                 records into an ordered list of targets
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct locate;

enum {
	LOCATE_MAX = 16,    /**< targets kept per look-up */
};

/** One place to send a request to */
struct sip_target {
	enum sip_transp tp;
	struct sa addr;
};

/**
 * Called once when a look-up has ended
 *
 * @param err  0 with at least one target, else ENOENT, a DNS error
 * @param arg  Handler argument
 */
typedef void (locate_h)(int err, void *arg);

int  locate_alloc(struct locate **lp, struct sip *sip, struct dnsc *dnsc,
		  const char *uri, enum sip_transp tp, locate_h *h,
		  void *arg);
unsigned locate_count(const struct locate *l);
const struct sip_target *locate_target(const struct locate *l, unsigned i);
const char *locate_name(const struct locate *l);
int  locate_route(char *buf, size_t sz, const struct sip_target *t);
