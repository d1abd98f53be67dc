/**
 * @file contacts_event.cpp  Contact books: "contacts.changed" and the
 * result of "contacts.list", printed from the records' texts into one
 * buffer kept from one event to the next
 */
#include <string.h>
#include <string>
#include <vector>
#include "baresip.h"
#include "core_int.h"
#include "runtime/json.h"
#include "runtime/timescale.h"
#include "contacts.h"
#include "contacts_int.h"


static contacts_changed_h *changedh;   /* follows every change */


/* The buffer of the last event, kept: a book of 20,000 contacts is an
   event of some 11 MB, and a fresh buffer for each page of a fetch costs
   the core thread its pages' faults every time. It grows with room to
   spare, and keeps its size while the sync is out: a full fetch starts the
   book again from its first page, and a buffer given back there would be
   grown again page by page, each growth a fresh block whose every page
   faults while the last pages are put in */
static std::string changed_text;


/* Prints the list {contacts, books, pending, synced} between head and the
   rest of the text (seq, the closing braces) and hands it to the
   application: the text is put together in one buffer, from the records'
   texts */
static int list_deliver(const char *head, const char *rest)
{
	std::vector<const std::string *> texts;
	std::string &text = changed_text;
	char *tail = NULL;
	size_t len = 0;
	int err;

	try {
		err = contacts_listed_texts(texts);
		if (!err)
			err = re_sdprintf(&tail, "],\"books\":%H,\"pending\":%zu,"
					  "\"synced\":%s%s",
					  json_items_h, ct.books,
					  ct.queue.size(),
					  ct.synced && ct.enabled ?
					  "true" : "false", rest);
		if (!err) {
			for (const std::string *t : texts)
				len += t->size() + 1;

			const size_t need = strlen(head) + len + strlen(tail);

			text.clear();
			if (need > text.capacity())
				text.reserve(need + need / 4);
			text += head;
			for (size_t i = 0; i < texts.size(); i++) {
				if (i)
					text += ',';
				text += *texts[i];
			}
			text += tail;
		}
	}
	catch (const std::bad_alloc &) {
		err = ENOMEM;
	}

	if (!err)
		core_event_deliver(text.c_str());
	mem_deref(tail);
	contacts_event_trim();

	return err;
}


/* During a run of fetched pages the event goes out at most once a
   second: each carries the whole book, and a first sync of hundreds of
   pages would print as many books for the application to read. The last
   page's event always goes at once, and one owed when a run stops short
   (a failed page) goes at the end of its second. */
static struct {
	struct tmr tmr;
	uint64_t last;            /* [ms] the last event */
	bool owed;                /* a page changed the book since */
} pace;


/* "contacts.changed" {contacts, books, pending, synced} */
void contacts_changed(void)
{
	tmr_cancel(&pace.tmr);
	pace.owed = false;
	pace.last = tmr_jiffies();

	(void)list_deliver("{\"ev\":\"contacts.changed\",\"contacts\":[",
			   "}");

	contacts_tell_changed();
}


static void paced_due(void *arg)
{
	(void)arg;

	if (pace.owed)
		contacts_changed();
}


/* "contacts.changed" after a page of a run that goes on: now, or at the
   end of the second of the last one */
void contacts_changed_paced(void)
{
	const uint64_t now = tmr_jiffies();
	const uint64_t due = pace.last + timescale_ms(CONTACTS_PAGE_EVENT);

	if (!pace.owed && now >= due) {
		contacts_changed();
		return;
	}

	pace.owed = true;
	if (!tmr_isrunning(&pace.tmr))
		tmr_start(&pace.tmr, due > now ? due - now : 0, paced_due,
			  NULL);
}


/* The run of pages ended: an event owed goes now */
void contacts_changed_flush(void)
{
	if (pace.owed)
		contacts_changed();
}


/**
 * Answer "contacts.list" with the list and "seq", printed from the
 * records' texts as the event is: the result of a book of 20,000 contacts
 * is not copied and encoded again record by record on the core thread
 *
 * @param id  The command's id
 *
 * @return 0 if the result was given, otherwise errorcode (not answered)
 */
int contacts_list_result(int64_t id)
{
	char head[80], rest[48];

	(void)re_snprintf(head, sizeof(head),
			  "{\"ev\":\"result\",\"id\":%lld,\"ok\":true,"
			  "\"data\":{\"contacts\":[", (long long)id);
	(void)re_snprintf(rest, sizeof(rest), ",\"seq\":%llu}}",
			  (unsigned long long)ct.seq);

	return list_deliver(head, rest);
}


/**
 * Set who follows the contacts (the programmable keys' layout)
 *
 * @param h  Called after every change of the contacts, or NULL
 */
void contacts_set_changed_handler(contacts_changed_h *h)
{
	changedh = h;
}


/**
 * Once the sync is in, the event's buffer keeps a quarter of room for the
 * next growth of the book, and gives back the rest: the room it took while
 * the pages of a sync came in, or what a book that shrank no longer needs
 */
void contacts_event_trim(void)
{
	std::string &text = changed_text;

	if (ct.busy ||
	    text.capacity() <= text.size() + text.size() / 4 + (1 << 20))
		return;

	try {
		std::string(text.begin(), text.end()).swap(text);
	}
	catch (const std::bad_alloc &) {
	}
}


void contacts_event_init(void)
{
	tmr_init(&pace.tmr);
}


/* The event's buffer is given back and no event is owed (the book is
   dropped) */
void contacts_event_clear(void)
{
	std::string().swap(changed_text);
	tmr_cancel(&pace.tmr);
	pace.owed = false;
	pace.last = 0;
}


/* Who follows the contacts is told (the keys) */
void contacts_tell_changed(void)
{
	if (changedh)
		changedh();
}
