/**
 * @file sms_mms.cpp  Text messages: picture messages, uploaded as a
 * multipart form with a one-time ticket of the mailbox
 *
 * A job lives from "sms.send" until its upload ends: access token, ticket
 * (its slug authorises the form), then the form POSTed to the MMS URL.
 * Success leaves the message pending until the server's "msg" frame; any
 * failure marks it failed with "sms.failed".
 */
#include <string.h>
#include <openssl/rand.h>
#include "baresip.h"
#include "core_int.h"
#include "http/httpc.h"
#include "iam/iam.h"
#include "sms_int.h"


#define SMS_DEFAULT_MMS \
	"https://messaging.orvane.net/client/chat-mms-send.php"

enum {
	FORM_START = 65536,        /* first size of the form buffer [bytes] */
};

struct mms_job {
	struct le le;
	uint64_t serial;
	char did[SMS_DID_MAX + 1];
	char to[SMS_DID_MAX + 1];
	char cid[SMS_ID_MAX + 1];
	char *body;
	struct sms_file files[SMS_FILES_MAX];
	unsigned count;
	struct httpc_req *req;
	struct mbuf *form;
};

static struct list jobs;
static uint64_t serials;


static const struct {
	const char *ext;
	const char *type;
} types[] = {
	{".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},
	{".png", "image/png"},    {".gif", "image/gif"},
	{".webp", "image/webp"},  {".heic", "image/heic"},
	{".bmp", "image/bmp"},    {".tif", "image/tiff"},
	{".tiff", "image/tiff"},  {".pdf", "application/pdf"},
	{".mp4", "video/mp4"},    {".3gp", "video/3gpp"},
	{".mov", "video/quicktime"}, {".mp3", "audio/mpeg"},
	{".amr", "audio/amr"},    {".wav", "audio/wav"},
	{".m4a", "audio/mp4"},    {".aac", "audio/aac"},
	{".ogg", "audio/ogg"},    {".vcf", "text/vcard"},
	{".txt", "text/plain"},
};


/**
 * The type of an attachment by its name's extension (any case)
 *
 * @param name  File name
 *
 * @return the media type, or NULL when the extension may not be sent
 */
const char *sms_file_type(const char *name)
{
	const char *dot = name ? strrchr(name, '.') : NULL;

	for (size_t i = 0; dot && i < ARRAY_SIZE(types); i++) {
		if (!str_casecmp(dot, types[i].ext))
			return types[i].type;
	}

	return NULL;
}


/**
 * A file name as the form carries it: at most SMS_FILENAME_MAX bytes, cut
 * before a UTF-8 sequence that would not fit, with LF, CR, double quote
 * and backslash replaced by "_"
 *
 * @param out   Buffer (at least SMS_FILENAME_MAX + 1 bytes)
 * @param size  Its size
 * @param name  The attachment's name
 *
 * @return the length written [bytes]
 */
int sms_form_name(char *out, size_t size, const char *name)
{
	size_t n, i;

	if (!out || !size)
		return 0;

	n = sms_utf8_cut(name, size - 1 < (size_t)SMS_FILENAME_MAX ?
			 size - 1 : (size_t)SMS_FILENAME_MAX);
	for (i = 0; i < n; i++) {
		const char c = name[i];

		out[i] = (c == '\n' || c == '\r' || c == '"' || c == '\\') ?
			'_' : c;
	}
	out[n] = '\0';

	return (int)n;
}


static int text_part(struct mbuf *mb, const char *boundary,
		     const char *name, const char *value)
{
	return mbuf_printf(mb, "--%s\r\nContent-Disposition: form-data; "
			   "name=\"%s\"\r\n\r\n%s\r\n", boundary, name,
			   value ? value : "");
}


static int read_file(struct mbuf *mb, const struct sms_file *f)
{
	FILE *fp = fopen(f->path, "rb");
	size_t got;
	int err;

	if (!fp)
		return ENOENT;

	err = mbuf_resize(mb, mb->pos + f->size + 1);
	if (!err) {
		got = fread(mb->buf + mb->pos, 1, f->size + 1, fp);
		if (got != f->size)
			err = ENOENT;
		else {
			mb->pos += got;
			if (mb->pos > mb->end)
				mb->end = mb->pos;
		}
	}

	fclose(fp);
	return err;
}


/**
 * Build the form of a picture message
 *
 * @return 0 if success, ENOENT when a file cannot be read or its size
 *         changed since it was accepted, otherwise errorcode
 */
int sms_form_build(struct mbuf *mb, const char *boundary, const char *slug,
		   const char *dst, const char *body, const char *cid,
		   const struct sms_file *files, unsigned count)
{
	int err;

	err  = text_part(mb, boundary, "ticket", slug);
	err |= text_part(mb, boundary, "dst", dst);
	err |= text_part(mb, boundary, "body", body);
	err |= text_part(mb, boundary, "client_uuid", cid);

	for (unsigned i = 0; i < count && !err; i++) {
		char name[SMS_FILENAME_MAX + 1];

		(void)sms_form_name(name, sizeof(name), files[i].name);
		err = mbuf_printf(mb, "--%s\r\nContent-Disposition: form-data;"
				  " name=\"media_file[]\"; filename=\"%s\"\r\n"
				  "Content-Type: %s\r\n\r\n", boundary, name,
				  files[i].type);
		if (!err)
			err = read_file(mb, &files[i]);
		if (!err)
			err = mbuf_write_str(mb, "\r\n");
	}
	if (!err)
		err = mbuf_printf(mb, "--%s--\r\n", boundary);

	return err;
}


/*
 * Jobs
 */

static void job_destructor(void *arg)
{
	struct mms_job *job = (struct mms_job *)arg;

	list_unlink(&job->le);
	mem_deref(job->req);
	mem_deref(job->form);
	mem_deref(job->body);
	for (unsigned i = 0; i < job->count; i++) {
		mem_deref(job->files[i].path);
		mem_deref(job->files[i].name);
	}
}


static void job_fail(struct mms_job *job, const char *code)
{
	char cid[sizeof(job->cid)];

	str_ncpy(cid, job->cid, sizeof(cid));
	mem_deref(job);
	sms_fail(cid, code);
}


static struct mms_job *job_find(uint64_t serial)
{
	for (struct le *le = jobs.head; le; le = le->next) {
		struct mms_job *job = (struct mms_job *)le->data;

		if (job->serial == serial)
			return job;
	}

	return NULL;
}


/**
 * Whether a picture message is still being uploaded
 *
 * @param cid  Client id of the message
 *
 * @return true while its job lives
 */
bool sms_mms_busy(const char *cid)
{
	for (struct le *le = jobs.head; le && str_isset(cid); le = le->next) {
		const struct mms_job *job = (const struct mms_job *)le->data;

		if (!strcmp(job->cid, cid))
			return true;
	}

	return false;
}


static void form_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct mms_job *job = (struct mms_job *)arg;
	const uint16_t status = resp ? resp->scode : 0;
	struct odict *o = NULL;
	const char *error = NULL;
	bool ok = false;

	o = sms_answer_json(resp);
	if (o) {
		(void)odict_get_boolean(o, &ok, "ok");
		error = odict_string(o, "error");
	}

	if (!err && status == 200 && ok) {
		mem_deref(o);
		mem_deref(job);
		return;
	}
	else {
		warning("sms: mms to %s: %m %u %s\n", job->to, err, status,
			error ? error : "");
		/* the request (holding the answer) goes with the job */
		job_fail(job, status == 413 ? "too_large" :
			 str_isset(error) ? error : "refused");
	}

	mem_deref(o);
}


static void send_form(struct mms_job *job, const char *slug)
{
	char boundary[32], *hdr = NULL;
	uint64_t rnd;
	int err;

	if (1 != RAND_bytes((uint8_t *)&rnd, sizeof(rnd))) {
		job_fail(job, "not_connected");
		return;
	}
	re_snprintf(boundary, sizeof(boundary), "orkiv%016llx",
		    (unsigned long long)rnd);

	job->form = mbuf_alloc(FORM_START);
	if (!job->form) {
		job_fail(job, "not_connected");
		return;
	}

	err = sms_form_build(job->form, boundary, slug, job->to, job->body,
			     job->cid, job->files, job->count);
	if (err) {
		job_fail(job, err == ENOENT ? "file_missing" : "not_connected");
		return;
	}

	err = re_sdprintf(&hdr, "User-Agent: Orvane Kiv/%s\r\n"
			  "Content-Type: multipart/form-data; boundary=%s\r\n"
			  "Content-Length: %zu\r\n", SMS_VERSION, boundary,
			  job->form->end);
	if (!err)
		err = httpc_request(&job->req, sms_http(), "POST",
				    sms_url_choice("sms_mms_url", "sms.mms_url",
						   SMS_DEFAULT_MMS),
				    hdr, job->form->buf, job->form->end,
				    form_reply, job);
	mem_deref(hdr);

	if (err)
		job_fail(job, "not_connected");
}


static void ticket_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct mms_job *job = (struct mms_job *)arg;
	const uint16_t status = resp ? resp->scode : 0;
	struct odict *o = NULL;
	const char *slug = NULL;

	if (!err && status == 401)
		iam_token_expire();

	if (!err && status == 200)
		o = sms_answer_json(resp);
	if (o)
		slug = odict_string(o, "slug");

	/* the answer was read: the request may go */
	job->req = (struct httpc_req *)mem_deref(job->req);

	if (str_isset(slug))
		send_form(job, slug);
	else
		job_fail(job, "not_connected");

	mem_deref(o);
}


static void job_token(int err, const char *token, void *arg)
{
	struct mms_job *job = job_find((uint64_t)(uintptr_t)arg);
	struct SmsBox *box;

	if (!job)
		return;

	box = sms_find_box(job->did);
	if (!err && !box)
		err = ENOENT;
	if (!err)
		err = sms_ticket_request(&job->req, box, token, ticket_reply,
					 job);

	if (err)
		job_fail(job, "not_connected");
}


/**
 * Start a picture message; its token is asked at once
 *
 * @param did    Mailbox number
 * @param to     Recipient (normalised)
 * @param cid    Client id
 * @param body   Text, may be empty
 * @param files  Accepted attachments (copied)
 * @param count  Their count
 *
 * @return 0 if started, otherwise errorcode
 */
int sms_mms_start(const char *did, const char *to, const char *cid,
		  const char *body, struct sms_file *files, unsigned count)
{
	struct mms_job *job;
	int err = 0;

	if (count > SMS_FILES_MAX)
		return EINVAL;

	job = (struct mms_job *)mem_zalloc(sizeof(*job), job_destructor);
	if (!job)
		return ENOMEM;

	job->serial = ++serials;
	str_ncpy(job->did, did, sizeof(job->did));
	str_ncpy(job->to, to, sizeof(job->to));
	str_ncpy(job->cid, cid, sizeof(job->cid));
	err = str_dup(&job->body, body ? body : "");
	for (unsigned i = 0; i < count && !err; i++) {
		job->files[i].type = files[i].type;
		job->files[i].size = files[i].size;
		++job->count;
		err  = str_dup(&job->files[i].path, files[i].path);
		err |= str_dup(&job->files[i].name, files[i].name);
	}
	if (err) {
		mem_deref(job);
		return err;
	}

	list_append(&jobs, &job->le, job);
	iam_access_token(job_token, (void *)(uintptr_t)job->serial);

	return 0;
}


/** Drops every job (messaging turned off) */
void sms_mms_clear(void)
{
	list_flush(&jobs);
}
