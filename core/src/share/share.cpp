/**
 * @file share.cpp  Photo share links: the commands "share.create",
 * "share.list" and "share.delete", and the answers to a list and a
 * turn-off
 *
 * A create makes a job, measures its files, announces them to the provider
 * and answers with the job's ref; the link arrives later as "share.ready"
 * or the job ends with "share.failed". Nothing is stored on the device.
 */
#include <errno.h>
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "prov/prov.h"
#include "share_int.h"
#include "share.h"


// Checks the parameters of three share commands, starts one provider request for each accepted
// command and returns before the answer is there. A create gathers its files in a
// reference-counted job that travels with the request to share_create_reply(); list and turn-off
// answers come back to the reply handlers here, which turn them into core events. Errors found
// before a request starts go back through the return value and *codep, later ones only as
// "share.failed". share_init() registers the commands and sets the active flag that both reply
// handlers test, and share_close() clears it.
static struct {
	bool active;
	// Raised by each create that gets its job, even if that create then fails, and not reset on
	// close, so refs can have gaps but do not start again at "s1" after a new init.
	unsigned counter;
	struct CommandTable tbl;
} sh;


// Runs when the last reference to a job goes. The job starts zeroed and mem_deref() accepts NULL,
// so a job that was only partly filled can be released here too.
static void share_job_destroy(void *arg)
{
	struct ShareJob *job = (struct ShareJob *)arg;

	mem_deref(job->req);
	mem_deref(job->bytes);
	for (unsigned i = 0; i < job->count; i++) {
		mem_deref(job->files[i].path);
		mem_deref(job->files[i].name);
		mem_deref(job->files[i].type);
		mem_deref(job->files[i].url);
	}
	mem_deref(job->id);
	mem_deref(job->url);
}


/* A request that could not start: "not_active" (ENOKEY) before
   provisioning is active, else "network" with the request's errno */
static int not_active(int err, const char **codep)
{
	if (err == ENOTCONN) {
		*codep = "not_active";
		return ENOKEY;
	}

	*codep = "network";
	return err;
}


static bool mode_ok(const char *mode)
{
	return !strcmp(mode, "once") || !strcmp(mode, "hour") ||
		!strcmp(mode, "days");
}


/* One file of a create; the first failing file stops the command */
static int share_add_file(struct ShareJob *job, const struct odict *o,
		    const char **codep)
{
	const char *path = odict_string(o, "path");
	const char *type = odict_string(o, "type");
	const char *name = odict_string(o, "name");
	struct share_file *f;
	size_t size = 0;

	if (!str_isset(path) || !str_isset(type)) {
		*codep = "invalid";
		return EINVAL;
	}
	// The count is also the index of the next free slot, so this test has to come before files[]
	// is written.
	if (job->count == SHARE_FILES_MAX) {
		*codep = "too_many";
		return E2BIG;
	}
	if (share_file_size(path, &size)) {
		*codep = "file_missing";
		return ENOENT;
	}
	if (size > SHARE_FILE_MAX) {
		*codep = "too_large";
		return EFBIG;
	}

	// Only a missing name is derived: "/a/b/c.jpg" gives "c.jpg", and a path without a slash is
	// used whole. A name given as an empty string is kept.
	if (!name) {
		const char *slash = strrchr(path, '/');

		name = slash ? slash + 1 : path;
	}

	f = &job->files[job->count];
	if (str_dup(&f->path, path) || str_dup(&f->name, name) ||
	    str_dup(&f->type, type)) {
		// The destructor visits only slots below count, so the half-filled slot must be counted or
		// its copied strings would leak.
		++job->count;  /* the destructor releases what was taken */
		return ENOMEM;
	}

	f->size = size;
	++job->count;
	return 0;
}


// Takes either a "files" array or, without one, the parameters themselves as a single file. An
// empty array is refused. Files added before an error stay in the job, and the caller releases
// them with it.
static int add_files(struct ShareJob *job, const struct odict *params,
		     const char **codep)
{
	const struct odict_entry *files;
	struct le *le;
	int err = 0;

	files = odict_get_type(params, ODICT_ARRAY, "files");
	if (!files)
		return share_add_file(job, params, codep);

	if (!list_head(&files->u.odict->lst)) {
		*codep = "invalid";
		return EINVAL;
	}

	for (le = list_head(&files->u.odict->lst); le && !err; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (e->type != ODICT_OBJECT) {
			*codep = "invalid";
			return EINVAL;
		}
		err = share_add_file(job, e->u.odict, codep);
	}

	return err;
}


/* The announcement: the files' names, types and sizes, then the mode */
static int announce_body(struct odict **bodyp, const struct ShareJob *job)
{
	struct odict *body = NULL, *arr = NULL;
	int err;

	err  = odict_alloc(&body, 4);
	err |= odict_alloc(&arr, 32);
	for (unsigned i = 0; i < job->count && !err; i++) {
		const struct share_file *f = &job->files[i];
		struct odict *o = NULL;

		err = odict_alloc(&o, 4);
		if (!err) {
			err  = odict_entry_add(o, "name", ODICT_STRING,
					       f->name);
			err |= odict_entry_add(o, "type", ODICT_STRING,
					       f->type);
			err |= odict_entry_add(o, "size", ODICT_INT,
					       (int64_t)f->size);
			err |= odict_entry_add(arr, "", ODICT_OBJECT, o);
		}
		// The array holds its own reference to an entry it took, so this drops only the local one;
		// after a failed add it frees the object.
		mem_deref(o);
	}
	if (!err) {
		err  = odict_entry_add(body, "files", ODICT_ARRAY, arr);
		err |= odict_entry_add(body, "mode", ODICT_STRING, job->mode);
	}

	mem_deref(arr);
	// *bodyp is set on success only, so the caller's pointer stays NULL after an error and can
	// still be passed to mem_deref().
	if (err)
		mem_deref(body);
	else
		*bodyp = body;

	return err;
}


static int cmd_share_create(const struct odict *params,
			    struct odict **resultp, const char **codep)
{
	const char *mode = odict_string(params, "mode");
	struct ShareJob *job;
	struct odict *body = NULL;
	int err;

	// Tested first, so that an inactive provider is reported before any fault in the mode or the
	// files.
	if (!prov_active()) {
		*codep = "not_active";
		return ENOKEY;
	}
	if (mode && !mode_ok(mode)) {
		*codep = "invalid";
		return EINVAL;
	}

	job = (struct ShareJob *)mem_zalloc(sizeof(*job), share_job_destroy);
	if (!job)
		return ENOMEM;

	str_ncpy(job->mode, mode ? mode : "hour", sizeof(job->mode));
	re_snprintf(job->ref, sizeof(job->ref), "s%u", ++sh.counter);

	err = add_files(job, params, codep);
	if (!err)
		err = announce_body(&body, job);
	if (!err) {
		// The request gets a reference of its own, because the one held here is dropped at the end
		// of the command while the answer is still due. If the request does not start, that extra
		// reference is taken back at once.
		err = prov_api_request("POST", "/v1/shares", body,
				       share_create_reply, mem_ref(job));
		if (err) {
			mem_deref(job);
			err = not_active(err, codep);
		}
	}
	if (!err)
		err = odict_alloc(resultp, 2);
	if (!err)
		err = odict_entry_add(*resultp, "ref", ODICT_STRING, job->ref);

	mem_deref(body);
	mem_deref(job);
	return err;
}


/* The code of a list or turn-off the provider refused */
static const char *refusal(const struct odict *body, const char *fallback)
{
	const char *code = prov_body_code(body);

	return code ? code : fallback;
}


// Takes over the event in both cases: a half-built one is freed instead of sent, and callers must
// not use it afterwards.
static void emit(struct odict *ev, int err)
{
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);
}


static void share_list_reply(int err, uint16_t status, struct odict *body,
		       const struct pl *etag, void *arg)
{
	struct odict *ev = NULL, *empty = NULL;
	const char *code;
	int e;
	(void)etag;
	(void)arg;

	// An answer can arrive after share_close(); it is then dropped without an event.
	if (!sh.active)
		return;

	if (!err && body && status < 300) {
		const struct odict_entry *arr =
			odict_get_type(body, ODICT_ARRAY, "shares");

		if (core_event_new(&ev, "share.list"))
			return;
		if (arr)
			e = odict_entry_add(ev, "shares", ODICT_ARRAY,
					    arr->u.odict);
		else {
			// An answer without a "shares" array is reported as an empty list, so that the event
			// still carries the array.
			e = odict_alloc(&empty, 1);
			if (!e)
				e = odict_entry_add(ev, "shares", ODICT_ARRAY,
						    empty);
			mem_deref(empty);
		}
		emit(ev, e);
		return;
	}

	if (err)
		code = "network";
	else
		code = refusal(body, status == 404 ? "attachments_off"
			       : "refused");

	if (core_event_new(&ev, "share.failed"))
		return;
	// A failed list has no id to report, so "op" tells it apart from a failed turn-off, which
	// carries "id" instead.
	e  = odict_entry_add(ev, "op", ODICT_STRING, "list");
	e |= odict_entry_add(ev, "code", ODICT_STRING, code);
	emit(ev, e);
}


static int cmd_share_list(const struct odict *params, struct odict **resultp,
			  const char **codep)
{
	int err;
	(void)params;
	(void)resultp;

	err = prov_api_request("GET", "/v1/shares", NULL, share_list_reply,
			       NULL);
	if (err)
		err = not_active(err, codep);

	return err;
}


// Owns the id copy passed as arg, so every path, the inactive one included, leaves through "out"
// to release it.
static void share_delete_reply(int err, uint16_t status, struct odict *body,
			 const struct pl *etag, void *arg)
{
	char *id = (char *)arg;
	struct odict *ev = NULL;
	int e;
	(void)etag;

	if (!sh.active)
		goto out;

	if (!err && status < 300) {
		info("share: %s turned off\n", id);
		if (core_event_new(&ev, "share.deleted"))
			goto out;
		emit(ev, odict_entry_add(ev, "id", ODICT_STRING, id));
		goto out;
	}

	if (core_event_new(&ev, "share.failed"))
		goto out;
	e  = odict_entry_add(ev, "id", ODICT_STRING, id);
	e |= odict_entry_add(ev, "code", ODICT_STRING,
			     err ? "network" : refusal(body, "not_found"));
	emit(ev, e);

 out:
	mem_deref(id);
}


/* A share id names one path segment: no separators, query, fragment,
   escapes, blanks or control characters */
static bool id_ok(const char *id)
{
	size_t n = 0;

	if (!id)
		return false;

	for (const char *p = id; *p; p++, n++) {
		// Unsigned, so that bytes from 0x80 up are not negative and caught by the test for blanks
		// and control characters.
		const unsigned char c = (unsigned char)*p;

		if (c <= 0x20 || c == 0x7f || strchr("/?#%", c))
			return false;
	}

	return n > 0 && n <= 64;
}


static int cmd_share_delete(const struct odict *params,
			    struct odict **resultp, const char **codep)
{
	const char *id = odict_string(params, "share");
	char path[96];
	char *copy = NULL;
	int err;
	(void)resultp;

	// The longest accepted id, 64 characters, after the 11 of the prefix and with the final zero
	// needs 76 bytes when copied as it is, which fits the 96 of path.
	if (!id_ok(id) ||
	    prov_path_append(path, sizeof(path), "/v1/shares/", id)) {
		*codep = "invalid";
		return EINVAL;
	}

	err = str_dup(&copy, id);
	if (err)
		return err;

	// The copy outlives the command's parameters and passes to the reply handler once the request
	// has started; until then it is released here.
	err = prov_api_request("DELETE", path, NULL, share_delete_reply, copy);
	if (err) {
		mem_deref(copy);
		err = not_active(err, codep);
	}

	return err;
}


static const struct cmd_row cmds[] = {
	{"share.create", cmd_share_create},
	{"share.list",   cmd_share_list},
	{"share.delete", cmd_share_delete},
};


/**
 * Module init: registers the three commands
 *
 * @return 0 (always)
 */
int share_init(void)
{
	cmd_register(&sh.tbl, cmds, ARRAY_SIZE(cmds));
	sh.active = true;

	return 0;
}


/**
 * Module close: removes the commands; jobs in flight run to their end
 */
void share_close(void)
{
	// Makes a second close, or one without an init, do nothing.
	if (!sh.active)
		return;

	sh.active = false;
	cmd_unregister(&sh.tbl);
}
