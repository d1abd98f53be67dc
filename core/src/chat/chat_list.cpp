/**
 * @file chat_list.cpp  "chat.list" and "chat.messages": the conversations
 * and a page of messages, with the fetches of older messages and of
 * renewed attachment links beside the engine
 */
#include <string.h>
#include <stdlib.h>
#include "baresip.h"
#include "core_int.h"
#include "prov/prov.h"
#include "runtime/json.h"
#include "chat_int.h"


// Builds the answers to the two commands from the conversations held in memory, so neither waits
// for the server. The list copies each conversation with its last message, and the page copies a
// run of held messages. A page may also start requests for older messages or fresh attachment
// links. Their replies are merged into the held conversation after the command has returned, so
// only a later call shows them. A reply that outlives a reset is dropped by comparing generations.
static int conversation_entry(struct odict **ep,
			      const struct ChatConversation *c)
{
	struct odict *o = NULL, *last = NULL;
	const char *peer = chat_conversation_peer(c);
	int err;

	err  = json_copy(&o, c->obj);
	err |= chat_set_str(o, "id", c->id.c_str());
	if (peer)
		err |= chat_set_str(o, "peer", peer);
	err |= chat_set_str(o, "as", chat_conversation_as(c));
	if (!err && !c->msgs.empty()) {
		const struct chat_msg &m = c->msgs.back();

		err = chat_message_json(&last, m.obj);
		if (!err)
			err = odict_entry_add(o, "last", ODICT_OBJECT, last);
		if (!err && !m.seq)
			err = chat_set_int(o, "last_at",
					   (int64_t)chat_uint(m.obj,
							      "created_at"));
	}
	mem_deref(last);

	if (err)
		mem_deref(o);
	else
		*ep = o;

	return err;
}


int chat_cmd_list(const struct odict *params, struct odict **resultp,
		  const char **codep)
{
	struct odict *res = NULL, *mine = NULL, *convs = NULL, *none = NULL;
	int64_t unread = 0;
	int err;
	(void)params;
	(void)codep;

	err  = odict_alloc(&res, CHAT_HASH);
	err |= odict_alloc(&convs, CHAT_HASH);
	// An empty array stands in when no partners are configured, so "partners" is present either
	// way.
	err |= odict_alloc(&none, 4);
	err |= chat_mine_array(&mine);
	if (err)
		goto out;

	for (const struct ChatConversation *c : chat.convs) {
		struct odict *e = NULL;

		unread += (int64_t)chat_uint(c->obj, "unread");
		err = conversation_entry(&e, c);
		if (!err)
			err = chat_array_add(convs, ODICT_OBJECT, e);
		mem_deref(e);
		if (err)
			goto out;
	}

	err  = odict_entry_add(res, "me", ODICT_STRING, chat.me.c_str());
	err |= odict_entry_add(res, "mine", ODICT_ARRAY, mine);
	err |= odict_entry_add(res, "partners", ODICT_ARRAY,
			       chat.partners ? chat.partners : none);
	err |= odict_entry_add(res, "synced", ODICT_BOOL, chat.synced);
	err |= odict_entry_add(res, "enabled", ODICT_BOOL, chat.enabled);
	err |= odict_entry_add(res, "files", ODICT_BOOL, chat.files);
	err |= odict_entry_add(res, "unread", ODICT_INT, unread);
	err |= odict_entry_add(res, "conversations", ODICT_ARRAY, convs);

 out:
	// The entries added to the result hold their own references, so these are dropped on success
	// and failure alike.
	mem_deref(mine);
	mem_deref(convs);
	mem_deref(none);
	return cmd_result_give(resultp, res, err);
}


/** A fetch of "chat.messages" out: the conversation it is for */
struct fetch_arg {
	// Value of chat.gen at sending; a different value on arrival means the state was reset in
	// between.
	uint32_t gen;
	// A copy of the id, not a pointer, because the conversation may be gone when the reply comes.
	char id[CHAT_CONV_ID_MAX + 1];
};


static void fetch_reply(int err, uint16_t status, struct odict *body,
			const struct pl *etag, void *arg)
{
	struct fetch_arg *fa = (struct fetch_arg *)arg;
	struct ChatConversation *c;
	(void)etag;

	c = chat.inited && fa->gen == chat.gen ?
		chat_conversation_find(fa->id) : NULL;

	if (!c || err || status != 200 || !body ||
	    !odict_get_type(body, ODICT_ARRAY, "messages")) {
		if (c)
			debug("chat: messages of %s not fetched (%m, %u)\n",
			      fa->id, err, status);
		mem_deref(fa);
		return;
	}

	for (const struct odict *m : json_objects(body, "messages")) {
		const struct odict_entry *s = odict_lookup(m, "seq");

		// A negative seq is skipped, since it would turn into a huge number once unsigned; a
		// message without seq passes.
		if (!s || (s->type == ODICT_INT && s->u.integer >= 0))
			(void)chat_message_put(c, m, NULL);
	}

	mem_deref(fa);
	chat_update_unread();
}


/* GET "/v1/chat/%s/messages?before=%llu&limit=%llu" beside the engine */
static void fetch(const struct ChatConversation *c, uint64_t before,
		  uint64_t limit)
{
	struct fetch_arg *fa;
	char path[1024];
	size_t n;
	int err;

	// The 64 bytes held back fit the query: 24 fixed characters and two numbers of up to 20
	// digits.
	if (prov_path_append(path, sizeof(path) - 64, "/v1/chat/",
			     c->id.c_str()))
		return;

	n = strlen(path);
	(void)re_snprintf(path + n, sizeof(path) - n,
			  "/messages?before=%llu&limit=%llu",
			  (unsigned long long)before,
			  (unsigned long long)limit);

	fa = (struct fetch_arg *)mem_zalloc(sizeof(*fa), NULL);
	if (!fa)
		return;
	fa->gen = chat.gen;
	str_ncpy(fa->id, c->id.c_str(), sizeof(fa->id));

	err = prov_api_request("GET", path, NULL, fetch_reply, fa);
	if (err) {
		debug("chat: messages fetch not sent (%m)\n", err);
		// Once the request is accepted, fetch_reply releases fa; after a failed send it is
		// released here.
		mem_deref(fa);
	}
}


/* An attachment link that expires within the margin ("exp=" right after
   "?" or "&", in Unix seconds) */
static bool link_expiring(const char *url, uint64_t now)
{
	for (const char *p = url ? strstr(url, "exp=") : NULL; p;
	     p = strstr(p + 1, "exp=")) {
		// Skips matches inside a longer name, such as "regexp=5"; testing p == url first avoids
		// reading before the string.
		if (p == url || (p[-1] != '?' && p[-1] != '&') ||
		    p[4] < '0' || p[4] > '9')
			continue;

		// The first proper "exp=" decides. With now at 1000, 1059 counts as expiring and 1060 does
		// not.
		return strtoull(p + 4, NULL, 10) < now + CHAT_LINK_MARGIN;
	}

	return false;
}


static bool message_link_expiring(const struct chat_msg &m, uint64_t now)
{
	if (!m.seq)
		return false;

	for (const struct odict *a : json_objects(m.obj, "attachments")) {
		if (link_expiring(odict_string(a, "url"), now))
			return true;
	}

	return false;
}


static int64_t int_param(const struct odict *params, const char *name,
			 int64_t dflt)
{
	const struct odict_entry *e = odict_get_type(params, ODICT_INT, name);

	return e ? e->u.integer : dflt;
}


int chat_cmd_messages(const struct odict *params,
		      struct odict **resultp, const char **codep)
{
	struct ChatConversation *c;
	struct odict *res = NULL, *arr = NULL;
	const int64_t before = int_param(params, "before", 0);
	int64_t limit = int_param(params, "limit", CHAT_LIMIT_DEFAULT);
	size_t first, last, eligible = 0;
	uint64_t low = 0, high = 0;
	int err;

	c = chat_conversation_find(odict_string(params, "conversation"));
	if (!c) {
		*codep = "not_found";
		return ENOENT;
	}

	// An out-of-range limit falls back to the default instead of being clamped: 500 gives 50.
	if (limit < 1 || limit > CHAT_KEEP)
		limit = CHAT_LIMIT_DEFAULT;

	/* eligible messages form a prefix (before) or the whole list */
	last = c->msgs.size();
	if (before > 0) {
		last = 0;
		// Stops at the first pending message too. For seqs 3, 4, 7 and before = 7, last becomes 2.
		while (last < c->msgs.size() && c->msgs[last].seq &&
		       c->msgs[last].seq < (uint64_t)before)
			++last;
	}
	eligible = last;
	// Keeps the newest part: 120 eligible messages with limit 50 start at index 70.
	first = last > (size_t)limit ? last - (size_t)limit : 0;

	err  = odict_alloc(&res, 4);
	err |= odict_alloc(&arr, CHAT_HASH);
	for (size_t i = first; i < last && !err; i++) {
		struct odict *m = NULL;
		const uint64_t seq = c->msgs[i].seq;

		// Pending messages have seq 0 and are left out of both bounds; a page of only those keeps
		// low at 0, so "more" is false and nothing is fetched.
		if (seq && (!low || seq < low))
			low = seq;
		if (seq > high)
			high = seq;

		err = chat_message_json(&m, c->msgs[i].obj);
		if (!err)
			err = chat_array_add(arr, ODICT_OBJECT, m);
		mem_deref(m);
	}
	if (!err) {
		err  = odict_entry_add(res, "messages", ODICT_ARRAY, arr);
		err |= odict_entry_add(res, "more", ODICT_BOOL, low > 1);
	}
	mem_deref(arr);
	if (err) {
		mem_deref(res);
		return err;
	}

	// Fewer eligible messages than the limit means the page starts at the oldest one held, so low
	// is where older ones are missing. With 30 eligible and limit 50, 20 are requested. A
	// placeholder id is not known to the server.
	if (eligible < (size_t)limit && low > 1 &&
	    !chat_is_placeholder(c->id.c_str()))
		fetch(c, low, (uint64_t)limit - eligible);

	for (size_t i = first; i < last; i++) {
		// The added 1 keeps a stored time from being 0, which means never refreshed.
		const uint64_t mono = chat_mono_s() + 1;

		if (!message_link_expiring(c->msgs[i], chat_now_s()))
			continue;
		if (c->refreshed && mono < c->refreshed + CHAT_REFRESH_GAP)
			break;
		// Set before sending, so a failed request also waits out the gap.
		c->refreshed = mono;
		// One request serves the whole page; before is exclusive, hence high + 1 to include the
		// newest message.
		fetch(c, high + 1, (uint64_t)limit);
		break;
	}

	*resultp = res;
	return 0;
}
