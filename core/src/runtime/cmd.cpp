/**
 * @file cmd.cpp  Command dispatch
 *
 * A command is a JSON object {cmd, id, ...}. The built-in table is searched
 * first, then the module tables in registration order. Every command that
 * reaches the dispatcher gets exactly one "result", emitted after any event
 * its handler emitted.
 */
#include <string.h>
#include "baresip.h"
#include "json.h"
#include "logfile.h"
#include "settings.h"
#include "core_int.h"
#include "accounts/account.h"
#include "calls/callctl.h"
#include "callxfer/callxfer.h"
#include "cmd.h"


static struct list tables;


/*
 * Built-in commands
 */

static int cmd_quit(struct CommandContext *ctx)
{
	(void)ctx;
	core_begin_quit();
	return 0;
}


static int cmd_log_level(struct CommandContext *ctx)
{
	const char *word = odict_string(ctx->params, "level");
	int level;

	/* a refusal without a code of its own: "failed" */
	level = word ? core_log_level_parse(word) : -1;
	if (level < 0)
		return EINVAL;

	log_level_set((enum log_level)level);
	return 0;
}


static int cmd_dnd(struct CommandContext *ctx)
{
	bool enable = true;

	if (odict_lookup(ctx->params, "enable") &&
	    !odict_get_boolean(ctx->params, &enable, "enable")) {
		ctx->code = "invalid";
		return EINVAL;
	}

	return settings_set_string("dnd.mode", enable ? "on" : "off");
}


/*
 * The built-in table. Call control, accounts, the SIP trace and the
 * network commands add their rows here, in this order, as they are built:
 * "core.quit", "net.changed", "accounts.retry", "log.level", "sip.trace",
 * "core.dnd", "account.add", "account.remove", "account.register",
 * "account.unregister", "account.list", "call.dial", "call.answer",
 * "call.hangup", "call.hold", "call.mute", "audio.wait_tone",
 * "audio.key_tone", "call.dtmf", "call.transfer", "call.list".
 * A command without a row is answered "unknown_command".
 */
static const struct cmd_builtin_row builtin[] = {
	{"core.quit",          cmd_quit},
	{"net.changed",        cmd_net_changed},
	{"accounts.retry",     cmd_accounts_retry},
	{"log.level",          cmd_log_level},
	{"sip.trace",          cmd_sip_trace},
	{"core.dnd",           cmd_dnd},
	{"account.add",        cmd_account_add},
	{"account.remove",     cmd_account_remove},
	{"account.register",   cmd_account_register},
	{"account.unregister", cmd_account_unregister},
	{"account.list",       cmd_account_list},
	{"call.dial",          cmd_call_dial},
	{"call.answer",        cmd_call_answer},
	{"call.hangup",        cmd_call_hangup},
	{"call.hold",          cmd_call_hold},
	{"call.mute",          cmd_call_mute},
	{"audio.wait_tone",    cmd_audio_wait_tone},
	{"audio.key_tone",     cmd_audio_key_tone},
	{"call.dtmf",          cmd_call_dtmf},
	{"call.transfer",      cmd_call_transfer},
	{"call.list",          cmd_call_list},
};


/** The "id" of a command object (0 when it has none) */
int64_t cmd_id(const struct odict *o)
{
	const struct odict_entry *e = odict_lookup(o, "id");

	if (!e)
		return 0;

	if (e->type == ODICT_INT)
		return e->u.integer;

	/* a number that is no integer: its integral part when it fits */
	if (e->type == ODICT_DOUBLE && e->u.dbl > -9.2e18 &&
	    e->u.dbl < 9.2e18)
		return (int64_t)e->u.dbl;

	return 0;
}


/**
 * Parse and run one command text; answers it with one "result"
 *
 * @param text  Command text (NUL-terminated)
 */
void cmd_dispatch(const char *text)
{
	struct odict *o = NULL;
	struct odict *result = NULL;
	const char *name;
	const char *code = NULL;
	int64_t id;
	size_t i;
	bool found = false;
	int err;

	if (!text)
		return;

	err = json_decode_object(&o, text, strlen(text), CMD_HASH,
				 CMD_MAXDEPTH);
	if (err) {
		debug("core: unreadable command (%m)\n", err);
		core_result_emit(0, err, "bad_json", NULL);
		return;
	}

	id = cmd_id(o);
	name = odict_string(o, "cmd");

	debug("core: command %s (id %lld)\n", name ? name : "(none)",
	      (long long)id);

	if (!name) {
		err = ENOSYS;
		code = "unknown_command";
		goto out;
	}

	for (i = 0; i < ARRAY_SIZE(builtin); i++) {
		if (0 == strcmp(builtin[i].name, name)) {
			struct CommandContext ctx = {id, o, NULL, NULL};

			err = builtin[i].h(&ctx);
			result = ctx.result;
			code = ctx.code;
			found = true;
			break;
		}
	}

	for (struct le *le = tables.head; le && !found; le = le->next) {
		const struct CommandTable *t =
			(const struct CommandTable *)le->data;

		for (i = 0; i < t->rowc; i++) {
			if (0 == strcmp(t->rows[i].name, name)) {
				err = t->rows[i].h(o, &result, &code);
				found = true;
				break;
			}
		}
	}

	if (!found) {
		err = ENOSYS;
		code = "unknown_command";
	}

 out:
	if (err != CMD_ANSWER_LATER)
		core_result_emit(id, err, code, err ? NULL : result);
	mem_deref(result);
	mem_deref(o);
}


/**
 * Register a module's command table; its rows are searched after the
 * built-in table and the tables registered before it
 *
 * @param tbl   The module's static table record
 * @param rows  Rows of {name, handler}
 * @param rowc  Number of rows
 */
void cmd_register(struct CommandTable *tbl, const struct cmd_row *rows,
		  size_t rowc)
{
	if (!tbl)
		return;

	list_unlink(&tbl->le);
	tbl->rows = rows;
	tbl->rowc = rows ? rowc : 0;
	list_append(&tables, &tbl->le, tbl);
}


void cmd_unregister(struct CommandTable *tbl)
{
	if (!tbl)
		return;

	list_unlink(&tbl->le);
}


size_t cmd_table_count(void)
{
	return list_count(&tables);
}


/**
 * Close the dispatcher's own state (the built-in handlers keep none yet)
 */
void cmd_close(void)
{
	callctl_close();
}
