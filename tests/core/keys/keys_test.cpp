/**
 * @file keys_test.cpp  Programmable keys on a contacts file: the automatic
 * layout, placements for this device or another, park orbits, the lamp
 * target cap, what a press does, and "keys.state" only on change
 *
 * Lines and lamps are given to the layout as data; contacts, overlays and
 * placements come from the real contacts module reading a state file.
 */
#include <gtest/gtest.h>
#include <string.h>
#include <map>
#include <string>
#include "runtime/json.h"
#include "module_fixture.h"
#include "contacts/contacts.h"
#include "keys/keys.h"
#include "keys/keys_int.h"


/* Two contacts marked for watching: Bea (sd 2, extension 201) and Carl
   (sd 1, whole contact, primary phone 202); Dan is not watched */
static const char book[] =
	"{\"version\":2,\"seq\":5,\"synced\":true,\"books\":[],\"contacts\":["
	"{\"id\":\"c_bea\",\"first_name\":\"Bea\",\"last_name\":\"Best\","
	"\"phones\":[{\"id\":\"p_1\",\"number\":\"+15145550201\","
	"\"ext\":\"201\"}]},"
	"{\"id\":\"c_carl\",\"display_name\":\"Carl C\",\"primary_phone\":"
	"\"p_2\",\"phones\":[{\"id\":\"p_1\",\"number\":\"5145550100\"},"
	"{\"id\":\"p_2\",\"number\":\"(202)\"}]},"
	"{\"id\":\"c_dan\",\"company\":\"Dan Co\",\"phones\":[{\"id\":\"p_1\","
	"\"number\":\"+1 (514) 555-0300\"}]}],\"queue\":[],\"overlays\":["
	"{\"scope\":\"user\",\"contact_id\":\"c_bea\",\"phone_id\":\"p_1\","
	"\"attrs\":{\"bw\":1,\"sd\":2}},"
	"{\"scope\":\"user\",\"contact_id\":\"c_carl\",\"attrs\":{\"bw\":1,"
	"\"sd\":1}},"
	"{\"scope\":\"user\",\"contact_id\":\"c_dan\",\"attrs\":{\"bw\":0}}]"
	"%s}";


/* Lamps as data: target -> {count, ringing}; unlisted targets have none */
static std::map<std::string, std::pair<unsigned, bool>> lamps;

static bool lamp(const char *account, const char *target, unsigned *countp,
		 bool *ringingp)
{
	(void)account;
	auto it = lamps.find(target);

	if (it == lamps.end())
		return false;
	*countp = it->second.first;
	*ringingp = it->second.second;
	return true;
}


class Keys : public StoreModuleTest {
protected:
	void close_module() override
	{
		keys_close();
		contacts_close();
		lamps.clear();
	}

	void load(const std::string &extra = "")
	{
		char *text = NULL;

		ASSERT_EQ(0, re_sdprintf(&text, book, extra.c_str()));
		write_text(dir.file("contacts.json"), text);
		mem_deref(text);
		ASSERT_EQ(0, contacts_init());
		contacts_wait_loaded();
	}

	keys_input input()
	{
		keys_input in{};

		in.lines.push_back({"l1", "", "201", "sip:201@orkiv.test", 0,
				    true});
		in.lines.push_back({"l2", "Desk two", "204",
				    "sip:204@orkiv.test", 2, true});
		in.default_account = "l1";
		in.device_id = "dev-1";
		in.endpoint_id = "ep-1";
		in.placements = contacts_placements();
		in.lamp = lamp;
		return in;
	}

	static std::string summary(const keys_layout &l)
	{
		std::string s;

		for (const phone_key &k : l.keys)
			s += std::to_string(k.slot) + ":" + k.mode + ":" +
				k.label + ":" + (k.target.empty() ? k.number
						 : k.target) + ":" + k.state +
				" ";
		return s;
	}
};


TEST_F(Keys, AutomaticLayoutOrdersWatchedNumbersBySpeedDial)
{
	load(",\"placements\":[{\"device\":\"other\",\"slot\":1,"
	     "\"mode\":\"park\",\"orbit\":\"x\"}]");
	lamps["202"] = {1, false};
	lamps["park+orstd-park-default"] = {0, false};
	lamps[""] = {0, false};

	keys_layout l;
	ASSERT_EQ(0, keys_layout_build(l, input()));

	EXPECT_FALSE(l.placed);
	EXPECT_EQ("1:line:201::idle 2:line:Desk two::idle "
		  "3:blf:Carl C:202:busy 4:blf:Bea Best:201:unknown "
		  "5:park:Park:park+orstd-park-default:idle ", summary(l));
	EXPECT_EQ(std::vector<std::string>({"202", "201",
					    "park+orstd-park-default"}),
		  l.targets);

	/* the members and their order as the keys page reads them */
	struct odict *arr = NULL;
	char *text = NULL;
	ASSERT_EQ(0, keys_layout_array(&arr, l));
	ASSERT_EQ(0, json_encode_text(&text, arr));
	EXPECT_NE(nullptr, strstr(text,
		"{\"slot\":2,\"mode\":\"line\",\"label\":\"Desk two\","
		"\"line\":2,\"account\":\"l2\",\"state\":\"idle\"}"));
	EXPECT_NE(nullptr, strstr(text,
		"{\"slot\":3,\"mode\":\"blf\",\"label\":\"Carl C\","
		"\"number\":\"202\",\"contact_id\":\"c_carl\",\"phone_id\":"
		"\"p_2\",\"account\":\"l1\",\"target\":\"202\",\"state\":"
		"\"busy\",\"calls\":1}"));
	EXPECT_NE(nullptr, strstr(text,
		"{\"slot\":5,\"mode\":\"park\",\"label\":\"Park\",\"orbit\":"
		"\"default\",\"target\":\"park+orstd-park-default\","
		"\"account\":\"l1\",\"state\":\"idle\"}"));
	mem_deref(text);
	mem_deref(arr);

	/* without a default account there is no park key; an unregistered
	   line is offline */
	keys_input in = input();
	in.default_account = "";
	in.lines[1].registered = false;
	ASSERT_EQ(0, keys_layout_build(l, in));
	EXPECT_EQ("1:line:201::idle 2:line:Desk two::offline "
		  "3:blf:Carl C:202:busy 4:blf:Bea Best:201:unknown ",
		  summary(l));
}


TEST_F(Keys, AutomaticParkKeyOnlyWhileTheServerReportsTheOrbit)
{
	load();
	lamps["202"] = {0, false};

	/* a plain SIP server never answers for the orbit: no park key, but
	   the orbit stays watched so that a server with a park shows one */
	keys_layout l;
	ASSERT_EQ(0, keys_layout_build(l, input()));
	EXPECT_FALSE(l.placed);
	EXPECT_EQ(nullptr, strstr(summary(l).c_str(), ":park:"));
	EXPECT_NE(l.targets.end(), std::find(l.targets.begin(), l.targets.end(),
					    std::string("park+orstd-park-default")));

	/* the server reports the orbit: the key is there, idle or parked */
	for (const unsigned calls : {0u, 2u}) {
		lamps["park+orstd-park-default"] = {calls, false};
		ASSERT_EQ(0, keys_layout_build(l, input()));
		ASSERT_FALSE(l.keys.empty());
		EXPECT_EQ("park", l.keys.back().mode);
		EXPECT_EQ(calls ? "parked" : "idle", l.keys.back().state);
	}

	/* a park key the provider's configuration places shows whatever its
	   lamp says */
	lamps.clear();
	contacts_close();
	load(",\"placements\":[{\"device\":\"dev-1\",\"slot\":1,"
	     "\"mode\":\"park\",\"orbit\":\"x\"}]");
	ASSERT_EQ(0, keys_layout_build(l, input()));
	EXPECT_EQ("1:park:Park:park+orstd-park-x:unknown ", summary(l));
}


TEST_F(Keys, PlacementsForThisDevice)
{
	load(",\"placements\":["
	     "{\"device\":\"ep-1\",\"slot\":7,\"mode\":\"park\","
	     "\"orbit\":\"_self\"},"
	     "{\"device\":\"dev-1\",\"slot\":3,\"mode\":\"park\","
	     "\"orbit\":\"Sales\"},"
	     "{\"device\":\"dev-1\",\"slot\":2,\"mode\":\"blf\","
	     "\"contact_id\":\"c_bea\",\"label\":\"B\"},"
	     "{\"device\":\"dev-1\",\"slot\":2,\"mode\":\"speed\","
	     "\"number\":\"999\"},"
	     "{\"device\":\"dev-1\",\"slot\":4,\"mode\":\"speed\","
	     "\"number\":\"(514) 555-0100 x\"},"
	     "{\"device\":\"dev-1\",\"slot\":5,\"mode\":\"blf\","
	     "\"contact_id\":\"c_bea\",\"phone_id\":\"p_9\"},"
	     "{\"device\":\"dev-1\",\"slot\":6,\"mode\":\"speed\","
	     "\"contact_id\":\"c_dan\"},"
	     "{\"device\":\"dev-1\",\"slot\":1,\"mode\":\"line\","
	     "\"line\":1},"
	     "{\"device\":\"dev-1\",\"slot\":8,\"mode\":\"line\","
	     "\"line\":3},"
	     "{\"device\":\"dev-1\",\"slot\":0,\"mode\":\"speed\","
	     "\"number\":\"1\"},"
	     "{\"device\":\"dev-1\",\"slot\":9,\"mode\":\"other\"},"
	     "{\"device\":\"other\",\"slot\":10,\"mode\":\"speed\","
	     "\"number\":\"2\"}]");
	lamps["park+orstd-park-201"] = {1, false};

	keys_layout l;
	keys_input in = input();
	in.lines[1].line = 0;
	ASSERT_EQ(0, keys_layout_build(l, in));

	/* _self is line 1's user part (the first line without a number);
	   an upper-case orbit and an unknown phone give no key; a slot is
	   taken by its first placement */
	EXPECT_TRUE(l.placed);
	EXPECT_EQ("1:line:201::unknown 2:blf:B:201:unknown "
		  "4:speed:5145550100:5145550100: "
		  "6:speed:Dan Co:+15145550300: "
		  "7:park:Park:park+orstd-park-201:parked "
		  "8:line:::offline ", summary(l));
	EXPECT_EQ(1u, l.keys.front().line);
	EXPECT_EQ(3u, l.keys.back().line);
}


TEST_F(Keys, LampTargetsBeyondSixtyFourShowUnknown)
{
	std::string contacts, overlays;

	for (int i = 0; i < 70; i++) {
		const std::string n = std::to_string(300 + i);
		contacts += ",{\"id\":\"c_" + n + "\",\"first_name\":\"N" + n +
			"\",\"phones\":[{\"id\":\"p_1\",\"number\":\"" + n +
			"\"}]}";
		overlays += ",{\"scope\":\"user\",\"contact_id\":\"c_" + n +
			"\",\"attrs\":{\"bw\":1,\"sd\":" + std::to_string(i + 1) +
			"}}";
		lamps[n] = {0, false};
	}
	write_text(dir.file("contacts.json"),
		   "{\"version\":2,\"seq\":5,\"books\":[],\"contacts\":[" +
		   contacts.substr(1) + "],\"queue\":[],\"overlays\":[" +
		   overlays.substr(1) + "]}");
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();

	keys_layout l;
	keys_input in = input();
	in.lines.clear();
	ASSERT_EQ(0, keys_layout_build(l, in));

	/* the automatic park key's orbit is beyond the cap too: it has no
	   lamp, so no key */
	ASSERT_EQ(70u, l.keys.size());
	ASSERT_EQ(64u, l.targets.size());
	EXPECT_EQ("300", l.targets.front());
	EXPECT_EQ("363", l.targets.back());
	EXPECT_EQ(7u, l.targets_left);   /* six numbers and the park key */
	EXPECT_EQ("idle", l.keys[63].state);
	EXPECT_EQ("unknown", l.keys[64].state);
	EXPECT_EQ("blf", l.keys[69].mode);
}


TEST(KeysPress, ActionsByModeLampAndCall)
{
	const struct {
		const char *mode, *state, *number;
		bool call;
		int err;
		enum keys_action act;
		const char *text, *code;
	} cases[] = {
		{"blf", "ringing", "201", false, 0, KEYS_ACT_PICKUP, "**201",
		 NULL},
		{"blf", "busy", "201", false, 0, KEYS_ACT_DIAL, "201", NULL},
		{"blf", "ringing", "201", true, 0, KEYS_ACT_TRANSFER, "201",
		 NULL},
		{"speed", "", "5145550100", true, 0, KEYS_ACT_DIAL,
		 "5145550100", NULL},
		{"park", "idle", "", true, 0, KEYS_ACT_PARK, "park+x", NULL},
		{"park", "parked", "", true, 0, KEYS_ACT_PARK, "park+x", NULL},
		{"park", "unknown", "", true, EAGAIN, KEYS_ACT_LINE, "",
		 "park_unavailable"},
		{"park", "parked", "", false, 0, KEYS_ACT_RETRIEVE, "park+x",
		 NULL},
		{"park", "idle", "", false, ENOENT, KEYS_ACT_LINE, "",
		 "empty"},
		{"line", "idle", "", true, 0, KEYS_ACT_LINE, "", NULL},
	};

	for (const auto &c : cases) {
		phone_key k{};
		enum keys_action act = KEYS_ACT_LINE;
		const char *code = NULL;
		std::string text;

		k.mode = c.mode;
		k.state = c.state;
		k.number = c.number;
		k.target = k.mode == "park" ? "park+x" : c.number;
		EXPECT_EQ(c.err, keys_press_plan(k, c.call, &act, text, &code))
			<< c.mode << " " << c.state;
		if (c.err) {
			EXPECT_STREQ(c.code, code);
			continue;
		}
		EXPECT_EQ(c.act, act) << c.mode << " " << c.state;
		EXPECT_EQ(c.text, text) << c.mode << " " << c.state;
	}
}


/* The module: the first layout is sent once, an unchanged rebuild sends
   nothing, a renamed contact one "keys.state" (its timer after the
   contacts module's change is exercised end to end, with a running core) */
TEST_F(Keys, StateOnlyOnChange)
{
	load();
	ASSERT_EQ(0, keys_init());
	events.clear();

	const std::string r = run("{\"cmd\":\"keys.get\",\"id\":1}");
	EXPECT_NE(std::string::npos, r.find("\"placed\":false")) << r;
	EXPECT_NE(std::string::npos, r.find("\"label\":\"Carl C\"")) << r;
	ASSERT_EQ(1u, events.named("keys.state").size());

	(void)run("{\"cmd\":\"keys.get\",\"id\":2}");
	EXPECT_TRUE(events.named("keys.state").empty());

	(void)run("{\"cmd\":\"contacts.save\",\"id\":3,\"contact\":{\"id\":"
		  "\"c_carl\",\"display_name\":\"Carla\",\"primary_phone\":"
		  "\"p_2\",\"phones\":[{\"id\":\"p_1\",\"number\":"
		  "\"5145550100\"},{\"id\":\"p_2\",\"number\":\"202\"}]}}");
	/* the change's own rebuild may come while the save is answered
	   (its write took longer than the debounce) or at the next get:
	   one "keys.state" in all */
	auto st = events.named("keys.state");
	(void)run("{\"cmd\":\"keys.get\",\"id\":4}");
	const auto more = events.named("keys.state");
	st.insert(st.end(), more.begin(), more.end());
	ASSERT_EQ(1u, st.size());
	EXPECT_NE(std::string::npos, st[0].find("\"label\":\"Carla\""));
	EXPECT_EQ(std::string::npos, st[0].find("Carl C"));
}


TEST_F(Keys, PressRefusals)
{
	load();
	ASSERT_EQ(0, keys_init());

	const struct {
		const char *params, *code;
	} cases[] = {
		{"", "not_found"},
		{",\"slot\":99", "not_found"},
		{",\"slot\":1,\"call\":\"nope\"", "no_call"},
		{",\"slot\":1", "no_account"},   /* no default line here */
	};

	(void)run("{\"cmd\":\"keys.get\",\"id\":1}");
	for (const auto &c : cases) {
		const std::string r = run(std::string("{\"cmd\":\"keys.press\","
						      "\"id\":2") + c.params +
					  "}");
		EXPECT_NE(std::string::npos,
			  r.find(std::string("\"error\":\"") + c.code + "\""))
			<< c.params << " " << r;
	}
}
