/**
 * @file share_job.cpp  Photo share links: the provider's answer to an
 * announcement and the uploads, strictly one at a time in file order
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include "baresip.h"
#include "core_int.h"
#include "prov/prov.h"
#include "share_int.h"


/**
 * Size of a regular, non-empty file, taken from the file system
 *
 * @param path   Local file
 * @param sizep  Its size [bytes]
 *
 * @return 0 if success, ENOENT for a file that cannot be opened, is not a
 *         regular file or is empty
 */
int share_file_size(const char *path, size_t *sizep)
{
	struct stat st;
	int fd, err = 0;

	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return ENOENT;

	if (fstat(fd, &st) || !S_ISREG(st.st_mode) || st.st_size <= 0)
		err = ENOENT;
	else
		*sizep = (size_t)st.st_size;

	close(fd);
	return err;
}


/**
 * Read a file whole when it still has the size measured at create
 *
 * @param path    Local file
 * @param size    Size measured at create [bytes]
 * @param bytesp  Its bytes (a memory block of that size)
 *
 * @return 0 if success, ENOENT when it cannot be read or its size changed
 */
int share_file_read(const char *path, size_t size, uint8_t **bytesp)
{
	uint8_t *buf;
	size_t got = 0;
	char extra;
	int fd, err = 0;

	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return ENOENT;

	buf = (uint8_t *)mem_alloc(size, NULL);
	if (!buf) {
		close(fd);
		return ENOMEM;
	}

	while (got < size) {
		ssize_t n = read(fd, buf + got, size - got);

		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		got += (size_t)n;
	}

	/* shorter or longer than measured: the file changed */
	if (got != size || read(fd, &extra, 1) != 0)
		err = ENOENT;

	close(fd);
	if (err)
		mem_deref(buf);
	else
		*bytesp = buf;

	return err;
}


static void emit_failed(const char *ref, const char *code)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "share.failed"))
		return;

	err  = odict_entry_add(ev, "ref", ODICT_STRING, ref);
	err |= odict_entry_add(ev, "code", ODICT_STRING, code);
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/**
 * End a job that failed after its command answered: "share.failed" and the
 * reference of the pending step released
 */
void share_failed(struct ShareJob *job, const char *code)
{
	emit_failed(job->ref, code);
	mem_deref(job);
}


static void emit_ready(struct ShareJob *job)
{
	struct odict *ev = NULL;
	int err;

	info("share: %s ready (%u photos, %s)\n", job->id, job->count,
	     job->mode);

	if (core_event_new(&ev, "share.ready"))
		return;

	err  = odict_entry_add(ev, "ref", ODICT_STRING, job->ref);
	err |= odict_entry_add(ev, "id", ODICT_STRING, job->id);
	err |= odict_entry_add(ev, "url", ODICT_STRING, job->url);
	err |= odict_entry_add(ev, "mode", ODICT_STRING, job->mode);
	err |= odict_entry_add(ev, "count", ODICT_INT, (int64_t)job->count);
	err |= odict_entry_add(ev, "expires_at", ODICT_INT, job->expires_at);
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


/* The upload URLs of a reply, in file order; false unless there is exactly
   one per file */
static bool take_urls(struct ShareJob *job, const struct odict *body)
{
	const struct odict_entry *arr;
	unsigned n = 0;

	arr = odict_get_type(body, ODICT_ARRAY, "uploads");
	if (arr) {
		struct le *le;

		for (le = list_head(&arr->u.odict->lst); le; le = le->next) {
			const struct odict_entry *e =
				(const struct odict_entry *)le->data;

			if (e->type != ODICT_STRING)
				continue;
			if (n == job->count)
				break;
			if (str_dup(&job->files[n].url, e->u.str))
				return false;
			++n;
		}
	}
	else if (job->count == 1) {
		const char *u = odict_string(body, "upload_url");

		if (u && !str_dup(&job->files[0].url, u))
			n = 1;
	}

	return n == job->count;
}


/* Keep what a successful announcement gave; false when it is unusable */
static bool take_reply(struct ShareJob *job, const struct odict *body)
{
	const char *id = odict_string(body, "id");
	const char *url = odict_string(body, "url");
	const char *mode = odict_string(body, "mode");
	const struct odict_entry *exp = odict_lookup(body, "expires_at");

	if (!id || !url || !take_urls(job, body))
		return false;
	if (str_dup(&job->id, id) || str_dup(&job->url, url))
		return false;
	if (mode)
		str_ncpy(job->mode, mode, sizeof(job->mode));
	if (exp && exp->type == ODICT_INT)
		job->expires_at = exp->u.integer;
	else if (exp && exp->type == ODICT_DOUBLE)
		job->expires_at = (int64_t)exp->u.dbl;

	return true;
}


/**
 * The provider's answer to an announcement: the link and the upload URLs,
 * or the reason it refused. The request's job reference passes to the
 * uploads or is released with "share.failed".
 */
void share_create_reply(int err, uint16_t status, struct odict *body,
			const struct pl *etag, void *arg)
{
	struct ShareJob *job = (struct ShareJob *)arg;
	const char *code;
	(void)etag;

	if (err) {
		share_failed(job, "network");
		return;
	}

	code = status == 404 ? "attachments_off" : "refused";

	if (body && status >= 300) {
		const char *pc = prov_body_code(body);

		if (pc)
			code = pc;
	}
	else if (body && status < 300 && take_reply(job, body)) {
		share_upload_next(job);
		return;
	}

	share_failed(job, code);
}


static void share_upload_reply(int err, const struct httpc_resp *resp,
			       void *arg)
{
	struct ShareJob *job = (struct ShareJob *)arg;
	const uint16_t status = resp ? resp->scode : 0;

	job->req = (struct httpc_req *)mem_deref(job->req);
	job->bytes = (uint8_t *)mem_deref(job->bytes);

	if (!err && status && status < 300) {
		++job->next;
		share_upload_next(job);
		return;
	}

	info("share: upload %u failed (%m, %u)\n", job->next, err, status);
	share_failed(job, err ? "network" : "upload_failed");
}


/**
 * Upload the next file, or report the link once every file is up. The
 * file is read again and must still have the size measured at create.
 */
void share_upload_next(struct ShareJob *job)
{
	struct share_file *f;
	int err;

	if (job->next >= job->count) {
		emit_ready(job);
		mem_deref(job);
		return;
	}

	f = &job->files[job->next];
	if (share_file_read(f->path, f->size, &job->bytes)) {
		share_failed(job, "file_missing");
		return;
	}

	err = prov_upload(f->url, f->type, job->bytes, f->size,
			  share_upload_reply, job, &job->req);
	if (err) {
		job->bytes = (uint8_t *)mem_deref(job->bytes);
		info("share: upload %u failed (%m, %u)\n", job->next, err, 0);
		share_failed(job, "network");
	}
}
