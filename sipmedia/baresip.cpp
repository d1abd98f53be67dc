/**
 * @file baresip.cpp  Library life cycle and version
 */
#include "baresip.h"


#define SIPMEDIA_VERSION "0.1.0"


static struct {
	struct config *cfg;
} lib;


const char *baresip_version(void)
{
	return SIPMEDIA_VERSION;
}


/**
 * Initialise the library with a loaded configuration
 *
 * @param cfg  Configuration (from conf_config())
 *
 * @return 0 if success, otherwise errorcode
 */
int baresip_init(struct config *cfg)
{
	int err;

	if (!cfg)
		return EINVAL;

	lib.cfg = cfg;

	err = net_alloc(&cfg->net);
	if (err)
		lib.cfg = NULL;

	return err;
}


void baresip_close(void)
{
	net_close();
	tls_trust_ca_flush();
	lib.cfg = NULL;
}
