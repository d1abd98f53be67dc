/**
 * @file settings_test.cpp  The four settings layers, locks and pending
 * user changes
 */
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "runtime/json.h"
#include "runtime/settings.h"
#include "runtime/store.h"
#include "core_int.h"
#include "core_fixture.h"


// Checks how defaults, provisioned values and user changes combine into the effective settings,
// and how changes reach the file and the upload. Tests feed JSON through set() and provision(),
// then look at entry(), the getters, the recorded events and the saved file. The module and the
// store keep global state, so SetUp must name the folder and the event handler before
// settings_init() runs. TearDown undoes this in reverse: the module closes while the folder and
// the event log, both members of the fixture, are still in place.
class Settings : public ::testing::Test {
protected:
	void SetUp() override
	{
		store_reset();
		store_set_dir(dir.path().c_str());
		core_event_handler_set(EventLog::handler, &events);
		ASSERT_EQ(0, settings_init());
	}

	void TearDown() override
	{
		settings_close();
		core_event_handler_set(NULL, NULL);
		store_set_dir(NULL);
	}

	static struct odict *obj(const std::string &text)
	{
		// The caller releases the result. It stays NULL if the text does not decode, which is also
		// recorded as a failure.
		struct odict *o = NULL;

		EXPECT_EQ(0, json_decode_object(&o, text.data(), text.size(),
						16, 8)) << text;
		return o;
	}

	/* "settings.set" with a JSON object; returns "errno code" */
	std::string set(const std::string &params)
	{
		struct odict *p = obj(params);
		const char *code = NULL;
		int err = settings_set(p, &code);

		mem_deref(p);
		// A success sets no code and gives "0 -", the value of ok; a malformed request gives "22
		// invalid", where 22 is EINVAL.
		return std::to_string(err) + " " + (code ? code : "-");
	}

	void provision(const std::string &layer)
	{
		struct odict *p = obj(layer);

		// The object is released right after the call, so the module must keep its own hold on
		// whatever it needs from it.
		settings_set_provisioned(p);
		mem_deref(p);
	}

	/* The effective entry of a key as JSON text */
	std::string entry(const char *key)
	{
		const struct odict_entry *e = odict_lookup(settings_map(), key);
		char *s = NULL;

		// A missing key gives a plain word instead of a crash, so a test can also expect that a
		// key is absent.
		if (!e || e->type != ODICT_OBJECT)
			return "none";
		EXPECT_EQ(0, json_encode_text(&s, e->u.odict));
		std::string r = s;
		mem_deref(s);
		return r;
	}

	TempDir dir;
	EventLog events;
	const std::string ok = "0 -";
};


TEST_F(Settings, DefaultsAndTypeRules)
{
	// Nothing is stored or provisioned yet, so this is the number of built-in keys; it changes
	// whenever a default is added or removed.
	EXPECT_EQ(44u, odict_count(settings_map(), false));
	EXPECT_EQ("{\"v\":\"system\",\"lock\":false,\"hide\":false,"
		  "\"edit\":true,\"src\":\"default\"}", entry("ui.theme"));

	// "invalid_value" means that the request is well formed but its value has the wrong type;
	// "invalid" means that the request itself is wrong: no usable key, neither a value nor a
	// reset, both at once, or a reset that is false. An unknown key has no default to set its
	// type, so null is accepted, but an array is not.
	const struct {
		const char *params;
		std::string result;
	} cases[] = {
		{"{\"key\":\"ui.theme\",\"value\":1}", "22 invalid_value"},
		{"{\"key\":\"ui.theme\",\"value\":{}}", "22 invalid_value"},
		{"{\"key\":\"new.key\",\"value\":[1]}", "22 invalid_value"},
		{"{\"key\":\"sip.register_expires\",\"value\":900.5}", ok},
		{"{\"key\":\"sip.register_expires\",\"value\":\"x\"}",
		 "22 invalid_value"},
		{"{\"key\":\"audio.ring\",\"value\":false}", ok},
		{"{\"key\":\"new.key\",\"value\":null}", ok},
		{"{\"value\":1}", "22 invalid"},
		{"{\"key\":\"\",\"value\":1}", "22 invalid"},
		{"{\"key\":5,\"value\":1}", "22 invalid"},
		{"{\"key\":\"ui.theme\"}", "22 invalid"},
		{"{\"key\":\"ui.theme\",\"value\":\"dark\",\"reset\":true}",
		 "22 invalid"},
		{"{\"key\":\"ui.theme\",\"reset\":false}", "22 invalid"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(c.result, set(c.params)) << c.params;

	const std::string longkey(65, 'k');
	EXPECT_EQ("22 invalid", set("{\"key\":\"" + longkey +
				    "\",\"value\":1}"));
	// Dropping one of the 65 characters leaves 64, the longest key accepted.
	EXPECT_EQ(ok, set("{\"key\":\"" + longkey.substr(1) +
			  "\",\"value\":1}"));

	// The refused text "x" came after 900.5 and must not have disturbed it.
	EXPECT_EQ("{\"v\":900.5,\"lock\":false,\"hide\":false,\"edit\":true,"
		  "\"src\":\"user\"}", entry("sip.register_expires"));
}


/* The call recorder's recipient key is the provider's: a user can neither
   set nor reset it, a value an older version stored for the user is
   dropped, and the provider's own layer still sets it (marked editable
   there, it stays out of the user's hands all the same). */
TEST_F(Settings, RecorderKeyIsNeverTheUsers)
{
	const char *const key = "diag.call_recording_key";
	const std::string builtin = "0fiVtI5W0VTRe1JvFG08Z1lxSIZzYjWgtbPRceFErzc=";
	const std::string theirs = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

	EXPECT_EQ("{\"v\":\"" + builtin + "\",\"lock\":false,\"hide\":true,"
		  "\"edit\":false,\"src\":\"default\"}", entry(key));
	// Error 1 is EPERM. The reset is refused as well, although it would only lead back to the
	// default.
	for (const char *params :
	     {"{\"key\":\"diag.call_recording_key\",\"value\":\"AAAA\"}",
	      "{\"key\":\"diag.call_recording_key\",\"value\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\"}",
	      "{\"key\":\"diag.call_recording_key\",\"reset\":true}"})
		EXPECT_EQ("1 not_editable", set(params)) << params;
	ASSERT_NE(nullptr, settings_get_str(key));
	EXPECT_EQ(builtin, settings_get_str(key));

	provision("{\"diag.call_recording_key\":{\"v\":\"" + theirs +
		  "\",\"edit\":true}}");
	EXPECT_EQ(theirs, settings_get_str(key));
	EXPECT_EQ("1 not_editable",
		  set("{\"key\":\"diag.call_recording_key\",\"value\":\"AAAA\"}"));
	EXPECT_EQ(theirs, settings_get_str(key));
	// Removing the provisioned layer makes the built-in value effective again, which the check
	// after the restart relies on.
	settings_set_provisioned(NULL);

	/* the file an older version wrote: the user's other values stay */
	settings_close();
	// The file is written while the module is closed, because settings_init() is what reads it.
	write_text(dir.file(SETTINGS_FILE),
		   "{\"diag.call_recording_key\":{\"value\":\"AAAA\",\"changed_at\":1,"
		   "\"pending\":false},\"ui.theme\":{\"value\":\"dark\","
		   "\"changed_at\":1,\"pending\":false}}");
	ASSERT_EQ(0, settings_init());
	EXPECT_EQ(builtin, settings_get_str(key));
	EXPECT_EQ("dark", std::string(settings_get_str("ui.theme")));
	// This change also forces a save; only then can the file show that the dropped key is gone for
	// good.
	EXPECT_EQ(ok, set("{\"key\":\"ui.theme\",\"value\":\"light\"}"));
	EXPECT_EQ(std::string::npos,
		  read_text(dir.file(SETTINGS_FILE)).find(key));
}


TEST_F(Settings, ChangesAreAnnouncedSavedAndReset)
{
	// Forgets what was recorded so far, so that the count below covers this one change.
	events.clear();
	EXPECT_EQ(ok, set("{\"key\":\"ui.theme\",\"value\":\"dark\"}"));

	const auto changed = events.named("settings.changed");
	ASSERT_EQ(1u, changed.size());
	EXPECT_NE(std::string::npos,
		  changed[0].find("\"ui.theme\":{\"v\":\"dark\",\"lock\":false,"
				  "\"hide\":false,\"edit\":true,"
				  "\"src\":\"user\"}"));

	const std::string file = read_text(dir.file(SETTINGS_FILE));
	EXPECT_NE(std::string::npos,
		  file.find("\"ui.theme\":{\"value\":\"dark\",\"changed_at\":"));
	// Without provisioning there is no service to wait for, so the change is stored as settled.
	EXPECT_NE(std::string::npos, file.find("\"pending\":false}"));

	/* a reset without provisioning drops the user entry at once */
	EXPECT_EQ(ok, set("{\"key\":\"ui.theme\",\"reset\":true}"));
	// The entry itself remains in the map, now with the default as its source.
	EXPECT_EQ("default", std::string(odict_string(
		odict_lookup(settings_map(), "ui.theme")->u.odict, "src")));
	EXPECT_EQ(std::string::npos,
		  read_text(dir.file(SETTINGS_FILE)).find("ui.theme"));

	/* values survive a restart of the module */
	EXPECT_EQ(ok, set("{\"key\":\"dnd.mode\",\"value\":\"on\"}"));
	// Closing and starting again on the same folder stands for a restart: the value can only come
	// from the file.
	settings_close();
	ASSERT_EQ(0, settings_init());
	EXPECT_STREQ("on", settings_get_str("dnd.mode"));
	EXPECT_EQ(0, settings_set_string("dnd.mode", "off"));
	EXPECT_STREQ("off", settings_get_str("dnd.mode"));
}


/* A change the file cannot take is answered with the store's error, stays
   in effect and is written by the next save that works: the next change,
   the store's own try once the folder takes it again, or the quit. */
TEST_F(Settings, UnsavedChangesStayPendingUntilASaveWorks)
{
	// The store writes to this name before the real file is replaced, so blocking it makes saves
	// fail while the settings file itself stays readable.
	const std::string blocker = dir.file(SETTINGS_FILE ".tmp");

	EXPECT_EQ(ok, set("{\"key\":\"ui.theme\",\"value\":\"dark\"}"));
	const std::string saved = read_text(dir.file(SETTINGS_FILE));

	/* a folder where the temporary file goes fails every write */
	ASSERT_EQ(0, mkdir(blocker.c_str(), 0700));
	events.clear();
	EXPECT_EQ(std::to_string(EISDIR) + " not_saved",
		  set("{\"key\":\"ui.theme\",\"value\":\"light\"}"));
	EXPECT_EQ(std::to_string(EISDIR) + " not_saved",
		  set("{\"key\":\"audio.ring\",\"value\":false}"));
	// Two saves failed but only one error is announced, while both changes are announced, since
	// both are in effect.
	EXPECT_EQ(1u, events.named("store.error").size());
	EXPECT_EQ(2u, events.named("settings.changed").size());
	EXPECT_STREQ("light", settings_get_str("ui.theme"));
	// A failed save leaves the last good file as it was.
	EXPECT_EQ(saved, read_text(dir.file(SETTINGS_FILE)));

	/* the next change saves all of them */
	ASSERT_EQ(0, rmdir(blocker.c_str()));
	EXPECT_EQ(ok, set("{\"key\":\"dnd.mode\",\"value\":\"on\"}"));
	std::string file = read_text(dir.file(SETTINGS_FILE));
	EXPECT_NE(std::string::npos, file.find("\"value\":\"light\""));
	EXPECT_NE(std::string::npos, file.find("\"audio.ring\":{\"value\":false"));
	EXPECT_NE(std::string::npos, file.find("\"dnd.mode\""));
	// The save that ends the failure is announced once, though it wrote three changes.
	EXPECT_EQ(1u, events.named("store.saved").size());

	/* the store tries again by itself once the folder takes the file */
	ASSERT_EQ(0, mkdir(blocker.c_str(), 0700));
	EXPECT_EQ(std::to_string(EISDIR) + " not_saved",
		  set("{\"key\":\"ui.theme\",\"value\":\"system\"}"));
	ASSERT_EQ(0, rmdir(blocker.c_str()));
	// Removing the folder writes nothing by itself; the file changes only when the loop runs the
	// next try.
	EXPECT_EQ(std::string::npos,
		  read_text(dir.file(SETTINGS_FILE)).find("\"system\""));
	// The first store.saved came from the earlier recovery, so the loop waits for a second one.
	// The limit of 250 turns makes a missing retry fail the test instead of hanging it.
	for (int i = 0; i < 250 && events.named("store.saved").size() < 2;
	     i++)
		loop_spin();
	EXPECT_NE(std::string::npos,
		  read_text(dir.file(SETTINGS_FILE)).find("\"system\""));

	/* the quit: the last chance */
	ASSERT_EQ(0, mkdir(blocker.c_str(), 0700));
	EXPECT_NE(ok, set("{\"key\":\"ui.theme\",\"value\":\"dark\"}"));
	ASSERT_EQ(0, rmdir(blocker.c_str()));
	// The quit must come before the close: it writes the pending change, and the restart below
	// proves it by reading the file.
	store_quit();
	settings_close();
	ASSERT_EQ(0, settings_init());
	EXPECT_STREQ("dark", settings_get_str("ui.theme"));
	EXPECT_STREQ("on", settings_get_str("dnd.mode"));
}


TEST_F(Settings, ProvisionedLayerLocksAndEdits)
{
	// Both changes are made without provisioning, so they are not pending; the layer below
	// replaces them, even where it allows editing.
	EXPECT_EQ(ok, set("{\"key\":\"ui.theme\",\"value\":\"dark\"}"));
	EXPECT_EQ(ok, set("{\"key\":\"voicemail.number\",\"value\":\"*99\"}"));

	// Flags left out count as false and a missing source reads "provisioned", so media.encryption
	// is fixed without being locked. An entry that is not an object is skipped.
	provision("{"
		  "\"media.encryption\":{\"v\":\"srtp\"},"
		  "\"ui.theme\":{\"v\":\"light\",\"lock\":true},"
		  "\"logs.level\":{\"v\":\"debug\",\"lock\":true,\"edit\":true},"
		  "\"voicemail.number\":{\"v\":\"*97\",\"edit\":true,"
		  "\"hide\":true,\"src\":\"company\"},"
		  "\"ignored\":5}");

	EXPECT_EQ("{\"v\":\"srtp\",\"lock\":false,\"hide\":false,"
		  "\"edit\":false,\"src\":\"provisioned\"}",
		  entry("media.encryption"));
	/* locked: never editable, whatever "edit" says */
	EXPECT_EQ("{\"v\":\"debug\",\"lock\":true,\"hide\":false,"
		  "\"edit\":false,\"src\":\"provisioned\"}",
		  entry("logs.level"));
	EXPECT_EQ("none", entry("ignored"));

	const struct {
		const char *params;
		std::string result;
	} cases[] = {
		{"{\"key\":\"media.encryption\",\"value\":\"none\"}",
		 "1 not_editable"},
		{"{\"key\":\"ui.theme\",\"value\":\"dark\"}", "1 locked"},
		{"{\"key\":\"logs.level\",\"value\":\"info\"}", "1 locked"},
		{"{\"key\":\"logs.level\",\"reset\":true}", "1 locked"},
	};
	// A lock is reported as "locked" even where editing is also off, so the two codes tell a
	// locked key from one that is merely not editable.
	for (const auto &c : cases)
		EXPECT_EQ(c.result, set(c.params)) << c.params;

	/* the earlier, accepted user changes are gone */
	EXPECT_EQ("{\"v\":\"*97\",\"lock\":false,\"hide\":true,\"edit\":true,"
		  "\"src\":\"company\"}", entry("voicemail.number"));

	/* under provisioning a change is pending and uploaded */
	static int uploads;
	// The handler captures nothing and can reach the counter because it is static; a static keeps
	// its value if the test runs again, hence the reset.
	uploads = 0;
	settings_set_upload_handler([] { ++uploads; });
	EXPECT_EQ(ok, set("{\"key\":\"voicemail.number\",\"value\":\"*95\"}"));
	// The layer does not mention this key, so the user may still change it. The reset is kept as a
	// pending change because the service has to learn of it.
	EXPECT_EQ(ok, set("{\"key\":\"ui.vibrate\",\"reset\":true}"));
	EXPECT_EQ(2, uploads);
	EXPECT_EQ("{\"v\":\"*95\",\"lock\":false,\"hide\":true,\"edit\":true,"
		  "\"src\":\"user\"}", entry("voicemail.number"));
	/* a pending reset shows as null from the user layer */
	EXPECT_EQ("{\"v\":null,\"lock\":false,\"hide\":false,\"edit\":true,"
		  "\"src\":\"user\"}", entry("ui.vibrate"));

	struct odict *pending = NULL;
	// The caller owns the object returned here. Its members are numbered from "0" in the order of
	// the changes.
	ASSERT_EQ(0, settings_pending(&pending));
	ASSERT_NE(nullptr, pending);
	char *s = NULL;
	ASSERT_EQ(0, json_encode_text(&s, pending));
	const std::string ptext = s;
	mem_deref(s);
	mem_deref(pending);
	EXPECT_EQ(0u, ptext.find("{\"0\":{\"key\":\"voicemail.number\","
				 "\"value\":\"*95\",\"changed_at\":"));
	EXPECT_NE(std::string::npos,
		  ptext.find("{\"key\":\"ui.vibrate\",\"reset\":true,"));

	/* the service accepts one change and rejects the other */
	events.clear();
	struct odict *acc = NULL, *rej = NULL;
	// The decoder accepts only objects at the top, so each list is wrapped in one and taken out
	// again by lookup.
	acc = obj("{\"a\":[\"ui.vibrate\"]}");
	rej = obj("{\"r\":[{\"key\":\"voicemail.number\",\"code\":\"policy\","
		  "\"effective\":{\"v\":\"*90\",\"edit\":false}}]}");
	ASSERT_TRUE(acc && rej);
	// The lists belong to acc and rej, which are released right after the call; the module must
	// not rely on them later.
	settings_upload_result(odict_lookup(acc, "a")->u.odict,
			       odict_lookup(rej, "r")->u.odict);
	mem_deref(acc);
	mem_deref(rej);

	const auto all = events.all();
	// One result gives one rejection followed by a single settings.changed, however many keys it
	// settles.
	ASSERT_EQ(2u, all.size());
	EXPECT_EQ("{\"ev\":\"settings.rejected\",\"key\":\"voicemail.number\","
		  "\"code\":\"policy\",\"effective\":{\"v\":\"*90\","
		  "\"edit\":false}}", all[0]);
	EXPECT_EQ(0u, all[1].find("{\"ev\":\"settings.changed\""));
	// The effective entry sent with the rejection replaces the provisioned one as a whole: it
	// names neither "hide" nor "src", so the earlier true and "company" are gone.
	EXPECT_EQ("{\"v\":\"*90\",\"lock\":false,\"hide\":false,"
		  "\"edit\":false,\"src\":\"provisioned\"}",
		  entry("voicemail.number"));
	// The accepted reset is finished, so the null gives way to the default.
	EXPECT_EQ("{\"v\":true,\"lock\":false,\"hide\":false,\"edit\":true,"
		  "\"src\":\"default\"}", entry("ui.vibrate"));
	// With nothing left to upload the call still succeeds and sets the pointer to NULL.
	ASSERT_EQ(0, settings_pending(&pending));
	EXPECT_EQ(nullptr, pending);
	// The handler is global and would otherwise stay in place for later tests.
	settings_set_upload_handler(NULL);
}


TEST_F(Settings, NewProvisioningKeepsOnlyEditablePendingChanges)
{
	provision("{\"ui.theme\":{\"v\":\"light\",\"edit\":true},"
		  "\"dnd.mode\":{\"v\":\"off\",\"edit\":true}}");
	EXPECT_EQ(ok, set("{\"key\":\"ui.theme\",\"value\":\"dark\"}"));
	EXPECT_EQ(ok, set("{\"key\":\"dnd.mode\",\"value\":\"on\"}"));
	EXPECT_EQ(ok, set("{\"key\":\"ui.vibrate\",\"value\":false}"));

	// The second layer leaves out "edit" for dnd.mode, so the pending "on" is dropped and the
	// provisioned "off" counts. The pending theme survives because its key is still editable, and
	// ui.vibrate because the layer does not mention it.
	provision("{\"ui.theme\":{\"v\":\"light\",\"edit\":true},"
		  "\"dnd.mode\":{\"v\":\"off\"}}");

	EXPECT_STREQ("dark", settings_get_str("ui.theme"));
	EXPECT_STREQ("off", settings_get_str("dnd.mode"));
	EXPECT_EQ(ODICT_BOOL, settings_get("ui.vibrate")->type);
	EXPECT_FALSE(settings_get("ui.vibrate")->u.boolean);

	// The dropped change must leave the file too, or the next start would bring it back.
	const std::string file = read_text(dir.file(SETTINGS_FILE));
	EXPECT_EQ(std::string::npos, file.find("dnd.mode"));
	EXPECT_NE(std::string::npos, file.find("ui.theme"));

	/* provisioning ends: the user layer stays */
	settings_set_provisioned(NULL);
	EXPECT_STREQ("dark", settings_get_str("ui.theme"));
	// The dropped "on" does not return when the layer goes; the value is now the default.
	EXPECT_STREQ("off", settings_get_str("dnd.mode"));
}
