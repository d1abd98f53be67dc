/**
 * @file orkiv_sipua.cpp  Test tool: one SIP user agent with its account
 *
 * Usage: orkiv-sipua --aor "<sip:alice@orkiv.test;transport=tcp>"
 *          [--proxy URI] [--proxy2 URI] [--auth-user U] [--password P]
 *          [--regint S] [--callid TEXT] [--contact-params TEXT]
 *          [--cafile PEM] [--no-verify] [--reg-timeout MS]
 *          [--failwait MS] [--keep]
 *
 * With --proxy2 the account registers on both servers at once (one
 * REGISTER client each). Which server new requests use is the core's
 * failover module's decision; the tool only shows the clients' states.
 *
 * stdin, one command a line: "register", "refresh", "unregister", "status",
 * "keep", "quit". stdout: one JSON object a line, each with "t", the time
 * since start [ms]. With ORKIV_SIP_TRACE set, every SIP message goes to
 * stderr.
 */
#include <re.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include "sip/sip_ua.h"

static struct {
	struct ua *ua;
	struct tmr check;
	uint64_t t0;
	bool keep;
	bool closed;
} app;

static const char *evname[] = {
	"registering", "register_ok", "register_fail", "unregistering",
};


static void out(const char *fmt, ...)
{
	va_list ap;

	re_printf("{\"t\":%llu,", (unsigned long long)(tmr_jiffies() - app.t0));
	va_start(ap, fmt);
	(void)re_vfprintf(stdout, fmt, ap);
	va_end(ap);
	re_printf("}\n");
	fflush(stdout);
}


static void status(void)
{
	out("\"event\":\"status\",\"registered\":%s,\"server\":\"%s\","
	    "\"outbound\":\"%s\",\"clients\":%u,"
	    "\"primary_registered\":%s,\"backup_registered\":%s,"
	    "\"callid\":\"%s\",\"cseq\":%u",
	    ua_isregistered(app.ua) ? "true" : "false",
	    account_server(ua_account(app.ua)) ? "backup" : "primary",
	    ua_outbound(app.ua),
	    ua_reg_count(app.ua),
	    ua_reg_ok(app.ua, 0) ? "true" : "false",
	    ua_reg_ok(app.ua, 1) ? "true" : "false",
	    reg_callid(ua_reg(app.ua, 0)), reg_lseq(ua_reg(app.ua, 0)));
}


static void event_handler(enum sipua_event ev, struct ua *ua, unsigned ix,
			  const char *text, const struct sip_msg *msg,
			  void *arg)
{
	(void)msg;
	(void)arg;

	(void)ua;

	out("\"event\":\"%s\",\"ix\":%u,\"text\":\"%s\"", evname[ev], ix,
	    text);
}


static void stdin_handler(int flags, void *arg)
{
	char line[256];
	ssize_t n;
	(void)flags;
	(void)arg;

	n = read(STDIN_FILENO, line, sizeof(line) - 1);
	if (n <= 0) {
		re_cancel();
		return;
	}
	line[n] = '\0';

	for (char *cmd = strtok(line, "\r\n"); cmd; cmd = strtok(NULL, "\r\n")) {
		int err = 0;

		if (!strcmp(cmd, "register"))
			err = ua_register(app.ua);
		else if (!strcmp(cmd, "refresh"))
			err = ua_register_refresh(app.ua);
		else if (!strcmp(cmd, "unregister"))
			ua_unregister(app.ua);
		else if (!strcmp(cmd, "keep"))
			ua_keep_registrations(app.ua);
		else if (!strcmp(cmd, "status"))
			status();
		else if (!strcmp(cmd, "quit"))
			re_cancel();
		else
			err = EINVAL;

		out("\"event\":\"done\",\"cmd\":\"%s\",\"err\":%d", cmd, err);
	}
}


static void trace_handler(bool tx, enum sip_transp tp, const struct sa *src,
			  const struct sa *dst, const uint8_t *pkt, size_t len,
			  void *arg)
{
	(void)arg;
	re_fprintf(stderr, "%s %s %J -> %J\n%b\n", tx ? "send" : "recv",
		   sip_transp_name(tp), src, dst, pkt, len);
}


static void sip_exit_handler(void *arg)
{
	(void)arg;
	app.closed = true;
	re_cancel();
}


static void signal_handler(int sig)
{
	(void)sig;
	re_cancel();
}


int main(int argc, char *argv[])
{
	const char *aor = NULL, *proxy = NULL, *proxy2 = NULL, *user = NULL;
	const char *pass = NULL, *callid = NULL, *cparams = NULL;
	const char *cafile = NULL;
	uint32_t regint = 600;
	struct sipua_conf conf = {0, 0, NULL};
	bool verify = true;
	struct sip *sip = NULL;
	struct tls *tls = NULL;
	struct account *acc;
	struct sa laddr;
	int err;

	for (int i = 1; i < argc; i++) {
		const char *a = argv[i];
		const char *v = i + 1 < argc ? argv[i + 1] : NULL;
		bool used = true;

		if (!strcmp(a, "--aor")) aor = v;
		else if (!strcmp(a, "--proxy")) proxy = v;
		else if (!strcmp(a, "--proxy2")) proxy2 = v;
		else if (!strcmp(a, "--auth-user")) user = v;
		else if (!strcmp(a, "--password")) pass = v;
		else if (!strcmp(a, "--regint")) regint = v ? atoi(v) : 0;
		else if (!strcmp(a, "--callid")) callid = v;
		else if (!strcmp(a, "--contact-params")) cparams = v;
		else if (!strcmp(a, "--cafile")) cafile = v;
		else if (!strcmp(a, "--reg-timeout"))
			conf.reg_timeout = v ? atoi(v) : 0;
		else if (!strcmp(a, "--failwait"))
			conf.reg_failwait = v ? atoi(v) : 0;
		else {
			used = false;
			if (!strcmp(a, "--no-verify"))
				verify = false;
			else if (!strcmp(a, "--keep"))
				app.keep = true;
			else {
				re_fprintf(stderr, "unknown option %s\n", a);
				return 2;
			}
		}
		if (used) {
			if (!v) {
				re_fprintf(stderr, "%s needs a value\n", a);
				return 2;
			}
			++i;
		}
	}

	if (!aor) {
		re_fprintf(stderr, "--aor is required\n");
		return 2;
	}

	err = libre_init();
	if (err)
		return 1;

	app.t0 = tmr_jiffies();
	tmr_init(&app.check);

	(void)sa_set_str(&laddr, "127.0.0.1", 0);
	err = sip_alloc(&sip, NULL, 32, 32, 32, "orkiv-sipua",
			sip_exit_handler, NULL);
	if (!err)
		err = sip_transp_add(sip, SIP_TRANSP_UDP, &laddr);
	if (!err)
		err = sip_transp_add(sip, SIP_TRANSP_TCP, &laddr);
	if (!err)
		err = sipua_tls_alloc(&tls, cafile, verify);
	if (!err)
		err = sip_transp_add(sip, SIP_TRANSP_TLS, &laddr, tls);
	if (!err)
		err = sipua_init(sip, &conf);
	if (err) {
		re_fprintf(stderr, "sip stack: %m\n", err);
		goto out;
	}
	sipua_set_event_handler(event_handler, NULL);
	if (getenv("ORKIV_SIP_TRACE"))
		sip_set_trace_handler(sip, trace_handler);

	err = ua_alloc(&app.ua, aor);
	if (err) {
		out("\"event\":\"error\",\"what\":\"ua_alloc\",\"err\":%d", err);
		goto out;
	}
	acc = ua_account(app.ua);
	{
		/* the first error is the one reported */
		int e[8] = {
			account_set_auth_user(acc, user),
			account_set_auth_pass(acc, pass),
			account_set_outbound(acc, proxy, 0),
			account_set_outbound(acc, proxy2, 1),
			account_set_failover(acc, proxy2 != NULL),
			account_set_regint(acc, regint),
			account_set_reg_callid(acc, callid),
			account_set_contact_params(acc, cparams),
		};
		for (int k = 0; k < 8 && !err; k++)
			err = e[k];
	}
	if (!err)
		err = ua_update_account(app.ua);
	if (err) {
		out("\"event\":\"error\",\"what\":\"account\",\"err\":%d", err);
		goto out;
	}

	(void)fd_listen(STDIN_FILENO, FD_READ, stdin_handler, NULL);
	out("\"event\":\"ready\",\"aor\":\"%s\"", ua_aor(app.ua));

	if (regint)
		(void)ua_register(app.ua);

	(void)re_main(signal_handler);

	fd_close(STDIN_FILENO);
	tmr_cancel(&app.check);
	if (app.keep)
		ua_keep_registrations(app.ua);
	app.ua = NULL;

	/* let an un-REGISTER go out and be answered, for at most 3 s */
	tmr_start(&app.check, 3000, [](void *) { re_cancel(); }, NULL);
	sipua_stop_all(false, [](void *) { app.closed = true; re_cancel(); },
		       NULL);
	if (!app.closed)
		(void)re_main(signal_handler);
	tmr_cancel(&app.check);
	out("\"event\":\"closed\"");

 out:
	mem_deref(app.ua);
	sipua_close();
	sip_close(sip, true);
	mem_deref(sip);
	mem_deref(tls);
	libre_close();
	return err ? 1 : 0;
}
