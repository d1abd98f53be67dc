/**
 * @file iam_int.h  Identity sign-in internals shared by its source files
 *
 * Core thread only.
 */
#pragma once

#include <re.h>
#include "runtime/cmd.h"
#include "http/httpc.h"
#include "iam.h"

#define IAM_FILE "iam.json"
#define IAM_VERSION "0.1.92"

enum {
	REFRESH_MAX = 255,       /* refresh token [chars] */
	EMAIL_MAX = 127,
	VERIFIER_MAX = 63,
	STATE_MAX = 31,
	REDIRECT_MAX = 95,
	CODE_MAX = 127,
	ERROR_MAX = 63,
	PENDING_TIMEOUT = 600,   /* [s] */
	TOKEN_MARGIN = 60000,    /* least life of a handed-out token [ms] */
	TOKEN_LIFE = 900,        /* when the service gives none [s] */
	IAM_HASH = 16,
	IAM_MAXDEPTH = 8,
};

/* One user waiting for an access token */
struct waiter {
	struct le le;
	iam_token_h *h;
	void *arg;
};

struct iam_mod {
	char base[256];
	char refresh[REFRESH_MAX + 1];
	char email[EMAIL_MAX + 1];
	char *access;
	uint64_t expiry;              /* [ms] monotonic, 0 = expired */
	struct list waiters;
	struct httpc_req *req_refresh;
	struct httpc_req *req_token;
	struct httpc_req *req_revoke;
	bool pending;
	bool listener_used;
	char verifier[VERIFIER_MAX + 1];
	char state[STATE_MAX + 1];
	char redirect[REDIRECT_MAX + 1];
	uint64_t since;               /* [s] since 1970 */
	struct http_sock *lsnr;
	struct tmr tmr_timeout;
	struct tmr tmr_close;
	struct httpc *cli;
	struct CommandTable tbl;
	bool inited;
};

extern struct iam_mod iam;

uint64_t iam_wall_now(void);
void iam_save(void);
void iam_emit_state(void);
void iam_emit_failed(const char *code);
void iam_cancel_pending(void);
int  iam_post(struct httpc_req **reqp, const char *path, const char *ctype,
	      const char *body, httpc_resp_h *rh);
void iam_token_reply(int err, const struct httpc_resp *resp, void *arg);
void iam_timeout_handler(void *arg);
int  iam_cmd_login(const struct odict *params, struct odict **resultp,
		   const char **codep);
int  iam_cmd_callback(const struct odict *params, struct odict **resultp,
		      const char **codep);
