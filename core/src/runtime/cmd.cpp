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
#include "cmd.h"


static struct list tables;
static struct list builtins;   /* BuiltinTable, added from above */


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
 * The dispatcher's own built-in rows. The accounts, call control and the
 * transfer add theirs with cmd_builtin_register() when the core starts
 * ("net.changed", "accounts.retry", "sip.trace", "account.*", "call.*",
 * "audio.wait_tone", "audio.key_tone"); every built-in row is searched
 * before the module tables. A command without a row is answered
 * "unknown_command".
 */
static const struct cmd_builtin_row builtin[] = {
	{"core.quit",          cmd_quit},
	{"log.level",          cmd_log_level},
	{"core.dnd",           cmd_dnd},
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


static bool run_builtin(cmd_builtin_h *h, int64_t id, const struct odict *o,
			struct odict **resultp, const char **codep, int *errp)
{
	struct CommandContext ctx = {id, o, NULL, NULL};

	*errp = h(&ctx);
	*resultp = ctx.result;
	*codep = ctx.code;
	return true;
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

	for (i = 0; i < ARRAY_SIZE(builtin) && !found; i++) {
		if (0 == strcmp(builtin[i].name, name))
			found = run_builtin(builtin[i].h, id, o, &result, &code,
					    &err);
	}

	for (struct le *le = builtins.head; le && !found; le = le->next) {
		const struct BuiltinTable *t =
			(const struct BuiltinTable *)le->data;

		for (i = 0; i < t->rowc && !found; i++) {
			if (0 == strcmp(t->rows[i].name, name))
				found = run_builtin(t->rows[i].h, id, o,
						    &result, &code, &err);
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


/* Puts a table record (CommandTable, BuiltinTable) last in its list */
template <typename Table, typename Row>
static void table_append(struct list *list, Table *tbl, const Row *rows,
			 size_t rowc)
{
	if (!tbl)
		return;

	list_unlink(&tbl->le);
	tbl->rows = rows;
	tbl->rowc = rows ? rowc : 0;
	list_append(list, &tbl->le, tbl);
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
	table_append(&tables, tbl, rows, rowc);
}


/**
 * Withdraw a module's command table, and its event handler if cmd_listen
 * registered one
 *
 * @param tbl  The module's static table record
 */
void cmd_unregister(struct CommandTable *tbl)
{
	if (!tbl)
		return;

	if (tbl->evh)
		bevent_unregister(tbl->evh);
	tbl->evh = NULL;
	list_unlink(&tbl->le);
}


/**
 * Register a module's event handler beside its command table; the table's
 * cmd_unregister() withdraws it again
 *
 * @param tbl  The module's static table record
 * @param eh   Event handler (its argument is NULL)
 *
 * @return 0 if success, otherwise bevent_register()'s errno (the handler
 *         is then not kept)
 */
int cmd_listen(struct CommandTable *tbl, bevent_h *eh)
{
	int err;

	if (!tbl || !eh)
		return EINVAL;

	if (tbl->evh)
		bevent_unregister(tbl->evh);
	err = bevent_register(eh, NULL);
	tbl->evh = err ? NULL : eh;

	return err;
}


size_t cmd_table_count(void)
{
	return list_count(&tables);
}


/**
 * Hand a module handler's result over: on success the dispatcher takes it,
 * on error it is released and *resultp stays unset
 *
 * @param resultp  The handler's result pointer
 * @param res      The result object the handler built (may be NULL)
 * @param err      The handler's outcome
 *
 * @return err
 */
int cmd_result_give(struct odict **resultp, struct odict *res, int err)
{
	if (err || !resultp)
		mem_deref(res);
	else
		*resultp = res;

	return err;
}


/**
 * The whole answer of a handler whose result one function fills: allocate
 * the result, fill it, hand it over (or release it on error)
 *
 * @param resultp  The handler's result pointer
 * @param hsize    Hash size of the result object
 * @param fill     Fills the result
 *
 * @return 0 if success, otherwise the allocation's or fill's errno
 */
int cmd_result_fill(struct odict **resultp, uint32_t hsize, cmd_fill_h *fill)
{
	struct odict *res = NULL;
	int err;

	err = odict_alloc(&res, hsize);
	if (!err)
		err = fill(res);

	return cmd_result_give(resultp, res, err);
}


/**
 * Add built-in rows from a part of the core above the dispatcher; they are
 * searched after the dispatcher's own rows and the rows added before them
 *
 * @param tbl   The part's static table record
 * @param rows  Rows of {name, handler}
 * @param rowc  Number of rows
 */
void cmd_builtin_register(struct BuiltinTable *tbl,
			  const struct cmd_builtin_row *rows, size_t rowc)
{
	table_append(&builtins, tbl, rows, rowc);
}


/**
 * Close the dispatcher's own state: the built-in rows added from above are
 * withdrawn
 */
void cmd_close(void)
{
	while (builtins.head)
		list_unlink(builtins.head);
}


/**
 * Keep a command to be answered later, by cmd_later_run()
 *
 * @param cl      The module's kept commands
 * @param h       Handler that answers it then
 * @param params  The whole command object
 *
 * @return CMD_ANSWER_LATER, or ENOMEM (answered at once then)
 */
int cmd_later(struct CommandLater *cl, cmd_h *h, const struct odict *params)
{
	try {
		cl->cmds.emplace_back(h, (struct odict *)mem_ref(
					      (void *)params));
	}
	catch (const std::bad_alloc &) {
		mem_deref((void *)params);
		return ENOMEM;
	}

	return CMD_ANSWER_LATER;
}


/**
 * Answer the kept commands, in the order they came
 *
 * @param cl  The module's kept commands
 */
void cmd_later_run(struct CommandLater *cl)
{
	std::vector<std::pair<cmd_h *, struct odict *>> cmds;

	cmds.swap(cl->cmds);
	for (auto &c : cmds) {
		struct odict *result = NULL;
		const char *code = NULL;
		int err;

		err = c.first(c.second, &result, &code);
		if (err != CMD_ANSWER_LATER)
			core_result_emit(cmd_id(c.second), err, code,
					 err ? NULL : result);
		mem_deref(result);
		mem_deref(c.second);
	}
}
