/**
 * @file prov_int.h  Provisioning internals shared by its source files
 *
 * Core thread only.
 */
#pragma once

#include <re.h>
#include "runtime/cmd.h"
#include "prov.h"

/* The version the core reports in "core.ready"; sent as User-Agent */
#define PROV_CORE_VERSION "0.1.92"

enum {
	PROV_URL_MAX = 255,          /* base URL [chars] */
	PROV_CODE_MAX = 15,          /* pairing code [chars] */
	PROV_REV_MAX = 63,           /* configuration revision [chars] */
	PROV_ACCOUNT_MAX = 127,      /* check-sync account id [chars] */
	PROV_HASH = 32,              /* hash size of decoded bodies */
	PROV_MAXDEPTH = 16,          /* deepest nesting of a body */
	PROV_POLL_DEFAULT = 2,       /* pairing poll [s] */
	PROV_EXPIRES_DEFAULT = 600,  /* pairing life [s] */
	PROV_PAIRING_RESUME = 60,    /* least life left to resume [s] */
	PROV_RETRY_PAIRING = 5000,   /* pairing request not sent [ms] */
	PROV_BACKOFF_FIRST = 5,      /* [s] */
	PROV_BACKOFF_MAX = 300,      /* [s] */
	PROV_CONFIG_POLL = 900,      /* configuration poll [s] */
	PROV_CHECKSYNC_WINDOW = 10000,  /* least time between fetches [ms] */
	PROV_RETRY_WINDOW = 600000,  /* fast registration retries [ms] */
	PROV_SETTINGS_REFETCH = 1000,   /* [ms] */
};

/** Provisioning state; names "off", "pairing", "enrolling", "active" */
enum ProvState {
	PROV_OFF = 0,        /* not started, or stopped */
	PROV_PAIRING,        /* showing a pairing code and polling it */
	PROV_ENROLLING,      /* an enrolment request is out */
	PROV_ACTIVE,         /* the device has its identity */
};

/** What an enrolment was started with */
enum prov_enroll_kind {
	ENROLL_KEY,
	ENROLL_PAIRING,
	ENROLL_SIGNIN,
};

/* Module data; zeroed at close */
struct prov_mod {
	char base_url[PROV_URL_MAX + 1];
	struct httpc *cli;
	struct odict *device;         /* device object of "prov.start" */
	char *device_id;
	char *device_secret;
	char *endpoint_id;
	enum ProvState state;
	struct list pending;          /* struct prov_req of the steps */
	struct list untracked;        /* struct prov_req of cloud modules */

	/* pairing */
	char *pairing_id;
	char code[PROV_CODE_MAX + 1];
	uint32_t poll_interval;       /* [s] */
	bool signin;
	uint32_t backoff;             /* [s], 0 = none */
	char signin_endpoint[65];

	/* check-sync */
	char cs_account[PROV_ACCOUNT_MAX + 1];
	uint64_t cs_last;             /* [ms] monotonic; 0 = never */
	bool cs_ran;

	/* configuration */
	struct odict *config;
	char revision[PROV_REV_MAX + 1];
	char dir_revision[PROV_REV_MAX + 1];
	uint32_t poll_s;
	struct list entries;          /* struct prov_entry */
	bool upload_inflight;

	struct tmr tmr_poll;
	struct tmr tmr_expiry;
	struct tmr tmr_config;
	struct tmr tmr_cs;
	struct sip_lsnr *lsnr;
	bool inited;
};

extern struct prov_mod prov;

/* Clock seam: monotonic milliseconds (tests replace it) */
typedef uint64_t (prov_clock_h)(void);
void prov_set_clock(prov_clock_h *now);
uint64_t prov_now(void);

/* prov_rest.cpp */
int  prov_rest_init(void);
void prov_rest_close(void);
void prov_cancel_pending(void);
int  prov_set_base_url(const char *url);
int  prov_header_block(struct mbuf *mb, bool has_body, size_t body_len,
		       bool device_auth, const char *bearer,
		       const char *if_none_match);
void prov_etag_trim(struct pl *etag);
int  prov_cmd_language(const struct odict *params, struct odict **resultp,
		       const char **codep);

/* prov_sm.cpp */
int  prov_url_check(const char *url);
const char *prov_state_name(enum ProvState st);
void prov_set_state(enum ProvState st);
void prov_start_pairing(void);
void prov_forget_identity(void);
void prov_sm_close(void);
int  prov_set_text(char **dst, const char *src);
bool prov_has_chars(const char *s, const char *set);

/* prov_pairing.cpp */
void prov_pairing_stop_timers(void);
void prov_pairing_forget(void);
int  prov_enroll_request(const char *token, const char *pairing_id);
void prov_enroll_reply(int err, uint16_t status, struct odict *body,
		       const struct pl *etag, void *arg);
extern const struct cmd_row prov_sm_cmds[];
extern const size_t prov_sm_cmdc;

/* prov_checksync.cpp */
int  prov_checksync_init(void);
void prov_checksync_close(void);
const char *prov_check_sync_schedule(void);
bool prov_checksync_event_ok(const struct pl *event);

/* prov_config.cpp */
void prov_fetch_config(void);
void prov_apply_config(const struct odict *config);
void prov_apply_accounts(const struct odict *accounts);
void prov_remove_accounts(void);
void prov_upload_settings(void);
void prov_settings_upload_handler(void);
void prov_config_forget(void);
void prov_config_close(void);
unsigned prov_account_count(void);
int  prov_account_config(struct odict **acp, const struct odict *account);
uint32_t prov_backoff_next(uint32_t counter);
uint32_t prov_retry_delay(uint32_t count);
bool prov_retry_due(uint64_t start, uint64_t now);
bool prov_digits_match(const char *number, const char *entry);
void prov_ua_event_register(void);
void prov_ua_event_unregister(void);
int  prov_cmd_directory_get(const struct odict *params,
			    struct odict **resultp, const char **codep);
void prov_directory_load_emit(void);
void prov_directory_step(const struct odict *config);
bool prov_type_ok(const struct odict *o, const char *key,
		  enum odict_type type);
void prov_revision_set(char *dst, size_t size, const char *p, size_t n);
void prov_accounts_close(void);
typedef bool (prov_entry_h)(const char *id, const char *text, void *arg);
void prov_entries_apply(prov_entry_h *h, void *arg);

#include "prov/prov_registry.h"

/* prov_seam.cpp: the media library and the cloud modules */
bool prov_codec_registered(const char *name);
void prov_cloud_apply_config(const struct odict *config);
void prov_cloud_reset(void);
void prov_cloud_resync(void);
