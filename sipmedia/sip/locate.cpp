/**
 * @file locate.cpp  Locating SIP servers (RFC 3263)
 *
 * A URI becomes an ordered list of targets (transport, address, port):
 *
 * - a literal address is the one target, on the URI's transport (UDP, or
 *   TLS for a SIPS URI);
 * - a host name with a port: its address records, on that transport;
 * - a host name without a port, the transport fixed (by the URI's
 *   transport parameter, the SIPS scheme or the account): the SRV records
 *   of that transport only ("_sip._udp", "_sip._tcp", "_sips._tcp");
 * - otherwise the NAPTR records in their order and preference, each
 *   leading to the SRV records of its transport; without NAPTR records the
 *   SRV records of every transport we listen on, TLS first. Every
 *   published transport comes into the list, so a client can go on to the
 *   next one when a target fails.
 *
 * SRV targets are ordered by priority and, within one priority, by a
 * weighted random choice (RFC 2782). When no SRV record exists the host's
 * own address records are used with the transport's default port.
 * Queries run one after the other; the handler is called once.
 */
#include <re.h>
#include <string.h>
#include <algorithm>
#include "sip/locate.h"


enum {
	NAME_MAX_ = 256,
	SRVQ_MAX = 3,
};

enum step {
	STEP_NAPTR,
	STEP_SRV,
	STEP_ADDR,
	STEP_DONE,
};

struct srvq {
	enum sip_transp tp;
	char name[NAME_MAX_];
};

struct hostq {
	enum sip_transp tp;
	uint16_t port;
	char name[NAME_MAX_];
};

struct locate {
	struct sip *sip;
	struct dnsc *dnsc;
	struct dns_query *q;
	struct tmr tmr;
	enum step step;
	char host[NAME_MAX_];      /* the URI's host: the name to verify */
	bool sips;
	enum sip_transp tp;        /* fixed transport, or NONE */
	struct srvq srvv[SRVQ_MAX];
	unsigned srvc, srvi;
	struct hostq hostv[LOCATE_MAX];
	unsigned hostc, hosti;
	bool aaaa;                 /* the AAAA query of the current host */
	struct sip_target tv[LOCATE_MAX];
	unsigned tc;
	locate_h *h;
	void *arg;
};


static void srv_next(struct locate *l);
static void addr_next(struct locate *l);


static void destructor(void *arg)
{
	struct locate *l = (struct locate *)arg;

	tmr_cancel(&l->tmr);
	mem_deref(l->q);
}


static bool tp_usable(const struct locate *l, enum sip_transp tp)
{
	struct sa laddr;

	if (l->sips && tp != SIP_TRANSP_TLS)
		return false;

	return 0 == sip_transp_laddr(l->sip, &laddr, tp, NULL);
}


/* The transport of a target without SRV: the fixed one, else UDP (TLS for
 * a SIPS URI) */
static enum sip_transp plain_tp(const struct locate *l)
{
	if (l->tp != SIP_TRANSP_NONE)
		return l->tp;

	return l->sips ? SIP_TRANSP_TLS : SIP_TRANSP_UDP;
}


static void finish(struct locate *l)
{
	locate_h *h = l->h;

	l->step = STEP_DONE;
	l->h = NULL;
	if (h)
		h(l->tc ? 0 : ENOENT, l->arg);
}


static void tmr_finish(void *arg)
{
	finish((struct locate *)arg);
}


static void target_add(struct locate *l, enum sip_transp tp,
		       const struct sa *addr)
{
	for (unsigned i = 0; i < l->tc; i++) {
		if (l->tv[i].tp == tp && sa_cmp(&l->tv[i].addr, addr, SA_ALL))
			return;
	}

	if (l->tc >= LOCATE_MAX)
		return;

	l->tv[l->tc].tp = tp;
	l->tv[l->tc].addr = *addr;
	++l->tc;
}


static void srvq_add(struct locate *l, enum sip_transp tp, const char *name)
{
	for (unsigned i = 0; i < l->srvc; i++) {
		if (l->srvv[i].tp == tp)
			return;
	}

	if (l->srvc >= SRVQ_MAX || !tp_usable(l, tp))
		return;

	l->srvv[l->srvc].tp = tp;
	str_ncpy(l->srvv[l->srvc].name, name, NAME_MAX_);
	++l->srvc;
}


static void srvq_default(struct locate *l, enum sip_transp tp)
{
	char name[NAME_MAX_];

	switch (tp) {

	case SIP_TRANSP_UDP:
		(void)re_snprintf(name, sizeof(name), "_sip._udp.%s",
				  l->host);
		break;

	case SIP_TRANSP_TCP:
		(void)re_snprintf(name, sizeof(name), "_sip._tcp.%s",
				  l->host);
		break;

	case SIP_TRANSP_TLS:
		(void)re_snprintf(name, sizeof(name), "_sips._tcp.%s",
				  l->host);
		break;

	default:
		return;
	}

	srvq_add(l, tp, name);
}


static void hostq_add(struct locate *l, enum sip_transp tp, const char *name,
		      uint16_t port)
{
	if (l->hostc >= LOCATE_MAX)
		return;

	l->hostv[l->hostc].tp = tp;
	l->hostv[l->hostc].port = port;
	str_ncpy(l->hostv[l->hostc].name, name, NAME_MAX_);
	++l->hostc;
}


static int query(struct locate *l, const char *name, uint16_t type,
		 dns_query_h *qh)
{
	l->q = (struct dns_query *)mem_deref(l->q);

	return dnsc_query(&l->q, l->dnsc, name, type, DNS_CLASS_IN, true,
			  qh, l);
}


/*
 * NAPTR
 */

static enum sip_transp naptr_transport(const struct dnsrr *rr)
{
	const char *svc = rr->rdata.naptr.services;
	const char *flags = rr->rdata.naptr.flags;

	if (!svc || !flags || str_casecmp(flags, "s"))
		return SIP_TRANSP_NONE;

	if (!str_casecmp(svc, "SIP+D2U"))
		return SIP_TRANSP_UDP;
	if (!str_casecmp(svc, "SIP+D2T"))
		return SIP_TRANSP_TCP;
	if (!str_casecmp(svc, "SIPS+D2T"))
		return SIP_TRANSP_TLS;

	return SIP_TRANSP_NONE;
}


static void naptr_handler(int err, const struct dnshdr *hdr,
			  struct list *ansl, struct list *authl,
			  struct list *addl, void *arg)
{
	struct locate *l = (struct locate *)arg;
	const struct dnsrr *rrv[LOCATE_MAX];
	unsigned n = 0;
	(void)hdr;
	(void)authl;
	(void)addl;

	for (struct le *le = list_head(ansl); !err && le && n < LOCATE_MAX;
	     le = le->next) {
		const struct dnsrr *rr = (const struct dnsrr *)le->data;

		if (rr->type == DNS_TYPE_NAPTR &&
		    naptr_transport(rr) != SIP_TRANSP_NONE &&
		    str_isset(rr->rdata.naptr.replace))
			rrv[n++] = rr;
	}

	std::stable_sort(rrv, rrv + n, [](const struct dnsrr *a,
					  const struct dnsrr *b) {
		if (a->rdata.naptr.order != b->rdata.naptr.order)
			return a->rdata.naptr.order < b->rdata.naptr.order;
		return a->rdata.naptr.pref < b->rdata.naptr.pref;
	});

	for (unsigned i = 0; i < n; i++)
		srvq_add(l, naptr_transport(rrv[i]),
			 rrv[i]->rdata.naptr.replace);

	if (!l->srvc) {
		srvq_default(l, SIP_TRANSP_TLS);
		srvq_default(l, SIP_TRANSP_TCP);
		srvq_default(l, SIP_TRANSP_UDP);
	}

	l->step = STEP_SRV;
	srv_next(l);
}


/*
 * SRV
 */

/* RFC 2782: by priority; within one priority a weighted random order */
static unsigned srv_order(const struct dnsrr **rrv, unsigned n)
{
	std::stable_sort(rrv, rrv + n, [](const struct dnsrr *a,
					  const struct dnsrr *b) {
		return a->rdata.srv.pri < b->rdata.srv.pri;
	});

	for (unsigned i = 0; i < n;) {
		unsigned end = i;
		while (end < n && rrv[end]->rdata.srv.pri ==
		       rrv[i]->rdata.srv.pri)
			++end;

		for (unsigned k = i; k < end; k++) {
			uint32_t sum = 0, pick, run = 0;
			unsigned j;

			for (j = k; j < end; j++)
				sum += rrv[j]->rdata.srv.weight;
			pick = sum ? rand_u32() % (sum + 1) : 0;
			for (j = k; j < end; j++) {
				run += rrv[j]->rdata.srv.weight;
				if (run >= pick)
					break;
			}
			if (j >= end)
				j = end - 1;
			std::swap(rrv[k], rrv[j]);
		}
		i = end;
	}

	return n;
}


static void srv_handler(int err, const struct dnshdr *hdr,
			struct list *ansl, struct list *authl,
			struct list *addl, void *arg)
{
	struct locate *l = (struct locate *)arg;
	const struct srvq *sq = &l->srvv[l->srvi];
	const struct dnsrr *rrv[LOCATE_MAX];
	unsigned n = 0;
	(void)hdr;
	(void)authl;
	(void)addl;

	for (struct le *le = list_head(ansl); !err && le && n < LOCATE_MAX;
	     le = le->next) {
		const struct dnsrr *rr = (const struct dnsrr *)le->data;

		/* "." means the service is not offered there */
		if (rr->type == DNS_TYPE_SRV &&
		    str_isset(rr->rdata.srv.target) &&
		    strcmp(rr->rdata.srv.target, "."))
			rrv[n++] = rr;
	}

	n = srv_order(rrv, n);
	for (unsigned i = 0; i < n; i++)
		hostq_add(l, sq->tp, rrv[i]->rdata.srv.target,
			  rrv[i]->rdata.srv.port);

	++l->srvi;
	srv_next(l);
}


static void srv_next(struct locate *l)
{
	while (l->srvi < l->srvc) {
		if (!query(l, l->srvv[l->srvi].name, DNS_TYPE_SRV,
			   srv_handler))
			return;
		++l->srvi;
	}

	/* no SRV record at all: the host itself on the default port */
	if (!l->hostc)
		hostq_add(l, plain_tp(l), l->host,
			  sip_transp_port(plain_tp(l), 0));

	l->step = STEP_ADDR;
	addr_next(l);
}


/*
 * A and AAAA
 */

static void addr_handler(int err, const struct dnshdr *hdr,
			 struct list *ansl, struct list *authl,
			 struct list *addl, void *arg)
{
	struct locate *l = (struct locate *)arg;
	const struct hostq *hq = &l->hostv[l->hosti];
	unsigned before = l->tc;
	(void)hdr;
	(void)authl;
	(void)addl;

	for (struct le *le = list_head(ansl); !err && le; le = le->next) {
		const struct dnsrr *rr = (const struct dnsrr *)le->data;
		struct sa sa;

		if (rr->type == DNS_TYPE_A)
			sa_set_in(&sa, rr->rdata.a.addr, hq->port);
		else if (rr->type == DNS_TYPE_AAAA)
			sa_set_in6(&sa, rr->rdata.aaaa.addr, hq->port);
		else
			continue;

		target_add(l, hq->tp, &sa);
	}

	if (l->tc == before && !l->aaaa) {
		l->aaaa = true;
		if (!query(l, hq->name, DNS_TYPE_AAAA, addr_handler))
			return;
	}

	l->aaaa = false;
	++l->hosti;
	addr_next(l);
}


static void addr_next(struct locate *l)
{
	while (l->hosti < l->hostc) {
		if (!query(l, l->hostv[l->hosti].name, DNS_TYPE_A,
			   addr_handler))
			return;
		++l->hosti;
	}

	finish(l);
}


/**
 * Start locating the servers of a URI
 *
 * @param lp    Pointer to the look-up; releasing it cancels it
 * @param sip   SIP stack (the transports it listens on)
 * @param dnsc  DNS client
 * @param uri   The next hop: an outbound proxy or the registrar's URI
 * @param tp    The account's transport, or SIP_TRANSP_NONE
 * @param h     Called once with the result (never from within this call)
 * @param arg   Handler argument
 *
 * @return 0 if success, otherwise errorcode
 */
int locate_alloc(struct locate **lp, struct sip *sip, struct dnsc *dnsc,
		 const char *uri, enum sip_transp tp, locate_h *h, void *arg)
{
	struct locate *l;
	struct uri u;
	struct pl pl, tpl;
	struct sa sa;
	int err = 0;

	if (!lp || !sip || !str_isset(uri))
		return EINVAL;

	pl_set_str(&pl, uri);
	if (uri_decode(&u, &pl) || !pl_isset(&u.host) ||
	    u.host.l >= NAME_MAX_)
		return EINVAL;

	l = (struct locate *)mem_zalloc(sizeof(*l), destructor);
	if (!l)
		return ENOMEM;

	l->sip = sip;
	l->dnsc = dnsc;
	l->h = h;
	l->arg = arg;
	l->sips = !pl_strcasecmp(&u.scheme, "sips");
	(void)pl_strcpy(&u.host, l->host, sizeof(l->host));

	if (!msg_param_decode(&u.params, "transport", &tpl)) {
		if (!pl_strcasecmp(&tpl, "udp"))
			l->tp = SIP_TRANSP_UDP;
		else if (!pl_strcasecmp(&tpl, "tcp"))
			l->tp = l->sips ? SIP_TRANSP_TLS : SIP_TRANSP_TCP;
		else if (!pl_strcasecmp(&tpl, "tls"))
			l->tp = SIP_TRANSP_TLS;
		else {
			err = EPROTONOSUPPORT;
			goto out;
		}
	}
	else if (l->sips) {
		l->tp = SIP_TRANSP_TLS;
	}
	else {
		l->tp = tp;
	}

	if (l->tp != SIP_TRANSP_NONE && !tp_usable(l, l->tp)) {
		err = EPROTONOSUPPORT;
		goto out;
	}

	if (!sa_set(&sa, &u.host, 0)) {
		sa_set_port(&sa, sip_transp_port(plain_tp(l), u.port));
		target_add(l, plain_tp(l), &sa);
		tmr_start(&l->tmr, 0, tmr_finish, l);
	}
	else if (!dnsc) {
		err = ENOTSUP;
	}
	else if (u.port) {
		hostq_add(l, plain_tp(l), l->host, u.port);
		l->step = STEP_ADDR;
		tmr_start(&l->tmr, 0, [](void *a) {
			addr_next((struct locate *)a);
		}, l);
	}
	else if (l->tp != SIP_TRANSP_NONE) {
		srvq_default(l, l->tp);
		l->step = STEP_SRV;
		tmr_start(&l->tmr, 0, [](void *a) {
			srv_next((struct locate *)a);
		}, l);
	}
	else {
		l->step = STEP_NAPTR;
		err = query(l, l->host, DNS_TYPE_NAPTR, naptr_handler);
	}

 out:
	if (err)
		mem_deref(l);
	else
		*lp = l;

	return err;
}


/** Number of targets found */
unsigned locate_count(const struct locate *l)
{
	return l && l->step == STEP_DONE ? l->tc : 0;
}


/** Target i, in the order to try them */
const struct sip_target *locate_target(const struct locate *l, unsigned i)
{
	return i < locate_count(l) ? &l->tv[i] : NULL;
}


/** The name a TLS server must present: the URI's host (RFC 5922) */
const char *locate_name(const struct locate *l)
{
	return l ? l->host : NULL;
}


/**
 * Print a target as a route URI that libre sends to without look-ups
 *
 * @param buf  Buffer
 * @param sz   Its size
 * @param t    Target
 *
 * @return 0 if success, otherwise errorcode
 */
int locate_route(char *buf, size_t sz, const struct sip_target *t)
{
	if (!buf || !t)
		return EINVAL;

	return re_snprintf(buf, sz, "sip:%J%s", &t->addr,
			   sip_transp_param(t->tp)) < 0 ? ENOMEM : 0;
}
