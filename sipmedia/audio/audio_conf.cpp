/**
 * @file audio_conf.cpp  Media settings of the configuration text, and the
 *                       start and stop of the media modules
 */
#include <re.h>

#include "audio/audio.h"

static struct audio_conf cfg = {
	"pulse", "", "pulse", "", "pulse", "",
	48000, 1, 20,
	20, 160,
	"fixed", 80, 250,
	1, true, 30,
};


struct audio_conf *audio_config(void)
{
	return &cfg;
}


/* "driver,device" */
static void get_dev(const struct conf *conf, const char *key, char *mod,
		    size_t modsz, char *dev, size_t devsz)
{
	struct pl pl, m, d;

	if (conf_get(conf, key, &pl))
		return;

	if (re_regex(pl.p, pl.l, "[^,]+,[~]*", &m, &d)) {
		(void)pl_strcpy(&pl, mod, modsz);
		dev[0] = '\0';
		return;
	}
	(void)pl_strcpy(&m, mod, modsz);
	(void)pl_strcpy(&d, dev, devsz);
}


/* "min-max" [ms]; a malformed or inverted range is ignored */
static void get_range(const struct conf *conf, const char *key,
		      uint32_t *min, uint32_t *max)
{
	struct pl pl, a, b;

	if (conf_get(conf, key, &pl))
		return;
	if (re_regex(pl.p, pl.l, "[0-9]+-[0-9]+", &a, &b))
		return;

	uint32_t lo = pl_u32(&a), hi = pl_u32(&b);
	if (lo > hi || hi == 0)
		return;
	*min = lo;
	*max = hi;
}


/**
 * Read the media keys of the configuration (core thread)
 *
 * @return 0 or EINVAL
 */
int audio_conf_apply(const struct conf *conf)
{
	uint32_t v;
	bool b;

	if (!conf)
		return EINVAL;

	get_dev(conf, "audio_player", cfg.play_mod, sizeof(cfg.play_mod),
		cfg.play_dev, sizeof(cfg.play_dev));
	get_dev(conf, "audio_source", cfg.src_mod, sizeof(cfg.src_mod),
		cfg.src_dev, sizeof(cfg.src_dev));
	get_dev(conf, "audio_alert", cfg.alert_mod, sizeof(cfg.alert_mod),
		cfg.alert_dev, sizeof(cfg.alert_dev));
	get_range(conf, "audio_buffer", &cfg.buf_min_ms, &cfg.buf_max_ms);
	get_range(conf, "audio_jitter_buffer_ms", &cfg.jbuf_min_ms,
		  &cfg.jbuf_max_ms);
	(void)conf_get_str(conf, "audio_jitter_buffer_type", cfg.jbuf_type,
			   sizeof(cfg.jbuf_type));
	if (0 == conf_get_u32(conf, "audio_tx_prime", &v) && v >= 1 &&
	    v <= 10)
		cfg.tx_prime = v;
	if (0 == conf_get_bool(conf, "rtp_stats", &b))
		cfg.rtp_stats = b;
	if (0 == conf_get_u32(conf, "rtp_timeout", &v))
		cfg.rtp_timeout = v;
	if (0 == conf_get_u32(conf, "audio_srate", &v) && v >= 8000 &&
	    v <= 48000)
		cfg.srate = v;
	if (0 == conf_get_u32(conf, "audio_channels", &v) && v >= 1 &&
	    v <= 2)
		cfg.ch = (uint8_t)v;
	if (0 == conf_get_u32(conf, "audio_ptime", &v) && v >= 10 &&
	    v <= 60 && v % 10 == 0)
		cfg.ptime = v;

	return 0;
}


/* The configuration the codec and driver modules read when the module list
   loads them (core thread) */
static const struct conf *media_conf;


/**
 * Take the media configuration and start the tone players (core thread).
 * Codecs and drivers are modules: the configuration's "module" lines load
 * them afterwards (see audio_mods.cpp).
 *
 * @param conf Configuration, or NULL for the defaults
 *
 * @return 0 if success, otherwise the first error
 */
int audio_media_init(const struct conf *conf)
{
	int err = 0;

	media_conf = conf;
	if (conf)
		err = audio_conf_apply(conf);
	if (!err)
		err = play_init();

	return err;
}


/**
 * The configuration handed to audio_media_init(), or NULL
 */
const struct conf *audio_media_conf(void)
{
	return media_conf;
}


void audio_media_close(void)
{
	audrv_worker_close();
	play_close();
	media_conf = NULL;
}
