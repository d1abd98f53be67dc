/**
 * @file keys_int.h  Programmable keys internals: the layout built from its
 *                   inputs, and what a press does
 *
 * The layout reads the contacts module's look-ups; everything else it
 * needs (lines, default account, device ids, lamps) comes in keys_input,
 * gathered by the module. Core thread only.
 */
#pragma once

#include <re.h>
#include <string>
#include <vector>

enum {
	KEYS_MAX = 128,          /* keys in a layout */
	KEYS_TARGETS_MAX = 64,   /* lamp targets handed to the busy lamps */
	KEYS_DIAL_MAX = 39,      /* a key's dial text [chars] */
	KEYS_ORBIT_MAX = 32,     /* a park orbit [chars] */
	KEYS_DEBOUNCE = 50,      /* a change to its rebuild [ms] */
};

/** A line as the layout sees it */
struct keys_line {
	std::string account;
	std::string display_name;
	std::string user;        /* user part of the address of record */
	std::string aor;
	uint32_t line;           /* 0 without a line number */
	bool registered;
};

/**
 * The lamp of a watched target
 *
 * @return false when it has no state (not watched, no NOTIFY yet)
 */
typedef bool (keys_lamp_h)(const char *account, const char *target,
			   unsigned *countp, bool *ringingp);

struct keys_input {
	std::vector<keys_line> lines;    /* registering lines, in order */
	std::string default_account;     /* "" without one */
	std::string device_id;
	std::string endpoint_id;
	const struct odict *placements;  /* the contacts' placements */
	keys_lamp_h *lamp;
};

/** PhoneKey: a member is written when non-empty (non-zero) unless the
    mode always writes it */
struct phone_key {
	unsigned slot;
	std::string mode;        /* "line", "blf", "speed", "park" */
	std::string label;
	uint32_t line;
	std::string account;
	std::string state;
	unsigned calls;
	std::string number;
	std::string contact_id;
	std::string phone_id;
	std::string target;
	std::string orbit;
};

struct keys_layout {
	std::vector<phone_key> keys;
	bool placed;
	std::vector<std::string> targets;   /* handed to the busy lamps */
	size_t targets_left;                /* lamp targets beyond the cap */
};

/* keys_layout.cpp */
int  keys_layout_build(keys_layout &out, const keys_input &in);
int  keys_layout_array(struct odict **arrp, const keys_layout &l);

/** What a press does */
enum keys_action {
	KEYS_ACT_LINE,
	KEYS_ACT_TRANSFER,   /* blind transfer of the call to text */
	KEYS_ACT_PARK,       /* blind transfer of the call to text */
	KEYS_ACT_PICKUP,     /* dial text */
	KEYS_ACT_DIAL,       /* dial text */
	KEYS_ACT_RETRIEVE,   /* dial text */
};

/* keys_press.cpp */
int  keys_press_plan(const phone_key &k, bool with_call,
		     enum keys_action *actp, std::string &text,
		     const char **codep);
const char *keys_action_name(enum keys_action act);
