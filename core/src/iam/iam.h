/**
 * @file iam.h  Identity sign-in: the user's tokens for the features that
 * act for the user
 *
 * Core thread only.
 */
#pragma once

#include <re.h>


/**
 * Answer of iam_access_token()
 *
 * @param err    0, EACCES when signed out or refused, EPROTO when the
 *               reply was not usable, ECANCELED when the module closes,
 *               or the transport error
 * @param token  Access token when err is 0 (valid during the call)
 * @param arg    Handler argument
 */
typedef void (iam_token_h)(int err, const char *token, void *arg);

/** Follows the signed-in flag: called with it after every change */
typedef void (iam_signin_h)(bool signed_in);
void iam_set_signin_handler(iam_signin_h *h);

int  iam_init(void);
void iam_close(void);

bool iam_signed_in(void);
const char *iam_base_url(void);
void iam_access_token(iam_token_h *h, void *arg);
void iam_token_expire(void);

/* Helpers shared with the tests */
int  iam_pct_encode(struct re_printf *pf, const char *text);
void iam_b64url_encode(char *out, size_t size, const uint8_t *in,
		       size_t len);
int  iam_base64url_decode(const char *in, size_t len, struct mbuf *out);
int  iam_jwt_email(const char *token, char *email, size_t size);
int  iam_query_param(const char *query, const char *name, char *buf,
		     size_t size);
