/**
 * @file agent_test.cpp  Agent status: the presence body reader (stated and
 * derived statuses), the merge into the agents list with `pending`, and a
 * change the REST client refuses
 */
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "runtime/json.h"
#include "module_fixture.h"
#include "agent/agent.h"
#include "agent/agent_int.h"


// The head ends inside an open status element, so each case has to close status, tuple and
// presence itself.
static const char pidf_head[] =
	"<?xml version=\"1.0\"?><presence xmlns=\"urn:ietf:params:xml:ns:pidf\""
	" xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" "
	"entity=\"sip:callcenter-agent+201@pbx\"><tuple id=\"t1\"><status>";


TEST(AgentPidf, StatedAndDerived)
{
	// A note that names a known status counts as stated, in the standard capitals: "on break"
	// gives "On Break". Other notes give a derived status. "Idle" and "active" win over the basic
	// element, so closed with " active " is still Available, while the unknown "Lunch" leaves the
	// choice to basic, where open means Available. With neither a usable note nor a basic element
	// the result is ENOENT.
	const struct {
		std::string body;
		int err;
		const char *status;
		bool derived;
	} cases[] = {
		{std::string(pidf_head) + "<basic>open</basic></status>"
		 "</tuple><dm:note>on break</dm:note></presence>",
		 0, "On Break", false},
		{std::string(pidf_head) + "<basic>open</basic></status>"
		 "<note>Available (On Demand)</note></tuple></presence>",
		 0, "Available (On Demand)", false},
		{std::string(pidf_head) + "<basic>open</basic></status>"
		 "<note>Idle</note></tuple></presence>",
		 0, "Logged Out", true},
		{std::string(pidf_head) + "<basic>closed</basic></status>"
		 "<note> active </note></tuple></presence>",
		 0, "Available", true},
		{std::string(pidf_head) + "<basic>closed</basic></status>"
		 "</tuple></presence>",
		 0, "Logged Out", true},
		{std::string(pidf_head) + "<basic>open</basic></status>"
		 "<note>Lunch</note></tuple></presence>",
		 0, "Available", true},
		/* a note with attributes is not the note read */
		{std::string(pidf_head) + "</status><note xml:lang=\"en\">"
		 "On Break</note></tuple></presence>",
		 ENOENT, NULL, false},
		{"<presence/>", ENOENT, NULL, false},
		{"<note>On Br", ENOENT, NULL, false},
	};

	for (const auto &c : cases) {
		// The copy has exactly the body's bytes and no terminating null, so the reader has to go
		// by the size it is given, also for the body cut off inside a note.
		std::vector<char> body(c.body.begin(), c.body.end());
		char status[40] = "";
		// Starts as the opposite of the expected value, so a reader that forgets to set it fails
		// the test instead of passing by chance.
		bool derived = !c.derived;

		ASSERT_EQ(c.err, agent_pidf_read(body.data(), body.size(),
						 status, sizeof(status),
						 &derived)) << c.body;
		if (c.err)
			continue;
		EXPECT_STREQ(c.status, status) << c.body;
		EXPECT_EQ(c.derived, derived) << c.body;
	}
}


// Merges one status for extension 201 and gives the resulting list as JSON text. EALREADY becomes
// "unchanged"; any other failure gives an empty string, which matches no expected text.
static std::string merged(const std::string &list, const char *status,
			  bool derived)
{
	struct odict *l = NULL, *out = NULL;
	char *text = NULL;
	std::string s;
	int err;

	EXPECT_EQ(0, json_decode_object(&l, list.data(), list.size(), 16, 8));
	err = agent_merge(&out, l, "201", status, derived);
	if (err == EALREADY)
		s = "unchanged";
	else if (!err && !json_encode_text(&text, out))
		s = text;
	// On EALREADY or an error some of these may still be NULL, which mem_deref() accepts.
	mem_deref(text);
	mem_deref(out);
	mem_deref(l);

	return s;
}


TEST(AgentPidf, MergeWithPending)
{
	// The agent text is put between the extension and the member "x". An expected text with "x"
	// directly after the status therefore also shows that pending was removed.
	const struct {
		const char *agent, *status;
		bool derived;
		const char *want;
	} cases[] = {
		/* stated: taken unless pending; pending confirmed by equal */
		{"\"status\":\"Available\"", "On Break", false,
		 "\"status\":\"On Break\",\"x\""},
		{"\"status\":\"On Break\",\"pending\":true", "On Break", false,
		 "\"status\":\"On Break\",\"x\""},
		{"\"status\":\"Available\",\"pending\":true", "On Break", false,
		 "unchanged"},
		{"\"status\":\"On Break\"", "On Break", false, "unchanged"},
		/* derived: only a change of class moves a non-pending agent */
		{"\"status\":\"Available\"", "Logged Out", true,
		 "\"status\":\"Logged Out\",\"x\""},
		{"\"status\":\"Available\",\"pending\":true", "Logged Out", true,
		 "unchanged"},
		{"\"status\":\"Available (On Demand)\"", "Available", true,
		 "unchanged"},
		{"\"status\":\"Available (On Demand)\",\"pending\":true",
		 "Available", true, "\"status\":\"Available (On Demand)\",\"x\""},
		{"\"status\":\"On Break\"", "Logged Out", true, "unchanged"},
	};

	for (const auto &c : cases) {
		// The keys "0" and "1" are the names libre's JSON decoder gives to array entries, so this
		// object has the shape of a decoded agents array. Only the first agent has extension 201.
		const std::string list = std::string(
			"{\"0\":{\"id\":\"a1\",\"extension\":\"201\",") +
			c.agent + ",\"x\":[1]},\"1\":{\"id\":\"a2\","
			"\"extension\":\"202\",\"status\":\"Available\"}}";
		const std::string got = merged(list, c.status, c.derived);

		if (!strcmp(c.want, "unchanged")) {
			EXPECT_EQ("unchanged", got) << c.agent;
			continue;
		}
		/* other members stay; the other agent is untouched */
		EXPECT_NE(std::string::npos, got.find(c.want)) << got;
		EXPECT_EQ(std::string::npos, got.find("pending")) << got;
		EXPECT_NE(std::string::npos, got.find("\"x\":[1]")) << got;
		EXPECT_NE(std::string::npos,
			  got.find("\"id\":\"a2\",\"extension\":\"202\","
				   "\"status\":\"Available\"")) << got;
	}
}


class Agents : public StoreModuleTest {
protected:
	void close_module() override { agent_close(); }
};


/* Provisioning is not active here: the REST client refuses the change, the
   list stays as it was and nothing is emitted; a configuration equal to the
   held list changes nothing, an empty one drops it */
TEST_F(Agents, ChangeRefusedWithoutProvisioningKeepsTheList)
{
	ASSERT_EQ(0, agent_init());
	struct odict *cfg = NULL;
	const std::string text = "{\"agents\":[{\"id\":\"a1\",\"extension\":"
		"\"201\",\"status\":\"Available\"}]}";
	ASSERT_EQ(0, json_decode_object(&cfg, text.data(), text.size(), 16, 8));

	// Drops whatever was recorded up to here, so the counts below cover only the two
	// agent_apply_config() calls. The second call must leave the count at 1.
	events.clear();
	agent_apply_config(cfg);
	ASSERT_EQ(1u, events.named("agent.changed").size());
	agent_apply_config(cfg);
	EXPECT_EQ(1u, events.named("agent.changed").size());
	// The configuration is released here, yet agent.list must still answer with the agent below,
	// so the module can't depend on the caller's reference.
	mem_deref(cfg);

	const std::string r = run("{\"cmd\":\"agent.set\",\"id\":1,\"agent\":"
				  "\"a1\",\"status\":\"On Break\"}");
	EXPECT_NE(std::string::npos, r.find("\"error\":\"not_active\"")) << r;
	// The event counted above must be gone by now, so this check relies on run() dropping earlier
	// events from the record.
	EXPECT_TRUE(events.named("agent.changed").empty());
	// The brace right after the status shows that the refused change left no pending member
	// behind.
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"agent.list\",\"id\":2}").find(
			  "\"status\":\"Available\"}]"));

	// An object without an "agents" member drops the held list. That counts as one change, and
	// agent.list then answers with an empty array, not an error.
	struct odict *empty = NULL;
	ASSERT_EQ(0, odict_alloc(&empty, 1));
	agent_apply_config(empty);
	mem_deref(empty);
	EXPECT_EQ(1u, events.named("agent.changed").size());
	EXPECT_NE(std::string::npos,
		  run("{\"cmd\":\"agent.list\",\"id\":3}").find(
			  "\"agents\":[]"));
}
