/**
 * @file mwi.cpp  Message waiting: a "message-summary" subscription per line
 *
 * After each successful registration of a line the module subscribes to
 * the line's own address of record (RFC 3842) by the shared rule of the
 * line's subscribers, and reports each notification body as the event
 * MWI_NOTIFY of the line, with the NOTIFY as the event's message and the
 * body as its text. A line's subscription ends when the line unregisters
 * and every one at shut-down.
 */
#include <re.h>
#include "baresip.h"
#include "sip/sip_ua.h"
#include "sip/sub.h"
#include "sip/sub_int.h"


enum {
	MWI_EXPIRES = 3600,   /* [s] */
};

struct line {
	struct le le;
	struct ua *ua;
	struct evsub *sub;
	struct evsub_keep keep;
};

static struct list lines;


static void line_destructor(void *arg)
{
	struct line *l = (struct line *)arg;

	list_unlink(&l->le);
	mem_deref(l->sub);
}


static struct line *line_find(const struct ua *ua)
{
	for (struct le *le = lines.head; le; le = le->next) {
		struct line *l = (struct line *)le->data;
		if (l->ua == ua)
			return l;
	}

	return NULL;
}


/* Lines whose user agent went without unregistering */
static void lines_prune(void)
{
	struct le *le = lines.head;

	while (le) {
		struct line *l = (struct line *)le->data;
		le = le->next;
		if (!evsub_ua_alive(l->ua))
			mem_deref(l);
	}
}


static void notify_handler(const struct sip_msg *msg, void *arg)
{
	struct line *l = (struct line *)arg;

	if (!mbuf_get_left(msg->mb))
		return;

	(void)bevent_emit(BEVENT_MWI_NOTIFY, l->ua, NULL, msg, "%b",
			  mbuf_buf(msg->mb), mbuf_get_left(msg->mb));
}


static void close_handler(int err, uint16_t scode, void *arg)
{
	struct line *l = (struct line *)arg;

	info("mwi: subscription for %s closed: %m (%u)\n", ua_aor(l->ua),
	     err, scode);
	(void)evsub_keep_closed(&l->keep, scode);
	l->sub = (struct evsub *)mem_deref(l->sub);
}


static void subscribe(struct ua *ua)
{
	static const struct evsub_prm prm = {
		"message-summary", NULL, MWI_EXPIRES,
		"Accept: application/simple-message-summary\r\n"};
	struct line *l;
	int err;

	lines_prune();
	l = line_find(ua);
	if (!l) {
		l = (struct line *)mem_zalloc(sizeof(*l), line_destructor);
		if (!l)
			return;
		l->ua = ua;
		list_append(&lines, &l->le, l);
	}

	if (!evsub_keep_due(&l->keep, ua, l->sub != NULL))
		return;

	l->sub = (struct evsub *)mem_deref(l->sub);
	err = evsub_alloc(&l->sub, ua, &prm, notify_handler, close_handler,
			   l);
	if (err)
		warning("mwi: cannot subscribe for %s (%m)\n", ua_aor(ua),
			err);
}


static void event_handler(enum bevent_ev ev, struct bevent *event,
			  void *arg)
{
	struct ua *ua = bevent_get_ua(event);
	(void)arg;

	switch (ev) {

	case BEVENT_REGISTER_OK:
		if (ua)
			subscribe(ua);
		break;

	case BEVENT_UNREGISTERING:
		mem_deref(line_find(ua));
		break;

	case BEVENT_SHUTDOWN:
		list_flush(&lines);
		break;

	default:
		break;
	}
}


static int module_init(void)
{
	list_init(&lines);

	return bevent_register(event_handler, NULL);
}


static int module_close(void)
{
	bevent_unregister(event_handler);
	list_flush(&lines);

	return 0;
}


extern const struct mod_export exports_mwi;
const struct mod_export exports_mwi = {
	"mwi", "application", module_init, module_close};
