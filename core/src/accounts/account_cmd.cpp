/**
 * @file account_cmd.cpp  Built-in commands of the accounts and the network:
 * "account.add/remove/register/unregister/list", "net.changed",
 * "accounts.retry"
 */
#include <string.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "runtime/cmd.h"
#include "core_int.h"
#include "account.h"
#include "prov/prov.h"


int cmd_account_add(struct CommandContext *ctx)
{
	const struct odict_entry *e = odict_lookup(ctx->params, "account");

	if (!e || e->type != ODICT_OBJECT) {
		ctx->code = "invalid";
		return EINVAL;
	}

	return account_add(e->u.odict, &ctx->code);
}


int cmd_account_remove(struct CommandContext *ctx)
{
	int err = account_remove(odict_string(ctx->params, "account"));

	if (err == ENOENT)
		ctx->code = "no_account";

	return err;
}


static struct ua *lookup(struct CommandContext *ctx)
{
	struct ua *ua = account_find_ua(odict_string(ctx->params, "account"));

	if (!ua)
		ctx->code = "no_account";

	return ua;
}


/* Register now: registered clients refresh, the others register anew */
int cmd_account_register(struct CommandContext *ctx)
{
	struct ua *ua = lookup(ctx);

	if (!ua)
		return ENOENT;

	return ua_register_refresh(ua);
}


int cmd_account_unregister(struct CommandContext *ctx)
{
	struct ua *ua = lookup(ctx);

	if (!ua)
		return ENOENT;

	ua_unregister(ua);
	return 0;
}


int cmd_account_list(struct CommandContext *ctx)
{
	return account_list(&ctx->result);
}


/* "dns_servers": at most 4 texts, each an address with its port or an
   address (port 53) */
static int dns_parse(const struct odict_entry *e, struct sa *srvv,
		     size_t *srvcp)
{
	size_t n = 0;

	if (e->type != ODICT_ARRAY)
		return EINVAL;

	for (struct le *le = e->u.odict->lst.head; le; le = le->next) {
		const struct odict_entry *s =
			(const struct odict_entry *)le->data;

		if (s->type != ODICT_STRING)
			return EINVAL;
		if (n >= CORE_DNS_MAX)
			return E2BIG;

		if (sa_decode(&srvv[n], s->u.str, strlen(s->u.str)) &&
		    sa_set_str(&srvv[n], s->u.str, 53))
			return EINVAL;
		++n;
	}

	*srvcp = n;
	return 0;
}


/* The network changed: name servers, SIP transports and registrations */
int cmd_net_changed(struct CommandContext *ctx)
{
	const struct odict_entry *e = odict_lookup(ctx->params, "dns_servers");
	struct sa srvv[CORE_DNS_MAX];
	size_t srvc = 0;
	int err;

	if (e) {
		err = dns_parse(e, srvv, &srvc);
		if (err) {
			ctx->code = "invalid";
			return err;
		}
	}

	if (srvc)
		err = net_use_nameserver(srvv, srvc);
	else
		err = net_dns_refresh();
	if (err)
		info("orkiv: name servers not updated (%m)\n", err);

	err = uag_reset_transp(true, true);
	if (err)
		warning("orkiv: SIP transports not reset (%m)\n", err);

	/* provisioned registrations that failed start again at once, and
	   their fast retry schedule restarts */
	prov_retry_accounts();

	return err;
}


int cmd_accounts_retry(struct CommandContext *ctx)
{
	(void)ctx;

	prov_retry_accounts();
	return 0;
}


static struct BuiltinTable builtin_tbl;

static const struct cmd_builtin_row builtin_rows[] = {
	{"net.changed",        cmd_net_changed},
	{"accounts.retry",     cmd_accounts_retry},
	{"account.add",        cmd_account_add},
	{"account.remove",     cmd_account_remove},
	{"account.register",   cmd_account_register},
	{"account.unregister", cmd_account_unregister},
	{"account.list",       cmd_account_list},
};


/** Add the account and network commands to the dispatcher's built-in rows */
void account_cmd_register(void)
{
	cmd_builtin_register(&builtin_tbl, builtin_rows,
			     ARRAY_SIZE(builtin_rows));
}
