/**
 * @file account_state.cpp  "account.state": registration events of the
 * accounts
 *
 * The SIP layer reports registering, registered, failed and unregistering
 * per REGISTER client. For an account with a backup server the state shown
 * follows the primary's client; a failure of the backup while the primary
 * is fine is reported as the state of the primary with "failed_server"
 * "backup".
 */
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "core_int.h"
#include "failover.h"
#include "account.h"


static bool registered;


/**
 * Build and emit "account.state"
 *
 * @param word  "registering", "registered", "failed" or "unregistering"
 * @param ua    User agent
 * @param text  The event's text (status line or error), may be empty
 */
void account_state_emit(const char *word, struct ua *ua, const char *text)
{
	const bool backup = failover_server(ua) != NULL;
	const char *state = word;
	const char *id;
	struct odict *ev = NULL;
	int err;

	if (backup && strcmp(word, "unregistering")) {
		if (ua_reg_ok(ua, 0))
			state = "registered";
		else if (ua_reg_failed(ua, 0))
			state = "failed";
		else
			state = "registering";

		if (!strcmp(word, "registering") &&
		    strcmp(state, "registering"))
			return;
	}

	id = account_id(ua);
	if (!id)
		return;

	if (core_event_new(&ev, "account.state"))
		return;

	err  = odict_entry_add(ev, "account", ODICT_STRING, id);
	err |= odict_entry_add(ev, "state", ODICT_STRING, state);

	if (backup && !strcmp(word, "failed") && strcmp(state, "failed")) {
		err |= odict_entry_add(ev, "failed_server", ODICT_STRING,
				       "backup");
		if (str_isset(text))
			err |= odict_entry_add(ev, "failed_reason",
					       ODICT_STRING, text);
	}
	else if (str_isset(text) && !strcmp(word, state)) {
		err |= odict_entry_add(ev, "reason", ODICT_STRING, text);
	}

	if (backup) {
		err |= odict_entry_add(ev, "primary_registered", ODICT_BOOL,
				       ua_reg_ok(ua, 0));
		err |= odict_entry_add(ev, "backup_registered", ODICT_BOOL,
				       ua_reg_ok(ua, 1));
	}

	err |= account_json_add(ev, ua);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static void ua_event_handler(enum bevent_ev ev, struct bevent *event,
			     void *arg)
{
	struct ua *ua = bevent_get_ua(event);
	const char *text = bevent_get_text(event);
	(void)arg;

	switch (ev) {

	case BEVENT_REGISTERING:
		account_state_emit("registering", ua, NULL);
		break;

	case BEVENT_REGISTER_OK:
		account_state_emit("registered", ua, text);
		break;

	case BEVENT_REGISTER_FAIL:
		account_state_emit("failed", ua, text);
		break;

	case BEVENT_UNREGISTERING:
		account_state_emit("unregistering", ua, NULL);
		break;

	default:
		break;
	}
}


int account_state_init(void)
{
	int err = bevent_register(ua_event_handler, NULL);

	registered = !err;
	return err;
}


void account_state_close(void)
{
	if (registered)
		bevent_unregister(ua_event_handler);
	registered = false;
}
