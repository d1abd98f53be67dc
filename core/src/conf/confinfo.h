/**
 * @file confinfo.h  The conference-info bodies of a conference room's
 *                   notifications ("application/conference-info+xml")
 *
 * The parser is pure: it reads a body that need not be terminated and
 * runs on any thread.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
	CONFINFO_USERS_MAX = 32,     /**< users kept of one body          */
	CONFINFO_ENTITY_MAX = 255,   /**< longest entity kept [chars]     */
	CONFINFO_TEXT_MAX = 127,     /**< longest display text [chars]    */
	CONFINFO_STATUS_MAX = 63,    /**< longest status text [chars]     */
};

/** One user element with an entity */
struct confinfo_user {
	char entity[CONFINFO_ENTITY_MAX + 1];
	char display[CONFINFO_TEXT_MAX + 1];    /**< "" when none */
	char status[CONFINFO_STATUS_MAX + 1];   /**< "" when none */
};

/** One body */
struct confinfo {
	uint32_t version;            /**< 0 when the body has none        */
	size_t userc;
	struct confinfo_user userv[CONFINFO_USERS_MAX];
};

int confinfo_parse(struct confinfo *ci, const char *body, size_t len);
