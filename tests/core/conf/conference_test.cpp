/**
 * @file conference_test.cpp  Conferences without a far end: the
 * conference-info parser, the naming of a room's participants, and the
 * merges that are refused before anything is held, dialled or queued
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "baresip.h"
#include "audio/audio.h"
#include "sip/sip_ua.h"
#include "sip/call.h"
#include "core_int.h"
#include "runtime/cmd.h"
#include "conf/conf.h"
#include "conf/conf_int.h"
#include "conf/confinfo.h"
#include "runtime/settings.h"
#include "runtime/store.h"
#include "core_fixture.h"


// Conference-info text goes through confinfo_parse into a plain struct, which the first tests
// inspect directly. The Room tests hand that struct on to confsrv_room_apply and read the
// resulting participant list back as one string. The Merge tests instead place real outgoing calls
// that stay unanswered, then drive confsrv_merge directly or through JSON commands and count what
// changed. Both fixtures work on process-wide state (libre, the core event handler, the room), so
// each tear-down has to undo its set-up before the next test starts.
static int parse(struct confinfo *ci, const std::string &body)
{
	return confinfo_parse(ci, body.data(), body.size());
}


TEST(ConfInfo, ReadsVersionUsersAndTheirTexts)
{
	struct confinfo ci;
	// Four elements look like users but two count: the one without an entity is skipped, and
	// "userx" must not match as a prefix of "user". The tab after "user" is as good as a space.
	// Bob has two display texts, and the one nested in his endpoint must not replace the first.
	const std::string body =
		"<?xml version=\"1.0\"?>\n"
		"<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\""
		" entity=\"sip:adhoc-1@h\" state=\"full\" version=\"7\">\n"
		"<users>\n"
		"<user entity=\"sip:adhoc-1@h\" state=\"full\">"
		"<display-text>Room</display-text></user>\n"
		"<user state=\"full\"><display-text>no entity</display-text>"
		"</user>\n"
		"<user\tentity=\"sip:bob@h\"><display-text>Outbound Call"
		"</display-text><endpoint><status>connected</status>"
		"<display-text>second</display-text></endpoint></user>\n"
		"<userx entity=\"sip:not@h\"></userx>\n"
		"</users></conference-info>";

	ASSERT_EQ(0, parse(&ci, body));
	EXPECT_EQ(7u, ci.version);
	ASSERT_EQ(2u, ci.userc);
	EXPECT_STREQ("sip:adhoc-1@h", ci.userv[0].entity);
	EXPECT_STREQ("Room", ci.userv[0].display);
	EXPECT_STREQ("", ci.userv[0].status);
	EXPECT_STREQ("sip:bob@h", ci.userv[1].entity);
	EXPECT_STREQ("Outbound Call", ci.userv[1].display);
	EXPECT_STREQ("connected", ci.userv[1].status);
}


TEST(ConfInfo, EdgesOfTheBody)
{
	// The ENOENT rows have no conference-info start tag, or one that never closes with ">". Once
	// that tag is complete the result is 0, even with no users or no end tag. The last row never
	// closes its entity quote, so that user is not counted.
	static const struct {
		const char *body;
		int err;
		uint32_t version;
		size_t users;
	} cases[] = {
		{"", ENOENT, 0, 0},
		{"<users><user entity=\"sip:a@h\"></user></users>", ENOENT, 0, 0},
		{"<conference-info version=\"3\"", ENOENT, 0, 0},
		{"<conference-info><user entity=\"sip:a@h\"></user>", 0, 0, 1},
		/* "xversion" is no version; a huge one is capped */
		{"<conference-info xversion=\"9\">", 0, 0, 0},
		{"<conference-info version=\"99999999999\">", 0, 4294967295u,
		 0},
		/* a user without its end tag ends the scan */
		{"<conference-info><user entity=\"sip:a@h\">", 0, 0, 0},
		{"<conference-info><user entity=\"sip:a@h></user>", 0, 0, 0},
	};

	for (const auto &c : cases) {
		// Not initialised here, so the zero version and user count expected on the ENOENT rows
		// hold only if the parser clears the struct before it gives up.
		struct confinfo ci;

		EXPECT_EQ(c.err, parse(&ci, c.body)) << c.body;
		EXPECT_EQ(c.version, ci.version) << c.body;
		EXPECT_EQ(c.users, ci.userc) << c.body;
	}
}


TEST(ConfInfo, KeepsAtMost32UsersAndCutsLongTexts)
{
	std::string body = "<conference-info version=\"1\">";
	struct confinfo ci;

	// Both inputs must stay above their limits to test anything: 40 users against
	// CONFINFO_USERS_MAX and 300 characters against CONFINFO_TEXT_MAX. The first users are kept,
	// so with 32 slots the last one is u31 and u32 to u39 are dropped without an error.
	for (int i = 0; i < 40; i++)
		body += "<user entity=\"sip:u" + std::to_string(i) +
			"@h\"><display-text>" + std::string(300, 'x') +
			"</display-text></user>";
	body += "</conference-info>";

	ASSERT_EQ(0, parse(&ci, body));
	EXPECT_EQ((size_t)CONFINFO_USERS_MAX, ci.userc);
	EXPECT_STREQ("sip:u31@h", ci.userv[31].entity);
	EXPECT_EQ((size_t)CONFINFO_TEXT_MAX, strlen(ci.userv[0].display));
}


namespace {

class Room : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(0, libre_init());
		core_event_handler_set(EventLog::handler, &events);
		/* no SIP stack: the subscription is refused, the room stays */
		(void)confsrv_room_start(NULL, "sip:adhoc-7f@conf.example",
					 "adhoc-7f");
	}

	void TearDown() override
	{
		// The room goes while the handler is still set. The handler is then cleared because it
		// points at this fixture's events member, which is destroyed after the test.
		confsrv_room_reset();
		core_event_handler_set(NULL, NULL);
		libre_close();
	}

	void notify(const std::string &body)
	{
		struct confinfo ci;

		// A failed ASSERT returns from this helper only; the calling test goes on with the room
		// unchanged.
		ASSERT_EQ(0, parse(&ci, body));
		confsrv_room_apply(&ci);
	}

	/* "id=name" per participant, "*" after the local user */
	std::string list()
	{
		struct odict *arr = NULL;
		std::string s;

		EXPECT_EQ(0, odict_alloc(&arr, 8));
		EXPECT_EQ(0, confsrv_room_participants(arr));
		// The entries come in the order they were added, so the expected strings check the order
		// of the participants as well as their names. Each entry ends in a space, the last one
		// too.
		for (struct le *le = list_head(&arr->lst); le; le = le->next) {
			const struct odict *o = ((const struct odict_entry *)
						 le->data)->u.odict;

			s += std::string(odict_string(o, "id")) + "=" +
				odict_string(o, "name");
			if (odict_lookup(o, "self")->u.boolean)
				s += "*";
			s += " ";
		}
		mem_deref(arr);
		return s;
	}

	// The texts are pasted in unescaped, so callers must pass none with quotes, "<" or "&".
	static std::string user(const char *entity, const char *display)
	{
		return std::string("<user entity=\"") + entity +
			"\"><display-text>" + display +
			"</display-text></user>";
	}

	EventLog events;
};

}


TEST_F(Room, TransferredCallsNameTheirParticipants)
{
	// The names queue up in order. Dropping the newest removes "dropped" and leaves Bob first in
	// line, so he goes to the first participant whose own text is only "outbound call", in
	// whatever case. Carol and Dave bring real names and keep them.
	ASSERT_EQ(0, confsrv_room_pending_add("Bob"));
	ASSERT_EQ(0, confsrv_room_pending_add("5551234"));
	ASSERT_EQ(0, confsrv_room_pending_add("dropped"));
	confsrv_room_pending_drop_newest();   /* its transfer failed */

	notify("<conference-info version=\"2\">" +
	       user("sip:adhoc-7f@conf.example", "Conference") +
	       user("sip:+1555@pbx", "outbound call") +
	       user("sip:carol@pbx", "Carol Real") +
	       user("sip:dave@pbx", "Dave") + "</conference-info>");
	EXPECT_EQ("sip:adhoc-7f@conf.example=Conference* sip:+1555@pbx=Bob "
		  "sip:carol@pbx=Carol Real sip:dave@pbx=Dave ", list());
	// The log is not cleared within this test, so the count runs from set-up; still 1 after the
	// next notification means that one was ignored.
	EXPECT_EQ(1u, events.named("conference.changed").size());

	/* a lower version changes nothing; names stay with their entity */
	notify("<conference-info version=\"1\">" +
	       user("sip:+1555@pbx", "x") + "</conference-info>");
	EXPECT_EQ(1u, events.named("conference.changed").size());

	// Each accepted body replaces the whole list: the room's own entry and Dave disappear and the
	// order follows the new body. Carol now has only the placeholder text, so the name learned
	// from version 2 is used.
	notify("<conference-info version=\"3\">" +
	       user("sip:carol@pbx", "Outbound Call") +
	       user("sip:+1555@pbx", "Outbound Call") + "</conference-info>");
	EXPECT_EQ("sip:carol@pbx=Carol Real sip:+1555@pbx=Bob ", list());

	/* without a version: taken, and the last version is 0 again */
	notify("<conference-info>" + user("sip:+1555@pbx", "") +
	       "</conference-info>");
	EXPECT_EQ("sip:+1555@pbx=Bob ", list());
	notify("<conference-info version=\"1\">" +
	       user("sip:dave@pbx", "Dave") + "</conference-info>");
	EXPECT_EQ("sip:dave@pbx=Dave ", list());
}


TEST_F(Room, OnlyListedOthersCanBeRemoved)
{
	const char *code = NULL;

	notify("<conference-info version=\"1\">" +
	       user("sip:adhoc-7f@conf.example", "Me") +
	       user("sip:bob@pbx", "Bob") + "</conference-info>");

	EXPECT_EQ(ENOENT, confsrv_room_remove("sip:adhoc-7f@conf.example",
					      &code));
	EXPECT_STREQ("not_found", code);
	// Cleared so that the next check cannot pass on the code left by the first refusal.
	code = NULL;
	EXPECT_EQ(ENOENT, confsrv_room_remove("sip:eve@pbx", &code));
	EXPECT_STREQ("not_found", code);
}


namespace {

/* Nine calls on one line, that never get an answer, plus one on another
 * line, on a loop-back SIP stack */
class Merge : public ::testing::Test {
protected:
	void SetUp() override
	{
		struct sa la;

		ASSERT_EQ(0, libre_init());
		core_event_handler_set(EventLog::handler, &events);
		store_reset();
		store_set_dir(dir.path().c_str());
		ASSERT_EQ(0, settings_init());
		// The audio configuration is global, so it is copied before the "null" modules replace the
		// sound devices, and tear-down puts it back.
		saved = *audio_config();
		ASSERT_EQ(0, audio_media_load_all(nullptr));
		str_ncpy(audio_config()->src_mod, "null", 32);
		str_ncpy(audio_config()->play_mod, "null", 32);

		ASSERT_EQ(0, sa_set_str(&la, "127.0.0.1", 0));
		ASSERT_EQ(0, sip_alloc(&sip, NULL, 32, 32, 32, "conf-test",
				       NULL, NULL));
		ASSERT_EQ(0, sip_transp_add(sip, SIP_TRANSP_UDP, &la));
		struct sipua_conf conf = {3000, 30000, NULL};
		ASSERT_EQ(0, sipua_init(sip, &conf));
		ASSERT_EQ(0, call_layer_init(sip));
		ASSERT_EQ(0, conference_init());

		/* a socket that takes the INVITEs and never answers */
		ASSERT_EQ(0, udp_listen(&sink, &la, NULL, NULL));
		// The socket was bound to port 0, so the port the system chose has to be read back before
		// the address goes into the URI.
		ASSERT_EQ(0, udp_local_get(sink, &la));
		ASSERT_EQ(0, ua_alloc(&line1, "<sip:a@127.0.0.1>;regint=0"));
		ASSERT_EQ(0, ua_alloc(&line2, "<sip:b@127.0.0.1>;regint=0"));

		char uri[64];
		re_snprintf(uri, sizeof(uri), "sip:far@%J", &la);
		// One call more than the eight a room takes, so calls[8] is the one left over in the limit
		// tests.
		for (int i = 0; i < 9; i++) {
			struct call *c = NULL;
			ASSERT_EQ(0, ua_connect(line1, &c, NULL, uri, 0));
			calls.push_back(c);
		}
		ASSERT_EQ(0, ua_connect(line2, &other, NULL, uri, 0));
	}

	void TearDown() override
	{
		conference_close();
		call_layer_close();
		sipua_close();
		sip_close(sip, true);
		mem_deref(sip);
		mem_deref(sink);
		audio_media_unload_all();
		*audio_config() = saved;
		settings_close();
		store_set_dir(NULL);
		core_event_handler_set(NULL, NULL);
		libre_close();
	}

	/* Nothing changed: no call held or marked, no call added */
	void expect_untouched()
	{
		// Nine calls on line1 plus the one on line2. Starting a room adds an eleventh, its own
		// outgoing call, which is the 11 the other tests expect.
		EXPECT_EQ(10u, list_count(call_list()));
		for (struct le *le = list_head(call_list()); le;
		     le = le->next) {
			const struct call *c = (const struct call *)le->data;
			EXPECT_FALSE(call_is_onhold(c));
			EXPECT_FALSE(audio_is_conference(call_audio(c)));
		}
		EXPECT_FALSE(confsrv_active());
	}

	std::string run(const std::string &cmd)
	{
		// Old events go first, so the last "result" belongs to this command. The loop is not run
		// here, so the answer must come during the dispatch; without one the string is empty and
		// the callers' searches fail.
		events.clear();
		cmd_dispatch(cmd.c_str());
		const auto r = events.named("result");
		return r.empty() ? "" : r.back();
	}

	TempDir dir;
	struct sip *sip = nullptr;
	struct udp_sock *sink = nullptr;
	struct ua *line1 = nullptr, *line2 = nullptr;
	std::vector<struct call *> calls;
	struct call *other = nullptr;
	struct audio_conf saved;
	EventLog events;
};

}


TEST_F(Merge, NineCallsStartTheRoomWithTheFirstEight)
{
	const char *code = NULL;

	/* the first eight wait for the room; the ninth is left as it is */
	ASSERT_EQ(0, confsrv_merge(calls.data(), calls.size(), &code));
	// confsrv_merge accepts these unanswered calls, while the "conference.merge" command refuses
	// them with "no_call": the check for established calls lies outside this function.
	EXPECT_TRUE(confsrv_active());
	EXPECT_EQ(11u, list_count(call_list()));
	EXPECT_FALSE(call_is_onhold(calls[8]));
	EXPECT_FALSE(audio_is_conference(call_audio(calls[8])));

	/* and one more while the room is being made would make nine */
	EXPECT_EQ(ENOSPC, confsrv_merge(calls.data() + 8, 1, &code));
}


TEST_F(Merge, AtMostEightWaitForTheRoomAndAMergeBeyondQueuesNothing)
{
	const char *code = NULL;

	/* the factory never answers: the two calls wait for the room */
	ASSERT_EQ(0, confsrv_merge(calls.data(), 2, &code));
	ASSERT_TRUE(confsrv_active());
	EXPECT_EQ(11u, list_count(call_list()));

	/* seven more would make nine: refused, none of them queued */
	EXPECT_EQ(ENOSPC, confsrv_merge(calls.data() + 2, 7, &code));
	// 2 + 6 = 8 just fits, which also shows that the refused seven left nothing behind. With a
	// room already in the making an excess refuses the whole request, unlike a first merge of
	// nine, which takes eight and succeeds.
	EXPECT_EQ(0, confsrv_merge(calls.data() + 2, 6, &code));
	EXPECT_EQ(ENOSPC, confsrv_merge(calls.data() + 8, 1, &code));
	EXPECT_EQ(11u, list_count(call_list()));
	EXPECT_FALSE(audio_is_conference(call_audio(calls[8])));

	// Eight calls already wait, so this one would be too many as well; EXDEV shows that the line
	// is checked before the limit.
	struct call *two[] = {other};
	EXPECT_EQ(EXDEV, confsrv_merge(two, 1, &code));
	EXPECT_STREQ("not_same_line", code);
}


TEST_F(Merge, CallsOnTwoLinesAreNotSameLine)
{
	struct call *two[] = {calls[0], other};
	const char *code = NULL;

	EXPECT_EQ(EXDEV, confsrv_merge(two, 2, &code));
	EXPECT_STREQ("not_same_line", code);
	expect_untouched();
}


TEST_F(Merge, CallsNotEstablishedAreRefusedAndNothingIsMarked)
{
	const std::string id0 = call_id(calls[0]), id1 = call_id(calls[1]);

	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"conference.merge\",\"id\":1,\"calls\":[\"" +
		      id0 + "\",\"" + id1 + "\"]}").find("\"no_call\""));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"conference.merge\",\"id\":2}")
		  .find("\"not_enough_calls\""));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"conference.merge\",\"id\":3,\"calls\":[]}")
		  .find("\"not_enough_calls\""));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"conference.add\",\"id\":4,\"call\":\"" +
		      id0 + "\"}").find("\"invalid\""));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"conference.remove\",\"id\":5,"
		      "\"participant\":\"sip:x@h\"}")
		  .find("\"no_conference\""));
	// There is no conference here either, yet the answer is "invalid": the missing participant is
	// noticed before the missing room.
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"conference.remove\",\"id\":6}")
		  .find("\"invalid\""));
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"conference.list\",\"id\":7}")
		  .find("\"calls\":[],\"mode\":\"local\""));
	expect_untouched();
}
