/**
 * @file chat_int.h  Team chat internals shared by its source files
 *
 * Conversations, messages and queued operations are JSON objects (one
 * reference each) held in C++ containers, so the module state is an
 * ordinary C++ object. A message id maps to its conversation through an
 * index, so a server answer finds its message without a scan. Core thread
 * only.
 */
#pragma once

#include <re.h>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>
#include "runtime/cmd.h"
#include "runtime/store.h"

/* The history has no size bound (any number of conversations); the
   queued operations are also kept in a small file of their own */
#define CHAT_FILE "chat.json"
#define CHAT_OPS_FILE "chat-ops.json"
#define CHAT_PLACEHOLDER "new:"

enum {
	CHAT_VERSION = 1,
	CHAT_HASH = 16,
	CHAT_ADDR_MIN = 7,          /* shortest address to write to [bytes] */
	CHAT_ADDR_MAX = 127,        /* longest chat address [bytes] */
	CHAT_MINE_MAX = 8,          /* own addresses kept */
	CHAT_CONV_ID_MAX = 271,     /* longest conversation id [bytes] */
	CHAT_MSG_ID_MAX = 71,       /* longest message id [bytes] */
	CHAT_KEEP = 200,            /* messages held per conversation */
	CHAT_BODY_MAX = 4000,       /* longest message text [bytes] */
	CHAT_FILES_MAX = 10,        /* attachments of one message */
	CHAT_FILE_MAX = 10485760,   /* longest attachment [bytes] */
	CHAT_POLL_BODY_MAX = 67108864, /* longest poll answer [bytes] */
	CHAT_LIMIT_DEFAULT = 50,    /* messages of one "chat.messages" */
	CHAT_READ_DELAY = 100,      /* a read mark to its sync [ms] */
	CHAT_BACKOFF_MIN = 5,       /* first back-off [s] */
	CHAT_BACKOFF_MAX = 300,     /* longest back-off [s] */
	CHAT_POLL_MAX = 3600,       /* longest poll interval [s] */
	CHAT_LINK_MARGIN = 60,      /* a link this close to expiry [s] */
	CHAT_REFRESH_GAP = 60,      /* least time between refreshes [s] */
	CHAT_LINK_TRIES = 3,        /* upload links refused before giving up */
};

/** One held message: its id, its server seq (0 while pending) and the
    message object */
struct chat_msg {
	std::string id;
	uint64_t seq;
	struct odict *obj;
};

/** A conversation: the server's object without its messages (with the
    core's "unread" and raised "read_seq"), its messages in order */
struct ChatConversation {
	std::string id;           /* server id or "new:..." placeholder */
	struct odict *obj;
	std::vector<struct chat_msg> msgs;   /* by seq, pending last */
	uint64_t refreshed;       /* last link refresh [s monotonic] */
};

struct chat_state {
	bool inited;
	bool enabled;             /* the configuration carries chat_seq */
	bool files;               /* chat_files: attachments allowed */
	std::string me;
	std::vector<std::string> mine;
	struct odict *partners;   /* the configuration's array, or NULL */
	uint64_t cursor;          /* server counter of the last poll */
	bool synced;              /* a poll succeeded since the last reset */
	std::vector<struct ChatConversation *> convs;   /* creation order */
	std::unordered_map<std::string, struct ChatConversation *> by_id;
	/* message id → the conversation that holds it */
	std::unordered_map<std::string, struct ChatConversation *> msg_conv;
	std::deque<struct odict *> ops;   /* ChatOp objects, oldest first */
	struct StoreQueue opsq;   /* revision of the ops saved */
	/* conversation id → the highest seq "chat.message" announced in it:
	   kept with the ops, so that the messages of a history that was not
	   written (a kill while it was written) are not announced again when
	   the next poll brings them back */
	std::unordered_map<std::string, uint64_t> announced;
	/* "chat.message" events of the poll being merged, emitted once the
	   store that knows them is saved */
	std::vector<struct odict *> news;

	/* the sync engine */
	bool busy;                /* a request of the engine is out */
	bool again;               /* a run was asked for meanwhile */
	uint32_t backoff;         /* [s], 0 after a success */
	uint32_t gen;             /* bumped by reset: older replies dropped */
	struct tmr tmr;
	struct httpc_req *put;    /* the attachment upload out */
	uint8_t *bytes;           /* the bytes of that upload */

	struct CommandTable tbl;
};

extern struct chat_state chat;

/* chat_store.cpp: conversations, messages, events; chat_file.cpp: the
   state file */
const char *chat_text(const struct odict *o, const char *key);
uint64_t chat_uint(const struct odict *o, const char *key);
int  chat_set_int(struct odict *o, const char *key, int64_t v);
int  chat_set_str(struct odict *o, const char *key, const char *v);
int  chat_set_bool(struct odict *o, const char *key, bool v);
int  chat_array_add(struct odict *arr, enum odict_type type,
		    const void *v);
bool chat_is_own(const char *addr);
bool chat_is_placeholder(const char *id);
const char *chat_conversation_as(const struct ChatConversation *c);
const char *chat_conversation_peer(const struct ChatConversation *c);
struct ChatConversation *chat_conversation_find(const char *id);
int  chat_conversation_new(struct ChatConversation **cp, const char *id,
			   struct odict *obj);
void chat_conversation_destroy(struct ChatConversation *c);
void chat_conversation_move(struct ChatConversation *to,
			    struct ChatConversation *from);
int  chat_placeholder_name(char *buf, size_t size, const char *peer,
			   const char *as);
int  chat_message_put(struct ChatConversation *c, const struct odict *msg,
		      bool *newp);
struct ChatConversation *chat_message_find(const char *id, size_t *ip);
void chat_message_remove(const char *id);
int  chat_message_json(struct odict **mp, const struct odict *msg);
void chat_update_unread(void);
void chat_recount(void);
int  chat_save(void);
void chat_set_mine(const struct odict *arr);
int  chat_mine_array(struct odict **arrp);
void chat_emit_changed(void);
void chat_emit_failed(const char *id, const char *op, const char *code,
		      const char *message);
void chat_drop_all(void);
typedef void (chat_loaded_h)(void);
void chat_load(chat_loaded_h *loadedh);
void chat_wait_loaded(void);
bool chat_loading(void);
int  chat_later(cmd_h *h, const struct odict *params);
void chat_load_close(void);
int  chat_answer(const struct odict *params, struct odict **resultp,
		 const char **codep);
void chat_file_close(void);
uint64_t chat_now_s(void);
uint64_t chat_mono_s(void);

/* chat_sync.cpp: the engine */
void chat_schedule(uint64_t delay);
void chat_tick(void *arg);
void chat_run_end(bool ok);
bool chat_reply_ours(uint16_t status, const struct odict *body, void *arg);
int  chat_conversation_merge(const struct odict *sc, bool notify);
void chat_op_refused(const struct odict *op, const char *code,
		     const char *message);

/* chat_upload.cpp: attachments of the first op */
void chat_upload_next(struct odict *op);
void chat_upload_cancel(void);
const char *chat_file_type(const char *name);

/* chat_list.cpp */
int  chat_cmd_list(const struct odict *params, struct odict **resultp,
		   const char **codep);
int  chat_cmd_messages(const struct odict *params, struct odict **resultp,
		       const char **codep);

/* chat_cmd.cpp */
int  chat_conversation_for(struct ChatConversation **cp, const char *to,
			   const char *as);
extern const struct cmd_row chat_cmds[];
extern const size_t chat_cmdc;
