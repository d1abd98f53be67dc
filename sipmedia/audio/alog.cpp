/**
 * @file alog.cpp  Log output of the media path
 */
#include <stdio.h>
#include <stdarg.h>
#include <atomic>

#include <re.h>

#include "audio/alog.h"


static std::atomic<alog_h *> handler{nullptr};


/**
 * Route the media path's log lines (core thread, at start and stop)
 *
 * @param h Handler, or NULL for warnings on stderr
 */
void audio_set_log_handler(alog_h *h)
{
	handler.store(h, std::memory_order_release);
}


void au_log(int level, const char *fmt, ...)
{
	char buf[512];
	va_list ap;
	alog_h *h = handler.load(std::memory_order_acquire);

	if (!h && level < ALOG_WARN)
		return;

	va_start(ap, fmt);
	(void)re_vsnprintf(buf, sizeof(buf), fmt, ap);
	va_end(ap);

	if (h)
		h(level, buf);
	else
		(void)fputs(buf, stderr);
}
