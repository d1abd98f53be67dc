/**
 * @file diag_zlib.cpp  The few zlib calls of the report bundles
 */
#include <unistd.h>
#include <zlib.h>
#include "diag/diag_zlib.h"


// Wraps zlib's CRC-32 and gzip writer for buffers of any size_t length, feeding them in pieces
// because zlib's own length arguments are narrower.
enum { CHUNK = 1048576 };


uint32_t diag_crc32(const void *p, size_t n)
{
	const Bytef *b = (const Bytef *)p;
	uLong crc = crc32(0L, Z_NULL, 0);

	while (n) {
		const uInt k = n > CHUNK ? CHUNK : (uInt)n;

		crc = crc32(crc, b, k);
		b += k;
		n -= k;
	}

	return (uint32_t)crc;
}


struct diag_gz *diag_gz_open(int fd)
{
	// gzclose closes the descriptor its stream was opened on, so the stream gets a duplicate and
	// the caller's fd stays open.
	const int d = dup(fd);
	gzFile gz;

	if (d < 0)
		return NULL;

	gz = gzdopen(d, "wb9");
	if (!gz)
		(void)close(d);

	return (struct diag_gz *)gz;
}


bool diag_gz_put(struct diag_gz *gz, const void *p, size_t n)
{
	const char *b = (const char *)p;

	while (n) {
		const unsigned k = n > CHUNK ? CHUNK : (unsigned)n;

		if (gzwrite((gzFile)gz, b, k) != (int)k)
			return false;
		b += k;
		n -= k;
	}

	return true;
}


bool diag_gz_close(struct diag_gz *gz)
{
	return gz && gzclose((gzFile)gz) == Z_OK;
}
