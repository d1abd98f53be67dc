/**
 * @file share_int.h  Photo share links, internal: the job of one
 * "share.create" from its command to its last upload
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

enum {
	SHARE_FILES_MAX = 20,
	SHARE_FILE_MAX = 10485760,  /* bytes per file */
	SHARE_MODE_MAX = 7,
};

struct httpc_req;

struct share_file {
	char *path;
	char *name;
	char *type;
	size_t size;       /* measured at create */
	char *url;         /* upload URL from the provider */
};

/** One "share.create" in progress; reference-counted */
struct ShareJob {
	char ref[16];
	struct share_file files[SHARE_FILES_MAX];
	unsigned count;
	unsigned next;
	char mode[SHARE_MODE_MAX + 1];
	char *id;
	char *url;
	int64_t expires_at;
	struct httpc_req *req;   /* the upload out */
	uint8_t *bytes;          /* the bytes of the file being uploaded */
};

int  share_file_size(const char *path, size_t *sizep);
int  share_file_read(const char *path, size_t size, uint8_t **bytesp);
void share_create_reply(int err, uint16_t status, struct odict *body,
			const struct pl *etag, void *arg);
void share_upload_next(struct ShareJob *job);
void share_failed(struct ShareJob *job, const char *code);
