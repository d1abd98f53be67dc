/**
 * @file account.h  Accounts: the registry of SIP lines
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct ua;


enum {
	ACCOUNT_LINE_MAX = 99,        /* highest line number kept */
	ACCOUNT_CALLER_IDS_MAX = 4,   /* caller ids kept per account */
	ACCOUNT_CODECS_MAX = 255,     /* longest codec list text [chars] */
	ACCOUNT_DEFAULT_EXPIRES = 600,   /* [s] */
};

/**
 * An AccountConfig read and checked; texts point into the command object,
 * so the config lives no longer than that object
 */
struct account_conf {
	const char *id;
	const char *uri;
	const char *proxy;
	const char *proxy2;
	const char *transport;
	const char *mencid;           /* NULL for "none" */
	const char *display_name;
	const char *caller_id;
	const char *auth_user;
	const char *password;
	const char *ha1;
	const char *ha1_alg;          /* "md5" or "sha-256" (lower case) */
	const struct odict *caller_ids;   /* the input array, or NULL */
	char codecs[ACCOUNT_CODECS_MAX + 1];   /* "" for the library's */
	uint32_t expires;             /* [s] */
	uint32_t line;
	bool reg;
	bool rtcp_mux;
};

/**
 * Called for every account by account_foreach()
 *
 * @param id      Account id
 * @param ua      User agent
 * @param proxy   Primary proxy as configured, or NULL
 * @param regint  Registration interval as configured [s] (0: none)
 * @param arg     Handler argument
 */
typedef void (account_apply_h)(const char *id, struct ua *ua,
			       const char *proxy, uint32_t regint,
			       void *arg);

/** Hears that an account is being removed (message waiting forgets it) */
typedef void (account_remove_h)(const char *id);
void account_set_remove_handler(account_remove_h *h);

/* Reading AccountConfig (account_conf.cpp); pure */
int  account_conf_parse(struct account_conf *conf, const struct odict *o,
			bool (*exists)(const char *id), const char **codep);
bool account_uri_valid(const char *s);
bool account_caller_id_valid(const char *s);
int  account_caller_ids_copy(struct odict **arrp, const struct odict *in);

/* The registry (account.cpp) */
int  account_init(void);
void account_close(void);
int  account_add(const struct odict *o, const char **codep);
int  account_remove(const char *id);
int  account_list(struct odict **resultp);
struct ua *account_find_ua(const char *id);
const char *account_id(const struct ua *ua);
const char *account_caller_id(const struct ua *ua);
uint32_t account_line(const struct ua *ua);
const struct odict *account_caller_ids(const struct ua *ua);
struct ua *account_default(void);
void account_foreach(account_apply_h *h, void *arg);
int  account_json_add(struct odict *o, const struct ua *ua);
size_t account_count(void);

/* Instance id and machine hash (account_id.cpp) */
const char *core_instance_id(void);
uint32_t account_instance_hash(const char *text);
void account_instance_reset(void);
void account_regseq_apply(const char *callid);

/* "account.state" events (account_state.cpp) */
void account_state_emit(const char *word, struct ua *ua, const char *text);
int  account_state_init(void);
void account_state_close(void);

/* Built-in commands (account_cmd.cpp) */
struct CommandContext;
int  cmd_account_add(struct CommandContext *ctx);
int  cmd_account_remove(struct CommandContext *ctx);
int  cmd_account_register(struct CommandContext *ctx);
int  cmd_account_unregister(struct CommandContext *ctx);
int  cmd_account_list(struct CommandContext *ctx);
int  cmd_net_changed(struct CommandContext *ctx);
int  cmd_accounts_retry(struct CommandContext *ctx);
void account_cmd_register(void);
