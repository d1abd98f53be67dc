/**
 * @file sms_search.cpp  Text messages: the search over the mailboxes'
 * sockets, one "sms.search.request" each, the answers gathered into
 * "sms.found"
 */
#include <set>
#include <string.h>
#include "baresip.h"
#include "core_int.h"
#include "sms_int.h"


static struct {
	std::string q;                  /* empty: no query */
	std::set<std::string> awaited;  /* mailboxes yet to answer */
	struct odict *results;          /* hits so far, NULL when none */
} search;


void sms_search_reset(void)
{
	search.q.clear();
	search.awaited.clear();
	search.results = (struct odict *)mem_deref(search.results);
}


static void emit_found(void)
{
	struct odict *ev = NULL;
	int err;

	if (core_event_new(&ev, "sms.found"))
		return;

	err = odict_entry_add(ev, "q", ODICT_STRING, search.q.c_str());
	if (search.results)
		err |= odict_entry_add(ev, "results", ODICT_ARRAY,
				       search.results);
	err |= odict_entry_add(ev, "done", ODICT_BOOL,
			       search.awaited.empty());
	if (err)
		ev = (struct odict *)mem_deref(ev);

	core_event_emit(ev);
}


static int add_hit(const char *did, const struct odict *r)
{
	char remote[SMS_DID_MAX + 2];
	struct odict *hit = NULL;
	double created = 0;
	char conv[SMS_CONVO_ID_MAX + 32];
	int err;

	(void)sms_normalise(remote, sizeof(remote), odict_string(r, "remote"));
	(void)sms_json_number(r, "created", &created);
	re_snprintf(conv, sizeof(conv), "sms:%s/%s", did, remote);

	err = odict_alloc(&hit, 8);
	if (err)
		return err;
	err  = odict_entry_add(hit, "conversation", ODICT_STRING, conv);
	err |= odict_entry_add(hit, "id", ODICT_STRING,
			       sms_json_text(r, "msg_id"));
	err |= odict_entry_add(hit, "body", ODICT_STRING,
			       sms_json_text(r, "body"));
	err |= odict_entry_add(hit, "snippet", ODICT_STRING,
			       sms_json_text(r, "snippet"));
	err |= odict_entry_add(hit, "created_at", ODICT_INT,
			       (int64_t)created);
	err |= odict_entry_add(hit, "out", ODICT_BOOL,
			       !strcmp(sms_json_text(r, "direction"), "out"));
	if (!err)
		err = odict_entry_add(search.results, "", ODICT_OBJECT, hit);

	mem_deref(hit);
	return err;
}


/**
 * One mailbox's answer ("sms.search" frame); counts only for the current
 * query and a mailbox still awaited
 */
void sms_search_answer(struct SmsBox *box, const struct odict *f)
{
	const char *q = odict_string(f, "q");
	const struct odict_entry *arr = odict_get_type(f, ODICT_ARRAY,
						       "results");
	struct le *le;

	if (!q || search.q.empty() || search.q != q ||
	    !search.awaited.count(box->did) || !search.results)
		return;

	for (le = arr ? arr->u.odict->lst.head : NULL; le; le = le->next) {
		const struct odict_entry *e =
			(const struct odict_entry *)le->data;

		if (e->type == ODICT_OBJECT)
			(void)add_hit(box->did, e->u.odict);
	}

	search.awaited.erase(box->did);
	emit_found();
}


/**
 * Start a search: one "sms.search.request" to every connected mailbox, or
 * to the conversation's mailbox only
 *
 * @param q      Search text (cut to SMS_QUERY_MAX bytes)
 * @param c      Conversation to search in, or NULL
 * @param codep  Error code
 *
 * @return 0 (also for a text too short to search), ENOKEY when no mailbox
 *         could be asked
 */
int sms_search_start(const char *q, const SmsConversation *c,
		     const char **codep)
{
	struct odict *frame = NULL;
	struct le *le;
	int err;

	sms_search_reset();
	/* cut on a character boundary: the frame must stay valid UTF-8 */
	search.q.assign(q ? q : "", sms_utf8_cut(q, SMS_QUERY_MAX));
	if (search.q.size() < 2) {
		search.q.clear();
		return 0;
	}

	err  = odict_alloc(&search.results, SMS_HASH);
	err |= odict_alloc(&frame, 8);
	if (err)
		goto out;

	err  = odict_entry_add(frame, "action", ODICT_STRING,
			       "sms.search.request");
	err |= odict_entry_add(frame, "q", ODICT_STRING, search.q.c_str());
	if (c)
		err |= odict_entry_add(frame, "remote", ODICT_STRING,
				       c->remote.c_str());
	err |= odict_entry_add(frame, "limit", ODICT_INT, (int64_t)SMS_LIMIT);
	if (err)
		goto out;

	for (le = sms_boxes()->head; le; le = le->next) {
		struct SmsBox *box = (struct SmsBox *)le->data;

		if (c && c->did != box->did)
			continue;
		if (!sms_ws_send(box, frame))
			search.awaited.insert(box->did);
	}

	if (search.awaited.empty()) {
		*codep = "not_connected";
		err = ENOKEY;
	}

 out:
	mem_deref(frame);
	return err;
}


/**
 * A mailbox's socket closed: its answer will not come
 *
 * @param did  Mailbox number
 */
void sms_search_box_closed(const char *did)
{
	if (search.awaited.erase(did) && search.awaited.empty())
		emit_found();
}
