/**
 * @file dnd_test.cpp  Do-not-disturb: the weekly schedule in a fixed time
 * zone, "until" (also across a daylight-saving change), the number keys,
 * and the gate with repeat callers and the allow rules against real
 * contact books, read through the module's clock seam
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <time.h>
#include "runtime/settings.h"
#include "contacts/contacts.h"
#include "dnd/dnd.h"
#include "module_fixture.h"


/* Local time in the zone the fixture sets */
static time_t local(int y, int mon, int d, int h, int mi, int s = 0)
{
	struct tm tm = {};

	tm.tm_year = y - 1900;
	tm.tm_mon = mon - 1;
	tm.tm_mday = d;
	tm.tm_hour = h;
	tm.tm_min = mi;
	tm.tm_sec = s;
	tm.tm_isdst = -1;
	return mktime(&tm);
}


class TimeZone : public ::testing::Test {
protected:
	void SetUp() override
	{
		const char *tz = getenv("TZ");
		saved = tz ? tz : "";
		had = tz != NULL;
		setenv("TZ", "America/Toronto", 1);
		tzset();
	}

	void TearDown() override
	{
		if (had)
			setenv("TZ", saved.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}

	std::string saved;
	bool had = false;
};


class DndSchedule : public TimeZone {};


/* 2026-12-11 is a Friday */
TEST_F(DndSchedule, WeeklyWindowAcrossMidnight)
{
	struct dnd_sched s;
	const struct {
		int d, h, mi;
		bool active;
	} cases[] = {
		{11, 23, 0, true},    /* Friday 23:00 */
		{12, 6, 59, true},    /* Saturday 06:59: Friday is listed */
		{12, 7, 0, false},
		{12, 23, 0, false},   /* Saturday is not listed */
		{14, 6, 30, false},   /* Monday 06:30: Sunday is not listed */
		{14, 22, 0, true},
		{11, 21, 59, false},
	};

	dnd_sched_read(&s, "schedule", "mon,tue,wed,thu,fri", "22:00",
		       "07:00");
	for (const auto &c : cases)
		EXPECT_EQ(c.active, dnd_active_at(&s, local(2026, 12, c.d,
							    c.h, c.mi)))
			<< c.d << " " << c.h << ":" << c.mi;
}


TEST_F(DndSchedule, ModesAndBadTimes)
{
	struct dnd_sched s;
	const time_t fri_noon = local(2026, 12, 11, 12, 0);
	const time_t sat_noon = local(2026, 12, 12, 12, 0);
	time_t until = 0;

	/* start = end: all of every listed day */
	dnd_sched_read(&s, "schedule", "fri", "08:00", "08:00");
	EXPECT_TRUE(dnd_active_at(&s, fri_noon));
	EXPECT_TRUE(dnd_active_at(&s, local(2026, 12, 11, 0, 0)));
	EXPECT_FALSE(dnd_active_at(&s, sat_noon));

	/* an hour of 25, or a text that is no time: never */
	for (const char *bad : {"25:00", "22", "x:10", "", "22:60"}) {
		dnd_sched_read(&s, "schedule", "mon,tue,wed,thu,fri,sat,sun",
			       bad, "07:00");
		for (int h = 0; h < 24; h++)
			EXPECT_FALSE(dnd_active_at(&s, local(2026, 12, 11, h,
							     0))) << bad;
		EXPECT_FALSE(dnd_until(&s, fri_noon, &until)) << bad;
	}

	dnd_sched_read(&s, "on", "", "25:00", "");
	EXPECT_TRUE(dnd_active_at(&s, sat_noon));
	EXPECT_FALSE(dnd_until(&s, sat_noon, &until));
	dnd_sched_read(&s, "off", "fri", "08:00", "08:00");
	EXPECT_FALSE(dnd_active_at(&s, fri_noon));
	EXPECT_FALSE(dnd_until(&s, fri_noon, &until));
	dnd_sched_read(&s, "On", "fri", "08:00", "08:00");
	EXPECT_FALSE(dnd_active_at(&s, fri_noon));
}


TEST_F(DndSchedule, UntilIsTheFirstMinuteThatFlips)
{
	struct dnd_sched s;
	time_t until = 0;

	dnd_sched_read(&s, "schedule", "mon,tue,wed,thu,fri", "22:00",
		       "07:00");
	ASSERT_TRUE(dnd_until(&s, local(2026, 12, 11, 21, 30, 17), &until));
	EXPECT_EQ(local(2026, 12, 11, 22, 0), until);

	/* inside the window: its end the next morning */
	ASSERT_TRUE(dnd_until(&s, local(2026, 12, 11, 23, 0), &until));
	EXPECT_EQ(local(2026, 12, 12, 7, 0), until);

	/* Spring forward (2027-03-14, 02:00 -> 03:00): a window ending at
	   02:30 ends with the first minute that exists after it, 03:00 */
	dnd_sched_read(&s, "schedule", "sat", "22:00", "02:30");
	ASSERT_TRUE(dnd_until(&s, local(2027, 3, 14, 1, 0), &until));
	EXPECT_EQ(local(2027, 3, 14, 3, 0), until);
	EXPECT_EQ(60, until - local(2027, 3, 14, 1, 59));

	/* Fall back (2026-11-01): 01:00-01:30 comes twice; the first minute
	   that flips is the first 01:30 */
	dnd_sched_read(&s, "schedule", "sun", "01:00", "01:30");
	const time_t start = local(2026, 11, 1, 0, 50);
	ASSERT_TRUE(dnd_until(&s, start, &until));
	ASSERT_TRUE(dnd_until(&s, until, &until));
	EXPECT_EQ(start + 40 * 60, until);

	/* nothing listed: no change within 8 days */
	dnd_sched_read(&s, "schedule", "", "22:00", "07:00");
	EXPECT_FALSE(dnd_until(&s, local(2026, 12, 11, 12, 0), &until));
}


TEST(DndNumberKey, DigitsLastTen)
{
	const struct {
		const char *in;
		const char *key;
	} cases[] = {
		{"+1 (514) 555-0123", "5145550123"},
		{"5145550123", "5145550123"},
		{"15145550123", "5145550123"},
		{"101", "101"},
		{"sip-user-7", "7"},
	};
	char key[DND_KEY_MAX + 1];

	for (const auto &c : cases) {
		ASSERT_TRUE(dnd_number_key(key, sizeof(key), c.in)) << c.in;
		EXPECT_STREQ(c.key, key) << c.in;
	}
	EXPECT_FALSE(dnd_number_key(key, sizeof(key), "anonymous"));
	EXPECT_FALSE(dnd_number_key(key, sizeof(key), NULL));
}


static time_t fake_now;

static time_t fake_clock(void)
{
	return fake_now;
}


class DndGate : public StoreModuleTest {
protected:
	void SetUp() override
	{
		StoreModuleTest::SetUp();
		setenv("TZ", "UTC", 1);
		tzset();
		ASSERT_EQ(0, settings_init());
		dnd_set_clock(fake_clock);
		fake_now = 1765447200;   /* 2025-12-11 10:00:00 UTC */
		ASSERT_EQ(0, dnd_init());
	}

	void close_module() override
	{
		dnd_close();
		contacts_close();
		dnd_set_clock(NULL);
		settings_close();
		unsetenv("TZ");
		tzset();
	}

	void set(const std::string &key, const std::string &json)
	{
		run("{\"cmd\":\"settings.set\",\"id\":1,\"key\":\"" + key +
		    "\",\"value\":" + json + "}");
	}
};


TEST_F(DndGate, RepeatCallerPassesWithinTheWindow)
{
	ASSERT_EQ(0, settings_set_string("dnd.mode", "on"));
	set("dnd.repeat_s", "180");

	EXPECT_TRUE(dnd_blocks("5145550123"));        /* 10:00:00 */
	fake_now += 150;
	EXPECT_FALSE(dnd_blocks("1-514-555-0123"));   /* 10:02:30 */
	fake_now += 210;
	EXPECT_TRUE(dnd_blocks("5145550123"));        /* 10:06:00 */

	/* no digits: no record, never a repeat caller */
	EXPECT_TRUE(dnd_blocks("anonymous"));
	EXPECT_TRUE(dnd_blocks("anonymous"));

	/* the window off: a second call within seconds is refused */
	set("dnd.repeat_s", "0");
	fake_now += 1;
	EXPECT_TRUE(dnd_blocks("5145550123"));
}


TEST_F(DndGate, CallersAreRecordedWhileInactive)
{
	set("dnd.repeat_s", "180");
	EXPECT_FALSE(dnd_blocks("5145550123"));
	ASSERT_EQ(0, settings_set_string("dnd.mode", "on"));
	fake_now += 60;
	EXPECT_FALSE(dnd_blocks("5145550123"));

	/* 32 other callers push the oldest record out */
	for (int i = 0; i < 32; i++) {
		fake_now += 1;
		EXPECT_TRUE(dnd_blocks(std::to_string(2000 + i).c_str()));
	}
	EXPECT_TRUE(dnd_blocks("5145550123"));
}


TEST_F(DndGate, AllowRulesAgainstContacts)
{
	ASSERT_EQ(0, contacts_init());
	contacts_wait_loaded();
	run("{\"cmd\":\"contacts.save\",\"id\":2,\"contact\":{\"first_name\":"
	    "\"Fay\",\"favorite\":true,\"phones\":[{\"number\":"
	    "\"+1 514 555 0001\"}]}}");
	run("{\"cmd\":\"contacts.save\",\"id\":3,\"contact\":{\"first_name\":"
	    "\"Cal\",\"phones\":[{\"number\":\"514-555-0002\"}]}}");
	ASSERT_EQ(0, settings_set_string("dnd.mode", "on"));

	const struct {
		const char *allow;
		const char *number;
		bool blocked;
	} cases[] = {
		{"none", "5145550001", true},
		{"favorites", "5145550001", false},   /* ten digits, stored 1+ */
		{"favorites", "5145550002", true},    /* not a favourite */
		{"contacts", "5145550002", false},
		{"contacts", "15145550001", false},
		{"contacts", "5145559999", true},
		{"anything", "5145550002", false},
	};
	for (const auto &c : cases) {
		ASSERT_EQ(0, settings_set_string("dnd.allow", c.allow));
		fake_now += 3600;
		EXPECT_EQ(c.blocked, dnd_blocks(c.number))
			<< c.allow << " " << c.number;
	}
}


TEST_F(DndGate, StateAtStartAndAtOnceAfterAChange)
{
	/* the timer's first run reports once */
	loop_spin();
	loop_spin();
	EXPECT_EQ(1u, events.named("dnd.state").size());
	EXPECT_NE(std::string::npos, events.named("dnd.state")[0].find(
			  "\"active\":false,\"mode\":\"off\""));

	events.clear();
	set("dnd.mode", "\"on\"");
	ASSERT_EQ(1u, events.named("dnd.state").size());
	EXPECT_NE(std::string::npos, events.named("dnd.state")[0].find(
			  "\"active\":true,\"mode\":\"on\""));

	/* another setting: nothing to report */
	events.clear();
	set("dnd.allow", "\"contacts\"");
	EXPECT_TRUE(events.named("dnd.state").empty());

	/* "dnd.get" sees a change before the timer does; "until" only in
	   schedule mode (Thursday 10:00, window 22:00-07:00) */
	EXPECT_NE(std::string::npos, run("{\"cmd\":\"dnd.get\",\"id\":5}")
		  .find("\"active\":true,\"mode\":\"on\"}"));
	set("dnd.mode", "\"schedule\"");
	EXPECT_NE(std::string::npos, run("{\"cmd\":\"dnd.get\",\"id\":6}")
		  .find("\"active\":false,\"mode\":\"schedule\","
			"\"until\":1765490400"));
}
