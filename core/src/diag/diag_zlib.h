/**
 * @file diag_zlib.h  The few zlib calls of the report bundles
 *
 * Kept apart from libre's headers: both declare a crc32(). Any thread.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

/** CRC-32 of a buffer (zlib's, as ZIP uses it) */
uint32_t diag_crc32(const void *p, size_t n);

struct diag_gz;

/* A gzip stream at level 9 over a duplicate of the descriptor fd */
struct diag_gz *diag_gz_open(int fd);
bool diag_gz_put(struct diag_gz *gz, const void *p, size_t n);
/* Ends the stream and closes its descriptor; false on any failure */
bool diag_gz_close(struct diag_gz *gz);
