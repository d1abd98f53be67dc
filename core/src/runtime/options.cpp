/**
 * @file options.cpp  Start options and the configuration text
 */
#include <string.h>
#include "baresip.h"
#include "json.h"
#include "core_int.h"


enum {
	OPT_HASH = 16,
	OPT_MAXDEPTH = 8,
	TX_PRIME_MAX = 10,
	RTP_TIMEOUT_MAX = 3600,   /* [s] */
	RING_TIMEOUT_DEFAULT = 180000,   /* [ms] */
	RING_TIMEOUT_MAX = 3600000,      /* [ms] */
};

#define CORE_USER_AGENT "Orvane Kiv/0.1.92"
#define CORE_DEFAULT_DRIVER "pulse"
#define MODULE_EXT ".so"


static void defaults(struct core_opts *o)
{
	memset(o, 0, sizeof(*o));

	str_ncpy(o->user_agent, CORE_USER_AGENT, sizeof(o->user_agent));
	str_ncpy(o->transports, "udp,tcp,tls", sizeof(o->transports));
	str_ncpy(o->driver, CORE_DEFAULT_DRIVER, sizeof(o->driver));
	str_ncpy(o->jb_type, "fixed", sizeof(o->jb_type));
	str_ncpy(o->jb_ms, "80-250", sizeof(o->jb_ms));
	str_ncpy(o->buffer_ms, "20-160", sizeof(o->buffer_ms));
	str_ncpy(o->log_level, "info", sizeof(o->log_level));
	o->tx_prime = 1;
	o->rtp_timeout = 30;
	o->ring_timeout_ms = RING_TIMEOUT_DEFAULT;
	o->opus_bitrate = 48000;
	o->opus_packet_loss = 10;
	o->opus_decoder_complexity = 7;
	o->opus_fec = true;
	o->adaptive = true;
	o->dred = true;
	o->echo_cancel = true;
	o->noise_suppression = true;
	o->auto_gain = true;
}


/* A text member, cut to the buffer; other types are ignored */
static void get_text(const struct odict *o, const char *key, char *buf,
		     size_t size)
{
	const char *s = odict_string(o, key);

	if (s)
		str_ncpy(buf, s, size);
}


static void get_bool(const struct odict *o, const char *key, bool *v)
{
	(void)odict_get_boolean(o, v, key);
}


/* A 32-bit integer member; other types and numbers out of range are
   ignored. Counts and rates must not be negative. */
static bool get_int(const struct odict *o, const char *key, int64_t lo,
		    int64_t hi, int64_t *v)
{
	const struct odict_entry *e = odict_lookup(o, key);

	if (!e || e->type != ODICT_INT || e->u.integer < lo ||
	    e->u.integer > hi)
		return false;

	*v = e->u.integer;
	return true;
}


static void get_i32(const struct odict *o, const char *key, int32_t *v,
		    bool nonneg)
{
	int64_t n;

	if (get_int(o, key, nonneg ? 0 : INT32_MIN, INT32_MAX, &n))
		*v = (int32_t)n;
}


static const struct odict *get_object(const struct odict *o,
				      const char *key)
{
	const struct odict_entry *e = odict_get_type(o, ODICT_OBJECT, key);

	return e ? e->u.odict : NULL;
}


static int get_dns(struct core_opts *opts, const struct odict *o)
{
	const struct odict_entry *e = odict_lookup(o, "dns_servers");
	struct le *le;

	if (!e)
		return 0;
	if (e->type != ODICT_ARRAY)
		return EINVAL;

	for (le = e->u.odict->lst.head; le; le = le->next) {
		const struct odict_entry *s =
			(const struct odict_entry *)le->data;
		struct sa sa;

		if (s->type != ODICT_STRING)
			return EINVAL;
		if (opts->dnsc >= CORE_DNS_MAX)
			return E2BIG;

		if (sa_decode(&sa, s->u.str, strlen(s->u.str)) &&
		    sa_set_str(&sa, s->u.str, 53))
			return EINVAL;

		(void)re_snprintf(opts->dns[opts->dnsc],
				  sizeof(opts->dns[0]), "%J", &sa);
		++opts->dnsc;
	}

	return 0;
}


static int read_audio(struct core_opts *opts, const struct odict *audio)
{
	const struct odict *opus, *jb;
	int64_t n;

	get_text(audio, "driver", opts->driver, sizeof(opts->driver));
	get_text(audio, "source", opts->source, sizeof(opts->source));
	get_text(audio, "player", opts->player, sizeof(opts->player));

	if (strlen(opts->source) > CORE_DEVNAME_MAX ||
	    strlen(opts->player) > CORE_DEVNAME_MAX) {
		warning("orkiv: audio source or player name longer than %zu "
			"characters\n", (size_t)CORE_DEVNAME_MAX);
		return EINVAL;
	}

	opus = get_object(audio, "opus");
	if (opus) {
		get_i32(opus, "bitrate", &opts->opus_bitrate, true);
		get_i32(opus, "packet_loss", &opts->opus_packet_loss, true);
		get_bool(opus, "fec", &opts->opus_fec);
		get_bool(opus, "dtx", &opts->opus_dtx);
		get_i32(opus, "decoder_complexity",
			&opts->opus_decoder_complexity, true);
		get_i32(opus, "dred_ms", &opts->opus_dred_ms, true);
		get_bool(opus, "dred", &opts->dred);
	}

	get_text(audio, "buffer_ms", opts->buffer_ms,
		 sizeof(opts->buffer_ms));
	if (get_int(audio, "tx_prime", 1, TX_PRIME_MAX, &n))
		opts->tx_prime = (uint32_t)n;
	if (get_int(audio, "rtp_timeout", 0, RTP_TIMEOUT_MAX, &n))
		opts->rtp_timeout = (uint32_t)n;

	if (!str_casecmp(opts->driver, "aufile")) {
		opts->echo_cancel = false;
		opts->noise_suppression = false;
		opts->auto_gain = false;
	}
	get_bool(audio, "echo_cancel", &opts->echo_cancel);
	get_bool(audio, "noise_suppression", &opts->noise_suppression);
	get_bool(audio, "auto_gain", &opts->auto_gain);

	jb = get_object(audio, "jitter_buffer");
	if (jb) {
		get_text(jb, "type", opts->jb_type, sizeof(opts->jb_type));
		get_text(jb, "ms", opts->jb_ms, sizeof(opts->jb_ms));
		get_i32(jb, "min_ms", &opts->jb_min_ms, false);
		get_i32(jb, "max_ms", &opts->jb_max_ms, false);
		get_i32(jb, "start_ms", &opts->jb_start_ms, false);
	}

	return 0;
}


/**
 * Parse the start options text into the options block
 *
 * @param opts  Options block, filled with defaults first
 * @param text  JSON object text; NULL or empty for all defaults
 * @param op    Returned object (kept by the caller for the modules)
 *
 * @return 0 if success, otherwise errorcode
 */
int core_parse_options(struct core_opts *opts, const char *text,
		       struct odict **op)
{
	const struct odict *audio;
	struct odict *o = NULL;
	int err;

	if (!opts || !op)
		return EINVAL;

	defaults(opts);

	if (!str_isset(text))
		err = odict_alloc(&o, OPT_HASH);
	else
		err = json_decode_object(&o, text, strlen(text), OPT_HASH,
					 OPT_MAXDEPTH);
	if (err)
		return err;

	get_text(o, "data_dir", opts->data_dir, sizeof(opts->data_dir));
	get_text(o, "machine_id", opts->machine_id, sizeof(opts->machine_id));
	get_text(o, "language", opts->language, sizeof(opts->language));
	if (!core_language_valid(opts->language))
		opts->language[0] = '\0';
	get_text(o, "user_agent", opts->user_agent, sizeof(opts->user_agent));
	get_text(o, "sip_listen", opts->sip_listen, sizeof(opts->sip_listen));
	get_text(o, "net_interface", opts->net_interface,
		 sizeof(opts->net_interface));
	get_text(o, "transports", opts->transports, sizeof(opts->transports));

	err = get_dns(opts, o);
	if (err)
		goto out;

	get_text(o, "ca_file", opts->ca_file, sizeof(opts->ca_file));
	get_text(o, "log_level", opts->log_level, sizeof(opts->log_level));
	get_bool(o, "adaptive", &opts->adaptive);
	get_i32(o, "stats_interval", &opts->stats_interval, true);
	{
		/* test seam: tests shorten the three-minute limit */
		int64_t n;
		if (get_int(o, "ring_timeout_ms", 1, RING_TIMEOUT_MAX, &n))
			opts->ring_timeout_ms = (uint32_t)n;
	}

	audio = get_object(o, "audio");
	if (audio) {
		err = read_audio(opts, audio);
		if (err)
			goto out;
	}

 out:
	if (err)
		mem_deref(o);
	else
		*op = o;

	return err;
}


static bool has_crlf(const char *s)
{
	return strchr(s, '\r') || strchr(s, '\n');
}


/**
 * Refuse CR or LF in the texts that reach the configuration text
 *
 * @param opts  Options block
 *
 * @return 0 if clean, EINVAL otherwise
 */
int core_options_check_text(const struct core_opts *opts)
{
	const char *texts[] = {
		opts->user_agent, opts->sip_listen, opts->net_interface,
		opts->transports, opts->driver, opts->source, opts->player,
		opts->jb_type, opts->jb_ms, opts->buffer_ms, opts->ca_file,
		opts->data_dir,
	};
	size_t i;

	for (i = 0; i < ARRAY_SIZE(texts); i++) {
		if (has_crlf(texts[i]))
			return EINVAL;
	}

	return 0;
}


/**
 * Print the configuration text of the SIP/media library
 *
 * @param mb    Buffer to print into
 * @param opts  Options block
 *
 * @return 0 if success, otherwise errorcode
 */
int core_config_print(struct mbuf *mb, const struct core_opts *opts)
{
	static const char *const modules[] = {
		"opus", "g711", "auconv", "auresamp", "aufile", "stun", "turn",
		"ice", "srtp", "dtls_srtp", "mixminus", "ausine", "mwi",
	};
	const char *drv = opts->driver;
	const bool neteq = !str_casecmp(opts->jb_type, "neteq");
	unsigned i;
	int err = 0;

	if (!mb || !opts)
		return EINVAL;

	if (str_isset(opts->sip_listen))
		err |= mbuf_printf(mb, "sip_listen %s\n", opts->sip_listen);
	err |= mbuf_printf(mb, "sip_transports %s\n", opts->transports);
	if (str_isset(opts->net_interface))
		err |= mbuf_printf(mb, "net_interface %s\n",
				   opts->net_interface);
	for (i = 0; i < opts->dnsc; i++)
		err |= mbuf_printf(mb, "dns_server %s\n", opts->dns[i]);
	if (str_isset(opts->ca_file))
		err |= mbuf_printf(mb, "sip_cafile %s\n", opts->ca_file);
	err |= mbuf_printf(mb, "sip_verify_server yes\n");
	err |= mbuf_printf(mb, "call_max_calls 8\n");
	err |= mbuf_printf(mb, "call_ring_timeout_ms %u\n",
			   opts->ring_timeout_ms);
	err |= mbuf_printf(mb, "call_hold_other_calls yes\n");
	err |= mbuf_printf(mb, "audio_player %s,%s\n", drv, opts->player);
	err |= mbuf_printf(mb, "audio_source %s,%s\n", drv, opts->source);
	err |= mbuf_printf(mb, "audio_alert %s,%s\n", drv, opts->player);
	err |= mbuf_printf(mb, "audio_path /nonexistent\n");
	err |= mbuf_printf(mb, "audio_jitter_buffer_type %s\n",
			   neteq ? "off" : opts->jb_type);
	err |= mbuf_printf(mb, "audio_jitter_buffer_ms %s\n", opts->jb_ms);
	err |= mbuf_printf(mb, "audio_buffer %s\n", opts->buffer_ms);
	err |= mbuf_printf(mb, "audio_tx_prime %u\n", opts->tx_prime);
	err |= mbuf_printf(mb, "rtp_stats yes\n");
	err |= mbuf_printf(mb, "rtp_timeout %u\n", opts->rtp_timeout);
	err |= mbuf_printf(mb, "opus_application voip\n");
	err |= mbuf_printf(mb, "opus_stereo no\n");
	err |= mbuf_printf(mb, "opus_sprop_stereo no\n");
	err |= mbuf_printf(mb, "opus_bitrate %u\n",
			   (unsigned)opts->opus_bitrate);
	err |= mbuf_printf(mb, "opus_inbandfec %s\n",
			   opts->opus_fec ? "yes" : "no");
	err |= mbuf_printf(mb, "opus_packet_loss %u\n",
			   (unsigned)opts->opus_packet_loss);
	err |= mbuf_printf(mb, "opus_dtx %s\n", opts->opus_dtx ? "yes" : "no");
	err |= mbuf_printf(mb, "opus_decoder_complexity %u\n",
			   (unsigned)opts->opus_decoder_complexity);
	err |= mbuf_printf(mb, "opus_dred_duration %u\n",
			   (unsigned)opts->opus_dred_ms / 10);
	for (i = 0; i < ARRAY_SIZE(modules); i++)
		err |= mbuf_printf(mb, "module %s%s\n", modules[i],
				   MODULE_EXT);
	if (str_casecmp(drv, "aufile") && str_casecmp(drv, "echoloop"))
		err |= mbuf_printf(mb, "module %s%s\n", drv, MODULE_EXT);

	return err ? ENOMEM : 0;
}


/**
 * Whether a text is a valid service language: 2 to 23 characters of ASCII
 * letters, digits and '-'
 */
bool core_language_valid(const char *lang)
{
	size_t n, i;

	if (!lang)
		return false;

	n = strlen(lang);
	if (n < 2 || n > 23)
		return false;

	for (i = 0; i < n; i++) {
		const char c = lang[i];

		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
		      (c >= '0' && c <= '9') || c == '-'))
			return false;
	}

	return true;
}


/**
 * A log level word as its number
 *
 * @param word  "debug", "info", "warn" or "error" (ignoring case)
 *
 * @return 0-3, or -1 for another word
 */
int core_log_level_parse(const char *word)
{
	if (!word)
		return -1;
	if (!str_casecmp(word, "debug"))
		return LEVEL_DEBUG;
	if (!str_casecmp(word, "info"))
		return LEVEL_INFO;
	if (!str_casecmp(word, "warn"))
		return LEVEL_WARN;
	if (!str_casecmp(word, "error"))
		return LEVEL_ERROR;

	return -1;
}


/**
 * The noise-reduction level of a setting text
 *
 * @param setting  "auto", "off", "strong", "max" or another text
 * @param headset  The microphone in use is a headset or Bluetooth one
 *
 * @return Level 0-3
 */
int core_noise_level(const char *setting, bool headset)
{
	if (!setting || !strcmp(setting, "auto"))
		return headset ? 1 : 2;
	if (!strcmp(setting, "off"))
		return 0;
	if (!strcmp(setting, "strong"))
		return 2;
	if (!strcmp(setting, "max"))
		return 3;

	return 1;
}


/**
 * Whether quality control may switch deep redundancy (DRED) on: allowed by
 * the options and the receive side is not the engine that conceals itself
 *
 * @param opts  Start options
 *
 * @return true when allowed
 */
bool core_dred_allowed(const struct core_opts *opts)
{
	return opts && opts->dred && str_casecmp(opts->jb_type, "neteq");
}
