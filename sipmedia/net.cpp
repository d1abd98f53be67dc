/**
 * @file net.cpp  DNS client and local network settings
 */
#include <string.h>
#include "baresip.h"


static struct {
	struct dnsc *dnsc;
} net;


/**
 * Create the DNS client: the configured servers, else the system's
 *
 * @param cfg  Network configuration
 *
 * @return 0 if success, otherwise errorcode
 */
int net_alloc(const struct config_net *cfg)
{
	struct sa srvv[CONF_DNS_MAX];
	uint32_t srvc = CONF_DNS_MAX;
	char domain[64] = "";
	int err;

	if (!cfg)
		return EINVAL;

	net_close();

	if (cfg->dnsc) {
		memcpy(srvv, cfg->dnsv, cfg->dnsc * sizeof(srvv[0]));
		srvc = cfg->dnsc;
	}
	else {
		err = dns_srv_get(domain, sizeof(domain), srvv, &srvc);
		if (err) {
			warning("net: no system name servers (%m)\n", err);
			srvc = 0;
		}
	}

	err = dnsc_alloc(&net.dnsc, NULL, srvv, srvc);
	if (err) {
		warning("net: DNS client failed (%m)\n", err);
		return err;
	}

	info("net: %u name server(s)\n", srvc);

	return 0;
}


void net_close(void)
{
	net.dnsc = (struct dnsc *)mem_deref(net.dnsc);
}


struct dnsc *net_dnsc(void)
{
	return net.dnsc;
}


/**
 * Use these name servers from now on
 *
 * @param srvv  Servers with their ports
 * @param srvc  Number of servers (1 to 4)
 *
 * @return 0 if success, otherwise errorcode
 */
int net_use_nameserver(const struct sa *srvv, size_t srvc)
{
	if (!srvv || !srvc || srvc > CONF_DNS_MAX || !net.dnsc)
		return EINVAL;

	return dnsc_srv_set(net.dnsc, srvv, (uint32_t)srvc);
}


/**
 * Read the system's name servers again and use them
 *
 * @return 0 if success, otherwise errorcode
 */
int net_dns_refresh(void)
{
	struct sa srvv[CONF_DNS_MAX];
	uint32_t srvc = CONF_DNS_MAX;
	char domain[64] = "";
	int err;

	if (!net.dnsc)
		return EINVAL;

	err = dns_srv_get(domain, sizeof(domain), srvv, &srvc);
	if (err) {
		warning("net: no system name servers (%m)\n", err);
		return err;
	}

	return dnsc_srv_set(net.dnsc, srvv, srvc);
}
