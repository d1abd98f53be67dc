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
#include "iam/iam.h"
#include "prov/prov.h"
#include "modules.h"


static struct core_module modv[] = {
	{"log file",                    logfile_init, logfile_close, 34},
	{"settings",                    settings_init, settings_close, 33},
	{"audio device selection",      NULL, NULL, 32},
	{"local conference",            NULL, NULL, 31},
	{"audio setup assistant",       NULL, NULL, 30},
	{"contacts",                    NULL, NULL, 29},
	{"team chat",                   NULL, NULL, 21},
	{"photo share links",           NULL, NULL, 22},
	{"cell-phone and redirect",     NULL, NULL, 23},
	{"provider notices",            NULL, NULL, 24},
	{"server call history",         NULL, NULL, 25},
	{"agent status",                NULL, NULL, 26},
	{"identity sign-in",            iam_init, iam_close, 28},
	{"text messages",               NULL, NULL, 27},
	{"provisioning",                prov_init, prov_close, 20},
	{"diagnostic report bundles",   NULL, NULL, 19},
	{"network diagnostics",         NULL, NULL, 18},
	{"message waiting",             NULL, NULL, 16},
	{"push",                        NULL, NULL, 17},
	{"visual voicemail",            NULL, NULL, 15},
	{"call forwarding",             NULL, NULL, 14},
	{"busy lamps",                  NULL, NULL, 13},
	{"caller-id choice",            NULL, NULL, 12},
	{"transfer and redirect",       NULL, NULL, 11},
	{"do-not-disturb",              NULL, NULL, 10},
	{"programmable keys",           NULL, NULL, 9},
	{"device watcher",              NULL, NULL, 8},
	{"feedback",                    NULL, NULL, 7},
	{"server failover",             NULL, NULL, 6},
	{"remote display",              NULL, NULL, 1},
	{"voice clips",                 NULL, NULL, 5},
	{"spam list",                   NULL, NULL, 4},
	{"place labels",                NULL, NULL, 3},
	{"delay probe",                 NULL, NULL, 2},
};

/* which modules ran their init (their close runs at the end) */
static bool started[ARRAY_SIZE(modv)];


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

	for (i = 0; i < ARRAY_SIZE(modv); i++) {
		const struct core_module *m = &modv[i];
		int e;

		if (!m->init)
			continue;

		started[i] = true;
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

	for (rank = 1; rank <= ARRAY_SIZE(modv); rank++) {
		for (i = 0; i < ARRAY_SIZE(modv); i++) {
			if (modv[i].close_rank != rank || !started[i])
				continue;

			started[i] = false;
			if (modv[i].close)
				modv[i].close();
		}
	}
}
