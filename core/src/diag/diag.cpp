/**
 * @file diag.cpp  Network and call diagnostics: the module, its commands,
 *                 the running network jobs and the line states
 *
 * Each network test answers its command at once with a tag "t%llu" and
 * reports exactly one "diag.result" later (unless the module closed
 * first). The tag counter lives for the life of the process and is shared
 * with the test call.
 */
#include <string.h>
#include <map>
#include <string>
#include "baresip.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "accounts/account.h"
#include "sip/sip_ua.h"
#include <math.h>
#include "calls/mos.h"
#include "diag/diag_int.h"


/* Last registration outcome of an account */
struct LineState {
	bool registered;
	std::string last;
};

enum { MQ_DNS = 1, MQ_MIC = 2 };

static struct {
	bool active;
	struct list jobs;            /* struct diag_job */
	struct httpc *cli;
	struct mqueue *mq;
	struct CommandTable tbl;
} dg;

/* one counter for the life of the core */
static uint64_t tag_counter;

static std::map<std::string, LineState> *lines;


uint64_t diag_next_tag(void)
{
	return ++tag_counter;
}


/* An object or array member, NULL when missing or of another type */
const struct odict *diag_member(const struct odict *o, const char *key,
				enum odict_type type)
{
	const struct odict_entry *e = odict_get_type(o, type, key);

	return e ? e->u.odict : NULL;
}


struct httpc *diag_http(void)
{
	return dg.cli;
}


static void job_destructor(void *arg)
{
	struct diag_job *job = (struct diag_job *)arg;

	tmr_cancel(&job->tmr);
	list_unlink(&job->le);
	mem_deref(job->req);
	mem_deref(job->ct);
	mem_deref(job->stun);
	mem_deref(job->us);
}


/**
 * Start a network job: the next tag goes into the command's result
 *
 * @param jobp     Returned job, kept in the job list
 * @param test     Test name
 * @param resultp  The command's result {tag}
 *
 * @return 0 if success, otherwise errorcode
 */
int diag_job_new(struct diag_job **jobp, const char *test,
		 struct odict **resultp)
{
	struct diag_job *job;
	int err;

	job = (struct diag_job *)mem_zalloc(sizeof(*job), job_destructor);
	if (!job)
		return ENOMEM;

	job->id = diag_next_tag();
	(void)re_snprintf(job->tag, sizeof(job->tag), "t%llu",
			  (unsigned long long)job->id);
	job->test = test;
	job->start = tmr_jiffies();

	err = odict_alloc(resultp, 2);
	if (!err)
		err = odict_entry_add(*resultp, "tag", ODICT_STRING, job->tag);
	if (err) {
		*resultp = (struct odict *)mem_deref(*resultp);
		mem_deref(job);
		return err;
	}

	list_append(&dg.jobs, &job->le, job);
	*jobp = job;
	return 0;
}


struct diag_job *diag_job_find(uint64_t id)
{
	for (struct le *le = dg.jobs.head; le; le = le->next) {
		struct diag_job *job = (struct diag_job *)le->data;

		if (job->id == id)
			return job->cancelled ? NULL : job;
	}

	return NULL;
}


int diag_result_new(struct odict **evp, const struct diag_job *job, bool ok)
{
	int err = core_event_new(evp, "diag.result");

	if (err)
		return err;

	err  = odict_entry_add(*evp, "test", ODICT_STRING, job->test);
	err |= odict_entry_add(*evp, "tag", ODICT_STRING, job->tag);
	err |= odict_entry_add(*evp, "ok", ODICT_BOOL, ok);
	if (err)
		*evp = (struct odict *)mem_deref(*evp);

	return err;
}


int diag_add_ms(struct odict *ev, const struct diag_job *job)
{
	return odict_entry_add(ev, "ms", ODICT_INT,
			       (int64_t)(tmr_jiffies() - job->start));
}


static void free_later(void *arg)
{
	mem_deref(arg);
}


/* Emit the job's outcome (when it could be built) and free the job */
void diag_result_emit(struct diag_job *job, struct odict *ev)
{
	if (ev)
		core_event_emit(ev);

	if (job->defer) {
		job->cancelled = true;
		tmr_start(&job->tmr, 0, free_later, job);
		return;
	}

	mem_deref(job);
}


/**
 * Report a failed job: {error, message} and free it
 *
 * @param job    Job
 * @param error  Error word
 * @param err    Errno for "message", 0 for none
 */
void diag_job_fail(struct diag_job *job, const char *error, int err)
{
	struct odict *ev = NULL;
	char msg[CORE_ERRTEXT_MAX + 1];
	int e;

	if (diag_result_new(&ev, job, false)) {
		diag_result_emit(job, NULL);
		return;
	}

	if (!strcmp(job->test, "dns") || !strcmp(job->test, "stun"))
		e = odict_entry_add(ev, "host", ODICT_STRING, job->host);
	else
		e = 0;
	if (!strcmp(job->test, "dns"))
		err = 0;
	e |= odict_entry_add(ev, "error", ODICT_STRING, error);
	if (err) {
		(void)re_snprintf(msg, sizeof(msg), "%m", err);
		e |= odict_entry_add(ev, "message", ODICT_STRING, msg);
	}
	if (e)
		ev = (struct odict *)mem_deref(ev);

	diag_result_emit(job, ev);
}


/*
 * Lines and the MOS estimate
 */

static int cmd_lines(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	struct odict *arr = NULL;
	unsigned i = 0;
	int err;
	(void)params;
	(void)codep;

	err = odict_alloc(resultp, 2);
	err |= odict_alloc(&arr, 8);
	if (err)
		goto out;

	for (struct le *le = list_head(uag_list()); le && !err;
	     le = le->next) {
		const struct ua *ua = (const struct ua *)le->data;
		const char *id = account_id(ua);
		struct odict *line = NULL;
		char key[16];

		if (!id)
			continue;

		err = odict_alloc(&line, 4);
		if (err)
			break;

		err  = odict_entry_add(line, "account", ODICT_STRING, id);
		err |= odict_entry_add(line, "registered", ODICT_BOOL,
				       ua_isregistered(ua));
		auto it = lines->find(id);
		if (it != lines->end())
			err |= odict_entry_add(line, "last", ODICT_STRING,
					       it->second.last.c_str());

		(void)re_snprintf(key, sizeof(key), "%u", i++);
		if (!err)
			err = odict_entry_add(arr, key, ODICT_OBJECT, line);
		mem_deref(line);
	}

	if (!err)
		err = odict_entry_add(*resultp, "lines", ODICT_ARRAY, arr);

 out:
	mem_deref(arr);
	if (err)
		*resultp = (struct odict *)mem_deref(*resultp);

	return err;
}


/* A number member, 0 when missing or not a number */
static double number(const struct odict *o, const char *key)
{
	const struct odict_entry *e = odict_lookup(o, key);

	if (!e)
		return 0;
	if (e->type == ODICT_INT)
		return (double)e->u.integer;
	if (e->type == ODICT_DOUBLE)
		return e->u.dbl;

	return 0;
}


static double round_to(double v, double scale)
{
	return (double)llround(v * scale) / scale;
}


/**
 * Add {mos, r, verdict} of the estimate to an object
 *
 * @return 0 if success, otherwise errorcode
 */
int diag_mos_add(struct odict *o, double rtt_ms, double jitter_ms,
		 double loss_pct, const char *codec)
{
	double r = 0;
	const double mos = diag_mos_estimate(rtt_ms, jitter_ms, loss_pct,
					     codec, &r);
	int err;

	err  = odict_entry_add(o, "mos", ODICT_DOUBLE, round_to(mos, 100));
	err |= odict_entry_add(o, "r", ODICT_DOUBLE, round_to(r, 10));
	err |= odict_entry_add(o, "verdict", ODICT_STRING,
			       diag_mos_verdict(mos));

	return err;
}


static int cmd_mos(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	int err;
	(void)codep;

	err = odict_alloc(resultp, 4);
	if (err)
		return err;

	err = diag_mos_add(*resultp, number(params, "rtt_ms"),
			   number(params, "jitter_ms"),
			   number(params, "loss_pct"),
			   odict_string(params, "codec"));
	if (err)
		*resultp = (struct odict *)mem_deref(*resultp);

	return err;
}


/*
 * Module
 */

static void line_outcome(enum bevent_ev ev, struct bevent *event)
{
	const char *id = account_id(bevent_get_ua(event));
	const char *text = bevent_get_text(event);

	if (!id)
		return;

	try {
		LineState &st = (*lines)[id];

		if (ev == BEVENT_REGISTER_OK)
			st.last = str_isset(text) ? text : "200 OK";
		else
			st.last = str_isset(text) ? text : "failed";
		st.registered = ev == BEVENT_REGISTER_OK;
	}
	catch (const std::bad_alloc &) {
	}
}


static void event_handler(enum bevent_ev ev, struct bevent *event,
			  void *arg)
{
	(void)arg;

	switch (ev) {

	case BEVENT_REGISTER_OK:
	case BEVENT_REGISTER_FAIL:
		line_outcome(ev, event);
		break;

	case BEVENT_CALL_ESTABLISHED:
	case BEVENT_CALL_CLOSED:
		diag_call_event(ev, event);
		break;

	default:
		break;
	}
}


static void mq_handler(int id, void *data, void *arg)
{
	(void)data;
	(void)arg;

	if (!dg.active)
		return;

	if (id == MQ_DNS)
		diag_dns_deliver();
	else if (id == MQ_MIC)
		diag_mic_error_deliver();
}


static const struct cmd_row cmds[] = {
	{"diag.dns",            diag_cmd_dns},
	{"diag.https",          diag_cmd_https},
	{"diag.options",        diag_cmd_options},
	{"diag.lines",          cmd_lines},
	{"diag.stun",           diag_cmd_stun},
	{"diag.mos",            cmd_mos},
	{"diag.call_test",      diag_cmd_call_test},
	{"diag.call_test_stop", diag_cmd_call_test_stop},
	{"diag.mic_start",      diag_cmd_mic_start},
	{"diag.mic_stop",       diag_cmd_mic_stop},
	{"diag.tone",           diag_cmd_tone},
	{"audio.ring",          diag_cmd_ring},
};


int diag_init(void)
{
	int err;

	if (dg.active)
		return EALREADY;

	list_init(&dg.jobs);

	try {
		lines = new std::map<std::string, LineState>();
	}
	catch (const std::bad_alloc &) {
		return ENOMEM;
	}

	err = httpc_alloc(&dg.cli, net_dnsc());
	if (err)
		goto out;

	/* a CA file that cannot be loaded leaves every https test
	   "unreachable"; it is not the module's failure */
	if (str_isset(core_ca_file()))
		(void)httpc_set_ca(dg.cli, core_ca_file());

	err = mqueue_alloc(&dg.mq, mq_handler, NULL);
	if (err)
		goto out;

	err = diag_dns_init(dg.mq);
	if (err)
		goto out;

	err = diag_audio_init(dg.mq);
	if (err)
		goto out;

	err = bevent_register(event_handler, NULL);
	if (err)
		goto out;

	cmd_register(&dg.tbl, cmds, ARRAY_SIZE(cmds));
	dg.active = true;

 out:
	if (err)
		diag_close();

	return err;
}


void diag_close(void)
{
	struct le *le;

	cmd_unregister(&dg.tbl);
	bevent_unregister(event_handler);
	dg.active = false;

	diag_audio_close();
	diag_call_close();

	/* jobs waiting on a web request or a STUN exchange are released; a
	   job still resolving is dropped by the resolver's delivery */
	for (le = dg.jobs.head; le; le = le->next)
		((struct diag_job *)le->data)->cancelled = true;
	list_flush(&dg.jobs);

	diag_dns_close();
	dg.mq = (struct mqueue *)mem_deref(dg.mq);
	dg.cli = (struct httpc *)mem_deref(dg.cli);

	delete lines;
	lines = NULL;
}
