/**
 * @file logfile.cpp  Core log and SIP trace files with rotation
 *
 * Lines come from the core thread and from media threads; one mutex guards
 * both files. Every line passes the redaction filter before it is written.
 */
#include <atomic>
#include <mutex>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include "cmd.h"
#include "logfile.h"


struct LogFile {
	char *path;                /* own copy; NULL while closed */
	FILE *f;
	uint64_t size;             /* [bytes] */
	uint64_t max;              /* [bytes] */
	uint32_t keep;             /* rotated files kept */
	std::atomic<bool> open;    /* read without the lock by the writers */
};

static std::mutex lf_mtx;
static LogFile core_log;
static LogFile trace_log;
static struct CommandTable logfile_tbl;


/* Under the lock */
static void lf_close(LogFile *lf)
{
	lf->open = false;
	if (lf->f)
		(void)fclose(lf->f);
	lf->f = NULL;
	lf->path = (char *)mem_deref(lf->path);
	lf->size = 0;
}


/* Under the lock */
static int lf_open(LogFile *lf, const char *path, uint64_t max,
		   uint32_t keep)
{
	struct stat st;
	int err;

	lf_close(lf);

	err = str_dup(&lf->path, path);
	if (err)
		return err;

	lf->f = fopen(path, "ab");
	if (!lf->f) {
		err = errno ? errno : EIO;
		lf->path = (char *)mem_deref(lf->path);
		return err;
	}

	lf->size = (0 == fstat(fileno(lf->f), &st)) ? (uint64_t)st.st_size : 0;
	lf->max = max ? max : (uint64_t)LOGFILE_DEFAULT_MAX;
	lf->keep = keep ? keep : (uint32_t)LOGFILE_DEFAULT_KEEP;
	lf->open = true;

	return 0;
}


/* Under the lock: path -> .1 -> .2 ... -> .keep (the oldest is dropped) */
static void lf_rotate(LogFile *lf)
{
	const std::string path = lf->path;
	uint32_t k;

	(void)fclose(lf->f);
	lf->f = NULL;

	for (k = lf->keep; k >= 1; k--) {
		const std::string to = path + "." + std::to_string(k);
		const std::string from = k == 1 ? path :
			path + "." + std::to_string(k - 1);

		(void)remove(to.c_str());
		(void)rename(from.c_str(), to.c_str());
	}

	lf->f = fopen(lf->path, "ab");
	lf->size = 0;
	if (!lf->f)
		lf->open = false;
}


/* Under the lock */
static void append_line(LogFile *lf, const char *label, const char *text)
{
	char stamp[32];
	char *red = NULL;
	struct tm tm;
	time_t now;
	size_t n;
	int len;

	if (!lf->f)
		return;

	n = strlen(text);
	while (n && (text[n-1] == '\n' || text[n-1] == '\r'))
		--n;

	{
		char *cut = NULL;

		if (re_sdprintf(&cut, "%b", text, n))
			return;
		if (log_redact(&red, cut)) {
			mem_deref(cut);
			return;
		}
		mem_deref(cut);
	}

	now = time(NULL);
	if (!localtime_r(&now, &tm) ||
	    !strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &tm))
		stamp[0] = '\0';

	len = fprintf(lf->f, "%s %s %s\n", stamp, label, red);
	(void)fflush(lf->f);
	mem_deref(red);

	if (len > 0)
		lf->size += (uint64_t)len;

	if (lf->size > lf->max)
		lf_rotate(lf);
}


/**
 * Open the core log at a path, or close it
 *
 * @param path       File path, or NULL to close
 * @param max_bytes  Size that triggers a rotation [bytes] (0: default)
 * @param keep       Rotated files kept (0: default)
 *
 * @return 0 if success, otherwise errorcode
 */
int logfile_open(const char *path, uint64_t max_bytes, uint32_t keep)
{
	std::lock_guard<std::mutex> lock(lf_mtx);

	if (!path) {
		lf_close(&core_log);
		return 0;
	}

	return lf_open(&core_log, path, max_bytes, keep);
}


bool logfile_active(void)
{
	return core_log.open;
}


/**
 * Append one line to the core log when it is open. Any thread.
 *
 * @param level  Level word
 * @param text   Line (its line end is dropped)
 */
void logfile_write(const char *level, const char *text)
{
	if (!core_log.open || !level || !text)
		return;

	std::lock_guard<std::mutex> lock(lf_mtx);
	if (core_log.open)
		append_line(&core_log, level, text);
}


int sip_trace_file(const char *path)
{
	std::lock_guard<std::mutex> lock(lf_mtx);

	if (!path) {
		lf_close(&trace_log);
		return 0;
	}

	return lf_open(&trace_log, path, LOGFILE_DEFAULT_MAX,
		       LOGFILE_DEFAULT_KEEP);
}


/**
 * Append one SIP message to the trace file when it is open. Any thread.
 *
 * @param sent  True for a sent message
 * @param tp    Transport name
 * @param src   Source address with port
 * @param dst   Destination address with port
 * @param msg   The whole message
 */
void sip_trace_file_write(bool sent, const char *tp, const char *src,
			  const char *dst, const char *msg)
{
	char label[160];
	char *text = NULL;

	if (!trace_log.open || !msg)
		return;

	(void)re_snprintf(label, sizeof(label), "%s %s %s -> %s",
			  sent ? "tx" : "rx", tp ? tp : "", src ? src : "",
			  dst ? dst : "");
	if (re_sdprintf(&text, "\n%s", msg))
		return;

	{
		std::lock_guard<std::mutex> lock(lf_mtx);
		if (trace_log.open)
			append_line(&trace_log, label, text);
	}

	mem_deref(text);
}


bool sip_trace_file_active(void)
{
	return trace_log.open;
}


/* "log.file" {path, max_kb, keep} */
static int cmd_log_file(const struct odict *params, struct odict **resultp,
			const char **codep)
{
	const struct odict_entry *e;
	const char *path;
	uint64_t max_kb = 0, keep = 0;
	int err;

	(void)resultp;

	e = odict_lookup(params, "path");
	if (!e) {
		(void)logfile_open(NULL, 0, 0);
		return 0;
	}
	if (e->type != ODICT_STRING || !str_isset(e->u.str)) {
		*codep = "invalid";
		return EINVAL;
	}
	path = e->u.str;

	e = odict_lookup(params, "max_kb");
	if (e) {
		if (e->type != ODICT_INT || e->u.integer < 0 ||
		    e->u.integer > (int64_t)(UINT64_MAX >> 10)) {
			*codep = "invalid";
			return EINVAL;
		}
		max_kb = (uint64_t)e->u.integer;
	}

	e = odict_lookup(params, "keep");
	if (e) {
		if (e->type != ODICT_INT || e->u.integer < 0 ||
		    e->u.integer > LOGFILE_KEEP_MAX) {
			*codep = "invalid";
			return EINVAL;
		}
		keep = (uint64_t)e->u.integer;
	}

	err = logfile_open(path, max_kb * 1024, (uint32_t)keep);
	if (err)
		*codep = "cannot_open";

	return err;
}


static const struct cmd_row rows[] = {
	{"log.file", cmd_log_file},
};


int logfile_init(void)
{
	cmd_register(&logfile_tbl, rows, ARRAY_SIZE(rows));
	return 0;
}


void logfile_close(void)
{
	cmd_unregister(&logfile_tbl);

	std::lock_guard<std::mutex> lock(lf_mtx);
	lf_close(&core_log);
	lf_close(&trace_log);
}
