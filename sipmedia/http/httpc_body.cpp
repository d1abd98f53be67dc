/**
 * @file httpc_body.cpp  Response bodies: by length, chunked or until the
 * close; into memory under the limit or into a file
 */
#include <errno.h>
#include <string.h>
#include <unistd.h>
#include "baresip.h"
#include "http/httpc.h"
#include "http/httpc_int.h"


static int body_write(struct httpc_req *req, const uint8_t *p, size_t n)
{
	if (!n)
		return 0;

	if (req->fd >= 0) {
		if (req->file_max && req->got + n > req->file_max)
			return EFBIG;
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

	if (req->got + n > httpc_req_body_max(req))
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
/**
 * Take body bytes of a response in the request's body mode
 *
 * @param req       Request
 * @param p         Bytes
 * @param n         Their count
 * @param finished  Set when the body is complete
 *
 * @return 0, EFBIG over the limit, EBADMSG for a broken chunk, or the
 *         file's write error
 */
int httpc_body_data(struct httpc_req *req, const uint8_t *p, size_t n,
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
