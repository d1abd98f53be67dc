/**
 * @file keys_press.cpp  What pressing a key does, from its mode, its lamp
 *                       and whether a call is given
 */
#include "keys/keys_int.h"


/**
 * Decide a key press
 *
 * @param k          The key
 * @param with_call  An established call is given
 * @param actp       The action
 * @param text       Dial or transfer target of the action
 * @param codep      Short error code on refusal
 *
 * @return 0 if success, EAGAIN ("park_unavailable"), ENOENT ("empty")
 */
int keys_press_plan(const phone_key &k, bool with_call,
		    enum keys_action *actp, std::string &text,
		    const char **codep)
{
	text.clear();

	if (k.mode == "blf") {
		text = k.number;
		if (with_call)
			*actp = KEYS_ACT_TRANSFER;
		else if (k.state == "ringing") {
			*actp = KEYS_ACT_PICKUP;
			text = "**" + k.number;
		}
		else
			*actp = KEYS_ACT_DIAL;
		return 0;
	}

	if (k.mode == "speed") {
		text = k.number;
		*actp = KEYS_ACT_DIAL;
		return 0;
	}

	if (k.mode == "park") {
		text = k.target;
		if (with_call) {
			if (k.state != "idle" && k.state != "parked") {
				*codep = "park_unavailable";
				return EAGAIN;
			}
			*actp = KEYS_ACT_PARK;
			return 0;
		}
		if (k.state != "parked") {
			*codep = "empty";
			return ENOENT;
		}
		*actp = KEYS_ACT_RETRIEVE;
		return 0;
	}

	*actp = KEYS_ACT_LINE;
	return 0;
}


const char *keys_action_name(enum keys_action act)
{
	switch (act) {

	case KEYS_ACT_TRANSFER: return "transfer";
	case KEYS_ACT_PARK:     return "park";
	case KEYS_ACT_PICKUP:   return "pickup";
	case KEYS_ACT_DIAL:     return "dial";
	case KEYS_ACT_RETRIEVE: return "retrieve";
	default:                return "line";
	}
}
