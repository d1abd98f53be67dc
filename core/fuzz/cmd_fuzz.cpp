/**
 * @file cmd_fuzz.cpp  Fuzz target: arbitrary bytes as a command text
 *
 * Runs the command parser and dispatcher with the settings module (no data
 * directory, so nothing reaches the disk) and checks that every text gets
 * exactly one "result".
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include "baresip.h"
#include "runtime/cmd.h"
#include "runtime/json.h"
#include "runtime/settings.h"
#include "accounts/account.h"
#include "calls/callctl.h"
#include "callxfer/callxfer.h"
#include "core_int.h"


static unsigned results;


/* Stands in for the application's callback: counts the answers */
static void on_event(const char *json, void *arg)
{
	(void)arg;

	if (!strncmp(json, "{\"ev\":\"result\",", 15))
		++results;
}


extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void)argc;
	(void)argv;

	if (libre_init())
		abort();

	log_enable_stdout(false);
	log_level_set(LEVEL_ERROR);

	core_event_handler_set(on_event, NULL);

	if (settings_init())
		abort();

	/* the built-in rows the core adds when it starts */
	account_cmd_register();
	callctl_cmd_register();
	callxfer_cmd_register();

	return 0;
}


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string text((const char *)data, size);
	struct odict *o = NULL;

	/* the queue carries NUL-terminated texts */
	text = text.c_str();

	/* the decoder must round-trip what it accepts */
	if (0 == json_decode_object(&o, text.data(), text.size(), 16, 8)) {
		char *enc = NULL;
		struct odict *o2 = NULL;

		if (json_encode_text(&enc, o))
			abort();
		if (json_decode_object(&o2, enc, strlen(enc), 16, 8))
			abort();
		mem_deref(o2);
		mem_deref(enc);
		mem_deref(o);
	}

	results = 0;
	cmd_dispatch(text.c_str());
	if (results != 1)
		abort();

	/* keep the user layer small: every change re-merges all keys */
	if (odict_count(settings_map(), false) > 100) {
		settings_close();
		if (settings_init())
			abort();
	}

	return 0;
}
