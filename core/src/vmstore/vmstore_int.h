/**
 * @file vmstore_int.h  Visual voicemail: internals shared by the module's
 * files
 *
 * vmstore.cpp      command table, requests, reply checks, life cycle
 * vmstore_cmd.cpp  the mailbox commands (messages and greetings)
 * vmstore_play.cpp downloads and the player
 * vmstore_rec.cpp  the greeting recorder, WAV import and the draft
 * vmstore_draft.cpp the draft filter (pure)
 * vmstore_work.cpp  draft jobs on threads of their own
 *
 * Core thread only, except the recorder's frame and error callbacks
 * (vmstore_rec.cpp), which run on the audio source's thread.
 */
#pragma once

#include <re.h>
#include "runtime/cmd.h"
#include "http/httpc.h"


enum {
	VM_OP_MAX = 23,             /* op name [chars] */
	VM_TAG_MAX = 63,            /* "tag" parameter [chars] */
	VM_ID_MAX = 47,             /* message id or slot text [chars] */
	VM_LINE_MAX = 7,            /* mailbox line [digits] */
	VM_MSGID_MAX = 40,          /* message id [chars] */
	VM_STATUS_MAX = 32,         /* status filter [letters] */
	VM_SLOT_TEXT_MAX = 7,       /* slot text before the check [chars] */
	VM_PATH_MAX = 512,          /* files of the voicemail folder */
	VM_URLPATH_MAX = 128,       /* REST paths [bytes] */
	VM_JSON_DEPTH = 16,         /* nesting of a decoded reply */
	VM_HASH = 16,

	VM_DOWNLOAD_MAX = 64 * 1024 * 1024,  /* one recording [bytes] */

	VM_PLAY_TICK = 250,         /* "playing" progress [ms] */
	VM_REC_TICK = 100,          /* "recording" progress [ms] */
	VM_REC_RATE = 48000,        /* recorder [Hz] */
	VM_REC_PTIME = 20,          /* recorder packets [ms] */
	VM_REC_CAP = 5760000,       /* 120 s at 48 kHz [samples] */
	VM_ERRTEXT_MAX = 63,        /* source error text [chars] */
	VM_DRAFT_RATE = 8000,       /* the draft [Hz] */
	VM_DRAFT_MAX = 960000,      /* 120 s at 8 kHz [samples] */
	VM_DRAFT_MIN = 4000,        /* 0.5 s at 8 kHz [samples] */
	VM_IMPORT_S = 240,          /* longest import read [s] */
	VM_RATE_MIN = 8000,         /* import rates [Hz] */
	VM_RATE_MAX = 96000,
	VM_IMPORT_PIECE = 8192,     /* import reads [bytes] */
};

/* Errors with a meaning of their own in this module */
#define VM_NO_VOICE ENODATA     /* the draft filter found no voice */
#define VM_NOT_PCM16 ENOTSUP    /* a download is not 16-bit PCM */

/**
 * One started REST request; released by its reply handler, or at once
 * when the request cannot start. Freeing it aborts the HTTP request.
 */
struct vm_request {
	struct le le;                 /* in the module's list */
	struct httpc_req *http;
	char op[VM_OP_MAX + 1];
	char tag[VM_TAG_MAX + 1];
	char id[VM_ID_MAX + 1];
	char line[VM_LINE_MAX + 1];
	int file_err;                 /* the download's file could not be
					 set up */
};

/* vmstore.cpp: requests and replies */
struct vm_request *vmstore_request_new(const char *op,
				       const struct odict *params);
int  vmstore_request_start(struct vm_request *r, const char *method,
			   const char *path, const char *ctype,
			   const uint8_t *body, size_t len,
			   httpc_resp_h *rh);
bool vmstore_check_reply(struct vm_request *r, int err,
			 const struct httpc_resp *resp, uint16_t lo,
			 uint16_t hi);
void vmstore_emit_reply(const char *name, const struct httpc_resp *resp,
			const struct vm_request *r);
void vmstore_emit_error(const struct vm_request *r, const char *code,
			uint16_t status);
void vmstore_request_abort_others(const struct vm_request *r);
int  vmstore_start_code(int err, const char **codep);
int  vmstore_take_line(char *line, const struct odict *params);
bool vmstore_message_id_ok(const char *id);
int  vmstore_file_path(char *buf, size_t size, const char *name);

/* vmstore_cmd.cpp */
extern const struct cmd_row vmstore_cmds[];
extern const size_t vmstore_cmdc;

/* vmstore_play.cpp: the player */
void vmstore_play_reset(void);
void vmstore_stop_playback(bool emit);
const char *vmstore_loaded_id(void);
int  vmstore_play_file(const char *id, const char *path);
void vmstore_audio_download(struct vm_request *r);
void vmstore_audio_reply(int err, const struct httpc_resp *resp, void *arg);
int  cmd_voicemail_play(const struct odict *params, struct odict **resultp,
			const char **codep);
int  cmd_voicemail_stop(const struct odict *params, struct odict **resultp,
			const char **codep);
int  cmd_voicemail_pause(const struct odict *params, struct odict **resultp,
			 const char **codep);
int  cmd_voicemail_resume(const struct odict *params,
			  struct odict **resultp, const char **codep);
int  cmd_voicemail_seek(const struct odict *params, struct odict **resultp,
			const char **codep);

/* vmstore_rec.cpp: recorder, import and the draft */
int  vmstore_rec_init(void);
void vmstore_rec_close(void);
bool vmstore_has_draft(void);
int  vmstore_write_draft(char *path, size_t size);
int  vmstore_draft_bytes(uint8_t **bytesp, size_t *lenp);
int  cmd_voicemail_greeting_record(const struct odict *params,
				   struct odict **resultp,
				   const char **codep);
int  cmd_voicemail_greeting_import(const struct odict *params,
				   struct odict **resultp,
				   const char **codep);
int  cmd_voicemail_draft_play(const struct odict *params,
			      struct odict **resultp, const char **codep);

/* vmstore_work.cpp: draft jobs off the core thread */
struct wav_reader;
typedef void (vm_job_done_h)(int err, int16_t *draft, size_t count,
			     void *arg);
int  vmstore_work_init(void);
void vmstore_work_close(void);
int  vmstore_job_start(int16_t *x, size_t n, uint32_t rate,
		       struct wav_reader *reader, uint16_t ch,
		       bool refuse_long, vm_job_done_h *doneh, void *arg);

/* vmstore_draft.cpp: the draft filter (any thread, pure) */

/** The part of a recording the draft keeps, and its length */
struct vm_span {
	size_t first;     /* first sample taken, with the margin */
	size_t end;       /* one past the last sample taken */
	size_t outc;      /* draft samples, not yet cut to the maximum */
};

int vmstore_draft_span(const int16_t *x, size_t n, uint32_t rate,
		       struct vm_span *span);
int vmstore_draft_filter(const int16_t *x, uint32_t rate,
			 const struct vm_span *span, size_t outc,
			 int16_t **outp);
