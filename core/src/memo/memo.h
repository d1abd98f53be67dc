/**
 * @file memo.h  "Who was this?" voice clips: the first 15 s of both
 *               directions of a call as an Ogg Opus file (near end left,
 *               far end right), an index of clips and notes per number in
 *               "memo/index.json", and playback on the call audio player
 *
 * Core thread only, except the clip file functions (any thread, pure).
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <vector>

enum {
	MEMO_RATE = 16000,            /* clip sample rate [Hz] */
	MEMO_SECONDS = 15,            /* longest capture [s] */
	MEMO_CLIP_FRAMES = 240000,    /* longest clip per channel [samples] */
	MEMO_CAPTURE_MAX = 720000,    /* capture buffer per direction */
	MEMO_MIN_FRAMES = 8000,       /* shortest clip kept (0.5 s) */
	MEMO_ID_MAX = 63,
	MEMO_NOTE_NUMBER_MAX = 64,    /* [chars] */
	MEMO_NOTE_TEXT_MAX = 2000,    /* [chars] */
};

int  memo_init(void);
void memo_close(void);
int  memo_clip_path(const char *id, char *buf, size_t size);

/**
 * Write a clip file (Ogg Opus, 16 kHz, two channels)
 *
 * @param path    File to create; removed again on any failure
 * @param sampv   Interleaved stereo 16-bit samples
 * @param framec  Sample frames (samples per channel), at least 1
 *
 * @return 0 if success, EINVAL (encoder), EIO (short write or close),
 *         or the error of opening the file
 */
int memo_write_clip(const char *path, const int16_t *sampv, size_t framec);

/**
 * Read a clip file back as mono 16 kHz samples
 *
 * @param path    Clip file
 * @param voices  "me" (left), "them" (right), else the mean of both
 * @param out     The samples (replaced)
 *
 * @return 0 if success, EBADMSG for a damaged file, ENOMEM, or the error
 *         of reading the file
 */
int memo_read_clip(const char *path, const char *voices,
		   std::vector<int16_t> &out);
