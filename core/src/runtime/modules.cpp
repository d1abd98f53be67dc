/**
 * @file modules.cpp  The module registry
 *
 * The core's modules start in the order of the table below (log file and
 * settings first, so every other module can log and read settings) and
 * close in their own fixed order (display first, log file last). A module
 * that is not built yet keeps its row with no functions and is skipped;
 * building it means filling in its init and close.
 */
#include <re.h>
#include "baresip.h"
#include "logfile.h"
#include "settings.h"
#include "accounts/failover.h"
#include "iam/iam.h"
#include "prov/prov.h"
#include "accounts/push.h"
#include "accounts/display.h"
#include "memo/memo.h"
#include "probe/probe.h"
#include "calllog/calllog.h"
#include "contacts/contacts.h"
#include "chat/chat.h"
#include "callxfer/callxfer.h"
#include "calls/callerid.h"
#include "spam/spam.h"
#include "places/places.h"
#include "notices/notices.h"
#include "cell/cell.h"
#include "feedback/feedback.h"
#include "share/share.h"
#include "vmstore/vmstore.h"
#include "voicemail/voicemail.h"
#include "dnd/dnd.h"
#include "forward/forward.h"
#include "conf/conf.h"
#include "sms/sms.h"
#include "diag/diag.h"
#include "dialog/dialog.h"
#include "keys/keys.h"
#include "agent/agent.h"
#include "audiodev/audiodev.h"
#include "modules.h"


static struct core_module mods[] = {
	{"log file",                    logfile_init, logfile_close, 34, false},
	{"settings",                    settings_init, settings_close, 33, false},
	{"audio device selection",      audio_select_init, audio_select_close, 32, false},
	{"local conference",            conference_init, conference_close, 31, false},
	{"audio setup assistant",       audiosetup_init, audiosetup_close, 30, false},
	{"contacts",                    contacts_init, contacts_close, 29, false},
	{"team chat",                   chat_init, chat_close, 21, false},
	{"photo share links",           share_init, share_close, 22, false},
	{"cell-phone and redirect",     cell_init, cell_close, 23, false},
	{"provider notices",            notices_init, notices_close, 24, false},
	{"server call history",         calllog_init, calllog_close, 25, false},
	{"agent status",                agent_init, agent_close, 26, false},
	{"identity sign-in",            iam_init, iam_close, 28, false},
	{"text messages",               sms_init, sms_close, 27, false},
	{"provisioning",                prov_init, prov_close, 20, false},
	{"diagnostic report bundles",   diag_report_init, diag_report_close, 19, false},
	{"network diagnostics",         diag_init, diag_close, 18, false},
	{"message waiting",             voicemail_init, voicemail_close, 16, false},
	{"push",                        push_init, push_close, 17, false},
	{"visual voicemail",            vmstore_init, vmstore_close, 15, false},
	{"call forwarding",             forward_init, forward_close, 14, false},
	{"busy lamps",                  dialog_init, dialog_close, 13, false},
	{"caller-id choice",            callerid_init, callerid_close, 12, false},
	{"transfer and redirect",       callxfer_init, callxfer_close, 11, false},
	{"do-not-disturb",              dnd_init, dnd_close, 10, false},
	{"programmable keys",           keys_init, keys_close, 9, false},
	{"device watcher",              devwatch_init, devwatch_close, 8, false},
	{"feedback",                    feedback_init, feedback_close, 7, false},
	{"server failover",             failover_init, failover_close, 6, false},
	{"remote display",              display_init, display_close, 1, false},
	{"voice clips",                 memo_init, memo_close, 5, false},
	{"spam list",                   spam_init, spam_close, 4, false},
	{"place labels",                places_init, places_close, 3, false},
	{"delay probe",                 probe_init, probe_close, 2, false},
};

static struct core_module *modv = mods;
static size_t modc = ARRAY_SIZE(mods);


void core_modules_use(struct core_module *v, size_t n)
{
	modv = v ? v : mods;
	modc = v ? n : ARRAY_SIZE(mods);
}


/**
 * Initialise every module in table order. The log file and settings stop
 * the registry at once on failure; the others all run and the first error
 * among them is returned.
 *
 * @return 0 if success, otherwise the first module error
 */
int core_modules_init(void)
{
	int err = 0;
	size_t i;

	for (i = 0; i < modc; i++) {
		struct core_module *m = &modv[i];
		int e;

		if (!m->init)
			continue;

		m->started = true;
		e = m->init();
		if (!e)
			continue;

		warning("core: module %s failed (%m)\n", m->name, e);

		if (i < 2)
			return e;

		if (!err)
			err = e;
	}

	return err;
}


/**
 * Close every started module in the fixed close order
 */
void core_modules_close(void)
{
	unsigned rank;
	size_t i;

	for (rank = 1; rank <= modc; rank++) {
		for (i = 0; i < modc; i++) {
			if (modv[i].close_rank != rank || !modv[i].started)
				continue;

			modv[i].started = false;
			if (modv[i].close)
				modv[i].close();
		}
	}
}
