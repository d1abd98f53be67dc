/**
 * @file core_int.h  The core's shared internals: start options, getters,
 * events and the quit
 *
 * Core thread only unless a function says otherwise.
 */
#pragma once

#include <re.h>
#include "core.h"


enum {
	CORE_DNS_MAX = 4,
	CORE_DEVNAME_MAX = 127,   /* longest audio device name [chars] */
	CORE_ERRTEXT_MAX = 127,   /* longest errno text in events [chars] */
};

/** The start options block, filled by core_parse_options() */
struct core_opts {
	char user_agent[128];
	char sip_listen[64];
	char net_interface[64];
	char transports[32];
	char dns[CORE_DNS_MAX][64];
	unsigned dnsc;
	char driver[32];
	char source[256];
	char player[256];
	char jb_type[16];
	char jb_ms[32];
	char buffer_ms[32];
	uint32_t tx_prime;
	uint32_t rtp_timeout;        /* [s] */
	uint32_t ring_timeout_ms;    /* [ms] unanswered incoming call ends */
	int32_t jb_min_ms;
	int32_t jb_max_ms;
	int32_t jb_start_ms;
	char ca_file[256];
	char log_level[16];
	char data_dir[512];
	char machine_id[64];
	char language[24];
	int32_t stats_interval;      /* [s] */
	int32_t opus_bitrate;        /* [bit/s] */
	int32_t opus_packet_loss;    /* [%] */
	int32_t opus_decoder_complexity;
	int32_t opus_dred_ms;        /* [ms] */
	bool opus_fec;
	bool opus_dtx;
	bool adaptive;
	bool dred;
	bool echo_cancel;
	bool noise_suppression;
	bool auto_gain;
};

/* Options (options.cpp); any thread, pure */
int  core_parse_options(struct core_opts *opts, const char *text,
			struct odict **op);
int  core_options_check_text(const struct core_opts *opts);
int  core_config_print(struct mbuf *mb, const struct core_opts *opts);
bool core_language_valid(const char *lang);
int  core_log_level_parse(const char *word);
int  core_noise_level(const char *setting, bool headset);
bool core_dred_allowed(const struct core_opts *opts);

/* Getters (core.cpp) */
const struct core_opts *core_opts_get(void);
const struct odict *core_options(void);
const char *core_data_dir(void);
const char *core_ca_file(void);
const char *core_machine_id(void);
const char *core_language(void);
int  core_set_language(const char *lang);
bool core_quitting(void);
void core_begin_quit(void);
void core_apply_jitter_buffer(void);
void core_apply_noise_reduction(void);
void core_use_modules(void);

/* Events (event.cpp) */
int  core_event_new(struct odict **evp, const char *name);
void core_event_emit(struct odict *ev);
void core_result_emit(int64_t id, int err, const char *code,
		      const struct odict *result);
void core_log_handler(uint32_t level, const char *msg);
const char *core_level_word(uint32_t level);

/* Any thread: hands one event text to the application's callback */
void core_event_deliver(const char *json);

/* Tests only, while the core thread does not run: set the callback */
void core_event_handler_set(core_event_h *eh, void *arg);

/* Subscribers of a line (core.cpp): the line's public contact address
 * changed since the cache saw it; the cache takes each new address */
struct ua;
bool core_contact_addr_changed(const struct ua *ua, struct sa *cache);
