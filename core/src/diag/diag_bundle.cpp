/**
 * @file diag_bundle.cpp  Report bundles: the ZIP archive (stored entries,
 *                        UTF-8 names) and the gzip text; reading files
 *
 * Both are written beside their final name and renamed when complete, so
 * a failed write never leaves a half bundle under the name asked for.
 * Any thread.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <re.h>
#include "diag/diag_int.h"
#include "diag/diag_zlib.h"


enum {
	ZIP_VERSION = 20,
	ZIP_FLAG_UTF8 = 0x0800,
	ZIP_LOCAL_SIG = 0x04034b50,
	ZIP_CENTRAL_SIG = 0x02014b50,
	ZIP_END_SIG = 0x06054b50,
	ZIP_ENTRIES_MAX = 0xffff,
};


/**
 * Read a file, at most max bytes of it
 *
 * @param path  File
 * @param max   Most bytes kept [bytes]
 * @param mbp   Returned content (pos 0)
 *
 * @return 0 if success, otherwise errorcode
 */
int diag_file_read(const char *path, size_t max, struct mbuf **mbp)
{
	struct mbuf *mb;
	FILE *f;
	int err = 0;

	if (!str_isset(path) || !mbp)
		return EINVAL;

	f = fopen(path, "rb");
	if (!f)
		return errno ? errno : EIO;

	mb = mbuf_alloc(65536);
	if (!mb) {
		fclose(f);
		return ENOMEM;
	}

	while (mb->end < max) {
		size_t want = max - mb->end, got;

		if (want > 1048576)
			want = 1048576;
		err = mbuf_resize(mb, mb->end + want);
		if (err)
			break;

		got = fread(mb->buf + mb->end, 1, want, f);
		mb->end += got;
		if (got < want) {
			if (ferror(f))
				err = EIO;
			break;
		}
	}

	fclose(f);
	if (err) {
		mem_deref(mb);
		return err;
	}

	mb->pos = 0;
	*mbp = mb;
	return 0;
}


static void put16(uint8_t *p, uint32_t v)
{
	p[0] = (uint8_t)v;
	p[1] = (uint8_t)(v >> 8);
}


static void put32(uint8_t *p, uint32_t v)
{
	put16(p, v & 0xffff);
	put16(p + 2, v >> 16);
}


/* MS-DOS time and date of the local time now */
static void dos_now(uint16_t *timep, uint16_t *datep)
{
	const time_t now = time(NULL);
	struct tm tm;

	memset(&tm, 0, sizeof(tm));
	(void)localtime_r(&now, &tm);
	if (tm.tm_year < 80)
		tm.tm_year = 80;

	*timep = (uint16_t)(tm.tm_hour * 2048 + tm.tm_min * 32 +
			    tm.tm_sec / 2);
	*datep = (uint16_t)((tm.tm_year - 80) * 512 + (tm.tm_mon + 1) * 32 +
			    tm.tm_mday);
}


static bool put(FILE *f, const void *p, size_t n)
{
	return n == 0 || fwrite(p, 1, n, f) == n;
}


/* Create "<path>.part" for writing, readable by the user alone: a report
 * carries the logs, which are the user's only. Whatever stood at that name
 * goes first, so neither an older file's mode nor a planted link is kept. */
static int part_open(const char *path, char **partp, FILE **fp)
{
	int err = re_sdprintf(partp, "%s.part", path);
	int fd;

	if (err)
		return err;

	(void)unlink(*partp);
	fd = open(*partp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	*fp = fd >= 0 ? fdopen(fd, "wb") : NULL;
	if (!*fp) {
		err = errno ? errno : EIO;
		if (fd >= 0)
			(void)close(fd);
		*partp = (char *)mem_deref(*partp);
	}

	return err;
}


/* Sync, close and rename a written part; EIO on any failure */
static int part_finish(FILE *f, char *part, const char *path, bool ok)
{
	ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
	ok = (fclose(f) == 0) && ok;
	ok = ok && rename(part, path) == 0;
	if (!ok)
		(void)unlink(part);

	mem_deref(part);
	return ok ? 0 : EIO;
}


/**
 * Write a ZIP archive of stored entries
 *
 * @param path  Archive path (created or replaced)
 * @param v     Entries, in order
 * @param n     Entry count
 *
 * @return 0 if success, the error of creating the file, EIO for a failed
 *         write or close, EFBIG beyond the format's 4 GiB or 65535 entries
 */
int diag_zip_write(const char *path, const struct diag_entry *v, size_t n)
{
	uint8_t hdr[46];
	uint16_t dtime, ddate;
	uint64_t offset = 0, cdsize = 0;
	uint32_t *crcs, *offs;
	char *part = NULL;
	FILE *f = NULL;
	bool ok = true;
	size_t i;
	int err;

	if (!str_isset(path) || (n && !v))
		return EINVAL;
	if (n > ZIP_ENTRIES_MAX)
		return EFBIG;

	crcs = (uint32_t *)mem_zalloc((n + 1) * 2 * sizeof(uint32_t), NULL);
	if (!crcs)
		return ENOMEM;
	offs = crcs + n + 1;

	err = part_open(path, &part, &f);
	if (err) {
		mem_deref(crcs);
		return err;
	}

	dos_now(&dtime, &ddate);

	for (i = 0; i < n && ok; i++) {
		const size_t nlen = strlen(v[i].name);

		if (offset + 30 + nlen + v[i].len > 0xffffffffull) {
			err = EFBIG;
			ok = false;
			break;
		}

		crcs[i] = diag_crc32(v[i].text, v[i].len);
		offs[i] = (uint32_t)offset;

		put32(hdr, ZIP_LOCAL_SIG);
		put16(hdr + 4, ZIP_VERSION);
		put16(hdr + 6, ZIP_FLAG_UTF8);
		put16(hdr + 8, 0);
		put16(hdr + 10, dtime);
		put16(hdr + 12, ddate);
		put32(hdr + 14, crcs[i]);
		put32(hdr + 18, (uint32_t)v[i].len);
		put32(hdr + 22, (uint32_t)v[i].len);
		put16(hdr + 26, (uint32_t)nlen);
		put16(hdr + 28, 0);

		ok = put(f, hdr, 30) && put(f, v[i].name, nlen) &&
			put(f, v[i].text, v[i].len);
		offset += 30 + nlen + v[i].len;
	}

	for (i = 0; i < n && ok; i++) {
		const size_t nlen = strlen(v[i].name);

		memset(hdr, 0, sizeof(hdr));
		put32(hdr, ZIP_CENTRAL_SIG);
		put16(hdr + 4, ZIP_VERSION);
		put16(hdr + 6, ZIP_VERSION);
		put16(hdr + 8, ZIP_FLAG_UTF8);
		put16(hdr + 10, 0);
		put16(hdr + 12, dtime);
		put16(hdr + 14, ddate);
		put32(hdr + 16, crcs[i]);
		put32(hdr + 20, (uint32_t)v[i].len);
		put32(hdr + 24, (uint32_t)v[i].len);
		put16(hdr + 28, (uint32_t)nlen);
		put32(hdr + 42, offs[i]);

		ok = put(f, hdr, 46) && put(f, v[i].name, nlen);
		cdsize += 46 + nlen;
	}

	if (ok && offset + cdsize > 0xffffffffull) {
		err = EFBIG;
		ok = false;
	}

	if (ok) {
		memset(hdr, 0, 22);
		put32(hdr, ZIP_END_SIG);
		put16(hdr + 8, (uint32_t)n);
		put16(hdr + 10, (uint32_t)n);
		put32(hdr + 12, (uint32_t)cdsize);
		put32(hdr + 16, (uint32_t)offset);
		ok = put(f, hdr, 22);
	}

	mem_deref(crcs);
	{
		const int e = part_finish(f, part, path, ok);
		return err ? err : e;
	}
}


/**
 * Write the gzip bundle: per entry "===== name =====\n", its text, "\n"
 *
 * @param path  Bundle path (created or replaced)
 * @param v     Entries, in order
 * @param n     Entry count
 *
 * @return 0 if success, otherwise EIO (or the error of creating it)
 */
int diag_gz_write(const char *path, const struct diag_entry *v, size_t n)
{
	char *part = NULL;
	FILE *f = NULL;
	struct diag_gz *gz;
	bool ok = true;
	int err;

	if (!str_isset(path) || (n && !v))
		return EINVAL;

	err = part_open(path, &part, &f);
	if (err)
		return err;

	gz = diag_gz_open(fileno(f));
	if (!gz) {
		(void)part_finish(f, part, path, false);
		return EIO;
	}

	for (size_t i = 0; i < n && ok; i++) {
		ok = diag_gz_put(gz, "===== ", 6) &&
			diag_gz_put(gz, v[i].name, strlen(v[i].name)) &&
			diag_gz_put(gz, " =====\n", 7) &&
			diag_gz_put(gz, v[i].text, v[i].len) &&
			diag_gz_put(gz, "\n", 1);
	}

	ok = diag_gz_close(gz) && ok;

	return part_finish(f, part, path, ok);
}
