/**
 * @file chat_test.cpp  Team chat store: message order and the limit of
 * 200 that never drops a pending message, the message index across
 * conversations, "chat.json" versions, and queued operations that never
 * depend on writing the history
 *
 * Provisioning is not active here, so nothing goes to a server.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "runtime/json.h"
#include "runtime/store.h"
#include "module_fixture.h"
#include "chat/chat.h"
#include "chat/chat_int.h"


static struct odict *obj(const std::string &text)
{
	struct odict *o = NULL;

	EXPECT_EQ(0, json_decode_object(&o, text.data(), text.size(), 16,
					16)) << text;
	return o;
}


static void put(struct ChatConversation *c, const std::string &id,
		uint64_t seq)
{
	struct odict *m = obj("{\"id\":\"" + id + "\",\"seq\":" +
			      std::to_string(seq) +
			      ",\"from\":\"ext:2/b\",\"body\":\"x\"}");

	EXPECT_EQ(0, chat_message_put(c, m, NULL));
	mem_deref(m);
}


static std::vector<uint64_t> seqs(const struct ChatConversation *c)
{
	std::vector<uint64_t> v;

	for (const struct chat_msg &m : c->msgs)
		v.push_back(m.seq);
	return v;
}


class Chat : public StoreModuleTest {
protected:
	void SetUp() override
	{
		StoreModuleTest::SetUp();
		ASSERT_EQ(0, chat_init());
		chat_wait_loaded();
	}

	void close_module() override { chat_close(); }

	struct ChatConversation *conv(const char *id)
	{
		struct odict *o = obj(std::string("{\"id\":\"") + id +
				      "\",\"kind\":\"direct\"}");
		struct ChatConversation *c = NULL;

		EXPECT_EQ(0, chat_conversation_new(&c, id, o));
		mem_deref(o);
		return c;
	}
};


TEST_F(Chat, OrderAndLimitKeepPendingMessages)
{
	struct ChatConversation *c = conv("cv1");

	put(c, "p1", 0);
	put(c, "a5", 5);
	put(c, "a2", 2);
	put(c, "p2", 0);
	put(c, "a9", 9);
	EXPECT_EQ((std::vector<uint64_t>{2, 5, 9, 0, 0}), seqs(c));
	EXPECT_EQ("p1", c->msgs[3].id);

	/* the 201st drops the oldest server message, never a pending one */
	for (uint64_t s = 10; s < 10 + 196; s++)
		put(c, "s" + std::to_string(s), s);
	ASSERT_EQ(200u, c->msgs.size());
	EXPECT_EQ(5u, c->msgs.front().seq);
	EXPECT_EQ(nullptr, chat_message_find("a2", NULL));
	EXPECT_EQ(0u, c->msgs.back().seq);

	/* a conversation of pending messages only keeps them all */
	struct ChatConversation *p = conv("new:ext:3/c");

	for (int i = 0; i < 205; i++)
		put(p, "q" + std::to_string(i), 0);
	EXPECT_EQ(205u, p->msgs.size());
	put(p, "late", 7);
	EXPECT_EQ(205u, p->msgs.size());
	EXPECT_EQ(0u, p->msgs.front().seq);
}


TEST_F(Chat, MessagesMoveBetweenConversationsById)
{
	struct ChatConversation *a = conv("cv1"), *b = conv("cv2");
	size_t i = 0;

	put(a, "m1", 0);
	put(a, "m2", 3);
	put(b, "m1", 4);
	EXPECT_EQ((std::vector<uint64_t>{3}), seqs(a));
	EXPECT_EQ(b, chat_message_find("m1", &i));
	EXPECT_EQ(0u, i);

	chat_conversation_move(b, a);
	EXPECT_TRUE(a->msgs.empty());
	EXPECT_EQ((std::vector<uint64_t>{3, 4}), seqs(b));
	chat_conversation_destroy(b);
	EXPECT_EQ(nullptr, chat_message_find("m2", NULL));
	EXPECT_EQ(nullptr, chat_conversation_find("cv2"));
}


TEST_F(Chat, StateFileVersions)
{
	struct ChatConversation *c = conv("cv1");

	chat.me = "ext:1/a";
	put(c, "m1", 1);
	chat.cursor = 12;
	ASSERT_EQ(0, chat_save());
	chat_close();
	ASSERT_EQ(0, chat_init());
	chat_wait_loaded();
	ASSERT_NE(nullptr, chat_conversation_find("cv1"));
	EXPECT_EQ(12u, chat.cursor);
	EXPECT_EQ("ext:1/a", chat.me);
	EXPECT_EQ((std::vector<std::string>{"ext:1/a"}), chat.mine);

	/* another version is ignored */
	struct odict *o = obj("{\"version\":2,\"me\":\"ext:9/z\",\"cursor\":5,"
			      "\"conversations\":[{\"id\":\"cv7\"}]}");
	ASSERT_EQ(0, store_save(CHAT_FILE, o));
	mem_deref(o);
	chat_close();
	ASSERT_EQ(0, chat_init());
	chat_wait_loaded();
	EXPECT_TRUE(chat.convs.empty());
	EXPECT_EQ(0u, chat.cursor);
	EXPECT_EQ("", chat.me);
}


/* The queued operations do not depend on writing the history: with
   "chat.json" unwritable they are there after a restart; and the newer
   queue of "chat.json" holds when only the small file could not be
   written */
TEST_F(Chat, QueuedOpsSurviveAHistoryThatCannotBeWritten)
{
	const std::string hist = dir.file("chat.json.tmp");
	const std::string ops = dir.file("chat-ops.json.tmp");
	struct ChatConversation *c = conv("cv1");

	put(c, "m1", 1);
	ASSERT_EQ(0, chat_save());

	/* a folder where the temporary file goes: every save of it fails */
	ASSERT_EQ(0, mkdir(hist.c_str(), 0700));
	chat.ops.push_back(obj("{\"op\":\"send\",\"id\":\"m_1\","
			       "\"conversation\":\"cv1\",\"body\":\"hi\"}"));
	chat.ops.push_back(obj("{\"op\":\"read\",\"conversation\":\"cv1\","
			       "\"seq\":1}"));
	EXPECT_NE(0, chat_save());
	chat_close();
	ASSERT_EQ(0, chat_init());
	chat_wait_loaded();
	ASSERT_EQ(2u, chat.ops.size());
	EXPECT_STREQ("m_1", chat_text(chat.ops[0], "id"));
	EXPECT_STREQ("read", chat_text(chat.ops[1], "op"));
	ASSERT_NE(nullptr, chat_conversation_find("cv1"));

	/* the send went out; only the small file fails now */
	ASSERT_EQ(0, rmdir(hist.c_str()));
	ASSERT_EQ(0, mkdir(ops.c_str(), 0700));
	mem_deref(chat.ops.front());
	chat.ops.pop_front();
	ASSERT_EQ(0, chat_save());
	chat_close();
	ASSERT_EQ(0, chat_init());
	chat_wait_loaded();
	ASSERT_EQ(1u, chat.ops.size());
	EXPECT_STREQ("read", chat_text(chat.ops[0], "op"));
	ASSERT_EQ(0, rmdir(ops.c_str()));
}


/* A poll that left before a local read mark brings the conversation with
 * the server's older read_seq: the mark stays where the user put it, and
 * a server mark above it is taken */
TEST_F(Chat, PollNeverTakesTheReadMarkBack)
{
	const char *poll = "{\"id\":\"cv1\",\"kind\":\"direct\",\"read_seq\":0,"
		"\"messages\":[{\"id\":\"a1\",\"seq\":1,\"from\":\"ext:2/b\","
		"\"body\":\"x\"},{\"id\":\"a2\",\"seq\":2,\"from\":\"ext:2/b\","
		"\"body\":\"x\"},{\"id\":\"a3\",\"seq\":3,\"from\":\"ext:2/b\","
		"\"body\":\"x\"}]}";
	struct odict *sc = obj(poll);

	ASSERT_EQ(0, chat_conversation_merge(sc, false));
	struct ChatConversation *c = chat_conversation_find("cv1");
	ASSERT_NE(nullptr, c);
	ASSERT_EQ(0, chat_set_int(c->obj, "read_seq", 2));

	ASSERT_EQ(0, chat_conversation_merge(sc, false));
	mem_deref(sc);
	chat_update_unread();
	EXPECT_EQ(2u, chat_uint(c->obj, "read_seq"));
	EXPECT_EQ(1u, chat_uint(c->obj, "unread"));

	sc = obj("{\"id\":\"cv1\",\"kind\":\"direct\",\"read_seq\":3}");
	ASSERT_EQ(0, chat_conversation_merge(sc, false));
	mem_deref(sc);
	chat_update_unread();
	EXPECT_EQ(3u, chat_uint(c->obj, "read_seq"));
	EXPECT_EQ(0u, chat_uint(c->obj, "unread"));
}


/* A poll that left before a local edit or delete brings the message as it
 * was: the user's change stays while its op waits, and the server's copy
 * is taken again once the op has gone */
TEST_F(Chat, PollKeepsQueuedEditsAndDeletes)
{
	const char *poll = "{\"id\":\"cv1\",\"kind\":\"direct\","
		"\"messages\":[{\"id\":\"m1\",\"seq\":1,\"from\":\"ext:2/b\","
		"\"body\":\"original\"},{\"id\":\"m2\",\"seq\":2,"
		"\"from\":\"ext:2/b\",\"body\":\"original\"}]}";
	struct odict *sc = obj(poll);

	ASSERT_EQ(0, chat_conversation_merge(sc, false));
	struct ChatConversation *c = chat_conversation_find("cv1");
	ASSERT_NE(nullptr, c);
	ASSERT_EQ(2u, c->msgs.size());
	ASSERT_EQ(0, chat_set_str(c->msgs[0].obj, "body", "edited"));
	ASSERT_EQ(0, chat_set_str(c->msgs[1].obj, "body", ""));
	ASSERT_EQ(0, chat_set_bool(c->msgs[1].obj, "deleted", true));
	struct odict *edit = obj("{\"op\":\"edit\",\"id\":\"m1\","
				 "\"body\":\"edited\"}");
	struct odict *del = obj("{\"op\":\"delete\",\"id\":\"m2\"}");
	chat.ops.push_back(edit);
	chat.ops.push_back(del);

	ASSERT_EQ(0, chat_conversation_merge(sc, false));
	EXPECT_STREQ("edited", odict_string(c->msgs[0].obj, "body"));
	EXPECT_STREQ("", odict_string(c->msgs[1].obj, "body"));

	chat.ops.clear();
	mem_deref(edit);
	mem_deref(del);
	ASSERT_EQ(0, chat_conversation_merge(sc, false));
	mem_deref(sc);
	EXPECT_STREQ("original", odict_string(c->msgs[0].obj, "body"));
	EXPECT_STREQ("original", odict_string(c->msgs[1].obj, "body"));
}
