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

/** The event callback's name in the protocol's documentation */
typedef core_event_h CoreEventCallback;

/**
 * Start the core thread and wait until it reports ready or failed.
 *
 * The core emits "core.ready" before this returns 0; a start that fails in
 * the thread emits "core.failed" and leaves nothing running. From the call
 * on, the core's log lines reach the callback as "log" events (option
 * warnings included).
 *
 * Any thread but the core's own.
 *
 * @param options_json  Start options as a JSON object text (NULL or empty
 *                      for all defaults)
 * @param eh            Event callback
 * @param arg           Context pointer handed to the callback
 *
 * @return 0 if success, otherwise an errno value: EINVAL for a missing
 *         callback or an invalid option (a CR or LF in a text option, a
 *         malformed DNS server, an audio device name of 128 characters or
 *         more), E2BIG for more than 4 DNS servers, EBADMSG or EOVERFLOW
 *         for options that are no JSON object, EALREADY when the core runs
 *         or has not been stopped, ENOMEM when the thread cannot be
 *         created, or the error of a failed start in the thread
 */
int core_start(const char *options_json, core_event_h *eh, void *arg);

/**
 * Queue one command text for the core. Any thread: the text is copied and
 * never blocks on the core thread. The answer arrives later as one
 * "result" event with the command's id.
 *
 * @param json  Command as a NUL-terminated JSON text
 *
 * @return 0 if queued, otherwise an errno value: EINVAL for a NULL or
 *         empty text, ENOMEM when the copy cannot be made, ENODEV when the
 *         core does not run, EAGAIN when the queue is full (the command is
 *         dropped; send it again later)
 */
int core_send(const char *json);

/**
 * Stop the core, join its thread and forget the callback. Blocks until the
 * core thread has ended (at most about 3 s for the user agents to
 * unregister); a second call does nothing, and core_start() may be called
 * again afterwards.
 *
 * Called from the event callback (on the core thread) it only queues the
 * quit; the application must call it again from its own thread to join.
 */
void core_stop(void);

#ifdef __cplusplus
}
#endif
