/**
 * @file diag_report.cpp  "diag.report": log and state files, redacted,
 *                        with "info.json" last, as a ZIP archive and/or a
 *                        gzip bundle
 *
 * Reading, redacting and writing up to 32 MiB a file would hold the core
 * thread (and with it the RTP of a call) for a long time, so each report
 * is built on a thread of its own from copies of the command's arguments;
 * its result comes back through the mqueue and answers the command. Jobs
 * still running at close are joined and answer nothing.
 */
#include <string.h>
#include <list>
#include <string>
#include <thread>
#include <vector>
#include "baresip.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "runtime/json.h"
#include "runtime/logfile.h"
#include "diag/diag_int.h"


enum {
	REPORT_FILE_MAX = 33554432,     /* kept of each file [bytes] */
};

struct report_job {
	int64_t id;
	std::vector<std::string> files;
	std::string info;
	bool has_info = false;
	std::string zip;
	std::string gz;
	std::thread thr;
	/* result */
	int err = 0;
	const char *code = NULL;
	size_t count = 0;
	uint64_t bytes = 0;
};

static struct {
	bool active;
	struct mqueue *mq;
	std::list<report_job *> *jobs;
	struct CommandTable tbl;
} rp;


/* The name of an entry: the path's part after its last "/" or "\" */
static const char *base_name(const char *path)
{
	const char *p = path, *s;

	for (s = path; *s; s++) {
		if (*s == '/' || *s == '\\')
			p = s + 1;
	}

	return p;
}


/* A redacted copy of len bytes at p */
static int redact(struct mbuf **mbp, const char *p, size_t len)
{
	struct mbuf *mb = mbuf_alloc(len + 64);
	struct pl pl;
	int err;

	if (!mb)
		return ENOMEM;

	pl.p = p;
	pl.l = len;
	err = mbuf_printf(mb, "%H", log_redact_pl_handler, &pl);
	if (err)
		mem_deref(mb);
	else
		*mbp = mb;

	return err;
}


/* Report thread: never touches the module's state */
static void build(report_job *j)
{
	std::vector<struct diag_entry> v;
	std::vector<struct mbuf *> held;
	std::string info_name = "info.json";
	int err = 0;

	try {
		for (const std::string &path : j->files) {
			struct mbuf *raw = NULL, *red = NULL;

			/* unreadable files are left out */
			if (diag_file_read(path.c_str(), REPORT_FILE_MAX,
					   &raw))
				continue;

			err = redact(&red, (const char *)raw->buf, raw->end);
			mem_deref(raw);
			if (err)
				break;

			held.push_back(red);
			v.push_back(diag_entry{base_name(path.c_str()),
					       (const char *)red->buf,
					       red->end});
		}

		if (!err && j->has_info) {
			struct mbuf *red = NULL;

			err = redact(&red, j->info.data(), j->info.size());
			if (!err) {
				held.push_back(red);
				v.push_back(diag_entry{info_name.c_str(),
						       (const char *)red->buf,
						       red->end});
			}
		}
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}

	if (!err && !j->zip.empty())
		err = diag_zip_write(j->zip.c_str(), v.data(), v.size());
	if (!err && !j->gz.empty())
		err = diag_gz_write(j->gz.c_str(), v.data(), v.size());

	j->err = err;
	if (err) {
		j->code = "write_failed";
	}
	else {
		j->count = v.size();
		for (const struct diag_entry &e : v)
			j->bytes += e.len;
	}

	for (struct mbuf *mb : held)
		mem_deref(mb);

	(void)mqueue_push(rp.mq, 0, j);
}


static void job_free(report_job *j)
{
	if (j->thr.joinable())
		j->thr.join();
	delete j;
}


static void mq_handler(int id, void *data, void *arg)
{
	report_job *j = (report_job *)data;
	struct odict *result = NULL;
	int err;
	(void)id;
	(void)arg;

	if (!rp.jobs)
		return;

	for (auto it = rp.jobs->begin(); it != rp.jobs->end(); ++it) {
		if (*it != j)
			continue;

		rp.jobs->erase(it);
		err = j->err;
		if (!err) {
			err = odict_alloc(&result, 2);
			err |= odict_entry_add(result, "files", ODICT_INT,
					       (int64_t)j->count);
			err |= odict_entry_add(result, "bytes", ODICT_INT,
					       (int64_t)j->bytes);
		}
		core_result_emit(j->id, err, j->code, err ? NULL : result);
		mem_deref(result);
		job_free(j);
		return;
	}
}


static int cmd_report(const struct odict *params, struct odict **resultp,
		      const char **codep)
{
	const char *zip = odict_string(params, "zip");
	const char *gz = odict_string(params, "gz");
	const struct odict *files = diag_member(params, "files", ODICT_ARRAY);
	const struct odict *info = diag_member(params, "info", ODICT_OBJECT);
	report_job *j;
	(void)resultp;

	if (!str_isset(zip) && !str_isset(gz)) {
		*codep = "invalid";
		return EINVAL;
	}

	j = new (std::nothrow) report_job();
	if (!j)
		return ENOMEM;

	try {
		j->id = cmd_id(params);
		j->zip = str_isset(zip) ? zip : "";
		j->gz = str_isset(gz) ? gz : "";

		for (struct le *le = files ? files->lst.head : NULL; le;
		     le = le->next) {
			const struct odict_entry *e =
				(const struct odict_entry *)le->data;

			if (e->type == ODICT_STRING)
				j->files.push_back(e->u.str);
		}

		if (info) {
			char *text = NULL;

			if (json_encode_text(&text, info)) {
				delete j;
				return ENOMEM;
			}
			j->info = text;
			j->has_info = true;
			mem_deref(text);
		}

		rp.jobs->push_back(j);
		j->thr = std::thread(build, j);
	}
	catch (...) {
		rp.jobs->remove(j);
		delete j;
		return ENOMEM;
	}

	return CMD_ANSWER_LATER;
}


static const struct cmd_row cmds[] = {
	{"diag.report", cmd_report},
	{"prov.report", diag_cmd_prov_report},
};


int diag_report_init(void)
{
	int err;

	if (rp.active)
		return EALREADY;

	rp.jobs = new (std::nothrow) std::list<report_job *>();
	if (!rp.jobs)
		return ENOMEM;

	err = mqueue_alloc(&rp.mq, mq_handler, NULL);
	if (!err)
		err = diag_upload_init();
	if (err) {
		diag_report_close();
		return err;
	}

	cmd_register(&rp.tbl, cmds, ARRAY_SIZE(cmds));
	rp.active = true;
	return 0;
}


void diag_report_close(void)
{
	cmd_unregister(&rp.tbl);
	rp.active = false;

	diag_upload_close();

	/* the threads end on their own; their results are dropped */
	if (rp.jobs) {
		for (report_job *j : *rp.jobs)
			job_free(j);
		delete rp.jobs;
		rp.jobs = NULL;
	}

	rp.mq = (struct mqueue *)mem_deref(rp.mq);
}
