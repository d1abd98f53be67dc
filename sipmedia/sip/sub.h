/**
 * @file sub.h  SIP event subscriptions (RFC 6665) of a line, REFERs outside
 *              a dialog with their implicit subscription (RFC 3515),
 *              one-shot requests outside a dialog, and NOTIFYs outside a
 *              dialog
 *
 * A subscription is sent from the line's address of record through the
 * line's current outbound proxy, answers challenges with the line's
 * credentials (password or stored HA1), refreshes itself before it
 * expires, answers each NOTIFY 200 and hands it up, and reports its end
 * once with an error or the final status.
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct ua;
struct evsub;


/**
 * A NOTIFY of the subscription arrived (already answered 200 OK)
 *
 * @param msg  The NOTIFY: body at msg->mb, content type at msg->ctyp
 * @param arg  Handler argument
 */
typedef void (evsub_notify_h)(const struct sip_msg *msg, void *arg);

/**
 * The subscription ended; called once, and the subscription sends
 * nothing more. The owner releases it.
 *
 * @param err    Error (ETIMEDOUT when nothing answered), 0 for a status
 * @param scode  Final status that ended it, 0 when none (an error, or the
 *               server's NOTIFY with "terminated")
 * @param arg    Handler argument
 */
typedef void (evsub_close_h)(int err, uint16_t scode, void *arg);

/** What to subscribe to */
struct evsub_prm {
	const char *event;    /**< event package ("message-summary")   */
	const char *target;   /**< URI subscribed to; NULL: the AOR     */
	uint32_t expires;     /**< [s] asked for                         */
	const char *hdrs;     /**< extra headers, each with CRLF, or NULL */
	const char *method;   /**< NULL: SUBSCRIBE; "REFER": a REFER outside
				   a dialog (event "refer", expires unused,
				   hdrs carry Refer-To), never refreshed  */
};

int  evsub_alloc(struct evsub **subp, struct ua *ua,
		  const struct evsub_prm *prm, evsub_notify_h *notifyh,
		  evsub_close_h *closeh, void *arg);
bool evsub_active(const struct evsub *sub);
struct ua *evsub_ua(const struct evsub *sub);

/**
 * The rule every subscriber of a line follows: after each successful
 * registration it subscribes again when it has no subscription or the
 * line's public contact address changed; a subscription ended by a final
 * status of 400 or more other than 408 is not sent again.
 */
struct evsub_keep {
	struct sa caddr;   /**< last public contact address seen      */
	bool refused;      /**< refused for good                      */
};

bool ua_contact_addr_changed(const struct ua *ua, struct sa *cache);
bool evsub_keep_due(struct evsub_keep *keep, const struct ua *ua,
		     bool has_sub);
bool evsub_keep_closed(struct evsub_keep *keep, uint16_t scode);


/**
 * Result of a one-shot request
 *
 * @param err    Error, 0 when a final response came
 * @param scode  Final status, 0 on error
 * @param arg    Handler argument
 */
typedef void (ua_req_h)(int err, uint16_t scode, void *arg);

int  ua_request_send(struct ua *ua, const char *met, const char *uri,
		     const char *hdrs_body, ua_req_h *resph, void *arg);

/**
 * Reply of an OPTIONS request
 *
 * @param err  Error, 0 when a final response came
 * @param msg  The final response, NULL on error
 * @param arg  Handler argument
 */
typedef void (ua_reply_h)(int err, const struct sip_msg *msg, void *arg);

int  ua_options_send(struct ua *ua, const char *uri, ua_reply_h *replyh,
		     void *arg);


/**
 * A NOTIFY outside a dialog for a line, from the line's server (answered
 * 200 OK before the call)
 *
 * @param ua   The line it is addressed to
 * @param msg  The NOTIFY
 * @param arg  Handler argument
 */
typedef void (notify_lsnr_h)(struct ua *ua, const struct sip_msg *msg,
			     void *arg);

struct notify_lsnr;

int  notify_listen(struct notify_lsnr **lp, const char *event,
		   notify_lsnr_h *h, void *arg);
bool evsub_event_is(const struct pl *val, const char *event);
