/**
 * @file reg.cpp  REGISTER client
 *
 * One client registers one address of record through one first hop. It
 * keeps its dialog (Call-ID, From tag, CSeq) for its whole life, so every
 * refresh, retry and re-registration continues the same CSeq sequence.
 *
 * A request that gets no answer within the client's budget counts as a
 * failure with status 408 at once: libre's transaction keeps retransmitting
 * for 32 s, which is far too long to notice a dead server. A challenge for
 * credentials that were already answered in the same attempt (and whose
 * nonce was not stale) ends the attempt as failed: the next try comes on
 * the retry schedule, never as a burst of REGISTERs.
 *
 * The first hop is located by RFC 3263 (locate.cpp) before the first
 * REGISTER: the account's transport, when set, selects the only SRV
 * records asked. A target that does not answer within the budget (or
 * fails on its transport) hands the same attempt to the next target; the
 * target that answered keeps every refresh until it fails, and an attempt
 * that has used up the list is a failure that locates anew next time.
 * A REGISTER given up on over UDP is silenced, so the server left behind
 * gets no more retransmissions of it.
 *
 * On release a registered client sends an un-REGISTER that outlives it,
 * unless it was marked to keep its binding.
 *
 * Every client with a preset Call-ID (one per account and machine) draws
 * its CSeq numbers from one counter per Call-ID for the whole run: a
 * client made again for the same account (the account removed and added,
 * or replaced by provisioning) goes on above every REGISTER the client
 * before it sent, whose un-REGISTER may still be on its way. A registrar
 * takes the requests of one Call-ID in CSeq order, so an older
 * un-REGISTER that it handles late can no longer remove the new binding.
 * Across runs the numbers go on above a reserve that the core keeps before
 * any number in it is sent (reg_cseq_floor()): a run that starts within
 * the same second as the one before, where the time-based first CSeq
 * gives the same numbers again, still goes on above them.
 */
#include <map>
#include <string>
#include <re.h>
#include <string.h>
#include "sip/digest.h"
#include "sip/sipdlg.h"
#include "sip/reg.h"
#include "sip/locate.h"
#include "sip/sip_ua.h"
#include "sip/sip_int.h"

struct dnsc *net_dnsc(void);


enum {
	DEFAULT_TIMEOUT  = 3000,    /* [ms] */
	DEFAULT_FAILWAIT = 30000,   /* [ms] */
	MAX_FAILWAIT     = 300000,  /* [ms] */
};

/* States of a client */
enum reg_state {
	REG_IDLE = 0,   /* never started, or stopped                    */
	REG_SENDING,    /* a REGISTER is out, waiting for its answer    */
	REG_WAITING,    /* registered or failed: the timer runs         */
	REG_UNREG,      /* an un-REGISTER is out                        */
};

struct reg {
	struct sip *sip;
	struct sipdlg *dlg;
	struct digauth *auth;
	struct sip_request *req;
	struct tmr tmr;        /* refresh or retry */
	struct tmr tmr_resp;   /* answer budget    */
	char *registrar;
	char *aor;
	char *cuser;
	char *route;           /* first hop with its transport, or NULL */
	char *outbound;        /* outbound proxy as given               */
	char *cparams;         /* Contact URI parameters                */
	char *instance;
	struct sa laddr;       /* local address of the last REGISTER    */
	struct sa paddr;       /* public address the registrar saw      */
	struct sa dst;         /* where the last REGISTER went          */
	enum sip_transp tp;
	enum sip_transp tpw;   /* the account's transport, or NONE      */
	struct locate *loc;    /* targets of the first hop              */
	unsigned tix;          /* the target in use                     */
	bool located;          /* loc holds targets                     */
	bool locating;         /* a look-up runs; a REGISTER waits      */
	bool pend_unreg;       /* the waiting REGISTER is an un-REGISTER */
	char dest[96];         /* the target as a route URI             */
	char branch[64];       /* branch of the last REGISTER sent      */
	enum reg_state state;
	uint32_t expires;      /* requested [s] */
	uint32_t granted;      /* granted by the registrar [s] */
	uint32_t timeout;
	uint32_t failwait;
	uint32_t failc;
	uint16_t scode;
	bool registered;
	bool keep;
	bool unreg;            /* the request out is an un-REGISTER */
	reg_resp_h *resph;
	void *arg;
};

/* An un-REGISTER sent on release; it frees itself when it is done. */
struct unreg {
	struct sip *sip;
	struct sipdlg *dlg;
	struct digauth *auth;
	char *registrar;
	char *route;
	char *contact;
	char *dest;         /* the server the binding was made at, or NULL */
	bool ob;            /* the first hop is an outbound proxy */
	bool challenged;
	uint32_t cseq;      /* CSeq of the last un-REGISTER sent */
};


static int send_register(struct reg *reg, bool unreg);


enum {
	CSEQ_RESERVE = 64,        /* numbers reserved at a time across runs */
	CSEQ_MAX = 0x7fffffff,    /* a CSeq stays below 2^31 (RFC 3261
				     8.1.1.5)                           */
};

/* Per preset Call-ID (core thread): the highest CSeq sent in this run (or
 * the floor a run before left), and the highest one reserved */
struct preset_seq {
	uint32_t sent;
	uint32_t reserved;
};

static struct {
	reg_cseq_reserve_h *h;
	void *arg;
} reserve;


static std::map<std::string, struct preset_seq> &preset_seqs(void)
{
	static std::map<std::string, struct preset_seq> seqs;
	return seqs;
}


/**
 * Set the handler that keeps the CSeq reserve of each preset Call-ID
 *
 * @param h    Handler, or NULL
 * @param arg  Handler argument
 */
void reg_set_cseq_reserve_handler(reg_cseq_reserve_h *h, void *arg)
{
	reserve.h = h;
	reserve.arg = arg;
}


/**
 * Start the CSeq numbering of a preset Call-ID above a reserve a run
 * before kept: its next REGISTER goes above cseq. Taken only while this
 * run has no numbers under the Call-ID yet: once it has, its own numbers
 * and reserves are above every reserve kept before.
 *
 * @param callid  REGISTER Call-ID (non-empty)
 * @param cseq    Highest number that may have been sent
 *
 * @return 0 if success, EINVAL, ERANGE for a number no CSeq can have
 *         (2^31 or above: never sent, so no floor), ENOMEM
 */
int reg_cseq_floor(const char *callid, uint32_t cseq)
{
	if (!str_isset(callid))
		return EINVAL;
	if (cseq > CSEQ_MAX)
		return ERANGE;

	try {
		auto &seqs = preset_seqs();
		if (seqs.count(callid))
			return 0;
		seqs[callid] = {cseq, cseq};
	}
	catch (...) {
		return ENOMEM;
	}

	return 0;
}


/* The CSeq of the next request of a dialog: above every request sent
 * under its Call-ID when that Call-ID was preset, and within a reserve
 * that the handler was told of before */
static uint32_t next_cseq(struct sipdlg *dlg)
{
	auto &seqs = preset_seqs();
	const char *callid = sipdlg_callid(dlg);
	auto it = callid ? seqs.find(callid) : seqs.end();

	if (it == seqs.end())
		return sipdlg_next_lseq(dlg);

	struct preset_seq &ps = it->second;
	if (sipdlg_lseq(dlg) < ps.sent)
		sipdlg_set_lseq(dlg, ps.sent);
	/* at the top of the range the numbering starts again from 1, as
	   the time-based first CSeq does when its cycle ends */
	if (sipdlg_lseq(dlg) >= CSEQ_MAX) {
		sipdlg_set_lseq(dlg, 0);
		ps.reserved = 0;
	}
	ps.sent = sipdlg_next_lseq(dlg);

	if (ps.sent > ps.reserved) {
		ps.reserved = ps.sent < CSEQ_MAX - CSEQ_RESERVE ?
			ps.sent + CSEQ_RESERVE : (uint32_t)CSEQ_MAX;
		if (reserve.h)
			reserve.h(callid, ps.reserved, reserve.arg);
	}

	return ps.sent;
}


/* A REGISTER went out under the Call-ID after this CSeq */
static bool superseded(struct sipdlg *dlg, uint32_t cseq)
{
	auto &seqs = preset_seqs();
	const char *callid = sipdlg_callid(dlg);
	auto it = callid ? seqs.find(callid) : seqs.end();

	return it != seqs.end() && it->second.sent > cseq;
}

/* un-REGISTERs of released clients still out, and who waits for them */
static struct {
	unsigned n;
	reg_drain_h *h;
	void *arg;
} pending;


static void dummy_resp_handler(int err, const struct sip_msg *msg, void *arg)
{
	(void)err;
	(void)msg;
	(void)arg;
}


static int route_decode(struct uri *uri, const char *route)
{
	struct pl pl;

	pl_set_str(&pl, route);
	return uri_decode(uri, &pl);
}


static void unreg_destructor(void *arg)
{
	struct unreg *u = (struct unreg *)arg;

	mem_deref(u->dlg);
	if (pending.n && !--pending.n && pending.h) {
		reg_drain_h *h = pending.h;
		pending.h = NULL;
		h(pending.arg);
	}
	mem_deref(u->auth);
	mem_deref(u->registrar);
	mem_deref(u->route);
	mem_deref(u->contact);
	mem_deref(u->dest);
}


static int unreg_send(struct unreg *u);


static void unreg_resp_handler(int err, const struct sip_msg *msg, void *arg)
{
	struct unreg *u = (struct unreg *)arg;

	if (!err && msg && msg->scode < 200)
		return;

	/* a challenged un-REGISTER is not sent again once the account has
	   registered anew under the same Call-ID: it would remove the new
	   binding */
	if (!err && msg && (msg->scode == 401 || msg->scode == 407) &&
	    !u->challenged && !superseded(u->dlg, u->cseq)) {
		u->challenged = true;
		if (!digauth_challenge(u->auth, msg) && !unreg_send(u))
			return;
	}

	mem_deref(u);
}


static int unreg_send(struct unreg *u)
{
	struct uri route;
	struct mbuf *mb = mbuf_alloc(256);
	int err;

	if (!mb)
		return ENOMEM;

	u->cseq = next_cseq(u->dlg);
	err = sipdlg_encode(mb, u->dlg, u->cseq, "REGISTER");
	if (!err && digauth_has_challenge(u->auth))
		err = digauth_encode(mb, u->auth, "REGISTER", u->registrar);
	if (!err && (u->dest || u->route))
		err = route_decode(&route, u->dest ? u->dest : u->route);
	if (err)
		goto out;

	err = sip_requestf(NULL, u->sip, true, "REGISTER", u->registrar,
			   u->dest || u->route ? &route : NULL, NULL, NULL,
			   unreg_resp_handler, u,
			   "%b%s%s%s%s"
			   "%s"
			   "Content-Length: 0\r\n\r\n",
			   mb->buf, mb->end,
			   u->ob ? "Route: <" : "",
			   u->ob ? u->route : "",
			   u->ob ? ";lr>" : "",
			   u->ob ? "\r\n" : "",
			   u->contact);
 out:
	mem_deref(mb);
	return err;
}


/* Send the un-REGISTER of a client that is being released */
static void unreg_on_release(struct reg *reg)
{
	struct unreg *u;
	int err;

	u = (struct unreg *)mem_zalloc(sizeof(*u), unreg_destructor);
	if (!u)
		return;
	++pending.n;

	u->sip = reg->sip;
	u->ob = reg->outbound != NULL;
	u->dlg = (struct sipdlg *)mem_ref(reg->dlg);
	u->auth = (struct digauth *)mem_ref(reg->auth);
	digauth_new_attempt(u->auth);
	err = str_dup(&u->registrar, reg->registrar);
	if (!err && reg->route)
		err = str_dup(&u->route, reg->route);
	if (!err && reg->located && reg->dest[0])
		err = str_dup(&u->dest, reg->dest);
	if (!err)
		err = re_sdprintf(&u->contact,
				  "Contact: <sip:%s@%J%s%s%s>;expires=0\r\n",
				  reg->cuser, &reg->laddr,
				  sip_transp_param(reg->tp),
				  reg->cparams ? ";" : "",
				  reg->cparams ? reg->cparams : "");
	if (!err)
		err = unreg_send(u);
	if (err)
		mem_deref(u);
}


static void destructor(void *arg)
{
	struct reg *reg = (struct reg *)arg;

	tmr_cancel(&reg->tmr);
	tmr_cancel(&reg->tmr_resp);
	reg->req = (struct sip_request *)mem_deref(reg->req);

	if (reg->registered && !reg->keep)
		unreg_on_release(reg);

	mem_deref(reg->loc);
	sipua_tls_forget(reg);
	mem_deref(reg->dlg);
	mem_deref(reg->auth);
	mem_deref(reg->registrar);
	mem_deref(reg->aor);
	mem_deref(reg->cuser);
	mem_deref(reg->route);
	mem_deref(reg->outbound);
	mem_deref(reg->cparams);
	mem_deref(reg->instance);
}


static uint32_t failwait(const struct reg *reg)
{
	uint64_t wait = reg->failwait;

	for (uint32_t i = 1; i < reg->failc && wait < MAX_FAILWAIT; i++)
		wait *= 2;
	if (wait > MAX_FAILWAIT)
		wait = MAX_FAILWAIT;

	/* up to a tenth earlier, so clients do not retry in step */
	return (uint32_t)(wait - rand_u32() % (wait / 10 + 1));
}


static void tmr_handler(void *arg)
{
	struct reg *reg = (struct reg *)arg;
	int err;

	digauth_new_attempt(reg->auth);
	err = send_register(reg, false);
	if (err) {
		reg->registered = false;
		reg->scode = 0;
		++reg->failc;
		reg->state = REG_WAITING;
		tmr_start(&reg->tmr, failwait(reg), tmr_handler, reg);
		reg->resph(err, NULL, reg->arg);
	}
}


/* End of an attempt without success */
static void fail(struct reg *reg, int err, uint16_t scode,
		 const struct sip_msg *msg)
{
	bool unreg = reg->unreg;

	tmr_cancel(&reg->tmr_resp);
	reg->registered = false;
	reg->scode = scode;
	reg->state = unreg ? REG_IDLE : REG_WAITING;
	reg->located = false;   /* locate anew on the next attempt */

	if (!unreg) {
		++reg->failc;
		tmr_start(&reg->tmr, failwait(reg), tmr_handler, reg);
	}

	reg->resph(err, msg, reg->arg);
}


/* The target in use did not answer: the same attempt goes on to the
 * next one, when there is one */
static bool try_next(struct reg *reg)
{
	const struct sip_target *t;

	if (!reg->located || reg->tix + 1 >= locate_count(reg->loc))
		return false;

	t = locate_target(reg->loc, reg->tix);
	sipua_log(1, "reg: %s: no answer from %J (%s), trying the next"
		  " server\n", reg->aor, &t->addr, sip_transp_name(t->tp));
	++reg->tix;
	digauth_new_attempt(reg->auth);

	return 0 == send_register(reg, reg->unreg);
}


/* Let go of a request still out: libre's transaction ends on its own,
 * and over UDP its retransmissions stop here */
static void drop_request(struct reg *reg)
{
	if (reg->req && reg->tp == SIP_TRANSP_UDP)
		call_udp_silence(&reg->dst, reg->branch);
	reg->req = (struct sip_request *)mem_deref(reg->req);
}


static void resp_timeout(void *arg)
{
	struct reg *reg = (struct reg *)arg;

	drop_request(reg);
	if (try_next(reg))
		return;
	fail(reg, ETIMEDOUT, 408, NULL);
}


struct granted {
	const struct reg *reg;
	uint32_t expires;
	bool found;
};


static bool contact_handler(const struct sip_hdr *hdr,
			    const struct sip_msg *msg, void *arg)
{
	struct granted *g = (struct granted *)arg;
	struct sip_addr addr;
	struct pl val;
	struct sa sa;
	(void)msg;

	if (sip_addr_decode(&addr, &hdr->val))
		return false;

	if (pl_strcmp(&addr.uri.user, g->reg->cuser))
		return false;

	if (sa_set(&sa, &addr.uri.host, addr.uri.port ? addr.uri.port
		   : sip_transp_port(g->reg->tp, 0)))
		return false;

	if (!sa_cmp(&sa, &g->reg->laddr, SA_ALL))
		return false;

	if (msg_param_decode(&addr.params, "expires", &val))
		return false;

	g->expires = pl_u32(&val);
	g->found = true;

	return true;
}


static uint32_t granted_expires(const struct reg *reg,
				const struct sip_msg *msg)
{
	struct granted g = {reg, 0, false};

	(void)sip_msg_hdr_apply(msg, true, SIP_HDR_CONTACT, contact_handler,
				&g);
	if (g.found)
		return g.expires;

	if (pl_isset(&msg->expires))
		return pl_u32(&msg->expires);

	return reg->expires;
}


/* The address the registrar saw us at: Via "received" and "rport" of its
 * answer, each in place of our own where given (RFC 3581) */
static void public_addr(struct reg *reg, const struct sip_msg *msg)
{
	struct pl rcvd, rport;
	struct sa sa = reg->laddr;

	if (!msg_param_decode(&msg->via.params, "received", &rcvd)) {
		uint16_t port = sa_port(&sa);

		if (sa_set(&sa, &rcvd, port))
			sa = reg->laddr;
	}

	if (!msg_param_decode(&msg->via.params, "rport", &rport) &&
	    pl_u32(&rport) && pl_u32(&rport) <= 0xffff)
		sa_set_port(&sa, (uint16_t)pl_u32(&rport));

	reg->paddr = sa;
}


static void response_handler(int err, const struct sip_msg *msg, void *arg)
{
	struct reg *reg = (struct reg *)arg;
	const struct sip_hdr *hdr;

	call_udp_seen(msg);

	if (err) {
		/* no answer from this transport: a server error for us */
		tmr_cancel(&reg->tmr_resp);
		reg->req = (struct sip_request *)mem_deref(reg->req);
		if (try_next(reg))
			return;
		fail(reg, err, 503, NULL);
		return;
	}

	if (msg->scode < 200) {
		/* it is alive: give it a full budget again */
		tmr_start(&reg->tmr_resp, reg->timeout, resp_timeout, reg);
		return;
	}

	tmr_cancel(&reg->tmr_resp);

	if (msg->scode < 300) {
		reg->scode = msg->scode;
		reg->failc = 0;
		if (reg->unreg) {
			reg->registered = false;
			reg->state = REG_IDLE;
			reg->resph(0, msg, reg->arg);
			return;
		}
		reg->granted = granted_expires(reg, msg);
		if (!reg->granted && reg->expires) {
			/* our binding listed with expires=0: not kept */
			fail(reg, EPROTO, msg->scode, msg);
			return;
		}
		reg->registered = true;
		reg->state = REG_WAITING;
		public_addr(reg, msg);
		if (reg->granted) {
			/* refresh before the binding runs out */
			tmr_start(&reg->tmr, reg->granted * 900ull,
				  tmr_handler, reg);
		}
		reg->resph(0, msg, reg->arg);
		return;
	}

	switch (msg->scode) {

	case 401:
	case 407:
		err = digauth_challenge(reg->auth, msg);
		if (!err)
			err = send_register(reg, reg->unreg);
		if (err) {
			fail(reg, err, msg->scode, msg);
			return;
		}
		return;

	case 423:
		hdr = sip_msg_hdr(msg, SIP_HDR_MIN_EXPIRES);
		if (hdr && pl_u32(&hdr->val) > reg->expires && !reg->unreg) {
			reg->expires = pl_u32(&hdr->val);
			if (!send_register(reg, false))
				return;
		}
		break;

	default:
		break;
	}

	fail(reg, 0, msg->scode, msg);
}


static int send_handler(enum sip_transp tp, const struct sa *src,
			const struct sa *dst, struct mbuf *mb, void *arg)
{
	struct reg *reg = (struct reg *)arg;
	int err;

	reg->laddr = *src;
	reg->dst = *dst;
	reg->tp = tp;
	call_udp_branch(reg->branch, sizeof(reg->branch), mb);

	err = mbuf_printf(mb, "Contact: <sip:%s@%J%s%s%s>;expires=%u",
			  reg->cuser, src, sip_transp_param(tp),
			  reg->cparams ? ";" : "",
			  reg->cparams ? reg->cparams : "",
			  reg->unreg ? 0 : reg->expires);
	if (!err && reg->instance)
		err = mbuf_printf(mb, ";+sip.instance=\"<urn:uuid:%s>\"",
				  reg->instance);
	if (!err)
		err = mbuf_write_str(mb, "\r\n");

	return err;
}


static int send_located(struct reg *reg, bool unreg);


static void locate_handler(int err, void *arg)
{
	struct reg *reg = (struct reg *)arg;

	reg->locating = false;
	tmr_cancel(&reg->tmr_resp);

	if (!err) {
		reg->located = true;
		reg->tix = 0;
		err = send_located(reg, reg->pend_unreg);
	}

	if (err) {
		sipua_log(2, "reg: %s: no server found for %s (%m)\n",
			  reg->aor, reg->route ? reg->route : reg->registrar,
			  err);
		reg->unreg = reg->pend_unreg;
		fail(reg, err, 503, NULL);
	}
}


/* Send now when the first hop is located, else locate it first; the
 * REGISTER then leaves from the look-up's handler */
static int send_register(struct reg *reg, bool unreg)
{
	const char *hop = reg->route ? reg->route : reg->registrar;
	int err;

	if (reg->located)
		return send_located(reg, unreg);

	reg->req = (struct sip_request *)mem_deref(reg->req);
	reg->pend_unreg = unreg;
	reg->unreg = unreg;
	reg->state = unreg ? REG_UNREG : REG_SENDING;
	tmr_cancel(&reg->tmr);
	if (reg->locating)
		return 0;

	reg->loc = (struct locate *)mem_deref(reg->loc);
	err = locate_alloc(&reg->loc, reg->sip, net_dnsc(), hop, reg->tpw,
			   locate_handler, reg);
	if (err)
		return err;

	reg->locating = true;
	return 0;
}


static int send_located(struct reg *reg, bool unreg)
{
	const struct sip_target *t = locate_target(reg->loc, reg->tix);
	struct uri route;
	struct mbuf *mb;
	int err;

	if (!t)
		return ENOENT;

	err = locate_route(reg->dest, sizeof(reg->dest), t);
	if (!err && t->tp == SIP_TRANSP_TLS)
		err = sipua_tls_expect(&t->addr, locate_name(reg->loc), reg);
	if (err)
		return err;

	mb = mbuf_alloc(512);
	if (!mb)
		return ENOMEM;

	reg->unreg = unreg;
	reg->req = (struct sip_request *)mem_deref(reg->req);

	err = sipdlg_encode(mb, reg->dlg, next_cseq(reg->dlg), "REGISTER");
	if (!err && digauth_has_challenge(reg->auth))
		err = digauth_encode(mb, reg->auth, "REGISTER",
				     reg->registrar);
	if (!err)
		err = route_decode(&route, reg->dest);
	if (err)
		goto out;

	err = sip_requestf(&reg->req, reg->sip, true, "REGISTER",
			   reg->registrar, &route, NULL,
			   send_handler, response_handler, reg,
			   "%b%s%s%s%s"
			   "Allow: " SIPUA_ALLOW "\r\n"
			   "Content-Length: 0\r\n\r\n",
			   mb->buf, mb->end,
			   reg->outbound ? "Route: <" : "",
			   reg->outbound ? reg->route : "",
			   reg->outbound ? ";lr>" : "",
			   reg->outbound ? "\r\n" : "");
	if (err)
		goto out;

	reg->state = unreg ? REG_UNREG : REG_SENDING;
	tmr_cancel(&reg->tmr);
	tmr_start(&reg->tmr_resp, reg->timeout, resp_timeout, reg);

 out:
	mem_deref(mb);
	return err;
}


/* The first hop: the outbound proxy, or the registrar itself when the
 * transport is not UDP, with the account's transport unless the URI names
 * one. */
static int make_route(char **routep, const char *outbound,
		      const char *registrar, const char *transport)
{
	const char *base = str_isset(outbound) ? outbound : NULL;
	bool tp = str_isset(transport) && str_casecmp(transport, "udp");

	if (!base && !tp)
		return 0;
	if (!base)
		base = registrar;

	if (tp && !strstr(base, ";transport=") &&
	    strncmp(base, "sips:", 5))
		return re_sdprintf(routep, "%s;transport=%s", base, transport);

	return str_dup(routep, base);
}


static int dup_opt(char **dst, const char *src)
{
	char *s = NULL;
	int err = 0;

	if (str_isset(src))
		err = str_dup(&s, src);
	if (err)
		return err;

	mem_deref(*dst);
	*dst = s;
	return 0;
}


/**
 * Apply new parameters; the dialog (Call-ID, CSeq) stays
 *
 * @param reg  REGISTER client
 * @param prm  Parameters
 *
 * @return 0 if success, otherwise errorcode
 */
int reg_update(struct reg *reg, const struct reg_prm *prm)
{
	enum sip_transp tpw;
	char *route = NULL;
	int err;

	if (!reg || !prm || !str_isset(prm->registrar) ||
	    !str_isset(prm->aor) || !str_isset(prm->cuser))
		return EINVAL;

	err = make_route(&route, prm->outbound, prm->registrar,
			 prm->transport);
	if (err)
		return err;

	tpw = !str_isset(prm->transport) ? SIP_TRANSP_NONE
		: !str_casecmp(prm->transport, "udp") ? SIP_TRANSP_UDP
		: !str_casecmp(prm->transport, "tcp") ? SIP_TRANSP_TCP
		: !str_casecmp(prm->transport, "tls") ? SIP_TRANSP_TLS
		: SIP_TRANSP_NONE;

	/* another first hop: locate it anew */
	if (str_cmp(route ? route : "", reg->route ? reg->route : "") ||
	    str_cmp(prm->registrar, reg->registrar ? reg->registrar : "") ||
	    tpw != reg->tpw) {
		reg->located = false;
		reg->tpw = tpw;
	}

	mem_deref(reg->route);
	reg->route = route;

	err = dup_opt(&reg->registrar, prm->registrar);
	if (!err)
		err = dup_opt(&reg->aor, prm->aor);
	if (!err)
		err = dup_opt(&reg->cuser, prm->cuser);
	if (!err)
		err = dup_opt(&reg->outbound, prm->outbound);
	if (!err)
		err = dup_opt(&reg->instance, prm->instance);
	if (err)
		return err;

	if (!reg->auth)
		err = digauth_alloc(&reg->auth, prm->auth_user,
				    prm->auth_pass);
	else
		err = digauth_set_credentials(reg->auth, prm->auth_user,
					      prm->auth_pass);

	reg->expires = prm->expires;
	reg->timeout = prm->timeout ? prm->timeout
		: (uint32_t)DEFAULT_TIMEOUT;
	reg->failwait = prm->failwait ? prm->failwait
		: (uint32_t)DEFAULT_FAILWAIT;

	return err;
}


/**
 * Allocate a REGISTER client; it sends nothing until reg_register()
 *
 * @param regp   Pointer to allocated client
 * @param sip    SIP stack
 * @param prm    Parameters
 * @param resph  Result handler, called for every final result
 * @param arg    Handler argument
 *
 * @return 0 if success, otherwise errorcode
 */
int reg_alloc(struct reg **regp, struct sip *sip, const struct reg_prm *prm,
	      reg_resp_h *resph, void *arg)
{
	struct reg *reg;
	int err;

	if (!regp || !sip || !prm)
		return EINVAL;

	reg = (struct reg *)mem_zalloc(sizeof(*reg), destructor);
	if (!reg)
		return ENOMEM;

	reg->sip = sip;
	reg->resph = resph ? resph : dummy_resp_handler;
	reg->arg = arg;
	reg->tp = SIP_TRANSP_UDP;

	err = reg_update(reg, prm);
	if (!err)
		err = sipdlg_alloc(&reg->dlg, prm->aor, prm->dname, prm->aor);

	if (err)
		mem_deref(reg);
	else
		*regp = reg;

	return err;
}


/**
 * Set the Contact URI parameters (inside the angle brackets)
 *
 * @param reg     REGISTER client
 * @param params  Parameters without the leading ';', NULL or "" clears
 *
 * @return 0 if success, otherwise errorcode
 */
int reg_set_contact_params(struct reg *reg, const char *params)
{
	if (!reg)
		return EINVAL;

	return dup_opt(&reg->cparams, params);
}


/**
 * Preset the Call-ID and the CSeq of the next REGISTER
 *
 * @param reg     REGISTER client
 * @param callid  Call-ID (non-empty)
 * @param cseq    CSeq number of the next REGISTER; raised above every
 *                REGISTER sent under this Call-ID in this run
 *
 * @return 0 if success, EINVAL for an empty Call-ID, ENOMEM
 */
int reg_set_callid_cseq(struct reg *reg, const char *callid, uint32_t cseq)
{
	int err;

	if (!reg || !str_isset(callid))
		return EINVAL;

	err = sipdlg_set_callid(reg->dlg, callid);
	if (err)
		return err;

	try {
		const uint32_t sent = preset_seqs()[callid].sent;
		sipdlg_set_lseq(reg->dlg, sent > cseq - 1 ? sent : cseq - 1);
	}
	catch (...) {
		return ENOMEM;
	}

	return 0;
}


/**
 * Another request through the client's first hop got no answer at all: a
 * registered client counts as failed with 408, as after an unanswered
 * REGISTER, and tries again on its retry schedule (a client with a
 * REGISTER out, or one not registered, is left to itself)
 *
 * @param reg  REGISTER client
 */
void reg_server_silent(struct reg *reg)
{
	if (!reg || !reg->registered || reg->state != REG_WAITING)
		return;

	fail(reg, ETIMEDOUT, 408, NULL);
}


/**
 * Keep the binding: the client's release sends no un-REGISTER, and it no
 * longer counts as registered
 *
 * @param reg  REGISTER client
 */
void reg_keep_binding(struct reg *reg)
{
	if (!reg)
		return;

	reg->keep = true;
	reg->registered = false;
}


/**
 * Register now (a new attempt; the dialog continues)
 *
 * @param reg  REGISTER client
 *
 * @return 0 if success, otherwise errorcode
 */
int reg_register(struct reg *reg)
{
	if (!reg)
		return EINVAL;

	if (!reg->expires)
		return EINVAL;

	reg->keep = false;
	reg->failc = 0;
	digauth_new_attempt(reg->auth);

	return send_register(reg, false);
}


/**
 * Refresh a registered client at once
 *
 * @param reg  REGISTER client
 *
 * @return 0 if success, ENOTCONN when not registered, EALREADY when a
 *         request is out
 */
int reg_refresh(struct reg *reg)
{
	if (!reg)
		return EINVAL;

	if (!reg->registered)
		return ENOTCONN;

	if (reg->state == REG_SENDING || reg->state == REG_UNREG)
		return EALREADY;

	digauth_new_attempt(reg->auth);
	return send_register(reg, false);
}


/**
 * Remove the binding (REGISTER with expiry 0) when registered, and stop
 *
 * @param reg  REGISTER client
 *
 * @return 0 if success, otherwise errorcode
 */
int reg_unregister(struct reg *reg)
{
	bool registered;

	if (!reg)
		return EINVAL;

	registered = reg->registered;
	reg_stop(reg);

	if (!registered || reg->keep)
		return 0;

	digauth_new_attempt(reg->auth);
	return send_register(reg, true);
}


/**
 * Stop timers and any request out; the state is kept
 *
 * @param reg  REGISTER client
 */
void reg_stop(struct reg *reg)
{
	if (!reg)
		return;

	tmr_cancel(&reg->tmr);
	tmr_cancel(&reg->tmr_resp);
	if (reg->state == REG_SENDING || reg->state == REG_UNREG)
		drop_request(reg);
	reg->req = (struct sip_request *)mem_deref(reg->req);
	if (reg->locating) {
		reg->loc = (struct locate *)mem_deref(reg->loc);
		reg->locating = false;
	}
	reg->state = REG_IDLE;
}


/** True when registered with status 200 */
bool reg_isok(const struct reg *reg)
{
	return reg ? reg->registered && reg->scode == 200 : false;
}


/** True when the last status was above 299 */
bool reg_failed(const struct reg *reg)
{
	return reg ? reg->scode > 299 : false;
}


bool reg_registered(const struct reg *reg)
{
	return reg ? reg->registered : false;
}


uint16_t reg_scode(const struct reg *reg)
{
	return reg ? reg->scode : 0;
}


/** The interval the registrar granted [s] */
uint32_t reg_expires(const struct reg *reg)
{
	return reg ? reg->granted : 0;
}


/** CSeq of the last REGISTER sent */
uint32_t reg_lseq(const struct reg *reg)
{
	return reg ? sipdlg_lseq(reg->dlg) : 0;
}


const char *reg_callid(const struct reg *reg)
{
	return reg ? sipdlg_callid(reg->dlg) : NULL;
}


const char *reg_outbound(const struct reg *reg)
{
	return reg ? reg->outbound : NULL;
}


const struct sa *reg_laddr(const struct reg *reg)
{
	return reg ? &reg->laddr : NULL;
}


/** The public address of the last registration (Via received/rport of
 *  the registrar's 2xx, else the local address) */
const struct sa *reg_paddr(const struct reg *reg)
{
	return reg ? &reg->paddr : NULL;
}


/**
 * The located server a registered client uses, as a route URI that needs
 * no look-up ("sip:192.0.2.1:5061;transport=tls"), or NULL
 */
const char *reg_dest(const struct reg *reg)
{
	if (!reg || !reg->registered || !reg->located || !reg->dest[0])
		return NULL;

	return reg->dest;
}


/**
 * Another located target of a registered client, for a request that got
 * no answer from the one before it: the i-th target after the one the
 * client registered at, as a route URI that needs no look-up
 *
 * @param reg  REGISTER client
 * @param i    How many targets past the client's (1 the next one)
 * @param buf  Route URI
 * @param sz   Size of buf
 *
 * @return 0 if success, ENOENT past the last target, otherwise errorcode
 */
int reg_target_route(const struct reg *reg, unsigned i, char *buf,
		     size_t sz)
{
	const struct sip_target *t;
	int err;

	if (!reg || !reg->registered || !reg->located || !i)
		return ENOENT;

	t = locate_target(reg->loc, reg->tix + i);
	if (!t)
		return ENOENT;

	err = locate_route(buf, sz, t);
	if (!err && t->tp == SIP_TRANSP_TLS)
		err = sipua_tls_expect(&t->addr, locate_name(reg->loc), reg);

	return err;
}


/** The server address the last REGISTER was sent to */
const struct sa *reg_dst(const struct reg *reg)
{
	return reg ? &reg->dst : NULL;
}


/** Number of un-REGISTERs of released clients still waiting for an answer */
unsigned reg_pending(void)
{
	return pending.n;
}


/**
 * Be told once when the last un-REGISTER of a released client has ended
 *
 * @param h    Handler, called at once when none is out; NULL cancels
 * @param arg  Handler argument
 */
void reg_set_drain_handler(reg_drain_h *h, void *arg)
{
	pending.h = h;
	pending.arg = arg;

	if (h && !pending.n) {
		pending.h = NULL;
		h(arg);
	}
}
