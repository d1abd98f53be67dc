/**
 * @file cmd.h  Command dispatch: the built-in table and module tables
 *
 * Core thread only.
 */
#pragma once

#include <re.h>
#include <utility>
#include <vector>
#include "baresip.h"


/**
 * Module command handler
 *
 * @param params   The whole command object (with "cmd" and "id")
 * @param resultp  Result object to return (allocated by the handler)
 * @param codep    Short static error code ("invalid", ...) or unset
 *
 * @return 0 if success, otherwise an errno value
 */
typedef int (cmd_h)(const struct odict *params, struct odict **resultp,
		    const char **codep);

/** One row of a command table */
struct cmd_row {
	const char *name;   /**< command name, compared exactly */
	cmd_h *h;           /**< handler */
};

/** A module's registration with the dispatcher; static in the module */
struct CommandTable {
	struct le le;
	const struct cmd_row *rows;
	size_t rowc;
	bevent_h *evh;      /**< the module's event handler, set by cmd_listen */
};

/** The one argument of a built-in handler */
struct CommandContext {
	int64_t id;                  /**< the command's id */
	const struct odict *params;  /**< the whole command object */
	struct odict *result;        /**< result object (handler allocates) */
	const char *code;            /**< short error code or NULL */
};

typedef int (cmd_builtin_h)(struct CommandContext *ctx);

struct cmd_builtin_row {
	const char *name;
	cmd_builtin_h *h;
};

/** Built-in rows that a part of the core adds from above; static in it */
struct BuiltinTable {
	struct le le;
	const struct cmd_builtin_row *rows;
	size_t rowc;
};

enum {
	CMD_HASH = 16,      /* hash size of a decoded command */
	CMD_MAXDEPTH = 8,   /* deepest nesting of a command */
	/* A module handler's return for "answered later": the dispatcher
	   sends no "result"; the module calls core_result_emit() once with
	   cmd_id(params) when its work ends */
	CMD_ANSWER_LATER = -1,
};

void cmd_dispatch(const char *text);
int64_t cmd_id(const struct odict *params);
void cmd_register(struct CommandTable *tbl, const struct cmd_row *rows,
		  size_t rowc);
void cmd_unregister(struct CommandTable *tbl);
int  cmd_listen(struct CommandTable *tbl, bevent_h *eh);
size_t cmd_table_count(void);
void cmd_builtin_register(struct BuiltinTable *tbl,
			  const struct cmd_builtin_row *rows, size_t rowc);

/** Fills a handler's fresh result object */
typedef int (cmd_fill_h)(struct odict *res);

int cmd_result_give(struct odict **resultp, struct odict *res, int err);
int cmd_result_fill(struct odict **resultp, uint32_t hsize, cmd_fill_h *fill);
void cmd_close(void);

/**
 * Commands a module keeps until it can answer them (its store is still
 * read at start): each is answered, in order, when the module runs them,
 * and nothing waits meanwhile
 */
struct CommandLater {
	std::vector<std::pair<cmd_h *, struct odict *>> cmds;
};

int  cmd_later(struct CommandLater *cl, cmd_h *h, const struct odict *params);
void cmd_later_run(struct CommandLater *cl);
