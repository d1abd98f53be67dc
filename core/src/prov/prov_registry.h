/**
 * @file prov_registry.h  What provisioning asks of the account registry
 *
 * Provisioning adds, removes and registers the accounts it is given and
 * finds the account a request from outside dialogs is addressed to; the
 * accounts answer these (accounts/account_prov.cpp), so that provisioning
 * needs nothing of theirs.
 */
#ifndef PROV_REGISTRY_H
#define PROV_REGISTRY_H

#include <re.h>

struct ua;

int  prov_registry_add(const struct odict *account_config,
		       const char **codep);
void prov_registry_remove(const char *id, bool keep_binding);
bool prov_registry_has(const char *id);
bool prov_registry_reg_failed(const char *id);
bool prov_registry_registered(const char *id);
void prov_registry_register(const char *id, bool refresh);
bool prov_registry_find_msg(const struct sip_msg *msg, char *id,
			    size_t idsize, char *aor, size_t aorsize);
bool prov_registry_check_origin(const char *id, const struct sip_msg *msg);
bool prov_registry_keep_binding(const char *id, const struct odict *ac);
const char *prov_registry_ua_id(const struct ua *ua);

#endif
