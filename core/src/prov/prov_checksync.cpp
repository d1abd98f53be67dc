/**
 * @file prov_checksync.cpp  The service's check-sync NOTIFY and push
 * wake-ups: fetch the configuration (or refresh a registration) at most
 * once in ten seconds
 */
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "prov_int.h"


/**
 * Whether an Event header value names check-sync: at least ten characters
 * beginning with "check-sync" (any case), the eleventh, when there is
 * one, ";" or a blank
 *
 * @param event  Header value
 *
 * @return true for check-sync
 */
bool prov_checksync_event_ok(const struct pl *event)
{
	static const char word[] = "check-sync";
	const size_t n = sizeof(word) - 1;

	if (!event || event->l < n)
		return false;
	if (strncasecmp(event->p, word, n))
		return false;

	return event->l == n || event->p[n] == ';' || event->p[n] == ' ' ||
		event->p[n] == '\t';
}


static void cs_timer(void *arg)
{
	(void)arg;

	prov.cs_last = prov_now();
	prov.cs_ran = true;

	if (prov.state == PROV_ACTIVE) {
		prov_fetch_now();
		return;
	}

	if (prov.cs_account[0] && prov_registry_has(prov.cs_account))
		prov_registry_register(prov.cs_account, true);
}


/**
 * Schedule a check-sync fetch
 *
 * @return the action: "coalesced", "delayed", "fetch" or "register"
 */
const char *prov_check_sync_schedule(void)
{
	const uint64_t now = prov_now();

	if (tmr_isrunning(&prov.tmr_cs))
		return "coalesced";

	if (prov.cs_ran && now - prov.cs_last < PROV_CHECKSYNC_WINDOW) {
		tmr_start(&prov.tmr_cs,
			  PROV_CHECKSYNC_WINDOW - (now - prov.cs_last),
			  cs_timer, NULL);
		return "delayed";
	}

	tmr_start(&prov.tmr_cs, 0, cs_timer, NULL);

	return prov.state == PROV_ACTIVE ? "fetch" : "register";
}


static void emit_check_sync(const char *account, const char *action)
{
	struct odict *ev = NULL;
	int err = 0;

	if (core_event_new(&ev, "prov.check_sync"))
		return;

	if (str_isset(account))
		err = odict_entry_add(ev, "account", ODICT_STRING, account);
	err |= odict_entry_add(ev, "action", ODICT_STRING, action);
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static bool sip_request(const struct sip_msg *msg, void *arg)
{
	char id[PROV_ACCOUNT_MAX + 1] = "";
	char aor[512] = "";
	const struct sip_hdr *hdr;
	const char *action;
	(void)arg;

	if (pl_strcmp(&msg->met, "NOTIFY") || msg->to.tag.l)
		return false;

	hdr = sip_msg_hdr(msg, SIP_HDR_EVENT);
	if (!hdr || !prov_checksync_event_ok(&hdr->val))
		return false;

	if (!prov_registry_find_msg(msg, id, sizeof(id), aor, sizeof(aor)))
		return false;

	if (!prov_registry_check_origin(id, msg)) {
		warning("prov: check-sync from %J refused\n", &msg->src);
		(void)sip_treply(NULL, uag_sip(), msg, 403, "Forbidden");
		return true;
	}

	(void)sip_treply(NULL, uag_sip(), msg, 200, "OK");

	str_ncpy(prov.cs_account, id, sizeof(prov.cs_account));
	action = prov_check_sync_schedule();
	info("prov: check-sync for %s: %s\n", aor, action);
	emit_check_sync(id, action);

	return true;
}


/**
 * Called by "push.wake": runs the check-sync scheduling when active
 */
void prov_push_wake(void)
{
	const char *action;

	if (prov.state != PROV_ACTIVE)
		return;

	prov.cs_account[0] = '\0';
	action = prov_check_sync_schedule();
	info("prov: woken by a push: %s\n", action);
}


int prov_checksync_init(void)
{
	struct sip *sip = uag_sip();

	tmr_init(&prov.tmr_cs);

	/* without a SIP stack there is nothing to listen to */
	if (!sip)
		return 0;

	return sip_listen(&prov.lsnr, sip, true, sip_request, NULL);
}


void prov_checksync_close(void)
{
	tmr_cancel(&prov.tmr_cs);
	prov.lsnr = (struct sip_lsnr *)mem_deref(prov.lsnr);
}
