/**
 * @file httpc.h  HTTP/1.1 client with verified TLS and capped bodies
 *
 * One request per connection ("Connection: close"). HTTPS connections
 * verify the server's chain against the client's CA file and the URL's
 * host (name or address); plain http is allowed only to a loopback host
 * ("127.0.0.1", "::1", "localhost"). A response body goes into a buffer
 * of at most the client's body limit, or into a file (written beside its
 * final name and renamed when complete). Redirects are not followed.
 *
 * Core thread only (the thread that runs the libre loop).
 */
#pragma once

#include <re.h>


struct httpc;
struct httpc_req;

enum {
	HTTPC_BODY_MAX = 8388608,      /* default body limit [bytes] */
	HTTPC_HEAD_MAX = 65536,        /* longest header block [bytes] */
	HTTPC_CONN_TIMEOUT = 10000,    /* name, connect and handshake [ms] */
	HTTPC_RECV_TIMEOUT = 30000,    /* longest silence of the server [ms] */
	HTTPC_HOST_MAX = 255,
};

/** A response as the handler sees it */
struct httpc_resp {
	uint16_t scode;               /**< status code */
	struct pl reason;             /**< reason phrase */
	const struct http_msg *msg;   /**< status line and headers */
	struct mbuf *body;            /**< body (pos 0), NULL in file mode */
	uint64_t body_len;            /**< body length [bytes] */
};

/**
 * Result of a request; called exactly once unless the request is freed
 * before it ends. The handler may free the request.
 *
 * @param err   0, or the transport error: ETIMEDOUT, ECONNREFUSED,
 *              EFBIG (body over the limit), EOVERFLOW (header block too
 *              long), EBADMSG (malformed or truncated response), EPROTO
 *              (TLS failure, certificate refused), ...
 * @param resp  The response when err is 0, else NULL
 * @param arg   Handler argument
 */
typedef void (httpc_resp_h)(int err, const struct httpc_resp *resp,
			    void *arg);

/* URL parts (also used by the WebSocket client) */
struct httpc_url {
	bool secure;                      /**< https or wss */
	char host[HTTPC_HOST_MAX + 1];    /**< host without brackets */
	uint16_t port;
	struct pl path;                   /**< path and query, "/" at least */
};

int  httpc_url_decode(struct httpc_url *url, const char *text,
		      bool websocket);
bool httpc_host_loopback(const char *host);

int  httpc_alloc(struct httpc **cp, struct dnsc *dnsc);
int  httpc_set_ca(struct httpc *c, const char *cafile);
void httpc_set_body_max(struct httpc *c, size_t max);
void httpc_set_timeouts(struct httpc *c, uint32_t conn_ms, uint32_t recv_ms);

/**
 * Start a request
 *
 * @param reqp     Returned request (free it to abort; no callback then)
 * @param c        Client
 * @param method   "GET", "POST", ...
 * @param url      Absolute http or https URL
 * @param headers  Header lines, each ending in CR LF, or NULL; the client
 *                 adds Host and "Connection: close" itself
 * @param body     Body bytes or NULL (the caller's headers give its
 *                 length and type)
 * @param len      Body length [bytes]
 * @param rh       Result handler
 * @param arg      Handler argument
 *
 * @return 0 if started, otherwise an errno value (EINVAL bad URL,
 *         EACCES plain http to a host that is not loopback)
 */
int  httpc_request(struct httpc_req **reqp, struct httpc *c,
		   const char *method, const char *url, const char *headers,
		   const uint8_t *body, size_t len, httpc_resp_h *rh,
		   void *arg);

/**
 * Stream the body of a request's response into a file instead of memory.
 * Call right after httpc_request(). The file appears only when the whole
 * body arrived; it is not size-limited unless httpc_req_set_file_max()
 * says so. Only a success (2xx) is written to the file: any other status
 * keeps its body in memory under the client's limit, and no file appears.
 *
 * @param req   Request
 * @param path  Final file name
 *
 * @return 0 if success, otherwise errorcode
 */
int  httpc_req_set_file(struct httpc_req *req, const char *path);
int  httpc_req_set_file_max(struct httpc_req *req, uint64_t max);
int  httpc_req_set_body_max(struct httpc_req *req, size_t max);

/* Header value by name (case-insensitive) */
bool httpc_resp_header(const struct httpc_resp *resp, const char *name,
		       struct pl *val);

/* Shared with the WebSocket client */
int  httpc_tls_start(struct tls_conn **scp, struct httpc *c,
		     struct tcp_conn *tc, const char *host);
int  httpc_resolve(struct dns_query **dqp, struct httpc *c, const char *host,
		   uint16_t port, struct sa *sa, dns_query_h *dnsh, void *arg);
uint32_t httpc_conn_timeout(const struct httpc *c);
