/**
 * @file prov.cpp  Provisioning module: init and close
 */
#include <string.h>
#include "baresip.h"
#include "runtime/settings.h"
#include "core_int.h"
#include "prov_int.h"


static struct CommandTable tbl;


/**
 * Module init: the web client, the timers, the check-sync listener, the
 * settings upload handler, the commands and the user-agent events
 *
 * @return 0 if success, otherwise errorcode
 */
int prov_init(void)
{
	int err;

	memset(&prov, 0, sizeof(prov));
	tmr_init(&prov.tmr_poll);
	tmr_init(&prov.tmr_expiry);
	tmr_init(&prov.tmr_config);

	err = prov_rest_init();
	if (err)
		return err;

	err = prov_checksync_init();
	if (err) {
		warning("prov: cannot listen for check-sync (%m)\n", err);
		prov_rest_close();
		return err;
	}

	prov.poll_s = PROV_CONFIG_POLL;
	settings_set_upload_handler(prov_settings_upload_handler);
	cmd_register(&tbl, prov_sm_cmds, prov_sm_cmdc);
	prov_ua_event_register();
	prov.inited = true;

	return 0;
}


void prov_close(void)
{
	if (!prov.inited)
		return;

	prov_ua_event_unregister();
	prov_checksync_close();
	cmd_unregister(&tbl);
	settings_set_upload_handler(NULL);
	prov_cancel_pending();
	prov_config_close();
	prov_rest_close();
	prov_sm_close();

	memset(&prov, 0, sizeof(prov));
}
