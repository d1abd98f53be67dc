/**
 * @file audrv.h  Audio source and player registries, device lists
 *
 * Registration, lookup, allocation and device lists: core thread. The read
 * and write handlers are called on the driver's own thread; the driver stops
 * and joins that thread when its state is released (mem_deref, core thread).
 *
 * The core thread never waits on a sound server: a driver whose device
 * opens slowly returns from its alloc handler at once and reports a later
 * failure through the error handler (its own thread), and list handlers run
 * on the device worker (audrv_devices_async), so they keep no state between
 * calls.
 */
#pragma once

#include <re.h>

#include "audio/auframe.h"

struct ausrc;
struct auplay;
struct ausrc_st;
struct auplay_st;

/** Stream parameters of a source or player */
struct ausrc_prm {
	uint32_t srate;    /**< Sample rate [Hz]    */
	uint8_t ch;        /**< Channels            */
	uint32_t ptime;    /**< Packet time [ms]    */
	enum aufmt fmt;    /**< Sample format       */
};
#define auplay_prm ausrc_prm

/** One device of a driver's list */
struct mediadev {
	struct le le;
	char *name;         /**< Device name to pass to alloc        */
	char *desc;         /**< Readable description                */
	bool is_default;    /**< The system's default device         */
};

/* Driver thread: a captured frame (writable) */
typedef void (ausrc_read_h)(struct auframe *af, void *arg);
/* Driver thread: the source failed and stopped */
typedef void (ausrc_error_h)(int err, const char *str, void *arg);
/* Driver thread: fill a frame to play */
typedef void (auplay_write_h)(struct auframe *af, void *arg);
/* Driver thread: the player failed (or never opened) and plays no more */
typedef void (auplay_error_h)(int err, const char *str, void *arg);

typedef int (ausrc_alloc_h)(struct ausrc_st **stp, const struct ausrc *as,
			    struct ausrc_prm *prm, const char *device,
			    ausrc_read_h *rh, ausrc_error_h *errh,
			    void *arg);
typedef int (auplay_alloc_h)(struct auplay_st **stp,
			     const struct auplay *ap,
			     struct auplay_prm *prm, const char *device,
			     auplay_write_h *wh, auplay_error_h *errh,
			     void *arg);
typedef int (audev_list_h)(struct list *devl);

int  ausrc_register(struct ausrc **asp, const char *name,
		    ausrc_alloc_h *alloch, audev_list_h *listh);
int  auplay_register(struct auplay **app, const char *name,
		     auplay_alloc_h *alloch, audev_list_h *listh);
const struct ausrc  *ausrc_find(const char *name);
const struct auplay *auplay_find(const char *name);
const char *ausrc_name(const struct ausrc *as);
/* The registered drivers in registration order (le->data is the driver) */
const struct list *ausrc_drivers(void);
const struct list *auplay_drivers(void);
const char *auplay_name(const struct auplay *ap);

enum { AUDRV_PTIME_DEFAULT = 20 };   /* packet time when 0 is given [ms] */

size_t audrv_period_sampc(const struct ausrc_prm *prm);

int ausrc_alloc(struct ausrc_st **stp, const char *name,
		struct ausrc_prm *prm, const char *device,
		ausrc_read_h *rh, ausrc_error_h *errh, void *arg);
int auplay_alloc(struct auplay_st **stp, const char *name,
		 struct auplay_prm *prm, const char *device,
		 auplay_write_h *wh, auplay_error_h *errh, void *arg);

int ausrc_devices(const char *name, struct list *devl);
audev_list_h *ausrc_list_handler(const struct ausrc *as);
audev_list_h *auplay_list_handler(const struct auplay *ap);
int auplay_devices(const char *name, struct list *devl);
int mediadev_add(struct list *devl, const char *name, const char *desc,
		 bool is_default);
const struct mediadev *mediadev_default(const struct list *devl);

/** One driver's devices, as the device worker read them */
struct audrv_devlist {
	struct le le;
	char driver[32];    /**< The driver's registered name           */
	bool source;        /**< A source driver (else a player driver) */
	int err;            /**< The list handler's result              */
	struct list devl;   /**< struct mediadev                        */
};

/* Core thread: every driver's list (struct audrv_devlist), read off the
   core thread; err is 0 (each list carries its own) */
typedef void (audrv_devices_h)(int err, const struct list *lists,
			       void *arg);

/* Device worker: a job that may wait on a sound server */
typedef void (audrv_work_h)(void *arg);
/* Core thread: the job ran (0) or was dropped unrun (ECANCELED) */
typedef void (audrv_done_h)(int err, void *arg);

/* Core thread: device lists and other jobs without waiting on a server */
int  audrv_devices_async(audrv_devices_h *h, void *arg);
int  audrv_work(audrv_work_h *work, audrv_done_h *done, void *arg);
void audrv_worker_close(void);

/* Built-in drivers (core thread) */
int  audrv_null_init(void);
void audrv_null_close(void);
int  audrv_ausine_init(void);
void audrv_ausine_close(void);
int  audrv_aufile_init(void);
void audrv_aufile_close(void);
int  audrv_pulse_init(void);
void audrv_pulse_close(void);
