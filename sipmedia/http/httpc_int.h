/**
 * @file httpc_int.h  HTTP client internals shared by its source files
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct httpc {
	struct tls *tls;
	struct dnsc *dnsc;
	size_t body_max;
	uint32_t conn_ms;
	uint32_t recv_ms;
};

enum phase {
	PH_RESOLVE,   /* waiting for the host's address */
	PH_CONNECT,   /* TCP connect and TLS handshake */
	PH_HEAD,      /* reading the status line and headers */
	PH_BODY,      /* reading the body */
	PH_DONE,      /* the handler was called */
};

enum bodymode {
	BM_NONE,      /* no body (HEAD, 1xx, 204, 304) */
	BM_LENGTH,    /* Content-Length */
	BM_CHUNKED,   /* chunked transfer coding */
	BM_CLOSE,     /* until the server closes */
};

enum chunkstate {
	CK_SIZE,      /* reading the size line */
	CK_DATA,      /* reading chunk data */
	CK_DATA_END,  /* CR LF after the data */
	CK_TRAILER,   /* trailer lines after the last chunk */
};

/* Freeing a request aborts it; its handler is not called then */
struct httpc_req {
	struct le le_tls;         /* in the list of TLS requests */
	struct tmr tmr_closed;    /* the server sent close_notify */
	struct httpc *cli;
	struct httpc_url url;
	char *urltext;
	struct dns_query *dq;
	struct tcp_conn *tc;
	struct tls_conn *sc;
	struct tmr tmr;
	struct sa peer;
	struct mbuf *mbreq;
	struct mbuf *head;
	struct mbuf *line;        /* chunk size or trailer line */
	struct http_msg *msg;
	struct mbuf *body;
	char *path;               /* file mode: final name */
	char *tmp_path;           /* file mode: name while writing */
	int fd;
	uint64_t file_max;        /* file mode: longest body, 0 = no limit */
	size_t body_max;          /* buffer mode: longest body, 0 = client's */
	enum phase phase;
	enum bodymode bm;
	enum chunkstate ck;
	uint64_t clen;            /* BM_LENGTH: expected body [bytes] */
	uint64_t left;            /* BM_CHUNKED: left of this chunk */
	uint64_t got;             /* body so far [bytes] */
	bool is_head;
	httpc_resp_h *rh;
	void *arg;
};

void httpc_peer_closed(const void *sc);
size_t httpc_req_body_max(const struct httpc_req *req);
int httpc_body_data(struct httpc_req *req, const uint8_t *p, size_t n,
		    bool *finished);
