/**
 * @file conf.cpp  Configuration from text
 *
 * The configuration is a text of "name value" lines. Known names fill
 * struct config; every line stays available to modules through conf_get().
 */
#include <stdlib.h>
#include <string.h>
#include "baresip.h"


static struct {
	struct mbuf *mb;       /* the configuration text */
	struct conf *lines;    /* the same text as libre's name/value lines */
	struct config cfg;
	bool loaded;
} conf;


static void config_defaults(struct config *cfg)
{
	memset(cfg, 0, sizeof(*cfg));

	str_ncpy(cfg->sip.transports, "udp,tcp,tls",
		 sizeof(cfg->sip.transports));
	cfg->sip.verify_server = true;
	cfg->call.max_calls = 4;
	cfg->call.ring_timeout_ms = 180000;
	cfg->audio.buffer.min = 20;
	cfg->audio.buffer.max = 160;
	cfg->audio.jbtype = JBUF_FIXED;
	cfg->audio.jbuf_del.min = 50;
	cfg->audio.jbuf_del.max = 200;
	cfg->audio.tx_prime = 1;
	cfg->avt.rtp_timeout = 0;
	str_ncpy(cfg->opus.application, "voip", sizeof(cfg->opus.application));
	cfg->opus.bitrate = 48000;
	cfg->opus.inbandfec = true;
}


/* Finds the value of the first line whose name is the given one */
static int line_value(const struct mbuf *mb, const char *name,
		      struct pl *val)
{
	const char *p = (const char *)mb->buf;
	const char *end = p + mb->end;
	size_t nlen = strlen(name);

	while (p < end) {
		const char *eol = (const char *)memchr(p, '\n', end - p);
		const char *le = eol ? eol : end;
		const char *v;

		if (le - p > (ssize_t)nlen && !memcmp(p, name, nlen) &&
		    (p[nlen] == ' ' || p[nlen] == '\t')) {

			v = p + nlen;
			while (v < le && (*v == ' ' || *v == '\t'))
				++v;
			while (le > v && (le[-1] == '\r' || le[-1] == ' ' ||
					  le[-1] == '\t'))
				--le;
			val->p = v;
			val->l = le - v;
			return 0;
		}

		p = eol ? eol + 1 : end;
	}

	return ENOENT;
}


/**
 * Get the value of a configuration line
 *
 * @param name  Line name
 * @param val   Value, pointing into the configuration text
 *
 * @return 0 if found, ENOENT if not
 */
int conf_get(const char *name, struct pl *val)
{
	if (!name || !val)
		return EINVAL;
	if (!conf.mb)
		return ENOENT;

	return line_value(conf.mb, name, val);
}


int conf_get_str(const char *name, char *str, size_t size)
{
	struct pl pl;
	int err;

	if (!str || !size)
		return EINVAL;

	err = conf_get(name, &pl);
	if (err)
		return err;

	if (pl.l >= size)
		return E2BIG;

	return pl_strcpy(&pl, str, size);
}


int conf_get_u32(const char *name, uint32_t *num)
{
	struct pl pl;
	size_t i;
	int err;

	if (!num)
		return EINVAL;

	err = conf_get(name, &pl);
	if (err)
		return err;

	if (!pl.l)
		return EINVAL;
	for (i = 0; i < pl.l; i++) {
		if (pl.p[i] < '0' || pl.p[i] > '9')
			return EINVAL;
	}

	*num = pl_u32(&pl);
	return 0;
}


int conf_get_bool(const char *name, bool *val)
{
	struct pl pl;
	int err;

	if (!val)
		return EINVAL;

	err = conf_get(name, &pl);
	if (err)
		return err;

	if (!pl_strcasecmp(&pl, "yes") || !pl_strcasecmp(&pl, "true") ||
	    !pl_strcmp(&pl, "1"))
		*val = true;
	else if (!pl_strcasecmp(&pl, "no") || !pl_strcasecmp(&pl, "false") ||
		 !pl_strcmp(&pl, "0"))
		*val = false;
	else
		return EINVAL;

	return 0;
}


static void get_range(const char *name, struct range *rng)
{
	char buf[32];
	char *dash;

	if (conf_get_str(name, buf, sizeof(buf)))
		return;

	dash = strchr(buf, '-');
	if (dash) {
		*dash = '\0';
		rng->min = (uint32_t)strtoul(buf, NULL, 10);
		rng->max = (uint32_t)strtoul(dash + 1, NULL, 10);
	}
	else {
		rng->min = rng->max = (uint32_t)strtoul(buf, NULL, 10);
	}

	if (rng->max < rng->min)
		rng->max = rng->min;
}


/* "driver,device": the device is everything after the first comma */
static void get_driver(const char *name, char *mod, size_t modsz,
		       char *dev, size_t devsz)
{
	struct pl pl;
	const char *comma;

	if (conf_get(name, &pl))
		return;

	comma = (const char *)memchr(pl.p, ',', pl.l);
	if (comma) {
		struct pl m = {pl.p, (size_t)(comma - pl.p)};
		struct pl d = {comma + 1, pl.l - m.l - 1};
		(void)pl_strcpy(&m, mod, modsz);
		(void)pl_strcpy(&d, dev, devsz);
	}
	else {
		(void)pl_strcpy(&pl, mod, modsz);
		dev[0] = '\0';
	}
}


static void get_dns(struct config_net *net)
{
	const char *p = (const char *)conf.mb->buf;
	const char *end = p + conf.mb->end;
	static const char name[] = "dns_server";

	while (p < end && net->dnsc < CONF_DNS_MAX) {
		const char *eol = (const char *)memchr(p, '\n', end - p);
		const char *le = eol ? eol : end;
		const size_t nlen = sizeof(name) - 1;

		if (le - p > (ssize_t)nlen && !memcmp(p, name, nlen) &&
		    (p[nlen] == ' ' || p[nlen] == '\t')) {
			const char *v = p + nlen;
			struct sa sa;

			while (v < le && (*v == ' ' || *v == '\t'))
				++v;

			if (0 == sa_decode(&sa, v, le - v))
				net->dnsv[net->dnsc++] = sa;
			else
				warning("conf: dns_server %b is invalid\n",
					v, (size_t)(le - v));
		}

		p = eol ? eol + 1 : end;
	}
}


static void parse(struct config *cfg)
{
	char buf[16];

	(void)conf_get_str("sip_listen", cfg->sip.local,
			   sizeof(cfg->sip.local));
	(void)conf_get_str("sip_transports", cfg->sip.transports,
			   sizeof(cfg->sip.transports));
	(void)conf_get_str("sip_cafile", cfg->sip.cafile,
			   sizeof(cfg->sip.cafile));
	(void)conf_get_bool("sip_verify_server", &cfg->sip.verify_server);

	(void)conf_get_str("net_interface", cfg->net.ifname,
			   sizeof(cfg->net.ifname));
	get_dns(&cfg->net);

	(void)conf_get_u32("call_max_calls", &cfg->call.max_calls);
	(void)conf_get_u32("call_ring_timeout_ms", &cfg->call.ring_timeout_ms);
	(void)conf_get_bool("call_hold_other_calls",
			    &cfg->call.hold_other_calls);

	get_driver("audio_player", cfg->audio.play_mod,
		   sizeof(cfg->audio.play_mod), cfg->audio.play_dev,
		   sizeof(cfg->audio.play_dev));
	get_driver("audio_source", cfg->audio.src_mod,
		   sizeof(cfg->audio.src_mod), cfg->audio.src_dev,
		   sizeof(cfg->audio.src_dev));
	get_driver("audio_alert", cfg->audio.alert_mod,
		   sizeof(cfg->audio.alert_mod), cfg->audio.alert_dev,
		   sizeof(cfg->audio.alert_dev));
	(void)conf_get_str("audio_path", cfg->audio.audio_path,
			   sizeof(cfg->audio.audio_path));
	get_range("audio_buffer", &cfg->audio.buffer);
	if (0 == conf_get_str("audio_jitter_buffer_type", buf, sizeof(buf))) {
		if (!str_casecmp(buf, "off"))
			cfg->audio.jbtype = JBUF_OFF;
		else if (!str_casecmp(buf, "adaptive"))
			cfg->audio.jbtype = JBUF_ADAPTIVE;
		else if (!str_casecmp(buf, "fixed"))
			cfg->audio.jbtype = JBUF_FIXED;
		else
			warning("conf: unknown jitter buffer type %s, "
				"using fixed\n", buf);
	}
	get_range("audio_jitter_buffer_ms", &cfg->audio.jbuf_del);
	(void)conf_get_u32("audio_tx_prime", &cfg->audio.tx_prime);

	(void)conf_get_bool("rtp_stats", &cfg->avt.rtp_stats);
	(void)conf_get_u32("rtp_timeout", &cfg->avt.rtp_timeout);

	(void)conf_get_str("opus_application", cfg->opus.application,
			   sizeof(cfg->opus.application));
	(void)conf_get_bool("opus_stereo", &cfg->opus.stereo);
	(void)conf_get_bool("opus_sprop_stereo", &cfg->opus.sprop_stereo);
	(void)conf_get_u32("opus_bitrate", &cfg->opus.bitrate);
	(void)conf_get_bool("opus_inbandfec", &cfg->opus.inbandfec);
	(void)conf_get_u32("opus_packet_loss", &cfg->opus.packet_loss);
	(void)conf_get_bool("opus_dtx", &cfg->opus.dtx);
	(void)conf_get_u32("opus_decoder_complexity",
			   &cfg->opus.decoder_complexity);
	(void)conf_get_u32("opus_dred_duration", &cfg->opus.dred_duration);
}


/**
 * Load the configuration from a text of "name value" lines
 *
 * @param buf  Configuration text
 * @param sz   Its size [bytes]
 *
 * @return 0 if success, otherwise errorcode
 */
int conf_configure_buf(const uint8_t *buf, size_t sz)
{
	struct mbuf *mb;
	int err;

	if (!buf && sz)
		return EINVAL;

	mb = mbuf_alloc(sz ? sz : 1);
	if (!mb)
		return ENOMEM;

	err = mbuf_write_mem(mb, buf, sz);
	if (err) {
		mem_deref(mb);
		return err;
	}

	struct conf *lines = NULL;
	err = conf_alloc_buf(&lines, mb->buf, mb->end);
	if (err) {
		mem_deref(mb);
		return err;
	}

	mem_deref(conf.mb);
	conf.mb = mb;
	mem_deref(conf.lines);
	conf.lines = lines;

	config_defaults(&conf.cfg);
	parse(&conf.cfg);
	conf.loaded = true;

	return 0;
}


/**
 * The current configuration; callers may change fields at run time (the
 * jitter-buffer range, for instance) and the next user of a field sees it.
 *
 * @return The configuration, or NULL before conf_configure_buf()
 */
struct config *conf_config(void)
{
	return conf.loaded ? &conf.cfg : NULL;
}


/**
 * The configuration as libre's name/value lines, for modules that read
 * their own keys
 *
 * @return The lines, or NULL before conf_configure_buf()
 */
struct conf *conf_cur(void)
{
	return conf.loaded ? conf.lines : NULL;
}


/**
 * Load every module named by a "module" line, in order. A name may carry a
 * file extension (".so"), which is ignored.
 *
 * @return 0 if success, otherwise the first module's init error
 */
int conf_modules(void)
{
	const char *p, *end;
	static const char name[] = "module";
	int err = 0;

	if (!conf.mb)
		return ENOENT;

	p = (const char *)conf.mb->buf;
	end = p + conf.mb->end;

	while (p < end) {
		const char *eol = (const char *)memchr(p, '\n', end - p);
		const char *le = eol ? eol : end;
		const size_t nlen = sizeof(name) - 1;

		if (le - p > (ssize_t)nlen && !memcmp(p, name, nlen) &&
		    (p[nlen] == ' ' || p[nlen] == '\t')) {
			const char *v = p + nlen;
			char mod[64];
			struct pl pl;
			char *dot;
			int e;

			while (v < le && (*v == ' ' || *v == '\t'))
				++v;
			while (le > v && (le[-1] == '\r' || le[-1] == ' '))
				--le;
			pl.p = v;
			pl.l = le - v;
			(void)pl_strcpy(&pl, mod, sizeof(mod));
			dot = strrchr(mod, '.');
			if (dot)
				*dot = '\0';

			e = mod_load_static(mod);
			if (e && !err)
				err = e;
		}

		p = eol ? eol + 1 : end;
	}

	return err;
}


/**
 * Forget the configuration text
 */
void conf_close(void)
{
	conf.mb = (struct mbuf *)mem_deref(conf.mb);
	conf.lines = (struct conf *)mem_deref(conf.lines);
	conf.loaded = false;
}
