/**
 * @file voicemail.cpp  Message waiting: "voicemail.state", "voicemail.get"
 *                      and "voicemail.call"
 *
 * Summaries reach us as the media library's message-waiting event of a
 * line (its "mwi" module subscribes) and as NOTIFYs outside any dialog
 * from the line's server, which some servers send without a subscription.
 */
#include <string.h>
#include <string>
#include <vector>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "sip/sub.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "calls/callctl.h"
#include "accounts/account.h"
#include "runtime/settings.h"
#include "voicemail.h"


// Keeps the latest message summary of each line in memory and answers queries and calls to the
// mailbox from it. Both event paths end in update(), which parses the body, finds or adds the
// line's entry and emits an event when the waiting flag or a count differs. The query command
// lists the entries, and the call command uses them to pick a line when none is named. Entries
// live from voicemail_init() to voicemail_close() and go earlier when their line is removed.
struct VoicemailEntry {
	std::string account;
	std::string message_account;
	bool waiting;
	uint32_t new_msgs, old_msgs, urgent_new, urgent_old;
};

static struct {
	std::vector<VoicemailEntry> *entries;
	struct notify_lsnr *lsnr;
	struct CommandTable tbl;
} vm;


// Shared by the event and the query result, so both carry the same fields. The errors are ORed
// together, so the result only tells zero from failure and is no exact errno.
static int entry_add(struct odict *o, const VoicemailEntry &e)
{
	int err;

	err  = odict_entry_add(o, "account", ODICT_STRING, e.account.c_str());
	err |= odict_entry_add(o, "waiting", ODICT_BOOL, e.waiting);
	err |= odict_entry_add(o, "new", ODICT_INT, (int64_t)e.new_msgs);
	err |= odict_entry_add(o, "old", ODICT_INT, (int64_t)e.old_msgs);
	err |= odict_entry_add(o, "urgent_new", ODICT_INT,
			       (int64_t)e.urgent_new);
	err |= odict_entry_add(o, "urgent_old", ODICT_INT,
			       (int64_t)e.urgent_old);
	if (!e.message_account.empty())
		err |= odict_entry_add(o, "message_account", ODICT_STRING,
				       e.message_account.c_str());

	return err;
}


static void emit_state(const VoicemailEntry &e)
{
	struct odict *ev = NULL;

	if (core_event_new(&ev, "voicemail.state"))
		return;

	if (entry_add(ev, e))
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


/* A summary body for a line */
static void update(struct ua *ua, const char *body, size_t len)
{
	const char *id = account_id(ua);
	struct vm_summary s;
	VoicemailEntry *e = NULL;
	bool changed = false;

	// A body that does not parse leaves the stored entry as it was. The entries check covers a
	// summary that comes before init or after close.
	if (!id || !vm.entries || voicemail_parse(&s, body, len))
		return;

	try {
		for (VoicemailEntry &x : *vm.entries) {
			if (x.account == id) {
				e = &x;
				break;
			}
		}
		if (!e) {
			// push_back() may move the whole vector, so the pointer is taken from back() only
			// afterwards.
			vm.entries->push_back({id, "", false, 0, 0, 0, 0});
			e = &vm.entries->back();
			// A first summary is announced even when it equals the zeros just stored, for example
			// nothing waiting and 0 new.
			changed = true;
		}

		// Must run before the assignments below overwrite the old values. The same summary
		// arriving by both paths gives one event: 2 new after 2 new is silent, 1 new after 2 is
		// announced.
		changed |= e->waiting != s.waiting ||
			e->new_msgs != s.new_msgs ||
			e->old_msgs != s.old_msgs ||
			e->urgent_new != s.urgent_new ||
			e->urgent_old != s.urgent_old;
		e->waiting = s.waiting;
		e->new_msgs = s.new_msgs;
		e->old_msgs = s.old_msgs;
		e->urgent_new = s.urgent_new;
		e->urgent_old = s.urgent_old;
		e->message_account = s.account;
	}
	catch (...) {
		// A failed allocation drops the event and keeps the exception from leaving the handler.
		return;
	}

	info("voicemail: %s %s, %u new, %u old\n", id,
	     s.waiting ? "waiting" : "none", s.new_msgs, s.old_msgs);

	if (changed)
		emit_state(*e);
}


static void notify_handler(struct ua *ua, const struct sip_msg *msg,
			   void *arg)
{
	(void)arg;

	// The body is passed with its length, since an mbuf is not null-terminated.
	update(ua, (const char *)mbuf_buf(msg->mb), mbuf_get_left(msg->mb));
}


static void ua_event(enum bevent_ev ev, struct bevent *event, void *arg)
{
	const char *text = bevent_get_text(event);
	(void)arg;

	if (ev != BEVENT_MWI_NOTIFY || !str_isset(text))
		return;

	update(bevent_get_ua(event), text, strlen(text));
}


static int cmd_get(const struct odict *params, struct odict **resultp,
		   const char **codep)
{
	struct odict *res = NULL, *arr = NULL;
	unsigned i = 0;
	int err;
	(void)params;
	(void)codep;

	err  = odict_alloc(&res, 4);
	err |= odict_alloc(&arr, 8);
	for (const VoicemailEntry &e : *vm.entries) {
		struct odict *o = NULL;
		char key[16];

		// Also catches a failed allocation above, before arr is used.
		if (err)
			break;
		(void)re_snprintf(key, sizeof(key), "%u", i++);
		err = odict_alloc(&o, 8);
		if (!err)
			err = entry_add(o, e);
		if (!err)
			err = odict_entry_add(arr, key, ODICT_OBJECT, o);
		// The array holds its own reference to the object, so this one is released on success and
		// failure alike.
		mem_deref(o);
	}
	if (!err)
		err = odict_entry_add(res, "accounts", ODICT_ARRAY, arr);

	mem_deref(arr);
	return cmd_result_give(resultp, res, err);
}


/* The line of "voicemail.call" without an account: the first that shows
 * waiting messages, else the default line when it is registered */
static struct ua *choose_line(void)
{
	struct ua *ua;

	for (const VoicemailEntry &e : *vm.entries) {
		if (!e.waiting)
			continue;
		// An entry whose line is not found is passed over and the search goes on.
		ua = account_find_ua(e.account.c_str());
		if (ua)
			return ua;
	}

	ua = account_default();

	return ua && ua_isregistered(ua) ? ua : NULL;
}


static int cmd_call(const struct odict *params, struct odict **resultp,
		    const char **codep)
{
	const char *acc = odict_string(params, "account");
	const char *number = settings_get_str("voicemail.number");
	struct call *call = NULL;
	struct odict *res = NULL;
	struct ua *ua;
	int err;

	// A named account that is not found fails; it does not fall back to another line.
	ua = acc ? account_find_ua(acc) : choose_line();
	if (!ua) {
		*codep = "no_account";
		return ENOENT;
	}

	if (!str_isset(number)) {
		*codep = "no_number";
		return EINVAL;
	}

	err = cmd_dial_uri(ua, number, &call, codep);
	if (err)
		return err;

	err  = odict_alloc(&res, 4);
	if (err)
		return err;
	err  = odict_entry_add(res, "call", ODICT_STRING, call_id(call));
	err |= odict_entry_add(res, "account", ODICT_STRING,
			       account_id(ua) ? account_id(ua) : "");
	err |= odict_entry_add(res, "number", ODICT_STRING, number);

	return cmd_result_give(resultp, res, err);
}


/**
 * Drop a line's entry (the line is being removed); no event
 *
 * @param account_id  Account id of the line
 */
void voicemail_forget(const char *account_id)
{
	if (!vm.entries || !account_id)
		return;

	for (auto it = vm.entries->begin(); it != vm.entries->end(); ++it) {
		if (it->account == account_id) {
			vm.entries->erase(it);
			// erase() invalidates the iterator, so the loop must end here. One match is enough, as
			// update() adds an entry only when the account has none.
			return;
		}
	}
}


static const struct cmd_row rows[] = {
	{"voicemail.get",  cmd_get},
	{"voicemail.call", cmd_call},
};


int voicemail_init(void)
{
	int err;

	// Created before any handler or command is registered, because cmd_get() and choose_line() use
	// the list without a check.
	vm.entries = new (std::nothrow) std::vector<VoicemailEntry>();
	if (!vm.entries)
		return ENOMEM;
	account_set_remove_handler(voicemail_forget);

	/* without a SIP stack only the subscription events can come */
	if (uag_sip()) {
		err = notify_listen(&vm.lsnr, "message-summary",
				    notify_handler, NULL);
		if (err)
			return err;
	}

	cmd_register(&vm.tbl, rows, ARRAY_SIZE(rows));
	return cmd_listen(&vm.tbl, ua_event);
}


void voicemail_close(void)
{
	// Handlers and commands go first and the list last, so none of them can reach freed entries.
	account_set_remove_handler(NULL);
	cmd_unregister(&vm.tbl);
	vm.lsnr = (struct notify_lsnr *)mem_deref(vm.lsnr);
	delete vm.entries;
	vm.entries = NULL;
}
