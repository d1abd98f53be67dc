/**
 * @file ua.cpp  SIP user agents and their REGISTER clients
 *
 * A user agent owns its account and one REGISTER client per server: two
 * (primary through outbound proxy 0, backup through outbound proxy 1) when
 * the account registers with failover and a backup proxy, else one. The
 * clients live as long as the user agent, so every registration continues
 * one Call-ID and CSeq sequence; an account with a preset REGISTER Call-ID
 * starts that sequence at a CSeq that grows with time, so a restart on the
 * same machine continues it too.
 */
#include <re.h>
#include <string.h>
#include <time.h>
#include "sip/sip_ua.h"
#include "sip/sip_int.h"
#include "sip/sub_int.h"


enum {
	MAX_CLIENTS = 2,
};

/* One REGISTER client and the way back to its user agent */
struct slot {
	struct ua *ua;
	struct reg *reg;
	unsigned ix;
	bool sent;      /* registered at least once: its CSeq continues */
};

struct ua {
	struct le le;
	struct account *acc;
	struct slot slotv[MAX_CLIENTS];
	unsigned regc;
	char *cuser;
};

static struct {
	struct sip *sip;
	struct sipua_conf conf;
	struct list ual;
	sipua_event_h *eh;
	void *arg;
	sipua_log_h *logh;
	char *uuid;       /* global instance UUID (own copy), or NULL */
} uag;


/* Log through the handler the core set, with the component prefix in the
 * text ("ua: ..."). */
void sipua_log(int level, const char *fmt, ...)
{
	char buf[256];
	va_list ap;

	if (!uag.logh)
		return;

	va_start(ap, fmt);
	(void)re_vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);

	uag.logh(level, buf);
}


/**
 * Set the handler of the layer's log lines
 *
 * @param logh  Log handler, NULL for none
 */
void sipua_set_log_handler(sipua_log_h *logh)
{
	uag.logh = logh;
}


static void emit(enum sipua_event ev, struct ua *ua, unsigned ix,
		 const char *text, const struct sip_msg *msg)
{
	if (uag.eh)
		uag.eh(ev, ua, ix, text, msg, uag.arg);
}


/**
 * Start the layer on a SIP stack
 *
 * @param sip   SIP stack (transports added by the caller)
 * @param conf  Settings, or NULL for the defaults
 *
 * @return 0 if success, otherwise errorcode
 */
int sipua_init(struct sip *sip, const struct sipua_conf *conf)
{
	if (!sip)
		return EINVAL;

	if (uag.sip)
		return EALREADY;

	if (conf)
		uag.conf = *conf;
	else
		memset(&uag.conf, 0, sizeof(uag.conf));
	uag.conf.uuid = NULL;

	if (conf && str_isset(conf->uuid)) {
		int err = str_dup(&uag.uuid, conf->uuid);
		if (err)
			return err;
	}

	uag.sip = sip;

	return 0;
}


/**
 * Close the layer; user agents still alive are released
 */
void sipua_close(void)
{
	list_flush(&uag.ual);
	uag.sip = NULL;
	uag.eh = NULL;
	uag.arg = NULL;
	uag.logh = NULL;
	uag.uuid = (char *)mem_deref(uag.uuid);
	sipua_tls_close();
}


/**
 * Release every user agent; registered clients send their un-REGISTERs
 * (unless marked to keep their bindings) and the exit handler is called
 * when all of them have ended, or at once when forced
 *
 * @param forced  True to release without waiting for un-REGISTERs
 * @param exith   Exit handler, may be NULL
 * @param arg     Handler argument
 */
void sipua_stop_all(bool forced, sipua_exit_h *exith, void *arg)
{
	list_flush(&uag.ual);

	if (forced) {
		reg_set_drain_handler(NULL, NULL);
		if (exith)
			exith(arg);
		return;
	}

	reg_set_drain_handler(exith, arg);
}


/**
 * Set the handler of registration events
 *
 * @param eh   Event handler, NULL for none
 * @param arg  Handler argument
 */
void sipua_set_event_handler(sipua_event_h *eh, void *arg)
{
	uag.eh = eh;
	uag.arg = arg;
}


struct sip *sipua_sip(void)
{
	return uag.sip;
}


/** The user agents, in the order they were made */
struct list *uag_list(void)
{
	return &uag.ual;
}


static void tls_hosts(void);


static void destructor(void *arg)
{
	struct ua *ua = (struct ua *)arg;

	evsub_ua_gone(ua);

	/* released alone (not by flushing the list): its names go */
	if (ua->le.list) {
		list_unlink(&ua->le);
		tls_hosts();
	}
	for (unsigned i = 0; i < MAX_CLIENTS; i++)
		mem_deref(ua->slotv[i].reg);
	mem_deref(ua->acc);
	mem_deref(ua->cuser);
}


static void reg_resp_handler(int err, const struct sip_msg *msg, void *arg)
{
	struct slot *slot = (struct slot *)arg;
	char text[128];

	if (!err && msg && msg->scode < 300) {
		/* the end of an un-REGISTER is no event of its own */
		if (!reg_registered(slot->reg))
			return;

		(void)re_snprintf(text, sizeof(text), "%u %r", msg->scode,
				  &msg->reason);
		emit(SIPUA_EV_REGISTER_OK, slot->ua, slot->ix, text, msg);
		return;
	}

	if (msg)
		(void)re_snprintf(text, sizeof(text), "%u %r", msg->scode,
				  &msg->reason);
	else
		(void)re_snprintf(text, sizeof(text), "%m", err);

	sipua_log(2, "ua: %s: registration %u failed: %s\n",
		  ua_aor(slot->ua), slot->ix, text);

	emit(SIPUA_EV_REGISTER_FAIL, slot->ua, slot->ix, text, msg);
}


/* A TLS server named by its address: the certificate must name that
 * address. Servers named by a host name are expected when the REGISTER
 * client has resolved them (reg.cpp). */
static void tls_expect_literal(const char *text, bool tls)
{
	struct uri uri;
	struct pl pl;
	struct sa sa;
	char host[64];

	if (!str_isset(text))
		return;
	pl_set_str(&pl, text);
	if (uri_decode(&uri, &pl))
		return;
	if (!tls && pl_strcasecmp(&uri.scheme, "sips") &&
	    !strstr(text, "transport=tls"))
		return;
	if (sa_set(&sa, &uri.host, uri.port ? uri.port : 5061))
		return;

	(void)re_snprintf(host, sizeof(host), "%j", &sa);
	(void)sipua_tls_expect(&sa, host, NULL);
}


/* The names TLS servers may present, anew from the user agents there are:
 * a removed account takes its names with it */
static void tls_hosts(void)
{
	sipua_tls_clear_hosts();

	for (struct le *le = uag.ual.head; le; le = le->next) {
		const struct ua *ua = (const struct ua *)le->data;
		const struct account *acc = ua->acc;
		bool tls = account_transport(acc) == SIP_TRANSP_TLS;
		bool ob = false;

		for (unsigned i = 0; i < MAX_CLIENTS; i++) {
			const char *p = account_outbound(acc, i);

			if (!p)
				continue;
			ob = true;
			tls_expect_literal(p, tls);
		}

		if (!ob)
			tls_expect_literal(account_aor(acc), tls);
	}
}


static int client_prm(struct reg_prm *prm, struct ua *ua, unsigned ix,
		      char *registrar, size_t sz)
{
	const struct account *acc = ua->acc;
	const struct uri *luri = account_luri(acc);
	enum sip_transp tp = account_transport(acc);

	if (luri->port)
		(void)re_snprintf(registrar, sz, "%r:%r:%u", &luri->scheme,
				  &luri->host, luri->port);
	else
		(void)re_snprintf(registrar, sz, "%r:%r", &luri->scheme,
				  &luri->host);

	memset(prm, 0, sizeof(*prm));
	prm->registrar = registrar;
	prm->aor = account_aor(acc);
	prm->dname = account_display_name(acc);
	prm->cuser = ua->cuser;
	prm->outbound = account_outbound(acc, ix);
	prm->transport = tp == SIP_TRANSP_NONE ? NULL : sip_transp_name(tp);
	prm->auth_user = account_auth_user(acc) ? account_auth_user(acc)
		: ua->cuser;
	prm->auth_pass = account_auth_pass_int(acc);
	prm->instance = uag.uuid ? uag.uuid : account_instance_uuid(acc);
	prm->expires = account_regint(acc);
	prm->timeout = uag.conf.reg_timeout;
	prm->failwait = uag.conf.reg_failwait;

	return 0;
}


/* The first CSeq of a preset Call-ID: it grows with time, so a restart
 * continues above the numbers of the run before. */
static uint32_t first_cseq(void)
{
	uint64_t now = (uint64_t)time(NULL);
	uint64_t t = now > 1700000000u ? now - 1700000000u : 0;

	return (uint32_t)((t % 0xfffffff) * 8 + 1);
}


static int client_sync(struct ua *ua, unsigned ix)
{
	struct slot *slot = &ua->slotv[ix];
	const char *callid = account_reg_callid(ua->acc);
	struct reg_prm prm;
	char registrar[256];
	int err;

	client_prm(&prm, ua, ix, registrar, sizeof(registrar));

	/* Without a fixed Call-ID a new first hop means a new registration:
	 * the old one is removed through the old hop. With one, the binding
	 * is the same and simply continues. */
	if (slot->reg && !callid &&
	    str_cmp(reg_outbound(slot->reg) ? reg_outbound(slot->reg) : "",
		    prm.outbound ? prm.outbound : "")) {
		slot->reg = (struct reg *)mem_deref(slot->reg);
		slot->sent = false;
	}

	if (!slot->reg) {
		err = reg_alloc(&slot->reg, uag.sip, &prm, reg_resp_handler,
				slot);
		if (!err && callid)
			err = reg_set_callid_cseq(slot->reg, callid,
						  first_cseq());
	}
	else {
		err = reg_update(slot->reg, &prm);
		if (!err && callid && str_cmp(callid, reg_callid(slot->reg)))
			err = reg_set_callid_cseq(slot->reg, callid, slot->sent
						  ? reg_lseq(slot->reg) + 1
						  : first_cseq());
	}

	if (!err)
		err = reg_set_contact_params(slot->reg,
					     account_contact_params(ua->acc));

	return err;
}


/**
 * Apply the account's settings: make, update or release the REGISTER
 * clients. A released client that is registered sends its un-REGISTER.
 *
 * @param ua  User agent
 *
 * @return 0 if success, otherwise errorcode
 */
int ua_update_account(struct ua *ua)
{
	const struct account *acc;
	unsigned want = 0;
	int err = 0;

	if (!ua)
		return EINVAL;

	if (!uag.sip)
		return ENOTCONN;

	acc = ua->acc;
	if (account_regint(acc)) {
		want = account_failover(acc) && account_outbound(acc, 1)
			? 2 : 1;
	}

	tls_hosts();

	for (unsigned i = 0; i < MAX_CLIENTS; i++) {
		if (i < want) {
			int e = client_sync(ua, i);
			if (e && !err)
				err = e;
		}
		else {
			ua->slotv[i].reg =
				(struct reg *)mem_deref(ua->slotv[i].reg);
			ua->slotv[i].sent = false;
		}
	}

	ua->regc = want;

	return err;
}


/**
 * Allocate a user agent with its account
 *
 * @param uap   Pointer to allocated user agent
 * @param line  Account line, "<sip:user@host[;transport=x]>[;params]"
 *
 * @return 0 if success, EINVAL for a bad line, ENOTCONN before sipua_init
 */
int ua_alloc(struct ua **uap, const char *line)
{
	struct ua *ua;
	int err;

	if (!uap || !line)
		return EINVAL;

	if (!uag.sip)
		return ENOTCONN;

	ua = (struct ua *)mem_zalloc(sizeof(*ua), destructor);
	if (!ua)
		return ENOMEM;

	for (unsigned i = 0; i < MAX_CLIENTS; i++) {
		ua->slotv[i].ua = ua;
		ua->slotv[i].ix = i;
	}

	err = account_alloc(&ua->acc, line);
	if (!err)
		err = pl_strdup(&ua->cuser, &account_luri(ua->acc)->user);
	if (!err)
		err = ua_update_account(ua);
	if (err)
		goto out;

	list_append(&uag.ual, &ua->le, ua);
	tls_hosts();

 out:
	if (err)
		mem_deref(ua);
	else
		*uap = ua;

	return err;
}


struct account *ua_account(const struct ua *ua)
{
	return ua ? ua->acc : NULL;
}


const char *ua_aor(const struct ua *ua)
{
	return ua ? account_aor(ua->acc) : NULL;
}


/**
 * Register every REGISTER client anew
 *
 * @param ua  User agent
 *
 * @return 0 if success (also when the account does not register), else
 *         the first error
 */
int ua_register(struct ua *ua)
{
	int err = 0;

	if (!ua)
		return EINVAL;

	if (ua->regc)
		sipua_log(1, "ua: ua_register %s\n", ua_aor(ua));

	for (unsigned i = 0; i < ua->regc; i++) {
		int e;

		emit(SIPUA_EV_REGISTERING, ua, i, "", NULL);
		ua->slotv[i].sent = true;
		e = reg_register(ua->slotv[i].reg);
		if (e && !err)
			err = e;
	}

	return err;
}


/**
 * Register now by refreshing: registered clients send a refresh at once;
 * when there is no client, or one is not registered or cannot refresh, the
 * user agent registers anew
 *
 * @param ua  User agent
 *
 * @return 0 if success, EINVAL when the account does not register
 */
int ua_register_refresh(struct ua *ua)
{
	bool anew = false;

	if (!ua || !account_regint(ua->acc))
		return EINVAL;

	if (!ua->regc)
		anew = true;

	for (unsigned i = 0; i < ua->regc && !anew; i++) {
		if (reg_refresh(ua->slotv[i].reg))
			anew = true;
	}

	return anew ? ua_register(ua) : 0;
}


/**
 * Remove the bindings of every client (UNREGISTERING first)
 *
 * @param ua  User agent
 */
void ua_unregister(struct ua *ua)
{
	if (!ua)
		return;

	emit(SIPUA_EV_UNREGISTERING, ua, 0, "", NULL);

	for (unsigned i = 0; i < ua->regc; i++)
		(void)reg_unregister(ua->slotv[i].reg);
}


/**
 * Mark every client so that its release sends no un-REGISTER
 *
 * @param ua  User agent
 */
void ua_keep_registrations(struct ua *ua)
{
	if (!ua)
		return;

	for (unsigned i = 0; i < ua->regc; i++)
		reg_keep_binding(ua->slotv[i].reg);
}


/**
 * The outbound proxy new requests go through
 *
 * @param ua  User agent
 *
 * @return the proxy of the preferred server when set, else proxy 0
 */
const char *ua_outbound(const struct ua *ua)
{
	const char *ob;

	if (!ua)
		return NULL;

	ob = account_outbound(ua->acc, account_server(ua->acc));

	return ob ? ob : account_outbound(ua->acc, 0);
}


unsigned ua_reg_count(const struct ua *ua)
{
	return ua ? ua->regc : 0;
}


struct reg *ua_reg(const struct ua *ua, unsigned ix)
{
	return ua && ix < ua->regc ? ua->slotv[ix].reg : NULL;
}


/**
 * Where a request of the user agent to its server ix goes: the target its
 * REGISTER client located and registered at (RFC 3263), kept while it
 * answers; NULL when the client is not registered
 *
 * @param ua  User agent
 * @param ix  Server index (0 primary, 1 backup)
 *
 * @return Route URI without look-ups, or NULL
 */
const char *ua_server_dest(const struct ua *ua, unsigned ix)
{
	return reg_dest(ua_reg(ua, ix));
}


/**
 * A request through server ix got no answer at all: the line is not
 * registered there any more, as if a REGISTER had gone unanswered. A
 * registered client counts as failed (REGISTER_FAIL) and registers again
 * on its retry schedule; one with a REGISTER out learns it by itself.
 *
 * @param ua  User agent
 * @param ix  Server index (0 primary, 1 backup)
 */
void ua_server_silent(struct ua *ua, unsigned ix)
{
	struct reg *reg = ua_reg(ua, ix);

	if (!reg_isok(reg))
		return;

	sipua_log(1, "ua: %s: no answer from server %u: not registered\n",
		  ua_aor(ua), ix);
	reg_server_silent(reg);
}


/** True when client ix is registered with status 200 */
bool ua_reg_ok(const struct ua *ua, unsigned ix)
{
	return reg_isok(ua_reg(ua, ix));
}


/** True when the last status of client ix is above 299 */
bool ua_reg_failed(const struct ua *ua, unsigned ix)
{
	return reg_failed(ua_reg(ua, ix));
}


/** True when any client is registered with status 200 */
bool ua_isregistered(const struct ua *ua)
{
	for (unsigned i = 0; ua && i < ua->regc; i++) {
		if (ua_reg_ok(ua, i))
			return true;
	}

	return false;
}


/** True when there are clients and every one of them failed */
bool ua_regfailed(const struct ua *ua)
{
	if (!ua || !ua->regc)
		return false;

	for (unsigned i = 0; i < ua->regc; i++) {
		if (!ua_reg_failed(ua, i))
			return false;
	}

	return true;
}


/**
 * The local address of the first REGISTER client
 *
 * @param ua     User agent
 * @param laddr  Address out
 *
 * @return 0 if success, ENOENT before the first REGISTER
 */
int ua_reg_laddr(const struct ua *ua, struct sa *laddr)
{
	const struct sa *sa = reg_laddr(ua_reg(ua, 0));

	if (!laddr)
		return EINVAL;

	if (!sa || !sa_isset(sa, SA_ADDR))
		return ENOENT;

	*laddr = *sa;
	return 0;
}
