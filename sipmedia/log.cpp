/**
 * @file log.cpp  Log with levels and handlers
 *
 * Printers may be called from any thread (media threads log too). The
 * handler list and the level are guarded by one mutex; handlers run under
 * it, so a handler must not log itself and must not block for long.
 */
#include <mutex>
#include <stdio.h>
#include <string.h>
#include "baresip.h"


static std::mutex log_mtx;
static struct list handlers;
static enum log_level log_lvl = LEVEL_INFO;
static bool log_stdout = true;


/**
 * Register a log handler. The caller owns the struct until it is
 * unregistered.
 *
 * @param logh  Handler record with its handler set
 */
void log_register_handler(struct log *logh)
{
	if (!logh)
		return;

	std::lock_guard<std::mutex> lock(log_mtx);
	list_append(&handlers, &logh->le, logh);
}


void log_unregister_handler(struct log *logh)
{
	if (!logh)
		return;

	std::lock_guard<std::mutex> lock(log_mtx);
	list_unlink(&logh->le);
}


void log_enable_stdout(bool enable)
{
	std::lock_guard<std::mutex> lock(log_mtx);
	log_stdout = enable;
}


void log_level_set(enum log_level level)
{
	std::lock_guard<std::mutex> lock(log_mtx);
	log_lvl = level;
}


enum log_level log_level_get(void)
{
	std::lock_guard<std::mutex> lock(log_mtx);
	return log_lvl;
}


/**
 * Print one log line at a level
 *
 * @param level  Log level
 * @param fmt    libre format
 * @param ap     Arguments
 */
void vlog(enum log_level level, const char *fmt, va_list ap)
{
	char *msg = NULL;
	struct le *le;

	{
		std::lock_guard<std::mutex> lock(log_mtx);
		if (level < log_lvl)
			return;
	}

	if (re_vsdprintf(&msg, fmt, ap))
		return;

	{
		std::lock_guard<std::mutex> lock(log_mtx);

		if (log_stdout) {
			(void)fputs(msg, stdout);
			(void)fflush(stdout);
		}

		for (le = handlers.head; le; le = le->next) {
			struct log *lg = (struct log *)le->data;

			if (lg->h)
				lg->h(level, msg);
		}
	}

	mem_deref(msg);
}


void loglv(enum log_level level, const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vlog(level, fmt, ap);
	va_end(ap);
}


void debug(const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vlog(LEVEL_DEBUG, fmt, ap);
	va_end(ap);
}


void info(const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vlog(LEVEL_INFO, fmt, ap);
	va_end(ap);
}


void warning(const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vlog(LEVEL_WARN, fmt, ap);
	va_end(ap);
}


void error_msg(const char *fmt, ...)
{
	va_list ap;

	va_start(ap, fmt);
	vlog(LEVEL_ERROR, fmt, ap);
	va_end(ap);
}
