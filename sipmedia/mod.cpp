/**
 * @file mod.cpp  Static modules chosen by the configuration
 */
#include <string.h>
#include "baresip.h"
#include "audio/audio_mods.h"

extern const struct mod_export exports_mwi;


/*
 * Modules linked into the library. A module adds its export here when it is
 * built; names without an export are skipped by mod_load_static().
 */
static const struct mod_export *const modv[] = {
	&exports_g711,
	&exports_opus,
	&exports_null,
	&exports_ausine,
	&exports_aufile,
	&exports_pulse,
	&exports_mixminus,
	&exports_mwi,
};


static const struct mod_export *find(const char *name)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(modv); i++) {
		if (modv[i] && !str_casecmp(modv[i]->name, name))
			return modv[i];
	}

	return NULL;
}


/**
 * Initialise a linked-in module by name (once)
 *
 * @param name  Module name without extension
 *
 * @return 0 if loaded, already loaded or not built in; otherwise the
 *         module's init error
 */
int mod_load_static(const char *name)
{
	const struct mod_export *me;
	struct mod *m = NULL;
	int err;

	if (!str_isset(name))
		return EINVAL;

	if (mod_find(name))
		return 0;

	me = find(name);
	if (!me) {
		info("module: %s is not built in\n", name);
		return 0;
	}

	err = mod_add(&m, me);
	if (err)
		warning("module: %s failed to load (%m)\n", name, err);

	return err;
}


/**
 * Unload application modules. There are none yet; kept so the caller's
 * close order stays complete.
 */
void module_app_unload(void)
{
}
