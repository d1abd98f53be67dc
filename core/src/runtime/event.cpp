/**
 * @file event.cpp  Events to the application: building, encoding, results
 * and the library's log lines
 */
#include <string.h>
#include "json.h"
#include "logfile.h"
#include "baresip.h"
#include "core_int.h"


enum { EVENT_HASH = 8 };


/**
 * Allocate an event dictionary with its name as first member
 *
 * @param evp   Returned event
 * @param name  Event name ("result", "settings.changed", ...)
 *
 * @return 0 if success, otherwise errorcode
 */
int core_event_new(struct odict **evp, const char *name)
{
	struct odict *ev;
	int err;

	if (!evp || !str_isset(name))
		return EINVAL;

	err = odict_alloc(&ev, EVENT_HASH);
	if (err)
		return err;

	err = odict_entry_add(ev, "ev", ODICT_STRING, name);
	if (err)
		mem_deref(ev);
	else
		*evp = ev;

	return err;
}


/**
 * Encode an event and hand it to the application; the event is released in
 * every case. A NULL event does nothing.
 *
 * @param ev  Event (ownership taken)
 */
void core_event_emit(struct odict *ev)
{
	char *text = NULL;

	if (!ev)
		return;

	if (0 == json_encode_text(&text, ev))
		core_event_deliver(text);

	mem_deref(text);
	mem_deref(ev);
}


/**
 * Emit the one "result" of a command
 *
 * @param id      The command's id
 * @param err     The handler's errno (0 for success)
 * @param code    The handler's short error code, or NULL
 * @param result  The handler's result object, sent only on success
 */
void core_result_emit(int64_t id, int err, const char *code,
		      const struct odict *result)
{
	struct odict *ev = NULL;
	int e;

	if (core_event_new(&ev, "result"))
		return;

	e  = odict_entry_add(ev, "id", ODICT_INT, id);
	e |= odict_entry_add(ev, "ok", ODICT_BOOL, err == 0);

	if (err) {
		char msg[CORE_ERRTEXT_MAX + 1];

		(void)re_snprintf(msg, sizeof(msg), "%m", err);
		e |= odict_entry_add(ev, "error", ODICT_STRING,
				     str_isset(code) ? code : "failed");
		e |= odict_entry_add(ev, "message", ODICT_STRING, msg);
	}
	else if (result) {
		e |= odict_entry_add(ev, "data", ODICT_OBJECT, result);
	}

	if (e) {
		/* a lost answer is not recoverable: drop it quietly */
		mem_deref(ev);
		return;
	}

	core_event_emit(ev);
}


const char *core_level_word(uint32_t level)
{
	switch (level) {

	case LEVEL_DEBUG: return "debug";
	case LEVEL_INFO:  return "info";
	case LEVEL_WARN:  return "warn";
	case LEVEL_ERROR: return "error";
	default:          return "info";
	}
}


/**
 * The library's log handler: the line goes to the log file and, as a "log"
 * event, to the application. Any thread.
 *
 * @param level  Log level (0-3; others count as info)
 * @param msg    Log line
 */
void core_log_handler(uint32_t level, const char *msg)
{
	const char *word = core_level_word(level);
	struct odict *ev = NULL;
	char *line = NULL;
	size_t n;
	int err;

	if (!msg)
		return;

	logfile_write(word, msg);

	n = strlen(msg);
	while (n && (msg[n-1] == '\n' || msg[n-1] == '\r'))
		--n;

	/* the event reaches the application's log and diagnostics: it is
	   redacted as the file line is */
	{
		char *cut = NULL;

		err = re_sdprintf(&cut, "%b", msg, n);
		if (!err)
			err = log_redact(&line, cut);
		mem_deref(cut);
		if (err)
			return;
	}

	err  = core_event_new(&ev, "log");
	if (!err) {
		err |= odict_entry_add(ev, "level", ODICT_STRING, word);
		err |= odict_entry_add(ev, "t", ODICT_INT,
				       (int64_t)tmr_jiffies());
		err |= odict_entry_add(ev, "msg", ODICT_STRING, line);
	}

	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);

	mem_deref(line);
}
