/**
 * @file keys.cpp  Programmable keys: the rebuild timer, "keys.get",
 *                 "keys.press", "keys.state", and the lamp targets handed
 *                 to the busy lamps
 *
 * Anything the layout depends on (lines, contacts, lamps) calls
 * keys_changed() (the contacts and the busy lamps through the handlers that
 * keys_init() sets); the layout is built again 50 ms after the last such call
 * and "keys.state" goes out only when it or `placed` differs from the last
 * one sent.
 */
#include <string.h>
#include <new>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "runtime/json.h"
#include "accounts/account.h"
#include "calls/callctl.h"
#include "callxfer/callxfer.h"
#include "contacts/contacts.h"
#include "dialog/dialog.h"
#include "prov/prov.h"
#include "keys/keys.h"
#include "keys/keys_int.h"


static struct {
	bool active;
	struct tmr tmr;
	struct CommandTable tbl;
	keys_layout *layout;      /* the last one built, or NULL */
	char *sent;               /* text of the last keys sent */
	bool sent_placed;
	std::string *handed_acc;  /* account of the targets last handed */
	char *handed;             /* text of the targets last handed */
} ks;


static bool lamp(const char *account, const char *target, unsigned *countp,
		 bool *ringingp)
{
	bool supported = false;

	return dialog_lamp(account, target, &supported, countp, ringingp) &&
		supported;
}


static void line_h(const char *id, struct ua *ua, const char *proxy,
		   uint32_t regint, void *arg)
{
	auto *in = (keys_input *)arg;
	const struct account *acc = ua_account(ua);
	const struct uri *luri = account_luri(acc);
	const char *dname = account_display_name(acc);
	keys_line l;
	(void)proxy;

	if (!regint)
		return;

	l.account = id;
	l.display_name = dname ? dname : "";
	if (luri && pl_isset(&luri->user))
		l.user.assign(luri->user.p, luri->user.l);
	l.aor = ua_aor(ua) ? ua_aor(ua) : "";
	l.line = account_line(ua);
	l.registered = ua_isregistered(ua);
	in->lines.push_back(l);
}


static void input_gather(keys_input &in)
{
	struct ua *def = account_default();
	const char *dev = prov_device_id();
	const char *ep = prov_endpoint_id();

	account_foreach(line_h, &in);
	in.default_account = def && account_id(def) ? account_id(def) : "";
	in.device_id = dev ? dev : "";
	in.endpoint_id = ep ? ep : "";
	in.placements = contacts_placements();
	in.lamp = lamp;
}


static int targets_array(struct odict **arrp, const keys_layout &l)
{
	struct odict *arr = NULL;
	unsigned ix = 0;
	int err;

	err = odict_alloc(&arr, KEYS_TARGETS_MAX);
	for (const std::string &t : l.targets) {
		char key[16];

		if (err)
			break;
		(void)re_snprintf(key, sizeof(key), "%u", ix++);
		err = odict_entry_add(arr, key, ODICT_STRING, t.c_str());
	}

	if (err)
		mem_deref(arr);
	else
		*arrp = arr;

	return err;
}


/* Hand the lamp targets over when the account or the list changed */
static void targets_hand(const keys_layout &l, const std::string &acc)
{
	struct odict *arr = NULL;
	char *text = NULL;

	if (l.targets_left)
		warning("keys: %zu lamp targets beyond the first %u are not "
			"watched\n", l.targets_left, KEYS_TARGETS_MAX);

	if (targets_array(&arr, l) || json_encode_text(&text, arr))
		goto out;

	if (*ks.handed_acc == acc && ks.handed && !strcmp(ks.handed, text))
		goto out;

	if (*ks.handed_acc != acc && !ks.handed_acc->empty() &&
	    account_find_ua(ks.handed_acc->c_str())) {
		struct odict *none = NULL;

		if (!odict_alloc(&none, 1))
			(void)dialog_set_key_targets(ks.handed_acc->c_str(),
						     none);
		mem_deref(none);
	}

	*ks.handed_acc = acc;
	ks.handed = (char *)mem_deref(ks.handed);
	if (acc.empty())
		goto out;

	if (dialog_set_key_targets(acc.c_str(), arr))
		warning("keys: cannot watch the lamps on %s\n", acc.c_str());
	else
		ks.handed = (char *)mem_ref(text);

 out:
	mem_deref(arr);
	mem_deref(text);
}


static void emit_if_changed(const keys_layout &l)
{
	struct odict *arr = NULL, *ev = NULL;
	char *text = NULL;

	if (keys_layout_array(&arr, l) || json_encode_text(&text, arr))
		goto out;

	if (ks.sent && !strcmp(ks.sent, text) && ks.sent_placed == l.placed)
		goto out;

	mem_deref(ks.sent);
	ks.sent = (char *)mem_ref(text);
	ks.sent_placed = l.placed;

	if (core_event_new(&ev, "keys.state"))
		goto out;
	if (odict_entry_add(ev, "keys", ODICT_ARRAY, arr) ||
	    odict_entry_add(ev, "placed", ODICT_BOOL, l.placed))
		ev = (struct odict *)mem_deref(ev);
	core_event_emit(ev);

 out:
	mem_deref(arr);
	mem_deref(text);
}


static void rebuild(void)
{
	tmr_cancel(&ks.tmr);

	try {
		keys_input in{};
		keys_layout l{};

		input_gather(in);
		if (keys_layout_build(l, in))
			return;

		targets_hand(l, in.default_account);
		emit_if_changed(l);
		*ks.layout = l;
	}
	catch (const std::bad_alloc &) {
		warning("keys: out of memory\n");
	}
}


static void tmr_handler(void *arg)
{
	(void)arg;
	rebuild();
}


void keys_changed(void)
{
	if (!ks.active)
		return;

	if (core_quitting()) {
		tmr_cancel(&ks.tmr);
		return;
	}

	tmr_start(&ks.tmr, KEYS_DEBOUNCE, tmr_handler, NULL);
}


static int cmd_get(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	struct odict *res = NULL, *arr = NULL;
	int err;
	(void)params;
	(void)codep;

	rebuild();

	err = odict_alloc(&res, 2);
	if (!err)
		err = keys_layout_array(&arr, *ks.layout);
	if (!err)
		err = odict_entry_add(res, "placed", ODICT_BOOL,
				      ks.layout->placed);
	if (!err)
		err = odict_entry_add(res, "keys", ODICT_ARRAY, arr);
	mem_deref(arr);

	return cmd_result_give(resultp, res, err);
}


static const phone_key *key_find(const struct odict *params)
{
	const struct odict_entry *e = odict_lookup(params, "slot");

	if (!e || e->type != ODICT_INT)
		return NULL;

	for (const phone_key &k : ks.layout->keys)
		if ((int64_t)k.slot == e->u.integer)
			return &k;

	return NULL;
}


static int press_result(struct odict **resultp, enum keys_action act,
			const char *account, const struct call *call)
{
	struct odict *res = NULL;
	int err;

	err = odict_alloc(&res, 4);
	if (err)
		return err;

	err = odict_entry_add(res, "action", ODICT_STRING,
			      keys_action_name(act));
	if (account && *account)
		err |= odict_entry_add(res, "account", ODICT_STRING, account);
	if (call)
		err |= odict_entry_add(res, "call", ODICT_STRING,
				       call_id(call));

	return cmd_result_give(resultp, res, err);
}


static int cmd_press(const struct odict *params, struct odict **resultp,
		     const char **codep)
{
	const struct odict_entry *c = odict_lookup(params, "call");
	const phone_key *k = key_find(params);
	struct call *call = NULL, *made = NULL;
	enum keys_action act = KEYS_ACT_LINE;
	struct ua *ua;
	std::string text;
	int err;

	if (!k) {
		*codep = "not_found";
		return ENOENT;
	}

	if (c) {
		call = c->type == ODICT_STRING ? uag_call_find(c->u.str)
			: NULL;
		if (!call) {
			*codep = "no_call";
			return ENOENT;
		}
		if (call_state(call) != CALL_STATE_ESTABLISHED) {
			*codep = "not_established";
			return EINVAL;
		}
	}

	/* the key may go with the next rebuild: work on a copy */
	const phone_key key = *k;

	err = keys_press_plan(key, call != NULL, &act, text, codep);
	if (err)
		return err;

	if (act == KEYS_ACT_LINE)
		return press_result(resultp, act, key.account.c_str(), NULL);

	ua = key.account.empty() ? NULL
		: account_find_ua(key.account.c_str());
	if (!ua) {
		*codep = "no_account";
		return ENOENT;
	}

	if (act == KEYS_ACT_TRANSFER || act == KEYS_ACT_PARK) {
		err = callxfer_blind(call, text.c_str(), codep);
		return err ? err : press_result(resultp, act, NULL, NULL);
	}

	err = cmd_dial_uri(ua, text.c_str(), &made, codep);
	if (err)
		return err;

	return press_result(resultp, act, key.account.c_str(), made);
}


static void ua_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	(void)event;
	(void)arg;

	switch (ev) {

	case BEVENT_REGISTER_OK:
	case BEVENT_REGISTER_FAIL:
	case BEVENT_UNREGISTERING:
	case BEVENT_SHUTDOWN:
		keys_changed();
		break;

	default:
		break;
	}
}


static const struct cmd_row rows[] = {
	{"keys.get",   cmd_get},
	{"keys.press", cmd_press},
};


int keys_init(void)
{
	try {
		ks.layout = new keys_layout{};
		ks.handed_acc = new std::string;
	}
	catch (const std::bad_alloc &) {
		keys_close();
		return ENOMEM;
	}

	tmr_init(&ks.tmr);
	cmd_register(&ks.tbl, rows, ARRAY_SIZE(rows));
	ks.active = true;
	contacts_set_changed_handler(keys_changed);
	dialog_set_lamp_handler(keys_changed);
	keys_changed();

	return cmd_listen(&ks.tbl, ua_event);
}


void keys_close(void)
{
	ks.active = false;
	contacts_set_changed_handler(NULL);
	dialog_set_lamp_handler(NULL);
	tmr_cancel(&ks.tmr);
	cmd_unregister(&ks.tbl);

	delete ks.layout;
	ks.layout = NULL;
	delete ks.handed_acc;
	ks.handed_acc = NULL;
	ks.sent = (char *)mem_deref(ks.sent);
	ks.handed = (char *)mem_deref(ks.handed);
	ks.sent_placed = false;
}
