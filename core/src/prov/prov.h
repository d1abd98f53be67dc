/**
 * @file prov.h  Provisioning: the provider's REST client, enrolment of the
 * device and the provisioned configuration
 *
 * The start option "http_timeout_ms" (a test seam) sets the REST client's
 * connect and receive timeouts [ms]; the HTTP client's defaults otherwise.
 *
 * Core thread only.
 */
#pragma once

#include <re.h>
#include "http/httpc.h"


/**
 * Reply of a provider request
 *
 * @param err     0, or the transport error when no response arrived
 * @param status  HTTP status, 0 when no response arrived
 * @param body    Body decoded as a JSON object, NULL when empty or not
 *                JSON; released after the call (take a reference to keep)
 * @param etag    ETag value without its quotes, empty when missing
 * @param arg     The caller's argument
 */
typedef void (prov_reply_h)(int err, uint16_t status, struct odict *body,
			    const struct pl *etag, void *arg);

/* Module life cycle */
int  prov_init(void);
void prov_close(void);

/* Requests (Algorithms of the REST client) */
int  prov_request(const char *method, const char *path,
		  const struct odict *body, bool device_auth,
		  const char *bearer, const char *if_none_match,
		  prov_reply_h *h, void *arg);
int  prov_api_request(const char *method, const char *path,
		      const struct odict *body, prov_reply_h *h, void *arg);
int  prov_api_request_max(const char *method, const char *path,
			  const struct odict *body, size_t max,
			  prov_reply_h *h, void *arg);
int  prov_api_request_body(const char *method, const char *path,
			   const char *content_type, const uint8_t *body,
			   size_t len, const char *extra_headers,
			   httpc_resp_h *rh, void *arg,
			   struct httpc_req **reqp);
int  prov_upload(const char *url, const char *content_type,
		 const uint8_t *body, size_t len, httpc_resp_h *rh, void *arg,
		 struct httpc_req **reqp);
bool prov_reply_unreadable(void);
int  prov_path_append(char *buf, size_t size, const char *prefix,
		      const char *value);
const char *prov_device_id(void);
const char *prov_endpoint_id(void);
void prov_emit_error(const char *op, uint16_t status, const char *code,
		     int err);
bool prov_check_revoked(uint16_t status, const struct odict *body);
const char *prov_body_code(const struct odict *body);
int  prov_mirror_reply(int err, uint16_t status, const struct odict *body,
		       const char *array, uint64_t *seqp);

/* Enrolment state machine */
bool prov_active(void);
void prov_push_wake(void);
void prov_revoke(const char *reason);
void prov_activate(void);

/* Cloud modules that follow provisioning: what each does with a new
 * configuration (an empty one turns its server sync off), when the
 * endpoint changes (forget the old endpoint's data) and after each
 * activation (sync again). Any member may be NULL; the modules are called
 * in the order attached. */
struct prov_cloud_hooks {
	void (*apply_config)(const struct odict *config);
	void (*reset)(void);
	void (*resync)(void);
};
int  prov_cloud_attach(const struct prov_cloud_hooks *hooks);
void prov_cloud_detach_all(void);

/* Provisioned configuration */
void prov_fetch_now(void);
void prov_retry_accounts(void);
bool prov_directory_has_number(const char *number);
