/**
 * @file spam_report.cpp  Reports to the provider ("spam.mark") with the
 * call's voice clip, and the commands "spam.unmark", "spam.list" and
 * "spam.sync"
 *
 * Each "spam.mark" starts one report that lives until its last
 * "spam.reported": POST "/v1/spam", then, with a clip, PUT
 * "/v1/spam/<ref>/clip". Reports in flight are owned by the module; a
 * reply finds its report by number, so a reply after close finds none.
 */
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "prov/prov.h"
#include "memo/memo.h"
#include "runtime/store.h"
#include "spam.h"
#include "spam_int.h"


enum {
	PATH_LEN = 64,   /* "/v1/spam/<ref>/clip" [bytes] */
};

/* A report in flight (freeing it aborts its clip upload) */
struct spam_report {
	struct le le;
	uint64_t id;
	char key[SPAM_KEY_MAX + 1];
	char clip[SPAM_CLIP_ID_MAX + 1];
	char *tag;                 /* NULL when the command gave none */
	char *ref;                 /* the provider's reference, once known */
	struct httpc_req *req;     /* clip upload */
};

static uint64_t next_id;


static void report_destructor(void *arg)
{
	struct spam_report *r = (struct spam_report *)arg;

	list_unlink(&r->le);
	mem_deref(r->req);
	mem_deref(r->tag);
	mem_deref(r->ref);
}


void spam_reports_flush(void)
{
	list_flush(&sp.reports);
}


static struct spam_report *report_find(uint64_t id)
{
	for (struct le *le = sp.reports.head; le; le = le->next) {
		struct spam_report *r = (struct spam_report *)le->data;

		if (r->id == id)
			return r;
	}

	return NULL;
}


/**
 * Emit "spam.reported" and end the report
 *
 * @param r      Report (freed)
 * @param ok     The report itself succeeded
 * @param clip   "none", "sent" or "failed"
 * @param error  Error code when not ok
 */
static void reported(struct spam_report *r, bool ok, const char *clip,
		     const char *error)
{
	struct odict *ev = NULL;
	int err;

	if (0 == core_event_new(&ev, "spam.reported")) {
		err  = odict_entry_add(ev, "ok", ODICT_BOOL, ok);
		err |= odict_entry_add(ev, "number", ODICT_STRING, r->key);
		if (r->ref)
			err |= odict_entry_add(ev, "ref", ODICT_STRING,
					       r->ref);
		err |= odict_entry_add(ev, "clip", ODICT_STRING, clip);
		if (!ok)
			err |= odict_entry_add(ev, "error", ODICT_STRING,
					       error);
		if (r->tag)
			err |= odict_entry_add(ev, "tag", ODICT_STRING,
					       r->tag);
		if (err)
			ev = (struct odict *)mem_deref(ev);
		core_event_emit(ev);
	}

	mem_deref(r);
}


/* The service's error code: the text at error.code */
static const char *body_code(const struct odict *body)
{
	const struct odict_entry *e =
		body ? odict_get_type(body, ODICT_OBJECT, "error") : NULL;

	return e ? odict_string(e->u.odict, "code") : NULL;
}


/* A reference that can stand as one path segment as it is */
static bool ref_usable(const char *ref)
{
	const size_t n = strlen(ref);

	if (!n || n > SPAM_REF_MAX)
		return false;

	for (size_t i = 0; i < n; i++) {
		const unsigned char c = (unsigned char)ref[i];

		if (c <= ' ' || c == 0x7f || strchr("/?#%", c))
			return false;
	}

	return !!strcmp(ref, ".") && !!strcmp(ref, "..");
}


/* The whole clip file, when it is a file of 1 to 512 KiB */
static int read_clip(const char *id, struct mbuf **mbp)
{
	char path[1024];
	struct mbuf *mb;
	struct stat st;
	ssize_t n;
	int fd, err = 0;

	if (memo_clip_path(id, path, sizeof(path)))
		return ENOENT;

	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;

	if (fstat(fd, &st) || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
	    st.st_size > SPAM_CLIP_MAX) {
		close(fd);
		return EFBIG;
	}

	mb = mbuf_alloc((size_t)st.st_size);
	if (!mb) {
		close(fd);
		return ENOMEM;
	}

	while (mb->end < (size_t)st.st_size) {
		n = read(fd, mb->buf + mb->end, (size_t)st.st_size - mb->end);
		if (n <= 0) {
			err = n ? errno : EIO;
			break;
		}
		mb->end += (size_t)n;
	}

	close(fd);
	if (err)
		mem_deref(mb);
	else
		*mbp = mb;

	return err;
}


static void clip_reply(int err, const struct httpc_resp *resp, void *arg)
{
	struct spam_report *r = (struct spam_report *)arg;
	const uint16_t status = !err && resp ? resp->scode : 0;

	if (status == 201) {
		reported(r, true, "sent", NULL);
		return;
	}

	warning("spam: %s clip not sent (%m, %u)\n", r->ref, err, status);
	reported(r, true, "failed", NULL);
}


static void send_clip(struct spam_report *r)
{
	char path[PATH_LEN];
	struct mbuf *mb = NULL;
	int err;

	if (!ref_usable(r->ref)) {
		warning("spam: reference unusable in a path, clip not sent\n");
		reported(r, true, "failed", NULL);
		return;
	}

	err = read_clip(r->clip, &mb);
	if (err) {
		info("spam: clip %s not readable (%m)\n", r->clip, err);
		reported(r, true, "failed", NULL);
		return;
	}

	(void)re_snprintf(path, sizeof(path), "/v1/spam/%s/clip", r->ref);
	err = prov_api_request_body("PUT", path, "audio/ogg", mb->buf,
				    mb->end, NULL, clip_reply, r, &r->req);
	mem_deref(mb);
	if (err)
		reported(r, true, "failed", NULL);
}


static void report_reply(int err, uint16_t status, struct odict *body,
			 const struct pl *etag, void *arg)
{
	struct spam_report *r = report_find((uint64_t)(uintptr_t)arg);
	const char *ref = odict_string(body, "ref");
	const char *code;
	(void)etag;

	if (!sp.inited || !r)
		return;

	if (err || status != 201 || !str_isset(ref)) {
		(void)prov_check_revoked(status, body);
		code = body_code(body);
		reported(r, false, "none",
			 code ? code : err ? "unreachable" : "failed");
		return;
	}

	if (str_dup(&r->ref, ref)) {
		reported(r, false, "none", "failed");
		return;
	}

	/* the entry keeps its time and moves to the end; an entry unmarked
	   meanwhile stays away */
	for (size_t i = 0; i < sp.mine.size(); i++) {
		if (sp.mine[i].number != r->key)
			continue;

		const int64_t at = sp.mine[i].at;

		spam_mine_put(r->key, at, ref);
		(void)spam_save();
		spam_changed();
		break;
	}

	if (!r->clip[0])
		reported(r, true, "none", NULL);
	else
		send_clip(r);
}


/* The report body: the key, then the texts and numbers that were given */
static int report_body(struct odict **bodyp, const char *key,
		       const struct odict *params)
{
	static const char *texts[] = {"did", "direction", "note",
				      "app_version", "platform"};
	static const char *numbers[] = {"call_at", "duration"};
	struct odict *body = NULL;
	int err;

	err = odict_alloc(&body, 8);
	if (err)
		return err;

	err = odict_entry_add(body, "number", ODICT_STRING, key);
	for (const char *name : texts) {
		const char *v = odict_string(params, name);

		if (str_isset(v))
			err |= odict_entry_add(body, name, ODICT_STRING, v);
	}
	for (const char *name : numbers) {
		const struct odict_entry *e = odict_lookup(params, name);

		if (e && (e->type == ODICT_INT || e->type == ODICT_DOUBLE))
			err |= json_add_copy(body, name, e);
	}

	if (err)
		mem_deref(body);
	else
		*bodyp = body;

	return err;
}


static int cmd_mark(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	const struct odict_entry *clip = odict_lookup(params, "clip");
	const char *tag = odict_string(params, "tag");
	char key[SPAM_KEY_MAX + 1];
	struct spam_report *r;
	struct odict *body = NULL;
	size_t n;
	int err;
	(void)resultp;

	n = spam_key(key, sizeof(key), odict_string(params, "number"));
	if (n < SPAM_KEY_MIN || n > SPAM_KEY_REPORT_MAX ||
	    (clip && (clip->type != ODICT_STRING ||
		      strlen(clip->u.str) > SPAM_CLIP_ID_MAX))) {
		*codep = "invalid";
		return EINVAL;
	}

	r = (struct spam_report *)mem_zalloc(sizeof(*r), report_destructor);
	if (!r)
		return ENOMEM;

	r->id = ++next_id;
	str_ncpy(r->key, key, sizeof(r->key));
	if (clip)
		str_ncpy(r->clip, clip->u.str, sizeof(r->clip));
	err = tag ? str_dup(&r->tag, tag) : 0;
	if (!err)
		err = report_body(&body, key, params);
	if (err) {
		mem_deref(r);
		return err;
	}

	try {
		spam_mine_put(key, (int64_t)time(NULL), "");
	}
	catch (const std::bad_alloc &) {
		mem_deref(body);
		mem_deref(r);
		return ENOMEM;
	}
	(void)spam_save();
	spam_changed();

	list_append(&sp.reports, &r->le, r);
	err = prov_api_request("POST", "/v1/spam", body, report_reply,
			       (void *)(uintptr_t)r->id);
	mem_deref(body);
	if (err)
		reported(r, false, "none", "not_active");

	return store_answered(SPAM_FILE, codep);
}


static int cmd_unmark(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	char key[SPAM_KEY_MAX + 1];
	(void)resultp;

	(void)spam_key(key, sizeof(key), odict_string(params, "number"));
	if (!spam_mine_remove(key)) {
		*codep = "not_found";
		return ENOENT;
	}

	(void)spam_save();
	spam_changed();
	return store_answered(SPAM_FILE, codep);
}


static int cmd_list(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)codep;

	return cmd_result_fill(resultp, 4, spam_lists_json);
}


static int cmd_sync(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	(void)params;
	(void)resultp;
	(void)codep;

	spam_fetch_arm(SPAM_SOON);
	return 0;
}


const struct cmd_row spam_cmds[] = {
	{"spam.mark",   cmd_mark},
	{"spam.unmark", cmd_unmark},
	{"spam.list",   cmd_list},
	{"spam.sync",   cmd_sync},
};

const size_t spam_cmdc = ARRAY_SIZE(spam_cmds);
