/**
 * @file core.h  The core's entry points: the only header the application
 * side includes.
 *
 * The core runs on its own thread. Commands go down as JSON texts through
 * core_send(); events come up as JSON texts through the callback given to
 * core_start().
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/**
 * Event callback: one JSON event text per call.
 *
 * Called on the core thread, except "log" events, which arrive on whichever
 * thread wrote the line (media threads included). The text is only valid
 * during the call.
 *
 * @param json  Event as a NUL-terminated JSON text
 * @param arg   Context pointer given to core_start()
 */
typedef void (core_event_h)(const char *json, void *arg);

/**
 * Start the core thread and wait until it reports ready or failed.
 *
 * @param options_json  Start options as a JSON text
 * @param eh            Event callback
 * @param arg           Context pointer handed to the callback
 *
 * @return 0 if success, otherwise an errno value
 */
int core_start(const char *options_json, core_event_h *eh, void *arg);

/**
 * Queue one command text for the core. Any thread: the text is copied.
 *
 * @param json  Command as a NUL-terminated JSON text
 *
 * @return 0 if queued, otherwise an errno value
 */
int core_send(const char *json);

/**
 * Stop the core, join its thread and forget the callback.
 */
void core_stop(void);

#ifdef __cplusplus
}
#endif
