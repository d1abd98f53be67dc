/**
 * @file sms_int.h  Text messages, internal: mailboxes and their sockets
 * (sms.cpp), conversations and frames (sms_convo.cpp), search
 * (sms_search.cpp), commands (sms_cmd.cpp), picture messages (sms_mms.cpp)
 * and helpers without state (sms_text.cpp)
 *
 * Core thread only.
 */
#pragma once

#include <re.h>
#include "http/httpc.h"

#define SMS_VERSION "0.1.92"

enum {
	SMS_DID_MAX = 23,           /* digits of a number */
	SMS_TEXT_MAX = 95,          /* label, company [bytes] */
	SMS_ID_MAX = 63,            /* server and client ids [bytes] */
	SMS_CONVO_ID_MAX = 63,
	SMS_MSGS_MAX = 2000,        /* messages kept per conversation */
	SMS_LIMIT = 50,             /* messages or hits asked at once */
	SMS_BODY_MAX = 1600,        /* [bytes] */
	SMS_QUERY_MAX = 127,        /* [bytes] */
	SMS_TO_MIN = 7,             /* digits of a recipient */
	SMS_FILES_MAX = 5,
	SMS_FILES_BYTES = 10485760, /* all attachments of a message [bytes] */
	SMS_FILENAME_MAX = 127,     /* [bytes] */
	SMS_RECV_MAX = 4194304,     /* longest received message [bytes] */
	SMS_PING_MS = 25000,
	SMS_LIST_RETRY_MS = 30000,  /* after a failed mailbox fetch */
	SMS_LIST_SOON_MS = 1000,    /* after a ticket answered 403 or 404 */
	SMS_BACKOFF_MAX = 60,       /* longest reconnect wait [s] */
	SMS_HASH = 16,
	SMS_MAXDEPTH = 8,
};

struct wsc;

/** One mailbox of the account, in the module's list */
struct SmsBox {
	struct le le;
	char did[SMS_DID_MAX + 1];      /* normalised: the key */
	char raw_did[SMS_DID_MAX + 1];  /* as the server wrote it */
	char label[SMS_TEXT_MAX + 1];
	char company[SMS_TEXT_MAX + 1];
	bool can_send;
	struct wsc *ws;
	bool connected;
	bool asking;                    /* a ticket (or its token) is due */
	unsigned backoff;               /* last reconnect wait [s] */
	struct tmr tmr;                 /* reconnect */
	bool closing;
};

/* sms.cpp and sms_text.cpp: mailboxes, sockets, helpers */
bool sms_enabled(void);
struct list *sms_boxes(void);
struct SmsBox *sms_find_box(const char *did);
int  sms_ws_send(struct SmsBox *box, const struct odict *o);
const char *sms_api_base(void);
const char *sms_url_choice(const char *option, const char *setting,
			   const char *dflt);
struct httpc *sms_http(void);
void sms_emit_state(void);
int  sms_state_json(struct odict *o);
int  sms_normalise(char *out, size_t size, const char *text);
size_t sms_utf8_cut(const char *text, size_t max);
int  sms_nul_replace(char **textp, const char *p, size_t n);
bool sms_json_number(const struct odict *o, const char *key, double *vp);
const char *sms_json_text(const struct odict *o, const char *key);
int  sms_pct_h(struct re_printf *pf, void *arg);
int  sms_auth_headers(char **hdrp, const char *token);
struct odict *sms_answer_json(const struct httpc_resp *resp);
int  sms_ticket_request(struct httpc_req **reqp, const struct SmsBox *box,
			const char *token, httpc_resp_h *rh, void *arg);

/* sms_convo.cpp and sms_search.cpp: conversations, frames, search */
void sms_dispatch(struct SmsBox *box, const struct odict *frame);
void sms_convo_clear(void);
void sms_convo_prune(void);
void sms_box_closed(const char *did);
void sms_box_opened(const char *did);
void sms_emit_changed(void);
void sms_fail(const char *cid, const char *code);
void sms_search_reset(void);
void sms_search_answer(struct SmsBox *box, const struct odict *frame);
void sms_search_box_closed(const char *did);

/* sms_cmd.cpp: the command table */
void sms_cmd_register(void);
void sms_cmd_unregister(void);
int  sms_uuid(char out[37]);

/* sms_mms.cpp: picture messages */
struct sms_file {
	char *path;
	char *name;
	const char *type;
	size_t size;
};

const char *sms_file_type(const char *name);
int  sms_mms_start(const char *did, const char *to, const char *cid,
		   const char *body, struct sms_file *files, unsigned count);
void sms_mms_clear(void);
bool sms_mms_busy(const char *cid);
int  sms_form_name(char *out, size_t size, const char *name);
int  sms_form_build(struct mbuf *mb, const char *boundary, const char *slug,
		    const char *dst, const char *body, const char *cid,
		    const struct sms_file *files, unsigned count);

/*
 * Conversations (ordinary C++ objects; the messages own their odict)
 */
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

/** One message of a conversation */
struct SmsEntry {
	struct odict *msg = nullptr;   /* the SmsMessage object */
	std::string id;                /* server id (local copy: client id) */
	std::string cid;               /* client id, empty when none */
	double sort = 0;               /* [s] */

	SmsEntry() = default;
	SmsEntry(const SmsEntry &) = delete;
	SmsEntry &operator=(const SmsEntry &) = delete;
	SmsEntry(SmsEntry &&o) noexcept
		: msg(o.msg), id(std::move(o.id)), cid(std::move(o.cid)),
		  sort(o.sort) { o.msg = nullptr; }
	SmsEntry &operator=(SmsEntry &&o) noexcept;
	~SmsEntry() { mem_deref(msg); }
};

struct SmsConversation {
	std::string id;                /* "sms:<did>/<remote>" */
	std::string did;
	std::string remote;
	std::deque<SmsEntry> msgs;     /* oldest first */
	std::unordered_set<std::string> ids;   /* of msgs: a new message */
	std::unordered_set<std::string> cids;  /* needs no walk of them */
	int64_t unread = 0;
	bool loaded = false;
	bool has_more = false;
	bool requesting = false;
	bool settle = false;   /* the answer settles texts left pending */
	unsigned settle_pages = 0;   /* pages asked for it so far */
};

std::vector<std::unique_ptr<SmsConversation>> &sms_convos(void);
SmsConversation *sms_convo_find(const char *id);
SmsConversation *sms_convo_get(const char *did, const char *remote);
void sms_convo_add_local(SmsConversation *c, struct odict *msg,
			 const char *cid);
int  sms_request_msgs(SmsConversation *c, const char *before);
int64_t sms_unread_total(void);
int  sms_search_start(const char *q, const SmsConversation *c,
		      const char **codep);
