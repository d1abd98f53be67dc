/**
 * @file baresip.h  Public interface of the SIP user agent and media library
 *
 * One umbrella header for everything the core calls. Each area keeps its own
 * section here and its own source file beside this header (conf.cpp,
 * log.cpp, bevent.cpp, net.cpp, ua.cpp, ...); new areas (accounts, calls,
 * audio, codecs) add a section and files of their own.
 *
 * Everything here runs on the thread that runs the libre loop (the core
 * thread), except the log printers, which any thread may call.
 */
#pragma once

#include <re.h>


/*
 * Life cycle
 */

struct config;

/** Version text of the library */
const char *baresip_version(void);

/* Core thread only */
int  baresip_init(struct config *cfg);
void baresip_close(void);


/*
 * Configuration
 */

/** A numeric range, both ends included */
struct range {
	uint32_t min;
	uint32_t max;
};

/** Jitter-buffer types of the receive path */
enum jbuf_type {
	JBUF_OFF = 0,   /**< no buffer (another engine takes the packets) */
	JBUF_FIXED,     /**< fixed delay */
	JBUF_ADAPTIVE,  /**< adaptive delay */
};

enum {
	CONF_DNS_MAX = 4,
	CONF_NAME_LEN = 64,
	CONF_DEV_LEN = 128,
	CONF_PATH_LEN = 256,
};

struct config_sip {
	char local[CONF_NAME_LEN];       /**< sip_listen: address[:port] */
	char transports[32];             /**< sip_transports: "udp,tcp,tls" */
	char cafile[CONF_PATH_LEN];      /**< sip_cafile */
	bool verify_server;              /**< sip_verify_server */
};

struct config_net {
	char ifname[CONF_NAME_LEN];      /**< net_interface */
	struct sa dnsv[CONF_DNS_MAX];    /**< dns_server lines */
	uint32_t dnsc;                   /**< number of dns_server lines */
};

struct config_call {
	uint32_t max_calls;              /**< call_max_calls */
	uint32_t ring_timeout_ms;        /**< call_ring_timeout_ms: an
					      unanswered incoming call ends */
	bool hold_other_calls;           /**< call_hold_other_calls */
};

struct config_audio {
	char play_mod[32];               /**< audio_player driver */
	char play_dev[CONF_DEV_LEN];     /**< audio_player device */
	char src_mod[32];                /**< audio_source driver */
	char src_dev[CONF_DEV_LEN];      /**< audio_source device */
	char alert_mod[32];              /**< audio_alert driver */
	char alert_dev[CONF_DEV_LEN];    /**< audio_alert device */
	char audio_path[CONF_PATH_LEN];  /**< audio_path */
	struct range buffer;             /**< audio_buffer [ms] */
	enum jbuf_type jbtype;           /**< audio_jitter_buffer_type */
	struct range jbuf_del;           /**< audio_jitter_buffer_ms [ms] */
	uint32_t tx_prime;               /**< audio_tx_prime [packets] */
};

struct config_avt {
	bool rtp_stats;                  /**< rtp_stats */
	uint32_t rtp_timeout;            /**< rtp_timeout [s] */
};

struct config_opus {
	char application[16];            /**< opus_application */
	bool stereo;                     /**< opus_stereo */
	bool sprop_stereo;               /**< opus_sprop_stereo */
	uint32_t bitrate;                /**< opus_bitrate [bit/s] */
	bool inbandfec;                  /**< opus_inbandfec */
	uint32_t packet_loss;            /**< opus_packet_loss [%] */
	bool dtx;                        /**< opus_dtx */
	uint32_t decoder_complexity;     /**< opus_decoder_complexity */
	uint32_t dred_duration;          /**< opus_dred_duration [10 ms] */
};

/** The parsed configuration; one instance, read with conf_config() */
struct config {
	struct config_sip sip;
	struct config_net net;
	struct config_call call;
	struct config_audio audio;
	struct config_avt avt;
	struct config_opus opus;
};

/* Core thread only */
int  conf_configure_buf(const uint8_t *buf, size_t sz);
struct config *conf_config(void);
struct conf *conf_cur(void);
int  conf_get(const char *name, struct pl *val);
int  conf_get_str(const char *name, char *str, size_t size);
int  conf_get_u32(const char *name, uint32_t *num);
int  conf_get_bool(const char *name, bool *val);
int  conf_modules(void);
void conf_close(void);


/*
 * Static modules
 *
 * Modules are linked into the library (libre's struct mod_export) and chosen
 * by the "module" lines of the configuration. A module that is not built
 * (yet) is skipped with an info line; conf_modules() does not fail for it.
 * libre's mod_close() closes the loaded ones.
 */

/* Core thread only */
int  mod_load_static(const char *name);
void module_app_unload(void);


/*
 * Log
 *
 * Levels 0 debug, 1 info, 2 warning, 3 error. Lines below the level are
 * dropped before any handler sees them. Printers take libre formats
 * ("%m", "%H", "%r", "%J", "%w") and by convention start with "comp: ".
 */

enum log_level {
	LEVEL_DEBUG = 0,
	LEVEL_INFO,
	LEVEL_WARN,
	LEVEL_ERROR,
};

/**
 * Log handler; runs on whichever thread logged
 *
 * @param level  Log level (0-3)
 * @param msg    The formatted line, NUL-terminated
 */
typedef void (log_h)(uint32_t level, const char *msg);

struct log {
	struct le le;  /**< list element, owned by the log */
	log_h *h;      /**< handler */
};

/* Core thread: registration and level. Any thread: the printers. */
void log_register_handler(struct log *logh);
void log_unregister_handler(struct log *logh);
void log_enable_stdout(bool enable);
void log_level_set(enum log_level level);
enum log_level log_level_get(void);
void vlog(enum log_level level, const char *fmt, va_list ap);
void loglv(enum log_level level, const char *fmt, ...);
void debug(const char *fmt, ...);
void info(const char *fmt, ...);
void warning(const char *fmt, ...);
void error_msg(const char *fmt, ...);


/*
 * Events of user agents and calls
 *
 * The numbers are part of the interface: the core matches on them.
 */

enum bevent_ev {
	BEVENT_REGISTERING = 0,
	BEVENT_REGISTER_OK = 1,
	BEVENT_REGISTER_FAIL = 2,
	BEVENT_UNREGISTERING = 3,
	BEVENT_MWI_NOTIFY = 6,
	BEVENT_SHUTDOWN = 8,
	BEVENT_CALL_INCOMING = 10,
	BEVENT_CALL_OUTGOING = 11,
	BEVENT_CALL_RINGING = 12,
	BEVENT_CALL_PROGRESS = 13,
	BEVENT_CALL_ESTABLISHED = 15,
	BEVENT_CALL_CLOSED = 16,
	BEVENT_CALL_TRANSFER = 17,
	BEVENT_CALL_TRANSFER_FAILED = 19,
	BEVENT_CALL_DTMF_START = 20,
	BEVENT_CALL_MENC = 24,
	BEVENT_AUDIO_ERROR = 27,
	BEVENT_CALL_HOLD = 30,
	BEVENT_CALL_RESUME = 31,
	BEVENT_SIPSESS_CONN = 36,
	BEVENT_CALL_REPLACED = 42,  /**< an INVITE with Replaces took over
				       the call's dialog; text: new peer */
	BEVENT_AUDIO_SRC_ERROR = 43, /**< the call's microphone failed;
					text: the reason */
	BEVENT_AUDIO_PLAY_ERROR = 44, /**< the call's speaker failed */
	BEVENT_AUDIO_SRC_BACK = 45,  /**< the failed microphone works again */
	BEVENT_AUDIO_PLAY_BACK = 46, /**< the failed speaker works again */
};

struct bevent;
struct ua;
struct call;

/**
 * Event handler
 *
 * @param ev     Event number
 * @param event  The event; valid only during the call
 * @param arg    Handler argument
 */
typedef void (bevent_h)(enum bevent_ev ev, struct bevent *event, void *arg);

/* Core thread only */
int  bevent_register(bevent_h *eh, void *arg);
void bevent_unregister(bevent_h *eh);
void bevent_stop(struct bevent *event);
struct ua *bevent_get_ua(const struct bevent *event);
struct call *bevent_get_call(const struct bevent *event);
const struct sip_msg *bevent_get_msg(const struct bevent *event);
const char *bevent_get_text(const struct bevent *event);
int  bevent_emit(enum bevent_ev ev, struct ua *ua, struct call *call,
		 const struct sip_msg *msg, const char *fmt, ...);


/*
 * Network: DNS client and local addresses
 */

/* Core thread only */
int  net_alloc(const struct config_net *cfg);
void net_close(void);
struct dnsc *net_dnsc(void);
int  net_use_nameserver(const struct sa *srvv, size_t srvc);
int  net_dns_refresh(void);


/*
 * Trusted certificate authorities
 *
 * Every TLS client given the same unchanged CA bundle shares one
 * certificate store: the bundle is parsed and held once, not once per
 * client (a system bundle costs about 0.7 MB each time).
 */

int  tls_trust_ca(struct tls *tls, const char *cafile);
void tls_trust_ca_flush(void);


/*
 * User agents
 *
 * ua_init() brings up the SIP stack with its transports; user agents
 * (accounts) and calls are built on top of it.
 */

/** Called once the last user agent is gone after ua_stop_all() */
typedef void (ua_exit_h)(void *arg);

/* Core thread only */
int  ua_init(const char *software, bool udp, bool tcp, bool tls);
void ua_close(void);
void uag_set_exit_handler(ua_exit_h *exith, void *arg);
void ua_stop_all(bool forced);
struct sip *uag_sip(void);
void uag_set_trace_handler(sip_trace_h *traceh);
int  uag_laddr(enum sip_transp tp, struct sa *laddr);
int  uag_reset_transp(bool reg, bool reinvite);
