/**
 * @file alog.h  Log output of the media path
 *
 * Any thread: the text is formatted into a stack buffer and handed to the
 * installed handler (the library's log when wired, stderr otherwise).
 */
#pragma once

enum alog_level {
	ALOG_DEBUG = 0,
	ALOG_INFO  = 1,
	ALOG_WARN  = 2,
	ALOG_ERROR = 3,
};

typedef void (alog_h)(int level, const char *text);

void audio_set_log_handler(alog_h *h);
void au_log(int level, const char *fmt, ...);

#define au_debug(...)   au_log(ALOG_DEBUG, __VA_ARGS__)
#define au_info(...)    au_log(ALOG_INFO, __VA_ARGS__)
#define au_warning(...) au_log(ALOG_WARN, __VA_ARGS__)
