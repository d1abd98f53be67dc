/**
 * @file conf_int.h  Internal interfaces of the conferences: the server
 *                   conference component that the conference module runs
 *
 * Core thread only.
 */
#pragma once

#include <re.h>
#include "conf/confinfo.h"

struct call;
struct ua;

enum {
	/* calls in one conference: the mix-minus mixer keeps one ring per
	   ordered pair of members, so its cost grows with the square of
	   the calls, and its member table holds 16 */
	CONF_CALLS_MAX = 16,
	CONFSRV_WAIT_MAX = 8,      /* calls waiting for the room         */
	CONFSRV_FACTORY_MS = 8000, /* the room must be known by then [ms] */
	CONFSRV_EXPIRES = 300,     /* room subscription [s]              */
	CONFSRV_ID_MAX = 63,       /* room id, waiting call id [chars]   */
	CONFSRV_URI_MAX = 255,     /* factory URI [chars]                */
};

int  confsrv_init(void);
void confsrv_close(void);
int  confsrv_merge(struct call *const *calls, size_t count,
		   const char **codep);
int  confsrv_add(struct call *call, const char **codep);
int  confsrv_remove(const char *participant, const char **codep);
void confsrv_end(void);
bool confsrv_active(void);
bool confsrv_is_room_call(const struct call *call);
bool confsrv_mode_server(void);
int  confsrv_fields(struct odict *o);

/* The ready room: its subscription, participants and removals
 * (confsrv_room.cpp) */
int  confsrv_room_start(struct ua *line, const char *uri, const char *id);
void confsrv_room_reset(void);
int  confsrv_room_pending_add(const char *name);
void confsrv_room_pending_drop_newest(void);
void confsrv_room_apply(const struct confinfo *ci);
int  confsrv_room_participants(struct odict *arr);
int  confsrv_room_remove(const char *participant, const char **codep);
