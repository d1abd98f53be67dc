/**
 * @file logfile.h  Core log and SIP trace files with rotation; redaction
 */
#pragma once

#include <re.h>


enum {
	LOGFILE_DEFAULT_MAX = 8388608,  /* [bytes] */
	LOGFILE_DEFAULT_KEEP = 3,       /* rotated files kept */
	LOGFILE_KEEP_MAX = 99,
};

/* Module life cycle; core thread */
int  logfile_init(void);
void logfile_close(void);

/* Core thread: open (path) or close (NULL) the core log */
int  logfile_open(const char *path, uint64_t max_bytes, uint32_t keep);

/* Any thread: one line to the core log when it is open */
void logfile_write(const char *level, const char *text);
bool logfile_active(void);

/* SIP trace file; core thread, except the write (any thread) */
int  sip_trace_file(const char *path);
void sip_trace_file_write(bool sent, const char *tp, const char *src,
			  const char *dst, const char *msg);
bool sip_trace_file_active(void);

/* Redaction; any thread */
int  log_redact(char **strp, const char *text);
int  log_redact_handler(struct re_printf *pf, void *arg);
int  log_redact_pl_handler(struct re_printf *pf, void *arg);
