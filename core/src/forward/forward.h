/**
 * @file forward.h  Call forwarding: the server-side "forward all calls" of
 *                  each line, from as-feature-event state or feature codes
 *
 * Core thread only; the CSTA and number helpers are pure.
 */
#pragma once

#include <re.h>

struct call;

enum {
	FORWARD_MODE_MAX = 9,     /* "off", "internal", "external" */
	FORWARD_TO_MAX = 31,      /* digits of a forwarding number */
};

/** A forwarding state: mode, number and confirmation */
struct fwd_state {
	char mode[FORWARD_MODE_MAX + 1];
	char to[FORWARD_TO_MAX + 1];
	bool confirm;
};

/* CSTA and numbers (forward_csta.cpp) */
int  forward_csta_parse(struct fwd_state *st, const char *body, size_t len,
			bool multipart);
int  forward_number(char *digits, size_t size, const char *text);
int  forward_setfwd_body(char **bodyp, const struct fwd_state *st);

/* The module (forward.cpp) */
int  forward_init(void);
void forward_close(void);
bool forward_call_hidden(const struct call *call);
