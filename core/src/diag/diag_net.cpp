/**
 * @file diag_net.cpp  Network tests: a web request, SIP OPTIONS from a
 *                     line, and a STUN binding test
 */
#include <stdlib.h>
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sub.h"
#include "core_int.h"
#include "accounts/account.h"
#include "diag/diag_int.h"


// Runs three asynchronous probes. Each command checks its parameters, creates a job with
// diag_job_new and returns, while the outcome comes later through diag_result_emit or
// diag_job_fail. The web and SIP probes give their callback the job's id and look the job up again
// when the reply comes, so a reply for a job that has gone is dropped. The STUN probe passes the
// job itself and works in stages: resolve the server, open a socket, send a binding request, then
// compare the mapped address with the local one.
enum {
	STUN_RTO = 500,          /* [ms] */
	STUN_RC = 4,
	STUN_RM = 4,
	RTP_PORT_MIN = 10000,    /* RTP ports without "rtp_ports" */
	RTP_PORT_MAX = 20000,
};


static const char *transport_error(int err)
{
	return err == ETIMEDOUT ? "timeout" : "unreachable";
}


/*
 * "diag.https"
 */

static void https_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct diag_job *job = diag_job_find((uint64_t)(uintptr_t)arg);
	struct odict *ev = NULL;
	int e;

	if (!job)
		return;

	if (err || !resp) {
		// No response and no error code still fails the job, as "unreachable" with EIO, so the
		// reported error is never zero.
		diag_job_fail(job, transport_error(err), err ? err : EIO);
		return;
	}

	// The status is not judged: a 404 or 500 is a successful result that carries its number in
	// "status".
	if (!diag_result_new(&ev, job, true)) {
		e  = odict_entry_add(ev, "status", ODICT_INT,
				     (int64_t)resp->scode);
		// The codes are ORed because only zero or nonzero matters: one failed entry drops the
		// whole event, and diag_result_emit gets NULL.
		e |= diag_add_ms(ev, job);
		if (e)
			ev = (struct odict *)mem_deref(ev);
	}

	diag_result_emit(job, ev);
}


int diag_cmd_https(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	const char *url = odict_string(params, "url");
	struct diag_job *job = NULL;
	struct httpc_req *req = NULL;
	int err;

	// Blanks, line breaks, quotes and angle brackets are refused anywhere in the URL. The scheme
	// test is case sensitive, so a scheme in capitals is "invalid".
	if (!str_isset(url) || strpbrk(url, " \r\n\"<>") ||
	    (strncmp(url, "https://", 8) && strncmp(url, "http://", 7))) {
		*codep = "invalid";
		return EINVAL;
	}

	err = diag_job_new(&job, "https", resultp);
	if (err)
		return err;

	err = httpc_request(&req, diag_http(), "GET", url,
			    "Accept: */*\r\nContent-Length: 0\r\n", NULL, 0,
			    https_reply, (void *)(uintptr_t)job->id);
	if (err) {
		/* a request that cannot start is the job's outcome */
		diag_job_fail(job, transport_error(err), err);
		return 0;
	}

	job->req = req;
	return 0;
}


/*
 * "diag.options"
 */

static void options_reply(int err, const struct sip_msg *msg, void *arg)
{
	struct diag_job *job = diag_job_find((uint64_t)(uintptr_t)arg);
	struct odict *ev = NULL;
	char reason[DIAG_REASON_MAX + 1];
	int e;

	if (!job)
		return;

	if (err || !msg) {
		diag_job_fail(job, transport_error(err), err ? err : EIO);
		return;
	}

	// Whatever SIP status came back counts as success, a 404 included, as the probe measures
	// whether the server answers and how fast.
	if (!diag_result_new(&ev, job, true)) {
		(void)pl_strcpy(&msg->reason, reason, sizeof(reason));
		e  = odict_entry_add(ev, "code", ODICT_INT,
				     (int64_t)msg->scode);
		e |= odict_entry_add(ev, "reason", ODICT_STRING, reason);
		e |= odict_entry_add(ev, "rtt_ms", ODICT_INT,
				     (int64_t)(tmr_jiffies() - job->start));
		if (e)
			ev = (struct odict *)mem_deref(ev);
	}

	diag_result_emit(job, ev);
}


int diag_cmd_options(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	const char *id = odict_string(params, "account");
	struct ua *ua = id ? account_find_ua(id) : NULL;
	const struct uri *luri;
	struct diag_job *job = NULL;
	char uri[300];
	int err;

	if (!ua) {
		*codep = "no_account";
		return ENOENT;
	}

	/* the line's server: the host (and port) of its address of record */
	luri = account_luri(ua_account(ua));
	if (!luri || !pl_isset(&luri->host)) {
		*codep = "no_account";
		return ENOENT;
	}
	if (luri->port)
		(void)re_snprintf(uri, sizeof(uri), "sip:%r:%u", &luri->host,
				  luri->port);
	else
		(void)re_snprintf(uri, sizeof(uri), "sip:%r", &luri->host);

	err = diag_job_new(&job, "options", resultp);
	if (err)
		return err;

	err = ua_options_send(ua, uri, options_reply,
			      (void *)(uintptr_t)job->id);
	if (err)
		diag_job_fail(job, "unreachable", err);

	return 0;
}


/*
 * "diag.stun"
 */

/* The configured RTP port range: start option "rtp_ports" {min, max}
   (minimum inclusive, maximum exclusive) */
static void rtp_range(uint16_t *minp, uint16_t *maxp)
{
	const struct odict *r = diag_member(core_options(), "rtp_ports",
					    ODICT_OBJECT);
	uint64_t lo = RTP_PORT_MIN, hi = RTP_PORT_MAX;

	if (r) {
		uint64_t a, b;

		// Both limits are taken or neither: a missing value, or a pair out of order or range,
		// leaves the defaults. The upper bound also keeps the casts below from losing bits.
		if (odict_get_number(r, &a, "min") &&
		    odict_get_number(r, &b, "max") &&
		    a > 0 && a < b && b <= 65535) {
			lo = a;
			hi = b;
		}
	}

	*minp = (uint16_t)lo;
	*maxp = (uint16_t)hi;
}


/* An even port in [min, max) */
static uint16_t even_port(uint16_t min, uint16_t max)
{
	// Rounds min up to an even number: 10001 gives 10002, 10000 stays. In 32 bits 65535 becomes
	// 65536 and fails the next test, where 16 bits would wrap to 0.
	const uint32_t first = (min + 1u) & ~1u;
	uint32_t slots;

	if (first >= max)
		return 0;

	// Counts the even ports below max: from 10000, a max of 10003 gives (3 + 1) / 2 = 2 slots
	// (10000 and 10002), a max of 10002 gives one.
	slots = (max - first + 1u) / 2u;
	return (uint16_t)(first + 2u * (rand_u32() % slots));
}


// Hands each datagram to the STUN client, which matches it to the pending request and calls
// stun_reply.
static void stun_udp_recv(const struct sa *src, struct mbuf *mb, void *arg)
{
	struct diag_job *job = (struct diag_job *)arg;
	(void)src;

	(void)stun_recv(job->stun, mb);
}


static void stun_reply(int err, uint16_t scode, const char *reason,
		       const struct stun_msg *msg, void *arg)
{
	struct diag_job *job = (struct diag_job *)arg;
	struct stun_attr *attr = NULL;
	struct odict *ev = NULL;
	struct sa local, laddr;
	char text[64];
	bool has_local;
	int e;
	(void)reason;

	/* we are inside the socket's and the STUN client's handlers: the
	   job is freed after they return */
	job->defer = true;
	// The STUN client releases the finished transaction itself, so this pointer must not be used
	// again.
	job->ct = NULL;

	if (err) {
		diag_job_fail(job, err == ETIMEDOUT ? "timeout" : "failed",
			      err);
		return;
	}
	// An error response from the server arrives with err zero and its STUN code in scode.
	if (scode) {
		diag_job_fail(job, "failed", EPROTO);
		return;
	}

	// The XOR form is preferred because some NATs rewrite plain addresses inside a payload; the
	// plain form serves older servers. Both are read through v.xor_mapped_addr below, as libre
	// keeps either one as a struct sa in the same union.
	attr = stun_msg_attr(msg, STUN_ATTR_XOR_MAPPED_ADDR);
	if (!attr)
		attr = stun_msg_attr(msg, STUN_ATTR_MAPPED_ADDR);
	if (!attr) {
		diag_job_fail(job, "no_address", ENOENT);
		return;
	}

	(void)udp_local_get(job->us, &local);
	// The socket is bound to the unspecified address, so it can tell only the port; the IP comes
	// from uag_laddr and is used only if its family matches the mapped address.
	has_local = 0 == uag_laddr(SIP_TRANSP_UDP, &laddr) &&
		sa_af(&laddr) == sa_af(&attr->v.xor_mapped_addr);

	if (diag_result_new(&ev, job, true)) {
		diag_result_emit(job, NULL);
		return;
	}

	(void)re_snprintf(text, sizeof(text), "%J", &attr->v.xor_mapped_addr);
	e = odict_entry_add(ev, "public", ODICT_STRING, text);
	if (has_local) {
		(void)re_snprintf(text, sizeof(text), "%j:%u", &laddr,
				  sa_port(&local));
		e |= odict_entry_add(ev, "local", ODICT_STRING, text);
	}
	// Ports play no part here: the same IP with another port gives "nat" false and "port_kept"
	// false. Without a comparable local address "nat" is true.
	e |= odict_entry_add(ev, "nat", ODICT_BOOL,
			     !has_local || !sa_cmp(&laddr,
						   &attr->v.xor_mapped_addr,
						   SA_ADDR));
	e |= odict_entry_add(ev, "port_kept", ODICT_BOOL,
			     sa_port(&attr->v.xor_mapped_addr) ==
			     sa_port(&local));
	e |= odict_entry_add(ev, "rtp", ODICT_BOOL, job->rtp);
	e |= diag_add_ms(ev, job);
	if (e)
		ev = (struct odict *)mem_deref(ev);

	diag_result_emit(job, ev);
}


/* Open the test socket: any port, or an even port of the RTP range */
static int stun_socket(struct diag_job *job, const struct sa *dst)
{
	struct sa laddr;
	uint16_t min, max;
	int err = 0;

	sa_init(&laddr, sa_af(dst));

	if (!job->rtp)
		return udp_listen(&job->us, &laddr, stun_udp_recv, job);

	rtp_range(&min, &max);
	// Each try draws a new random port, so a port in use costs one try; when all fail, the last
	// bind error is returned.
	for (unsigned i = 0; i < DIAG_STUN_BIND_TRIES; i++) {
		const uint16_t port = even_port(min, max);

		// Zero means that the range has no even port, as with min 10001 and max 10002, so drawing
		// again cannot help.
		if (!port)
			return EADDRNOTAVAIL;

		sa_set_port(&laddr, port);
		err = udp_listen(&job->us, &laddr, stun_udp_recv, job);
		if (!err)
			break;
	}

	return err;
}


static void stun_resolved(struct diag_job *job)
{
	struct stun_conf conf;
	struct sa dst;
	int err;

	if (job->rerr || !job->addrc) {
		diag_job_fail(job, "not_found", ENOENT);
		return;
	}

	// Only the first resolved address is tried.
	sa_cpy(&dst, &job->addrv[0]);
	sa_set_port(&dst, job->port);

	memset(&conf, 0, sizeof(conf));
	// With these values an unanswered request goes out at 0, 500, 1500 and 3500 ms and times out 4
	// * 500 ms after the last, at 5.5 s.
	conf.rto = STUN_RTO;
	conf.rc = STUN_RC;
	conf.rm = STUN_RM;
	conf.ti = 39500;

	// The client must exist before the socket opens, because stun_udp_recv passes datagrams to
	// job->stun. Each step runs only if the one before succeeded, so err is that of the first
	// failure.
	err = stun_alloc(&job->stun, &conf, NULL, NULL);
	if (!err)
		err = stun_socket(job, &dst);
	if (!err)
		err = stun_request(&job->ct, job->stun, IPPROTO_UDP, job->us,
				   &dst, 0, STUN_METHOD_BINDING, NULL, 0,
				   false, stun_reply, job, 0);
	if (err)
		diag_job_fail(job, "failed", err);
}


int diag_cmd_stun(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	const char *server = odict_string(params, "server");
	const struct odict_entry *rtp = odict_lookup(params, "rtp");
	struct diag_job *job = NULL;
	struct pl host, port = PL_INIT;
	uint32_t pnum = DIAG_STUN_PORT;
	int err;

	// Accepts "host" or "host:port". The pattern may match inside the text, so start and total
	// length are checked too: "host:1234" gives 4 + 4 + 1 = 9, its full length, while "host::1234"
	// also gives 9 but is 10 long and is refused. IPv6 literals fail the same way.
	if (!str_isset(server) ||
	    re_regex(server, strlen(server), "[^:]+[:]*[0-9]*", &host, NULL,
		     &port) ||
	    host.p != server ||
	    host.l + (pl_isset(&port) ? port.l + 1 : 0) != strlen(server) ||
	    host.l > DIAG_HOST_MAX || strpbrk(server, " /\\@\r\n")) {
		*codep = "invalid";
		return EINVAL;
	}
	if (pl_isset(&port)) {
		pnum = pl_u32(&port);
		if (!pnum || pnum > 65535) {
			*codep = "invalid";
			return EINVAL;
		}
	}

	err = diag_job_new(&job, "stun", resultp);
	if (err)
		return err;

	(void)pl_strcpy(&host, job->host, sizeof(job->host));
	job->port = (uint16_t)pnum;
	job->rtp = rtp && rtp->type == ODICT_BOOL && rtp->u.boolean;

	err = diag_dns_start(job, stun_resolved);
	// A lookup that cannot start is the command's own error, unlike a failed start in the other
	// two probes: the result is withdrawn and the job released.
	if (err) {
		*resultp = (struct odict *)mem_deref(*resultp);
		mem_deref(job);
	}

	return err;
}
