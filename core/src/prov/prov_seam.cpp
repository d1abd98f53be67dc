/**
 * @file prov_seam.cpp  Where provisioning meets the media library and the
 * cloud modules
 *
 * The cloud modules (contacts, chat, the call log, notices, agents, the
 * spam list, place labels) follow provisioning through hooks they are
 * given from above (prov_cloud_attach): each new configuration, each
 * change of endpoint and each activation reach them in the order they
 * were attached. The account registry is reached through
 * prov/prov_registry.h, which the accounts implement.
 */
#include <string.h>
#include "baresip.h"
#include "audio/aucodec.h"
#include "core_int.h"
#include "prov_int.h"


enum { CLOUD_HOOKS_MAX = 8 };

static const struct prov_cloud_hooks *cloud_hooks[CLOUD_HOOKS_MAX];
static size_t cloud_hooks_n;


/**
 * Let a cloud module follow provisioning
 *
 * @param hooks  What the module does (kept; any member may be NULL)
 *
 * @return 0 if success, EINVAL or ENOSPC otherwise
 */
int prov_cloud_attach(const struct prov_cloud_hooks *hooks)
{
	if (!hooks)
		return EINVAL;
	if (cloud_hooks_n >= CLOUD_HOOKS_MAX)
		return ENOSPC;
	cloud_hooks[cloud_hooks_n++] = hooks;
	return 0;
}


/* No cloud module follows provisioning any more (the core closes) */
void prov_cloud_detach_all(void)
{
	cloud_hooks_n = 0;
}


/* Codecs the media library has registered (the codec modules loaded) */
bool prov_codec_registered(const char *name)
{
	return aucodec_find(name, 0, 0) != NULL;
}


/**
 * Hand a configuration to the cloud modules, in the order attached; their
 * change counters decide when they sync. An empty object turns their
 * server sync off.
 *
 * @param config  The configuration
 */
void prov_cloud_apply_config(const struct odict *config)
{
	static const char *counters[] = {"calls_seq", "contacts_seq",
					 "chat_seq", "notices_seq"};
	size_t i;

	for (i = 0; i < cloud_hooks_n; i++) {
		if (cloud_hooks[i]->apply_config)
			cloud_hooks[i]->apply_config(config);
	}

	for (i = 0; i < ARRAY_SIZE(counters); i++) {
		const struct odict_entry *e = odict_lookup(config,
							   counters[i]);

		if (e && e->type == ODICT_INT)
			debug("prov: cloud %s %lld\n", counters[i],
			      (long long)e->u.integer);
		else
			debug("prov: cloud %s off\n", counters[i]);
	}
}


/* The cloud modules forget the old endpoint's data */
void prov_cloud_reset(void)
{
	for (size_t i = 0; i < cloud_hooks_n; i++) {
		if (cloud_hooks[i]->reset)
			cloud_hooks[i]->reset();
	}
	debug("prov: cloud modules reset\n");
}


/* The cloud modules that sync after each activation sync again */
void prov_cloud_resync(void)
{
	for (size_t i = 0; i < cloud_hooks_n; i++) {
		if (cloud_hooks[i]->resync)
			cloud_hooks[i]->resync();
	}
	debug("prov: cloud modules resync\n");
}
