/**
 * @file sdp_check.cpp  Checks of a peer's SDP that libre's decoder lets pass
 *
 * libre reads a port as a 32-bit number and keeps its low 16 bits (70000
 * becomes 4464), and takes any connection address. A peer's media target
 * must be one host we can send to: a port up to 65535, a unicast address
 * of the family its "IP4"/"IP6" tag names, never a broadcast or multicast
 * group. Names in "c=" lines are left to the decoder.
 */
#include <re.h>
#include <string.h>
#include "sip/sdp_check.h"


static bool port_ok(const struct pl *port)
{
	if (!port->l || port->l > 5)
		return false;

	for (size_t i = 0; i < port->l; i++) {
		if (port->p[i] < '0' || port->p[i] > '9')
			return false;
	}

	return pl_u32(port) <= 65535;
}


/* "IN IP4 addr[/ttl[/n]]" */
static bool conn_ok(const struct pl *ntype, const struct pl *atype,
		    const struct pl *addr)
{
	struct sa sa;
	int af;

	if (pl_strcasecmp(ntype, "IN"))
		return true;   /* not ours to judge: the decoder ignores it */

	if (!pl_strcasecmp(atype, "IP4"))
		af = AF_INET;
	else if (!pl_strcasecmp(atype, "IP6"))
		af = AF_INET6;
	else
		return false;

	if (sa_set(&sa, addr, 0)) {
		/* a name in IP4 must not look like an IPv6 literal */
		return !pl_strchr(addr, ':');
	}

	if (sa_af(&sa) != af)
		return false;

	if (af == AF_INET) {
		const uint32_t a = sa_in(&sa);

		if (a == 0xffffffffu)
			return false;
		if ((a >> 28) == 0xe)
			return false;   /* 224.0.0.0/4 */
	}
	else {
		const uint8_t *a = sa.u.in6.sin6_addr.s6_addr;

		if (a[0] == 0xff)
			return false;   /* ff00::/8 */
	}

	return true;
}


static int check_line(const struct pl *line)
{
	struct pl a, b, c, d;

	if (line->l < 2 || line->p[1] != '=')
		return 0;

	switch (line->p[0]) {

	case 'm':
		if (re_regex(line->p, line->l, "m=[^ ]+ [^ /]+", &a, &b))
			return 0;
		return port_ok(&b) ? 0 : EADDRNOTAVAIL;

	case 'c':
		if (re_regex(line->p, line->l, "c=[^ ]+ [^ ]+ [^ /]+",
			     &a, &b, &c))
			return 0;
		return conn_ok(&a, &b, &c) ? 0 : EADDRNOTAVAIL;

	case 'a':
		if (re_regex(line->p, line->l, "a=rtcp:[^ ]+", &a))
			return 0;
		if (!port_ok(&a))
			return EADDRNOTAVAIL;
		if (re_regex(line->p, line->l, "a=rtcp:[^ ]+ [^ ]+ [^ ]+ [^ ]+",
			     NULL, &b, &c, &d))
			return 0;
		return conn_ok(&b, &c, &d) ? 0 : EADDRNOTAVAIL;

	default:
		return 0;
	}
}


/**
 * Check the ports and connection addresses of an SDP body
 *
 * @param mb  SDP body (from its current position; the position stays)
 *
 * @return 0 when they are usable, EADDRNOTAVAIL for a port above 65535, a
 *         broadcast or multicast address or one of the wrong family
 */
int sdp_check_addresses(const struct mbuf *mb)
{
	struct pl body, line;

	if (!mb)
		return EINVAL;

	body.p = (const char *)mbuf_buf(mb);
	body.l = mbuf_get_left(mb);

	while (body.l) {
		const char *nl = (const char *)memchr(body.p, '\n', body.l);
		size_t n = nl ? (size_t)(nl - body.p) : body.l;
		int err;

		line.p = body.p;
		line.l = n;
		if (line.l && line.p[line.l - 1] == '\r')
			--line.l;

		err = check_line(&line);
		if (err)
			return err;

		pl_advance(&body, nl ? n + 1 : n);
	}

	return 0;
}
