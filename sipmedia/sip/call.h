/**
 * @file call.h  Calls: INVITE sessions (caller and callee side) with their
 *               SDP offer/answer and the audio object of each call
 *
 * A call is one INVITE dialog on libre's transaction layer: the caller
 * side sends INVITE (with a Call-ID that may be preset, kept when the
 * INVITE is resent through another server), answers challenges, sends
 * ACK for 2xx and CANCEL; the callee side sends provisional responses,
 * retransmits its 2xx until the ACK comes, and answers CANCEL. Both sides
 * send and answer BYE, re-INVITE (hold and resume) and INFO. Progress is
 * reported through the event API (CALL_INCOMING ... CALL_CLOSED).
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

struct ua;
struct call;
struct audio;
struct sip_msg;

/** States of a call; the numbers are those the core matches */
enum call_state {
	CALL_STATE_IDLE = 0,     /**< allocated, nothing sent            */
	CALL_STATE_INCOMING,     /**< an INVITE waits for an answer      */
	CALL_STATE_OUTGOING,     /**< INVITE sent, nothing back yet      */
	CALL_STATE_RINGING,      /**< 180 received                       */
	CALL_STATE_EARLY,        /**< early media (183 with SDP)         */
	CALL_STATE_ESTABLISHED,  /**< 2xx and ACK                        */
	CALL_STATE_TERMINATED,   /**< ended; the object goes soon        */
};

enum {
	CALL_KEYCODE_REL = 0x04,   /**< key released (after a digit)      */
	CALL_CALLID_LEN = 16,      /**< preset Call-ID: lower-case hex     */
};

/**
 * Handler of INFO requests that are no DTMF relay
 *
 * @param call   Call
 * @param ctype  Content type ("type/subtype;params"), NULL when none
 * @param msg    The INFO request (body at msg->mb)
 * @param arg    Handler argument
 *
 * @return true when handled (answered 200 OK)
 */
typedef bool (call_info_h)(struct call *call, const char *ctype,
			   const struct sip_msg *msg, void *arg);

/* Set-up of the layer (ua.cpp calls these) */
int  call_layer_init(struct sip *sip);
void call_layer_close(void);

/* Every call, in creation order */
struct list *call_list(void);

/* Starting and ending calls */
int  ua_connect(struct ua *ua, struct call **callp, const char *from_uri,
		const char *uri, int vmode);
int  ua_call_alloc(struct call **callp, struct ua *ua, int vmode,
		   const struct sip_msg *msg, struct call *xcall,
		   const char *local_uri, bool use_rtp);
int  call_connect(struct call *call, const struct pl *paddr);
int  call_set_callid(struct call *call, const char *callid);
int  send_invite(struct call *call);
int  call_switch_server(struct call *call, unsigned ix);
bool call_failed_over(const struct call *call);
unsigned call_server(const struct call *call);
bool call_got_response(const struct call *call);
bool call_server_silent(const struct call *call);
bool call_target_watch(const struct call *call);
int  ua_accept(struct ua *ua, const struct sip_msg *msg);
int  ua_answer(struct ua *ua, struct call *call, int vmode);
int  call_answer(struct call *call, uint16_t scode);
void ua_hangup(struct ua *ua, struct call *call, uint16_t scode,
	       const char *reason);
void call_hangup(struct call *call, uint16_t scode, const char *reason);
struct ua *uag_find_msg(const struct sip_msg *msg);
struct call *uag_call_find(const char *id);

/* In the dialog */
int  call_hold(struct call *call, bool hold);
bool call_refresh_allowed(const struct call *call);
bool call_reinvite_outstanding(const struct call *call);
int  call_send_digit(struct call *call, char key);
int  call_send_info(struct call *call, const char *ctype, const char *body);
void call_set_info_hook(struct call *call, call_info_h *infoh, void *arg);
int  call_add_custom_hdr(const char *name, const char *value);
void call_remove_custom_hdr(const char *name);
int  call_transfer(struct call *call, const char *uri);
int  call_replace_transfer(struct call *call, struct call *source);

/* The waits of our REFERs' subscriptions [ms] pass through this handler
   (a test tool runs them faster); NULL: real time */
typedef uint64_t (call_delay_h)(uint64_t ms);
void call_set_refer_delay_handler(call_delay_h *h);
const char *call_did(const struct call *call);
int  call_reinvite(struct call *call);
void call_laddr_changed(void);

/* Accessors; NULL, 0 or false for a NULL call */
const char *call_id(const struct call *call);
enum call_state call_state(const struct call *call);
const char *call_peeruri(const struct call *call);
const char *call_peername(const struct call *call);
const char *call_localuri(const struct call *call);
uint32_t call_duration(const struct call *call);
uint16_t call_scode(const struct call *call);
bool call_is_outgoing(const struct call *call);
bool call_is_onhold(const struct call *call);
bool call_is_remote_hold(const struct call *call);
struct audio *call_audio(const struct call *call);
bool call_is_secure(const struct call *call);
struct menc_stats;
void call_menc_stats(const struct call *call, struct menc_stats *st);
struct ua *call_get_ua(const struct call *call);
const char *call_state_name(enum call_state st);
const struct sip_msg *call_invite_msg(const struct call *call);
const struct sa *call_media_raddr(const struct call *call);
const char *call_focus_uri(const struct call *call);
