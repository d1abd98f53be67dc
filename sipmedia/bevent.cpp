/**
 * @file bevent.cpp  Events of user agents and calls
 */
#include <string.h>
#include "baresip.h"


struct bevent {
	enum bevent_ev ev;
	struct ua *ua;
	struct call *call;
	const struct sip_msg *msg;
	const char *txt;
	bool stop;
};

struct ehe {
	struct le le;
	bevent_h *h;
	void *arg;
};

static struct list ehl;


static void ehe_destructor(void *arg)
{
	struct ehe *e = (struct ehe *)arg;

	list_unlink(&e->le);
}


/**
 * Register an event handler
 *
 * @param eh   Handler
 * @param arg  Handler argument
 *
 * @return 0 if success, otherwise errorcode
 */
int bevent_register(bevent_h *eh, void *arg)
{
	struct ehe *e;

	if (!eh)
		return EINVAL;

	e = (struct ehe *)mem_zalloc(sizeof(*e), ehe_destructor);
	if (!e)
		return ENOMEM;

	e->h = eh;
	e->arg = arg;
	list_append(&ehl, &e->le, e);

	return 0;
}


void bevent_unregister(bevent_h *eh)
{
	struct le *le;

	for (le = ehl.head; le; le = le->next) {
		struct ehe *e = (struct ehe *)le->data;

		if (e->h == eh) {
			mem_deref(e);
			return;
		}
	}
}


/**
 * Stop the event from reaching the handlers registered after the caller
 *
 * @param event  The event
 */
void bevent_stop(struct bevent *event)
{
	if (event)
		event->stop = true;
}


struct ua *bevent_get_ua(const struct bevent *event)
{
	return event ? event->ua : NULL;
}


struct call *bevent_get_call(const struct bevent *event)
{
	return event ? event->call : NULL;
}


const struct sip_msg *bevent_get_msg(const struct bevent *event)
{
	return event ? event->msg : NULL;
}


const char *bevent_get_text(const struct bevent *event)
{
	return event && event->txt ? event->txt : "";
}


/**
 * Deliver an event to every registered handler, in registration order
 *
 * @param ev    Event number
 * @param ua    User agent or NULL
 * @param call  Call or NULL
 * @param msg   SIP message or NULL
 * @param fmt   Text of the event (libre format) or NULL
 *
 * @return 0 if success, otherwise errorcode
 */
int bevent_emit(enum bevent_ev ev, struct ua *ua, struct call *call,
		const struct sip_msg *msg, const char *fmt, ...)
{
	struct bevent event;
	char *txt = NULL;
	struct le *le;

	if (fmt) {
		va_list ap;
		int err;

		va_start(ap, fmt);
		err = re_vsdprintf(&txt, fmt, ap);
		va_end(ap);
		if (err)
			return err;
	}

	memset(&event, 0, sizeof(event));
	event.ev = ev;
	event.ua = ua;
	event.call = call;
	event.msg = msg;
	event.txt = txt;

	le = ehl.head;
	while (le && !event.stop) {
		struct ehe *e = (struct ehe *)le->data;

		/* the handler may unregister itself */
		le = le->next;
		e->h(ev, &event, e->arg);
	}

	mem_deref(txt);

	return 0;
}
