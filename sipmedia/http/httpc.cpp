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
#include "http/httpc_int.h"


/* Requests over TLS, to find the one whose server said close_notify */
static struct list tls_reqs;


static void req_destructor(void *arg)
{
	struct httpc_req *req = (struct httpc_req *)arg;

	list_unlink(&req->le_tls);
	tmr_cancel(&req->tmr_closed);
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
	list_unlink(&req->le_tls);
	tmr_cancel(&req->tmr_closed);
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


/* After close_notify: whatever arrived with it was taken already */
static void peer_closed_handler(void *arg)
{
	struct httpc_req *req = (struct httpc_req *)arg;

	if (req->phase == PH_BODY && req->bm == BM_CLOSE)
		complete(req, 0);
	else
		complete(req, req->phase >= PH_HEAD ? EBADMSG : ECONNRESET);
}


/**
 * The server of a TLS connection closed its side
 *
 * @param sc  The connection's TLS object as the TLS layer knows it
 */
void httpc_peer_closed(const void *sc)
{
	struct le *le;

	for (le = tls_reqs.head; sc && le; le = le->next) {
		struct httpc_req *req = (struct httpc_req *)le->data;

		if ((const void *)req->sc == sc && req->phase != PH_DONE)
			tmr_start(&req->tmr_closed, 0, peer_closed_handler,
				  req);
	}
}


static void recv_timer(struct httpc_req *req)
{
	tmr_start(&req->tmr, req->cli->recv_ms, timeout_handler, req);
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

	/* only a success goes to the file; an error body stays in memory
	   for the caller to read */
	if (req->fd >= 0 && (req->msg->scode < 200 || req->msg->scode > 299)) {
		(void)close(req->fd);
		(void)unlink(req->tmp_path);
		req->fd = -1;
	}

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
		if (req->fd < 0 ? v > httpc_req_body_max(req) :
		    req->file_max && v > req->file_max)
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
		err = httpc_body_data(req, mbuf_buf(mb), mbuf_get_left(mb),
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

	/* the whole request goes out in one send: let the connection queue
	   what the socket does not take at once (libre's default queue is
	   smaller than a large upload), with room for TLS records */
	req->mbreq->pos = 0;
	tcp_conn_txqsz_set(req->tc, req->mbreq->end + req->mbreq->end / 64 +
			   65536);
	err = tcp_send(req->tc, req->mbreq);
	if (err) {
		complete(req, err);
		return;
	}

	req->phase = PH_HEAD;
	recv_timer(req);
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

	list_append(&tls_reqs, &req->le_tls, req);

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
	tmr_init(&req->tmr_closed);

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


/**
 * Limit the body a request streams into its file
 *
 * @param req  Request in file mode
 * @param max  Longest body [bytes], 0 for no limit
 *
 * @return 0 if success, EINVAL without a file
 */
int httpc_req_set_file_max(struct httpc_req *req, uint64_t max)
{
	if (!req || req->fd < 0)
		return EINVAL;

	req->file_max = max;
	return 0;
}


/**
 * Give one request a body limit of its own in place of the client's: an
 * answer known to be large (a whole history) that still needs a bound
 *
 * @param req  Request in buffer mode, before its answer arrives
 * @param max  Longest body [bytes], 0 for the client's limit
 *
 * @return 0 if success, EINVAL in file mode
 */
int httpc_req_set_body_max(struct httpc_req *req, size_t max)
{
	if (!req || req->fd >= 0)
		return EINVAL;

	req->body_max = max;
	return 0;
}


size_t httpc_req_body_max(const struct httpc_req *req)
{
	return req->body_max ? req->body_max : req->cli->body_max;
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
