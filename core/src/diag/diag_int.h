/**
 * @file diag_int.h  Diagnostics internals shared by their source files
 *
 * Core thread only unless a function says otherwise.
 */
#pragma once

#include <re.h>
#include "http/httpc.h"
#include "diag/diag.h"

enum {
	DIAG_HOST_MAX = 255,        /* host of a job [chars] */
	DIAG_ADDR_MAX = 8,          /* resolved addresses kept */
	DIAG_TAG_LEN = 24,
	DIAG_REASON_MAX = 63,       /* OPTIONS reason phrase [chars] */
	DIAG_STUN_PORT = 3478,
	DIAG_STUN_BIND_TRIES = 16,
	DIAG_WORKERS = 2,           /* name resolution threads */
};

struct diag_job;

/* A job's name resolution ended (core thread) */
typedef void (diag_resolved_h)(struct diag_job *job);

/** One running network test; freed when its outcome has been reported */
struct diag_job {
	struct le le;
	uint64_t id;                     /* the tag's number */
	char tag[DIAG_TAG_LEN];          /* "t%llu" */
	const char *test;                /* "dns", "https", "options", "stun" */
	uint64_t start;                  /* [ms] monotonic */
	char host[DIAG_HOST_MAX + 1];
	struct sa addrv[DIAG_ADDR_MAX];
	size_t addrc;
	int rerr;                        /* resolver error */
	uint16_t port;                   /* STUN server port */
	bool rtp;
	bool cancelled;
	bool defer;                      /* freed on a timer after its report */
	struct tmr tmr;
	diag_resolved_h *resolvedh;
	struct httpc_req *req;
	struct udp_sock *us;
	struct stun *stun;
	struct stun_ctrans *ct;
};

/* diag.cpp */
int  diag_job_new(struct diag_job **jobp, const char *test,
		  struct odict **resultp);
struct diag_job *diag_job_find(uint64_t id);
int  diag_result_new(struct odict **evp, const struct diag_job *job,
		     bool ok);
void diag_result_emit(struct diag_job *job, struct odict *ev);
void diag_job_fail(struct diag_job *job, const char *error, int err);
int  diag_add_ms(struct odict *ev, const struct diag_job *job);
uint64_t diag_next_tag(void);
const struct odict *diag_member(const struct odict *o, const char *key,
				enum odict_type type);
struct httpc *diag_http(void);

/* diag_dns.cpp: getaddrinfo on the module's own worker threads */
int  diag_dns_init(struct mqueue *mq);
void diag_dns_close(void);
int  diag_dns_start(struct diag_job *job, diag_resolved_h *resolvedh);
void diag_dns_deliver(void);
int  diag_cmd_dns(const struct odict *params, struct odict **resultp,
		  const char **codep);

/* diag_net.cpp */
int  diag_cmd_https(const struct odict *params, struct odict **resultp,
		    const char **codep);
int  diag_cmd_options(const struct odict *params, struct odict **resultp,
		      const char **codep);
int  diag_cmd_stun(const struct odict *params, struct odict **resultp,
		   const char **codep);
bool diag_host_ok(const char *host);

/* diag_call.cpp */
int  diag_cmd_call_test(const struct odict *params, struct odict **resultp,
			const char **codep);
int  diag_cmd_call_test_stop(const struct odict *params,
			     struct odict **resultp, const char **codep);
void diag_call_event(int ev, struct bevent *event);
void diag_call_close(void);
int  diag_mos_add(struct odict *o, double rtt_ms, double jitter_ms,
		  double loss_pct, const char *codec);

/* diag_audio.cpp */
int  diag_cmd_mic_start(const struct odict *params, struct odict **resultp,
			const char **codep);
int  diag_cmd_mic_stop(const struct odict *params, struct odict **resultp,
		       const char **codep);
int  diag_cmd_tone(const struct odict *params, struct odict **resultp,
		   const char **codep);
int  diag_cmd_ring(const struct odict *params, struct odict **resultp,
		   const char **codep);
void diag_mic_error_deliver(void);
int  diag_audio_init(struct mqueue *mq);
void diag_audio_close(void);

/* Report bundles (diag_report.cpp, diag_bundle.cpp, diag_upload.cpp) */
struct diag_entry {
	const char *name;
	const char *text;  /* redacted content, may hold NUL bytes */
	size_t len;        /* [bytes] */
};

int  diag_zip_write(const char *path, const struct diag_entry *v,
		    size_t n);
int  diag_gz_write(const char *path, const struct diag_entry *v, size_t n);
int  diag_file_read(const char *path, size_t max, struct mbuf **mbp);
int  diag_cmd_prov_report(const struct odict *params,
			  struct odict **resultp, const char **codep);
int  diag_upload_init(void);
void diag_upload_close(void);
