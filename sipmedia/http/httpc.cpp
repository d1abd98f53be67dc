/**
 * @file httpc.cpp  HTTP/1.1 client with verified TLS and capped bodies
 *
 * libre's own client neither verifies server certificates nor lets us cap
 * bodies above its fixed limit, so requests run here on tcp_connect() and
 * tls_start_tcp(). Each request owns its connection: name look-up, TCP
 * connect and TLS handshake under the connect timer, then the response
 * under the receive timer, restarted by every piece of data.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include "baresip.h"
#include "http/httpc.h"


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


static void client_destructor(void *arg)
{
	struct httpc *c = (struct httpc *)arg;

	mem_deref(c->tls);
	mem_deref(c->dnsc);
}


/**
 * Create a client
 *
 * @param cp    Returned client
 * @param dnsc  DNS client for host names (NULL: addresses and localhost
 *              only)
 *
 * @return 0 if success, otherwise errorcode
 */
int httpc_alloc(struct httpc **cp, struct dnsc *dnsc)
{
	struct httpc *c;
	SSL_CTX *ctx;
	int err;

	if (!cp)
		return EINVAL;

	c = (struct httpc *)mem_zalloc(sizeof(*c), client_destructor);
	if (!c)
		return ENOMEM;

	c->dnsc = (struct dnsc *)mem_ref(dnsc);
	c->body_max = HTTPC_BODY_MAX;
	c->conn_ms = HTTPC_CONN_TIMEOUT;
	c->recv_ms = HTTPC_RECV_TIMEOUT;

	err = tls_alloc(&c->tls, TLS_METHOD_SSLV23, NULL, NULL);
	if (err)
		goto out;

	/* every server must prove itself: without a CA file nothing is
	   trusted and every handshake fails */
	ctx = (SSL_CTX *)tls_openssl_context(c->tls);
	if (!ctx) {
		err = ENOSYS;
		goto out;
	}
	SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
	(void)SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);

 out:
	if (err)
		mem_deref(c);
	else
		*cp = c;

	return err;
}


/**
 * Trust the certificates of a CA bundle (PEM)
 *
 * @param c       Client
 * @param cafile  CA file path
 *
 * @return 0 if success, otherwise errorcode
 */
int httpc_set_ca(struct httpc *c, const char *cafile)
{
	if (!c || !str_isset(cafile))
		return EINVAL;

	return tls_add_ca(c->tls, cafile);
}


/**
 * @param c    Client
 * @param max  Longest body kept in memory [bytes]
 */
void httpc_set_body_max(struct httpc *c, size_t max)
{
	if (c)
		c->body_max = max;
}


/**
 * @param c        Client
 * @param conn_ms  Look-up, connect and handshake [ms], 0 keeps the value
 * @param recv_ms  Longest silence while waiting for the response [ms],
 *                 0 keeps the value
 */
void httpc_set_timeouts(struct httpc *c, uint32_t conn_ms, uint32_t recv_ms)
{
	if (!c)
		return;

	if (conn_ms)
		c->conn_ms = conn_ms;
	if (recv_ms)
		c->recv_ms = recv_ms;
}


/**
 * True for the hosts plain http may reach
 *
 * @param host  Host text without brackets
 *
 * @return true for "127.0.0.1", "::1" and "localhost" (any case)
 */
bool httpc_host_loopback(const char *host)
{
	if (!host)
		return false;

	return !strcmp(host, "127.0.0.1") || !strcmp(host, "::1") ||
		!str_casecmp(host, "localhost");
}


/**
 * Split an absolute URL
 *
 * @param url        Returned parts (path points into text)
 * @param text       URL text
 * @param websocket  Take ws/wss instead of http/https
 *
 * @return 0 if success, EINVAL for anything that is not such a URL
 */
int httpc_url_decode(struct httpc_url *url, const char *text, bool websocket)
{
	const char *p, *hs, *he, *end;
	size_t n;
	uint32_t port = 0;

	if (!url || !text)
		return EINVAL;

	memset(url, 0, sizeof(*url));

	if (!strncasecmp(text, websocket ? "wss://" : "https://",
			 websocket ? 6 : 8)) {
		url->secure = true;
		p = text + (websocket ? 6 : 8);
	}
	else if (!strncasecmp(text, websocket ? "ws://" : "http://",
			      websocket ? 5 : 7)) {
		p = text + (websocket ? 5 : 7);
	}
	else
		return EINVAL;

	for (end = p; *end; end++) {
		const unsigned char ch = (unsigned char)*end;

		if (ch <= ' ' || ch == 0x7f)
			return EINVAL;
	}

	/* authority ends at the path, query or fragment */
	end = p + strcspn(p, "/?#");
	if (end == p)
		return EINVAL;
	if (memchr(p, '@', (size_t)(end - p)))
		return EINVAL;   /* no credentials in URLs */

	if (*p == '[') {
		hs = p + 1;
		he = (const char *)memchr(hs, ']', (size_t)(end - hs));
		if (!he)
			return EINVAL;
		p = he + 1;
	}
	else {
		hs = p;
		he = (const char *)memchr(hs, ':', (size_t)(end - hs));
		if (!he)
			he = end;
		p = he;
	}

	n = (size_t)(he - hs);
	if (!n || n > HTTPC_HOST_MAX)
		return EINVAL;
	memcpy(url->host, hs, n);
	url->host[n] = '\0';

	if (p < end) {
		if (*p != ':' || p + 1 == end)
			return EINVAL;
		for (++p; p < end; p++) {
			if (*p < '0' || *p > '9')
				return EINVAL;
			port = port * 10 + (uint32_t)(*p - '0');
			if (port > 65535)
				return EINVAL;
		}
		if (!port)
			return EINVAL;
	}

	url->port = port ? (uint16_t)port : (url->secure ? 443 : 80);

	/* a fragment never travels; a query needs a path before it */
	if (*end == '?')
		return EINVAL;

	n = strcspn(end, "#");
	if (!n)
		pl_set_str(&url->path, "/");
	else {
		url->path.p = end;
		url->path.l = n;
	}

	return 0;
}


static void req_destructor(void *arg)
{
	struct httpc_req *req = (struct httpc_req *)arg;

	tmr_cancel(&req->tmr);
	mem_deref(req->dq);
	mem_deref(req->sc);
	mem_deref(req->tc);
	mem_deref(req->mbreq);
	mem_deref(req->head);
	mem_deref(req->line);
	mem_deref(req->msg);
	mem_deref(req->body);
	if (req->fd >= 0) {
		(void)close(req->fd);
		(void)unlink(req->tmp_path);
	}
	mem_deref(req->path);
	mem_deref(req->tmp_path);
	mem_deref(req->urltext);
	mem_deref(req->cli);
}


/* Ends the request: the connection goes, the handler runs once */
static void complete(struct httpc_req *req, int err)
{
	struct httpc_resp resp;

	if (req->phase == PH_DONE)
		return;

	req->phase = PH_DONE;
	tmr_cancel(&req->tmr);
	req->dq = (struct dns_query *)mem_deref(req->dq);
	req->sc = (struct tls_conn *)mem_deref(req->sc);
	req->tc = (struct tcp_conn *)mem_deref(req->tc);

	if (err && req->fd >= 0) {
		(void)close(req->fd);
		(void)unlink(req->tmp_path);
		req->fd = -1;
	}
	else if (req->fd >= 0) {
		if (fsync(req->fd) < 0)
			err = errno;
		if (close(req->fd) < 0 && !err)
			err = errno;
		req->fd = -1;
		if (!err && rename(req->tmp_path, req->path) < 0)
			err = errno;
		if (err)
			(void)unlink(req->tmp_path);
	}

	if (err) {
		req->rh(err, NULL, req->arg);
		return;
	}

	memset(&resp, 0, sizeof(resp));
	resp.scode = req->msg->scode;
	resp.reason = req->msg->reason;
	resp.msg = req->msg;
	resp.body = req->body;
	resp.body_len = req->got;
	if (req->body)
		req->body->pos = 0;

	req->rh(0, &resp, req->arg);
}


static void timeout_handler(void *arg)
{
	struct httpc_req *req = (struct httpc_req *)arg;

	complete(req, ETIMEDOUT);
}


static void recv_timer(struct httpc_req *req)
{
	tmr_start(&req->tmr, req->cli->recv_ms, timeout_handler, req);
}


static int body_write(struct httpc_req *req, const uint8_t *p, size_t n)
{
	if (!n)
		return 0;

	if (req->fd >= 0) {
		while (n) {
			ssize_t w = write(req->fd, p, n);

			if (w < 0) {
				if (errno == EINTR)
					continue;
				return errno;
			}
			p += w;
			n -= (size_t)w;
			req->got += (uint64_t)w;
		}
		return 0;
	}

	if (req->got + n > req->cli->body_max)
		return EFBIG;

	if (!req->body) {
		req->body = mbuf_alloc(n < 4096 ? 4096 : n);
		if (!req->body)
			return ENOMEM;
	}

	req->got += n;
	return mbuf_write_mem(req->body, p, n);
}


/* One line of a chunked body (size or trailer) without its CR LF */
static int chunk_line(struct httpc_req *req, const uint8_t **pp,
		      size_t *np, bool *done)
{
	while (*np) {
		uint8_t ch = **pp;

		++*pp;
		--*np;

		if (ch == '\n') {
			*done = true;
			return 0;
		}

		if (req->line->end >= 1024)
			return EBADMSG;

		if (ch != '\r') {
			int err = mbuf_write_u8(req->line, ch);
			if (err)
				return err;
		}
	}

	*done = false;
	return 0;
}


static int chunked(struct httpc_req *req, const uint8_t *p, size_t n,
		   bool *finished)
{
	int err;

	if (!req->line) {
		req->line = mbuf_alloc(64);
		if (!req->line)
			return ENOMEM;
	}

	while (n) {
		bool done;

		switch (req->ck) {

		case CK_SIZE: {
			struct pl pl;
			uint64_t size = 0;
			size_t i;

			err = chunk_line(req, &p, &n, &done);
			if (err || !done)
				return err;

			pl.p = (const char *)req->line->buf;
			pl.l = req->line->end;
			for (i = 0; i < pl.l; i++) {
				int v;
				char c = pl.p[i];

				if (c == ';' || c == ' ' || c == '\t')
					break;
				if (c >= '0' && c <= '9')
					v = c - '0';
				else if (c >= 'a' && c <= 'f')
					v = c - 'a' + 10;
				else if (c >= 'A' && c <= 'F')
					v = c - 'A' + 10;
				else
					return EBADMSG;
				if (size > (UINT64_MAX >> 4))
					return EBADMSG;
				size = size * 16 + (uint64_t)v;
			}
			if (!i)
				return EBADMSG;

			mbuf_rewind(req->line);
			req->left = size;
			req->ck = size ? CK_DATA : CK_TRAILER;
			break;
		}

		case CK_DATA: {
			size_t take = n < req->left ? n : (size_t)req->left;

			err = body_write(req, p, take);
			if (err)
				return err;
			p += take;
			n -= take;
			req->left -= take;
			if (!req->left)
				req->ck = CK_DATA_END;
			break;
		}

		case CK_DATA_END:
			err = chunk_line(req, &p, &n, &done);
			if (err || !done)
				return err;
			if (req->line->end)
				return EBADMSG;
			req->ck = CK_SIZE;
			break;

		case CK_TRAILER:
			err = chunk_line(req, &p, &n, &done);
			if (err || !done)
				return err;
			if (!req->line->end) {
				*finished = true;
				return 0;
			}
			mbuf_rewind(req->line);
			break;
		}
	}

	return 0;
}


/* Body bytes; sets finished when the body is complete */
static int body_data(struct httpc_req *req, const uint8_t *p, size_t n,
		     bool *finished)
{
	int err;

	switch (req->bm) {

	case BM_NONE:
		*finished = true;
		return 0;

	case BM_LENGTH: {
		uint64_t want = req->clen - req->got;
		size_t take = n < want ? n : (size_t)want;

		err = body_write(req, p, take);
		if (err)
			return err;
		if (req->got >= req->clen)
			*finished = true;
		return 0;
	}

	case BM_CHUNKED:
		return chunked(req, p, n, finished);

	case BM_CLOSE:
		return body_write(req, p, n);
	}

	return 0;
}


static bool header_has_token(const struct http_msg *msg, const char *name,
			     const char *token)
{
	struct le *le;

	for (le = msg->hdrl.head; le; le = le->next) {
		const struct http_hdr *h = (const struct http_hdr *)le->data;
		struct pl v;

		if (pl_strcasecmp(&h->name, name))
			continue;

		v = h->val;
		while (v.l) {
			const char *c = (const char *)memchr(v.p, ',', v.l);
			struct pl t = {v.p, c ? (size_t)(c - v.p) : v.l};

			while (t.l && (t.p[0] == ' ' || t.p[0] == '\t')) {
				++t.p;
				--t.l;
			}
			while (t.l && (t.p[t.l-1] == ' ' ||
				       t.p[t.l-1] == '\t'))
				--t.l;
			if (!pl_strcasecmp(&t, token))
				return true;
			pl_advance(&v, c ? (size_t)(c - v.p) + 1 : v.l);
		}
	}

	return false;
}


/* The header block is complete: decode it and choose the body mode */
static int head_done(struct httpc_req *req, size_t headlen)
{
	struct mbuf mb;
	const struct http_hdr *hdr;
	int err;

	mb = *req->head;
	mb.pos = 0;
	mb.end = headlen;

	/* http_msg_decode keeps a reference to the buffer it reads */
	{
		struct mbuf *copy = mbuf_alloc(headlen + 1);

		if (!copy)
			return ENOMEM;
		err = mbuf_write_mem(copy, mb.buf, headlen);
		copy->pos = 0;
		if (!err)
			err = http_msg_decode(&req->msg, copy, false);
		mem_deref(copy);
	}
	if (err)
		return EBADMSG;

	if (req->msg->scode < 100 || req->msg->scode > 999)
		return EBADMSG;

	if (req->is_head || req->msg->scode == 204 ||
	    req->msg->scode == 304) {
		req->bm = BM_NONE;
		return 0;
	}

	if (header_has_token(req->msg, "Transfer-Encoding", "chunked")) {
		req->bm = BM_CHUNKED;
		req->ck = CK_SIZE;
		return 0;
	}

	hdr = http_msg_hdr(req->msg, HTTP_HDR_CONTENT_LENGTH);
	if (hdr) {
		uint64_t v = 0;
		size_t i;

		if (!hdr->val.l || hdr->val.l > 19)
			return EBADMSG;
		for (i = 0; i < hdr->val.l; i++) {
			if (hdr->val.p[i] < '0' || hdr->val.p[i] > '9')
				return EBADMSG;
			v = v * 10 + (uint64_t)(hdr->val.p[i] - '0');
		}
		if (req->fd < 0 && v > req->cli->body_max)
			return EFBIG;
		req->clen = v;
		req->bm = v ? BM_LENGTH : BM_NONE;
		return 0;
	}

	req->bm = BM_CLOSE;
	return 0;
}


/* Finds CR LF CR LF (or LF LF) in the header buffer; its end offset */
static size_t head_end(const struct mbuf *mb, size_t from)
{
	size_t i;

	for (i = from; i < mb->end; i++) {
		if (mb->buf[i] != '\n')
			continue;
		if (i >= 1 && mb->buf[i-1] == '\n')
			return i + 1;
		if (i >= 2 && mb->buf[i-1] == '\r' && mb->buf[i-2] == '\n')
			return i + 1;
	}

	return 0;
}


static void recv_handler(struct mbuf *mb, void *arg)
{
	struct httpc_req *req = (struct httpc_req *)arg;
	bool finished = false;
	int err = 0;

	if (req->phase == PH_DONE)
		return;

	if (req->phase == PH_CONNECT)
		req->phase = PH_HEAD;

	recv_timer(req);

	while (req->phase == PH_HEAD && mbuf_get_left(mb)) {
		size_t from = req->head->end >= 3 ? req->head->end - 3 : 0;
		size_t n = mbuf_get_left(mb);
		size_t room = HTTPC_HEAD_MAX - req->head->end;
		size_t take = n < room ? n : room;
		size_t end;

		err = mbuf_write_mem(req->head, mbuf_buf(mb), take);
		if (err)
			goto out;

		end = head_end(req->head, from);
		if (!end) {
			mbuf_advance(mb, take);
			if (req->head->end >= HTTPC_HEAD_MAX) {
				err = EOVERFLOW;
				goto out;
			}
			continue;
		}

		/* what followed the header block goes back to mb */
		mbuf_advance(mb, take - (req->head->end - end));
		req->head->end = end;

		err = head_done(req, end);
		if (err)
			goto out;

		/* an interim response: start over with the next one */
		if (req->msg->scode < 200) {
			req->msg = (struct http_msg *)mem_deref(req->msg);
			mbuf_rewind(req->head);
			continue;
		}

		req->phase = PH_BODY;
		if (req->bm == BM_NONE) {
			finished = true;
			goto out;
		}
	}

	if (req->phase == PH_BODY && mbuf_get_left(mb))
		err = body_data(req, mbuf_buf(mb), mbuf_get_left(mb),
				&finished);

 out:
	if (err)
		complete(req, err);
	else if (finished)
		complete(req, 0);
}


static void close_handler(int err, void *arg)
{
	struct httpc_req *req = (struct httpc_req *)arg;

	/* a body without length ends with a clean close only */
	if (req->phase == PH_BODY && req->bm == BM_CLOSE && !err) {
		complete(req, 0);
		return;
	}

	/* closed before the response was whole */
	if (!err)
		err = req->phase >= PH_HEAD ? EBADMSG : ECONNRESET;
	else if (req->phase >= PH_HEAD && err == ECONNRESET)
		err = EBADMSG;

	complete(req, err);
}


static void estab_handler(void *arg)
{
	struct httpc_req *req = (struct httpc_req *)arg;
	int err;

	/* a TLS connection reports itself only after the handshake, which
	   verified the chain and the host */
	if (req->sc) {
		err = tls_peer_verify(req->sc);
		if (err) {
			complete(req, EPROTO);
			return;
		}
	}

	req->mbreq->pos = 0;
	err = tcp_send(req->tc, req->mbreq);
	if (err) {
		complete(req, err);
		return;
	}

	req->phase = PH_HEAD;
	recv_timer(req);
}


/**
 * Start TLS on a connection of the client, verifying the chain against the
 * client's CA and the certificate against host (name or address)
 *
 * @param scp   Returned TLS connection
 * @param c     Client
 * @param tc    TCP connection (connecting)
 * @param host  Host of the URL
 *
 * @return 0 if success, otherwise errorcode
 */
int httpc_tls_start(struct tls_conn **scp, struct httpc *c,
		    struct tcp_conn *tc, const char *host)
{
	SSL_CTX *ctx = (SSL_CTX *)tls_openssl_context(c->tls);
	X509_VERIFY_PARAM *param = ctx ? SSL_CTX_get0_param(ctx) : NULL;
	struct sa sa;
	int err;

	if (!param)
		return ENOSYS;

	/* one client, one thread: the context's parameters are copied into
	   the connection when tls_start_tcp() creates it */
	(void)X509_VERIFY_PARAM_set1_host(param, NULL, 0);
	(void)X509_VERIFY_PARAM_set1_ip(param, NULL, 0);
	X509_VERIFY_PARAM_set_hostflags(param,
				X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);

	if (0 == sa_set_str(&sa, host, 0)) {
		if (1 != X509_VERIFY_PARAM_set1_ip_asc(param, host))
			return EINVAL;
	}
	else if (1 != X509_VERIFY_PARAM_set1_host(param, host, 0)) {
		return EINVAL;
	}

	err = tls_start_tcp(scp, c->tls, tc, 0);
	if (err)
		return err;

	/* SNI only for names */
	if (sa_set_str(&sa, host, 0)) {
		err = tls_set_servername(*scp, host);
		if (err)
			return err;
	}

	return tls_set_verify_server(*scp, host);
}


/**
 * Resolve a host: an address, "localhost" or a name through the client's
 * DNS client
 *
 * @param dqp   Returned query when a name is looked up (the handler runs
 *              later), NULL otherwise
 * @param c     Client
 * @param host  Host
 * @param port  Port
 * @param sa    Address when known at once
 * @param dnsh  Handler of the look-up
 * @param arg   Handler argument
 *
 * @return 0 if success, otherwise errorcode
 */
int httpc_resolve(struct dns_query **dqp, struct httpc *c, const char *host,
		  uint16_t port, struct sa *sa, dns_query_h *dnsh, void *arg)
{
	*dqp = NULL;

	if (0 == sa_set_str(sa, host, port))
		return 0;
	if (!str_casecmp(host, "localhost"))
		return sa_set_str(sa, "127.0.0.1", port);
	if (!c->dnsc)
		return EDESTADDRREQ;

	return dnsc_query(dqp, c->dnsc, host, DNS_TYPE_A, DNS_CLASS_IN, true,
			  dnsh, arg);
}


uint32_t httpc_conn_timeout(const struct httpc *c)
{
	return c ? c->conn_ms : (uint32_t)HTTPC_CONN_TIMEOUT;
}


static int connect_peer(struct httpc_req *req)
{
	int err;

	req->phase = PH_CONNECT;

	err = tcp_connect(&req->tc, &req->peer, estab_handler, recv_handler,
			  close_handler, req);
	if (err)
		return err;

	if (!req->url.secure)
		return 0;

	return httpc_tls_start(&req->sc, req->cli, req->tc, req->url.host);
}


static void dns_handler(int err, const struct dnshdr *hdr,
		       struct list *ansl, struct list *authl,
		       struct list *addl, void *arg)
{
	struct httpc_req *req = (struct httpc_req *)arg;
	struct le *le;
	bool found = false;
	(void)hdr;
	(void)authl;
	(void)addl;

	req->dq = (struct dns_query *)mem_deref(req->dq);

	for (le = ansl ? ansl->head : NULL; le && !err; le = le->next) {
		const struct dnsrr *rr = (const struct dnsrr *)le->data;

		if (rr->type != DNS_TYPE_A)
			continue;

		sa_set_in(&req->peer, rr->rdata.a.addr, req->url.port);
		found = true;
		break;
	}

	if (!err && !found)
		err = EDESTADDRREQ;

	if (!err)
		err = connect_peer(req);

	if (err)
		complete(req, err);
}


int httpc_request(struct httpc_req **reqp, struct httpc *c,
		  const char *method, const char *url, const char *headers,
		  const uint8_t *body, size_t len, httpc_resp_h *rh,
		  void *arg)
{
	struct httpc_req *req;
	int err;

	if (!reqp || !c || !str_isset(method) || !url || !rh)
		return EINVAL;
	if (len && !body)
		return EINVAL;

	req = (struct httpc_req *)mem_zalloc(sizeof(*req), req_destructor);
	if (!req)
		return ENOMEM;

	req->fd = -1;
	req->cli = (struct httpc *)mem_ref(c);
	req->rh = rh;
	req->arg = arg;
	req->is_head = !str_casecmp(method, "HEAD");
	tmr_init(&req->tmr);

	err = str_dup(&req->urltext, url);
	if (err)
		goto out;

	err = httpc_url_decode(&req->url, req->urltext, false);
	if (err)
		goto out;

	if (!req->url.secure && !httpc_host_loopback(req->url.host)) {
		err = EACCES;
		goto out;
	}

	req->mbreq = mbuf_alloc(512 + len);
	req->head = mbuf_alloc(1024);
	if (!req->mbreq || !req->head) {
		err = ENOMEM;
		goto out;
	}

	err = mbuf_printf(req->mbreq, "%s %r HTTP/1.1\r\n", method,
			  &req->url.path);
	if (strchr(req->url.host, ':'))
		err |= mbuf_printf(req->mbreq, "Host: [%s]", req->url.host);
	else
		err |= mbuf_printf(req->mbreq, "Host: %s", req->url.host);
	if (req->url.port != (req->url.secure ? 443 : 80))
		err |= mbuf_printf(req->mbreq, ":%u", req->url.port);
	err |= mbuf_printf(req->mbreq, "\r\nConnection: close\r\n%s\r\n",
			   headers ? headers : "");
	if (len)
		err |= mbuf_write_mem(req->mbreq, body, len);
	if (err)
		goto out;

	tmr_start(&req->tmr, c->conn_ms, timeout_handler, req);

	req->phase = PH_RESOLVE;
	err = httpc_resolve(&req->dq, c, req->url.host, req->url.port,
			    &req->peer, dns_handler, req);
	if (!err && !req->dq)
		err = connect_peer(req);

 out:
	if (err)
		mem_deref(req);
	else
		*reqp = req;

	return err;
}


int httpc_req_set_file(struct httpc_req *req, const char *path)
{
	int err;

	if (!req || !str_isset(path) || req->phase > PH_CONNECT ||
	    req->fd >= 0)
		return EINVAL;

	err = str_dup(&req->path, path);
	if (!err)
		err = re_sdprintf(&req->tmp_path, "%s.part", path);
	if (err)
		return err;

	req->fd = open(req->tmp_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
		       0600);
	if (req->fd < 0)
		return errno;

	return 0;
}


bool httpc_resp_header(const struct httpc_resp *resp, const char *name,
		       struct pl *val)
{
	const struct http_hdr *h;

	if (!resp || !resp->msg || !name)
		return false;

	h = http_msg_xhdr(resp->msg, name);
	if (!h)
		return false;

	if (val)
		*val = h->val;

	return true;
}
