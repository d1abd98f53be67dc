/**
 * @file contacts_test.cpp  Contact books: number normalisation, display
 * names, item ids, the record builder's limits, the commands (save,
 * delete, import, watch), the look-ups, the state file's migration, and
 * a queue that never depends on writing the book
 *
 * Provisioning is not active here, so nothing goes to a server.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "runtime/json.h"
#include "runtime/store.h"
#include "runtime/cmd.h"
#include "runtime/timescale.h"
#include "core_int.h"
#include "module_fixture.h"
#include "contacts/contacts.h"
#include "contacts/contacts_int.h"


static struct odict *obj(const std::string &text)
{
	struct odict *o = NULL;

	EXPECT_EQ(0, json_decode_object(&o, text.data(), text.size(), 16,
					16)) << text;
	return o;
}


static std::string text(const struct odict *o)
{
	char *t = NULL;
	std::string s;

	if (o && 0 == json_encode_text(&t, o))
		s = t;
	mem_deref(t);
	return s;
}


/* The list members the events and results print ("contacts", each with
   its "name", "books", "pending", "synced"), built as an object record by
   record: what the printed texts are checked against */
static int contacts_list_object(struct odict *o)
{
	struct odict *arr = NULL, *books = NULL;
	int err;

	err  = odict_alloc(&arr, contacts_hash_size(ct.contacts.size()));
	err |= odict_alloc(&books, 4);
	for (size_t i = 0; i < ct.contacts.size() && !err; i++) {
		struct odict *c = NULL;

		err = json_copy(&c, ct.contacts[i]);
		if (!err)
			err = odict_entry_add(c, "name", ODICT_STRING,
					      contacts_display_name(c).c_str());
		if (!err)
			err = contacts_array_add(arr, "o", c);
		mem_deref(c);
	}

	if (!err) {
		err  = odict_entry_add(o, "contacts", ODICT_ARRAY, arr);
		err |= odict_entry_add(o, "books", ODICT_ARRAY,
				       ct.books ? ct.books : books);
		err |= odict_entry_add(o, "pending", ODICT_INT,
				       (int64_t)ct.queue.size());
		err |= odict_entry_add(o, "synced", ODICT_BOOL,
				       ct.synced && ct.enabled);
	}

	mem_deref(arr);
	mem_deref(books);
	return err;
}


/* Build a record from a contact text; "" when the builder refuses */
static std::string build(const std::string &in, const struct odict *prev =
			 NULL, int *errp = NULL)
{
	struct odict *i = obj(in), *rec = NULL;
	int err = contacts_normalize(&rec, i, "c_test", "personal", prev);
	std::string s = err ? "" : text(rec);

	if (errp)
		*errp = err;
	mem_deref(i);
	mem_deref(rec);
	return s;
}


TEST(ContactsRecord, NumberNormalisation)
{
	const struct {
		const char *in, *out;
	} rows[] = {
		{"(514) 555-1234", "+15145551234"},
		{"514.555.1234", "+15145551234"},
		{"1 514 555 1234", "+15145551234"},
		{"+1 (514) 555-1234", "+15145551234"},   /* already international */
		{"+33 1 23 45 67 89", "+33123456789"},
		{"0123 456 789", "0123456789"},
		{"011-44.20(7946)0958", "011442079460958"},
		{"1 114 555 1234", "11145551234"},       /* area code 1xx */
		{"514 155 1234", "5141551234"},          /* exchange 1xx */
		{"SIP:Bob (Desk)@host", "SIP:Bob (Desk)@host"},
		{"sips:alice@example.com", "sips:alice@example.com"},
		{"\t-().", ""},
		{"", ""},
	};
	char buf[CONTACTS_NUMBER_MAX + 1];

	for (const auto &r : rows) {
		contacts_number_normalize(buf, sizeof(buf), r.in);
		EXPECT_STREQ(r.out, buf) << r.in;
	}

	/* at most 259 characters are kept */
	const std::string longer(400, '7');
	contacts_number_normalize(buf, sizeof(buf), longer.c_str());
	EXPECT_EQ((size_t)CONTACTS_NUMBER_MAX, strlen(buf));
}


TEST(ContactsRecord, DisplayNameAndValidity)
{
	const struct {
		const char *in, *name;
	} rows[] = {
		{"{\"display_name\":\"Boss\",\"first_name\":\"A\"}", "Boss"},
		{"{\"first_name\":\"Ann\",\"last_name\":\"Lee\"}", "Ann Lee"},
		{"{\"first_name\":\"Ann\"}", "Ann"},
		{"{\"last_name\":\"Lee\",\"company\":\"Acme\"}", "Lee"},
		{"{\"company\":\"Acme\",\"phones\":[{\"number\":\"7\"}]}",
		 "Acme"},
		{"{\"phones\":[{\"number\":\"514 555 1234\"}],"
		 "\"emails\":[{\"address\":\"a@b\"}]}", "+15145551234"},
		{"{\"emails\":[{\"address\":\"a@b\"}]}", "a@b"},
		{"{\"name\":\"Jean Paul Roy\"}", "Jean Paul Roy"},
		{"{\"name\":\"Cher\",\"number\":\"5145551234\"}", "Cher"},
		{"{\"number\":\"5145551234\"}", "+15145551234"},
		{"{\"email\":\"x@y\"}", "x@y"},
	};

	for (const auto &r : rows) {
		struct odict *rec = NULL, *in = obj(r.in);

		ASSERT_EQ(0, contacts_normalize(&rec, in, "c_1", "personal",
						NULL)) << r.in;
		EXPECT_EQ(r.name, contacts_display_name(rec)) << r.in;
		mem_deref(rec);
		mem_deref(in);
	}

	/* nothing to show it by: refused */
	for (const char *bad : {"{}", "{\"note\":\"n\",\"tags\":[\"x\"]}",
				"{\"phones\":[{\"label\":\"l\"}]}",
				"{\"display_name\":\"\",\"name\":\"\"}"}) {
		int err = 0;

		EXPECT_EQ("", build(bad, NULL, &err)) << bad;
		EXPECT_EQ(EINVAL, err) << bad;
	}
}


TEST(ContactsRecord, OldFormAndMemberOrder)
{
	const std::string s = build("{\"name\":\"Jean Paul Roy\","
				    "\"number\":\"514-555-1234\","
				    "\"email\":\"j@roy\",\"favorite\":true}");
	struct odict *rec = obj(s);

	EXPECT_STREQ("Jean Paul", contacts_text(rec, "first_name"));
	EXPECT_STREQ("Roy", contacts_text(rec, "last_name"));
	ASSERT_EQ(1u, contacts_objects(rec, "phones").size());
	EXPECT_STREQ("+15145551234",
		     contacts_text(contacts_objects(rec, "phones")[0],
				   "number"));
	EXPECT_STREQ("work", contacts_text(contacts_objects(rec, "emails")[0],
					   "type"));
	EXPECT_STREQ(contacts_text(contacts_objects(rec, "phones")[0], "id"),
		     contacts_text(rec, "primary_phone"));

	/* members in the record's order; no member of the old form kept */
	const char *order[] = {"\"id\"", "\"book\"", "\"seq\"",
			       "\"first_name\"", "\"last_name\"",
			       "\"display_name\":null", "\"company\"",
			       "\"title\"", "\"department\"", "\"note\"",
			       "\"phones\"", "\"primary_phone\"", "\"emails\"",
			       "\"primary_email\"", "\"addresses\":[]",
			       "\"tags\":[]", "\"favorite\":true"};
	size_t at = 0;
	for (const char *m : order) {
		const size_t p = s.find(m, at);

		ASSERT_NE(std::string::npos, p) << m << " in " << s;
		at = p;
	}
	EXPECT_EQ(std::string::npos, s.find("\"number\":\"514"));
	mem_deref(rec);
}


TEST(ContactsRecord, ItemIds)
{
	/* a 2-character id and a repeated id are redrawn */
	struct odict *rec = obj(build(
		"{\"first_name\":\"A\",\"phones\":["
		"{\"id\":\"p_ab\",\"number\":\"1\"},"
		"{\"id\":\"p_abcd\",\"number\":\"2\"},"
		"{\"id\":\"p_abcd\",\"number\":\"3\"},"
		"{\"id\":\"e_abcd\",\"number\":\"4\"}]}"));
	const auto ph = contacts_objects(rec, "phones");

	ASSERT_EQ(4u, ph.size());
	EXPECT_STRNE("p_ab", contacts_text(ph[0], "id"));
	EXPECT_TRUE(contacts_item_id_ok('p', contacts_text(ph[0], "id")));
	EXPECT_EQ(10u, strlen(contacts_text(ph[0], "id")));
	EXPECT_STREQ("p_abcd", contacts_text(ph[1], "id"));
	EXPECT_STRNE("p_abcd", contacts_text(ph[2], "id"));
	EXPECT_TRUE(contacts_item_id_ok('p', contacts_text(ph[2], "id")));
	EXPECT_STRNE("e_abcd", contacts_text(ph[3], "id"));

	/* a re-save without ids keeps the ids of the same numbers, even in
	   another order, and a new number gets a new id */
	struct odict *again = obj(build(
		"{\"first_name\":\"A\",\"phones\":["
		"{\"number\":\"3\"},{\"number\":\"1\"},{\"number\":\"9\"}]}",
		rec));
	const auto ph2 = contacts_objects(again, "phones");

	ASSERT_EQ(3u, ph2.size());
	EXPECT_STREQ(contacts_text(ph[2], "id"), contacts_text(ph2[0], "id"));
	EXPECT_STREQ(contacts_text(ph[0], "id"), contacts_text(ph2[1], "id"));
	/* the third takes the free id at its position (the stored third is
	   taken) ... else a new one: never a taken id */
	EXPECT_STRNE(contacts_text(ph2[0], "id"), contacts_text(ph2[2], "id"));
	EXPECT_STRNE(contacts_text(ph2[1], "id"), contacts_text(ph2[2], "id"));
	EXPECT_STREQ(contacts_text(rec, "primary_phone"),
		     contacts_text(again, "primary_phone"));

	mem_deref(again);
	mem_deref(rec);

	for (const char *id : {"p_abcd", "p_0123456789abcdef"})
		EXPECT_TRUE(contacts_item_id_ok('p', id)) << id;
	for (const char *id : {"p_abc", "p_0123456789abcdefg", "p_ABCD",
			       "pxabcd", "e_abcd", "p_ab-d", ""})
		EXPECT_FALSE(contacts_item_id_ok('p', id)) << id;
}


TEST(ContactsRecord, Limits)
{
	std::string phones, tags;

	for (int i = 0; i < 17; i++) {
		phones += (i ? "," : "") + std::string("{\"number\":\"") +
			std::to_string(100 + i) + "\"}";
		tags += (i ? "," : "") + std::string("\"t") +
			std::to_string(i) + "\",\"\",\"t0\"";
	}

	struct odict *rec = obj(build("{\"first_name\":\"A\",\"phones\":[" +
				      phones + "],\"tags\":[" + tags + "]}"));
	const auto ph = contacts_objects(rec, "phones");
	const std::string s = text(rec);

	ASSERT_EQ(16u, ph.size());
	EXPECT_STREQ("115", contacts_text(ph[15], "number"));
	EXPECT_NE(std::string::npos, s.find("\"t15\"]"));
	EXPECT_EQ(std::string::npos, s.find("\"t16\""));
	mem_deref(rec);
}


TEST(ContactsRecord, Patch)
{
	struct odict *a = obj(build(
		"{\"first_name\":\"A\",\"tags\":[\"x\",\"y\"],\"phones\":["
		"{\"id\":\"p_aaaa\",\"number\":\"1\"},"
		"{\"id\":\"p_bbbb\",\"number\":\"2\"}]}"));
	struct odict *b = obj(build(
		"{\"first_name\":\"B\",\"tags\":[\"y\",\"z\"],\"phones\":["
		"{\"id\":\"p_aaaa\",\"number\":\"1\",\"ext\":\"7\"},"
		"{\"id\":\"p_cccc\",\"number\":\"3\"}],"
		"\"favorite\":true}"));
	struct odict *p = NULL;

	ASSERT_EQ(0, contacts_patch(&p, a, a));
	EXPECT_EQ("{}", text(p));
	p = (struct odict *)mem_deref(p);

	ASSERT_EQ(0, contacts_patch(&p, a, b));
	EXPECT_EQ("{\"phones\":{\"add\":[{\"id\":\"p_cccc\",\"type\":\"work\","
		  "\"number\":\"3\",\"ext\":\"\",\"label\":\"\"}],"
		  "\"update\":[{\"id\":\"p_aaaa\",\"type\":\"work\","
		  "\"number\":\"1\",\"ext\":\"7\",\"label\":\"\"}],"
		  "\"remove\":[\"p_bbbb\"]},"
		  "\"tags\":{\"add\":[\"z\"],\"remove\":[\"x\"]},"
		  "\"set\":{\"first_name\":\"B\",\"favorite\":true}}",
		  text(p));

	mem_deref(p);
	mem_deref(a);
	mem_deref(b);
}


TEST(ContactsRecord, MatchKey)
{
	char k[16];

	EXPECT_EQ(10u, contacts_match_key(k, sizeof(k), "1 (514) 555-1234"));
	EXPECT_STREQ("5145551234", k);
	EXPECT_EQ(3u, contacts_match_key(k, sizeof(k), "sip:123@host"));
	EXPECT_EQ(0u, contacts_match_key(k, sizeof(k), "alice"));
}


class Contacts : public StoreModuleTest {
protected:
	void close_module() override { contacts_close(); }

	/* "contacts.save" of a contact; the new id, or "" */
	std::string save(const std::string &contact)
	{
		const std::string r = run("{\"cmd\":\"contacts.save\",\"id\":1,"
					  "\"contact\":" + contact + "}");
		const size_t p = r.find("\"id\":\"c_");

		return p == std::string::npos ? "" : r.substr(p + 6, 18);
	}

	/* The list object's text, as "contacts.changed" should print it */
	std::string listed_event()
	{
		struct odict *ev = NULL;
		std::string t;

		EXPECT_EQ(0, core_event_new(&ev, "contacts.changed"));
		EXPECT_EQ(0, contacts_list_object(ev));
		t = text(ev);
		mem_deref(ev);
		return t;
	}

	/* The result of "contacts.list" with id 5 as an encoded object:
	   the list object and "seq" */
	std::string listed_result()
	{
		struct odict *ev = NULL, *data = NULL;
		std::string t;

		EXPECT_EQ(0, core_event_new(&ev, "result"));
		EXPECT_EQ(0, odict_alloc(&data, 8));
		EXPECT_EQ(0, contacts_list_object(data));
		EXPECT_EQ(0, odict_entry_add(data, "seq", ODICT_INT,
					     (int64_t)ct.seq));
		EXPECT_EQ(0, odict_entry_add(ev, "id", ODICT_INT, 5));
		EXPECT_EQ(0, odict_entry_add(ev, "ok", ODICT_BOOL, true));
		EXPECT_EQ(0, odict_entry_add(ev, "data", ODICT_OBJECT, data));
		t = text(ev);
		mem_deref(data);
		mem_deref(ev);
		return t;
	}
};


TEST_F(Contacts, SaveListDelete)
{
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();

	const std::string id = save("{\"first_name\":\"Ann\","
				    "\"last_name\":\"Lee\",\"phones\":["
				    "{\"number\":\"(514) 555-1234\"}]}");
	ASSERT_EQ(18u, id.size());
	ASSERT_EQ(1u, events.named("contacts.changed").size());
	EXPECT_NE(std::string::npos,
		  events.named("contacts.changed")[0].find(
			  "\"name\":\"Ann Lee\""));

	const std::string list = run("{\"cmd\":\"contacts.list\",\"id\":2}");
	EXPECT_NE(std::string::npos, list.find("\"+15145551234\""));
	EXPECT_NE(std::string::npos, list.find("\"pending\":0"));
	EXPECT_NE(std::string::npos, list.find("\"synced\":false"));

	/* not synced yet: nothing is queued for the server */
	EXPECT_TRUE(ct.queue.empty());

	/* unchanged: same id, no event, nothing stored again */
	EXPECT_EQ(id, save("{\"id\":\"" + id + "\",\"first_name\":\"Ann\","
			   "\"last_name\":\"Lee\",\"phones\":[{\"number\":"
			   "\"514.555.1234\"}]}"));
	EXPECT_TRUE(events.named("contacts.changed").empty());

	EXPECT_NE(std::string::npos, run("{\"cmd\":\"contacts.save\",\"id\":3,"
					 "\"contact\":{\"id\":\"c_none\","
					 "\"first_name\":\"X\"}}")
		  .find("not_found"));
	EXPECT_NE(std::string::npos, run("{\"cmd\":\"contacts.save\",\"id\":4,"
					 "\"contact\":{\"note\":\"n\"}}")
		  .find("invalid"));
	EXPECT_NE(std::string::npos, run("{\"cmd\":\"contacts.save\",\"id\":5}")
		  .find("invalid"));

	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"contacts.delete\",\"id\":6,"
		      "\"contact_id\":\"" + id + "\"}").find("\"ok\":true"));
	EXPECT_EQ(0u, ct.contacts.size());
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"contacts.delete\",\"id\":7,"
		      "\"contact_id\":\"" + id + "\"}").find("not_found"));
	EXPECT_NE(std::string::npos, run("{\"cmd\":\"contacts.sync\",\"id\":8}")
		  .find("not_synced"));
}


TEST_F(Contacts, SyncedChangesAndReadOnlyBooks)
{
	write_text(dir.file(CONTACTS_FILE),
		   "{\"version\":2,\"seq\":7,\"synced\":true,\"books\":["
		   "{\"id\":\"team\",\"writable\":false},"
		   "{\"id\":\"sales\",\"writable\":true}],\"contacts\":["
		   "{\"id\":\"c_srv\",\"book\":\"team\",\"seq\":3,"
		   "\"first_name\":\"T\",\"extra\":1}],"
		   "\"queue\":[],\"overlays\":[]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	EXPECT_EQ(7u, ct.seq);

	for (const char *cmd :
		     {"{\"cmd\":\"contacts.save\",\"id\":1,\"contact\":"
		      "{\"id\":\"c_srv\",\"first_name\":\"U\"}}",
		      "{\"cmd\":\"contacts.save\",\"id\":2,\"contact\":"
		      "{\"book\":\"team\",\"first_name\":\"U\"}}",
		      "{\"cmd\":\"contacts.save\",\"id\":3,\"contact\":"
		      "{\"book\":\"unknown\",\"first_name\":\"U\"}}",
		      "{\"cmd\":\"contacts.delete\",\"id\":4,"
		      "\"contact_id\":\"c_srv\"}"}) {
		const std::string r = run(cmd);

		EXPECT_NE(std::string::npos, r.find("read_only")) << r;
		EXPECT_NE(std::string::npos,
			  r.find("Operation not permitted")) << r;
	}
	EXPECT_TRUE(ct.queue.empty());

	/* once synced, a create, a patch and a delete are queued */
	const std::string id = save("{\"book\":\"sales\",\"first_name\":\"S\"}");
	ASSERT_FALSE(id.empty());
	EXPECT_FALSE(save("{\"id\":\"" + id + "\",\"first_name\":\"R\","
			  "\"book\":\"personal\"}").empty());
	(void)run("{\"cmd\":\"contacts.delete\",\"id\":5,\"contact_id\":\"" +
		  id + "\"}");
	ASSERT_EQ(3u, ct.queue.size());
	EXPECT_STREQ("create", contacts_text(ct.queue[0].change, "op"));
	EXPECT_EQ(0u, text(ct.queue[0].change).find("{\"op\":\"create\","
						    "\"edited_at\":"));
	const std::string patch = text(ct.queue[1].change);
	EXPECT_EQ(0u, patch.find("{\"set\":{\"first_name\":\"R\"},"
				 "\"op\":\"patch\",\"id\":\"" + id +
				 "\",\"book\":\"sales\",\"base_seq\":0,"
				 "\"edited_at\":")) << patch;
	EXPECT_STREQ("R", contacts_text(ct.queue[1].local, "first_name"));
	EXPECT_STREQ("delete", contacts_text(ct.queue[2].change, "op"));
	EXPECT_EQ(nullptr, ct.queue[2].local);

	/* the queue and the server record survive a restart */
	contacts_close();
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	ASSERT_EQ(3u, ct.queue.size());
	EXPECT_STREQ("R", contacts_text(ct.queue[1].local, "first_name"));
	ASSERT_NE(nullptr, contacts_find("c_srv"));
	EXPECT_EQ(1, odict_get_type(contacts_find("c_srv"), ODICT_INT,
				    "extra")->u.integer);
	EXPECT_NE(std::string::npos, run("{\"cmd\":\"contacts.list\",\"id\":6}")
		  .find("\"pending\":3"));
}


/* The queue does not depend on writing the book: with "contacts.json"
   unwritable, the imports of a first sync (and its synced flag, so they
   are not queued twice) and the changes made after it are there after a
   restart */
TEST_F(Contacts, QueueSurvivesABookThatCannotBeWritten)
{
	const std::string tmp = dir.file(CONTACTS_FILE) + ".tmp";
	struct odict *ch = NULL;

	write_text(dir.file(CONTACTS_FILE),
		   "{\"version\":2,\"seq\":0,\"synced\":false,\"books\":[],"
		   "\"contacts\":[{\"id\":\"c_a\",\"first_name\":\"A\"}],"
		   "\"queue\":[],\"overlays\":[]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));

	/* what the first sync does: the imports queued, synced set */
	struct odict *a = (struct odict *)contacts_find("c_a");
	ASSERT_NE(nullptr, a);
	ASSERT_EQ(0, contacts_change_create(&ch, a, true));
	ASSERT_EQ(0, contacts_queue(ch, a));
	mem_deref(ch);
	ct.synced = true;
	EXPECT_NE(0, contacts_save());
	/* then the user's changes */
	EXPECT_FALSE(save("{\"first_name\":\"New\"}").empty());
	EXPECT_FALSE(save("{\"id\":\"c_a\",\"first_name\":\"Renamed\"}")
		     .empty());
	ASSERT_EQ(3u, ct.queue.size());

	contacts_close();
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	EXPECT_TRUE(ct.synced);
	ASSERT_EQ(3u, ct.queue.size());
	EXPECT_STREQ("create", contacts_text(ct.queue[0].change, "op"));
	EXPECT_STREQ("New", contacts_text(ct.queue[1].local, "first_name"));
	EXPECT_STREQ("patch", contacts_text(ct.queue[2].change, "op"));
	EXPECT_STREQ("Renamed", contacts_text(ct.queue[2].local,
					      "first_name"));
	ASSERT_EQ(0, rmdir(tmp.c_str()));
}


TEST_F(Contacts, ImportTwiceImportsNothing)
{
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	const std::string cmd =
		"{\"cmd\":\"contacts.import\",\"id\":1,\"contacts\":["
		"{\"name\":\"Ann Lee\",\"number\":\"514 555 1234\"},"
		"{\"name\":\"ANN LEE\",\"number\":\"5145551234\"},"
		"{\"name\":\"Ann Lee\",\"number\":\"5145550000\"},"
		"{\"name\":\"Bob\"},7,{\"note\":\"no name\"}]}";

	EXPECT_NE(std::string::npos, run(cmd).find("\"imported\":3"));
	EXPECT_EQ(1u, events.named("contacts.changed").size());
	EXPECT_NE(std::string::npos, run(cmd).find("\"imported\":0"));
	EXPECT_TRUE(events.named("contacts.changed").empty());
	EXPECT_EQ(3u, ct.contacts.size());
	EXPECT_NE(std::string::npos, run("{\"cmd\":\"contacts.import\","
					 "\"id\":2}").find("invalid"));
}


TEST_F(Contacts, WatchOverlaysAndMatch)
{
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	const std::string id = save("{\"first_name\":\"A\",\"favorite\":true,"
				    "\"phones\":[{\"id\":\"p_desk\","
				    "\"number\":\"+15145551234\"}]}");
	const std::string other = save("{\"first_name\":\"B\",\"phones\":["
				       "{\"number\":\"+15145551234\"}]}");
	bool fav = false;
	int64_t v = 0;

	/* any matching contact that is a favourite sets the flag */
	EXPECT_TRUE(contacts_match_number("1 (514) 555-1234", &fav));
	EXPECT_TRUE(fav);
	EXPECT_FALSE(contacts_match_number("5145559999", &fav));
	EXPECT_FALSE(contacts_match_number("", &fav));

	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"contacts.watch\",\"id\":1,\"contact_id\":\"" +
		      id + "\",\"phone_id\":\"p_desk\"}").find("\"ok\":true"));
	ASSERT_TRUE(contacts_overlay_int(id.c_str(), "p_desk", "bw", &v));
	EXPECT_EQ(1, v);
	EXPECT_FALSE(contacts_overlay_int(id.c_str(), NULL, "bw", &v));
	/* overlays are queued even before the first sync */
	ASSERT_EQ(1u, ct.queue.size());
	EXPECT_STREQ("overlay", contacts_text(ct.queue[0].change, "op"));

	/* the device and profile scopes come first; the whole-contact
	   overlay answers for a phone without its own */
	struct odict *ov = obj("{\"scope\":\"profile:\",\"contact_id\":\"" + id +
			       "\",\"phone_id\":\"p_desk\",\"seq\":4,"
			       "\"attrs\":{\"bw\":5}}");
	ASSERT_EQ(0, contacts_apply_overlay(ov));
	mem_deref(ov);
	ov = obj("{\"scope\":\"user\",\"contact_id\":\"" + other +
		 "\",\"seq\":2,\"attrs\":{\"sd\":3}}");
	ASSERT_EQ(0, contacts_apply_overlay(ov));
	mem_deref(ov);
	ASSERT_TRUE(contacts_overlay_int(id.c_str(), "p_desk", "bw", &v));
	EXPECT_EQ(5, v);
	ASSERT_TRUE(contacts_overlay_int(other.c_str(), "p_x", "sd", &v));
	EXPECT_EQ(3, v);

	/* watch false removes bw of the user overlay only */
	(void)run("{\"cmd\":\"contacts.watch\",\"id\":2,\"contact_id\":\"" +
		  id + "\",\"phone_id\":\"p_desk\",\"watch\":false}");
	ov = obj("{\"scope\":\"profile:\",\"contact_id\":\"" + id +
		 "\",\"phone_id\":\"p_desk\",\"seq\":5,\"deleted\":true}");
	ASSERT_EQ(0, contacts_apply_overlay(ov));
	mem_deref(ov);
	EXPECT_FALSE(contacts_overlay_int(id.c_str(), "p_desk", "bw", &v));

	int pairs = 0;
	contacts_each_overlay([](const char *, const char *, void *arg) {
		++*(int *)arg;
	}, &pairs);
	EXPECT_EQ(2, pairs);

	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"contacts.watch\",\"id\":3,\"contact_id\":\"" +
		      id + "\",\"phone_id\":\"\"}").find("not_found"));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"contacts.watch\",\"id\":4,"
		      "\"contact_id\":\"c_no\"}").find("not_found"));
}


TEST_F(Contacts, VersionOneMigrates)
{
	write_text(dir.file(CONTACTS_FILE),
		   "{\"contacts\":[{\"id\":\"c_old1\",\"name\":\"Ann Lee\","
		   "\"numbers\":[{\"type\":\"home\",\"number\":\"514-555-1234\"}]},"
		   "{\"name\":\"No Id\"},{\"id\":\"c_old2\",\"note\":\"empty\"},"
		   "{\"id\":\"c_old3\",\"email\":\"x@y\"}]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();

	ASSERT_EQ(2u, ct.contacts.size());
	EXPECT_STREQ("c_old1", contacts_text(ct.contacts[0], "id"));
	EXPECT_STREQ("personal", contacts_text(ct.contacts[0], "book"));
	EXPECT_STREQ("Lee", contacts_text(ct.contacts[0], "last_name"));
	EXPECT_STREQ("home", contacts_text(contacts_objects(
		ct.contacts[0], "phones")[0], "type"));
	EXPECT_EQ(0u, read_text(dir.file(CONTACTS_FILE))
		  .find("{\"version\":2,\"seq\":0,\"synced\":false,"
			"\"books\":[],\"contacts\":[{\"id\":\"c_old1\""));
}


TEST_F(Contacts, SyncedVersionOneKeepsOnlySynced)
{
	write_text(dir.file(CONTACTS_FILE),
		   "{\"version\":1,\"synced\":true,\"seq\":40,\"contacts\":["
		   "{\"id\":\"c_old1\",\"name\":\"Ann\"}]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();

	EXPECT_TRUE(ct.contacts.empty());
	EXPECT_TRUE(ct.synced);
	EXPECT_EQ(0u, ct.seq);
	EXPECT_EQ(0u, read_text(dir.file(CONTACTS_FILE))
		  .find("{\"version\":2,\"seq\":0,\"synced\":true,"
			"\"books\":[],\"contacts\":[],\"queue\":[],"
			"\"overlays\":[]"));
}


/* A fetch page is checked whole: a malformed one changes nothing; records
   and overlays the module cannot key are left out of a good one */
TEST_F(Contacts, SyncPageChecksTheWholeReply)
{
	static const struct {
		const char *page;
		int err;
	} cases[] = {
		{"{\"contacts\":{\"id\":\"c_x\"}}", EBADMSG},
		{"{\"seq\":\"12\"}", EBADMSG},
		{"{\"seq\":-1}", EBADMSG},
		{"{\"books\":{\"id\":\"team\"}}", EBADMSG},
		{"{\"overlays\":\"none\"}", EBADMSG},
		{"{\"more\":\"yes\"}", EBADMSG},
		{"{\"capabilities\":[]}", EBADMSG},
		{"{\"full\":true,\"seq\":9,\"contacts\":[{\"first_name\":\"N\"},"
		 "\"text\",{\"id\":7},{\"id\":\"c_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
		 "xxxxxxxxxxxxxxxxxx\"}],\"overlays\":[{\"contact_id\":\"c_a\","
		 "\"seq\":1,\"attrs\":{\"bw\":1}},{\"scope\":\"user\",\"seq\":1,"
		 "\"attrs\":{\"bw\":1}}]}", 0},
	};

	write_text(dir.file(CONTACTS_FILE),
		   "{\"version\":2,\"seq\":7,\"synced\":true,\"books\":[],"
		   "\"contacts\":[{\"id\":\"c_a\",\"seq\":3,\"first_name\":\"A\"}],"
		   "\"queue\":[],\"overlays\":[]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();

	for (const auto &c : cases) {
		struct odict *page = obj(c.page);

		ct.seq = 7;
		EXPECT_EQ(c.err, contacts_page_apply(page)) << c.page;
		mem_deref(page);
		if (c.err) {
			EXPECT_EQ(7u, ct.seq) << c.page;
			ASSERT_EQ(1u, ct.contacts.size()) << c.page;
		}
	}

	/* the full page dropped the held contact and kept nothing it had */
	EXPECT_EQ(9u, ct.seq);
	EXPECT_TRUE(ct.contacts.empty());
	EXPECT_TRUE(ct.overlays.empty());
}


/* A full fetch gives back the book it replaces as its pages come, not
   once it ends: after its first page the records it dropped are released
   (the texts kept of them with them), while what the page brought is
   listed whole */
TEST_F(Contacts, FullFetchReleasesTheReplacedBookPageByPage)
{
	std::string book = "{\"version\":2,\"seq\":7,\"synced\":true,"
		"\"books\":[],\"queue\":[],\"overlays\":[],\"contacts\":[";

	for (int i = 0; i < 300; i++)
		book += (i ? ",{\"id\":\"c_" : "{\"id\":\"c_") +
			std::to_string(1000 + i) + "\",\"seq\":1,"
			"\"first_name\":\"P" + std::to_string(i) + "\"}";
	write_text(dir.file(CONTACTS_FILE), book + "]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	/* the texts of the book's records, as its events and saves make them */
	ASSERT_FALSE(run("{\"cmd\":\"contacts.list\",\"id\":1}").empty());
	ASSERT_EQ(0, contacts_save());
	store_flush(NULL);

	struct odict *gone = (struct odict *)mem_ref(
		(void *)contacts_find("c_1000"));
	struct odict *page = obj(
		"{\"full\":true,\"more\":true,\"seq\":20,\"contacts\":["
		"{\"id\":\"c_2000\",\"seq\":11,\"first_name\":\"New\"}]}");
	ASSERT_EQ(0, contacts_page_apply(page));
	mem_deref(page);
	for (int i = 0; i < 5; i++)
		loop_spin();

	EXPECT_EQ(1u, mem_nrefs(gone));
	mem_deref(gone);
	const std::string listed = run("{\"cmd\":\"contacts.list\",\"id\":5}");
	EXPECT_EQ(listed_result(), listed);
	EXPECT_NE(std::string::npos, listed.find("\"New\""));
	EXPECT_EQ(std::string::npos, listed.find("c_1001"));
}


/* The pages of a run that goes on are told at most once a second (each
   event carries the whole book); the last page is told at once, and a run
   that stops short is told at the end of its second. A local change meanwhile
   is told at once. */
TEST_F(Contacts, PagesOfARunAreToldPaced)
{
	auto page = [](int n, bool more) {
		return obj("{\"more\":" + std::string(more ? "true" : "false") +
			   ",\"seq\":" + std::to_string(10 + n) +
			   ",\"contacts\":[{\"id\":\"c_" + std::to_string(n) +
			   "\",\"seq\":1,\"first_name\":\"P" +
			   std::to_string(n) + "\"}]}");
	};
	auto apply = [&](int n, bool more) {
		struct odict *p = page(n, more);
		EXPECT_EQ(0, contacts_page_apply(p));
		mem_deref(p);
	};
	auto told = [&] { return events.named("contacts.changed"); };

	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	events.clear();

	/* a run of four pages: the first told, the last told at once */
	for (int n = 1; n <= 3; n++)
		apply(n, true);
	EXPECT_EQ(1u, told().size());
	apply(4, false);
	ASSERT_EQ(2u, told().size());
	EXPECT_NE(std::string::npos, told()[1].find("\"P4\""));
	EXPECT_NE(std::string::npos, told()[1].find("\"P2\""));

	/* a run that stops short: told when its second is over (a second
	   of a hundredth here) */
	timescale_set_divisor(100);
	events.clear();
	apply(5, true);
	apply(6, true);
	const size_t before = told().size();
	for (int i = 0; i < 10 && told().size() == before; i++)
		loop_spin();
	ASSERT_EQ(before + 1, told().size());
	EXPECT_NE(std::string::npos, told().back().find("\"P6\""));
	timescale_set_divisor(1);

	/* a local change during a run is told at once */
	events.clear();
	apply(7, true);
	apply(8, true);
	const size_t during = told().size();
	EXPECT_FALSE(save("{\"first_name\":\"Local\"}").empty());
	ASSERT_EQ(during + 1, told().size());
	EXPECT_NE(std::string::npos, told().back().find("\"P8\""));
}


/* The queue lies over each page: local records stay, queued deletes keep
   their contacts away, queued overlays stay merged */
TEST_F(Contacts, SyncPageKeepsQueuedChanges)
{
	write_text(dir.file(CONTACTS_FILE),
		   "{\"version\":2,\"seq\":7,\"synced\":true,\"books\":[],"
		   "\"contacts\":[{\"id\":\"c_a\",\"seq\":3,\"first_name\":\"A\"},"
		   "{\"id\":\"c_b\",\"seq\":4,\"first_name\":\"B\"}],"
		   "\"queue\":[],\"overlays\":[]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();

	const std::string id = save("{\"first_name\":\"New\"}");
	ASSERT_FALSE(id.empty());
	(void)run("{\"cmd\":\"contacts.delete\",\"id\":2,\"contact_id\":\"c_b\"}");
	(void)run("{\"cmd\":\"contacts.watch\",\"id\":3,\"contact_id\":\"c_a\"}");
	ASSERT_EQ(3u, ct.queue.size());

	struct odict *page = obj(
		"{\"full\":true,\"more\":false,\"seq\":20,\"contacts\":["
		"{\"id\":\"c_a\",\"seq\":11,\"first_name\":\"A2\"},"
		"{\"id\":\"c_b\",\"seq\":12,\"first_name\":\"B2\"},"
		"{\"id\":\"c_c\",\"seq\":13,\"first_name\":\"C\"},"
		"{\"id\":\"c_c\",\"deleted\":true}],\"books\":[{\"id\":\"t\"}]}");
	events.clear();
	ASSERT_EQ(0, contacts_page_apply(page));
	mem_deref(page);

	ASSERT_EQ(2u, ct.contacts.size());
	EXPECT_STREQ("A2", contacts_text(ct.contacts[0], "first_name"));
	EXPECT_STREQ(id.c_str(), contacts_text(ct.contacts[1], "id"));
	EXPECT_EQ(nullptr, contacts_find("c_b"));
	int64_t bw = 0;
	EXPECT_TRUE(contacts_overlay_int("c_a", NULL, "bw", &bw));
	EXPECT_EQ(1, bw);
	EXPECT_EQ(20u, ct.seq);
	EXPECT_EQ(1u, events.named("contacts.changed").size());
	EXPECT_EQ(3u, ct.queue.size());
}


/* "contacts.changed" is printed straight from the held records: the same
   text as the list object would give, names and escapes included */
TEST_F(Contacts, ChangedEventMatchesTheListObject)
{
	write_text(dir.file(CONTACTS_FILE),
		   "{\"version\":2,\"seq\":7,\"synced\":true,\"books\":["
		   "{\"id\":\"team\",\"writable\":false}],\"contacts\":["
		   "{\"id\":\"c_a\",\"seq\":3,\"first_name\":\"A \\\"q\\\"\","
		   "\"x\":[1,{\"y\":null}]},{\"id\":\"c_b\",\"company\":\"\\u00e9\"}],"
		   "\"queue\":[],\"overlays\":[]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();

	const std::string want = listed_event();
	events.clear();
	contacts_changed();
	const auto got = events.named("contacts.changed");
	ASSERT_EQ(1u, got.size());
	EXPECT_EQ(want, got[0]);
	EXPECT_NE(std::string::npos, got[0].find("\"name\":\"A \\\"q\\\"\""));

	/* "contacts.list" answers the same list, with the counter */
	EXPECT_EQ(listed_result(), run("{\"cmd\":\"contacts.list\",\"id\":5}"));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"contacts.list\",\"id\":5}").find(",\"seq\":7}}"));

	/* no books: an empty array */
	contacts_close();
	ASSERT_EQ(0, store_remove(CONTACTS_FILE));
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	events.clear();
	contacts_changed();
	EXPECT_EQ("{\"ev\":\"contacts.changed\",\"contacts\":[],\"books\":[],"
		  "\"pending\":0,\"synced\":false}",
		  events.named("contacts.changed").at(0));
	EXPECT_EQ(listed_result(), run("{\"cmd\":\"contacts.list\",\"id\":5}"));
}


/* The look-up by id and the printed list follow every kind of change of
   the list: removals in the middle, replaced records, imports, fetched
   pages and a reset of the module */
TEST_F(Contacts, LookupsAndEventFollowEveryChange)
{
	const auto check = [this](const char *step,
				  std::vector<std::string> gone) {
		SCOPED_TRACE(step);
		/* newest first: a stale index misses those added last */
		for (size_t i = ct.contacts.size(); i-- > 0; ) {
			const char *id = contacts_text(ct.contacts[i], "id");

			EXPECT_EQ((ssize_t)i, contacts_index(id)) << id;
			EXPECT_EQ(ct.contacts[i], contacts_find(id)) << id;
		}
		for (const std::string &id : gone)
			EXPECT_EQ(nullptr, contacts_find(id.c_str())) << id;

		const std::string want = listed_event();
		events.clear();
		contacts_changed();
		EXPECT_EQ(want, events.named("contacts.changed").at(0));
	};

	write_text(dir.file(CONTACTS_FILE),
		   "{\"version\":2,\"seq\":7,\"synced\":false,\"books\":[],"
		   "\"contacts\":[{\"id\":\"c_a\",\"first_name\":\"A\"},"
		   "{\"id\":\"c_b\",\"first_name\":\"B\"},"
		   "{\"id\":\"c_a\",\"first_name\":\"A twice\"},"
		   "{\"id\":\"c_c\",\"first_name\":\"C\"}],"
		   "\"queue\":[],\"overlays\":[]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	ASSERT_EQ(3u, ct.contacts.size());
	check("loaded", {"c_none"});

	(void)run("{\"cmd\":\"contacts.delete\",\"id\":1,"
		  "\"contact_id\":\"c_a\"}");
	check("first removed", {"c_a"});

	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"contacts.save\",\"id\":3,\"contact\":"
		      "{\"id\":\"c_c\",\"first_name\":\"C2\"}}")
		  .find("\"ok\":true"));
	check("one renamed", {"c_a"});
	EXPECT_NE(std::string::npos,
		  events.named("contacts.changed").at(0).find("\"C2\""));

	(void)run("{\"cmd\":\"contacts.import\",\"id\":2,\"contacts\":["
		  "{\"first_name\":\"D\"},{\"first_name\":\"E\"}]}");
	ASSERT_EQ(4u, ct.contacts.size());
	check("imported", {"c_a"});

	struct odict *page = obj(
		"{\"full\":false,\"more\":false,\"seq\":9,\"contacts\":["
		"{\"id\":\"c_b\",\"deleted\":true},"
		"{\"id\":\"c_c\",\"seq\":5,\"first_name\":\"C3\"},"
		"{\"id\":\"c_f\",\"seq\":6,\"first_name\":\"F\"}]}");
	ASSERT_EQ(0, contacts_page_apply(page));
	mem_deref(page);
	ASSERT_EQ(4u, ct.contacts.size());
	check("page applied", {"c_a", "c_b"});

	page = obj("{\"full\":true,\"more\":false,\"seq\":10,\"contacts\":["
		   "{\"id\":\"c_g\",\"seq\":7,\"first_name\":\"G\"}]}");
	ASSERT_EQ(0, contacts_page_apply(page));
	mem_deref(page);
	check("full page", {"c_a", "c_b", "c_c", "c_f"});

	ASSERT_EQ(0, contacts_save());
	contacts_close();
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	ASSERT_EQ(1u, ct.contacts.size());
	check("started again", {"c_a", "c_b", "c_c", "c_f"});
}
