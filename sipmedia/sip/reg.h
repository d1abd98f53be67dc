/**
 * @file reg.h  REGISTER client
 *
 * Core thread only.
 */

#pragma once

struct reg;
struct sip;
struct sip_msg;

/**
 * Called for each final result of a registration (also for a refusal of
 * our credentials and for a request that got no answer in time)
 *
 * @param err  0 for a response, else the error (ETIMEDOUT, EAUTH, ...)
 * @param msg  The response, or NULL
 * @param arg  Handler argument
 */
typedef void (reg_resp_h)(int err, const struct sip_msg *msg, void *arg);

/** Called when no un-REGISTER of a released client is out any more */
typedef void (reg_drain_h)(void *arg);

/** Parameters of a REGISTER client */
struct reg_prm {
	const char *registrar;   /**< Request-URI ("sip:domain")         */
	const char *aor;         /**< address of record (To, From)       */
	const char *dname;       /**< display name, or NULL              */
	const char *cuser;       /**< Contact user                       */
	const char *outbound;    /**< first hop (outbound proxy), or NULL */
	const char *transport;   /**< "udp", "tcp", "tls", or NULL       */
	const char *auth_user;   /**< digest user, or NULL               */
	const char *auth_pass;   /**< password or stored HA1, or NULL    */
	const char *instance;    /**< instance UUID, or NULL             */
	uint32_t expires;        /**< requested interval [s]             */
	uint32_t timeout;        /**< answer budget [ms]                 */
	uint32_t failwait;       /**< first retry wait [ms]              */
};

int  reg_alloc(struct reg **regp, struct sip *sip, const struct reg_prm *prm,
	       reg_resp_h *resph, void *arg);
int  reg_update(struct reg *reg, const struct reg_prm *prm);
int  reg_set_contact_params(struct reg *reg, const char *params);
int  reg_set_callid_cseq(struct reg *reg, const char *callid, uint32_t cseq);
void reg_keep_binding(struct reg *reg);
void reg_server_silent(struct reg *reg);
int  reg_register(struct reg *reg);
int  reg_refresh(struct reg *reg);
int  reg_unregister(struct reg *reg);
void reg_stop(struct reg *reg);

bool reg_isok(const struct reg *reg);
bool reg_failed(const struct reg *reg);
bool reg_registered(const struct reg *reg);
uint16_t reg_scode(const struct reg *reg);
uint32_t reg_expires(const struct reg *reg);
uint32_t reg_lseq(const struct reg *reg);
const char *reg_callid(const struct reg *reg);
const char *reg_outbound(const struct reg *reg);
const struct sa *reg_laddr(const struct reg *reg);
const struct sa *reg_paddr(const struct reg *reg);
const struct sa *reg_dst(const struct reg *reg);
const char *reg_dest(const struct reg *reg);
int  reg_target_route(const struct reg *reg, unsigned i, char *buf,
		      size_t sz);
unsigned reg_pending(void);
void reg_set_drain_handler(reg_drain_h *h, void *arg);
