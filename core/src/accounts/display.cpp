/**
 * @file display.cpp  Remote display: the name and number the provider's
 *                    server asks to show for the other party of a call
 *
 * The server sends INFO "message/update_display" with the headers
 * X-FS-Display-Name and X-FS-Display-Number; every call keeps the last
 * values and reports each update as "call.display".
 */
#include <string.h>
#include <string>
#include <vector>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "core_int.h"
#include "account.h"
#include "display.h"


// Keeps one record per call id, created by the first display update that arrives and erased when
// the call closes. The event handler hooks display_info into each incoming or outgoing call; that
// hook reads the headers, stores them and emits the event. Later, display_record_fields looks the
// record up again to fill in a CallRecord. All of them share the records vector without a lock.
struct DisplayRecord {
	std::string call;
	std::string name;
	std::string number;
};

static std::vector<DisplayRecord> records;
static bool registered;

static const char dialable[] = "0123456789+*#";


// An empty string counts as dialable, since it holds no character outside the set.
static bool all_dialable(const std::string &s)
{
	return s.find_first_not_of(dialable) == std::string::npos;
}


// The header value is a pointer with a length, so it is copied by length. A missing header gives
// an empty string, which then overwrites the stored value.
static std::string header(const struct sip_msg *msg, const char *name)
{
	const struct sip_hdr *h = sip_msg_xhdr(msg, name);

	return h ? std::string(h->val.p, h->val.l) : std::string();
}


// The pointer goes into the vector: it is valid only until the next push_back or erase.
static DisplayRecord *find(const char *id)
{
	for (DisplayRecord &r : records)
		if (r.call == id)
			return &r;
	return NULL;
}


static bool display_info(struct call *call, const char *ctype,
			 const struct sip_msg *msg, void *arg)
{
	struct odict *ev = NULL;
	DisplayRecord *rec;
	int err;
	(void)arg;

	// 22 is the length of the literal, so parameters after the type still match.
	if (!ctype || strncasecmp(ctype, "message/update_display", 22))
		return false;

	std::string name = header(msg, "X-FS-Display-Name");
	std::string number = header(msg, "X-FS-Display-Number");

	// Name "1001" with number "Alice" is swapped. Name "1001" with an empty number stays as it is,
	// because the empty number passes as dialable.
	if (!all_dialable(number) && !name.empty() && all_dialable(name))
		std::swap(name, number);

	rec = find(call_id(call));
	if (!rec) {
		try {
			records.push_back({call_id(call), "", ""});
		}
		catch (...) {
			return true;
		}
		rec = &records.back();
	}
	rec->name = name;
	rec->number = number;

	info("display: %s: \"%s\" <%s>\n", call_id(call), name.c_str(),
	     number.c_str());

	if (core_event_new(&ev, "call.display"))
		return true;
	err  = odict_entry_add(ev, "call", ODICT_STRING, call_id(call));
	err |= odict_entry_add(ev, "name", ODICT_STRING, name.c_str());
	err |= odict_entry_add(ev, "number", ODICT_STRING, number.c_str());
	if (err)
		mem_deref(ev);
	else
		core_event_emit(ev);

	return true;
}


static void display_ua_event(enum bevent_ev ev, struct bevent *event,
			     void *arg)
{
	struct call *call = bevent_get_call(event);
	(void)arg;

	if (!call)
		return;

	if (ev == BEVENT_CALL_INCOMING || ev == BEVENT_CALL_OUTGOING) {
		call_set_info_hook(call, display_info, NULL);
	}
	else if (ev == BEVENT_CALL_CLOSED) {
		for (auto it = records.begin(); it != records.end(); ++it) {
			if (it->call == call_id(call)) {
				records.erase(it);
				// The erase invalidates the iterator, so the loop must end here.
				break;
			}
		}
	}
}


/**
 * Add did, display_name and display_number to a CallRecord
 *
 * @param call  Call
 * @param o     CallRecord object
 *
 * @return 0 if success, otherwise errorcode
 */
int display_record_fields(const struct call *call, struct odict *o)
{
	const DisplayRecord *rec;
	char did[32] = "";
	int err = 0;

	// The call's own DID wins; the account's caller ID stands in for outgoing calls only. Text
	// beyond 31 characters is cut.
	if (call_did(call))
		str_ncpy(did, call_did(call), sizeof(did));
	else if (call_is_outgoing(call) &&
		 account_caller_id(call_get_ua(call)))
		str_ncpy(did, account_caller_id(call_get_ua(call)),
			 sizeof(did));
	if (did[0])
		err |= odict_entry_add(o, "did", ODICT_STRING, did);

	// Once the close event has erased the record, both display fields are left out.
	rec = find(call_id(call));
	if (rec && !rec->name.empty())
		err |= odict_entry_add(o, "display_name", ODICT_STRING,
				       rec->name.c_str());
	if (rec && !rec->number.empty())
		err |= odict_entry_add(o, "display_number", ODICT_STRING,
				       rec->number.c_str());

	return err;
}


int display_init(void)
{
	int err = bevent_register(display_ua_event, NULL);

	// Set before the header is added, so display_close() still unregisters the handler if that
	// step fails.
	registered = !err;
	if (!err)
		err = call_add_custom_hdr("X-FS-Support", "update_display");

	return err;
}


void display_close(void)
{
	if (registered)
		bevent_unregister(display_ua_event);
	registered = false;
	records.clear();
}
