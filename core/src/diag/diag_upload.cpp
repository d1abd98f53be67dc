/**
 * @file diag_upload.cpp  "prov.report": a gzip bundle to the provisioning
 *                        service, then its attachments one at a time
 *
 * POST "/v1/reports" carries the bundle with a description in "X-Report"
 * (base64 of a compact JSON object); a 201 with "ref" opens the report and
 * each attachment goes as PUT ".../attachments/<name>". The outcome is one
 * "prov.report" event. A revoking 401 revokes the device and ends the
 * upload without an event. Attachment names go into the path as they are,
 * so a name that could change the request line (a "/", "\", "?", "#", "%",
 * blank or control character) is never sent: it is listed as missing.
 */
#include <string.h>
#include <list>
#include <string>
#include <vector>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "prov/prov.h"
#include "diag/diag_int.h"


enum {
	BUNDLE_MAX = 67108864,       /* largest bundle read [bytes] */
	ATTACHMENT_MAX = 67108864,   /* largest attachment read [bytes] */
	REPLY_HASH = 8,
	REPLY_DEPTH = 4,
	PATH_LEN = 512,
};

struct attachment {
	std::string name;
	std::string file;
};

struct upload {
	uint64_t key;
	bool tagged;
	std::string tag;
	std::string ref;
	std::vector<attachment> atts;
	size_t next;                     /* the attachment being sent */
	std::vector<std::string> attached;
	std::vector<std::string> missing;
	struct httpc_req *req;
	struct mbuf *body;               /* the bytes being sent */
};

static std::list<upload *> *uploads;
static uint64_t upload_counter;


bool diag_attachment_name_ok(const char *name)
{
	if (!str_isset(name) || !strcmp(name, ".") || !strcmp(name, ".."))
		return false;

	for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
		if (*p < 0x20 || *p == 0x7f || strchr("/\\?#% ", *p))
			return false;
	}

	return true;
}


static void upload_free(upload *u)
{
	if (uploads)
		uploads->remove(u);
	mem_deref(u->req);
	mem_deref(u->body);
	delete u;
}


static upload *upload_find(uint64_t key)
{
	if (!uploads)
		return NULL;

	for (upload *u : *uploads) {
		if (u->key == key)
			return u;
	}

	return NULL;
}


static int names_add(struct odict *ev, const char *key,
		     const std::vector<std::string> &names)
{
	struct odict *arr = NULL;
	int err = odict_alloc(&arr, 8);

	for (size_t i = 0; !err && i < names.size(); i++) {
		char k[16];

		(void)re_snprintf(k, sizeof(k), "%zu", i);
		err = odict_entry_add(arr, k, ODICT_STRING, names[i].c_str());
	}
	if (!err)
		err = odict_entry_add(ev, key, ODICT_ARRAY, arr);

	mem_deref(arr);
	return err;
}


/* The one "prov.report" of an upload; frees it */
static void report_end(upload *u, bool ok, const char *error,
		       uint16_t status)
{
	struct odict *ev = NULL;
	int err;

	if (!core_event_new(&ev, "prov.report")) {
		err = 0;
		if (u->tagged)
			err |= odict_entry_add(ev, "tag", ODICT_STRING,
					       u->tag.c_str());
		err |= odict_entry_add(ev, "ok", ODICT_BOOL, ok);
		if (ok) {
			err |= odict_entry_add(ev, "ref", ODICT_STRING,
					       u->ref.c_str());
			err |= names_add(ev, "attached", u->attached);
			err |= names_add(ev, "missing", u->missing);
		}
		else {
			err |= odict_entry_add(ev, "error", ODICT_STRING,
					       error);
			if (status)
				err |= odict_entry_add(ev, "status",
						       ODICT_INT,
						       (int64_t)status);
		}
		if (err)
			mem_deref(ev);
		else
			core_event_emit(ev);
	}

	upload_free(u);
}


static void send_next(upload *u);


static void attachment_reply(int err, const struct httpc_resp *resp,
			     void *arg)
{
	upload *u = upload_find((uint64_t)(uintptr_t)arg);
	const uint16_t status = !err && resp ? resp->scode : 0;

	if (!u)
		return;

	u->req = (struct httpc_req *)mem_deref(u->req);
	u->body = (struct mbuf *)mem_deref(u->body);

	const attachment &a = u->atts[u->next];
	if (status == 201) {
		u->attached.push_back(a.name);
	}
	else {
		warning("prov: report %s: %s not sent (%m, %u)\n",
			u->ref.c_str(), a.name.c_str(), err, status);
		u->missing.push_back(a.name);
	}

	++u->next;
	send_next(u);
}


/* Start the PUT of the current attachment; false when it did not start */
static bool put_attachment(upload *u, const attachment &a)
{
	char path[PATH_LEN], prefix[PATH_LEN];
	int err;

	if (a.file.empty() || !diag_attachment_name_ok(a.name.c_str()))
		return false;

	if (diag_file_read(a.file.c_str(), ATTACHMENT_MAX, &u->body) ||
	    !u->body->end)
		return false;

	/* the service's reference is one encoded segment; the name is
	   safe as it is */
	err = prov_path_append(prefix, sizeof(prefix), "/v1/reports/",
			       u->ref.c_str());
	if (!err && re_snprintf(path, sizeof(path), "%s/attachments/%s",
				prefix, a.name.c_str()) < 0)
		err = ENAMETOOLONG;
	if (!err)
		err = prov_api_request_body(
			"PUT", path,
			strstr(a.name.c_str(), ".png") ? "image/png"
			: "audio/mp4", u->body->buf, u->body->end, NULL,
			attachment_reply, (void *)(uintptr_t)u->key,
			&u->req);

	return err == 0;
}


static void send_next(upload *u)
{
	while (u->next < u->atts.size()) {
		const attachment &a = u->atts[u->next];

		/* an attachment without a name is skipped silently */
		if (a.name.empty()) {
			++u->next;
			continue;
		}

		if (put_attachment(u, a))
			return;

		u->body = (struct mbuf *)mem_deref(u->body);
		u->missing.push_back(a.name);
		++u->next;
	}

	report_end(u, true, NULL, 0);
}


static void report_reply(int err, const struct httpc_resp *resp, void *arg)
{
	upload *u = upload_find((uint64_t)(uintptr_t)arg);
	const uint16_t status = !err && resp ? resp->scode : 0;
	struct odict *body = NULL;
	const char *ref, *code;

	if (!u)
		return;

	/* the response lives as long as its request */
	if (!err && resp && resp->body && resp->body->end)
		(void)json_decode_object(&body, (const char *)resp->body->buf,
					 resp->body->end, REPLY_HASH,
					 REPLY_DEPTH);

	u->req = (struct httpc_req *)mem_deref(u->req);
	u->body = (struct mbuf *)mem_deref(u->body);

	if (err || !resp) {
		report_end(u, false, "unreachable", 0);
		return;
	}

	if (prov_check_revoked(status, body)) {
		mem_deref(body);
		upload_free(u);
		return;
	}

	ref = odict_string(body, "ref");
	if (status == 201 && str_isset(ref)) {
		try {
			u->ref = ref;
		}
		catch (...) {
			mem_deref(body);
			report_end(u, false, "failed", status);
			return;
		}
		mem_deref(body);
		send_next(u);
		return;
	}

	code = prov_body_code(body);
	report_end(u, false, code ? code : "failed", status);
	mem_deref(body);
}


/* "X-Report: <base64 of {summary, note, app_version, kind}>\r\n" */
static int describe(char **hdrp, const struct odict *params)
{
	static const char *const keys[] = {"summary", "note", "app_version",
					   "kind"};
	struct odict *o = NULL;
	char *text = NULL, *b64 = NULL;
	size_t len;
	int err;

	err = odict_alloc(&o, 4);
	for (size_t i = 0; !err && i < ARRAY_SIZE(keys); i++) {
		const char *v = odict_string(params, keys[i]);

		if (!v || (i == 3 && !*v))
			continue;
		err = odict_entry_add(o, keys[i], ODICT_STRING, v);
	}
	if (!err)
		err = json_encode_text(&text, o);
	if (!err) {
		len = strlen(text) * 4 / 3 + 8;
		b64 = (char *)mem_zalloc(len + 1, NULL);
		err = b64 ? base64_encode((const uint8_t *)text, strlen(text),
					  b64, &len) : ENOMEM;
	}
	if (!err)
		err = re_sdprintf(hdrp, "X-Report: %b\r\n", b64, len);

	mem_deref(o);
	mem_deref(text);
	mem_deref(b64);
	return err;
}


int diag_cmd_prov_report(const struct odict *params,
			 struct odict **resultp, const char **codep)
{
	const char *file = odict_string(params, "file");
	const char *tag = odict_string(params, "tag");
	const struct odict *atts = diag_member(params, "attachments",
					       ODICT_ARRAY);
	char *hdr = NULL;
	upload *u;
	int err;
	(void)resultp;

	if (!prov_active()) {
		*codep = "not_active";
		return EINVAL;
	}

	u = new (std::nothrow) upload();
	if (!u)
		return ENOMEM;

	if (!str_isset(file) ||
	    diag_file_read(file, BUNDLE_MAX, &u->body) || !u->body->end) {
		upload_free(u);
		*codep = "no_file";
		return ENOENT;
	}

	try {
		u->key = ++upload_counter;
		u->tagged = tag != NULL;
		u->tag = tag ? tag : "";
		for (struct le *le = atts ? atts->lst.head : NULL; le;
		     le = le->next) {
			const struct odict_entry *e =
				(const struct odict_entry *)le->data;
			const char *name, *path;

			if (e->type != ODICT_OBJECT)
				continue;
			name = odict_string(e->u.odict, "name");
			path = odict_string(e->u.odict, "file");
			if (name && path)
				u->atts.push_back(attachment{name, path});
		}
		uploads->push_back(u);
	}
	catch (...) {
		upload_free(u);
		return ENOMEM;
	}

	err = describe(&hdr, params);
	if (!err)
		err = prov_api_request_body("POST", "/v1/reports",
					    "application/gzip", u->body->buf,
					    u->body->end, hdr, report_reply,
					    (void *)(uintptr_t)u->key,
					    &u->req);
	mem_deref(hdr);
	if (err) {
		upload_free(u);
		*codep = err == ENOTCONN ? "not_active" : "failed";
		return err;
	}

	return 0;
}


int diag_upload_init(void)
{
	if (!uploads)
		uploads = new (std::nothrow) std::list<upload *>();

	return uploads ? 0 : ENOMEM;
}


void diag_upload_close(void)
{
	if (!uploads)
		return;

	while (!uploads->empty())
		upload_free(uploads->front());

	delete uploads;
	uploads = NULL;
}
