/**
 * @file wav.h  WAV files of 16-bit PCM (read whole, write progressively)
 *
 * Any single thread per object.
 */
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stddef.h>

struct wav_writer;

/**
 * Read a whole 16-bit PCM WAV file
 *
 * @param path   File path
 * @param sampvp Samples (interleaved), mem-allocated, caller mem_derefs
 * @param sampcp Sample count (all channels)
 * @param srate  Sample rate [Hz]
 * @param ch     Channels
 *
 * @return 0, ENOENT/EACCES (open), EBADMSG (malformed), ENOTSUP (format)
 */
int wav_read(const char *path, int16_t **sampvp, size_t *sampcp,
	     uint32_t *srate, uint8_t *ch);
int wav_writer_open(struct wav_writer **wp, const char *path,
		    uint32_t srate, uint8_t ch);
int wav_writer_write(struct wav_writer *w, const int16_t *sampv,
		     size_t sampc);
