/**
 * @file mixer.h  The endpoint mixer: the system's audio endpoints with
 *                the facts the drivers do not give (default devices,
 *                microphone mute, bus, product, headset form factor)
 *
 * On Linux the endpoints come from PulseAudio's introspection (kind and
 * driver "pulse"); a JSON file named by ORKIV_FAKE_MIXER replaces the
 * system for tests (kind "fake"). Core thread only: each listing builds
 * its answer afresh on a connection of its own (mixer_list_async() runs it
 * on the device worker); only mixer_watch() keeps a connection open
 * between calls.
 */
#pragma once

#include <re.h>


enum {
	MIXER_LIST_TIMEOUT_MS = 300,   /* connection and listing [ms] */
	MIXER_FAKE_MAXDEPTH = 6,       /* deepest nesting of the fake file */
};

/** One capture or render endpoint */
struct MixerEndpoint {
	struct le le;
	char *name;          /**< the key drivers and commands use      */
	char *description;   /**< friendly name; the name when none     */
	char *bus;           /**< "usb", "bluetooth" or NULL            */
	char *product;       /**< product name or NULL                  */
	char *container;     /**< physical device id or NULL            */
	bool capture;        /**< a microphone                          */
	bool muted;          /**< capture endpoints only                */
	bool headset;        /**< headset, headphone or handset         */
};

/** The endpoint list: captures first, then renders (mem object) */
struct MixerList {
	char kind[16];            /**< "pulse" or "fake"                   */
	char driver[32];          /**< driver the endpoint names belong to */
	char *default_source;     /**< default capture endpoint or NULL    */
	char *default_sink;       /**< default render endpoint or NULL     */
	struct list endpoints;    /**< struct MixerEndpoint                */
};

/**
 * Read the endpoint list
 *
 * @param listp  Returned list (release with mem_deref)
 *
 * @return 0 if success, ENOMEM, ENODEV (19) when the system list cannot be
 *         read (no server, or no answer within MIXER_LIST_TIMEOUT_MS), or
 *         the fake file's read or parse error
 */
int mixer_list(struct MixerList **listp);

/* Core thread: the list (or err and NULL); the handler owns the list */
typedef void (mixer_list_h)(int err, struct MixerList *ml, void *arg);

/**
 * Read the endpoint list off the core thread (on the device worker), so a
 * system that does not answer never holds the core thread up
 *
 * @param h    Called once on the core thread with mixer_list()'s result,
 *             or ECANCELED when the library closed first
 * @param arg  Handler argument
 *
 * @return 0, EINVAL or ENOMEM (then h is not called)
 */
int mixer_list_async(mixer_list_h *h, void *arg);

/**
 * Switch a microphone's mute off
 *
 * @param name  Endpoint name
 *
 * @return 0 if success, EINVAL (22) for an empty name, ENOENT (2) when no
 *         such capture endpoint exists, EIO (5) when the system refuses,
 *         ENODEV when the system cannot be reached
 */
int mixer_unmute(const char *name);

/** What the system said about its endpoints since the last question */
enum MixerWatch {
	MIXER_WATCH_NONE = 0,    /**< not watched (yet): list on a schedule */
	MIXER_WATCH_QUIET,       /**< nothing changed                       */
	MIXER_WATCH_CHANGED,     /**< an endpoint or a default changed      */
};

/**
 * Whether the endpoints changed since the last call, without waiting
 *
 * Keeps one subscribed connection to the system; the fake mixer has no
 * notifications and always answers MIXER_WATCH_NONE.
 */
enum MixerWatch mixer_watch(void);

/** Close the connection mixer_watch() keeps */
void mixer_watch_close(void);

/** Whether the fake mixer file replaces the system */
bool mixer_is_fake(void);

/** A form factor word that counts as headset-type (any case) */
bool mixer_headset_form(const char *form);

/* Building a list (the backends) */
int mixer_list_alloc(struct MixerList **listp, const char *kind,
		     const char *driver);
int mixer_endpoint_add(struct MixerList *ml, struct MixerEndpoint **epp,
		       const char *name, const char *description,
		       bool capture);
int mixer_endpoint_set(char **fieldp, const char *value);

/* Backends: the fake file (path) and PulseAudio */
int mixer_fake_list(struct MixerList **listp, const char *path);
int mixer_fake_unmute(const char *path, const char *name);
int mixer_pulse_list(struct MixerList **listp);
int mixer_pulse_unmute(const char *name);
enum MixerWatch mixer_pulse_watch(void);
void mixer_pulse_watch_close(void);
