/**
 * @file call_int.h  Internal interfaces of the call layer
 *
 * Core thread only.
 */
#pragma once

#include <re.h>
#include "baresip.h"
#include "sip/call.h"

struct aucodec;
struct menc_media;

/** What an SDP exchange settled on */
struct call_media {
	const struct aucodec *ac;   /**< codec to send and receive        */
	int pt;                     /**< its payload type as sent         */
	int pt_rx;                  /**< ... and as received              */
	int telev_pt;               /**< telephone-event sent, -1: none   */
	int telev_pt_rx;            /**< ... received, -1 when none       */
	uint32_t telev_srate;       /**< its clock rate [Hz]              */
	char fmtp[128];             /**< the peer's fmtp of the codec     */
	struct sa raddr;            /**< peer's RTP address               */
	struct sa raddr_rtcp;       /**< peer's RTCP address              */
	enum sdp_dir rdir;          /**< direction the peer asked for     */
	enum sdp_dir dir;           /**< agreed direction, ours           */
};

int call_sdp_alloc(struct sdp_session **sessp, struct sdp_media **mp,
		   const struct sa *laddr, unsigned lead, const char *codecs,
		   const char *proto);
int call_sdp_negotiated(const struct sdp_media *m, struct call_media *neg);
void call_sdp_answer_one(struct sdp_media *m);
unsigned call_sdp_unusable_lead(const struct mbuf *mb);

enum {
	T1 = 500,              /* [ms] */
	T2 = 4000,             /* [ms] */
	ACK_WAIT = 64 * T1,    /* [ms] */
	BYE_WAIT = 4000,       /* [ms] answer budget of a BYE */
	REINV_BYE_WAIT = 4000, /* [ms] a hang-up waits at most this long for
				  the answer to our re-INVITE */
	AUTH_TRIES = 2,
	HANGUP_DEFAULT = 486,
	CALL_SCODE_LOST = 701, /* status of a call whose far end was lost:
				  no media, and nothing in the dialog   */
};

/* One call: an INVITE dialog with its SDP session and audio object */
struct call {
	struct le le;
	struct ua *ua;
	struct sip *sip;
	enum call_state state;
	bool outgoing;
	bool answered;          /* callee: 2xx sent, waiting for ACK      */
	bool offer_in_invite;   /* callee: the INVITE carried the offer   */
	bool media_up;
	bool hold_local;
	bool hold_remote;
	bool reinv_pending;     /* our re-INVITE waits for its answer     */
	bool reinv_offer_in_2xx;/* their re-INVITE had no SDP            */
	bool bye_pending;
	bool bye_after_ack;     /* callee hung up before the ACK came     */
	bool bye_after_reinv;   /* hung up while our re-INVITE ran: the BYE
				   follows its final answer               */
	bool reinv_out;         /* our re-INVITE's transaction is open: an
				   ended call stays for its answer        */
	bool reinv_waited;      /* ... and has waited ACK_WAIT for it     */
	uint64_t ack_ms;        /* [jiffies] our last ACK of a 2xx, 0 none:
				   an ended call stays ACK_WAIT after it  */
	bool cancelled;         /* caller: CANCEL sent                    */
	bool redirected;        /* caller: a 3xx was followed             */
	bool hold_before;       /* hold state before our re-INVITE        */
	unsigned reinv_auth;    /* challenges answered per request        */
	unsigned bye_auth;
	unsigned info_auth;
	struct mbuf *info_body; /* the last INFO, sent again on challenge */
	char *info_ctype;
	struct tmr tmr_491;     /* waits before the re-INVITE again       */
	struct tmr tmr_bye;     /* the BYE waiting on our re-INVITE goes  */
	uint32_t rseq;          /* the peer's last CSeq in the dialog     */
	char *cancel_rsn;       /* Reason of the CANCEL that ends it      */
	bool got_response;      /* the INVITE had any response            */
	bool via_server;        /* the INVITE went to the account's server */
	bool server_silent;     /* ... which never answered it            */
	bool failed_over;       /* moved to the other server once         */
	unsigned server;        /* server index carrying the INVITE       */

	char *callid;
	char *ltag;
	char *rtag;
	uint32_t lseq;
	uint32_t inv_cseq;      /* CSeq of our latest INVITE              */
	char *luri;
	char *lname;
	char *ruri;
	char *rname;
	char *rtarget;          /* remote target (Contact)                */
	char *rpeer;            /* the peer a followed 3xx moved us to    */
	char *routes;           /* "Route: <...>\r\n" lines, or NULL      */
	char *route1;           /* first hop of the route set             */
	bool strict_route;      /* route1 is a strict router (no ;lr)     */
	char *cuser;            /* Contact user                           */

	struct sip_request *req;      /* INVITE (initial or re-INVITE)    */
	struct sip_request *req2;     /* BYE, INFO                        */
	struct sip_strans *st;        /* INVITE server transaction        */
	struct sip_msg *inv;          /* the initial INVITE (callee)      */
	struct sip_msg *ackmsg; /* request whose 2xx waits for ACK  */
	struct mbuf *resp2xx;
	uint32_t t2xx;
	uint32_t t2xx_total;
	struct tmr tmr_2xx;
	struct tmr tmr_free;
	struct tmr tmr_ring;    /* callee: unanswered-call limit          */
	struct tmr tmr_target;  /* caller: no answer from a located target */
	unsigned tstep;         /* caller: located targets passed over     */
	char tdest[96];         /* caller: the target it moved to          */
	struct sa inv_dst;      /* caller: where the last INVITE went      */
	enum sip_transp inv_tp;
	char inv_branch[64];    /* caller: its branch                      */
	struct digauth *auth;
	unsigned auth_tries;

	struct sdp_session *sdp;
	struct sdp_media *sdpm;
	struct audio *audio;
	struct menc_media *menc;      /* media encryption of the audio    */
	struct tmr tmr_menc;          /* ends the call on a failed handshake */
	char menc_fail[128];
	int telev_pt;
	int pt_tx;              /* payload numbers of the audio codec     */
	int pt_rx;
	bool rtp_due;           /* the agreed direction brings RTP        */
	struct sip_request *req_probe; /* OPTIONS asking whether the far end
					  is still in the dialog          */
	unsigned probe_auth;
	int last_telev;

	call_info_h *infoh;     /* INFO that is no DTMF relay             */
	void *info_arg;
	char did[32];           /* X-OR-DID of the INVITE                 */
	struct sa media_raddr;  /* peer's RTP address as negotiated       */
	uint64_t time_est;      /* [ms] jiffies at establishment          */
	uint16_t scode;

	char *cid;              /* the id the core knows, when it is no
				   longer the dialog's Call-ID (Replaces) */
	char *xhdr;             /* extra header lines of this call's INVITEs */
	char *refer_to;         /* our REFER's Refer-To, for a challenge   */
	unsigned refer_auth;
	bool refer_done;        /* our transfer got its final report       */
	bool refer_replaces;    /* our REFER is an attended transfer's     */
	bool refer_after_reinv; /* our REFER waits for the answer to our
				   re-INVITE                               */
	bool refer_notified;    /* a NOTIFY of our REFER came              */
	bool refer_ringing;     /* it told of progress beyond 100          */
	uint64_t refer_notify_by;   /* [jiffies] first NOTIFY due, or 0    */
	uint64_t refer_progress_by; /* [jiffies] progress due, or 0        */
	uint64_t refer_expiry;      /* [jiffies] subscription's end, or 0  */
	struct tmr tmr_refer;   /* settles a REFER left unfinished         */
	struct sip_request *req_refer;  /* REFER we sent                    */
	char *xfer_from;        /* id of the call whose peer referred us   */
	bool refer_sub;         /* we owe the transferor NOTIFYs           */
	struct sip_request *req_notify; /* the last NOTIFY of that report   */
	struct call *early_prev;        /* stand-in for our early dialog that
					   an INVITE with Replaces took over:
					   the answers to our cancelled INVITE
					   (still in req) go to it          */
	struct call *early_of;          /* stand-in: the call it serves; each
					   clears the other's link as it goes */
	char *focus_uri;        /* the answer's "isfocus" Contact, if any  */
};

/* State of the call layer (call.cpp) */
struct call_layer {
	struct sip *sip;
	struct sip_lsnr *lsnr;
	struct sip_lsnr *lsnr_resp;  /* responses of no transaction */
	struct list calls;
	struct list ending;     /* ended, waiting to be released */
	char *xhdr;             /* custom header line(s) of requests */
};

extern struct call_layer callg;

/* Shared between the files of the call layer */
void call_emit(struct call *call, enum bevent_ev ev,
		 const struct sip_msg *msg, const char *text);
int call_media_alloc(struct call *call);
int call_media_sdp(struct call *call, unsigned lead);
int call_media_update(struct call *call);
void call_media_close(struct call *call);
void call_media_stop(struct call *call);
int call_menc_offer(struct call *call);
int call_menc_remote(struct call *call, const struct sip_msg *msg,
		     bool offer);
int call_sdp_decode(struct call *call, const struct sip_msg *msg,
		    bool offer);
bool call_has_sdp(const struct sip_msg *msg);
int call_sdp_take(struct call *call, const struct sip_msg *msg,
		    bool offer);
int call_route_set(struct call *call, const struct sip_msg *msg,
		     bool fwd);
int call_target_set(struct call *call, const struct sip_msg *msg);
int call_send_handler(enum sip_transp tp, const struct sa *src,
			const struct sa *dst, struct mbuf *mb, void *arg);
const char *call_ruri(const struct call *call);
int call_dlg_headers(struct mbuf *mb, const struct call *call,
		       uint32_t cseq, const char *met);
int call_dlg_request(struct call *call, struct sip_request **reqp,
		       const char *met, uint32_t cseq, sip_resp_h *resph,
		       const char *ctype, struct mbuf *body);
int call_dlg_request_x(struct call *call, struct sip_request **reqp,
		       const char *met, uint32_t cseq, sip_resp_h *resph,
		       const char *xhdrs, const char *ctype,
		       struct mbuf *body);
int call_send_ack(struct call *call, struct mbuf *body);
int call_ack_2xx(struct call *call, const struct sip_msg *msg);
void call_bye_after_reinvite(struct call *call);
void call_free_handler(void *arg);
void call_end(struct call *call, const char *fmt, ...);
void call_bye(struct call *call, const char *reason);
bool call_dlg_failed(struct call *call, int err, const struct sip_msg *msg,
		     const char *met);
int call_reinvite_send(struct call *call);
void call_reinvite_restore(struct call *call);
int call_probe(struct call *call);
void call_media_direction(struct call *call);
int call_initial_invite(struct call *call);
void call_invite_resp_handler(int err, const struct sip_msg *msg,
				void *arg);
int call_reply_2xx(struct call *call, struct sip_strans **stp,
		     const struct sip_msg *msg, struct mbuf *body);
struct call *call_new(struct ua *ua);
int call_local_ids(struct call *call);
bool call_request_handler(const struct sip_msg *msg, void *arg);
bool call_response_handler(const struct sip_msg *msg, void *arg);

/* Transfer (call_refer.cpp) */
void call_handle_refer(struct call *call, const struct sip_msg *msg);
void call_refer_after_reinvite(struct call *call);
void call_take_focus_uri(struct call *call, const struct sip_msg *msg);
void call_handle_notify(struct call *call, const struct sip_msg *msg);
void call_refer_progress(struct call *call, enum bevent_ev ev,
			 const char *text);
bool call_replaces_incoming(const struct sip_msg *msg);
