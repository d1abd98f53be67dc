/**
 * @file core.cpp  The core's entry points, thread, start order and quit
 *
 * core_start() parses the start options, starts the core thread and waits
 * until it reports ready or failed. The core thread runs the libre loop:
 * every module, timer, command and event lives there. Other threads reach
 * it only through the message queue (core_send(), core_stop()).
 */
#include <malloc.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string.h>
#include <system_error>
#include <thread>
#include "baresip.h"
#include "audio/audio.h"
#include "neteq/rxengine.h"
#include "calls/echoloop.h"
#include "echo/echo.h"
#include "quality/quality.h"
#include "accounts/account.h"
#include "calls/callctl.h"
#include "callevents/evbridge.h"
#include "callxfer/callxfer.h"
#include "runtime/cmd.h"
#include "runtime/json.h"
#include "runtime/logfile.h"
#include "runtime/modules.h"
#include "runtime/settings.h"
#include "runtime/store.h"
#include "core_int.h"
#include "callrec/callrec.h"
#include "sms/sms.h"
#include "audiodev/audiodev.h"
#include "sip/sub.h"
#include "accounts/failover.h"
#include "iam/iam.h"
#include "prov/prov.h"
#include "accounts/push.h"
#include "accounts/display.h"
#include "memo/memo.h"
#include "probe/probe.h"
#include "calllog/calllog.h"
#include "contacts/contacts.h"
#include "chat/chat.h"
#include "calls/callerid.h"
#include "spam/spam.h"
#include "places/places.h"
#include "notices/notices.h"
#include "cell/cell.h"
#include "feedback/feedback.h"
#include "share/share.h"
#include "vmstore/vmstore.h"
#include "voicemail/voicemail.h"
#include "dnd/dnd.h"
#include "forward/forward.h"
#include "conf/conf.h"
#include "diag/diag.h"
#include "dialog/dialog.h"
#include "keys/keys.h"
#include "agent/agent.h"


#define CORE_VERSION "0.1.92"

enum {
	CORE_API = 0,
	QUIT_TIMEOUT = 3000,     /* [ms] */
	CONF_INITIAL = 1024,     /* [bytes] */
};

/* Message queue ids */
enum {
	MQ_COMMAND = 1,   /* a command text (the entry owns a copy) */
	MQ_QUIT = 2,      /* begin the quit */
	MQ_DRAIN = 3,     /* end of the queue at close: stop the loop */
};


/* Shared between the application's threads and the core thread; guarded
   by mtx. The callback is set before the thread starts and cleared after
   it is joined. */
static struct {
	std::mutex mtx;
	std::condition_variable cv;
	bool answered;        /* the core thread reported ready or failed */
	bool running;         /* the loop serves commands */
	bool starting;        /* inside core_start() */
	int start_err;
	struct mqueue *mq;
	std::thread thr;
	std::thread::id tid;
	core_event_h *eh;
	void *arg;
} ctl;

/* Core thread only (filled by core_start() before the thread exists) */
static struct {
	struct core_opts opts;
	struct odict *options;
	struct log logh;
	struct tmr tmr_quit;
	struct tmr tmr_stats;
	struct SettingsWatch callrec_watch;
	struct mbuf *conf;
	char language[24];
	bool quitting;
	bool ua_exited;
	bool messaging_closed;
} core;


/*
 * The core's modules. They start in this order (log file and settings
 * first, so every other module can log and read settings) and close in
 * their own fixed order (display first, log file last). A module that is
 * not built yet keeps its row with no functions and is skipped.
 */
static struct core_module mods[] = {
	{"log file",                    logfile_init, logfile_close, 34, false},
	{"settings",                    settings_init, settings_close, 33, false},
	{"audio device selection",      audio_select_init, audio_select_close, 32, false},
	{"local conference",            conference_init, conference_close, 31, false},
	{"audio setup assistant",       audiosetup_init, audiosetup_close, 30, false},
	{"contacts",                    contacts_init, contacts_close, 29, false},
	{"team chat",                   chat_init, chat_close, 21, false},
	{"photo share links",           share_init, share_close, 22, false},
	{"cell-phone and redirect",     cell_init, cell_close, 23, false},
	{"provider notices",            notices_init, notices_close, 24, false},
	{"server call history",         calllog_init, calllog_close, 25, false},
	{"agent status",                agent_init, agent_close, 26, false},
	{"identity sign-in",            iam_init, iam_close, 28, false},
	{"text messages",               sms_init, sms_close, 27, false},
	{"provisioning",                prov_init, prov_close, 20, false},
	{"diagnostic report bundles",   diag_report_init, diag_report_close, 19, false},
	{"network diagnostics",         diag_init, diag_close, 18, false},
	{"message waiting",             voicemail_init, voicemail_close, 16, false},
	{"push",                        push_init, push_close, 17, false},
	{"visual voicemail",            vmstore_init, vmstore_close, 15, false},
	{"call forwarding",             forward_init, forward_close, 14, false},
	{"busy lamps",                  dialog_init, dialog_close, 13, false},
	{"caller-id choice",            callerid_init, callerid_close, 12, false},
	{"transfer and redirect",       callxfer_init, callxfer_close, 11, false},
	{"do-not-disturb",              dnd_init, dnd_close, 10, false},
	{"programmable keys",           keys_init, keys_close, 9, false},
	{"device watcher",              devwatch_init, devwatch_close, 8, false},
	{"feedback",                    feedback_init, feedback_close, 7, false},
	{"server failover",             failover_init, failover_close, 6, false},
	{"remote display",              display_init, display_close, 1, false},
	{"voice clips",                 memo_init, memo_close, 5, false},
	{"spam list",                   spam_init, spam_close, 4, false},
	{"place labels",                places_init, places_close, 3, false},
	{"delay probe",                 probe_init, probe_close, 2, false},
};


/** Hand the core's module table to the registry (the start does it) */
/* The cloud modules that follow provisioning, in the order a new
 * configuration, a change of endpoint and an activation reach them */
static const struct prov_cloud_hooks cloud_hooks[] = {
	{contacts_apply_config, contacts_reset, NULL},
	{chat_apply_config, chat_reset, NULL},
	{calllog_apply_config, calllog_reset, NULL},
	{notices_apply_config, NULL, NULL},
	{agent_apply_config, agent_reset, NULL},
	{NULL, NULL, spam_resync},
	{NULL, NULL, places_resync},
};


void core_use_modules(void)
{
	core_modules_use(mods, ARRAY_SIZE(mods));
}


void core_event_deliver(const char *json)
{
	core_event_h *eh = ctl.eh;

	if (eh && json)
		eh(json, ctl.arg);
}


void core_event_handler_set(core_event_h *eh, void *arg)
{
	std::lock_guard<std::mutex> lock(ctl.mtx);

	if (ctl.thr.joinable())
		return;

	ctl.eh = eh;
	ctl.arg = arg;
}


/*
 * Getters for the modules
 */

const struct core_opts *core_opts_get(void)
{
	return &core.opts;
}


const struct odict *core_options(void)
{
	return core.options;
}


const char *core_data_dir(void)
{
	return core.opts.data_dir;
}


const char *core_ca_file(void)
{
	return core.opts.ca_file;
}


const char *core_machine_id(void)
{
	return core.opts.machine_id;
}


const char *core_language(void)
{
	return core.language;
}


/**
 * Replace the service language
 *
 * @param lang  Language tag ("fr", "en-CA")
 *
 * @return 0 if success, EINVAL for an invalid tag
 */
int core_set_language(const char *lang)
{
	if (!core_language_valid(lang))
		return EINVAL;

	str_ncpy(core.language, lang, sizeof(core.language));
	return 0;
}


bool core_quitting(void)
{
	return core.quitting;
}


/* The digits of a text as a number; 0 when it holds anything else */
static uint32_t digits(const char *p, size_t n)
{
	uint32_t v = 0;
	size_t i;

	if (!n)
		return 0;

	for (i = 0; i < n; i++) {
		if (p[i] < '0' || p[i] > '9')
			return 0;
		v = v * 10 + (uint32_t)(p[i] - '0');
	}

	return v;
}


/**
 * Set the jitter-buffer delay of the next call from the start option and
 * the setting "audio.jitter_buffer_ms"
 */
void core_apply_jitter_buffer(void)
{
	struct config *cfg = conf_config();
	const char *range = core.opts.jb_ms;
	const char *dash = strchr(range, '-');
	const char *s;
	uint32_t value;

	if (!cfg)
		return;

	value = digits(range, dash ? (size_t)(dash - range) : strlen(range));

	s = settings_get_str("audio.jitter_buffer_ms");
	if (s && strcmp(s, "auto")) {
		uint32_t d = digits(s, strlen(s));

		if (d && d <= cfg->audio.jbuf_del.max)
			value = d;
	}

	if (value != cfg->audio.jbuf_del.min)
		info("core: jitter buffer %u ms from the next call\n", value);

	cfg->audio.jbuf_del.min = value;
	/* the media path copies its configuration into each new call */
	audio_config()->jbuf_min_ms = value;
}


/**
 * Apply the noise-reduction level and automatic gain from the settings
 */
void core_apply_noise_reduction(void)
{
	const struct odict_entry *agc = settings_get("audio.auto_gain");
	const bool gain = agc && agc->type == ODICT_BOOL ?
		agc->u.boolean : true;
	const char *nr = settings_get_str("audio.noise_reduction");
	int level;

	/* only "auto" depends on the microphone: read the endpoints then */
	level = core_noise_level(nr, (!nr || !strcmp(nr, "auto")) &&
				 audio_input_is_headset());

	debug("core: noise reduction %d, automatic gain %s\n", level,
	      gain ? "on" : "off");
	echo_set_levels(level, gain);
}


/*
 * Quit
 */

static void quit_timeout(void *arg)
{
	(void)arg;

	warning("core: user agents did not stop in time\n");
	ua_stop_all(true);
	re_cancel();
}


static void ua_exit_handler(void *arg)
{
	(void)arg;

	core.ua_exited = true;
	if (core.messaging_closed)
		re_cancel();
}


static void messaging_closed(void)
{
	core.messaging_closed = true;
	if (core.ua_exited)
		re_cancel();
}


/**
 * Begin the orderly quit: user agents unregister, messaging closes, then
 * the loop ends (at the latest after 3000 ms). Commands that arrive from
 * now on are dropped unanswered.
 */
void core_begin_quit(void)
{
	if (core.quitting)
		return;

	core.quitting = true;
	info("core: quitting\n");

	tmr_cancel(&core.tmr_stats);
	tmr_start(&core.tmr_quit, QUIT_TIMEOUT, quit_timeout, NULL);

	core.ua_exited = false;
	core.messaging_closed = false;

	/* the messaging sockets close first; with none open, messaging
	   counts as closed at once */
	sms_shutdown(messaging_closed);

	ua_stop_all(false);
}


static void mqueue_handler(int id, void *data, void *arg)
{
	(void)arg;

	switch (id) {

	case MQ_COMMAND:
		if (!core.quitting)
			cmd_dispatch((const char *)data);
		break;

	case MQ_QUIT:
		core_begin_quit();
		break;

	case MQ_DRAIN:
		re_cancel();
		break;

	default:
		break;
	}

	mem_deref(data);
}


static void emit_ready(void)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "core.ready"))
		return;

	err  = odict_entry_add(ev, "version", ODICT_STRING, CORE_VERSION);
	err |= odict_entry_add(ev, "api", ODICT_INT, (int64_t)CORE_API);
	err |= odict_entry_add(ev, "baresip", ODICT_STRING,
			       baresip_version());
	err |= odict_entry_add(ev, "audio_driver", ODICT_STRING,
			       core.opts.driver);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static void emit_failed(int err)
{
	char msg[CORE_ERRTEXT_MAX + 1];
	struct odict *ev = NULL;

	(void)re_snprintf(msg, sizeof(msg), "%m", err);

	if (core_event_new(&ev, "core.failed"))
		return;
	if (odict_entry_add(ev, "message", ODICT_STRING, msg))
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static void answer(int err, bool running, struct mqueue *mq)
{
	std::lock_guard<std::mutex> lock(ctl.mtx);

	ctl.start_err = err;
	ctl.answered = true;
	ctl.running = running;
	ctl.mq = mq;
	ctl.cv.notify_all();
}


/* Frees the command copies still queued when the loop ended */
static void drain(struct mqueue *mq)
{
	if (!mq)
		return;

	core.quitting = true;
	if (0 == mqueue_push(mq, MQ_DRAIN, NULL))
		(void)re_main(NULL);
}


/* Media-path log lines join the library's log (any thread) */
static void media_log(int level, const char *text)
{
	loglv((enum log_level)level, "%s", text);
}


/* "call.stats" every stats_interval seconds */
static void stats_timer(void *arg)
{
	(void)arg;

	call_stats_all();
	if (!core.quitting && core.opts.stats_interval > 0)
		tmr_start(&core.tmr_stats, core.opts.stats_interval * 1000,
			  stats_timer, NULL);
}


static void core_thread(void)
{
	struct mqueue *mq = NULL;
	bool answered = false;
	bool lib = false;
	bool media = false;
	int level, err;

	err = libre_init();
	if (err) {
		log_unregister_handler(&core.logh);
		answer(err, false, NULL);
		return;
	}

	/* the log handler was registered by core_start() */
	level = core_log_level_parse(core.opts.log_level);
	log_level_set((enum log_level)(level < 0 ? LEVEL_INFO : level));

	core.quitting = false;
	str_ncpy(core.language, core.opts.language, sizeof(core.language));
	tmr_init(&core.tmr_quit);
	tmr_init(&core.tmr_stats);

	core.conf = mbuf_alloc(CONF_INITIAL);
	if (!core.conf) {
		err = ENOMEM;
		goto out;
	}
	err = core_config_print(core.conf, &core.opts);
	if (err)
		goto out;
	err = conf_configure_buf(core.conf->buf, core.conf->end);
	if (err)
		goto out;

	core_apply_jitter_buffer();

	/* name look-ups of the diagnostics get their worker threads here
	   once that module exists */

	err = baresip_init(conf_config());
	if (err)
		goto out;
	lib = true;

	err = ua_init(core.opts.user_agent, true, true, true);
	if (err)
		goto out;
	uag_set_exit_handler(ua_exit_handler, NULL);

	/* the media path reads its keys before the module list loads the
	   codecs and drivers */
	audio_set_log_handler(media_log);
	err = audio_media_init(conf_cur());
	if (err)
		goto out;
	media = true;

	err = conf_modules();
	if (err)
		goto out;

	err = echoloop_init();
	if (err)
		goto out;

	err = account_state_init();
	if (err)
		goto out;

	err = bridge_init();
	if (err)
		goto out;

	store_set_dir(core.opts.data_dir);
	/* a file found damaged at start is told after "core.ready" */
	store_set_ready(false);
	account_cmd_register();
	callctl_cmd_register();
	callxfer_cmd_register();
	(void)account_init();

	core_use_modules();
	prov_cloud_detach_all();
	for (const struct prov_cloud_hooks &h : cloud_hooks)
		(void)prov_cloud_attach(&h);
	err = core_modules_init();
	if (err)
		goto out;

	err = mqueue_alloc(&mq, mqueue_handler, NULL);
	if (err)
		goto out;

	echo_enable(core.opts.echo_cancel, core.opts.noise_suppression,
		    core.opts.auto_gain);
	if (!str_casecmp(core.opts.jb_type, "neteq"))
		rxengine_enable(core.opts.jb_min_ms, core.opts.jb_max_ms,
				core.opts.jb_start_ms,
				core.opts.opus_decoder_complexity);
	core_apply_noise_reduction();
	(void)quality_init(core.opts.adaptive, core_dred_allowed(&core.opts),
			   (uint32_t)core.opts.opus_bitrate);
	err = callrec_init();
	if (err)
		goto out;
	settings_watch(&core.callrec_watch, callrec_settings_changed);
	if (core.opts.stats_interval > 0)
		tmr_start(&core.tmr_stats, core.opts.stats_interval * 1000,
			  stats_timer, NULL);
	sip_trace_update();

	answer(0, true, mq);
	answered = true;

	emit_ready();
	store_set_ready(true);
	info("core: ready (%s)\n", core.opts.driver);

	err = re_main(NULL);

 out:
	if (!answered) {
		emit_failed(err ? err : EINVAL);
		answer(err ? err : EINVAL, false, NULL);
	}

	{
		std::lock_guard<std::mutex> lock(ctl.mtx);
		ctl.running = false;
		ctl.mq = NULL;
	}

	tmr_cancel(&core.tmr_quit);
	tmr_cancel(&core.tmr_stats);
	drain(mq);
	mq = (struct mqueue *)mem_deref(mq);

	/* what a full disk held back is written now, or said lost */
	store_quit();
	core_modules_close();
	prov_cloud_detach_all();
	rxengine_disable();
	quality_close();
	echo_disable();
	callctl_close();
	cmd_close();
	endtone_close();
	account_state_close();
	bridge_close();
	core.options = (struct odict *)mem_deref(core.options);
	account_close();
	ua_close();
	settings_unwatch(&core.callrec_watch);
	callrec_close();
	echoloop_close();
	module_app_unload();
	conf_close();
	if (lib)
		baresip_close();
	mod_close();
	if (media)
		audio_media_close();
	audio_set_log_handler(NULL);
	log_unregister_handler(&core.logh);
	core.conf = (struct mbuf *)mem_deref(core.conf);
	store_set_dir(NULL);
	libre_close();

	{
		struct memstat mst;

		if (0 == mem_get_stat(&mst) && mst.blocks_cur)
			re_fprintf(stderr, "orkiv: MEMORY LEAK: %zu blocks, "
				   "%zu bytes\n", mst.blocks_cur,
				   mst.bytes_cur);
	}
}


/*
 * Entry points
 */

/* Small blocks the core frees go back to the allocator's ordinary bins at
   once instead of its fast lists: with a large book those lists held
   hundreds of thousands of freed blocks, and the next free of a large
   block (a reply's buffer) merged them all in one go, stalling the core
   thread for over 100 ms. The per-thread caches keep small blocks cheap. */
static void no_fast_lists(void)
{
	(void)mallopt(M_MXFAST, 0);
}


int core_start(const char *options_json, core_event_h *eh, void *arg)
{
	int err;

	if (!eh)
		return EINVAL;

	{
		std::lock_guard<std::mutex> lock(ctl.mtx);

		if (ctl.answered || ctl.running || ctl.starting ||
		    ctl.thr.joinable())
			return EALREADY;

		ctl.starting = true;
		ctl.start_err = 0;
		ctl.eh = eh;
		ctl.arg = arg;
	}

	/* from here on the library's log lines reach the application as
	   "log" events, the option warnings included */
	core.logh.h = core_log_handler;
	log_enable_stdout(false);
	log_register_handler(&core.logh);

	no_fast_lists();

	err = core_parse_options(&core.opts, options_json, &core.options);
	if (!err)
		err = core_options_check_text(&core.opts);
	if (err)
		goto fail;

	try {
		std::lock_guard<std::mutex> lock(ctl.mtx);

		ctl.thr = std::thread(core_thread);
		ctl.tid = ctl.thr.get_id();
	}
	catch (const std::system_error &) {
		err = ENOMEM;
		goto fail;
	}

	{
		std::unique_lock<std::mutex> lock(ctl.mtx);

		ctl.cv.wait(lock, [] { return ctl.answered; });
		err = ctl.start_err;
	}

	if (err) {
		ctl.thr.join();

		std::lock_guard<std::mutex> lock(ctl.mtx);
		ctl.answered = false;
		ctl.starting = false;
		ctl.tid = std::thread::id();
		ctl.eh = NULL;
		ctl.arg = NULL;
		return err;
	}

	{
		std::lock_guard<std::mutex> lock(ctl.mtx);
		ctl.starting = false;
	}

	return 0;

 fail:
	log_unregister_handler(&core.logh);
	core.options = (struct odict *)mem_deref(core.options);

	std::lock_guard<std::mutex> lock(ctl.mtx);
	ctl.starting = false;
	ctl.eh = NULL;
	ctl.arg = NULL;

	return err;
}


int core_send(const char *json)
{
	char *copy = NULL;
	int err;

	if (!json || !json[0])
		return EINVAL;

	err = str_dup(&copy, json);
	if (err)
		return err;

	{
		std::lock_guard<std::mutex> lock(ctl.mtx);

		if (!ctl.running || !ctl.mq)
			err = ENODEV;
		else
			err = mqueue_push(ctl.mq, MQ_COMMAND, copy);
	}

	/* a failed push (EAGAIN: the queue is full) keeps the copy here */
	if (err)
		mem_deref(copy);

	return err;
}


void core_stop(void)
{
	bool join;

	for (;;) {
		std::unique_lock<std::mutex> lock(ctl.mtx);
		const bool self = std::this_thread::get_id() == ctl.tid;
		int err = 0;

		if (ctl.running && ctl.mq)
			err = mqueue_push(ctl.mq, MQ_QUIT, NULL);

		/* a full queue must not lose the quit: the core thread is
		   working through it, so try again shortly (the core thread
		   itself cannot wait for its own queue) */
		if (err == EAGAIN && !self) {
			lock.unlock();
			std::this_thread::sleep_for(
				std::chrono::milliseconds(1));
			continue;
		}

		/* called from the core thread (an event callback): the quit
		   is queued; the application joins later */
		if (self)
			return;

		join = ctl.answered && ctl.thr.joinable() && !ctl.starting;
		break;
	}

	if (!join)
		return;

	ctl.thr.join();

	std::lock_guard<std::mutex> lock(ctl.mtx);
	ctl.answered = false;
	ctl.tid = std::thread::id();
	ctl.eh = NULL;
	ctl.arg = NULL;
}


/**
 * Whether a line's public contact address changed: the address of its
 * first registered REGISTER client, as the registrar saw it, differs from
 * a cached address that was set. The cache takes every new address, so
 * the first one seen gives false.
 *
 * @param ua     The line
 * @param cache  Cached address (zeroed at first)
 *
 * @return true when it changed
 */
bool core_contact_addr_changed(const struct ua *ua, struct sa *cache)
{
	return ua_contact_addr_changed(ua, cache);
}
