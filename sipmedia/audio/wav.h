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
struct wav_reader;

/** Format of a WAV file as its header gives it */
struct wav_info {
	uint16_t format;    /**< 1 PCM, 3 float, ... (of the sub-format for
				 WAVE_FORMAT_EXTENSIBLE) */
	uint16_t bits;      /**< Bits per sample                       */
	uint16_t ch;        /**< Channels                              */
	uint32_t srate;     /**< Sample rate [Hz]                      */
	uint32_t data_len;  /**< Length the data chunk claims [bytes]  */
};

enum { WAV_FORMAT_PCM = 1 };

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

/**
 * Open a WAV file of any format for reading its data chunk in pieces
 *
 * @param rp    Returned reader (mem_deref closes it)
 * @param path  File path
 * @param info  Returned format
 *
 * @return 0, ENOENT/EACCES (open), EBADMSG (no RIFF/WAVE header, no fmt
 *         chunk before the data chunk, a truncated header)
 */
int wav_reader_open(struct wav_reader **rp, const char *path,
		    struct wav_info *info);

/**
 * Read the next bytes of the data chunk; a chunk longer than the file
 * ends where the file ends
 *
 * @return Bytes read, 0 at the end
 */
size_t wav_reader_read(struct wav_reader *r, void *buf, size_t size);
