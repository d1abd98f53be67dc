/**
 * @file sip_ua.h  SIP user agents, accounts and their registrations
 *
 * The user agent layer on libre's SIP stack: accounts parsed from an
 * account line and set up by the core, one or two REGISTER clients per
 * user agent (primary and backup server), digest authentication with a
 * password or a stored HA1, preset REGISTER Call-ID and first CSeq,
 * Contact parameters (push), registrations that stay on release, and the
 * events a registration reports.
 *
 * Core thread only: every function here runs on the thread of the libre
 * loop that owns the SIP stack.
 */

#pragma once

#include <re.h>
#include "sip/digest.h"
#include "sip/sipdlg.h"
#include "sip/reg.h"

struct ua;
struct account;


/*
 * Set-up of the layer
 */

/** Registration events; the numbers are those of the event API */
enum sipua_event {
	SIPUA_EV_REGISTERING   = 0,
	SIPUA_EV_REGISTER_OK   = 1,
	SIPUA_EV_REGISTER_FAIL = 2,
	SIPUA_EV_UNREGISTERING = 3,
};

/**
 * Called for every registration event of a user agent
 *
 * @param ev    Event
 * @param ua    User agent
 * @param ix    Index of the REGISTER client (0 primary, 1 backup)
 * @param text  Status text ("200 OK", "401 Unauthorized", an error text)
 * @param msg   The response, when there was one
 * @param arg   Handler argument
 */
typedef void (sipua_event_h)(enum sipua_event ev, struct ua *ua, unsigned ix,
			     const char *text, const struct sip_msg *msg,
			     void *arg);

/**
 * Called for each log line of the layer
 *
 * @param level  0 debug, 1 info, 2 warning, 3 error
 * @param text   The line, with its component prefix and line end
 */
typedef void (sipua_log_h)(int level, const char *text);

/** Settings of the layer; zero values take the defaults */
struct sipua_conf {
	uint32_t reg_timeout;    /**< REGISTER answer budget [ms] (3000) */
	uint32_t reg_failwait;   /**< first retry after a failure [ms]
				      (30000, doubling up to 300000)     */
	const char *uuid;        /**< global instance UUID, or NULL      */
};

/** Called once every user agent has stopped (un-REGISTERs answered) */
typedef void (sipua_exit_h)(void *arg);

int  sipua_init(struct sip *sip, const struct sipua_conf *conf);
void sipua_stop_all(bool forced, sipua_exit_h *exith, void *arg);
void sipua_close(void);
void sipua_set_event_handler(sipua_event_h *eh, void *arg);
void sipua_set_log_handler(sipua_log_h *logh);
struct sip *sipua_sip(void);
/* The list of user agents holds the reference ua_alloc() gave: release a
 * user agent with mem_deref(), or let sipua_stop_all()/sipua_close() do it. */
struct list *uag_list(void);

/* TLS client context with server verification, and transports */
int  sipua_tls_alloc(struct tls **tlsp, const char *cafile, bool verify);
int  sipua_tls_expect(const struct sa *peer, const char *name,
		      const void *owner);
void sipua_tls_forget(const void *owner);
void sipua_tls_clear_hosts(void);
void sipua_tls_close(void);


/*
 * Accounts
 */

bool sipua_uri_valid(const char *s);
int  account_alloc(struct account **accp, const char *line);
int  account_set_display_name(struct account *acc, const char *dname);
int  account_set_auth_user(struct account *acc, const char *user);
int  account_set_auth_pass(struct account *acc, const char *pass);
int  account_set_outbound(struct account *acc, const char *ob, unsigned ix);
int  account_set_regint(struct account *acc, uint32_t regint);
int  account_set_mediaenc(struct account *acc, const char *mencid);
int  account_set_audio_codecs(struct account *acc, const char *codecs);
int  account_set_rtcp_mux(struct account *acc, bool value);
int  account_set_failover(struct account *acc, bool on);
int  account_set_server(struct account *acc, unsigned ix);
int  account_set_contact_params(struct account *acc, const char *params);
int  account_set_instance_uuid(struct account *acc, const char *uuid);
int  account_set_reg_callid(struct account *acc, const char *callid);

/* The CSeq numbers of a preset REGISTER Call-ID across runs: before a
 * REGISTER goes above the last reserved number, the handler is told the
 * new reserve (a number not yet sent) and may keep it; a later run gives
 * it back as the floor, and its REGISTERs go on above it. Core thread. */
typedef void (reg_cseq_reserve_h)(const char *callid, uint32_t upto,
				  void *arg);
void reg_set_cseq_reserve_handler(reg_cseq_reserve_h *h, void *arg);
int  reg_cseq_floor(const char *callid, uint32_t cseq);

const char *account_aor(const struct account *acc);
const struct uri *account_luri(const struct account *acc);
const char *account_display_name(const struct account *acc);
const char *account_auth_user(const struct account *acc);
bool account_has_auth_pass(const struct account *acc);
const char *account_outbound(const struct account *acc, unsigned ix);
uint32_t account_regint(const struct account *acc);
const char *account_mediaenc(const struct account *acc);
const char *account_audio_codecs(const struct account *acc);
bool account_rtcp_mux(const struct account *acc);
bool account_failover(const struct account *acc);
unsigned account_server(const struct account *acc);
const char *account_contact_params(const struct account *acc);
const char *account_instance_uuid(const struct account *acc);
const char *account_reg_callid(const struct account *acc);
enum sip_transp account_transport(const struct account *acc);
int  account_uri_complete_strdup(const struct account *acc, char **strp,
				 const struct pl *uri);


/*
 * User agents
 */

int  ua_alloc(struct ua **uap, const char *aor);
struct account *ua_account(const struct ua *ua);
const char *ua_aor(const struct ua *ua);
int  ua_update_account(struct ua *ua);
int  ua_register(struct ua *ua);
int  ua_register_refresh(struct ua *ua);
void ua_unregister(struct ua *ua);
void ua_keep_registrations(struct ua *ua);
const char *ua_outbound(const struct ua *ua);
unsigned ua_reg_count(const struct ua *ua);
struct reg *ua_reg(const struct ua *ua, unsigned ix);
bool ua_reg_ok(const struct ua *ua, unsigned ix);
void ua_server_silent(struct ua *ua, unsigned ix);
const char *ua_server_dest(const struct ua *ua, unsigned ix);
bool ua_reg_failed(const struct ua *ua, unsigned ix);
bool ua_isregistered(const struct ua *ua);
bool ua_regfailed(const struct ua *ua);
int  ua_reg_laddr(const struct ua *ua, struct sa *laddr);
